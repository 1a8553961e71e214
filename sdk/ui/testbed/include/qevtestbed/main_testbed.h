// Test bed of the main meeting window: recording child doubles that are real stand-in windows,
// a recording API object and the fixture with its own settings files.
#pragma once

#include "qevtestbed/frame_testbed.h"

#include <qevsdk/config_files.h>
#include <qevsdk/qev_sdk_event.h>
#include <qevsdk/window_helpers.h>
#include <win32/wininet_test.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "qevframe/message_widget.h"
#include "qevmain/main_widget.h"

namespace maintest {

using namespace frametest;
using namespace qev::mainui;


// The order of creation and destruction of every child, and what each was made with.
inline std::vector<std::string> g_calls;

inline std::string KindName(ChildKind k) {
  static const char* names[] = {"menu", "video", "shader", "toolbar", "speakerTips",
                                "panel", "panel2", "chat", "document", "launchVote", "publishVote",
                                "viewerBar", "minVideo", "speakerList", "shareSelect", "pip"};
  return names[int(k)];
}

inline std::string Hex(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof b, "%lx", static_cast<unsigned long>(v));
  return b;
}

// A real stand-in window playing a child of one kind; records what it is made with and asked.
template <typename Api>
class ChildDouble : public Api {
 public:
  ChildDouble(ChildKind kind, const ChildContext& ctx) : kind_(kind), main_(ctx.main) {
    if (ctx.flag1 || ctx.flag2) flags_ = " flags " + std::to_string(ctx.flag1) + std::to_string(ctx.flag2);
  }
  ~ChildDouble() override { g_calls.push_back("delete " + KindName(kind_)); }
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"MainChildDouble";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(exStyle, L"MainChildDouble", name, style, 0, 0, 100, 40, parent, nullptr, nullptr, nullptr);
    std::string p = parent == main_->GetHWND() ? "main" : parent == main_->GetVideoViewHwnd() && parent ? "video" : "other";
    g_calls.push_back("create " + KindName(kind_) + flags_ + " " + p + " '" + Utf8(name) + "' " + Hex(style) + " " +
                      Hex(exStyle));
    return hwnd_;
  }
  HWND GetHWND() const override { return hwnd_; }

 protected:
  void Log(const std::string& what) { g_calls.push_back(KindName(kind_) + " " + what); }
  ChildKind kind_;
  qevMeetingMainWidget* main_;
  std::string flags_;
  HWND hwnd_ = nullptr;
};

class MenuDouble : public ChildDouble<qevMenuUIToolbarApi> {
 public:
  using ChildDouble::ChildDouble;
  void SetPosition(const RECT&) override { Log("place"); }
  void UpdateMeetingTitle(const std::string& t) override { Log("topic " + t); }
  void UpdateLayoutButtonEnabled(int n) override { Log("layout button " + std::to_string(n)); }
  void RefreshMeetingInfo() override { Log("refresh info"); }
  void OnShareHidden() override { Log("share hidden"); }
  void OnWatchShareStarted() override { Log("share watched"); }
  void SetNetworkLevel(int l) override { Log("network level " + std::to_string(l)); }
  void SetConnectionLook(bool c) override { Log(std::string("connection look ") + (c ? "1" : "0")); }
  void UpdateLocalStats(const orvortc::MeetingMediaStats&) override { Log("stats local"); }
  void UpdateRemoteStats(const orvortc::MeetingMediaStats&) override { Log("stats remote"); }
  void UpdateSystemStats(const orvortc::MeetingMediaStats&) override { Log("stats system"); }
  void ShowBanner(const std::wstring& t) override { Log("banner " + Utf8(t)); }
  void StopBanner() override { Log("banner stop"); }
};

class ShaderDouble : public ChildDouble<qevVideoShadeFrameApi> {
 public:
  using ChildDouble::ChildDouble;
  void AdjustPosition(const RECT&) override { Log("place"); }
};

class VideoDouble : public ChildDouble<qevVideoViewFrameApi> {
 public:
  using ChildDouble::ChildDouble;
  void SetShadeFrame(qevVideoShadeFrameApi* s) override { Log(s ? "takes shader" : "drops shader"); }
  HWND GetVideoHWND() override { return hwnd_; }
  RECT GetVideoViewRect() override { return {1, 2, 3, 4}; }
  void SetVideoRegion(const RECT&) override { Log("place"); }
  void OnMainWindowMoved() override { Log("follow"); }
  void OnPrepareExitMeeting() override { Log("reset for leave"); }
  void ClearGallery() override { Log("meeting end"); }
  int GetCurrentVideoModel() override { return mode; }
  void SelectBigPicture(uint64_t id) override {
    Log("big picture " + std::to_string(id));
    CommonInfo::GetInstance()->SetBigPictureUserId(id);
  }
  bool StartSelfVideoStream(uint64_t id) override {
    Log("start self video " + std::to_string(id));
    return startOk;
  }
  void StopSelfVideoStream(uint64_t id, int stream) override {
    Log("stop self video " + std::to_string(id) + " " + std::to_string(stream));
  }
  void ExchangeVideoViewMode(int m, bool a, bool b, bool c) override {
    mode = m;
    if (forgetBigPicture) CommonInfo::GetInstance()->SetBigPictureUserId(0);
    Log("mode " + std::to_string(m) + " " + std::to_string(a) + std::to_string(b) + std::to_string(c));
  }
  void PauseSubscribe(int f) override { Log("pause " + std::to_string(f)); }
  void ResumeSubscribe(bool f) override { Log("resume " + std::to_string(f)); }
  void ApplyShareViewOption(int o, const RECT& rc) override {
    Log("share view " + std::to_string(o) + " " + std::to_string(rc.right - rc.left) + "x" +
        std::to_string(rc.bottom - rc.top));
  }
  void SetTilesPerPage(int n) override { Log("tiles " + std::to_string(n)); }
  void SetDoubleScreen(bool e) override { Log(std::string("double screen ") + (e ? "1" : "0")); }
  void Relayout(bool n) override { Log("relayout " + std::to_string(n)); }
  void OnCancelUnifiedLayout(int m) override { Log("cancel unified " + std::to_string(m)); }
  void ApplyUnifiedLayout(const std::vector<std::string>& t) override {
    std::string all;
    for (auto& x : t) all += x + ",";
    Log("unified " + all);
  }
  int mode = 1;
  bool startOk = true;
  bool forgetBigPicture = false;
};

class ToolbarDouble : public ChildDouble<qevMeetingUIToolbarApi> {
 public:
  using ChildDouble::ChildDouble;
  void UpdateMicLevel(int level) override { Log("mic level " + std::to_string(level)); }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  void UpdatePosition(const RECT&) override { Log("place"); }
  void SetToolbarVisbile(bool v) override {
    visible = v;
    Log(v ? "show" : "hide");
  }
  void StopSelfShare() override { Log("stop share"); }
  void StopShare() override { Log("stop share (start failed)"); }
  void SetUnreadChatCount(int n) override { Log("unread " + std::to_string(n)); }
  void SetMemberButtonState(bool p) override { Log(std::string("member button ") + (p ? "1" : "0")); }
  void SetShareBarMode(bool p) override { Log(std::string("share bar ") + (p ? "projection" : "full")); }
  void SetInvitePermission(int p) override { Log("invite " + std::to_string(p)); }
  void UpdateHandButton(uint64_t id, bool h) override { Log("hand " + std::to_string(id) + (h ? " up" : " down")); }
  void UpdateParticipantCount(int n) override { Log("count " + std::to_string(n)); }
  void OnHostChanged(uint64_t id) override { Log("host " + std::to_string(id)); }
  void DoSetSoundState(int a, int b) override { Log("sound state " + std::to_string(a) + std::to_string(b)); }
  void SetMicMuted(bool m) override { Log(std::string("mic muted ") + (m ? "1" : "0")); }
  void UpdateButtonState(int k, bool m) override { Log("button " + std::to_string(k) + (m ? " muted" : " open")); }
  void OnAudioStateChanged(bool m, int f) override {
    Log(std::string("audio state ") + (m ? "1" : "0") + std::to_string(f));
  }
  void OnVideoStateChanged(bool m, int f) override {
    Log(std::string("video state ") + (m ? "1" : "0") + std::to_string(f));
  }
  void InitMoreMenu() override { Log("more menu"); }
  void SyncFrom(qevMeetingUIToolbarApi*) override { Log("sync"); }
  bool visible = false;
};

class SpeakerTipsDouble : public ChildDouble<qevSpeakerTipsApi> {
 public:
  using ChildDouble::ChildDouble;
  void UpdatePosition() override { Log("place"); }
  uint64_t GetSpeakerUserId() override { return speaker; }
  void SetSpeaker(uint64_t id) override {
    speaker = id;
    Log("speaker " + std::to_string(id));
  }
  uint64_t speaker = 0;
};

class PanelDouble : public ChildDouble<qevParticipateListApi> {
 public:
  using ChildDouble::ChildDouble;
  bool IsOpen() override { return open; }
  void RefreshMeetingId() override { Log("refresh"); }
  // Takes the other page away: a panel with both pages keeps this one, else it closes.
  void ShowMemberPage() override {
    Log("member page");
    if (open && both) page = 0, both = false;
    else if (open && page == 1) open = false;
  }
  void ShowChatPage() override {
    Log("chat page");
    if (open && both) page = 1, both = false;
    else if (open && page == 0) open = false;
  }
  void UpdatePosition() override { Log("place"); }
  void OnUserJoined(const MemberInfo& m) override {
    names[m.Id] = m.Name;
    Log("joined " + std::to_string(m.Id));
  }
  void OnUserStatusChanged(const MemberInfo& m) override { Log("status " + std::to_string(m.Id)); }
  // As the panel does, the member's row and with it the name goes.
  void OnUserRemoved(uint64_t id) override {
    names.erase(id);
    Log("removed " + std::to_string(id));
  }
  std::string GetUserName(uint64_t id) override { return names.count(id) ? names[id] : std::string(); }
  void FlushIncomingChat() override { Log("flush"); }
  void UpdateUserAudioStates(uint64_t id, bool o) override { Log("audio " + std::to_string(id) + (o ? " on" : " off")); }
  void UpdateUserVideoStates(uint64_t id, bool o) override { Log("video " + std::to_string(id) + (o ? " on" : " off")); }
  void AddWaitingMember(bool notify, uint64_t id, const std::string& name, int64_t t, int state) override {
    Log("waiting add " + std::to_string(notify) + " " + std::to_string(id) + " " + name + " " + std::to_string(t) +
        " " + std::to_string(state));
  }
  void RemoveWaitingMember(uint64_t id) override { Log("waiting remove " + std::to_string(id)); }
  void ShowWaitingRoomTab(bool show, bool reload) override {
    Log("waiting tab " + std::to_string(show) + std::to_string(reload));
  }
  void OnShowSearchWaitingroomList(const std::string& json) override { Log("waiting search " + json); }
  int GetOpenPage() override { return open ? page : -1; }
  void SwitchPage(int p) override {
    open = true;
    page = p;
    Log("switch page " + std::to_string(p));
  }
  void SetFloat(bool floating, bool widen) override {
    Log("float " + std::to_string(floating) + std::to_string(widen));
  }
  bool ShowsBothPages() override { return open && both; }
  void SetPrivateChatTarget(const std::string& n, uint64_t id) override {
    Log("private " + n + " " + std::to_string(id));
  }
  int GetChatPermission() override { return chatPermission; }
  void SetChatPermission(int p) override {
    chatPermission = p;
    Log("chat permission " + std::to_string(p));
  }
  void UpdateHandState(uint64_t id, bool h) override { Log("hand " + std::to_string(id) + (h ? " up" : " down")); }
  void SetSpeakerViewMark(uint64_t id, bool on) override { Log("speaker mark " + std::to_string(id) + (on ? " on" : " off")); }
  void SetFocusMark(uint64_t id, bool on) override { Log("focus mark " + std::to_string(id) + (on ? " on" : " off")); }
  void OnCheckSensitiveWordsResult(const std::string& i, int r, const std::string& t) override {
    Log("sensitive " + i + " " + std::to_string(r) + " " + t);
  }
  void AddChatMessage(int64_t, int64_t, const std::string& t) override { Log("chat add " + t); }
  void QueueChatMessage(int64_t, int64_t, const std::string& t) override { Log("chat queue " + t); }
  void ShowRaisedHands() override { Log("raised hands"); }
  int chatPermission = 0;
  bool open = false;
  bool both = false;
  int page = 0;
  std::map<uint64_t, std::string> names;
};

class VoteListDouble : public ChildDouble<qevVoteListApi> {
 public:
  using ChildDouble::ChildDouble;
  void UpdatePosition() override { Log("place"); }
  void AddEntry(const std::string& t) override { Log("entry " + t); }
};

class ViewerBarDouble : public ChildDouble<qevShareViewerToolBarApi> {
 public:
  using ChildDouble::ChildDouble;
  void AdjustPosition() override { Log("place"); }
  void SetBigVideoMode(bool on) override { Log(std::string("big video ") + (on ? "on" : "off")); }
  void ResetAnnotationButton() override { Log("annotation reset"); }
  void UpdateAnnotationButton() override { Log("annotation update"); }
};

class DocumentDouble : public ChildDouble<qevDocumentWndApi> {
 public:
  using ChildDouble::ChildDouble;
};

class MinVideoDouble : public ChildDouble<qevMinVideoFrameApi> {
 public:
  using ChildDouble::ChildDouble;
  void SetStyle(int m) override { Log("style " + std::to_string(m)); }
  void PlaceTopRight() override { Log("top right"); }
};

class SpeakerListDouble : public ChildDouble<qevSpeakerManListApi> {
 public:
  using ChildDouble::ChildDouble;
  void UpdatePosition() override { Log("place"); }
  void SetRaisedHand(uint64_t id, bool r) override { Log("raised " + std::to_string(id) + (r ? " 1" : " 0")); }
};

class ShareSelectDouble : public ChildDouble<qevShareSelectWidgetApi> {
 public:
  using ChildDouble::ChildDouble;
  void SetStandaloneMode(int m) override { Log("standalone " + std::to_string(m)); }
  void ShowWindows(int k) override {
    ::ShowWindow(hwnd_, SW_SHOW);
    Log("show " + std::to_string(k));
  }
  void SetProjectionMode(int m) override { Log("projection " + std::to_string(m)); }
  void ShowToast(const std::string& t, int ms) override { Log("toast " + t + " " + std::to_string(ms)); }
  void ShareDocumentSource(const std::shared_ptr<qevDocumentInfo>&, DWORD pid, HWND w) override {
    Log("share document " + std::to_string(pid) + " " + std::to_string(reinterpret_cast<intptr_t>(w)));
  }
};

class PipDouble : public ChildDouble<qevTabVideoFrameApi> {
 public:
  using ChildDouble::ChildDouble;
  void SetPipMode(bool p) override { Log(std::string("pip mode ") + (p ? "1" : "0")); }
  void SetStyle(int st, bool re) override {
    style = st;
    Log("style " + std::to_string(st) + (re ? " relayout" : ""));
  }
  int GetStyle() override { return style; }
  void UpdatePosition() override { Log("place"); }
  bool IsTabFrameShown() override { return shown; }
  void ShowTabFrame(bool hide) override {
    shown = !hide;
    ::ShowWindow(hwnd_, hide ? SW_HIDE : SW_SHOWNOACTIVATE);
    Log(hide ? "hide" : "show");
  }
  int style = 3;
  bool shown = false;
};

template <typename D>
void Register(ChildKind k) {
  SetChildCreator(k, [k](const ChildContext& c) -> qevMainChild* { return new D(k, c); });
}

inline void RegisterDoubles() {
  Register<MenuDouble>(ChildKind::kMenuBar);
  Register<VideoDouble>(ChildKind::kVideoViewFrame);
  Register<ShaderDouble>(ChildKind::kVideoShadeFrame);
  Register<ToolbarDouble>(ChildKind::kMeetingToolbar);
  Register<SpeakerTipsDouble>(ChildKind::kSpeakerTips);
  Register<PanelDouble>(ChildKind::kParticipateList);
  Register<PanelDouble>(ChildKind::kSecondParticipateList);
  Register<DocumentDouble>(ChildKind::kDocumentWnd);
  Register<VoteListDouble>(ChildKind::kLaunchVoteList);
  Register<VoteListDouble>(ChildKind::kPublishVoteList);
  Register<ViewerBarDouble>(ChildKind::kShareViewerToolBar);
  Register<MinVideoDouble>(ChildKind::kMinVideoFrame);
  Register<SpeakerListDouble>(ChildKind::kSpeakerManList);
  Register<ShareSelectDouble>(ChildKind::kShareSelectWidget);
  Register<PipDouble>(ChildKind::kTabVideoFrame);
}

class RecordingOwner : public qevBaseInterface {
 public:
  void OnUIExit(int r) override { calls.push_back("OnUIExit(" + std::to_string(r) + ")"); }
  void OnUIExitWithSdkLeaveReason(int a, int b) override {
    calls.push_back("OnUIExitWithSdkLeaveReason(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  void RequestHostPage(int code, intptr_t) override { calls.push_back("RequestHostPage(" + std::to_string(code) + ")"); }
  std::vector<std::string> calls;
};

class MainWidgetTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The connection watch sees a connected computer unless a test says otherwise.
    qev::win32::net::setConnectedProbe([] { return true; });
    g_calls.clear();
    dir_ = std::filesystem::path(::testing::TempDir()) / ("main_widget_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    UiConfig::GetInstance().SetPath((dir_ / "uiconfig.ini").string());
    AppConfig::GetInstance().SetPath((dir_ / "config.ini").string());
    std::filesystem::remove(dir_ / "uiconfig.ini");
    std::filesystem::remove(dir_ / "config.ini");
  }
  void TearDown() override {
    DestroyAndDeleteWindow(main);
    main = nullptr;
    // The device-sleep prompt outlives the meeting window (CommonInfo keeps it) and hears the UI
    // messages until the next one replaces it: it goes with the case that made it.
    auto ci = CommonInfo::GetInstance();
    DestroyAndDeleteWindow(static_cast<qevMeetingMessageWidget*>(ci->GetDeviceSleepValue()));
    ci->SetDeviceSleepValue(nullptr);
    ClearChildCreators();
    qev::win32::net::setConnectedProbe({});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    FrameTest::TearDown();
  }
  void UiConfigText(const std::string& text) { std::ofstream(dir_ / "uiconfig.ini") << text; }
  qevMeetingMainWidget* Make() {
    main = new qevMeetingMainWidget(true, nullptr);
    main->CreateMeetingMainWidget(&owner);
    Pump();
    return main;
  }

  std::filesystem::path dir_;
  RecordingOwner owner;
  qevMeetingMainWidget* main = nullptr;
};

// A present member of the list as the service reports one (type 1: an ordinary member).
inline MemberInfo Member(uint64_t id, const std::string& name, int type = 1) {
  MemberInfo m;
  m.Id = id;
  m.Name = name;
  m.Status = 1;
  m.MemberType = type;
  return m;
}

// The host program's SDK events, as "code text" lines.
class HostEvents : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override {}
  void OnMeetingEvent(int code, void* data) override {
    got.push_back(std::to_string(code) + " " + (data ? static_cast<const char*>(data) : ""));
  }
  void OnLeaveMeeting() override {}
  void OnError(int, const char*) override {}
  void OnVideoStart(int, int, int, void*) override {}
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}
  std::vector<std::string> got;
};

}  // namespace maintest
