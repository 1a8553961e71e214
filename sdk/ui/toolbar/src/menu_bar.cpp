#include "qevtoolbar/menu_bar.h"

#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/ui.h>
#include <helpers/window.h>
#include <qevframe/kit_controls.h>
#include <qevframe/message_widget.h>
#include <qevframe/network.h>
#include <qevframe/statistics.h>
#include <qevmain/meeting_info_popup.h>
#include <qevsdk/member_list.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevtiles/toolbar_controls.h>
#include <win32/timing.h>

#include <cmath>
#include <cwchar>

#include "qevtoolbar/layout_menu.h"

namespace {

template <typename T>
T* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
  return static_cast<T*>(pm.FindControl(name));
}

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

void SetVisible(DuiLib::CControlUI* c, bool v) {
  if (c) c->SetVisible(v);
}

constexpr const wchar_t* kLayoutImages[] = {
    L"autopng='true' file='skin/images/speaker_mode.png'  dest='4,0,26,22'",
    L"autopng='true' file='skin/images/split_equal_mode.png'  dest='4,0,26,22'",
    L"autopng='true' file='skin/images/pip_mode.png'  dest='4,0,26,22'"};

}  // namespace

const std::vector<int>& qevMenuUIToolbar::UIMessageIds() {
  static const std::vector<int> ids = {132129, 132130, 132181, 132232, 132233, 132242, 132241, 132243,
                                       132244, 132115, 132114, 132245, 132251, 132214, 132342};
  return ids;
}

qevMenuUIToolbar::qevMenuUIToolbar(std::shared_ptr<qevToolbarHost> owner) : m_owner(std::move(owner)) {
  m_tipInfo.paddingLeft = 10, m_tipInfo.paddingTop = 7, m_tipInfo.paddingRight = 10, m_tipInfo.paddingBottom = 7;
  m_tipInfo.fontSize = 12;
  m_tipInfo.textColor = -1;
  m_tipInfo.bkColor1 = m_tipInfo.bkColor2 = m_tipInfo.bkColor3 = 0xFF2C2D30;
  m_tipInfo.borderSize = 2;
  m_tipInfo.round = 4;
  for (int id : UIMessageIds()) RegisterMsg(id);
}

qevMenuUIToolbar::~qevMenuUIToolbar() {
  if (m_nClockTimer != UINT_PTR(-1)) {
    if (m_hWnd) ::KillTimer(m_hWnd, kClockTimer);
    m_nClockTimer = UINT_PTR(-1);
  }
  // The closes go out as they always did; the objects are ours, so they are destroyed here too.
  for (DuiLib::CWindowWnd* w : std::initializer_list<DuiLib::CWindowWnd*>{m_pLayoutMenu, m_pMeetingInfoPopup,
                                                                          m_pNetworkInfoPopup})
    if (w && w->GetHWND()) ::PostMessageW(w->GetHWND(), WM_CLOSE, 1, 0);
  DestroyAndDeleteWindow(m_pLayoutMenu);
  m_pLayoutMenu = nullptr;
  DestroyAndDeleteWindow(m_pMeetingInfoPopup);
  m_pMeetingInfoPopup = nullptr;
  DestroyAndDeleteWindow(m_pNetworkInfoPopup);
  m_pNetworkInfoPopup = nullptr;
  DestroyAndDeleteWindow(m_pRecordPrompt);
  m_pRecordPrompt = nullptr;
  for (qevCustomizeTooltip** t : {&m_pTipTime, &m_pTipSecurity, &m_pTipPause, &m_pTipStop, &m_pTipResume}) {
    DestroyAndDeleteWindow(*t);
    *t = nullptr;
  }
  UnregisterAllMsg();
}

HWND qevMenuUIToolbar::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevMenuUIToolbar::CreateControl(LPCTSTR pstrClass) {
  if (!pstrClass) return nullptr;
  std::wstring c = pstrClass;
  if (c == L"ButtonLayout") return new CButtonLayout;
  if (c == L"NetWorkStatusButton") return new CNetWorkStatusButton;
  return nullptr;
}

qevCustomizeTooltip* qevMenuUIToolbar::GetTooltip(const wchar_t* name) const {
  std::wstring n = name;
  if (n == L"pause_record_btn") return m_pTipPause;
  if (n == L"resume_record_btn") return m_pTipResume;
  if (n == L"recordLayout_stopBtn" || n == L"pauseRecordLayout_stopBtn") return m_pTipStop;
  if (n == L"btn_security") return m_pTipSecurity;
  if (n == L"btn_time") return m_pTipTime;
  return nullptr;
}

void qevMenuUIToolbar::InitWindow() {
  m_pLblMeetId = Find<DuiLib::CButtonUI>(m_pm, L"label_meetid");
  m_pBtnTime = Find<DuiLib::CButtonUI>(m_pm, L"btn_time");
  m_pBtnSecurity = Find<DuiLib::CButtonUI>(m_pm, L"btn_security");
  m_pBtnNetwork = dynamic_cast<CNetWorkStatusButton*>(m_pm.FindControl(L"btn_network"));
  m_pBtnLayout = Find<DuiLib::CButtonUI>(m_pm, L"btn_layout");
  m_pDivider = m_pm.FindControl(L"dividelineLayout");
  m_pBtnPauseRecord = Find<DuiLib::CButtonUI>(m_pm, L"pause_record_btn");
  m_pBtnRecordStop = Find<DuiLib::CButtonUI>(m_pm, L"recordLayout_stopBtn");
  m_pBtnResumeRecord = Find<DuiLib::CButtonUI>(m_pm, L"resume_record_btn");
  m_pBtnPauseRecordStop = Find<DuiLib::CButtonUI>(m_pm, L"pauseRecordLayout_stopBtn");
  m_pPartRecordLayout = m_pm.FindControl(L"part_record_layout");
  m_pRecordLayout = m_pm.FindControl(L"record_layout");
  m_pPauseRecordLayout = m_pm.FindControl(L"pause_record_layout");
  m_pPartPauseRecordLayout = m_pm.FindControl(L"part_pause_record_layout");
  m_pLblPartRecording = Find<DuiLib::CLabelUI>(m_pm, L"part_label_recording");
  m_pLblPartRecordPause = Find<DuiLib::CLabelUI>(m_pm, L"part_label_record_pause");
  m_pLblRecording = Find<DuiLib::CLabelUI>(m_pm, L"lbl_recording");
  m_pLblRecordPause = Find<DuiLib::CLabelUI>(m_pm, L"lbl_record_pause");

  const std::pair<DuiLib::CControlUI*, int> texts[] = {{m_pLblPartRecording, 190},
                                                       {m_pLblPartRecordPause, 191},
                                                       {m_pLblRecording, 192},
                                                       {m_pLblRecordPause, 193},
                                                       {m_pBtnLayout, 194}};
  for (auto& [c, id] : texts)
    if (c) c->SetText(Lang(id).c_str());

  ShowRecordLayouts(false, false, false, false);
  ShowDivider(false);
  if (auto* mode = m_pm.FindControl(L"vlayout_changemode"))
    if (m_pBtnLayout) m_pBtnLayout->SetFixedWidth(mode->GetFixedWidth());
  SetLayoutMode(2, false);
  SetNetworkQuality(4);
  m_pLayoutMenu = nullptr;
  m_pLblBanner = Find<DuiLib::CLabelUI>(m_pm, L"labal_banner");
  m_pBannerLayout = m_pm.FindControl(L"banner_layout");
}

void qevMenuUIToolbar::SendAtOnce(int id, void* payload, intptr_t value) {
  qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 10);
}

void qevMenuUIToolbar::SetPosition(int left, int top, int right, int) {
  const int h = qev::frame::Scaled(32);
  const bool wasVisible = ::IsWindowVisible(m_hWnd);
  ::SetWindowPos(m_hWnd, nullptr, left, top + h, right - left, h, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  // Shown by the move: no WM_SHOWWINDOW comes for that, and the meeting id and clock start here.
  if (!wasVisible && ::IsWindowVisible(m_hWnd)) OnShowWindow();
  StartBannerScroll();
}

void qevMenuUIToolbar::SetNetworkQuality(int level) {
  if (m_pBtnNetwork) m_pBtnNetwork->SetNetworkQuality(level);
  if (m_pNetworkInfoPopup && m_pNetworkInfoPopup->GetHWND()) m_pNetworkInfoPopup->SetNetworkQuality(level);
}

void qevMenuUIToolbar::ShowDivider(bool show) { SetVisible(m_pDivider, show); }

void qevMenuUIToolbar::ShowRecordLayouts(bool recording, bool paused, bool partRecording, bool partPaused) {
  SetVisible(m_pRecordLayout, recording);
  SetVisible(m_pPauseRecordLayout, paused);
  SetVisible(m_pPartRecordLayout, partRecording);
  SetVisible(m_pPartPauseRecordLayout, partPaused);
}

// ---- recording indicator ----

bool qevMenuUIToolbar::SelfListedMember() {
  if (!m_owner) return false;
  auto members = m_owner->GetMemberListInfo();
  if (!members) return false;
  MemberInfo* self = members->FindUser(CommonInfo::GetInstance()->GetSelfUserId());
  return self && self->MemberType == 0;
}

void qevMenuUIToolbar::OnHostChanged(bool becameHost) {
  auto ci = CommonInfo::GetInstance();
  const int s = ci->GetCloudRecordStatus();
  if (SelfListedMember()) {
    static const int host[] = {132242, 132232, 132233}, member[] = {132244, 132243, 132245};
    if (s >= 0 && s <= 2) SendAtOnce(becameHost ? host[s] : member[s]);
    return;
  }
  if (becameHost && ci->IsHost() && s == 1) {
    SendAtOnce(132243);
    return;
  }
  ShowDivider(false);
  ShowRecordLayouts(false, false, false, false);
  SendAtOnce(132268);
}

void qevMenuUIToolbar::OnReconnected() {
  auto ci = CommonInfo::GetInstance();
  switch (ci->GetCloudRecordStatus()) {
    case 0:
      ShowRecordLayouts(false, false, false, false);
      break;
    case 1: {
      ShowDivider(true);
      const bool host = ci->IsHost() && ci->GetMeetingOptions().payType == 0;
      ShowRecordLayouts(host, false, !host, false);
      break;
    }
    case 2: {
      ShowDivider(true);
      const bool host = ci->IsHost();
      ShowRecordLayouts(false, host, false, !host);
      break;
    }
    default:
      break;
  }
}

bool qevMenuUIToolbar::IsRecordControlDenied() {
  auto ci = CommonInfo::GetInstance();
  MemberInfo* found = nullptr;
  uint64_t self = ci->GetSelfUserId();
  qevUIMsgCenter::GetInstance().SendMsg(132213, &found, reinterpret_cast<intptr_t>(&self), true, 10);
  // An unknown member gets no say over the recording (and no prompt); the server decides anyway.
  if (!found) return true;
  if (auto* service = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()) service->GetMeetingConfig();
  if (SelfListedMember() && ci->IsHost()) return false;

  RECT r{};
  HWND main = m_owner ? m_owner->GetHwnd() : nullptr;
  if (main && ::IsWindowVisible(main) && !::IsIconic(main)) ::GetWindowRect(main, &r);
  else ::GetWindowRect(::GetDesktopWindow(), &r);
  DestroyAndDeleteWindow(m_pRecordPrompt);
  m_pRecordPrompt = nullptr;
  auto* prompt = new qevMeetingMessageWidget(0, r, 21, m_owner ? m_owner->GetMainWindow() : nullptr);
  m_pRecordPrompt = prompt;
  prompt->Create(::GetDesktopWindow(), Lang(20110).c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_PALETTEWINDOW);
  prompt->ShowWindow(true, true);
  return true;
}

// ---- layout button ----

void qevMenuUIToolbar::SetLayoutMode(int mode, bool apply) {
  if (!m_pBtnLayout) return;
  if (apply && m_owner && !m_owner->doExchangeVideoMode(mode)) return;
  if (mode >= 0 && mode <= 2) {
    m_pBtnLayout->SetAttribute(L"foreimage", kLayoutImages[mode]);
    m_pBtnLayout->SetText(Lang(590 + mode).c_str());
  }
  m_nLayoutMode = mode;
  m_pBtnLayout->SetToolTip(L"");
}

void qevMenuUIToolbar::UpdateLayoutButtonEnabled(int count) {
  auto ci = CommonInfo::GetInstance();
  if (m_pBtnLayout && !ci->GetSpeakerViewUserId() && !ci->GetMainVideoUserId() && !ci->GetShareUserId())
    m_pBtnLayout->SetEnabled(count >= 2 && m_pBtnLayout->GetTag() == 0);
  if (m_pBtnLayout && ci->IsDualDisplay() && IsMultiMonitor()) m_pBtnLayout->SetEnabled(true);
}

void qevMenuUIToolbar::ShowLayoutMenu() {
  if (!m_owner || !m_pBtnLayout) return;
  DestroyAndDeleteWindow(m_pLayoutMenu);
  m_pLayoutMenu = nullptr;
  RECT b = m_pBtnLayout->GetPos(), pad = m_pBtnLayout->GetTextPadding();
  m_pLayoutMenu = new qevLayoutMenu(m_hWnd, b.left, b.top, b.right, b.bottom, m_pBtnLayout->GetFont(), pad.left,
                                    pad.top, pad.right, pad.bottom, m_bShareViewing);
  m_pLayoutMenu->Create(m_hWnd, L"layout menu",
                        WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                        WS_EX_WINDOWEDGE);
  m_pLayoutMenu->ShowWindow(true, true);
}

void qevMenuUIToolbar::OnShareShown() {
  m_bShareViewing = true;
  if (m_pLayoutMenu && m_pLayoutMenu->GetHWND()) m_pLayoutMenu->SetShareState(true);
}

void qevMenuUIToolbar::OnShareHidden() {
  m_bShareViewing = false;
  if (m_pLayoutMenu && m_pLayoutMenu->GetHWND()) m_pLayoutMenu->SetShareState(false);
}

// ---- meeting id, clock and pop-ups ----

void qevMenuUIToolbar::RefreshMeetingInfo() {
  if (!m_pLblMeetId) return;
  auto ci = CommonInfo::GetInstance();
  std::wstring text = ci->FormatLangText(20112, {Utf8ToUnicode(ci->GetFormattedMeetingId())});
  if (text.size() > 259) text.resize(259);
  m_pLblMeetId->SetText(text.c_str());
  AdjustLabelWidthToText(m_pLblMeetId);
  const double scale = GetDpiScale();
  const int w = int(std::ceil(m_pLblMeetId->GetFixedWidth() / scale));
  const int p = int(std::ceil(m_pLblMeetId->GetTextPadding().right / scale));
  const int x = w - ((p - 10) / 2 + 10);
  wchar_t image[160];
  std::swprintf(image, 160, L"autopng='true' file='skin/images/triangle_down_icon.png' dest='%d,6,%d,18'", x, x + 10);
  m_pLblMeetId->SetAttribute(L"foreimage", image);
}

void qevMenuUIToolbar::OnShowWindow() {
  RefreshMeetingInfo();
  m_nClockTimer = ::SetTimer(m_hWnd, kClockTimer, 1000, nullptr);
}

void qevMenuUIToolbar::UpdateMeetingTime() {
  if (!m_pBtnTime) return;
  const uint64_t s = (GetTickCount64() - CommonInfo::GetInstance()->GetMeetingInfo().joinTick) / 1000;
  const uint64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  wchar_t text[64];
  if (h > 23)
    std::swprintf(text, 64, L"%d\u5929%02d:%02d:%02d", int(h / 24), int(h % 24), int(m), int(sec));
  else
    std::swprintf(text, 64, L"%02d:%02d:%02d", int(h), int(m), int(sec));
  m_pBtnTime->SetText(text);
  AdjustLabelWidthToText(m_pBtnTime);
}

void qevMenuUIToolbar::ShowMeetingInfoPopup(bool fromMenu) {
  if (!m_owner) return;
  if (m_pMeetingInfoPopup && m_pMeetingInfoPopup->IsFocusLostGuard()) {
    // The click on the label took the pop-up's focus: this click closes it.
    DestroyAndDeleteWindow(m_pMeetingInfoPopup);
    m_pMeetingInfoPopup = nullptr;
    return;
  }
  DestroyAndDeleteWindow(m_pMeetingInfoPopup);
  m_pMeetingInfoPopup = nullptr;
  RECT r = m_pLblMeetId ? m_pLblMeetId->GetPos() : RECT{};
  auto* popup = new qevMeetingInfoPopUpWidget(m_hWnd, r.left, r.bottom);
  if (fromMenu) popup->SetCentredMode(true);
  m_pMeetingInfoPopup = popup;
  popup->Create(m_owner->GetVideoViewHwnd(), L"meetinginfo popup",
                WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, WS_EX_TOOLWINDOW);
  popup->ShowWindow(true, true);
}

void qevMenuUIToolbar::ShowNetworkInfoPopup() {
  if (!m_owner) return;
  RECT wr{};
  ::GetWindowRect(m_hWnd, &wr);
  const int x = wr.left + (m_pBtnNetwork ? m_pBtnNetwork->GetPos().left : 0);
  const int y = wr.bottom + qev::frame::Scaled(4);
  DestroyAndDeleteWindow(m_pNetworkInfoPopup);
  m_pNetworkInfoPopup = new qevNetworkInfoPopUpWidget(m_hWnd, x, y);
  m_pNetworkInfoPopup->Create(::GetDesktopWindow(), L"networkinfo popup", WS_POPUP, WS_EX_TOOLWINDOW);
  // The pop-up names the level the bar's button shows.
  m_pNetworkInfoPopup->SetNetworkQuality(m_pBtnNetwork ? m_pBtnNetwork->GetNetworkQuality() : 0);
  m_pNetworkInfoPopup->SetPopupPosition(x, y);
  m_pNetworkInfoPopup->ShowPopup();
}

// ---- relays ----

void qevMenuUIToolbar::UpdateMeetingTitle(const std::string& utf8Topic) {
  if (m_pMeetingInfoPopup && m_pMeetingInfoPopup->GetHWND()) m_pMeetingInfoPopup->OnTopicChanged(utf8Topic);
}

void qevMenuUIToolbar::SetConnectionLook(bool connected) {
  if (m_pNetworkInfoPopup && m_pNetworkInfoPopup->GetHWND()) m_pNetworkInfoPopup->SetConnectionLook(connected);
}

namespace {
qevNetWorkStatistics* StatisticsWindow(qevToolbarHost* owner) {
  IQevMainWindow* main = owner ? owner->GetMainWindow() : nullptr;
  return main ? main->GetNetWorkStatisticsWnd(false) : nullptr;
}
}  // namespace

void qevMenuUIToolbar::UpdateLocalStats(const orvortc::MeetingMediaStats& stats) {
  if (m_pNetworkInfoPopup && m_pNetworkInfoPopup->GetHWND()) m_pNetworkInfoPopup->UpdateLocalStats(stats);
  if (auto* w = StatisticsWindow(m_owner.get())) w->UpdateLocalStats(stats);
}

void qevMenuUIToolbar::UpdateRemoteStats(const orvortc::MeetingMediaStats& stats) {
  if (m_pNetworkInfoPopup && m_pNetworkInfoPopup->GetHWND()) m_pNetworkInfoPopup->UpdateRemoteStats(stats);
  if (auto* w = StatisticsWindow(m_owner.get())) w->UpdateRemoteStats(stats);
}

void qevMenuUIToolbar::UpdateSystemStats(const orvortc::MeetingMediaStats& stats) {
  if (auto* w = StatisticsWindow(m_owner.get())) w->UpdateSystemStats(stats);
}

// ---- banner ----

void qevMenuUIToolbar::ShowBanner(const std::wstring& text) {
  if (!m_pLblBanner) return;
  std::wstring t = text;
  for (auto& c : t)
    if (c == L'\r' || c == L'\n') c = L' ';
  m_pLblBanner->SetText(t.c_str());
  StartBannerScroll();
}

void qevMenuUIToolbar::StartBannerScroll() {
  if (!m_pLblBanner || m_pLblBanner->GetText().IsEmpty()) return;
  ::KillTimer(m_hWnd, kBannerTimer);
  CalcLabelTextWidth(m_pLblBanner);
  const int w = m_pLblBanner->GetFixedWidth();
  RECT wr{};
  ::GetWindowRect(m_hWnd, &wr);
  const int W = wr.right - wr.left;
  m_bBannerScrolling = w >= W;
  m_pLblBanner->SetFixedXY(SIZE{m_bBannerScrolling ? 0 : (W - w) / 2, 0});
  ::SetTimer(m_hWnd, kBannerTimer, kBannerStepMs, nullptr);
  m_nBannerTicks = 0;
}

void qevMenuUIToolbar::OnBannerTick() {
  SIZE xy = m_pLblBanner->GetFixedXY();
  if (xy.cx + m_pLblBanner->GetFixedWidth() < 0) {
    StartBannerScroll();
  } else if (m_bBannerScrolling) {
    ++m_nBannerTicks;
    if (m_nBannerTicks * kBannerStepMs > 1000) m_pLblBanner->SetFixedXY(SIZE{xy.cx - 2, xy.cy});
  }
  if (!m_pBannerLayout) return;
  POINT pt{};
  ::GetCursorPos(&pt);
  RECT wr{};
  ::GetWindowRect(m_hWnd, &wr);
  const bool inside = pt.x >= wr.left && pt.x < wr.right && pt.y >= wr.top && pt.y < wr.bottom;
  m_pLblBanner->SetVisible(!inside);
  m_pBannerLayout->SetVisible(!inside);
  if (!inside) m_pBannerLayout->SetFixedXY(SIZE{0, 0});
}

void qevMenuUIToolbar::StopBanner() {
  if (!m_pLblBanner) return;
  m_pLblBanner->SetVisible(false);
  SetVisible(m_pBannerLayout, false);
  m_pLblBanner->SetText(L"");
  ::KillTimer(m_hWnd, kBannerTimer);
}

// ---- window messages, clicks and tooltips ----

LRESULT qevMenuUIToolbar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_SHOWWINDOW:
      OnShowWindow();
      break;
    case WM_TIMER:
      if (wParam == kClockTimer) {
        UpdateMeetingTime();
        return 0;
      }
      if (wParam == kBannerTimer && m_pLblBanner) OnBannerTick();
      break;
    case WM_MOUSEMOVE:
      if (m_pBannerLayout && m_pLblBanner) {
        m_pLblBanner->SetVisible(false);
        m_pBannerLayout->SetVisible(false);
      }
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevMenuUIToolbar::HideTooltips() {
  for (qevCustomizeTooltip* t : {m_pTipTime, m_pTipSecurity, m_pTipPause, m_pTipStop, m_pTipResume})
    if (t && t->GetHWND()) ::ShowWindow(t->GetHWND(), SW_HIDE);
}

void qevMenuUIToolbar::ShowButtonTooltip(qevCustomizeTooltip*& tip, DuiLib::CControlUI* control, int textId,
                                         RECT padding, int dx, int dy) {
  m_tipInfo.text = Lang(textId);
  m_tipInfo.paddingLeft = padding.left, m_tipInfo.paddingTop = padding.top;
  m_tipInfo.paddingRight = padding.right, m_tipInfo.paddingBottom = padding.bottom;
  if (!tip) {
    tip = new qevCustomizeTooltip;
    tip->Create(m_hWnd, L"tool tips", 0, WS_EX_TOPMOST);
    CustomizeTooltipInfo info = m_tipInfo;
    info.show = true;
    tip->ShowTooltip(info);
  }
  RECT r = control->GetPos();
  OffsetRectByWindow(m_hWnd, r);
  RECT c{};
  ::GetClientRect(tip->GetHWND(), &c);
  ::SetWindowPos(tip->GetHWND(), HWND_TOP, r.left + dx, r.bottom + qev::frame::Scaled(1) + dy, c.right - c.left,
                 c.bottom - c.top, SWP_SHOWWINDOW | SWP_NOZORDER);
}

void qevMenuUIToolbar::HandleNotify(DuiLib::TNotifyUI& msg) {
  const std::wstring type = msg.sType.GetData();
  auto* s = msg.pSender;
  if (type == L"customizetooltips") {
    if (!s) {
      HideTooltips();
      return;
    }
    const std::wstring name = s->GetName().GetData();
    if (name == L"pause_record_btn") {
      s->SetAttribute(L"bkcolor", L"#00FFFFFF");
      ShowButtonTooltip(m_pTipPause, s, 20105, {20, 10, 20, 10}, -90, 14);
    } else if (name == L"resume_record_btn") {
      s->SetAttribute(L"bkcolor", L"#00FFFFFF");
      ShowButtonTooltip(m_pTipResume, s, 20106, {20, 10, 20, 10}, -90, 14);
    } else if (name == L"recordLayout_stopBtn" || name == L"pauseRecordLayout_stopBtn") {
      ShowButtonTooltip(m_pTipStop, s, 20107, {20, 10, 20, 10}, -80, 14);
    } else if (name == L"btn_security") {
      ShowButtonTooltip(m_pTipSecurity, s, 20108, {10, 7, 10, 10}, 0, 0);
    } else if (name == L"btn_time") {
      ShowButtonTooltip(m_pTipTime, s, 20109, {10, 7, 10, 10}, 0, 0);
    }
    return;
  }
  if (type != L"click" || !s) return;
  if (s == m_pBtnRecordStop || s == m_pBtnPauseRecordStop) {
    if (!IsRecordControlDenied()) SendAtOnce(132240);
  } else if (s == m_pBtnPauseRecord) {
    if (!IsRecordControlDenied()) Halvora::qevMeetingEngine::GetInstance()->PauseRecord();
  } else if (s == m_pBtnResumeRecord) {
    if (!IsRecordControlDenied()) Halvora::qevMeetingEngine::GetInstance()->ResumeRecord();
  } else if (s == m_pBtnLayout) {
    ShowLayoutMenu();
  } else if (s == m_pLblMeetId) {
    ShowMeetingInfoPopup(false);
  } else if (s == static_cast<DuiLib::CControlUI*>(m_pBtnNetwork)) {
    ShowNetworkInfoPopup();
  }
}

void qevMenuUIToolbar::OnMsg(int id, void* payload, intptr_t value) {
  auto ci = CommonInfo::GetInstance();
  switch (id) {
    case 132232:
    case 132241:
      ShowDivider(true);
      ShowRecordLayouts(true, false, false, false);
      break;
    case 132233:
      ShowDivider(true);
      ShowRecordLayouts(false, true, false, false);
      break;
    case 132242:
    case 132244:
      ShowDivider(false);
      ShowRecordLayouts(false, false, false, false);
      break;
    case 132243:
      ShowDivider(true);
      ShowRecordLayouts(false, false, true, false);
      break;
    case 132245:
      ShowDivider(true);
      ShowRecordLayouts(false, false, false, true);
      break;
    case 132114: OnHostChanged(true); break;
    case 132115: OnHostChanged(false); break;
    case 132214: OnReconnected(); break;
    case 132129: {
      if (!m_pBtnLayout) break;
      m_pBtnLayout->SetTag(1);
      const bool enabled = ci->IsDualDisplay() && IsMultiMonitor();
      LOGI << (enabled ? " m_pBtnLayOut->SetEnabled true" : " m_pBtnLayOut->SetEnabled false");
      m_pBtnLayout->SetEnabled(enabled);
      m_pBtnLayout->SetText(Lang(593).c_str());
      m_pBtnLayout->SetAttribute(L"foreimage", L"autopng='true' file='skin/images/customize_mode.png'  dest='4,0,26,22'");
      m_pBtnLayout->SetToolTip(Lang(20111).c_str());
      break;
    }
    case 132130: {
      SetLayoutMode(int(reinterpret_cast<intptr_t>(payload)), value != 0);
      if (!m_pBtnLayout) break;
      if (m_owner) {
        auto members = m_owner->GetMemberListInfo();
        const int online = members ? members->GetOnlineCount() : 0;
        const bool enabled = members && online >= 2;
        LOGI << " m_pBtnLayOut->SetEnabled " << (enabled ? 1 : 0) << " pMemberLst->OnLineNums():" << online;
        m_pBtnLayout->SetEnabled(enabled);
      }
      LOGI << " m_pBtnLayOut->SetTag(0)";
      m_pBtnLayout->SetTag(0);
      break;
    }
    case 132181:
      SetLayoutMode(int(value), true);
      if (m_pLayoutMenu && m_pLayoutMenu->GetHWND()) ::ShowWindow(m_pLayoutMenu->GetHWND(), SW_HIDE);
      break;
    case 132251: ShowMeetingInfoPopup(true); break;
    case 132342:
      // The address alone may be that of an earlier pop-up, destroyed since it queued this.
      if (payload && payload == static_cast<void*>(m_pNetworkInfoPopup) && value == m_pNetworkInfoPopup->Serial()) {
        DestroyAndDeleteWindow(m_pNetworkInfoPopup);
        m_pNetworkInfoPopup = nullptr;
      }
      break;
    default:
      break;
  }
}
