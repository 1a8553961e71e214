// Test bed of the share chooser: the SDK's API object initialised and joined to a meeting of the
// simulated signalling server and media engine, on this (the UI) thread with the manual clock, so
// the main meeting window, its children, the service layer and the engine wrapper are the real
// ones. Another member (Bob) hosts the meeting with a signalling session and a media join of his
// own. The chooser is the one the main window opens on 132109; the grant of a share comes from the
// signalling server through the service layer and the API object. Programs' windows of the
// in-memory desktop, configuration files in a temporary folder, a language fixture whose texts
// name their id, and helpers that click the chooser's controls.
#pragma once

#include <helpers/window.h>
#include <qevframe/tips.h>
#include <orvortc/rtc_sim.h>
#include <qevsdk/config_files.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/qev_sdk_event.h>
#include <qevsdk/sysinfo_test.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <sessionkit/sessionkit.h>
#include <sessionkit/sk_sim.h>
#include <win32/system_test.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "qevapi/qev_api_impl.h"
#include "qevmain/main_widget.h"
#include "qevshare/share_opt_wnd.h"
#include "qevshare/share_select_widget.h"
#include "qevtestbed/controls.h"
#include "qevtestbed/engine_room.h"
#include "qevtestbed/frame_testbed.h"
#include "qevtestbed/simulated_room.h"
#include "qevtoolbar/toolbar_host.h"

namespace sharetest {

using namespace frametest;
using sysinfo_test::ProgramPid;
namespace fs = std::filesystem;
namespace sim = orvortc::sim;

constexpr uint64_t kSelf = 1001;
constexpr uint64_t kBob = 2002;
constexpr const char* kRoom = "share-room";

// The host application's sink: what the SDK reports, in order.
class HostSink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override { joined = true; }
  void OnMeetingEvent(int code, void*) override { got.push_back("event " + std::to_string(code)); }
  void OnLeaveMeeting() override { left = true; }
  void OnError(int code, const char* text) override {
    got.push_back("error " + std::to_string(code) + " " + (text ? text : ""));
  }
  void OnVideoStart(int, int, int, void*) override {}
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}
  bool Has(const std::string& what) const { return std::find(got.begin(), got.end(), what) != got.end(); }
  std::atomic<bool> joined{false};
  std::atomic<bool> left{false};
  std::vector<std::string> got;
};

// Another member of the meeting: a signalling session and a media join of his own.
struct RoomMember {
  RoomMember(uint64_t id, const std::string& name) : peer(kRoom, id, name), userId(std::to_string(id)) {
    handle = mc_new_controlSignal();
    mc_set_eventCallBack(handle, &table, nullptr);
    mc_connect(handle, kRoom, userId.c_str(), "wss://signal.localhost/ws", "member-token");
  }
  ~RoomMember() { mc_close(handle); }
  bool Connected() const { return sessionkit::sim::session(handle).state == "connected"; }
  enginetest::Peer peer;
  std::string userId;
  EventCallBackTable table{};
  mc_handle handle = 0;
};

// Records every UI message of the ids it is given.
class MsgRecorder : public qevUICallBack {
 public:
  explicit MsgRecorder(std::vector<int> ids) {
    for (int id : ids) RegisterMsg(id);
  }
  void OnMsg(int id, void* payload, intptr_t) override {
    got.push_back(id);
    payloads.push_back(reinterpret_cast<intptr_t>(payload));
  }
  int Count(int id) const { return int(std::count(got.begin(), got.end(), id)); }
  std::vector<int> got;
  std::vector<intptr_t> payloads;
};

// Calls `f` with the payload of each UI message of `id` sent while it lives.
class MsgProbe : public qevUICallBack {
 public:
  MsgProbe(int id, std::function<void(void*)> f) : f_(std::move(f)) { RegisterMsg(id); }
  void OnMsg(int, void* payload, intptr_t) override { f_(payload); }

 private:
  std::function<void(void*)> f_;
};

// Markers of the engine wrapper's local audio calls in the log.
inline const char* kEngineMute = "m_avtype:0, m_operationType:0";
inline const char* kEngineUnmute = "m_avtype:0, m_operationType:1";

// Pumps this thread until `done` holds; real time bounds a hang only.
[[nodiscard]] inline bool Until(const std::function<bool()>& done) { return enginetest::PumpUntil(done); }

class ShareTest : public FrameTest {
 public:
  void SetUp() override {
    FrameTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
        {30079, L"T30079"}, {30080, L"T30080"}, {30081, L"T30081"}});
    dir_ = fs::path(::testing::TempDir()) / ("share_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
    fs::create_directories(dir_);
    // The SDK writes its log under the module folder: this one, with the built skin in it.
    fs::create_directory_symlink(fs::path(QEV_SKIN_DIR) / "skin", dir_ / "skin");
    setenv("QEV_MODULE_DIR", (dir_.string() + "/").c_str(), 1);
    AntiFraudConfig::GetInstance().SetPath((dir_ / "config_anti_fraud.ini").string());
    AppConfig::GetInstance().SetPath((dir_ / "config.ini").string());
    UiConfig::GetInstance().SetPath((dir_ / "uiconfig.ini").string());
    // The first share's information-leak warning was seen long ago.
    AntiFraudConfig::GetInstance().Write("LastShareInfoLeakWarning", "1");
    sysinfo_test::reset();
    qev::win32::os::setProfile({});
    qevShareSelectWidget::s_bKeepHD = true;
    auto ci = CommonInfo::GetInstance();
    ci->SetShareWindowInfo({});
    ci->SetShareTipFlag(0);
    ci->SetViewFlag(false);
    ci->SetGpuNoWhiteboard(false);
    ci->SetHasScreenCode(false);
    ci->SetSelfMicOpen(true);

    qevtestbed::QuietSimulatedRoom();
    sim::setScreenSources({});
    sim::plugAudioDevice(1, {"Mic 0", "mic-0"}, true);
    sim::plugAudioDevice(2, {"Spk 0", "spk-0"}, true);
    sessionkit::sim::reset();
    sessionkit::sim::setHost(kRoom, kBob);
    Halvora::qevMeetingEngine::GetInstance()->Reset();

    // Bob is in the meeting first.
    bob_ = std::make_unique<RoomMember>(kBob, "Bob");
    ASSERT_TRUE(Until([&] { return bob_->Connected() && sim::members(kRoom).size() >= 1; }));
  }
  void TearDown() override {
    if (api_) {
      CloseChooser();
      Leave();
      api_->ClearSDK();
      api_.reset();
    }
    bob_.reset();
    Halvora::qevMeetingEngine::GetInstance()->SetEventHandler(nullptr);
    Halvora::qevMeetingEngine::GetInstance()->CloseConnect();
    sessionkit::sim::reset();
    qev::mainui::ClearChildCreators();
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    for (HWND w : programs_) sysinfo_test::RemoveProgramWindow(w);
    programs_.clear();
    sysinfo_test::reset();
    qev::win32::os::setProfile({});
    sim::setScreenSources({});
    sim::reset();
    UiTaskDispatcher::Instance().ClearPending();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    FrameTest::TearDown();
  }

  // Initialises the SDK as a host does and joins the meeting; with a screen code the meeting is a
  // stand-alone share (the main window opens the chooser by itself once joined).
  void Join(bool screenCode = false) {
    api_ = std::make_unique<qevApiImpl>(&sink_, "app", "127.0.0.1");
    api_->InitSDK();
    // The chooser and the start are what these tests look at: the sharer's toolbar that the main
    // toolbar makes on 132107 (tested on its own) stays out, so a running share stays as the start
    // left it. A test bed that looks at the sharer's toolbar keeps it (keepShareToolbar_).
    if (!keepShareToolbar_) {
      auto hooks = qev::toolbar::GetToolbarHooks();
      hooks.createShareToolbar = nullptr;
      qev::toolbar::SetToolbarHooks(std::move(hooks));
    }
    api_->SetLanguage("zh-CN");
    std::string json = std::string(R"({"userInfo":{"nid":")") + std::to_string(kSelf) +
                       R"(","nickname":"Ada","ctoken":"c","token":"t"},)" +
                       R"("meetingServerOptions":{"appid":"app","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
                       R"("joinMeetingOptions":{"openCamera":false,"muteMic":false},)" +
                       R"("meetingOptions":{"id":7001,"cid":")" + kRoom + R"(","meetingName":"Share","language":"zh-CN")" +
                       (screenCode ? R"(,"screenCode":"123456")" : "") + "}}";
    api_->JoinMeeting(json);
    ASSERT_TRUE(Until([&] { return sink_.joined.load(); })) << ::testing::PrintToString(sink_.got);
    main_ = api_->MainWidget();
    ASSERT_NE(main_, nullptr);
    // Bob is a member of the main window's list, with his name.
    ASSERT_TRUE(Until([&] { return main_->GetMemberListInfo() && !main_->GetUserName(kBob).empty(); }));
    ASSERT_FALSE(CommonInfo::GetInstance()->IsHost());
    for (const auto& c : sessionkit::sim::calls())
      if (c.handle != bob_->handle && sessionkit::sim::session(c.handle).userId == kSelf) session_ = c.handle;
    ASSERT_NE(session_, 0u);
    Pump();
  }
  // Joins as Join does, with the main toolbar making the sharer's toolbar on 132107.
  void JoinWithShareToolbar(bool screenCode = false) {
    keepShareToolbar_ = true;
    Join(screenCode);
  }
  // Leaves as the main window does when the user closes it; waits for the host's report.
  void Leave() {
    if (!api_ || !api_->MainWidget() || sink_.left) return;
    api_->MainWidget()->ExitMeeting(1);
    EXPECT_TRUE(Until([&] { return sink_.left.load(); }));
  }
  // The local user's media and signalling session have left the room, and the host heard of it.
  bool LeftTheRoom() {
    return Until([&] {
      auto m = sim::members(kRoom);
      const auto s = sessionkit::sim::session(session_);
      return sink_.left && std::none_of(m.begin(), m.end(), [](auto& x) { return x.userId == kSelf; }) &&
             (!s.exists || s.state == "left");
    });
  }
  // The host sets who may share, as the server tells every member.
  void HostAllowsSharing(bool everyone) {
    const int updates = sessionkit::sim::countCalls("mc_setMeetingConfig");
    mc_setMeetingConfig(bob_->handle, everyone ? R"({"SharePermission":"all"})" : R"({"SharePermission":"hostonly"})");
    ASSERT_GT(sessionkit::sim::countCalls("mc_setMeetingConfig"), updates);
    auto* service = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
    ASSERT_TRUE(Until([&] { return service->GetSharePermission() == (everyone ? Halvora::kShareAll : Halvora::kShareHostOnly); }));
  }

  // A window of another program (`pid` from ProgramPid); listed by the engine when reported.
  HWND Program(const std::wstring& title, DWORD pid, const std::string& exe, RECT rc = {100, 100, 700, 500},
               DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    sysinfo_test::ProgramWindow p;
    p.title = title;
    p.pid = pid;
    p.exeName = exe;
    p.rect = rc;
    p.style = style;
    HWND w = sysinfo_test::AddProgramWindow(p);
    programs_.push_back(w);
    return w;
  }
  // The engine reports these displays and windows.
  void Report(std::vector<std::pair<intptr_t, std::string>> displays, std::vector<HWND> windows) {
    sim::ScreenSources s;
    s.displays = std::move(displays);
    for (HWND w : windows) {
      wchar_t t[256] = {};
      ::GetWindowTextW(w, t, 255);
      s.windows.push_back({reinterpret_cast<intptr_t>(w), Utf8(t)});
    }
    sim::setScreenSources(s);
  }
  static intptr_t Monitor(int x, int y) {
    return reinterpret_cast<intptr_t>(::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL));
  }

  // Closes the chooser that is open, asks the main window for one as the toolbar's share button
  // does, and takes the one it opened.
  qevShareSelectWidget* OpenChooser() {
    CloseChooser();
    qevUIMsgCenter::GetInstance().SendMsg(132109, main_->GetVideoViewHwnd(), 0, true, 0);
    Pump();
    AdvanceMs(10, 10);  // the queued quality message of its start
    return TakeChooser();
  }
  // The chooser the main window holds now (nullptr when none is open).
  qevShareSelectWidget* TakeChooser() {
    qevMeetingMainWidget* main = api_ ? api_->MainWidget() : nullptr;
    auto* api = main ? main->GetShareSelectWidget() : nullptr;
    chooser_ = dynamic_cast<qevShareSelectWidget*>(api);
    if (chooser_ && !::IsWindow(chooser_->GetHWND())) chooser_ = nullptr;
    return chooser_;
  }
  // Closes an open chooser as its close button does (the main window deletes it with the next).
  void CloseChooser() {
    TakeChooser();
    if (chooser_) ::SendMessageW(chooser_->GetHWND(), WM_CLOSE, 1, 0);
    chooser_ = nullptr;
    Pump();
  }
  bool ChooserOpen() { return chooser_ && ::IsWindow(chooser_->GetHWND()); }
  // A control of the open chooser; nullptr without one (a failed open fails the test, not the run).
  DuiLib::CControlUI* C(const wchar_t* name) { return chooser_ ? chooser_->GetPaintManager().FindControl(name) : nullptr; }
  std::wstring Text(const wchar_t* name) { return qevtestbed::Text(chooser_->GetPaintManager(), name); }
  bool Shown(const wchar_t* name) { return qevtestbed::Visible(chooser_->GetPaintManager(), name); }
  void Click(DuiLib::CControlUI* c, HWND w = nullptr) {
    ASSERT_NE(c, nullptr);
    chooser_->GetPaintManager().UpdateLayout();
    desktop::injectClick(desktop::MouseButton::Left, qevtestbed::ScreenCentre(c, w ? w : chooser_->GetHWND()));
    Pump();
  }
  void Click(const wchar_t* name) { Click(C(name)); }
  // The tiles of a list, in order.
  std::vector<DuiLib::CListContainerElementUI*> Tiles(const wchar_t* list) {
    std::vector<DuiLib::CListContainerElementUI*> out;
    auto* control = C(list);
    auto* c = control ? static_cast<DuiLib::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
    for (int i = 0; c && i < c->GetCount(); ++i)
      if (auto* t = static_cast<DuiLib::CListContainerElementUI*>(c->GetItemAt(i)->GetInterface(L"ListContainerElement")))
        out.push_back(t);
    return out;
  }
  static std::wstring Label(DuiLib::CListContainerElementUI* tile) {
    auto* l = tile->FindSubControl(L"itemText");
    return l ? std::wstring(l->GetText().GetData()) : L"";
  }
  static std::wstring UserData(DuiLib::CListContainerElementUI* tile) {
    auto* l = tile->FindSubControl(L"itemText");
    return l ? std::wstring(l->GetUserData().GetData()) : L"";
  }
  // Runs every task posted to the UI thread so far: a marker posted from another thread has run. A
  // leave while it pumps drops every queued task (ClearPending), the marker with them: then nothing
  // is left to run either. Tasks run only while this thread pumps, so between pumps the marker has
  // run, waits, or is gone. The marker owns its flag, so that one left queued by a failed wait
  // writes nothing that is gone.
  static void Drain() {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::thread([ran] { UiTaskDispatcher::Instance().Post([ran] { *ran = true; }); }).join();
    ASSERT_TRUE(Until([&] { return ran->load() || UiTaskDispatcher::Instance().PendingCount() == 0; }))
        << UiTaskDispatcher::Instance().PendingCount() << " tasks still queued";
  }
  // The texts of the toasts shown now.
  static bool Toasted(const std::wstring& text) {
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts())
      if (t.text == text) return true;
    return false;
  }
  // Closes the toasts shown now.
  void ClearToasts() {
    auto* toasts = qevNotifyMessageManager::GetInstance();
    toasts->SetOwner(main_->GetHWND());
    toasts->SetOwner(main_->GetVideoViewHwnd());
  }

  fs::path dir_;
  std::vector<HWND> programs_;
  HostSink sink_;
  std::unique_ptr<RoomMember> bob_;
  std::unique_ptr<qevApiImpl> api_;
  mc_handle session_ = 0;  // the local user's signalling session
  qevMeetingMainWidget* main_ = nullptr;
  qevShareSelectWidget* chooser_ = nullptr;
  // Join leaves the main toolbar's hook that makes the sharer's toolbar on 132107 in place.
  bool keepShareToolbar_ = false;
  static inline int counter_ = 0;
};

}  // namespace sharetest
