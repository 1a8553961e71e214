#include "qevgallery/shade_item.h"

#include <qevframe/base_wnd.h>
#include <qevsdk/common_info.h>
#include <qevsdk/helpers.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/ui_helpers.h>
#include <qevsdk/ui_msg_center.h>
#include <qevtiles/name_labels.h>

#include <cmath>
#include <cwchar>

#include "qevgallery/participate_video_view.h"

namespace {

DWORD HexColour(LPCTSTR v) {
  if (!v) return 0;
  if (*v == L'#') ++v;
  return DWORD(std::wcstoul(v, nullptr, 16));
}

int WidthOf(DuiLib::CControlUI* c) { return c && c->IsVisible() ? c->GetPos().right - c->GetPos().left : 0; }

}  // namespace

CShadeAudioLevelButton::CShadeAudioLevelButton() {
  for (int i = 0; i < kLevelImages; ++i) {
    std::wstring s = L"autopng='true' file='skin/images/view_audio_open_normal_" + std::to_wstring(i + 1) +
                     L".png' dest='5,5,19,19'";
    m_levelImages[i].Parse(s.c_str());
  }
  m_openImage.Parse(L"autopng='true' file='skin/images/view_audio_open_normal.png' dest='5,5,19,19'");
  m_closeImage.Parse(L"autopng='true' file='skin/images/view_audio_close_normal.png' dest='5,5,19,19'");
}

void CShadeAudioLevelButton::SetAudioOpen(bool open) {
  if (open == m_bAudioOpen) return;
  m_bAudioOpen = open;
  if (!open) m_nLevel = -1;
  Invalidate();
}

// A level below 0 counts as 0: its image index would land before the first image.
void CShadeAudioLevelButton::SetLevel(int level) {
  m_nLevel = std::min((level < 0 ? 0 : level) / 3000, kLevelImages - 1);
  Invalidate();
}

void CShadeAudioLevelButton::PaintBkImage(DuiLib::ICanvasUI& canvas) {
  if (m_nLevel >= 0 && m_nLevel < kLevelImages) {
    DrawImage(canvas, m_levelImages[m_nLevel]);
  } else {
    DrawImage(canvas, m_bAudioOpen ? m_openImage : m_closeImage);
  }
}

LPVOID qevVideoShadeItem::GetInterface(LPCTSTR pstrName) {
  std::wstring n = pstrName ? pstrName : L"";
  if (n == L"ShadeItem") return static_cast<qevShadeItemApi*>(this);
  if (n == L"VideoShadeItem") return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

void qevVideoShadeItem::SetUserInfo(DuiLib::CPaintManagerUI* manager) {
  if (manager) m_pManager = manager;
  InitControls();
}

void qevVideoShadeItem::InitControls() {
  auto find = [this](const wchar_t* name) -> DuiLib::CControlUI* {
    return m_pManager ? m_pManager->FindSubControlByName(this, name) : nullptr;
  };
  m_pNoVideoName = static_cast<DuiLib::CLabelUI*>(find(L"label_novideo_name"));
  m_pOffline = static_cast<DuiLib::CLabelUI*>(find(L"label_offline"));
  m_pHost = static_cast<DuiLib::CLabelUI*>(find(L"label_host"));
  m_pSpeakerMan = static_cast<DuiLib::CLabelUI*>(find(L"label_speakerman"));
  m_pName = static_cast<DuiLib::CLabelUI*>(find(L"label_name"));
  m_pMoreMenu = static_cast<DuiLib::CButtonUI*>(find(L"btn_more_menu"));
  m_pCancelFocus = static_cast<DuiLib::CButtonUI*>(find(L"btn_cancel_focus"));
  m_pCancelSelect = static_cast<DuiLib::CButtonUI*>(find(L"btn_cancel_select"));
  m_pSpace = find(L"space_ctrl");
  m_pTopButtons = find(L"top_buttons_layout");
  auto* share = find(L"ctrl_share");
  m_pShare = share ? static_cast<CUserShareStateImg*>(share->GetInterface(L"UserShareStateImg")) : nullptr;
  m_pFocus = find(L"ctrl_focus");
  auto* audio = find(L"btn_audioStatus");
  m_pAudio = audio && std::wstring(audio->GetClass()) == L"ShadeAudioButton" ? static_cast<CShadeAudioLevelButton*>(audio)
                                                                             : nullptr;
  m_pNet = find(L"ctrl_net");
  m_pBottom = find(L"container_buttons_bottom_ui");
  auto ci = CommonInfo::GetInstance();
  if (m_pSpeakerMan) m_pSpeakerMan->SetText(ci->GetLangText(430).c_str());
  if (m_pHost) m_pHost->SetText(ci->GetLangText(431).c_str());
  if (m_pOffline) m_pOffline->SetText(ci->GetLangText(432).c_str());
  if (m_pCancelFocus) m_pCancelFocus->SetText(ci->GetLangText(433).c_str());
  if (m_pCancelSelect) m_pCancelSelect->SetText(ci->GetLangText(434).c_str());
  for (auto* b : {m_pMoreMenu, m_pCancelFocus, m_pCancelSelect})
    if (b) b->SetTag(reinterpret_cast<UINT_PTR>(this));
}

void qevVideoShadeItem::SetUserName(const std::string& utf8Name) {
  if (m_bTextLocked) return;
  m_strName = Utf8ToUnicode(utf8Name);
  if (m_pName) {
    m_pName->SetText(m_strName.c_str());
    if (m_pName->IsVisible()) LayoutBottomBar();
  }
  if (m_pNoVideoName) m_pNoVideoName->SetText(m_strName.c_str());
}

void qevVideoShadeItem::SetFixedName(const std::string& utf8Text) {
  if (!m_pName) return;
  m_strName = Utf8ToUnicode(utf8Text);
  m_pName->SetText(m_strName.c_str());
  m_pName->SetVisible(true);
  LayoutBottomBar();
}

void qevVideoShadeItem::ApplyPresence(bool background) {
  bool withVideo = m_bOnline && m_bVideoOpen;
  if (background) SetBkColor(withVideo ? m_dwVideoOnBkColor : m_dwVideoOffBkColor);
  if (m_pName) m_pName->SetVisible(withVideo || !m_bOnline);
  if (m_pNoVideoName) m_pNoVideoName->SetVisible(m_bOnline && !m_bVideoOpen);
  if (m_pOffline) m_pOffline->SetVisible(!m_bOnline);
  LayoutBottomBar();
}

void qevVideoShadeItem::SetOnline(bool online) {
  if (m_bTextLocked) return;
  m_bOnline = online;
  ApplyPresence(true);
}

void qevVideoShadeItem::SetVideoOpen(bool open) {
  if (m_bTextLocked) return;
  m_bVideoOpen = open;
  ApplyPresence(m_nFixedBackground == 0);
}

void qevVideoShadeItem::SetSpeakingBorder(bool on) {
  m_bSpeaking = on;
  Invalidate();
}

void qevVideoShadeItem::SetHostMarkVisible(bool visible) {
  if (m_pHost) m_pHost->SetVisible(visible);
  LayoutBottomBar();
}

void qevVideoShadeItem::SetSpeakerMarkVisible(bool visible) {
  if (m_pSpeakerMan) m_pSpeakerMan->SetVisible(visible);
  LayoutBottomBar();
}

void qevVideoShadeItem::SetFocusMarkVisible(bool visible) {
  if (m_pFocus) m_pFocus->SetVisible(visible);
  LayoutBottomBar();
}

void qevVideoShadeItem::SetShareMark(int state) {
  if (m_pShare) m_pShare->SetShareState(state);
  LayoutBottomBar();
}

void qevVideoShadeItem::SetAudioOpen(bool open) {
  if (!m_pAudio) return;
  m_pAudio->SetAudioOpen(open);
  if (!open) SetSpeakingBorder(false);
  LayoutBottomBar();
}

void qevVideoShadeItem::SetAudioLevel(int level) {
  if (m_pAudio) m_pAudio->SetLevel(level);
}

void qevVideoShadeItem::SetNetworkQuality(int quality) {
  if (!m_pNet) return;
  if (quality == 0 && IsDh40Terminal()) {
    LOGI << "ignore dh40 device network unavailable, m_nUserId:" << m_nUserId;
    m_pNet->SetVisible(false);
  } else if (quality >= 0 && quality <= 2) {
    m_pNet->SetVisible(true);
    std::wstring image = L"autopng='true' file='skin/images/shade_net_" + std::to_wstring(quality) +
                         L".png'  dest='1,5,15,19'";
    m_pNet->SetBkImage(image.c_str());
  } else {
    m_pNet->SetVisible(false);
  }
  LayoutBottomBar();
}

void qevVideoShadeItem::SetCancelFocusVisible(bool visible) {
  if (!m_pCancelFocus || !m_pCancelSelect || !m_pSpace || !m_pTopButtons) return;
  m_pCancelFocus->SetVisible(visible);
  bool any = m_pCancelFocus->IsVisible() || m_pCancelSelect->IsVisible();
  m_pSpace->SetVisible(any);
  m_pTopButtons->SetFixedHeight(any ? m_pTopButtons->GetMaxHeight() : m_pTopButtons->GetMinHeight());
  LayoutBottomBar();
}

void qevVideoShadeItem::SetCancelSelectVisible(bool visible) {
  if (!m_pCancelFocus || !m_pCancelSelect || !m_pSpace || !m_pTopButtons) return;
  m_pCancelSelect->SetVisible(visible);
  bool any = m_pCancelFocus->IsVisible() || m_pCancelSelect->IsVisible();
  m_pSpace->SetVisible(any);
  m_pTopButtons->SetFixedHeight(any ? m_pTopButtons->GetMaxHeight() : m_pTopButtons->GetMinHeight());
  LayoutBottomBar();
}

void qevVideoShadeItem::ShowMoreMenuButton(bool visible) {
  if (m_bMoreMenuEnabled && m_pMoreMenu) m_pMoreMenu->SetVisible(visible);
}

void qevVideoShadeItem::Reset() {
  SetVisible(false);
  SetUserId(0);
  SetUserName("");
  SetTerminalModel("2.0");
  SetTerminalType("");
  SetHostMarkVisible(false);
  SetSpeakerMarkVisible(false);
}

void qevVideoShadeItem::LayoutBottomBar() {
  if (!m_pBottom || !m_pHost || !m_pSpeakerMan || !m_pShare || !m_pFocus || !m_pAudio || !m_pNet || !m_pName) return;
  int rest = m_pBottom->GetPos().right - m_pBottom->GetPos().left;
  for (DuiLib::CControlUI* c : {static_cast<DuiLib::CControlUI*>(m_pHost), static_cast<DuiLib::CControlUI*>(m_pSpeakerMan),
                                static_cast<DuiLib::CControlUI*>(m_pShare), m_pFocus,
                                static_cast<DuiLib::CControlUI*>(m_pAudio), m_pNet})
    rest -= WidthOf(c);
  m_pName->SetMaxWidth(rest);
  CalcLabelTextWidth(m_pName);
}

void qevVideoShadeItem::SetPos(RECT rc, bool bNeedInvalidate) {
  CHorizontalLayoutUI::SetPos(rc, bNeedInvalidate);
  int h = rc.bottom - rc.top, w = rc.right - rc.left;
  if (m_pOffline) {
    int g = int(std::ceil(3 * GetDpiScale()));
    int fh = m_pOffline->GetFixedHeight();
    int y0 = (h - fh) / 2;
    int bottom = m_pBottom ? m_pBottom->GetFixedHeight() : 0;
    m_pOffline->SetFixedXY({0, std::min(y0 + g, h - fh - bottom)});
    m_pOffline->SetFixedWidth(w - 2 * g);
  }
  if (m_pTopButtons) {
    m_pTopButtons->SetFixedWidth(w);
    m_pTopButtons->SetFixedHeight(m_pTopButtons->GetMinHeight());
  }
  LayoutBottomBar();
}

void qevVideoShadeItem::DoEvent(DuiLib::TEventUI& event) {
  if (event.Type == DuiLib::UIEVENT_MOUSEMOVE || event.Type == DuiLib::UIEVENT_MOUSEENTER) {
    HWND host = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
    qevUIMsgCenter::GetInstance().SendMsg(132100, &m_nUserId, reinterpret_cast<intptr_t>(host), true, 0);
  } else if (event.Type == DuiLib::UIEVENT_DBLCLICK) {
    // The message carries a copy of the id: the item may show another member by delivery time.
    if (m_bDoubleClickEnabled && IsEnabled()) qev::gallery::PostQueuedUserId(132118, m_nUserId, 0, 10);
  }
}

void qevVideoShadeItem::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n = pstrName ? pstrName : L"";
  if (n == L"videoonbkcolor") {
    m_dwVideoOnBkColor = HexColour(pstrValue);
  } else if (n == L"videooffbkcolor") {
    m_dwVideoOffBkColor = HexColour(pstrValue);
  } else if (n == L"videoShadeBorderColor") {
    m_dwShadeBorderColor = HexColour(pstrValue);
  } else if (n == L"videoShadeBorder") {
    m_nShadeBorder = int(std::ceil(std::wcstol(pstrValue ? pstrValue : L"0", nullptr, 10) * GetDpiScale()));
  } else {
    CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
  }
}

bool qevVideoShadeItem::DoPaint(DuiLib::ICanvasUI& canvas, const RECT& rcPaint, DuiLib::CControlUI* pStopControl) {
  bool go = CHorizontalLayoutUI::DoPaint(canvas, rcPaint, pStopControl);
  PaintBorder(canvas);
  return go;
}

void qevVideoShadeItem::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  if (m_nShadeBorder <= 0) {
    DuiLib::CRenderEngine::DrawColor(canvas, m_rcItem, m_dwBackColor);
    return;
  }
  RECT inner{m_rcItem.left + m_nShadeBorder, m_rcItem.top + m_nShadeBorder, m_rcItem.right - m_nShadeBorder,
             m_rcItem.bottom - m_nShadeBorder};
  DuiLib::CRenderEngine::DrawColor(canvas, inner, m_dwBackColor);
  DuiLib::CRenderEngine::DrawRect(canvas, m_rcItem, m_nShadeBorder, m_dwShadeBorderColor);
}

void qevVideoShadeItem::PaintBorder(DuiLib::ICanvasUI& canvas) {
  if (m_bSpeaking) CHorizontalLayoutUI::PaintBorder(canvas);
}
