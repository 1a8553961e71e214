// The API object's share, whiteboard, document and forwarded events with a real meeting window of
// our own (recording the window operations a test needs to see), a document double at the seam
// and the shipped English texts.
#include <gtest/gtest.h>
#include <windows.h>
#include <UIlib.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qevapi/qev_api_impl.h"
#include "qevframe/notification.h"
#include "qevmain/main_children.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"
#include "qevsdk/helpers.h"
#include "qevsdk/notify_message_manager.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/sdk_seams.h"
#include "qevsdk/ui_msg_center.h"
#include "tracekit/trace_kit.h"

namespace {

using qev::mainui::ChildContext;
using qev::mainui::ChildKind;

std::vector<std::string> g_calls;

// The meeting window's operations that the events end in and that show nothing of their own.
class RecordingMain : public qevMeetingMainWidget {
 public:
  RecordingMain() : qevMeetingMainWidget(true, nullptr) {}
  void OnHostChanged(uint64_t id) override { g_calls.push_back("host " + std::to_string(id)); }
  void OnChatPermissionChanged(int p) override { g_calls.push_back("chat " + std::to_string(p)); }
  void OnInvitePermissionChanged(int p) override { g_calls.push_back("invite " + std::to_string(p)); }
  void OnFocusLayoutChanged(const LayoutChangeRecord& r) override {
    g_calls.push_back("focus " + r.userId + (r.open ? " 1" : " 0"));
  }
  void OnShareStateChanged() override { g_calls.push_back("stop share"); }
  void OnUserSharedWhiteBoard(uint64_t id, bool open) override {
    g_calls.push_back("whiteboard " + std::to_string(id) + (open ? " 1" : " 0"));
  }
  void UnSubscribeUserShare(uint64_t id, int clear) override {
    g_calls.push_back("unsubscribe share " + std::to_string(id) + " " + std::to_string(clear));
  }
};

class TestApi : public qevApiImpl {
 public:
  using qevApiImpl::qevApiImpl;

 protected:
  qevMeetingMainWidget* NewMainWidget(bool) override { return new RecordingMain(); }
};

// A plain native window standing for a child of the meeting window.
template <typename Api>
class ChildDouble : public Api {
 public:
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ApiChildDouble";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(exStyle, L"ApiChildDouble", name, style, 0, 0, 100, 40, parent, nullptr, nullptr, nullptr);
    return hwnd_;
  }
  HWND GetHWND() const override { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

class ChooserDouble : public ChildDouble<qev::mainui::qevShareSelectWidgetApi> {
 public:
  void SetStandaloneMode(int) override {}
  void ShowWindows(int) override {}
  void SetProjectionMode(int) override {}
  void ShowToast(const std::string&, int) override {}
  void ShareDocumentSource(const std::shared_ptr<qevDocumentInfo>&, DWORD, HWND) override {}
};

// The document subsystem at its seam: the cache, its window and the chooser, in call order.
class DocumentDouble : public IQevDocumentSeam {
 public:
  void StopAllDownloads() override {}
  void ClearMeetingDocuments() override {}
  void CloseDatabase() override {}
  std::shared_ptr<void> AddDocumentInfo(const std::string& json) override {
    g_calls.push_back("cache add " + json);
    return std::make_shared<std::string>(json);
  }
  void ResetDocumentList(const std::string& json) override { g_calls.push_back("cache reset " + json); }
  void DeleteDocumentInfo(const std::string& code) override { g_calls.push_back("cache delete " + code); }
  void AddDocumentToWindow(qev::mainui::qevMainChild* w, const std::shared_ptr<void>& r) override {
    g_calls.push_back(std::string(w == window ? "window" : "?") + " add " + *std::static_pointer_cast<std::string>(r));
  }
  void RemoveDocumentFromWindow(qev::mainui::qevMainChild* w, bool ok, const std::string& code) override {
    g_calls.push_back(std::string(w == window ? "window" : "?") + " remove " + code + (ok ? " ok" : " failed"));
  }
  void AddDocumentToChooser(qev::mainui::qevMainChild* w, const std::shared_ptr<void>& r) override {
    g_calls.push_back(std::string(w == chooser ? "chooser" : "?") + " add " + *std::static_pointer_cast<std::string>(r));
  }
  void RemoveDocumentFromChooser(qev::mainui::qevMainChild* w, const std::string& code) override {
    g_calls.push_back(std::string(w == chooser ? "chooser" : "?") + " remove " + code);
  }
  qev::mainui::qevMainChild* window = nullptr;
  qev::mainui::qevMainChild* chooser = nullptr;
};

class Sink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override {}
  void OnMeetingEvent(int code, void* data) override {
    got.push_back("event " + std::to_string(code) + (data ? std::string(" ") + static_cast<const char*>(data) : ""));
  }
  void OnLeaveMeeting() override {}
  void OnError(int code, const char* text) override { got.push_back("error " + std::to_string(code) + " " + text); }
  void OnVideoStart(int, int, int, void*) override {}
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}
  std::vector<std::string> got;
};

// UI messages as "ui <id> <value>", in delivery order.
class Receiver : public qevUICallBack {
 public:
  explicit Receiver(const std::vector<int>& ids) {
    for (int id : ids) RegisterMsg(id);
  }
  void OnMsg(int id, void*, intptr_t value) override {
    g_calls.push_back("ui " + std::to_string(id) + " " + std::to_string(value));
  }
};

class LogLines {
 public:
  LogLines() {
    qevlog::SetCapture([this](qevlog::Severity, const std::string& line) {
      std::lock_guard lk(mu_);
      lines_.push_back(line);
    });
  }
  ~LogLines() { qevlog::SetCapture(nullptr); }
  bool Has(const std::string& part) {
    std::lock_guard lk(mu_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard lk(mu_);
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Pumps this (the UI) thread until `done` holds; the limit only bounds a hang.
[[nodiscard]] bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string Utf8(const std::vector<std::wstring>& texts) {
  std::string out;
  for (const auto& t : texts) out += UnicodeToUtf8(t) + "|";
  return out;
}

bool Has(const std::string& what) { return std::find(g_calls.begin(), g_calls.end(), what) != g_calls.end(); }

constexpr uint64_t kSelf = 1001, kBob = 2002;

class ApiEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QEV_MODULE_DIR", QEV_BIN_DIR, 1);
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString(std::filesystem::path(QEV_BIN_DIR).wstring().c_str()));
    auto ci = CommonInfo::GetInstance();
    ci->SetLanguageRoot(QEV_BIN_DIR);
    ci->SetLanguage("en-US");
    JoinMediaOptions self = ci->GetSelfUserInfo();
    self.userId = kSelf;
    ci->SetSelfUserInfo(self);
    ci->SetHostId(kSelf);
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    ci->SetMainVideoUserId(0);
    ci->SetSpeakerViewUserId(0);
    ci->SetAtomSdkMode(0);
    ci->SetWirelessScreenMode(0);
    ci->SetShareWindowInfo({});
    trace_kit::testing::reset();
    ci->SetConfigStatsLog(true);
    ci->InitStatsLog("{}");
    ASSERT_TRUE(ci->IsStatsLogInited());
    g_calls.clear();
  }
  void TearDown() override {
    api_.ClearSDK();
    qev::sdk::SetDocumentSeam(nullptr);
    qev::mainui::ClearChildCreators();
    // The modes the cases switch are the process's: the next suite finds the defaults.
    CommonInfo::GetInstance()->SetAtomSdkMode(0);
    CommonInfo::GetInstance()->SetWirelessScreenMode(0);
    CommonInfo::GetInstance()->CloseStatsLog();
  }
  qevMeetingMainWidget* OpenMainWindow() {
    api_.InitMainMeetingWidget();
    auto* main = api_.MainWidget();
    if (main && main->GetMemberListInfo()) {
      MemberInfo bob;
      bob.Id = kBob;
      bob.Name = "Bob";
      main->GetMemberListInfo()->AddOrUpdateUser(bob);
    }
    return main;
  }
  // Toast texts shown since the last call (the shown ones are closed).
  std::vector<std::wstring> TakeToasts() {
    std::vector<std::wstring> out;
    auto* toasts = qevNotifyMessageManager::GetInstance();
    for (const auto& t : toasts->GetShownToasts()) out.push_back(t.text);
    if (auto* main = api_.MainWidget()) {
      // A change of owner closes the shown ones; one of the two is a change.
      toasts->SetOwner(main->GetHWND());
      toasts->SetOwner(main->GetVideoViewHwnd());
    }
    return out;
  }
  static std::wstring Text(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

  Sink sink_;
  TestApi api_{&sink_, "", ""};
  LogLines log_;
};

// ---- content shares ----

TEST_F(ApiEventsTest, ContentShareStartsByViewAndSharer) {
  ASSERT_NE(OpenMainWindow(), nullptr);
  Receiver ui({132208});
  struct Case {
    const char* what;
    uint64_t sharer;
    uint64_t mainId, speakerId;
    int type;
    std::wstring toast;  // empty: none
    int kind;
  };
  const std::vector<Case> cases = {
      {"self, no view user", kSelf, 0, 0, 2, L"", 2},
      {"self, main video", kSelf, 7, 0, 1, Text(30098), 1},
      {"self, speaker view", kSelf, 0, 7, 3, Text(30099), 3},
      {"self, both", kSelf, 7, 8, -1, Text(30101), 5},
      {"other, no view user", kBob, 0, 0, 7, L"Bob" + Text(30103), 0},
      {"other, main video", kBob, 7, 0, 0, L"Bob" + Text(30098), 0},
      {"other, speaker view", kBob, 0, 7, 2, L"Bob" + Text(30100), 2},
      {"other, both", kBob, 7, 8, 1, L"Bob" + Text(30102), 1},
  };
  auto ci = CommonInfo::GetInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    const size_t mark = trace_kit::testing::events().size();
    TakeToasts();
    ci->SetMainVideoUserId(c.mainId);
    ci->SetSpeakerViewUserId(c.speakerId);
    api_.OnContentShareChanged(std::to_string(c.sharer), 1, c.type, "", "content-" + std::to_string(c.type));
    EXPECT_EQ(ci->GetShareContentType(), c.kind);
    const auto toasts = TakeToasts();
    if (c.toast.empty()) {
      EXPECT_TRUE(toasts.empty()) << Utf8(toasts);
    } else {
      ASSERT_EQ(toasts.size(), 1u);
      EXPECT_EQ(toasts[0], c.toast);
    }
    // The window's own-share success asks the chooser first (132208) only for the local user.
    EXPECT_EQ(Has("ui 132208 0"), c.sharer == kSelf) << ::testing::PrintToString(g_calls);
    const auto all = trace_kit::testing::events();
    const std::vector<trace_kit::testing::RecordedEvent> events(all.begin() + mark, all.end());
    ASSERT_EQ(events.size(), 1u);
    if (c.sharer == kSelf) {
      EXPECT_EQ(events[0].name, "start_sharing_result");
      EXPECT_TRUE(events[0].node.has("sharing_result"));
      EXPECT_EQ(events[0].node.intOf("sharing_result"), 0);
    } else {
      EXPECT_EQ(events[0].name, "start__watching_sharing");
      EXPECT_EQ(events[0].node.textOf("share_id"), "2002");
    }
  }
}

TEST_F(ApiEventsTest, ContentShareStops) {
  ASSERT_NE(OpenMainWindow(), nullptr);
  auto ci = CommonInfo::GetInstance();
  ShareSourceInfo source;
  source.kind = 2;
  source.name = L"slides";
  struct Case {
    const char* what;
    uint64_t watched;  // the share user CommonInfo holds (state 1)
    uint64_t stopped;
    bool sourceCleared;
    bool stopByHost;
  };
  for (const Case& c : {Case{"the watched share", kBob, kBob, true, false},
                        Case{"another member's share", 3003, kBob, false, false},
                        Case{"our own share, stopped by the host", kSelf, kSelf, false, true}}) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    const size_t mark = trace_kit::testing::events().size();
    ci->SetShareUserId(c.watched);
    ci->SetShareState(1);
    ci->SetShareWindowInfo(source);
    log_.Clear();
    api_.OnContentShareChanged(std::to_string(c.stopped), 0, 0, "", "");
    EXPECT_EQ(ci->GetShareWindowInfo().name.empty(), c.sourceCleared);
    EXPECT_EQ(log_.Has("userid:" + std::to_string(c.stopped) + ",state:4"), c.sourceCleared);
    EXPECT_EQ(Has("stop share"), c.stopByHost);
    EXPECT_EQ(log_.Has("stop share by host"), c.stopByHost);
    EXPECT_EQ(trace_kit::testing::events().size(), mark);  // only starts are counted
    EXPECT_TRUE(TakeToasts().empty());
  }
}

TEST_F(ApiEventsTest, SharesBeforeTheWindowExistStillRecordTheirFacts) {
  auto ci = CommonInfo::GetInstance();
  api_.OnContentShareChanged("2002", 1, -1, "", "deck");
  EXPECT_EQ(ci->GetShareContentType(), 5);
  ASSERT_EQ(trace_kit::testing::events().size(), 1u);
  api_.OnWhiteboardShareChanged("1001", 1);
  EXPECT_EQ(ci->GetShareContentType(), 4);
  ASSERT_EQ(trace_kit::testing::events().size(), 2u);
  EXPECT_EQ(trace_kit::testing::events()[1].name, "start_white_board_result");
  api_.OnDocumentShareChanged("2002", "Bob", 1, 0);
  EXPECT_EQ(ci->GetShareContentType(), 2);
  api_.OnDocumentShareChanged("2002", "Bob", 1, 5);
  EXPECT_EQ(ci->GetShareContentType(), 3);
  EXPECT_TRUE(g_calls.empty()) << ::testing::PrintToString(g_calls);
}

// ---- whiteboard shares, annotation, failures ----

TEST_F(ApiEventsTest, WhiteboardShares) {
  ASSERT_NE(OpenMainWindow(), nullptr);
  Receiver ui({132208});
  auto ci = CommonInfo::GetInstance();
  struct Case {
    const char* what;
    uint64_t sharer;
    int status;
    uint64_t mainId, speakerId;
    uint64_t shareUser;  // CommonInfo's current share (state 1), 0 for none
    std::wstring toast;
    std::vector<std::string> calls;
    int sourceKind;
  };
  const std::vector<Case> cases = {
      {"another opens, no view user", kBob, 1, 0, 0, 0, L"Bob" + Text(30103), {"whiteboard 2002 1"}, 4},
      {"another opens, main video", kBob, 1, 7, 0, 0, L"Bob" + Text(30098), {"whiteboard 2002 1"}, 4},
      {"own opens, speaker view", kSelf, 1, 0, 7, 0, Text(30099), {"ui 132208 0"}, 0},
      {"own opens, main video", kSelf, 1, 7, 0, 0, Text(30097), {"ui 132208 0"}, 0},
      {"own opens, no view user", kSelf, 1, 0, 0, 0, L"", {"ui 132208 0"}, 0},
      {"closed while we share", kBob, 0, 0, 0, kSelf, L"", {"stop share"}, 0},
      {"another's share closes", kBob, 0, 0, 0, 0, L"", {"whiteboard 2002 0"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    TakeToasts();
    ci->SetMainVideoUserId(c.mainId);
    ci->SetSpeakerViewUserId(c.speakerId);
    ci->SetShareUserId(c.shareUser);
    ci->SetShareState(c.shareUser ? 1 : 4);
    ci->SetShareWindowInfo({});
    api_.OnWhiteboardShareChanged(std::to_string(c.sharer), c.status);
    EXPECT_EQ(ci->GetShareContentType(), 4);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(ci->GetShareWindowInfo().kind, c.sourceKind);
    const auto toasts = TakeToasts();
    if (c.toast.empty()) {
      EXPECT_TRUE(toasts.empty()) << Utf8(toasts);
    } else {
      ASSERT_EQ(toasts.size(), 1u);
      EXPECT_EQ(toasts[0], c.toast);
    }
  }
  EXPECT_TRUE(log_.Has("stop whiteboard by host"));
  EXPECT_TRUE(log_.Has(" status = close"));
}

TEST_F(ApiEventsTest, AnnotationStartAtAndBelowTheLimit) {
  ASSERT_NE(OpenMainWindow(), nullptr);
  Receiver ui({132144});
  TakeToasts();
  api_.OnStartShareAnnotation(true, 5, 5, "");
  EXPECT_EQ(TakeToasts(), std::vector<std::wstring>{Text(30023)});
  EXPECT_TRUE(g_calls.empty());
  api_.OnStartShareAnnotation(true, 3, 5, "");
  EXPECT_TRUE(TakeToasts().empty());
  EXPECT_EQ(g_calls, std::vector<std::string>{"ui 132144 3"});
}

TEST_F(ApiEventsTest, StartShareFailures) {
  ASSERT_NE(OpenMainWindow(), nullptr);
  Receiver ui({132249});
  auto ci = CommonInfo::GetInstance();
  struct Case {
    const char* what;
    bool whiteboard;
    int atom;
    int projection;
  };
  for (const Case& c : {Case{"content", false, 0, 0}, Case{"content, packed skin, projection", false, 1, 1},
                        Case{"whiteboard, packed skin", true, 1, 0}}) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    sink_.got.clear();
    const size_t mark = trace_kit::testing::events().size();
    TakeToasts();
    ci->SetAtomSdkMode(c.atom);
    ci->SetWirelessScreenMode(c.projection);
    const int64_t code = (int64_t{1} << 32) + 30;  // the host hears the low 32 bits
    if (c.whiteboard) {
      api_.OnStartShareWhiteboardFailed(code, "no board");
    } else {
      api_.OnStartShareContentFailed(code, "no share");
    }
    const std::string message = c.whiteboard ? "no board" : "no share";
    EXPECT_EQ(sink_.got, c.atom ? std::vector<std::string>{"error 30 " + message} : std::vector<std::string>{});
    const auto all = trace_kit::testing::events();
    const std::vector<trace_kit::testing::RecordedEvent> events(all.begin() + mark, all.end());
    ASSERT_EQ(events.size(), 1u);
    const std::string prefix = c.whiteboard ? "start_white_board_result" : "sharing_result";
    EXPECT_EQ(events[0].name, c.whiteboard ? "start_white_board_result" : "start_sharing_result");
    EXPECT_EQ(events[0].node.textOf(prefix + "_msg"), message);
    EXPECT_EQ(events[0].node.intOf(c.whiteboard ? prefix + "_code" : prefix), code);
    EXPECT_EQ(Has("ui 132249 0"), c.projection == 1);
    EXPECT_EQ(TakeToasts(), std::vector<std::wstring>{Utf8ToUnicode(message)});
  }
}

// ---- documents and recording ----

class DocumentEventsTest : public ApiEventsTest {
 protected:
  void SetUp() override {
    ApiEventsTest::SetUp();
    qev::sdk::SetDocumentSeam(&docs_);
    qev::mainui::SetChildCreator(ChildKind::kDocumentWnd, [this](const ChildContext&) {
      auto* w = new ChildDouble<qev::mainui::qevDocumentWndApi>();
      docs_.window = w;
      return w;
    });
    qev::mainui::SetChildCreator(ChildKind::kShareSelectWidget, [this](const ChildContext&) {
      auto* w = new ChooserDouble();
      docs_.chooser = w;
      return w;
    });
  }
  // Runs `event` and pumps until the queued document messages are delivered.
  void RunAndDeliver(const std::function<void()>& event, size_t messages) {
    Receiver ui({197637, 197638});
    event();
    ASSERT_TRUE(Pump([&] {
      return std::count_if(g_calls.begin(), g_calls.end(), [](const std::string& s) { return s.rfind("ui ", 0) == 0; }) >=
             static_cast<long>(messages);
    })) << ::testing::PrintToString(g_calls);
  }
  DocumentDouble docs_;
};

TEST_F(DocumentEventsTest, DocumentReportsWithTheWindow) {
  auto* main = OpenMainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(main->GetDocumentWnd(), nullptr);
  struct Case {
    const char* what;
    std::function<void()> event;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"added", [&] { api_.OnDocumentAdded(R"({"docCode":"d1"})"); },
       {"cache add {\"docCode\":\"d1\"}", "window add {\"docCode\":\"d1\"}", "ui 197638 0"}},
      {"command results 1 and 0",
       [&] { api_.OnDeleteDocumentCommandResult(R"([{"docCode":"a","operatorCode":1},{"docCode":"b","operatorCode":0}])"); },
       {"cache delete a", "window remove a ok", "cache delete b", "window remove b failed", "ui 197638 0"}},
      {"deleted", [&] { api_.OnDocumentDeleted(R"(["c"])"); }, {"cache delete c", "window remove c ok", "ui 197638 0"}},
      {"empty command results", [&] { api_.OnDeleteDocumentCommandResult("[]"); }, {"ui 197638 0"}},
      {"list ready", [&] { api_.OnDocumentListReady(R"([{"docCode":"e"}])"); },
       {"cache reset [{\"docCode\":\"e\"}]", "ui 197637 0", "ui 197638 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    const size_t messages = std::count_if(c.want.begin(), c.want.end(), [](const std::string& s) { return s.rfind("ui ", 0) == 0; });
    RunAndDeliver(c.event, messages);
    EXPECT_EQ(g_calls, c.want);
  }
  // Unparsable: logged with its text, nothing removed, no message.
  g_calls.clear();
  {
    Receiver ui({197638, 900001});
    api_.OnDeleteDocumentCommandResult("[broken");
    api_.OnDocumentDeleted("null");
    // A marker queued behind them: what they queued has arrived by the time it does.
    qevUIMsgCenter::GetInstance().SendMsg(900001, nullptr, 0, false, 10);
    ASSERT_TRUE(Pump([] { return !g_calls.empty() && g_calls.back() == "ui 900001 0"; }))
        << ::testing::PrintToString(g_calls);
  }
  EXPECT_EQ(g_calls, std::vector<std::string>{"ui 900001 0"});
  EXPECT_TRUE(log_.Has("parse param error, [broken"));
  // With the chooser open it hears of both as well.
  main->CreateShareSelectWidget(main->GetHWND(), false);
  ASSERT_NE(main->GetShareSelectWidget(), nullptr);
  g_calls.clear();
  RunAndDeliver([&] { api_.OnDocumentAdded("f"); }, 1);
  g_calls.clear();
  RunAndDeliver([&] { api_.OnDocumentDeleted(R"(["f"])"); }, 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"cache delete f", "window remove f ok", "chooser remove f", "ui 197638 0"}));
}

TEST_F(DocumentEventsTest, WithoutTheWindowOnlyTheListIsApplied) {
  Receiver ui({197637, 197638});
  api_.OnDocumentAdded(R"({"docCode":"d1"})");
  api_.OnDocumentDeleted(R"(["d1"])");
  api_.OnDeleteDocumentCommandResult(R"([{"docCode":"d1","operatorCode":1}])");
  api_.OnDocumentListReady(R"([{"docCode":"d2"}])");
  ASSERT_TRUE(Pump([] { return Has("ui 197638 0"); })) << ::testing::PrintToString(g_calls);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"cache reset [{\"docCode\":\"d2\"}]", "ui 197637 0", "ui 197638 0"}));
}

TEST_F(DocumentEventsTest, HostReportsAndRecordingEvents) {
  // The document subsystem finds the API object at the seam.
  ASSERT_EQ(qev::sdk::GetDocumentReports(), &api_);
  qev::sdk::GetDocumentReports()->NotifyDocOpenResult("d1", true, 0);
  qev::sdk::GetDocumentReports()->NotifyDocOpenResult("d2", false, 5);
  qev::sdk::GetDocumentReports()->NotifyDocDownloadProgress("d3", 40, 1);
  ASSERT_EQ(sink_.got.size(), 3u);
  auto json = [](const std::string& event) {
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(event.substr(event.find(' ', 6) + 1), v)) << event;
    EXPECT_NE(event.find("\n"), std::string::npos);  // the styled form
    return v;
  };
  EXPECT_EQ(sink_.got[0].rfind("event 21 ", 0), 0u);
  Json::Value ok = json(sink_.got[0]);
  EXPECT_EQ(ok["doc_code"].asString(), "d1");
  EXPECT_TRUE(ok["success"].asBool());
  EXPECT_FALSE(ok.isMember("error_msg"));
  Json::Value failed = json(sink_.got[1]);
  EXPECT_FALSE(failed["success"].asBool());
  EXPECT_EQ(failed["error_msg"].asString(), "\u6253\u5f00\u6587\u4ef6\u5931\u8d25,5");
  EXPECT_EQ(sink_.got[2].rfind("event 22 ", 0), 0u);
  Json::Value progress = json(sink_.got[2]);
  EXPECT_EQ(progress["doc_code"].asString(), "d3");
  EXPECT_EQ(progress["progress"].asInt(), 40);
  EXPECT_EQ(progress["state"].asInt(), 1);

  ASSERT_NE(OpenMainWindow(), nullptr);
  TakeToasts();
  api_.OnCloudRecordEvent(R"({"action":"stop"})");
  EXPECT_TRUE(TakeToasts().empty());
  EXPECT_TRUE(log_.Has("record failed:stop"));
  api_.OnCloudRecordEvent("not json");
  EXPECT_TRUE(log_.Has("parse param error"));
  api_.OnCloudRecordEvent(R"({"action":"durationTimeTooShort"})");
  EXPECT_EQ(TakeToasts(), std::vector<std::wstring>{L"\u5f55\u5236\u65f6\u95f4\u8fc7\u77ed\uff0c\u5f55\u5236\u5931\u8d25"});
}

// The server's texts read leniently: members of another kind neither throw nor count as success.
TEST(ApiDocumentReaders, OtherKindsAreSkippedOrFail) {
  using Removals = std::vector<std::pair<std::string, bool>>;
  struct Case {
    std::string text;
    bool commandResult;
    bool parsed;
    Removals want;
  };
  const std::vector<Case> cases = {
      {R"([{"docCode":"a","operatorCode":1},{"docCode":"b","operatorCode":"1"},{"docCode":7},3,null])", true, true,
       {{"a", true}, {"b", false}, {"7", false}}},
      {R"([{"docCode":{},"operatorCode":1.5}])", true, true, {{"", false}}},
      {R"(["c",7,true,null,{"x":1},[2]])", false, true, {{"c", true}, {"7", true}, {"true", true}}},
      {R"({"docCode":"a"})", false, true, {}},
      {"null", false, false, {}},
      {"[broken", true, false, {}},
      {std::string(1100, '['), false, false, {}},  // past the reader's stack limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Removals got;
    EXPECT_EQ(qevApiImpl::ReadDocumentRemovals(c.text, c.commandResult, got), c.parsed);
    EXPECT_EQ(got, c.want);
  }
  std::string action = "x";
  EXPECT_TRUE(qevApiImpl::ReadCloudRecordAction(R"({"action":{"a":1}})", action));
  EXPECT_EQ(action, "");
  EXPECT_TRUE(qevApiImpl::ReadCloudRecordAction(R"([{"action":"stop"}])", action));
  EXPECT_EQ(action, "");
  EXPECT_FALSE(qevApiImpl::ReadCloudRecordAction("null", action));
}

// ---- events passed to the window ----

TEST_F(ApiEventsTest, ForwardedEventsOnlyWithTheWindow) {
  auto send = [&] {
    api_.OnHostChanged(int64_t(kSelf));  // the current host: nothing
    api_.OnHostChanged(int64_t(kBob));
    api_.OnChatPermissionChanged(2);
    api_.OnInvitePermissionChanged(1);
    api_.OnFocusLayoutChanged("2002", true);
    api_.OnFocusLayoutChanged("2002", false);
  };
  send();  // while joining: no window
  EXPECT_TRUE(g_calls.empty()) << ::testing::PrintToString(g_calls);
  ASSERT_NE(OpenMainWindow(), nullptr);
  send();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"host 2002", "chat 2", "invite 1", "focus 2002 1", "focus 2002 0"}));
  EXPECT_TRUE(log_.Has(" id = 2002 open = 1"));
  EXPECT_TRUE(log_.Has(" id = 2002 open = 0"));
}

// The dual-display setting reaches the window only when it changes: with another member's share
// watched, the window shows that share again on the new screens.
TEST_F(ApiEventsTest, DualDisplaySettingReachesTheWindowWhenItChanges) {
  auto ci = CommonInfo::GetInstance();
  ci->SetDualDisplay(false);
  char on[] = R"({"enable":true})", off[] = R"({"enable":false})";
  EXPECT_EQ(api_.RunSettingCommond("setting.enableDoubleScreen", on), 0);  // no window yet: stored only
  EXPECT_TRUE(ci->IsDualDisplay());
  ASSERT_NE(OpenMainWindow(), nullptr);
  ci->SetShareUserId(kBob);
  ci->SetShareState(1);
  g_calls.clear();
  EXPECT_EQ(api_.RunSettingCommond("setting.enableDoubleScreen", on), 0);  // unchanged
  EXPECT_EQ(api_.RunSettingCommond("setting.enableDoubleScreen", off), 0);
  EXPECT_FALSE(ci->IsDualDisplay());
  EXPECT_EQ(g_calls, std::vector<std::string>{"unsubscribe share 2002 1"});
}

// ---- the meeting-transfer prompt ----

TEST_F(ApiEventsTest, AnotherMeetingWhileInOneShowsTheTransferPrompt) {
  auto ci = CommonInfo::GetInstance();
  JoinMeetingInfo meeting = ci->GetMeetingInfo();
  meeting.meetingId = "m-now";
  ci->SetMeetingInfo(meeting);
  // No meeting window: logged, no prompt.
  api_.CheckJoinWhileInMeeting(R"({"meetingOptions":{"cid":"m-next"}})");
  EXPECT_EQ(api_.GetTransferPrompt(), nullptr);
  EXPECT_TRUE(log_.Has("not found main frame"));

  auto* main = OpenMainWindow();
  ASSERT_NE(main, nullptr);
  ::ShowWindow(main->GetHWND(), SW_SHOW);
  api_.CheckJoinWhileInMeeting(R"({"meetingOptions":{"cid":"m-now"}})");  // the same meeting
  EXPECT_EQ(api_.GetTransferPrompt(), nullptr);
  api_.CheckJoinWhileInMeeting(R"({"meetingOptions":{"cid":"m-next","meetingName":"Next"}})");
  auto* first = api_.GetTransferPrompt();
  ASSERT_NE(first, nullptr);
  HWND prompt = first->GetHWND();
  ASSERT_TRUE(::IsWindow(prompt));
  EXPECT_TRUE(::IsWindowVisible(prompt));
  EXPECT_EQ(::GetWindow(prompt, GW_OWNER), main->GetHWND());
  RECT frame{}, placed{};
  ::GetWindowRect(main->GetHWND(), &frame);
  ::GetWindowRect(prompt, &placed);
  EXPECT_LE(std::abs((placed.left - frame.left) - (frame.right - placed.right)), 1);
  EXPECT_LE(std::abs((placed.top - frame.top) - (frame.bottom - placed.bottom)), 1);
  // A second request replaces the first prompt.
  api_.CheckJoinWhileInMeeting(R"({"meetingOptions":{"cid":"m-third"}})");
  ASSERT_NE(api_.GetTransferPrompt(), nullptr);
  EXPECT_FALSE(::IsWindow(prompt));
}

}  // namespace
