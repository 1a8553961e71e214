#include "qevmain/main_widget.h"

#include <qevsdk/config_files.h>
#include <qevsdk/helpers.h>
#include <qevsdk/language.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>
#include <win32/mmtimer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using qev::frame::Scaled;
using namespace qev::mainui;

namespace {

HHOOK g_getMessageHook = nullptr;  // one per process: at most one main window exists

constexpr UINT kMsgConnectionState = WM_USER + 554;  // 1578, from the multimedia timer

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
  m_bIsInMeeting = false;
  m_bNewMeeting = newMeeting;
  m_hostSink = hostSink;
  // The device lists come from the engine once devices are wired in; until then they start empty.
  m_bNetworkConnected = true;
  m_mmTimerId = timeSetEvent(2000, 1, &qevMeetingMainWidget::MmTimerProc, DWORD_PTR(this),
                             TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
  m_memberList = std::make_shared<qevMemberListInfo>();
  KeepAwake();
}

void CALLBACK qevMeetingMainWidget::MmTimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  // The connection watch of the network-state behaviour runs here; it is connected with it.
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
  // Subsystem 8 relies on the executable's folder being the current directory.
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

void qevMeetingMainWidget::UpdateRestoreRect(const RECT& monitor) {
  int mw = monitor.right - monitor.left, mh = monitor.bottom - monitor.top;
  int w = std::min(m_defaultWidth, mw), h = std::min(m_defaultHeight, mh);
  m_bRestoreRectClamped = m_defaultWidth > mw || m_defaultHeight > mh;
  m_restorRect.left = monitor.left + (mw - w) / 2;
  m_restorRect.top = monitor.top + (mh - h) / 2;
  m_restorRect.right = m_restorRect.left + w;
  m_restorRect.bottom = m_restorRect.top + h;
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
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  ::SendMessageW(GetHWND(), WM_SETICON, ICON_SMALL, LPARAM(icon));
}

namespace {

// Makes a child through its kind's creator. A child of the wrong interface or without its native
// window is deleted and left out, with an error line, instead of being kept as a shell.
template <typename T>
T* MakeChild(ChildKind kind, const ChildContext& ctx) {
  qevMainChild* c = CreateChild(kind, ctx);
  if (!c) return nullptr;
  T* typed = dynamic_cast<T*>(c);
  if (!typed || !IsWindow(c->GetHWND())) {
    LOGE << "child of kind " << int(kind) << " has no window; left out";
    DestroyAndDeleteWindow(c);
    return nullptr;
  }
  return typed;
}

}  // namespace

void qevMeetingMainWidget::CreateChildren() {
  HWND self = GetHWND();
  std::wstring title = Utf8ToUnicode(CommonInfo::GetInstance()->GetMeetingInfo().meetingName);
  m_titleBar = MakeChild<qevMainChild>(ChildKind::kTitleBar, {this, self, title});
  m_menuBar = MakeChild<qevMainChild>(ChildKind::kMenuBar, {this, self, {}});
  m_viewFrames = new qevBaseViewFrameCollection();
  m_videoViewFrame = MakeChild<qevVideoViewFrameApi>(ChildKind::kVideoViewFrame, {this, self, {}});
  m_videoShader = MakeChild<qevVideoShadeFrameApi>(ChildKind::kVideoShadeFrame, {this, self, {}});
  if (m_videoViewFrame && m_videoShader) {
    m_videoViewFrame->OnSpeakerStripButton(m_videoShader);
    m_videoHwnd = m_videoViewFrame->GetVideoHWND();
  }
  qevNotifyMessageManager::GetInstance()->CreateWindows(m_videoHwnd, this, 5);
  m_meetingToolbar = MakeChild<qevMeetingUIToolbarApi>(ChildKind::kMeetingToolbar, {this, self, {}});
  m_speakerTips = MakeChild<qevMainChild>(ChildKind::kSpeakerTips, ChildContext{this, m_videoHwnd, {}});
  m_participateList = MakeChild<qevParticipateListApi>(ChildKind::kParticipateList, {this, self, {}});
  m_secondParticipateList = MakeChild<qevParticipateListApi>(ChildKind::kSecondParticipateList, {this, self, {}});
  m_chatList = MakeChild<qevMainChild>(ChildKind::kChatList, {this, self, {}});
  m_documentWnd = MakeChild<qevMainChild>(ChildKind::kDocumentWnd, ChildContext{this, m_videoHwnd, {}});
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
}

LRESULT qevMeetingMainWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CALLBACK qevMeetingMainWidget::GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(g_getMessageHook, code, wParam, lParam);
}

void qevMeetingMainWidget::OnMsg(int id, void* payload, intptr_t value) {
  // The questions other windows ask are answered here; the rest of the dispatch comes with the
  // message-driven behaviour.
  if (id == 132097 && payload) {
    *static_cast<IQevMainWindow**>(payload) = this;
    return;
  }
  if (id == 132213 && payload && value && m_memberList) {
    *static_cast<MemberInfo**>(payload) = m_memberList->FindUser(*reinterpret_cast<uint64_t*>(value));
    return;
  }
  LOGI << "message " << id << " not handled yet (UI-message dispatch missing)";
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

void qevMeetingMainWidget::RunPendingUserTasks(const std::string& key) {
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
      m_meetingToolbar->SetMicLevel(levels[i].level);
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

qevNetWorkStatistics* qevMeetingMainWidget::GetNetWorkStatisticsWnd(bool) {
  // The statistics window comes with the network-state behaviour.
  return nullptr;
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
  CommonInfo::GetInstance()->ResetMeetingState();
  CommonInfo::GetInstance()->ResetSessionState();
  // Only this window's registrations go (receivers that outlive the meeting keep theirs); every
  // queued message is dropped.
  UnregisterAllMsg();
  qevUIMsgCenter::GetInstance().DropQueued();
  qevNotifyMessageManager::GetInstance()->DestroyWindows();
  if (m_memberList) m_memberList->Clear();
  if (m_mmTimerId != 0) {
    timeKillEvent(m_mmTimerId);
    m_mmTimerId = UINT(-1);
  }
  if (m_videoViewFrame) m_videoViewFrame->OnSpeakerStripButton(nullptr);

  DestroyChild(m_videoShader);
  DestroyChild(m_videoViewFrame);
  DestroyChild(m_participateList);
  DestroyChild(m_secondParticipateList);
  DestroyChild(m_meetingToolbar);
  LOGI << __LINE__;
  DestroyChild(m_titleBar);
  DestroyChild(m_menuBar);
  DestroyChild(m_speakerTips);
  DestroyChild(m_chatList);
  LOGI << __LINE__;
  DestroyChild(m_documentWnd);
  delete m_viewFrames;
  m_viewFrames = nullptr;

  m_exitCallback = nullptr;
  if (g_getMessageHook) {
    UnhookWindowsHookEx(g_getMessageHook);
    g_getMessageHook = nullptr;
  }
  SetThreadExecutionState(ES_CONTINUOUS);
  LOGI << "keep-awake released";
  if (m_bScreenSaverWasOn) SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}
