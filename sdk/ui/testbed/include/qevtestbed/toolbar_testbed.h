// Test bed of the toolbars: the gallery's (UI thread, fake main window answering 132097 and 132213,
// language fixture, the engine wrapper joined to a simulated room) plus the service hub connected
// to the simulated signalling library, an owner double over the fake main window, a message
// recorder, an ordered log and the manual clock.
#pragma once

#include <coreaudio/endpoints.h>
#include <helpers/window.h>
#include <qevframe/tips.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_meeting_engine.h>

#include <algorithm>

#include "qevtestbed/controls.h"
#include "qevtestbed/gallery_testbed.h"
#include "qevtestbed/hub_test_support.h"
#include "qevtestbed/signalling.h"
#include "qevtoolbar/meeting_toolbar.h"

namespace toolbartest {

using namespace gallerytest;

// The owner as the toolbar sees it, over the fake main window; device lists read from the engine.
class FakeOwner : public qevToolbarHost {
 public:
  explicit FakeOwner(FakeMainWindow* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  HWND GetHwnd() override { return unreadable ? nullptr : hwndOverride ? hwndOverride : main_->hwnd; }
  void GetClientRect(RECT& rc, bool client) override {
    ::GetWindowRect(main_->hwnd, &rc);
    rc.right -= panelWidth;
    if (client) rc = RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top};
  }
  RECT GetSizeBox() override { return sizeBox; }
  void ShowEndMeetingWidget(bool show) override { calls.push_back(std::string("end dialog ") + (show ? "1" : "0")); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return main_->members; }
  HWND GetVideoViewHwnd() override { return main_->videoView; }
  bool IsHandRaised() override { return handRaised; }
  int GetHandState() override { return handState; }
  void ClearHandState() override {
    handState = 0;
    calls.push_back("clear hand state");
  }
  std::vector<MediaDeviceInfo> EnumAudioDevices() override { return Enum(1); }
  std::vector<MediaDeviceInfo> EnumLounderDevices() override { return Enum(2); }
  std::vector<MediaDeviceInfo> EnumVideoDevices() override { return Enum(0); }
  // As the main window's start and stop of the local video record the camera state.
  bool StartSelfVideo() override {
    calls.push_back("start video");
    if (startVideoOk) CommonInfo::GetInstance()->SetSelfCameraOpen(true);
    return startVideoOk;
  }
  void StopSelfVideo() override {
    calls.push_back("stop video");
    CommonInfo::GetInstance()->SetSelfCameraOpen(false);
  }

  void ShowAudioFaultFeedback() override { calls.push_back("audio fault"); }
  void onDoShowParticipateList() override { calls.push_back("member list"); }
  void onDoShowChatWnd() override { calls.push_back("chat"); }
  void ShowPanelTab(int page) override { calls.push_back("panel tab " + std::to_string(page)); }
  void ShowInvite(HWND parent, const RECT& rc, const std::wstring& text) override {
    calls.push_back("invite " + std::string(parent == main_->videoView ? "video" : "other") + " " +
                    std::to_string(rc.left) + " " + Utf8(text));
  }

  bool doExchangeVideoMode(int mode) override {
    calls.push_back("exchange " + std::to_string(mode));
    return exchangeOk;
  }

  RECT sizeBox{4, 0, 4, 4};
  bool exchangeOk = true;
  int panelWidth = 0;
  bool unreadable = false;
  HWND hwndOverride = nullptr;
  bool handRaised = false;
  int handState = 0;
  bool startVideoOk = true;
  std::vector<std::string> calls;

 private:
  static std::vector<MediaDeviceInfo> Enum(int kind) {
    std::vector<MediaDeviceInfo> l;
    auto* m = OrvoMeetEngine::GetInstance()->GetMeeting();
    if (!m) return l;
    auto ci = CommonInfo::GetInstance();
    if (kind == 0) ci->EnumVideoCaptureDevices(m, l);
    else if (kind == 1) ci->EnumAudioRecordDevices(m, l);
    else ci->EnumAudioPlayoutDevices(m, l);
    return l;
  }
  FakeMainWindow* main_;
};

// Log lines in the order written.
class OrderedLog {
 public:
  OrderedLog() {
    qevlog::SetCapture([this](qevlog::Severity, const std::string& line) {
      std::lock_guard lk(mu_);
      lines_.push_back(line);
    });
  }
  ~OrderedLog() { qevlog::SetCapture(nullptr); }
  // Index of the first line holding `part` from `from` on; -1 when none.
  int Find(const std::string& part, int from = 0) {
    std::lock_guard lk(mu_);
    for (int i = from; i < int(lines_.size()); ++i)
      if (lines_[i].find(part) != std::string::npos) return i;
    return -1;
  }
  void Clear() {
    std::lock_guard lk(mu_);
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Markers of the engine and service calls in the log.
inline const char* kEngineMute = "m_avtype:0, m_operationType:0";
inline const char* kEngineUnmute = "m_avtype:0, m_operationType:1";
inline const char* kServiceMic = "qevWebsocketWraper::UploadMicrophoneStatus";

class ToolbarTest : public GalleryTest {
 protected:
  void SetUp() override {
    GalleryTest::SetUp();
    qev::win32::clock::useManual();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
        {242, L"T242[%s]"}, {243, L"T243[%s]"}, {245, L"T245[%s]"}, {30051, L"T30051"}, {30054, L"T30054"},
        {30055, L"T30055"}, {30056, L"T30056"}, {30057, L"T30057"}, {30058, L"T30058"}, {30059, L"T30059"},
        {30060, L"T30060"}, {30061, L"T30061"}, {30064, L"T30064"}, {30065, L"T30065"}, {30071, L"T30071"}, {30116, L"T30116"}});
    setenv("TZ", "UTC", 1);
    tzset();
    qevMeetingUIToolbar::ResetFirstNotice();
    coreaudio::testing::Reset();
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(0);
    ci->SetSelfMicOpen(true);
    ci->SetSelfSpeakerOpen(true);
    ci->SetSelfCameraOpen(false);
    sessionkit::sim::reset();
    hub_ = Halvora::qevMeetingEngine::GetInstance();
    hub_->Reset();
    owner_ = std::make_shared<FakeOwner>(main_.get());
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
  }
  void TearDown() override {
    DestroyToolbar();
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    hub_->SetEventHandler(nullptr);
    hub_->CloseConnect();
    sessionkit::sim::reset();
    hubtest::Drain();
    qev::toolbar::SetToolbarHooks({});
    coreaudio::testing::Reset();
    GalleryTest::TearDown();
    qev::win32::clock::useReal();
  }
  // Joins the media room with one microphone, speaker and camera, and connects the signalling
  // session as the local user (the server's host).
  void EnterMeeting(int mics = 1, int speakers = 1, int cameras = 1) {
    for (auto& d : sim::audioDevices(1)) sim::plugAudioDevice(1, d, false);
    for (auto& d : sim::audioDevices(2)) sim::plugAudioDevice(2, d, false);
    for (auto& d : sim::cameras()) sim::plugCamera(d, false);
    for (int i = 0; i < mics; ++i) sim::plugAudioDevice(1, {"Mic " + std::to_string(i), "mic-" + std::to_string(i)}, true);
    for (int i = 0; i < speakers; ++i) sim::plugAudioDevice(2, {"Spk " + std::to_string(i), "spk-" + std::to_string(i)}, true);
    for (int i = 0; i < cameras; ++i) sim::plugCamera({"Cam " + std::to_string(i), "cam-" + std::to_string(i)}, true);
    JoinRoom();
    std::vector<MediaDeviceInfo> l;
    auto* m = engine_->GetMeeting();
    auto ci = CommonInfo::GetInstance();
    ci->EnumAudioRecordDevices(m, l);
    ci->EnumAudioPlayoutDevices(m, l);
    ci->EnumVideoCaptureDevices(m, l);
    ASSERT_TRUE(Connect());
  }
  // Stays registered: the config updates the server sends back after every settings upload are
  // counted, so a test can wait for its own upload's echo before the next one.
  bool Connect() {
    bool connected = false, configured = false;
    ON_CALL(events_, OnConnectedStateChanged(0, std::string("signal connected")))
        .WillByDefault([&connected](int, std::string) { connected = true; });
    ON_CALL(events_, OnMeetingConfigUpdate(testing::_)).WillByDefault([this, &configured](std::string) {
      configured = true;
      ++configUpdates_;
    });
    hub_->SetEventHandler(&events_);
    hub_->Init(true, false);
    hub_->Connect2WSS("toolbar-room", std::to_string(kSelf).c_str(), "wss://signal.test/ws", "token-1");
    bool ok = hubtest::PumpUntil([&] { return connected && configured; });
    ON_CALL(events_, OnConnectedStateChanged(testing::_, testing::_)).WillByDefault([](int, std::string) {});
    ON_CALL(events_, OnMeetingConfigUpdate(testing::_)).WillByDefault([this](std::string) { ++configUpdates_; });
    return ok;
  }
  // Runs `act`, which uploads the meeting settings, and waits for the server's answer to it.
  void Settle(const std::function<void()>& act) {
    const int n = configUpdates_;
    act();
    ASSERT_TRUE(hubtest::PumpUntil([&] { return configUpdates_ > n; }));
  }
  // The statuses of one signalling function, in order.
  static std::vector<std::string> Sent(const std::string& fn) {
    hubtest::Drain();
    return qevtestbed::SentArguments(fn);
  }
  qevMeetingUIToolbar* MakeToolbar(bool newMeeting = false) {
    auto ci = CommonInfo::GetInstance();
    bar_ = new qevMeetingUIToolbar(owner_, false, newMeeting, !ci->IsSelfMicOpen(), !ci->IsSelfSpeakerOpen(),
                                   !ci->IsSelfCameraOpen(), false);
    EXPECT_NE(bar_->CreateNative(main_->videoView, L"qevMeetingUIToolbar", WS_POPUP,
                                 WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY),
              nullptr);
    Pump();
    return bar_;
  }
  void DestroyToolbar() {
    DestroyAndDeleteWindow(bar_);
    bar_ = nullptr;
    Pump();
  }
  DuiLib::CControlUI* Ctl(const wchar_t* name) { return bar_->GetPaintManager().FindControl(name); }
  std::wstring Text(const wchar_t* name) { return qevtestbed::Text(bar_->GetPaintManager(), name); }
  bool Visible(const wchar_t* name) { return qevtestbed::Visible(bar_->GetPaintManager(), name); }
  std::wstring ForeImage(const wchar_t* name) {
    auto* c = static_cast<DuiLib::CButtonUI*>(Ctl(name));
    return c ? std::wstring(c->GetForeImage()) : L"";
  }
  // The texts of the toasts shown now.
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
  static bool Toasted(const std::wstring& text) {
    auto t = Toasts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  static void Send(int id, void* payload = nullptr, intptr_t value = 0) {
    qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0);
  }

  Halvora::qevMeetingEngine* hub_ = nullptr;
  testing::NiceMock<MockMeetingEngineEvent> events_;
  int configUpdates_ = 0;
  std::shared_ptr<FakeOwner> owner_;
  qevMeetingUIToolbar* bar_ = nullptr;
};

}  // namespace toolbartest
