#include "qevmain/main_widget.h"

#include <qevsdk/config_files.h>
#include <qevsdk/helpers.h>
#include <qevsdk/language.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>
#include <win32/mmtimer.h>
#include <win32/power.h>
#include <win32/user.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/qev_sdk_event.h>

#include "make_child.h"
#include "qevframe/message_widget.h"
#include "qevframe/audio_fault.h"
#include "qevframe/statistics.h"
#include "qevframe/tips_frame.h"
#include "qevframe/countdown.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using qev::frame::Scaled;
using namespace qev::mainui;

namespace {

HHOOK g_getMessageHook = nullptr;  // one per process: at most one main window exists

[[maybe_unused]] constexpr UINT kMsgConnectionState = WM_USER + 554;  // 1578, from the multimedia timer

template <typename T>
void DestroyChild(T*& child) {
  DestroyAndDeleteWindow(child);
  child = nullptr;
}

}  // namespace

const std::vector<int>& qevMeetingMainWidget::UIMessageIds() {
  static const std::vector<int> ids = {
      132097, 132100, 132107, 132108, 132128, 132116, 132146, 132147, 132148, 132150, 132151, 132149,
      132210, 132153, 132152, 132170, 132174, 132175, 132176, 132177, 132179, 132198, 132199, 132200,
      132212, 132213, 132216, 132127, 132225, 132226, 132230, 132231, 132240, 132246, 132247, 132248,
      132249, 132250, 132253, 132256, 132257, 132109, 132280, 132281, 132289, 132290, 132293, 132305,
      132328, 132131, 132340, 197633, 197634, 197636, 132343, 132344, 132306, 134672};
  return ids;
}

qevMeetingMainWidget::qevMeetingMainWidget(bool newMeeting, qevSdkEventCallBack* hostSink) {
  m_eventLoop = comm::EventLoop::Create("mainwidget_event_loop", 1);
  UiConfig::GetInstance().Load();
  CLangParser::GetInstance().SelectLanguage("CH");
  // The kit takes the texts its layouts name from the language file.
  DuiLib::CTextTableUI::Global().SetSource([](LPCTSTR key) {
    return DuiLib::CDuiString(Utf8ToUnicode(CLangParser::GetInstance().GetText(UnicodeToUtf8(key))).c_str());
  });
  m_bIsInMeeting = false;
  m_bNewMeeting = newMeeting;
  m_hostSink = hostSink;
  EnumVideoDevices(m_cameras);
  EnumAudioDevices(m_microphones);
  EnumLounderDevices(m_speakers);
  m_bNetworkConnected = true;
  m_mmTimerId = timeSetEvent(2000, 1, &qevMeetingMainWidget::MmTimerProc, DWORD_PTR(this),
                             TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
  m_memberList = std::make_shared<qevMemberListInfo>();
  KeepAwake();
}

void CALLBACK qevMeetingMainWidget::MmTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<qevMeetingMainWidget*>(user)->NetworkWatchTick();
}

void qevMeetingMainWidget::KeepAwake() {
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  BOOL active = FALSE;
  SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
  if (active) {
    m_bScreenSaverWasOn = true;
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
  }
}

void qevMeetingMainWidget::InitUIlib() {
  DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  DuiLib::CDuiString path = DuiLib::CPaintManagerUI::GetInstancePath();
  // The SDK's entry points name files relative to the executable's folder: make it the current directory.
  DuiLib::CPaintManagerUI::SetCurrentPath(path.GetData());
  DuiLib::CPaintManagerUI::SetResourcePath(path.GetData());
  static bool fontsAdded = false;
  DuiLib::CPaintManagerUI shared;
  if (!fontsAdded) {
    fontsAdded = true;
    for (int size = 2; size <= 60; ++size) shared.AddFont(size, L"微软雅黑", size, false, false, false, true);
  }
  shared.AddStyle(L"defaultImageShadow",
                  L"showshadow=\"true\" shadowimage=\"./skin/images/member_more_shade.png\" shadowdarkness=\"250\" "
                  L"shadowsharpness=\"250\" shadowcorner=\"5,5,5,5\" shadowsize=\"5\"",
                  true);
  shared.AddStyle(L"defaultBlackShadow",
                  L"showshadow=\"true\" shadowcolor=\"#FF000000\" shadowdarkness=\"50\" shadowsharpness=\"50\" "
                  L"shadowcorner=\"5,5,5,5\" shadowsize=\"5\"",
                  true);
  shared.AddStyle(L"Black100Shadow",
                  L"showshadow=\"true\" shadowcolor=\"#FF000000\" shadowdarkness=\"100\" shadowsharpness=\"100\" "
                  L"shadowcorner=\"5,5,5,5\" shadowsize=\"5\"",
                  true);
  LOGI << "InitUIlib CPaintManagerUI::GetInstancePath(): " << DuiLib::CPaintManagerUI::GetInstancePath().GetData();
  LOGI << "InitUIlib CPaintManagerUI::GetCurrentPath(): " << DuiLib::CPaintManagerUI::GetCurrentPath().GetData();
  LOGI << "InitUIlib CPaintManagerUI::resourcePath(): " << DuiLib::CPaintManagerUI::GetResourcePath().GetData();
}

void qevMeetingMainWidget::RegisterUIMessages() {
  for (int id : UIMessageIds()) RegisterMsg(id);
}

void qevMeetingMainWidget::CreateMeetingMainWidget(qevBaseInterface* owner) {
  RegisterUIMessages();
  m_owner = owner;
  if (AppConfig::GetInstance().HasKey("lastMsgTime")) m_lastMsgTime = AppConfig::GetInstance().GetInt64("lastMsgTime");

  RECT monitor{};
  GetPrimaryMonitorRect(monitor);
  int mw = monitor.right - monitor.left, mh = monitor.bottom - monitor.top;
  auto& ui = UiConfig::GetInstance();
  int width = Scaled(ui.GetInt("ui", "MainDefaultWidth", 960, 600, 9999));
  int height = Scaled(ui.GetInt("ui", "MainDefaultHeight", 640, 400, 9999));
  width = std::min(width, mw);
  height = std::min(height, mh);

  RECT box{4, 4, 4, 4};
  m_pm.SetSizeBox(box);
  width += 8;
  height += 8;
  m_pm.SetMinInfo(Scaled(960) + 8, Scaled(640) + 8);
  m_pm.SetMaxInfo(10000, 10000);
  m_defaultWidth = width;
  m_defaultHeight = height;
  UpdateRestoreRect(monitor);

  int x = monitor.left + (mw - width) / 2;
  int y = monitor.top + (mh - height) / 2;
  Create(GetDesktopWindow(), CommonInfo::GetInstance()->GetLangText(4).c_str(), 0, 0, x, y, width, height);
  LOGI << "ReCalculate Window size: ( " << width << " , " << height << " ); " << "Create Window to: (" << x << " , "
       << y << " )" << ", WindowInchPex: " << GetDpiScale();

  if (!g_getMessageHook)
    g_getMessageHook = SetWindowsHookExW(WH_GETMESSAGE, &qevMeetingMainWidget::GetMessageHook, nullptr,
                                         GetCurrentThreadId());

  CreateChildren();

  m_monitorCount = GetSystemMetrics(SM_CMONITORS);
  // Lid-switch changes reach the window only once it asks for them.
  m_powerNotify = RegisterPowerSettingNotification(GetHWND(), &GUID_LIDSWITCH_STATE_CHANGE, DEVICE_NOTIFY_WINDOW_HANDLE);
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  ::SendMessageW(GetHWND(), WM_SETICON, ICON_SMALL, LPARAM(icon));
}

namespace {


bool g_firstMaximise = true;

bool EqualRect(const RECT* a, const RECT* b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}  // the maximise hint shows once per process

}  // namespace

void qevMeetingMainWidget::CreateTitleUIToolbar(const std::wstring& title) {
  if (m_titleBar) return;
  auto* bar = new qevTitleUIToolbar(this);
  if (!bar->Create(GetHWND(), L"qevTitleUIToolbar", WS_CHILD, WS_EX_NOPARENTNOTIFY)) {
    LOGE << "title bar has no window; left out";
    DestroyAndDeleteWindow(bar);
    return;
  }
  m_titleBar = bar;
  m_titleBar->SetMeetingName(UnicodeToUtf8(title));
}

void qevMeetingMainWidget::CreateChildren() {
  HWND self = GetHWND();
  CreateTitleUIToolbar(Utf8ToUnicode(CommonInfo::GetInstance()->GetMeetingInfo().meetingName));
  ChildContext ctx{this, 0, 0};
  m_menuBar = MakeChild<qevMenuUIToolbarApi>(ChildKind::kMenuBar, ctx, self, L"TooqevMenuUIToolbarlBar", WS_CHILD,
                                             WS_EX_NOPARENTNOTIFY);
  m_viewFrames = new qevBaseViewFrameCollection();
  m_videoViewFrame = MakeChild<qevVideoViewFrameApi>(ChildKind::kVideoViewFrame, ctx, self, L"qevVideoViewFrame",
                                                     WS_CHILD, WS_EX_NOPARENTNOTIFY);
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_videoViewFrame)) m_viewFrames->AddViewFrame(vf);
  m_videoShader = MakeChild<qevVideoShadeFrameApi>(ChildKind::kVideoShadeFrame, ctx, self, L"video shader widget",
                                                   WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
  if (m_videoViewFrame && m_videoShader) {
    m_videoViewFrame->SetShadeFrame(m_videoShader);
    m_videoHwnd = m_videoViewFrame->GetVideoHWND();
  }
  qevNotifyMessageManager::GetInstance()->CreateWindows(m_videoHwnd, this, 5);
  if (m_videoViewFrame && !m_meetingToolbar) {
    m_meetingToolbar = MakeChild<qevMeetingUIToolbarApi>(ChildKind::kMeetingToolbar, ctx, m_videoHwnd,
                                                         L"qevMeetingUIToolbar", WS_POPUP,
                                                         WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY);
    if (m_meetingToolbar) m_meetingToolbar->InitMoreMenu();
    m_bSharingToolbar = false;
  }
  CreateSpeakerTips(m_videoHwnd);
  std::wstring panelName = CommonInfo::GetInstance()->GetLangText(20051);
  m_participateList = MakeChild<qevParticipateListApi>(ChildKind::kParticipateList, {this, 0, 0}, m_videoHwnd,
                                                       panelName.c_str(), WS_POPUP, WS_EX_TOOLWINDOW);
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_participateList)) m_viewFrames->AddViewFrame(vf);
  m_secondParticipateList = MakeChild<qevParticipateListApi>(
      ChildKind::kSecondParticipateList, {this, 0, 1}, m_videoHwnd, panelName.c_str(),
      WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_secondParticipateList)) m_viewFrames->AddViewFrame(vf);
  // The chat list is a page of the member panel: with the panel present it only opens that page.
  if (m_participateList) {
    m_participateList->ShowChatPage();
  } else {
    m_participateList = MakeChild<qevParticipateListApi>(ChildKind::kParticipateList, {this, 1, 0}, m_videoHwnd,
                                                         L"chatlist", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                                         WS_EX_TOOLWINDOW);
  }
  if (!m_documentWnd)
    m_documentWnd = MakeChild<qevDocumentWndApi>(ChildKind::kDocumentWnd, ctx, m_videoHwnd, panelName.c_str(),
                                                 WS_POPUP, WS_EX_TOOLWINDOW);
}

void qevMeetingMainWidget::CreateSpeakerTips(HWND parent) {
  if (m_speakerTips) return;
  m_speakerTips = MakeChild<qevSpeakerTipsApi>(ChildKind::kSpeakerTips, {this, 0, 0}, parent, L"speaker tips", WS_POPUP,
                                               WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  if (m_speakerTips) ::ShowWindow(m_speakerTips->GetHWND(), SW_HIDE);
}

void qevMeetingMainWidget::InitWindow() {
  POINT pt{};
  GetCursorPos(&pt);
  RECT work = GetMonitorWorkAreaAtPoint(pt.x, pt.y);
  RECT rc{};
  ::GetWindowRect(GetHWND(), &rc);
  CenterWindowInRectWithSize(GetHWND(), work.left, work.top, work.right, work.bottom, rc.right - rc.left,
                             rc.bottom - rc.top);
  if (IsWindowVisible(GetHWND())) ForceForegroundWindow(GetHWND(), true);
  m_bMeetingEndShown = false;
}

void qevMeetingMainWidget::ShrinkForClosedPanel(HWND side) {
  if (!side || ::IsWindowVisible(side)) return;
  RECT main{}, panel{};
  ::GetWindowRect(GetHWND(), &main);
  ::GetWindowRect(side, &panel);
  ::SetWindowPos(GetHWND(), nullptr, 0, 0, (main.right - main.left) - (panel.right - panel.left), main.bottom - main.top,
                 SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER | SWP_NOMOVE);
}

LRESULT qevMeetingMainWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  HWND h = GetHWND();
  auto windowRect = [&] {
    RECT rc{};
    ::GetWindowRect(h, &rc);
    return rc;
  };
  switch (uMsg) {
    case WM_DEVICECHANGE: {
      int count = GetSystemMetrics(SM_CMONITORS);
      if (count == m_monitorCount) return 0;
      qevUIMsgCenter::GetInstance().SendMsg(count > m_monitorCount ? 132305 : 132306, nullptr, 0, false, 10);
      m_monitorCount = count;
      break;
    }
    case WM_QUERYOPEN:
      if (::IsIconic(h)) ::PostMessageW(h, WM_SYSCOMMAND, m_bMaximized ? SC_MAXIMIZE : SC_RESTORE, 0);
      break;
    case WM_SIZE: {
      if (wParam == SIZE_MINIMIZED) {
        onShowMin();
        m_bIconicOrZoomed = true;
        m_bMinimizedFlag = true;
      } else if (wParam == SIZE_MAXIMIZED) {
        RECT work = GetMonitorRectOfWindow(h, true), rc = windowRect();
        if (!EqualRect(&rc, &work))
          ::SetWindowPos(h, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        onShowMax();
        m_bIconicOrZoomed = true;
        m_bMaximized = true;
        m_bMinimizedFlag = false;
      } else if (wParam == SIZE_RESTORED) {
        UpdateSpeakerTipsVisibility(false);
        onShowRestored();
        m_bMaximized = false;
        m_bMinimizedFlag = false;
      }
      onSize(windowRect());
      return 0;
    }
    case WM_DESTROY:
      onDestroyed();
      break;
    case WM_MOVE:
      onMove();
      break;
    case WM_CLOSE:
      if (::IsIconic(h)) ::ShowWindow(h, SW_RESTORE);
      onClose();
      return 0;
    case WM_SHOWWINDOW:
      onShowWindow(wParam != 0);
      break;
    case WM_USER + 552:  // 1576
      ExitMeeting(1);
      return 0;
    case WM_USER + 557:  // 1581
      ExitMeeting(1);
      if (m_hostSink) ReportHostEvent(17);
      return 0;
    case WM_USER + 553:  // 1577
      ExitMeeting(0);
      return 0;
    case WM_USER + 556:  // 1580
      qevUIMsgCenter::GetInstance().SendMsg(197641, nullptr, 0, true, 0);
      ShowEndMeetingWidget(false);
      return 0;
    case WM_USER + 554:  // 1578
      SetNetworkState(wParam == 1);
      return 0;
    case WM_USER + 558:  // 1582
      ShowRecordingStayLeaveWidget(false);
      break;
    case WM_TIMER:
      OnTimer(UINT(wParam), lParam);
      break;
    case WM_MOUSEHWHEEL:
    case WM_MOUSELEAVE:
    case WM_MOUSEHOVER:
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_RESTORE) UpdateSpeakerTipsVisibility(true);
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        onShowMin();
        m_bIconicOrZoomed = true;
        ::SetActiveWindow(h);
        onSize(windowRect());
      }
      break;
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETWORKAREA) {
        LOGI << "qevMeetingMainWidget::HandleMessage";
        RECT work = GetMonitorRectOfWindow(h, true), rc = windowRect();
        if (::IsZoomed(h) && !EqualRect(&rc, &work)) {
          ::SetWindowPos(h, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
          onSize(work);
        }
      }
      break;
    case WM_POWERBROADCAST:
      if (wParam == PBT_POWERSETTINGCHANGE && lParam) {
        auto* ps = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        if (IsEqualGUID(ps->PowerSetting, GUID_LIDSWITCH_STATE_CHANGE)) {
          DWORD data = DWORD(-1);
          if (ps->DataLength >= sizeof(DWORD)) std::memcpy(&data, ps->Data, sizeof(DWORD));
          if (data == 0) LOGI << "WM_POWERBROADCAST close lid";
          else if (data == 1) LOGI << "WM_POWERBROADCAST open lid";
          else LOGI << "WM_POWERBROADCAST guess close lid";
        }
      }
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CALLBACK qevMeetingMainWidget::GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && wParam == PM_REMOVE && lParam) {  // each message once, when it is taken
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    int id = 0;
    if (m->message == WM_KEYUP && m->wParam == VK_ESCAPE) id = 132179;
    else if (m->message == WM_KEYUP && m->wParam == VK_SPACE) id = 132185;
    else if (m->message == WM_KEYDOWN && m->wParam == VK_SPACE) id = 132184;
    if (id) qevUIMsgCenter::GetInstance().SendMsg(id, m->hwnd, 0, false, 10);
  }
  return CallNextHookEx(g_getMessageHook, code, wParam, lParam);
}

void qevMeetingMainWidget::onSize(const RECT& windowRc) {
  if (!m_bIsInMeeting) return;
  if (EqualRect(&windowRc, &m_lastSizeRect) && !m_bRestoreRectClamped) return;
  m_lastSizeRect = windowRc;
  RECT rc{};
  GetClientRect(rc, true);
  if (auto* root = m_pm.GetRoot()) root->NeedUpdate();
  RECT box = m_pm.GetSizeBox();
  rc.left += box.left;
  rc.top += box.top;
  rc.right -= box.right;
  rc.bottom -= box.bottom;
  ::UpdateWindow(GetHWND());
  LOGI << "[qevMeetingMainWidget::onSize]line:" << __LINE__ << " type:" << 125 << ", data:{ " << " mRc.left:" << rc.left
       << ", mRc.right:" << rc.right << ", mRc.top:" << rc.top << ", mRc.bottom:" << rc.bottom << " }"
       << CommonInfo::GetInstance()->GetLogTail();
  if (m_titleBar) m_titleBar->UpdatePosition(rc, m_bRestoreRectClamped);
  if (m_menuBar) m_menuBar->SetPosition(rc);
  if (m_videoViewFrame) m_videoViewFrame->SetVideoRegion(rc);
  if (m_videoShader) m_videoShader->AdjustPosition(rc);
  if (m_videoViewFrame) m_videoViewFrame->OnMainWindowMoved();
  if (m_meetingToolbar) m_meetingToolbar->UpdatePosition(rc);
  if (m_shareViewerToolbar) m_shareViewerToolbar->AdjustPosition();
  if (m_speakerManList) m_speakerManList->UpdatePosition();
  if (m_launchVoteList) m_launchVoteList->UpdatePosition();
  if (m_publishVoteList) m_publishVoteList->UpdatePosition();
  if (m_participateList) m_participateList->UpdatePosition();
  if (m_pipLstVideo) m_pipLstVideo->UpdatePosition();
  PlaceCountdownWindows();
  auto* toasts = qevNotifyMessageManager::GetInstance();
  toasts->UpdatePositions();
  bool minimised = ::IsIconic(GetHWND());
  if (!minimised && m_owner) m_owner->RequestHostPage(15, reinterpret_cast<intptr_t>(&rc));
  if (m_endMeetingWidget) m_endMeetingWidget->CenterOnOwner();
  if (m_shareViewerToolbar) m_shareViewerToolbar->AdjustPosition();
  qevUIMsgCenter::GetInstance().SendMsg(132182, nullptr, 0, true, 0);
  toasts->UpdatePositions();
  qevUIMsgCenter::GetInstance().SendMsg(132279, GetHWND(), 0, false, 10);
  if (::IsWindowVisible(GetHWND()) && !minimised) {
    if (m_secondParticipateList && m_secondParticipateList->IsOpen())
      CenterWindowOnWindow(m_secondParticipateList->GetHWND(), GetHWND());
    if (m_owner) m_owner->RequestHostPage(14, reinterpret_cast<intptr_t>(GetHWND()));
  }
}

void qevMeetingMainWidget::UpdateRestoreRect(const RECT& area) {
  m_bRestoreRectClamped = false;
  int dx = (area.right - area.left - m_defaultWidth) / 2;
  int dy = (area.bottom - area.top - m_defaultHeight) / 2;
  if (dx < 0) {
    dx = 0;
    m_bRestoreRectClamped = true;
  }
  if (dy < 0) {
    dy = 0;
    m_bRestoreRectClamped = true;
  }
  m_restorRect = {area.left + dx, area.top + dy, area.left + dx + m_defaultWidth, area.top + dy + m_defaultHeight};
  LOGI << "UpdateRestoreRect m_restorRect:" << m_restorRect.left << "," << m_restorRect.top << ","
       << m_restorRect.right << "," << m_restorRect.bottom;
}

void qevMeetingMainWidget::maxorrestorWindow() {
  POINT pt{};
  GetCursorPos(&pt);
  RECT area = GetMonitorWorkAreaAtPoint(pt.x, pt.y);
  UpdateRestoreRect(area);
  LOGI << "maxorrestorWindow rt:" << area.left << "," << area.top << "," << area.right << "," << area.bottom;
  if (::IsZoomed(GetHWND())) {
    LOGI << "IsMaximized true";
    ::ShowWindow(GetHWND(), SW_RESTORE);
    return;
  }
  LOGI << "IsMaximized false";
  if (m_participateList && m_participateList->IsOpen()) {
    LOGI << "send QEV_FloatDockBtnClicked for memberlist wnd";
    qevUIMsgCenter::GetInstance().SendMsg(132247, m_participateList, 2, true, 0);
  }
  ::ShowWindow(GetHWND(), SW_SHOWMAXIMIZED);
  if (g_firstMaximise) {
    g_firstMaximise = false;
    qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(30001), 3000, 30001, 0);
  }
}

void qevMeetingMainWidget::ResetFirstMaximiseHint() { g_firstMaximise = true; }

void qevMeetingMainWidget::minSizeWindow() {
  ::GetWindowRect(GetHWND(), &m_restorRect);
  LOGI << "minSizeWindow m_restorRect:" << m_restorRect.left << "," << m_restorRect.top << "," << m_restorRect.right
       << "," << m_restorRect.bottom;
  ::ShowWindow(GetHWND(), SW_MINIMIZE);
}

void qevMeetingMainWidget::StartWindowDrag() {
  if (GetHWND()) ::SendMessageW(GetHWND(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void qevMeetingMainWidget::RestoreIfMinimized() {
  if (::IsIconic(GetHWND())) ::PostMessageW(GetHWND(), WM_SYSCOMMAND, SC_RESTORE, 0);
}

void qevMeetingMainWidget::onShowMin() {
  LOGI << "[qevMeetingMainWidget::onShowMin]line:" << __LINE__ << " type:" << 125 << CommonInfo::GetInstance()->GetLogTail();
  if (CreateMinVideoFrame()) {
    m_minVideo->SetStyle(0);
    m_minVideo->PlaceTopRight();
    ::ShowWindow(m_minVideo->GetHWND(), SW_SHOWNOACTIVATE);
  }
  if (m_owner) m_owner->RequestHostPage(16, 0);
  if (m_participateList && ::IsWindowVisible(m_participateList->GetHWND()))
    ::ShowWindow(m_participateList->GetHWND(), SW_HIDE);
  UpdatePipVideoFrame();
  UpdateSpeakerTipsVisibility(false);
}

void qevMeetingMainWidget::onShowMax() {
  LOGI << "onShowMax";
  if (m_meetingToolbar) m_meetingToolbar->SetToolbarVisbile(true);
  UpdateMinVideoVisibility();
  UpdatePipVideoFrame();
}

void qevMeetingMainWidget::onShowRestored() {
  UpdateMinVideoVisibility();
  UpdatePipVideoFrame();
  m_bIconicOrZoomed = false;
  if (m_owner) m_owner->RequestHostPage(16, 1);
  if (m_participateList && m_participateList->IsOpen()) {
    ::ShowWindow(m_participateList->GetHWND(), SW_SHOW);
    ::SetFocus(m_participateList->GetHWND());
  }
  if (m_meetingToolbar) m_meetingToolbar->SetToolbarVisbile(true);
}

void qevMeetingMainWidget::onShowWindow(bool show) {
  for (qevMainChild* c : std::initializer_list<qevMainChild*>{m_videoShader, m_speakerManList, m_launchVoteList,
                                                              m_publishVoteList}) {
    if (!c) continue;
    ::ShowWindow(c->GetHWND(), show ? SW_SHOW : SW_HIDE);
    if (show) ::SetFocus(c->GetHWND());
  }
  UpdateSpeakerTipsVisibility(false);
  qevUIMsgCenter::GetInstance().SendMsg(132183, nullptr, 0, false, 10);
}

bool qevMeetingMainWidget::HasCursorMoved() {
  POINT pt{};
  GetCursorPos(&pt);
  if (pt.x == m_lastCursorPos.x && pt.y == m_lastCursorPos.y) return false;
  m_lastCursorPos = pt;
  return true;
}

void qevMeetingMainWidget::ToolbarTick() {
  if (!m_meetingToolbar || ::IsIconic(GetHWND())) return;
  if (!IsCursorInWindow()) {
    m_meetingToolbar->SetToolbarVisbile(false);
    m_bToolbarHover = false;
    m_toolbarHideTicks = 0;
    return;
  }
  if (CommonInfo::GetInstance()->HasScreenCode()) return;
  bool visible = ::IsWindowVisible(GetHWND());
  if (IsCursorOverToolbarBand() && visible) {
    if (!m_bToolbarHover) {
      m_bToolbarHover = true;
      m_toolbarHideTicks = 10;
      GetCursorPos(&m_lastCursorPos);
      m_meetingToolbar->SetToolbarVisbile(true);
    } else if (HasCursorMoved()) {
      m_toolbarHideTicks = 10;
      m_meetingToolbar->SetToolbarVisbile(true);
    } else if (--m_toolbarHideTicks == 0) {
      m_meetingToolbar->SetToolbarVisbile(false);
    }
    return;
  }
  m_bToolbarHover = false;
  if (HasCursorMoved() && visible) {
    m_toolbarHideTicks = 5;
    m_meetingToolbar->SetToolbarVisbile(true);
  } else if (--m_toolbarHideTicks == 0) {
    m_meetingToolbar->SetToolbarVisbile(false);
    m_bToolbarHover = false;
  }
}

void qevMeetingMainWidget::OnTimer(UINT id, LPARAM) {
  switch (id) {
    case 10010:
      ToolbarTick();
      break;
    case 10015:
      KeepAwake();
      break;
    case 10016:
      if (m_speakerTips && !IsMouseButtonDown()) {
        if (MonitorFromWindow(m_speakerTips->GetHWND(), MONITOR_DEFAULTTONEAREST) !=
            MonitorFromWindow(GetHWND(), MONITOR_DEFAULTTONEAREST))
          m_speakerTips->UpdatePosition();
        ::KillTimer(GetHWND(), 10016);
      }
      break;
    case 10017:
      CheckMeetingEndReminder();
      break;
    case 10018: {
      auto tasks = std::move(m_lstTasks);
      m_lstTasks.clear();
      for (auto& t : tasks) t();
      ::KillTimer(GetHWND(), 10018);
      LOGI << "kill timer g_delayExitMeeting, clear m_lstTasks";
      break;
    }
    case 10020:
      BringShaderToTop();
      break;
    default:
      break;
  }
}

void qevMeetingMainWidget::BringShaderToTop() {
  HWND h = GetHWND();
  if (!m_videoViewFrame || !m_videoShader || !::IsWindowVisible(h) || ::IsIconic(h)) return;
  HWND shader = m_videoShader->GetHWND();
  if (::GetForegroundWindow() == shader) return;
  for (HWND w = ::GetWindow(shader, GW_HWNDNEXT); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (w == h) return;  // already above the main window
  }
  LOGI << "window is blow and should bring to top";
  ::SetWindowPos(shader, h, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void qevMeetingMainWidget::HideDocumentWnd() {
  if (m_documentWnd) ::ShowWindow(m_documentWnd->GetHWND(), SW_HIDE);
}

int qevMeetingMainWidget::PopupMeetingWidget() {
  LOGI << "qevMeetingMainWidget::PopupMeetingWidget, m_bIsInMeeting: " << m_bIsInMeeting
       << " , m_minVideo: " << static_cast<void*>(m_minVideo);
  if (!m_bIsInMeeting) return 2;
  HWND h = GetHWND();
  auto ci = CommonInfo::GetInstance();
  if (!m_minVideo) {
    ForceForegroundWindow(h, true);
    return 0;
  }
  if (!ci->IsSelfSharing()) {
    if (::IsIconic(h)) ::SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    ForceForegroundWindow(h, true);
    return 0;
  }
  if (ci->IsWhiteboardShare()) {
    if (HWND wb = GetWhiteboardWindow()) ForceForegroundWindow(wb, true);
  } else if (m_sharingLstVideo) {
    ForceForegroundWindow(m_sharingLstVideo->GetHWND(), true);
  }
  return 0;
}

void qevMeetingMainWidget::DeviceSleep() {
  LOGI << "line:" << __LINE__;
  auto ci = CommonInfo::GetInstance();
  // The prompt outlives any one window: CommonInfo keeps it.
  if (auto* old = static_cast<qevMeetingMessageWidget*>(ci->GetDeviceSleepValue())) DestroyAndDeleteWindow(old);
  ci->SetDeviceSleepValue(nullptr);
  auto* prompt = new qevMeetingMessageWidget(24, this);
  if (!prompt->Create(nullptr, L"设备睡眠", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
    LOGE << "device-sleep prompt has no window";
    DestroyAndDeleteWindow(prompt);
    return;
  }
  ci->SetDeviceSleepValue(prompt);
}

void qevMeetingMainWidget::ReportHostEvent(int code) {
  if (m_hostSink) m_hostSink->OnMeetingEvent(code, nullptr);
}

qevLeaveEndMeetingWidget* qevMeetingMainWidget::CreateEndMeetingWidget() {
  DestroyChild(m_endMeetingWidget);
  auto* w = new qevLeaveEndMeetingWidget(this);
  SetLastError(0);
  HWND h = w->Create(m_videoHwnd, L"end_meeting",
                     WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, WS_EX_TOOLWINDOW);
  if (DWORD err = GetLastError()) m_lastCreateError = int(err);
  if (!h) {
    // A dialog without its window cannot be shown or closed: drop it.
    LOGE << "leave/end dialog has no window";
    DestroyAndDeleteWindow(w);
    return nullptr;
  }
  m_endMeetingWidget = w;
  return w;
}

void qevMeetingMainWidget::ShowEndMeetingWidget(bool show) {
  LOGI << "line:" << __LINE__ << " type:" << 125;
  if (show) {
    if (auto* w = CreateEndMeetingWidget()) w->SetMode(5);
  } else if (m_endMeetingWidget) {
    m_endMeetingWidget->SetMode(0);
  }
}

void qevMeetingMainWidget::EntryMeeting() {
  LOGI << "EntryMeeting";
  m_bToolbarHover = false;
  m_toolbarHideTicks = 0;
  m_bMemberListReady = false;
  HWND h = GetHWND();
  ::SetTimer(h, 10010, 1000, nullptr);
  ::SetTimer(h, 10015, 30000, nullptr);
  ::SetTimer(h, 10017, 1000, nullptr);
  ::SetTimer(h, 10020, 2000, nullptr);
  auto ci = CommonInfo::GetInstance();
  JoinMeetingInfo info = ci->GetMeetingInfo();
  info.serverTimeDiff = Halvora::qevMeetingEngine::GetInstance()->GetServerTimeDifference();
  ci->UpdateMeetingInfo(info);
  CreateLocalVideoStream();
  StartLocalAudio();
  if (m_menuBar) m_menuBar->RefreshMeetingInfo();
  if (m_titleBar) m_titleBar->SetMeetingName(info.meetingName);
  m_bIsInMeeting = true;
  ci->ResetWhiteboardTools();
  ci->SetShareWindowInfo(ShareSourceInfo{});
  qevUIMsgCenter::GetInstance().SendMsg(132181, nullptr, 0, true, 0);
}

void qevMeetingMainWidget::ExitMeeting(int reason) {
  LOGI << "start Exiting Meeting, reason: " << reason;
  auto ci = CommonInfo::GetInstance();
  if (ci->IsSelfSharing() && m_meetingToolbar) m_meetingToolbar->StopSelfShare();
  // The meeting's end reminders go with it.
  DestroyChild(m_extendEndAlert);
  DestroyChild(m_countdownTips);
  if (!m_owner) return;
  PrepareExitMeeting();
  switch (reason) {
    case 0:
      m_owner->OnUIExitWithSdkLeaveReason(1, 1);
      break;
    case 1:
    case 4:
    case 6:
      m_owner->OnUIExitWithSdkLeaveReason(0, 2);
      break;
    case 8:
      m_owner->OnUIExitWithSdkLeaveReason(0, 99);
      break;
    case 2:
    case 3:
    case 5:
    case 7:
    case 9:
      Halvora::qevMeetingEngine::GetInstance()->CloseConnect();
      m_owner->OnUIExit(0);
      break;
    default:
      break;
  }
}

void qevMeetingMainWidget::PrepareExitMeeting() {
  HWND h = GetHWND();
  for (UINT id : {10010u, 10015u, 10017u, 10020u}) ::KillTimer(h, id);
  DestroyChild(m_meetingCountDownWnd);
  auto ci = CommonInfo::GetInstance();
  if (ci->IsSelfSharing()) {
    LOGI << "self sharing: stop it";
    qevUIMsgCenter::GetInstance().SendMsg(132127, nullptr, 0, true, 0);
  } else if (ci->GetShareUserId() != 0) {
    LOGI << "watching a share: unsubscribe it";
    UnSubscribeUserShare(ci->GetShareUserId(), 1);
  }
  if (m_videoViewFrame) m_videoViewFrame->OnPrepareExitMeeting();
  LOGI << "PrepareExitMeeting done";
}

void qevMeetingMainWidget::_DelayExitMeeting(int reason, unsigned delayMs) {
  LOGI << ", reson:" << reason;
  if (!m_lstTasks.empty()) {
    LOGI << "had add exit meeting task, new reason is:" << reason;
    return;
  }
  ::SetTimer(GetHWND(), 10018, delayMs, nullptr);
  LOGI << "set timer g_delayExitMeeting, line:" << __LINE__;
  m_lstTasks.push_back([this, reason] { ExitMeeting(reason); });
  LOGI << ", m_lstTasks.size():" << m_lstTasks.size();
}

bool qevMeetingMainWidget::MeetingEnd() {
  if (m_bMeetingEndShown) {
    LOGI << " MeetingEnd already created, line:" << __LINE__;
    return true;
  }
  m_bMeetingEndShown = true;
  LOGI << "MeetingEnd";
  if (m_videoViewFrame) m_videoViewFrame->ClearGallery();
  DestroyChild(m_meetingCountDownWnd);
  m_meetingCountDownWnd = new qevMeetingMessageWidget(23, this);
  if (!m_meetingCountDownWnd->Create(nullptr, L"MeetingCountDown", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                     WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
    LOGE << "meeting-end dialog has no window";
    DestroyChild(m_meetingCountDownWnd);
    // Nobody is left to close it: the meeting ends now, as when the dialog closes (after the
    // caller has marked the end under way).
    qevUIMsgCenter::GetInstance().SendMsg(132338, nullptr, 0, false, 0);
  }
  return false;
}

void qevMeetingMainWidget::OnKickOff() {
  LOGI << "OnKickOff";
  auto ci = CommonInfo::GetInstance();
  if (ci->IsSelfSharing() && !ci->IsWhiteboardShare()) ci->SetShareUserId(0);
  ExitMeeting(5);
}

void qevMeetingMainWidget::RejectByServer() {
  LOGI << "RejectByServer";
  ExitMeeting(2);
}

void qevMeetingMainWidget::RemovedByHost() {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(30026), 3000, 0, 0);
  LOGI << "RemovedByHost";
  _DelayExitMeeting(2, 2000);
}

void qevMeetingMainWidget::RemoveToWaitingroom() {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(30027), 3000, 0, 0);
  LOGI << "RemoveToWaitingroom";
  _DelayExitMeeting(3, 2000);
}

void qevMeetingMainWidget::OnMeetingTitleChanged(std::string topic) {
  LOGI << " new topic " << topic;
  auto ci = CommonInfo::GetInstance();
  JoinMeetingInfo info = ci->GetMeetingInfo();
  info.meetingName = topic;
  ci->UpdateMeetingInfo(info);
  if (m_titleBar) m_titleBar->SetMeetingName(topic);
  if (m_menuBar) m_menuBar->UpdateMeetingTitle(topic);
}

void qevMeetingMainWidget::OnOtherConnectionState(int code, const std::string& text) {
  LOGI << "connection state " << code << " " << text;
  ExitMeeting(1);
}

void qevMeetingMainWidget::EnableMeetingWindows(bool enable) {
  if (m_meetingToolbar && m_meetingToolbar->GetHWND()) ::EnableWindow(m_meetingToolbar->GetHWND(), enable);
  if (m_videoShader && m_videoShader->GetHWND()) ::EnableWindow(m_videoShader->GetHWND(), enable);
  if (GetHWND()) ::EnableWindow(GetHWND(), enable);
}

void qevMeetingMainWidget::onDestroyed() {
  LOGI << " m_lstTasks.size():" << m_lstTasks.size();
  if (m_lstTasks.empty()) return;
  LOGI << " clear m_lstTasks and kill g_delayExitMeeting";
  ::KillTimer(GetHWND(), 10018);
  m_lstTasks.clear();
  LOGI << "kill timer g_delayExitMeeting, clear m_lstTasks, line:" << __LINE__;
}

void qevMeetingMainWidget::AddViewFrame(qevBaseViewFrame* frame) {
  if (m_viewFrames) m_viewFrames->AddViewFrame(frame);
}

int qevMeetingMainWidget::RemoveViewFrame(qevBaseViewFrame* frame) {
  return m_viewFrames ? int(m_viewFrames->RemoveViewFrame(frame)) : 0;
}

void qevMeetingMainWidget::UpdateMinTrackWidth(bool panelFloating, int panelWidth) {
  RECT box = m_pm.GetSizeBox();
  SIZE min = m_pm.GetMinInfo();
  m_pm.SetMinInfo(box.left + box.right + (panelFloating ? 0 : panelWidth) + Scaled(960), min.cy);
}

void qevMeetingMainWidget::RunPendingUserTasks(uint64_t key) {
  auto it = m_pendingUserTasks.find(key);
  if (it == m_pendingUserTasks.end()) return;
  auto tasks = std::move(it->second);
  m_pendingUserTasks.erase(it);
  for (auto& t : tasks) t();
}

void qevMeetingMainWidget::SetActiveSpeakers(std::vector<uint64_t> ids) {
  m_activeSpeakers = std::move(ids);
  if (m_bIsInMeeting) FilterActiveSpeakers();
}

void qevMeetingMainWidget::UpdateUserAudioLevels(const qevAudioLevelRecord* levels, int count) {
  if (!m_participateList || !m_secondParticipateList || !m_meetingToolbar || !m_videoViewFrame || !m_viewFrames)
    return;
  uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  for (int i = 0; i < count; ++i) {
    if (levels[i].userId == self) {
      m_meetingToolbar->UpdateMicLevel(levels[i].level);
      break;
    }
  }
  m_viewFrames->UpdateUserAudioLevels(levels, count);
  qevUIMsgCenter::GetInstance().SendMsg(132263, const_cast<qevAudioLevelRecord*>(levels), count, true, 0);
}

void qevMeetingMainWidget::OnVideoStateReport(VideoStateRecord record) {
  if (record.state == 2 && CommonInfo::GetInstance()->IsSelfCameraOpen())
    qevUIMsgCenter::GetInstance().SendMsg(132103, reinterpret_cast<void*>(1), 0, true, 0);
}

uint64_t qevMeetingMainWidget::GetSelfUserId() {
  return CommonInfo::GetInstance()->GetSelfUserId();
}

RECT qevMeetingMainWidget::GetVideoRegionRect(bool clientCoordinates) {
  RECT rc{};
  GetClientRect(rc, clientCoordinates);
  rc.top += 2 * Scaled(32);
  return rc;
}

RECT qevMeetingMainWidget::GetVideoViewRect() {
  if (m_videoViewFrame) return m_videoViewFrame->GetVideoViewRect();
  RECT rc{};
  GetClientRect(rc, true);
  return rc;
}

void qevMeetingMainWidget::GetClientRect(RECT& rect, bool clientCoordinates) {
  RECT rc{};
  ::GetWindowRect(GetHWND(), &rc);
  if (clientCoordinates) rc = {0, 0, rc.right - rc.left, rc.bottom - rc.top};
  if (m_participateList && m_participateList->IsOpen()) {
    RECT p{};
    ::GetWindowRect(m_participateList->GetHWND(), &p);
    rc.right -= p.right - p.left;
  }
  rect = rc;
}

RECT qevMeetingMainWidget::GetSizeBox() { return m_pm.GetSizeBox(); }

HWND qevMeetingMainWidget::GetShareToolbarHwnd() {
  return m_meetingToolbar ? m_meetingToolbar->GetShareToolbarHwnd() : nullptr;
}


int qevMeetingMainWidget::GetMemberCount() { return m_memberList ? m_memberList->GetUserCount() : 0; }

std::string qevMeetingMainWidget::FormatUserIdAndName(uint64_t userId) {
  std::string text = "id = " + std::to_string(userId);
  MemberInfo* m = m_memberList ? m_memberList->FindUser(userId) : nullptr;
  if (m) {
    char buf[256];
    std::snprintf(buf, sizeof buf, " id = %s name = %s", std::to_string(userId).c_str(), m->Name.c_str());
    text = buf;
  }
  return text;
}

void qevMeetingMainWidget::RefreshParticipateLists() {
  if (m_participateList) m_participateList->RefreshMeetingId();
  if (m_secondParticipateList) m_secondParticipateList->RefreshMeetingId();
}

std::string qevMeetingMainWidget::GetUserName(uint64_t userId) {
  MemberInfo* m = m_memberList ? m_memberList->FindUser(userId) : nullptr;
  return m ? m->Name : std::string();
}

bool qevMeetingMainWidget::IsCursorInWindow() {
  if (!GetHWND()) return false;
  POINT pt{};
  GetCursorPos(&pt);
  RECT rc{};
  ::GetWindowRect(GetHWND(), &rc);
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

bool qevMeetingMainWidget::IsCursorOverToolbarBand() {
  if (!GetHWND()) return false;
  POINT pt{};
  GetCursorPos(&pt);
  RECT rc{};
  ::GetWindowRect(GetHWND(), &rc);
  rc.top = rc.bottom - Scaled(54);
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

bool qevMeetingMainWidget::IsMemberInMeeting(uint64_t userId) {
  MemberInfo* m = m_memberList ? m_memberList->FindUser(userId) : nullptr;
  return m && m->Status == 1;
}

bool qevMeetingMainWidget::IsCameraListed(const std::string& id) {
  return std::any_of(m_cameras.begin(), m_cameras.end(), [&](const MediaDeviceInfo& d) { return d.id == id; });
}

std::string qevMeetingMainWidget::GetDeviceName(const std::string& id, int kind) {
  const std::vector<MediaDeviceInfo>* list = kind == 0 ? &m_cameras : kind == 1 ? &m_microphones
                                             : kind == 2 ? &m_speakers : nullptr;
  if (!list) return {};
  for (auto& d : *list)
    if (d.id == id) return d.name;
  return {};
}

qevMeetingMainWidget::~qevMeetingMainWidget() {
  LOGI << "[qevMeetingMainWidget::~qevMeetingMainWidget]line:" << __LINE__ << " type:" << 125
       << CommonInfo::GetInstance()->GetLogTail();
  // The device-sleep prompt stays up after this window (CommonInfo keeps it): it forgets its owner.
  if (auto* prompt = static_cast<qevMeetingMessageWidget*>(CommonInfo::GetInstance()->GetDeviceSleepValue()))
    prompt->ForgetOwner(this);
  // Worker tasks (the entry audio check, the join and leave sounds) reach this window and its
  // toasts: the loop is stopped and joined before anything goes.
  if (m_eventLoop) m_eventLoop->Release();
  // The connection watch stops before its token goes (it reads the token on its own thread); a
  // prompt task it already posted then finds the token expired.
  if (m_mmTimerId != 0) {
    timeKillEvent(m_mmTimerId);
    m_mmTimerId = UINT(-1);
  }
  m_alive.reset();
  CommonInfo::GetInstance()->ResetMeetingState();
  CommonInfo::GetInstance()->ResetSessionState();
  // Only this window's registrations go (receivers that outlive the meeting keep theirs); every
  // queued message is dropped.
  UnregisterAllMsg();
  qevUIMsgCenter::GetInstance().DropQueued();
  qevNotifyMessageManager::GetInstance()->DestroyWindows();
  if (m_memberList) m_memberList->Clear();
  if (m_videoViewFrame) m_videoViewFrame->SetShadeFrame(nullptr);

  DestroyChild(m_videoShader);
  DestroyChild(m_videoViewFrame);
  DestroyChild(m_participateList);
  DestroyChild(m_secondParticipateList);
  DestroyChild(m_endMeetingWidget);
  DestroyChild(m_meetingToolbar);
  DestroyChild(m_videoTips);
  DestroyChild(m_audioTips);
  LOGI << __LINE__;
  // Lives in the title bar's window: goes before it.
  DestroyChild(m_shareViewerToolbar);
  DestroyChild(m_titleBar);
  DestroyChild(m_menuBar);
  DestroyChild(m_speakerTips);
  DestroyChild(m_speakerManList);
  DestroyChild(m_launchVoteList);
  DestroyChild(m_publishVoteList);
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_minVideo)) RemoveViewFrame(vf);
  DestroyChild(m_minVideo);
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_sharingLstVideo)) RemoveViewFrame(vf);
  DestroyChild(m_sharingLstVideo);
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_pipLstVideo)) RemoveViewFrame(vf);
  DestroyChild(m_pipLstVideo);
  DestroyChild(m_audioFaultFeedback);
  DestroyChild(m_networkStatistics);
  DestroyChild(m_extendMeetingTime);
  DestroyChild(m_hostTip);
  LOGI << __LINE__;
  DestroyChild(m_shareSelectWidget);
  DestroyChild(m_documentWnd);
  // Outlives the meeting otherwise and would post to a dead window.
  DestroyChild(m_meetingCountDownWnd);
  DestroyOwnPopups();
  delete m_viewFrames;
  m_viewFrames = nullptr;

  m_exitCallback = nullptr;
  if (m_powerNotify) UnregisterPowerSettingNotification(m_powerNotify);
  if (g_getMessageHook) {
    UnhookWindowsHookEx(g_getMessageHook);
    g_getMessageHook = nullptr;
  }
  SetThreadExecutionState(ES_CONTINUOUS);
  LOGI << "keep-awake released";
  if (m_bScreenSaverWasOn) SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}
