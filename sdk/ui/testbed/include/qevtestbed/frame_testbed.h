// Test bed of the window frame (the document windows' tests reuse it): the built skin as the
// program folder, a language fixture whose texts name their id, a fake main window and whiteboard
// window that answer their UI-message questions, log capture, and recording doubles of the service
// and engine calls.
#pragma once

#include <UIlib.h>
#include <gtest/gtest.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/ui_msg_center.h>
#include <win32/clock.h>
#include <win32/user_test.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"
#include "qevtestbed/controls.h"

namespace frametest {

namespace desktop = qev::win32::desktop;

// Runs what is waiting for this thread now (bounded).
inline void Pump() {
  for (int i = 0; i < 200 && desktop::pumpPending() > 0; ++i) {
  }
}

// Moves the manual clock in steps of `step` ms, pumping after each, so timers fire one by one.
inline void AdvanceMs(uint64_t ms, uint64_t step = 1000) {
  for (uint64_t done = 0; done < ms;) {
    uint64_t d = std::min(step, ms - done);
    qev::win32::clock::advanceMs(d);
    done += d;
    Pump();
  }
}

// Ids whose texts are patterns, with their conversions.
inline const std::vector<std::pair<int, std::wstring>>& PatternIds() {
  static const std::vector<std::pair<int, std::wstring>> ids = {
      {616, L"%d"},      {633, L"%d:%d"},   {20094, L"%d:%d"}, {20095, L"%d"},  {20076, L"%s"},
      {20078, L"%s"},    {20086, L"%s"},    {20087, L"%s"},    {20091, L"%s"},  {20092, L"%s"},
      {20093, L"%s"},    {20174, L"%s"}};
  return ids;
}

inline std::string Utf8(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) {
    uint32_t u = uint32_t(c);
    if (u < 0x80) out += char(u);
    else if (u < 0x800) { out += char(0xC0 | (u >> 6)); out += char(0x80 | (u & 0x3F)); }
    else if (u < 0x10000) { out += char(0xE0 | (u >> 12)); out += char(0x80 | ((u >> 6) & 0x3F)); out += char(0x80 | (u & 0x3F)); }
    else { out += char(0xF0 | (u >> 18)); out += char(0x80 | ((u >> 12) & 0x3F)); out += char(0x80 | ((u >> 6) & 0x3F)); out += char(0x80 | (u & 0x3F)); }
  }
  return out;
}

// "T<id>" (tooltip "TT<id>") for every id from 0 to 40000 that a window may use is too much: the fixture writes the
// ranges the frame uses, and the patterns as "T<id>[<conversions>]".
class LanguageFixture {
 public:
  explicit LanguageFixture(std::vector<std::pair<int, std::wstring>> overrides = {}) : overrides_(std::move(overrides)) {
    root_ = std::filesystem::path(::testing::TempDir()) / ("frame_lang_" + std::to_string(::getpid()) + "_" + std::to_string(++Counter()));
    std::filesystem::create_directories(root_ / "skin/lang/ChineseSimplified");
    std::string x = "<Language>\n";
    for (auto& [id, text] : overrides_) Add(x, id, text);  // the first definition of an id wins
    x += Standard();
    x += "</Language>\n";
    std::ofstream(root_ / "skin/lang/ChineseSimplified/zh-CN.lng") << x;
    CommonInfo::GetInstance()->SetLanguageRoot(root_.string());
    CommonInfo::GetInstance()->SetLanguage("zh-CN");
  }
  ~LanguageFixture() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  // Tooltip texts are "TT<id>".
  static void Add(std::string& x, int id, const std::wstring& text) {
    x += "<Text id=\"" + std::to_string(id) + "\" text=\"" + Utf8(text) + "\" tooltip=\"TT" + std::to_string(id) + "\"/>\n";
  }
  // The patterns, then the plain texts of the ranges: the same for every fixture, made once.
  static const std::string& Standard() {
    static const std::string text = [] {
      std::string x;
      for (auto& [id, conv] : PatternIds()) Add(x, id, L"T" + std::to_wstring(id) + L"[" + conv + L"]");
      auto plain = [&](int from, int to) {
        for (int id = from; id <= to; ++id) {
          bool pattern = false;
          for (auto& p : PatternIds()) pattern |= p.first == id;
          if (!pattern) Add(x, id, L"T" + std::to_wstring(id));
        }
      };
      plain(0, 700);
      plain(20000, 20200);
      plain(30000, 30060);
      return x;
    }();
    return text;
  }
  std::filesystem::path root_;
  std::vector<std::pair<int, std::wstring>> overrides_;
};

// Captures log lines.
class LogCapture {
 public:
  LogCapture() {
    qevlog::SetCapture([this](qevlog::Severity s, const std::string& line) {
      std::lock_guard lk(mu_);
      lines_.push_back({s, line});
    });
  }
  ~LogCapture() { qevlog::SetCapture(nullptr); }
  bool Has(const std::string& part, qevlog::Severity s = qevlog::none) {
    std::lock_guard lk(mu_);
    for (auto& [sev, l] : lines_)
      if (l.find(part) != std::string::npos && (s == qevlog::none || sev == s)) return true;
    return false;
  }
  void Clear() {
    std::lock_guard lk(mu_);
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<qevlog::Severity, std::string>> lines_;
};

// A real stand-in window that plays the main meeting window: answers 132097 with itself and
// 132213 with the member record from its member list.
class FakeMainWindow : public IQevMainWindow, public qevUICallBack {
 public:
  FakeMainWindow() : members(std::make_shared<qevMemberListInfo>()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"FakeMainWindow";
    ::RegisterClassExW(&wc);
    hwnd = ::CreateWindowExW(0, L"FakeMainWindow", L"main", WS_POPUP | WS_VISIBLE, 100, 100, 800, 600, nullptr,
                             nullptr, nullptr, nullptr);
    videoView = ::CreateWindowExW(0, L"FakeMainWindow", L"video", WS_CHILD | WS_VISIBLE, 0, 0, 800, 500, hwnd,
                                  nullptr, nullptr, nullptr);
    RegisterMsg(132097);
    RegisterMsg(132213);
  }
  ~FakeMainWindow() override {
    UnregisterAllMsg();
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  void OnMsg(int id, void* payload, intptr_t value) override {
    if (id == 132097 && payload) *static_cast<IQevMainWindow**>(payload) = this;
    if (id == 132213 && payload && value) {
      *static_cast<MemberInfo**>(payload) = members->FindUser(*reinterpret_cast<uint64_t*>(value));
    }
  }
  HWND GetMainHwnd() override { return hwnd; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members; }
  HWND GetVideoViewHwnd() override { return videoView; }
  HWND GetShareToolbarHwnd() override { return shareToolbar; }
  RECT GetVideoRegionRect() override { return videoRegion; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }

  MemberInfo& AddMember(uint64_t id, const std::string& name, int status = 1, bool mic = true, int memberType = 1) {
    MemberInfo m;
    m.Id = id;
    m.Name = name;
    m.Status = status;
    m.AudioOpen = mic ? 1 : 0;
    m.MemberType = memberType;
    members->AddOrUpdateUser(m);
    return *members->FindUser(id);
  }

  HWND hwnd = nullptr;
  HWND videoView = nullptr;
  HWND shareToolbar = nullptr;
  RECT videoRegion{0, 0, 800, 500};
  std::shared_ptr<qevMemberListInfo> members;
};

// Answers 132269 with its window handle.
class FakeWhiteboardWindow : public qevUICallBack {
 public:
  FakeWhiteboardWindow() {
    hwnd = ::CreateWindowExW(0, L"FakeMainWindow", L"whiteboard", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
    RegisterMsg(132269);
  }
  ~FakeWhiteboardWindow() override {
    UnregisterAllMsg();
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  void OnMsg(int id, void* payload, intptr_t) override {
    if (id == 132269 && payload) *static_cast<HWND*>(payload) = hwnd;
  }
  HWND hwnd = nullptr;
};

// Records every UI message of the ids it is given (sync sends inside the call).
class MsgRecorder : public qevUICallBack {
 public:
  explicit MsgRecorder(std::vector<int> ids) {
    for (int id : ids) RegisterMsg(id);
  }
  struct Rec {
    int id;
    void* payload;
    intptr_t value;
  };
  void OnMsg(int id, void* payload, intptr_t value) override { got.push_back({id, payload, value}); }
  int Count(int id) const {
    int n = 0;
    for (auto& r : got) n += r.id == id;
    return n;
  }
  std::vector<Rec> got;
};

// Recording doubles of exactly the service-layer and engine operations the frame calls.
class ServiceRecorder : public qev::frame::MemberControl,
                        public qev::frame::MeetingServiceControl,
                        public qev::frame::AudioControl,
                        public qev::frame::RecordControl,
                        public qev::frame::VideoControl,
                        public qev::frame::BroadcastControl,
                        public qev::frame::MediaEngineControl {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> broadcasts;
  std::vector<qev::frame::FeedbackRecord> feedback;

  int SetHost(uint64_t id) override { return Log("SetHost(" + std::to_string(id) + ")"); }
  int HandUp(bool r) override { return Log(std::string("HandUp(") + (r ? "1" : "0") + ")"); }
  int RemoveMember(uint64_t id, bool b) override { return Log("RemoveMember(" + std::to_string(id) + "," + (b ? "1" : "0") + ")"); }
  int CleanHandUp(uint64_t id, bool r) override { return Log("CleanHandUp(" + std::to_string(id) + "," + (r ? "1" : "0") + ")"); }
  int CleanWaitingRoom(int a, int b) override { return Log("CleanWaitingRoom(" + std::to_string(a) + "," + std::to_string(b) + ")"); }
  void SetOpenMicBySelf(bool on) override { Log(std::string("SetOpenMicBySelf(") + (on ? "1" : "0") + ")"); }
  int UploadSettings() override { return Log("UploadSettings()"); }
  int CleanShareMedia() override { return Log("CleanShareMedia()"); }
  int CloseWaitingRoom(int op) override { return Log("CloseWaitingRoom(" + std::to_string(op) + ")"); }
  int SetCountdown(const std::string& action, const std::string& type, int32_t minutes, const std::string& scope) override {
    return Log("SetCountdown(" + action + "," + type + "," + std::to_string(minutes) + "," + scope + ")");
  }
  int CleanCountdown() override { return Log("CleanCountdown()"); }
  int StartRecord() override { return Log("StartRecord()"); }
  int StopRecord() override { return Log("StopRecord()"); }
  int MuteAllAudioStreams() override { return Log("MuteAllAudioStreams()"); }
  int SetFocusLayout(uint64_t id) override { return Log("SetFocusLayout(" + std::to_string(id) + ")"); }
  int SetSpeakerLayOut(uint64_t id, bool f) override { return Log("SetSpeakerLayOut(" + std::to_string(id) + "," + (f ? "1" : "0") + ")"); }
  int CancelSpeakerLayout(uint64_t id) override { return Log("CancelSpeakerLayout(" + std::to_string(id) + ")"); }
  int CancelFocusLayout(uint64_t id) override { return Log("CancelFocusLayout(" + std::to_string(id) + ")"); }
  int BroadcastMessage(const std::string& text) override {
    broadcasts.push_back(text);
    return Log("BroadcastMessage()");
  }
  int startAudioDump(const std::string& path) override { return Log("startAudioDump(" + path + ")"); }
  int stopAudioDump() override { return Log("stopAudioDump()"); }
  bool sendFeedback(const qev::frame::FeedbackRecord& r) override {
    feedback.push_back(r);
    Log("sendFeedback()");
    return true;
  }

  // Installs itself as every service hook; `present` false leaves them unset (missing services).
  void Install(bool present = true) {
    qev::frame::FrameHooks h = qev::frame::GetFrameHooks();
    if (present) {
      h.memberController = [this] { return static_cast<qev::frame::MemberControl*>(this); };
      h.meetingService = [this] { return static_cast<qev::frame::MeetingServiceControl*>(this); };
      h.audioController = [this] { return static_cast<qev::frame::AudioControl*>(this); };
      h.recordControl = [this] { return static_cast<qev::frame::RecordControl*>(this); };
      h.videoController = [this] { return static_cast<qev::frame::VideoControl*>(this); };
      h.broadcastService = [this] { return static_cast<qev::frame::BroadcastControl*>(this); };
      h.mediaEngine = [this] { return static_cast<qev::frame::MediaEngineControl*>(this); };
    } else {
      h.memberController = nullptr;
      h.meetingService = nullptr;
      h.audioController = nullptr;
      h.recordControl = nullptr;
      h.videoController = nullptr;
      h.broadcastService = nullptr;
      h.mediaEngine = nullptr;  // the engine wrapper itself
    }
    qev::frame::SetFrameHooks(h);
  }

 private:
  int Log(std::string s) {
    calls.push_back(std::move(s));
    return 0;
  }
};

// The common fixture: desktop reset, manual clock, built skin as the program folder, language
// fixture, fresh CommonInfo session facts.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    qev::frame::ResetDpiScale();
    setenv("QEV_MODULE_DIR", QEV_SKIN_DIR, 1);
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString(std::filesystem::path(QEV_SKIN_DIR).wstring().c_str()));
    lang_ = std::make_unique<LanguageFixture>();
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(0);
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    ci->SetBigPictureUserId(0);
    ci->SetMainVideoUserId(0);
    ci->SetSpeakerViewUserId(0);
    ci->SetAtomSdkMode(0);
    ci->SetWhiteboardShare(false);
    ci->SetWirelessScreenMode(0);
  }
  void TearDown() override {
    qev::frame::SetFrameHooks({});
    Pump();
    // A message queued near the end of a case (a pop-up losing focus, a window closing) waits for
    // a later tick of the centre's timer: it is not the next case's, and its payload may be gone.
    qevUIMsgCenter::GetInstance().DropQueued();
    lang_.reset();
    desktop::reset();
    qev::frame::ResetDpiScale();
  }
  // Sets the local user's id (through the join record, as the SDK does).
  static void SetSelf(uint64_t id) {
    auto ci = CommonInfo::GetInstance();
    JoinMediaOptions u = ci->GetSelfUserInfo();
    u.userId = id;
    ci->SetSelfUserInfo(u);
  }
  static void SetDpi(UINT dpi) {
    auto m = desktop::defaultMonitors();
    m[0].dpi = dpi;
    desktop::setMonitors(m);
    DuiLib::CDPI::SetDefaultScale(0);
    qev::frame::ResetDpiScale();
    Pump();
  }

  qev::win32::clock::ManualScope clock_;
  std::unique_ptr<LanguageFixture> lang_;
  LogCapture log_;
};

using qevtestbed::Text;
using qevtestbed::Visible;
inline RECT WindowRect(HWND h) {
  RECT rc{};
  ::GetWindowRect(h, &rc);
  return rc;
}

}  // namespace frametest
