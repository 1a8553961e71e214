// Starting a share from the chooser the main window opened: the permission checks, the request to
// the meeting service, the grant the signalling server sends back through the service layer and the
// API object, the engine start, the record in CommonInfo and the messages to the other windows.
// Requests are read from the signalling library's call log, engine calls from the media library's.
#include <qevdocuments/document_info.h>
#include <qevwhiteboard/whiteboard_wnd.h>

#include <fstream>

#include "share_testbed.h"

namespace sharetest {
namespace {

// Records the messages a start sends, and for 132107 the share facts CommonInfo holds then.
class StartRecorder : public qevUICallBack {
 public:
  StartRecorder() {
    for (int id : {132107, 132113, 132127, 132249, 132256, 132345, 132346}) RegisterMsg(id);
  }
  void OnMsg(int id, void* payload, intptr_t) override {
    std::string s = std::to_string(id);
    if (id == 132256) s += " " + std::to_string(reinterpret_cast<intptr_t>(payload));
    if (id == 132107 && payload) {
      auto ci = CommonInfo::GetInstance();
      auto* src = static_cast<ShareSourceInfo*>(payload);
      const ShareSourceInfo rec = ci->GetShareWindowInfo();
      s += " kind " + std::to_string(src->kind) + " recorded " + std::to_string(rec.kind) + "/" +
           std::to_string(rec.handle == src->handle) + " user " + std::to_string(ci->GetShareUserId()) + " state " +
           std::to_string(ci->GetShareState()) + " active " + std::to_string(ci->IsShareActive());
    }
    got.push_back(s);
  }
  bool Has(const std::string& prefix) const {
    for (auto& g : got)
      if (g.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<std::string> got;
};

class StartTest : public ShareTest {
 public:
  void SetUp() override {
    ShareTest::SetUp();
    if (HasFatalFailure()) return;
    // One screen: a stand-alone share's chooser, opened at the join, lists it.
    Report({{Monitor(10, 10), "D1"}}, {});
    Join(screenCode_);
    if (HasFatalFailure()) return;
    sessionkit::sim::clearCalls();
    orvortc::sim::clearCalls();
  }
  // "op(args)" of the media library's share calls since the last look.
  std::vector<std::string> EngineCalls() {
    std::vector<std::string> out;
    for (auto& c : orvortc::sim::calls())
      if (c.op.find("screen.") == 0 || c.op.find("Share") != std::string::npos || c.op == "muteLocalAudio" ||
          c.op.find("SoundCard") != std::string::npos)
        out.push_back(c.op + "(" + c.args + ")");
    orvortc::sim::clearCalls();
    return out;
  }
  static bool HasCall(const std::vector<std::string>& calls, const std::string& part) {
    for (auto& c : calls)
      if (c.find(part) != std::string::npos) return true;
    return false;
  }
  // The content requests sent since the last look: args of mc_startShareContent, or "whiteboard".
  std::vector<std::string> Requests() {
    Drain();
    std::vector<std::string> out;
    for (auto& c : sessionkit::sim::calls(session_)) {
      if (c.fn == "mc_startShareContent") out.push_back(c.args);
      if (c.fn == "mc_startShareWhiteboard") out.push_back("whiteboard");
    }
    sessionkit::sim::clearCalls();
    return out;
  }
  // Presses start. The media library is told to accept the source, whichever it lists; what was
  // asked for is read from the engine wrapper's log line.
  void Start() {
    orvortc::sim::setNextResult("screen.setSource", 0);
    log_.Clear();
    Click(L"btn_start_share");
  }
  // Waits until the server's grant of the local user's share has been handled (the main window
  // hands it to the chooser at once), then runs what it queued.
  void AwaitGrant(bool whiteboard = false) {
    const std::string line = whiteboard ? " id = " + std::to_string(kSelf) + " status = open"
                                        : " userId:" + std::to_string(kSelf) + " status:1";
    ASSERT_TRUE(Until([&] { return log_.Has(line); })) << line;
    Pump();
    AdvanceMs(20, 10);
  }
  bool SourceSet(int kind, intptr_t id) {
    return log_.Has("set screen source:" + std::to_string(kind) + "," + std::to_string(id));
  }
  void SelectTile(const wchar_t* list, size_t i) {
    auto t = Tiles(list);
    ASSERT_GT(t.size(), i);
    Click(t[i]);
  }
  // A chooser with one screen and the given windows.
  void Open(std::vector<HWND> windows) {
    Report({{Monitor(10, 10), "D1"}}, std::move(windows));
    ASSERT_NE(OpenChooser(), nullptr);
    orvortc::sim::clearCalls();
  }
  std::string Request(int kind, const std::string& a = "", const std::string& b = "") {
    return "\"" + std::to_string(kSelf) + "\", " + std::to_string(kind) + ", \"" + a + "\", \"" + b + "\", 1, 1";
  }
  // Shares the first window of a fresh chooser through the whole road.
  void ShareWindow(HWND w) {
    Open({w});
    SelectTile(L"share_applist", 0);
    Start();
    AwaitGrant();
  }
  // No share of the local user: as after its stop.
  void NoShare() {
    OrvoMeetEngine::GetInstance()->stopScreen();
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    ci->SetShareWindowInfo({});
    Pump();
  }

  bool screenCode_ = false;
};

TEST_F(StartTest, RefusedStarts) {
  HWND a = Program(L"A", ProgramPid(5101), "a.exe");
  struct Case {
    const char* name;
    std::function<void(StartTest&)> arrange;  // with the chooser open and the window selected
    std::wstring toast;
    bool closes;
  } cases[] = {
      {"no selection",
       [](StartTest& t) {
         t.CloseChooser();
         t.Report({}, {});
         ASSERT_NE(t.OpenChooser(), nullptr);
       },
       L"T30080", false},
      {"no right", [](StartTest& t) { t.HostAllowsSharing(false); }, L"T30009", true},
      {"another sharer",
       [](StartTest&) {
         auto ci = CommonInfo::GetInstance();
         ci->SetShareUserId(kBob);
         ci->SetShareState(0);
       },
       L"BobT30010", true},
      {"whiteboard in view mode",
       [](StartTest& t) {
         CommonInfo::GetInstance()->SetViewFlag(true);
         t.SelectTile(L"share_desklist", 1);
       },
       L"T30081", false},
      {"whiteboard without graphics",
       [](StartTest& t) {
         CommonInfo::GetInstance()->SetGpuNoWhiteboard(true);
         t.SelectTile(L"share_desklist", 1);
       },
       L"您的显卡版本暂不支持白板功能", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostAllowsSharing(true);
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    ci->SetViewFlag(false);
    ci->SetGpuNoWhiteboard(false);
    ClearToasts();
    Open({a});
    SelectTile(L"share_applist", 0);
    c.arrange(*this);
    MsgRecorder rec({132249, 132345, 132346});
    Requests();
    Click(L"btn_start_share");
    EXPECT_TRUE(rec.got.empty()) << ::testing::PrintToString(rec.got);
    EXPECT_TRUE(Toasted(c.toast));
    EXPECT_TRUE(Requests().empty());
    Pump();
    EXPECT_EQ(!TakeChooser(), c.closes);
    EXPECT_EQ(api_->GetStatus(), 2);  // still in the meeting
    CloseChooser();
  }
}

// A stand-alone share (joined with a screen code; the main window opened the chooser): a start
// that is refused ends the meeting and tells the host why.
class StandaloneStartTest : public StartTest {
 protected:
  void SetUp() override {
    screenCode_ = true;
    StartTest::SetUp();
  }
};

TEST_F(StandaloneStartTest, WithoutTheRightTheMeetingEnds) {
  ASSERT_NE(TakeChooser(), nullptr);
  HostAllowsSharing(false);
  MsgRecorder rec({132249, 132345, 132346});
  bool toasted = false;  // while the message goes out: the meeting's toasts go with the meeting
  MsgProbe probe(132346, [&](void*) { toasted = Toasted(L"T30009"); });
  Click(L"btn_start_share");
  EXPECT_EQ(rec.got, std::vector<int>{132346});
  EXPECT_TRUE(toasted);
  EXPECT_TRUE(log_.Has("bHavePermission:0"));
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(LeftTheRoom());
  EXPECT_TRUE(sink_.Has("error -101 T637")) << ::testing::PrintToString(sink_.got);
  chooser_ = nullptr;
  main_ = nullptr;
}

TEST_F(StandaloneStartTest, WhileAnotherMemberSharesTheMeetingEnds) {
  ASSERT_NE(TakeChooser(), nullptr);
  auto ci = CommonInfo::GetInstance();
  EXPECT_EQ(ci->GetShareTipFlag(), 1);  // the stand-alone share's flag
  ci->SetShareUserId(kBob);
  ci->SetShareState(0);
  MsgRecorder rec({132249, 132345, 132346});
  bool toasted = false;  // while the message goes out: the meeting's toasts go with the meeting
  MsgProbe probe(132345, [&](void*) { toasted = Toasted(L"BobT30010"); });
  Click(L"btn_start_share");
  EXPECT_EQ(rec.got, (std::vector<int>{132249, 132345}));
  EXPECT_TRUE(toasted);
  EXPECT_TRUE(log_.Has("other user sharing, so break"));
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(LeftTheRoom());
  EXPECT_TRUE(sink_.Has("error -101 T636")) << ::testing::PrintToString(sink_.got);
  chooser_ = nullptr;
  main_ = nullptr;
}

TEST_F(StartTest, AWindowGoneBeforeTheClickOrTheGrantIsNotShared) {
  HWND a = Program(L"A", ProgramPid(5201), "a.exe");
  Open({a});
  SelectTile(L"share_applist", 0);
  sysinfo_test::RemoveProgramWindow(a);
  Click(L"btn_start_share");
  EXPECT_TRUE(Toasted(L"T30079"));
  EXPECT_TRUE(Requests().empty());

  // The server holds its answer until the window is gone.
  HWND b = Program(L"B", ProgramPid(5202), "b.exe");
  Open({b});
  SelectTile(L"share_applist", 0);
  sessionkit::sim::setNextResult("mc_startShareContent", 0);
  Start();
  EXPECT_EQ(Requests(), std::vector<std::string>{Request(1)});
  sysinfo_test::RemoveProgramWindow(b);
  MsgRecorder rec({132107});
  ASSERT_TRUE(sessionkit::sim::inject(session_, 15, {std::to_string(kSelf), std::string("Ada"), 1, std::string(""),
                                                     std::string(""), 1, 1}));
  AwaitGrant();
  EXPECT_TRUE(log_.Has("not found hwnd:" + std::to_string(reinterpret_cast<intptr_t>(b))));
  EXPECT_FALSE(HasCall(EngineCalls(), "startShare"));
  EXPECT_EQ(rec.Count(132107), 0);
  EXPECT_TRUE(ChooserOpen());
  // The main window withdraws the share the server granted.
  EXPECT_GE(sessionkit::sim::countCalls("mc_stopShareMedia", session_), 1);
}

TEST_F(StartTest, GrantedStartsByKind) {
  HWND a = Program(L"A", ProgramPid(5301), "a.exe");
  struct Case {
    const char* name;
    std::function<void(StartTest&)> arrange;
    const wchar_t* list;
    size_t tile;
    int requestKind;
    std::vector<std::string> calls;  // in this order, among others
    std::string absent;
  } cases[] = {
      {"screen", [](StartTest&) {}, L"share_desklist", 0, 0,
       {"screen.setFilterWindows(0)", "screen.setControllerFlag(0)", "setShareMode(mode=0)", "startShare("},
       "SoundCard"},
      {"window, fluency, filters on",
       [](StartTest&) {
         qevShareSelectWidget::s_bKeepHD = false;
         AppConfig::GetInstance().Write("enableFilterWindows", 1);
       },
       L"share_applist", 0, 1,
       {"screen.setFilterWindows(1)", "screen.setFilterSelfApp(1)", "screen.setControllerFlag(1)",
        "setShareMode(mode=1)", "startShare("},
       ""},
      {"filters off on 6.1, single window off",
       [](StartTest&) {
         AppConfig::GetInstance().Write("enableFilterWindows", 1);
         AppConfig::GetInstance().Write("enableSingleWindowMode", 0);
         qev::win32::os::Profile seven;
         seven.major = 6;
         seven.minor = 1;
         qev::win32::os::setProfile(seven);
       },
       L"share_applist", 0, 1, {"screen.setFilterWindows(0)", "screen.setControllerFlag(0)", "startShare("}, ""},
      {"with the computer's sound",
       [](StartTest& t) { static_cast<DuiLib::COptionUI*>(t.C(L"btn_share_audio"))->Selected(true); },
       L"share_applist", 0, 1, {"startShare(", "startSoundCardShare("}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoShare();
    qevShareSelectWidget::s_bKeepHD = true;
    std::ofstream((dir_ / "config.ini").string()) << "";
    qev::win32::os::setProfile({});
    Open({a});
    c.arrange(*this);
    SelectTile(c.list, c.tile);
    MsgRecorder rec({132107, 132113});
    auto ci = CommonInfo::GetInstance();
    ShareSourceInfo recorded;
    bool recordedBeforeAnnounce = false;
    {
      // What CommonInfo holds when the main window hears of the start.
      MsgProbe probe(132107, [&](void* p) {
        if (!p) return;
        const auto* src = static_cast<ShareSourceInfo*>(p);
        recorded = ci->GetShareWindowInfo();
        recordedBeforeAnnounce = ci->GetShareUserId() == kSelf && ci->GetShareState() == 0 && !ci->IsShareActive() &&
                                 recorded.kind == src->kind && recorded.handle == src->handle;
      });
      Start();
      EXPECT_EQ(Requests(), std::vector<std::string>{Request(c.requestKind)});
      AwaitGrant();
    }
    EXPECT_EQ(ci->GetShareContentType(), c.requestKind);
    auto calls = EngineCalls();
    size_t at = 0;
    for (auto& want : c.calls) {
      auto it = std::find_if(calls.begin() + long(at), calls.end(), [&](auto& s) { return s.find(want) == 0; });
      ASSERT_NE(it, calls.end()) << want << " in " << ::testing::PrintToString(calls);
      at = size_t(it - calls.begin()) + 1;
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(HasCall(calls, c.absent));
    }
    const int kind = c.list == std::wstring(L"share_desklist") ? 0 : 2;
    const intptr_t id = kind == 0 ? Monitor(10, 10) : reinterpret_cast<intptr_t>(a);
    EXPECT_TRUE(SourceSet(kind, id));
    // 132107 at once with the share recorded, then the queued 132113.
    EXPECT_EQ(rec.got, (std::vector<int>{132107, 132113}));
    EXPECT_TRUE(recordedBeforeAnnounce);
    EXPECT_EQ(recorded.kind, kind);
    EXPECT_EQ(ci->GetShareSourceHandle(), id);
    EXPECT_FALSE(ChooserOpen());
    // The main window took the share over: the sharing layout (its window hidden).
    EXPECT_FALSE(::IsWindowVisible(main_->GetHWND()));
  }
  NoShare();
}

TEST_F(StartTest, DocumentsAreRequestedByTheirKindAndSharedAsWindowOrProcess) {
  HWND a = Program(L"Doc", ProgramPid(5401), "soffice.exe");
  struct Case {
    int type;
    std::string url;
    int requestKind, recordedKind;
    int kind;
    intptr_t id;
  } cases[] = {{4, "", 2, 3, 2, reinterpret_cast<intptr_t>(a)}, {1, "https://docs.example/d", 3, 2, 1, ProgramPid(5401)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.type);
    NoShare();
    Open({});
    auto doc = std::make_shared<qevDocumentInfo>();
    doc->id = "doc-1";
    doc->type = c.type;
    doc->url = c.url;
    orvortc::sim::setNextResult("screen.setSource", 0);
    log_.Clear();
    chooser_->ShareDocumentSource(doc, ProgramPid(5401), a);
    // Recorded as the chooser records it until the server's answer records the kind it granted.
    EXPECT_EQ(CommonInfo::GetInstance()->GetShareContentType(), c.recordedKind);
    EXPECT_EQ(Requests(), std::vector<std::string>{Request(c.requestKind, "doc-1", c.url)});
    AwaitGrant();
    EXPECT_EQ(CommonInfo::GetInstance()->GetShareContentType(), c.requestKind);
    EXPECT_TRUE(SourceSet(c.kind, c.id));
  }
  NoShare();
}

TEST_F(StartTest, PresentationWindowsAreSharedAsTheirProcess) {
  struct Case {
    const char* exe;
    bool followed;
  } cases[] = {{"POWERPNT.EXE", false}, {"wps.exe", true}, {"WPP.EXE", true}};
  DWORD pid = ProgramPid(5500);
  for (auto& c : cases) {
    SCOPED_TRACE(c.exe);
    NoShare();
    HWND w = Program(L"Slides", ++pid, c.exe);
    Open({w});
    SelectTile(L"share_applist", 0);
    MsgRecorder rec({132256});
    Start();
    AwaitGrant();
    EXPECT_TRUE(SourceSet(1, intptr_t(pid)));
    EXPECT_EQ(rec.Count(132256), c.followed ? 1 : 0);
    if (c.followed) {
      EXPECT_EQ(rec.payloads.at(0), intptr_t(pid));
    }
    EXPECT_EQ(CommonInfo::GetInstance()->GetShareWindowInfo().kind, 1);
  }
  NoShare();
}

// A started share closes the chooser: its host windows, their classes and its thumbnail
// registrations go with it.
TEST_F(StartTest, AStartedShareReleasesTheChoosersHostsAndThumbnails) {
  HWND a = Program(L"A", ProgramPid(5611), "a.exe"), b = Program(L"B", ProgramPid(5612), "b.exe");
  Open({a, b});
  std::vector<std::pair<HWND, std::wstring>> hosts;
  for (auto& [h, t] : chooser_->ThumbnailHosts()) {
    wchar_t cls[256] = {};
    ::GetClassNameW(h, cls, 256);
    hosts.push_back({h, cls});
  }
  ASSERT_EQ(hosts.size(), 2u);
  ASSERT_EQ(sysinfo_test::thumbnails().size(), 2u);
  SelectTile(L"share_applist", 0);
  Start();
  AwaitGrant();
  ASSERT_TRUE(CommonInfo::GetInstance()->IsSelfSharing());
  EXPECT_FALSE(ChooserOpen());
  EXPECT_TRUE(sysinfo_test::thumbnails().empty());
  for (auto& [h, cls] : hosts) {
    EXPECT_FALSE(::IsWindow(h));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    EXPECT_FALSE(::GetClassInfoExW(::GetModuleHandleW(nullptr), cls.c_str(), &wc)) << Utf8(cls);
  }
  NoShare();
}

// While an own share runs, the server's grant of another request is not passed on: the main window
// hands a grant to the chooser only while the local user does not share (the sharer's toolbar stops
// the running share on the chooser's 132127 first). What the chooser does with a grant while its
// share runs: the same source only switches the sound; another source replaces the share, and
// nothing starts when the running share cannot be stopped.
TEST_F(StartTest, AGrantWhileSharingSwitchesTheSoundOrReplacesTheShare) {
  HWND a = Program(L"A", ProgramPid(5601), "a.exe"), b = Program(L"B", ProgramPid(5602), "b.exe");
  ShareWindow(a);
  auto ci = CommonInfo::GetInstance();
  ASSERT_TRUE(ci->IsSelfSharing());
  ci->SetSelfMicOpen(false);
  auto grantWhileSharing = [&] {
    qevUIMsgCenter::GetInstance().SendMsg(132208, nullptr, 0, true, 0);
    Pump();
    AdvanceMs(20, 10);
  };

  // The same window with the sound on: the sound card and, with the microphone off, its stream
  // started and muted once; nothing else.
  Open({a});
  SelectTile(L"share_applist", 0);
  static_cast<DuiLib::COptionUI*>(C(L"btn_share_audio"))->Selected(true);
  EngineCalls();
  {
    MsgRecorder rec({132107, 132113, 132127, 132208});
    Start();
    AwaitGrant();
    EXPECT_TRUE(log_.Has("self sharing failed"));
    EXPECT_EQ(rec.got, std::vector<int>{132127});  // the running share's stop, at the click
    EXPECT_TRUE(EngineCalls().empty());
    EXPECT_TRUE(ChooserOpen());
    rec.got.clear();
    grantWhileSharing();
    auto calls = EngineCalls();
    EXPECT_TRUE(HasCall(calls, "startSoundCardShare"));
    EXPECT_TRUE(log_.Has(kEngineUnmute));  // the microphone's stream started, then muted
    EXPECT_TRUE(log_.Has(kEngineMute));
    EXPECT_FALSE(HasCall(calls, "startShare("));
    EXPECT_FALSE(HasCall(calls, "stopShare"));
    EXPECT_EQ(rec.got, std::vector<int>{132208});
    EXPECT_FALSE(ChooserOpen());
  }

  // Another window: the running share is stopped first, then the new one starts.
  Open({b});
  SelectTile(L"share_applist", 0);
  {
    MsgRecorder rec({132107});
    Start();
    AwaitGrant();
    grantWhileSharing();
    auto calls = EngineCalls();
    auto stop = std::find_if(calls.begin(), calls.end(), [](auto& s) { return s.find("stopShare") == 0; });
    auto start = std::find_if(calls.begin(), calls.end(), [](auto& s) { return s.find("startShare(") == 0; });
    ASSERT_NE(stop, calls.end());
    ASSERT_NE(start, calls.end());
    EXPECT_LT(stop, start);
    EXPECT_EQ(rec.Count(132107), 1);
    EXPECT_EQ(ci->GetShareWindowInfo().handle, reinterpret_cast<intptr_t>(b));
  }

  // A replaced share that cannot be stopped: nothing new starts, the record stays.
  Open({a});
  SelectTile(L"share_applist", 0);
  {
    MsgRecorder rec({132107});
    Start();
    AwaitGrant();
    orvortc::sim::setNextResult("stopShare", -1);
    grantWhileSharing();
    auto calls = EngineCalls();
    EXPECT_FALSE(HasCall(calls, "startShare("));
    EXPECT_EQ(rec.Count(132107), 0);
    EXPECT_TRUE(ci->IsSelfSharing());
    EXPECT_EQ(ci->GetShareWindowInfo().handle, reinterpret_cast<intptr_t>(b));
    EXPECT_TRUE(ChooserOpen());
    EXPECT_TRUE(log_.Has("bSucceed = 0"));
  }

  // The engine ended the recorded share by itself (as when its capture host dies): the stop finds
  // nothing to stop, the record is cleared and the new share starts.
  ASSERT_EQ(OrvoMeetEngine::GetInstance()->stopScreen(), 0);
  {
    MsgRecorder rec({132107});
    orvortc::sim::setNextResult("screen.setSource", 0);
    grantWhileSharing();
    auto calls = EngineCalls();
    EXPECT_TRUE(HasCall(calls, "stopShare"));
    EXPECT_TRUE(HasCall(calls, "startShare("));
    EXPECT_EQ(rec.Count(132107), 1);
    EXPECT_EQ(ci->GetShareWindowInfo().handle, reinterpret_cast<intptr_t>(a));
  }
  ci->SetSelfMicOpen(true);
  NoShare();
}

// The board of an ended whiteboard share is closed but kept until a new one replaces it: the next
// whiteboard share opens a new board rather than taking the closed one.
TEST_F(StartTest, AWhiteboardShareAfterAnEndedOneOpensANewBoard) {
  auto ci = CommonInfo::GetInstance();
  HWND boards[2] = {};
  for (HWND& board : boards) {
    SCOPED_TRACE(&board - boards);
    NoShare();
    Open({});
    SelectTile(L"share_desklist", 1);
    MsgRecorder rec({132107});
    log_.Clear();
    sessionkit::sim::setNextResult("mc_startShareWhiteboard", 0);
    Click(L"btn_start_share");
    ASSERT_EQ(Requests(), std::vector<std::string>{"whiteboard"});
    ASSERT_TRUE(sessionkit::sim::inject(session_, 17, {std::to_string(kSelf), std::string("Ada"), 1, 1}));
    AwaitGrant(true);
    EXPECT_TRUE(log_.Has("bSucceed = 1"));
    EXPECT_EQ(rec.Count(132107), 1);
    EXPECT_EQ(ci->GetShareWindowInfo().kind, 3);
    ASSERT_NE(qevWhiteBoardWnd::Current(), nullptr);
    board = qevWhiteBoardWnd::Current()->GetHWND();
    EXPECT_TRUE(::IsWindow(board));
    EXPECT_TRUE(::IsWindowVisible(board));
    // The share ends as the stop path ends it: the board is closed.
    qevWhiteBoardWnd::Current()->CloseWhiteboardWindow();
    ASSERT_TRUE(Until([&] { return !::IsWindow(board); })) << "the board's window stayed";
  }
  NoShare();
  DestroyAndDeleteWindow(qevWhiteBoardWnd::Current());
}

TEST_F(StartTest, AWhiteboardThatCannotBeOpenedIsNotReportedAsStarted) {
  Open({});
  SelectTile(L"share_desklist", 1);
  // The board's window cannot be built: its layout is not where the kit looks.
  const fs::path none = dir_ / "no_skin";
  fs::create_directories(none);
  MsgRecorder rec({132107, 132113});
  log_.Clear();
  sessionkit::sim::setNextResult("mc_startShareWhiteboard", 0);
  Click(L"btn_start_share");
  EXPECT_EQ(Requests(), std::vector<std::string>{"whiteboard"});
  DuiLib::CPaintManagerUI::SetResourcePath(none.wstring().c_str());
  ASSERT_TRUE(sessionkit::sim::inject(session_, 17, {std::to_string(kSelf), std::string("Ada"), 1, 1}));
  AwaitGrant(true);
  DuiLib::CPaintManagerUI::SetResourcePath(fs::path(QEV_SKIN_DIR).wstring().c_str());
  auto ci = CommonInfo::GetInstance();
  EXPECT_TRUE(rec.got.empty());
  EXPECT_EQ(ci->GetShareState(), 4);
  EXPECT_EQ(ci->GetShareUserId(), 0u);
  EXPECT_TRUE(ChooserOpen());
  EXPECT_TRUE(log_.Has("bSucceed = 0"));
  DestroyAndDeleteWindow(qevWhiteBoardWnd::Current());
}

}  // namespace
}  // namespace sharetest
