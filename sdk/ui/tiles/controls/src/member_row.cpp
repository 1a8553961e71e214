#include "qevtiles/member_row.h"

#include <helpers/text.h>
#include <helpers/ui.h>
#include <qevsdk/common_info.h>

#include <cmath>
#include <cwchar>

#include "control_util.h"
#include "qevtiles/name_labels.h"

using namespace qevtiles;

namespace {

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

const wchar_t* kVideoClosedNormal = L"autopng='true' file='skin/images/userlst_video_closed_normal.png' dest='3,3,21,21'";
const wchar_t* kVideoClosedHover = L"autopng='true' file='skin/images/userlst_video_closed_hover.png' dest='3,3,21,21'";
const wchar_t* kVideoOpenNormal = L"autopng='true' file='skin/images/userlst_video_open_normal.png' dest='3,3,21,21'";
const wchar_t* kVideoOpenHover = L"autopng='true' file='skin/images/userlst_video_open_hover.png' dest='3,3,21,21'";
const wchar_t* kHandUp = L"autopng='true' file='skin/images/userlst_handup.png' dest='3,3,21,21'";
const wchar_t* kHandUpHover = L"autopng='true' file='skin/images/userlst_handup_hover.png' dest='3,3,21,21'";

void Show(DuiLib::CControlUI* c, bool visible) {
  if (c) c->SetVisible(visible);
}
bool Visible(DuiLib::CControlUI* c) { return c && c->IsVisible(); }
bool HasText(DuiLib::CControlUI* c) { return c && !c->GetText().IsEmpty(); }

}  // namespace

// ---- row buttons ----

LPVOID CUserItemButton::GetInterface(LPCTSTR pstrName) {
  if (Is(pstrName, L"UserItemButton")) return this;
  return CButtonUI::GetInterface(pstrName);
}

void CUserItemButton::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (Is(pstrName, L"bkcolor3")) {
    m_dwBackColor3 = HexAttr(pstrValue);
    Invalidate();
    return;
  }
  CButtonUI::SetAttribute(pstrName, pstrValue);
}

void CUserItemButton::SetHover(bool hover) {
  if (hover == m_bHover) return;
  m_bHover = hover;
  if (IsVisible()) Invalidate();
}

void CUserItemButton::DoEvent(DuiLib::TEventUI& event) {
  switch (event.Type) {
    case DuiLib::UIEVENT_MOUSEENTER: m_bHot = true; break;
    case DuiLib::UIEVENT_MOUSELEAVE: m_bHot = false; break;
    case DuiLib::UIEVENT_BUTTONDOWN: m_bPressed = true; break;
    case DuiLib::UIEVENT_BUTTONUP: m_bPressed = false; break;
    default: break;
  }
  CButtonUI::DoEvent(event);
}

void CUserItemButton::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  if (!m_bHover) {
    DuiLib::CRenderEngine::DrawColor(canvas, m_rcItem, m_dwBackColor);
    return;
  }
  DuiLib::CRenderEngine::DrawColor(canvas, m_rcItem, m_dwBackColor2);
  if (m_bHot) DuiLib::CRenderEngine::DrawColor(canvas, m_rcItem, m_dwBackColor3);
  if (m_bPressed) DuiLib::CRenderEngine::DrawColor(canvas, m_rcItem, 0xFF006BE5);
}

void CUserItemButton::PaintStatusImage(DuiLib::ICanvasUI& canvas) { DrawImage(canvas, m_bHover ? m_diHot : m_diNormal); }

CUserAudioButton::CUserAudioButton() {
  wchar_t buf[256];
  for (int i = 1; i <= 6; ++i) {
    DuiLib::TDrawInfo n, h;
    std::swprintf(buf, 256, L"autopng='true' file='skin/images/userlst_audio_open_normal_%d_.png' dest='3,3,21,21'", i);
    n.Parse(buf);
    std::swprintf(buf, 256, L"autopng='true' file='skin/images/userlst_audio_open_hover_%d_.png' dest='3,3,21,21'", i);
    h.Parse(buf);
    m_vecNormalImages.push_back(n);
    m_vecHoverImages.push_back(h);
  }
  m_diClosedNormal.Parse(L"autopng='true' file='skin/images/userlst_audio_closed_normal.png' dest='3,3,21,21'");
  m_diClosedHover.Parse(L"autopng='true' file='skin/images/userlst_audio_closed_hover.png' dest='3,3,21,21'");
}

void CUserAudioButton::SetMuted(bool muted) {
  m_nLevel = muted ? -1 : 0;
  Invalidate();
}

// A negative volume counts as silence: an open microphone never shows the closed image.
void CUserAudioButton::SetVolume(int volume) {
  int level = volume < 0 ? 0 : volume / 3000;
  const int top = int(m_vecNormalImages.size()) - 1;
  m_nLevel = level > top ? top : level;
  Invalidate();
}

void CUserAudioButton::PaintStatusImage(DuiLib::ICanvasUI& canvas) {
  if (m_nLevel >= 0 && size_t(m_nLevel) < m_vecNormalImages.size() && size_t(m_nLevel) < m_vecHoverImages.size()) {
    DrawImage(canvas, m_bHover ? m_vecHoverImages[size_t(m_nLevel)] : m_vecNormalImages[size_t(m_nLevel)]);
  } else if (m_nLevel != -1) {
    CUserItemButton::PaintStatusImage(canvas);
  } else {
    DrawImage(canvas, m_bHover ? m_diClosedHover : m_diClosedNormal);
  }
}

// ---- role label ----

CUserRoleLabel::CUserRoleLabel() {
  m_strHostText = Lang(20007).c_str();
  m_strSpeakerText = Lang(20018).c_str();
  m_strCoRoleText = Lang(20200).c_str();
  m_strOfflineText = Lang(20016).c_str();
  m_strOtherStateText = Lang(20017).c_str();
}

LPVOID CUserRoleLabel::GetInterface(LPCTSTR pstrName) {
  if (Is(pstrName, L"UserRoleLabel")) return this;
  return CLabelUI::GetInterface(pstrName);
}

void CUserRoleLabel::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  DWORD* target = Is(pstrName, L"speakercolor")       ? &m_dwSpeakerColor
                  : Is(pstrName, L"hostcolor")        ? &m_dwHostColor
                  : Is(pstrName, L"hostofflinecolor") ? &m_dwHostOfflineColor
                  : Is(pstrName, L"offlinecolor")     ? &m_dwOfflineColor
                                                      : nullptr;
  if (!target) {
    CLabelUI::SetAttribute(pstrName, pstrValue);
    return;
  }
  *target = HexAttr(pstrValue);
}

void CUserRoleLabel::SetRoleState(unsigned state) {
  m_uRoleState = state;
  UpdateRoleText();
  Invalidate();
}

void CUserRoleLabel::AddRoleState(unsigned bits) {
  if ((m_uRoleState | bits) != m_uRoleState) SetRoleState(m_uRoleState | bits);
}

void CUserRoleLabel::RemoveRoleState(unsigned bits) {
  if ((m_uRoleState & ~bits) != m_uRoleState) SetRoleState(m_uRoleState & ~bits);
}

void CUserRoleLabel::SetJoinState(int state) {
  m_nJoinState = state;
  if ((state == 0 || state == 2) && !(m_uRoleState & RoleHost)) SetVisible(false);
  UpdateRoleText();
  Invalidate();
}

void CUserRoleLabel::UpdateRoleText() {
  if (m_nJoinState == 0) {
    m_sText = m_strOfflineText;
  } else if (m_nJoinState == 2) {
    m_sText = m_strOtherStateText;
  } else if (m_nJoinState == 1) {
    m_sText = (m_uRoleState & RoleHost)      ? m_strHostText
              : (m_uRoleState & RoleSpeaker) ? m_strSpeakerText
              : (m_uRoleState & RoleCoRole)  ? m_strCoRoleText
                                             : DuiLib::CDuiString();
  }
  if (m_uRoleState & RoleHost) m_sText = m_strHostText;
  CalcLabelTextWidth(this);
}

void CUserRoleLabel::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  DWORD c = 0;
  if (m_nJoinState == 0 || m_nJoinState == 2) {
    c = (m_uRoleState & RoleHost) ? m_dwHostOfflineColor : m_dwOfflineColor;
  } else {
    c = (m_uRoleState & RoleSpeaker) ? m_dwSpeakerColor
        : (m_uRoleState & RoleHost)  ? m_dwHostColor
        : (m_uRoleState & RoleCoRole) ? 0xFF0078FF
                                      : 0;
  }
  if (c) DuiLib::CRenderEngine::DrawColor(canvas, m_rcItem, c);
}

void CUserRoleLabel::PaintText(DuiLib::ICanvasUI& canvas) {
  if (m_nJoinState != 1 && (m_nJoinState == 0 || m_nJoinState == 2) && (m_uRoleState & RoleHost)) {
    DWORD saved = m_dwTextColor;
    m_dwTextColor = 0xFFFFFFFF;
    CLabelUI::PaintText(canvas);
    m_dwTextColor = saved;
    return;
  }
  CLabelUI::PaintText(canvas);
}

// ---- member row ----

LPVOID CPUserItemEx::GetInterface(LPCTSTR pstrName) {
  if (Is(pstrName, L"PUserItem")) return this;
  return CListContainerElementUI::GetInterface(pstrName);
}

DuiLib::CControlUI* CPUserItemEx::Find(const wchar_t* name) {
  return m_pManager ? m_pManager->FindSubControlByName(this, name) : nullptr;
}

void CPUserItemEx::BuildItem() {
  if (!m_pManager) return;
  m_pLblOffline = static_cast<DuiLib::CLabelUI*>(Find(L"lbl_offline"));
  m_pLblShortName = static_cast<DuiLib::CLabelUI*>(Find(L"lbl_short_name"));
  m_pLblHeadIcon = static_cast<DuiLib::CLabelUI*>(Find(L"lbl_head_icon"));
  m_pLayoutMid = Find(L"vlayout_mid");
  m_pLblName = static_cast<CMemberNameLabel*>(Find(L"lbl_name"));
  m_pLayoutRole = Find(L"hlayout_role");
  m_pLblRole = static_cast<CUserRoleLabel*>(Find(L"lbl_role"));
  m_pLblRoleSecond = static_cast<CUserRoleLabel*>(Find(L"lbl_role_second"));
  m_pLayoutRightStatus = static_cast<DuiLib::CContainerUI*>(Find(L"hlayout_right_status"));
  m_pLblShare = static_cast<CUserShareStateImg*>(Find(L"lbl_share"));
  m_pBtnHandup = static_cast<CUserItemButton*>(Find(L"btn_handup"));
  m_pBtnAudio = static_cast<CUserAudioButton*>(Find(L"btn_audio"));
  m_pBtnVideo = static_cast<CUserItemButton*>(Find(L"btn_video"));
  m_pBtnMore = static_cast<CUserItemButton*>(Find(L"btn_more"));
  m_pBtnIn = static_cast<CUserItemButton*>(Find(L"btn_in"));
  m_pBtnInMore = static_cast<CUserItemButton*>(Find(L"btn_in_more"));
  m_pBtnOut = static_cast<CUserItemButton*>(Find(L"btn_out"));
  m_pLblJoinWay = static_cast<DuiLib::CLabelUI*>(Find(L"lbl_joinway"));
  m_pBtnContainerLayout = Find(L"btn_container_layout");

  const std::pair<DuiLib::CControlUI*, int> texts[] = {{m_pLblShortName, 390}, {m_pLblName, 391}, {m_pLblOffline, 392},
                                                       {m_pBtnIn, 393},        {m_pBtnOut, 394},  {m_pLblJoinWay, 395}};
  for (auto& [c, id] : texts)
    if (c) c->SetText(Lang(id).c_str());
  if (m_pBtnMore) m_pBtnMore->SetToolTip(Lang(20019).c_str());

  DuiLib::CControlUI* sources[] = {m_pBtnIn,     m_pBtnInMore,  m_pBtnOut,        m_pLblShortName,      m_pLayoutMid,
                                   m_pLblName,   m_pLayoutRole, m_pLblRole,       m_pLblRoleSecond,     m_pLayoutRightStatus,
                                   m_pBtnHandup, m_pLblShare,   m_pBtnAudio,      m_pBtnVideo,          m_pBtnMore,
                                   m_pLblOffline, m_pLblJoinWay, this};
  for (auto* c : sources)
    if (c) c->OnEvent += [this](void* p) { return OnChildEvent(p); };
  CUserItemButton* bound[] = {m_pBtnAudio, m_pBtnVideo, m_pBtnMore, m_pBtnHandup, m_pBtnIn, m_pBtnInMore, m_pBtnOut};
  for (auto* b : bound)
    if (b) b->SetUserElement(this);
}

bool CPUserItemEx::OnChildEvent(void* param) {
  auto* event = static_cast<DuiLib::TEventUI*>(param);
  if (event->Type == DuiLib::UIEVENT_MOUSEENTER || event->Type == DuiLib::UIEVENT_MOUSEMOVE) {
    SetHover(true);
  } else if (event->Type == DuiLib::UIEVENT_MOUSELEAVE && m_pManager) {
    POINT pt{0, 0};
    ::GetCursorPos(&pt);
    HWND wnd = m_pManager->GetPaintWindow();
    if (::WindowFromPoint(pt) != wnd) SetHover(false);
    ::ScreenToClient(wnd, &pt);
    if (!PointIn(m_rcItem, pt)) SetHover(false);
  }
  return true;
}

void CPUserItemEx::SetUserInfo(int64_t userId, const std::string& utf8Name, int micState, int cameraState,
                               double joinTime, int joinState, bool anonymous) {
  m_nMicState = micState;
  m_nCameraState = cameraState;
  m_dJoinTime = joinTime;
  m_bAnonymous = anonymous;
  SetJoinState(joinState);
  SetIdentity(userId, utf8Name);
  if (m_pLblRole) Show(m_pLayoutRole, HasText(m_pLblRole));
  ApplySecondRole();
  if (Visible(m_pLblRoleSecond)) ShowRoleLayoutForText(true);
}

void CPUserItemEx::SetJoinState(int state) {
  if (!m_pLblShortName || !m_pLblRole || !m_pLayoutRole || !m_pLblOffline) return;
  if (state == m_nJoinState) return;
  m_nJoinState = state;
  m_pLblShortName->SetEnabled(state == 1);
  m_pLblRole->SetJoinState(state);
  if (m_pLblRoleSecond) m_pLblRoleSecond->SetJoinState(state);
  Show(m_pLayoutRole, HasText(m_pLblRole));
  if (state == 0 || state == 2) {
    m_pLblOffline->SetText(Lang(state == 0 ? 20016 : 20017).c_str());
    m_pLblOffline->SetVisible(true);
  } else {
    m_pLblOffline->SetVisible(false);
  }
}

void CPUserItemEx::SetIdentity(int64_t userId, const std::string& utf8Name) {
  m_nUserId = userId;
  m_strUserName = utf8Name;
  std::wstring name = Utf8ToUnicode(utf8Name);
  if (m_pLblName) {
    m_pLblName->SetIsSelf(uint64_t(userId) == CommonInfo::GetInstance()->GetSelfUserId());
    m_pLblName->SetText(name.c_str());
    m_pLblName->SetAttribute(L"gditext", L"false");
  }
  const DWORD avatar = m_nJoinState == 1 ? 0xCC0078FF : 0xCCCCCCCC;
  if (m_pLblShortName) {
    m_pLblShortName->SetAttribute(L"gditext", L"false");
    m_pLblShortName->SetText((name.size() > 2 ? name.substr(name.size() - 2) : name).c_str());
    m_pLblShortName->SetBkColor(avatar);
  }
  if (m_pLblHeadIcon) m_pLblHeadIcon->SetBkColor(avatar);
}

void CPUserItemEx::SetTerminalType(const std::string& type) {
  if (!m_pLblJoinWay) return;
  m_strTerminalType = type;
  m_pLblJoinWay->SetVisible(false);
  if (type == "rooms" || type == "sipgateway" || type == "h323") {
    Show(m_pLblShortName, false);
    Show(m_pLblHeadIcon, true);
  }
  PlaceJoinWayLabel();
}

void CPUserItemEx::PlaceJoinWayLabel() {
  if (!m_pLblJoinWay || !m_pLblShortName) return;
  CalcLabelTextWidth(m_pLblJoinWay);
  SIZE xy = m_pLblJoinWay->GetFixedXY();
  xy.cx = m_pLblShortName->GetFixedWidth() / 2 + GetInset().left - m_pLblJoinWay->GetFixedWidth() / 2;
  m_pLblJoinWay->SetFixedXY(xy);
}

// The co-role shows as a second badge only beside an online host.
void CPUserItemEx::ApplySecondRole() {
  if (!m_pLblRoleSecond) return;
  bool show = m_pLblRoleSecond->GetRoleState() == CUserRoleLabel::RoleCoRole && m_pLblRoleSecond->GetJoinState() == 1 &&
              m_pLblRole && (m_pLblRole->GetRoleState() & CUserRoleLabel::RoleHost) && m_pLblRole->GetJoinState() == 1;
  m_pLblRoleSecond->SetVisible(show);
}

void CPUserItemEx::ShowRoleLayoutForText(bool eitherLabel) {
  bool any = HasText(m_pLblRole) || (eitherLabel && HasText(m_pLblRoleSecond));
  Show(m_pLayoutRole, any);
}

void CPUserItemEx::SetHost(bool host) {
  if (!m_pLblRole || !m_pLayoutRole) return;
  m_bHost = host;
  if (host) {
    m_pLblRole->RemoveRoleState(CUserRoleLabel::RoleGuest);
    m_pLblRole->AddRoleState(CUserRoleLabel::RoleHost);
  } else {
    m_pLblRole->RemoveRoleState(CUserRoleLabel::RoleHost);
    m_pLblRole->AddRoleState(CUserRoleLabel::RoleGuest);
  }
  ApplySecondRole();
  UpdateAudioTooltip(m_bAudioMuted);
  UpdateVideoTooltip(m_bVideoMuted);
  Show(m_pLayoutRole, HasText(m_pLblRole));
}

void CPUserItemEx::SetSpeaker(bool speaker) {
  m_bSpeaker = speaker;
  if (!m_pLblRole) return;
  if (speaker) m_pLblRole->AddRoleState(CUserRoleLabel::RoleSpeaker);
  else m_pLblRole->RemoveRoleState(CUserRoleLabel::RoleSpeaker);
  CalcLabelTextWidth(m_pLblRole);
  Show(m_pLayoutRole, HasText(m_pLblRole));
}

void CPUserItemEx::SetCoRole(bool coRole) {
  m_bCoRole = coRole;
  if (m_pLblRole) {
    if (coRole) m_pLblRole->AddRoleState(CUserRoleLabel::RoleCoRole);
    else m_pLblRole->RemoveRoleState(CUserRoleLabel::RoleCoRole);
    CalcLabelTextWidth(m_pLblRole);
    Show(m_pLayoutRole, HasText(m_pLblRole));
  }
  if (m_pLblRoleSecond) {
    if (coRole) m_pLblRoleSecond->AddRoleState(CUserRoleLabel::RoleCoRole);
    else m_pLblRoleSecond->RemoveRoleState(CUserRoleLabel::RoleCoRole);
    CalcLabelTextWidth(m_pLblRoleSecond);
    ApplySecondRole();
    if (m_pLblRoleSecond->IsVisible()) ShowRoleLayoutForText(true);
  }
}

void CPUserItemEx::SetShareState(int state) {
  m_nShareState = state;
  m_pLblShare->SetShareState(state);
  RefreshLayout();
}

void CPUserItemEx::SetAudioMuted(bool muted) {
  m_bAudioMuted = muted;
  UpdateAudioTooltip(muted);
  if (m_pBtnAudio) m_pBtnAudio->SetMuted(muted);
}

void CPUserItemEx::UpdateAudioLevel(int volume) {
  if (!m_bAudioMuted && m_pBtnAudio) m_pBtnAudio->SetVolume(volume);
}

void CPUserItemEx::SetVideoMuted(bool muted) {
  m_bVideoMuted = muted;
  if (m_pBtnVideo) {
    m_pBtnVideo->SetAttribute(L"normalimage", muted ? kVideoClosedNormal : kVideoOpenNormal);
    m_pBtnVideo->SetAttribute(L"hotimage", muted ? kVideoClosedHover : kVideoOpenHover);
  }
  UpdateVideoTooltip(muted);
}

void CPUserItemEx::SetHandUp(bool up) {
  if (m_nJoinState != 1) return;
  m_bHandUp = up;
  if (m_pBtnHandup) {
    m_pBtnHandup->SetToolTip(Lang(20024).c_str());
    m_pBtnHandup->SetVisible(up);
    RefreshLayout();
  }
}

void CPUserItemEx::SetHandUpPassive(bool passive) {
  if (!m_pBtnHandup) return;
  m_pBtnHandup->SetAttribute(L"normalimage", kHandUp);
  m_pBtnHandup->SetAttribute(L"hotimage", passive ? kHandUp : kHandUpHover);
  m_pBtnHandup->SetAttribute(L"bkcolor2", passive ? L"#00000000" : L"#FF0078FF");
}

void CPUserItemEx::SetActionButtonsVisible(bool video, bool audio, bool more) {
  Show(m_pBtnVideo, video);
  Show(m_pBtnAudio, audio);
  Show(m_pBtnMore, more);
  m_bShowVideoButton = video;
  m_bShowAudioButton = audio;
  m_bShowMoreButton = more;
}

void CPUserItemEx::UpdateAudioTooltip(bool muted) {
  if (!m_pBtnAudio) return;
  auto info = CommonInfo::GetInstance();
  bool mayAct = info->IsHost() || uint64_t(m_nUserId) == info->GetSelfUserId();
  m_pBtnAudio->SetToolTip(mayAct ? Lang(muted ? 20020 : 20021).c_str() : L"");
}

void CPUserItemEx::UpdateVideoTooltip(bool muted) {
  if (!m_pBtnVideo) return;
  auto info = CommonInfo::GetInstance();
  bool mayAct = info->IsHost() || uint64_t(m_nUserId) == info->GetSelfUserId();
  m_pBtnVideo->SetToolTip(mayAct ? Lang(muted ? 20022 : 20023).c_str() : L"");
}

void CPUserItemEx::SetHover(bool hover) {
  if (hover == m_bHover) return;
  m_bHover = hover;
  auto info = CommonInfo::GetInstance();
  const bool selfIsHost = info->GetSelfUserId() == info->GetHostId();
  if (m_pBtnHandup) m_pBtnHandup->SetEnabled(selfIsHost);
  auto pass = [hover](CUserItemButton* b) {
    if (b) b->SetHover(hover);
  };
  if (uint64_t(m_nUserId) == info->GetSelfUserId()) {
    pass(m_pBtnAudio), pass(m_pBtnVideo), pass(m_pBtnMore);
  } else if (selfIsHost) {
    pass(m_pBtnHandup), pass(m_pBtnAudio), pass(m_pBtnVideo), pass(m_pBtnMore);
  } else {
    pass(m_pBtnMore);
    if (!hover) pass(m_pBtnHandup), pass(m_pBtnAudio), pass(m_pBtnVideo);
  }
  RefreshLayout();
  CListContainerElementUI::Invalidate();
}

void CPUserItemEx::RefreshLayout() {
  if (!m_pLblShortName || !m_pLayoutMid || !m_pLblName || !m_pLayoutRole || !m_pLblRole || !m_pLayoutRightStatus ||
      !m_pBtnHandup || !m_pLblShare || !m_pBtnAudio || !m_pBtnVideo || !m_pBtnMore)
    return;
  if (m_nJoinState == 1) {
    m_pBtnAudio->SetVisible(m_bShowAudioButton);
    m_pBtnVideo->SetVisible(m_bShowVideoButton);
    m_pBtnMore->SetVisible(m_bShowMoreButton);
  } else {
    m_pLblShare->SetVisible(false);
    m_pBtnHandup->SetVisible(false);
    m_pBtnAudio->SetVisible(false);
    m_pBtnVideo->SetVisible(false);
    m_pBtnMore->SetVisible(m_strTerminalType != "sipgateway");
  }
  if (m_bWaitingRoom) {
    m_pBtnAudio->SetVisible(false);
    m_pBtnVideo->SetVisible(false);
    m_pBtnMore->SetVisible(false);
    m_pBtnContainerLayout->SetVisible(true);
    m_pBtnOut->SetVisible(true);
  } else {
    m_pBtnContainerLayout->SetVisible(false);
    m_pBtnOut->SetVisible(false);
  }
  int n = 0, sum = 0;
  if (m_bWaitingRoom) {
    n = (m_pBtnIn->IsVisible() ? 1 : 0) + (m_pBtnOut->IsVisible() ? 1 : 0) - 1;
    sum = 1;
    for (auto* b : {m_pBtnIn, m_pBtnInMore, m_pBtnOut})
      if (b->IsVisible()) sum += b->GetWidth();
  } else {
    n = -1;
    for (DuiLib::CControlUI* c : std::initializer_list<DuiLib::CControlUI*>{m_pBtnHandup, m_pLblShare, m_pBtnAudio, m_pBtnVideo, m_pBtnMore})
      if (c->IsVisible()) ++n, sum += c->GetFixedWidth();
  }
  if (m_pBtnIn->IsVisible()) sum += m_pBtnMore->GetFixedWidth();
  const int right = m_pLayoutRightStatus->GetChildPadding() * n + sum;
  m_pLayoutRightStatus->SetFixedWidth(right);
  const RECT inset = GetInset();
  int mid = GetWidth() - (right + m_pLblShortName->GetFixedWidth() + inset.left + inset.right);
  if (m_bWaitingRoom) mid += CeilScaled(22, m_pManager);
  m_pLayoutMid->SetFixedWidth(mid);
}

void CPUserItemEx::CopyFrom(CPUserItemEx* source) {
  if (!source) return;
  BuildItem();
  SetUserInfo(source->m_nUserId, source->m_strUserName, source->m_nMicState, source->m_nCameraState, source->m_dJoinTime,
              source->m_nJoinState, source->m_bAnonymous);
  SetHost(source->m_bHost);
  SetShareState(source->m_nShareState);
  SetSpeaker(source->m_bSpeaker);
  SetAudioMuted(source->m_bAudioMuted);
  SetVideoMuted(source->m_bVideoMuted);
  SetSortKey(source->m_nSortKey);
  SetHandUp(source->m_bHandUp);
  SetTerminalType(source->m_strTerminalType);
  SetTerminalModel(source->m_strTerminalModel);
  if (m_pLblJoinWay && source->m_pLblJoinWay) {
    m_pLblJoinWay->SetText(source->m_pLblJoinWay->GetText());
    m_pLblJoinWay->SetVisible(!m_pLblJoinWay->GetText().IsEmpty());
  }
}

void CPUserItemEx::SetPos(RECT rc, bool bNeedInvalidate) {
  CListContainerElementUI::SetPos(rc, bNeedInvalidate);
  RefreshLayout();
}

void CPUserItemEx::SetEnabled(bool bEnable) {
  CListContainerElementUI::SetEnabled(bEnable);
  Show(m_pLayoutRightStatus, bEnable);
}

void CPUserItemEx::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  DuiLib::CRenderEngine::DrawColor(canvas, m_rcItem, m_bHover ? m_dwBackColor2 : m_dwBackColor);
}
