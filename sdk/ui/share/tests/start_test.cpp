// Starting a share from the chooser: the permission checks, the request to the meeting service,
// the grant and the engine start, the record in CommonInfo and the messages to the other windows.
// Requests are read from the signalling library's call log, engine calls from the media
// library's.
#include <qevdocuments/document_info.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevwhiteboard/whiteboard_wnd.h>
#include <sessionkit/sk_sim.h>

#include "share_testbed.h"

namespace sharetest {
namespace {

constexpr uint64_t kBob = 2002;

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
    EnterMeeting();
    JoinUserInfo me = CommonInfo::GetInstance()->GetJoinUserInfo();
    me.nid = std::to_string(kSelf);
    CommonInfo::GetInstance()->SetJoinUserInfo(me);
    ::ShowWindow(main_->hwnd, SW_HIDE);  // the chooser's clicks land on the chooser
    main_->AddMember(kBob, "Bob");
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
    hubtest::Drain();
    std::vector<std::string> out;
    for (auto& c : sessionkit::sim::calls()) {
      if (c.fn == "mc_startShareContent") out.push_back(c.args);
      if (c.fn == "mc_startShareWhiteboard") out.push_back("whiteboard");
    }
    sessionkit::sim::clearCalls();
    return out;
  }
  // The grant as the main window sends it. The programs of these tests are windows of the in-memory
  // desktop that the simulated library does not list (a presentation becomes an application by its
  // made-up process id), so the test has the library accept the source; what was asked for is read
  // from the engine wrapper's log line.
  void Grant() {
    orvortc::sim::setNextResult("screen.setSource", 0);
    log_.Clear();
    Send(132208);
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
  bool ChooserOpen() { return ::IsWindow(chooser_->GetHWND()); }
  // A chooser with one screen and the given windows.
  void Open(std::vector<HWND> windows, bool standalone = false) {
    Report({{Monitor(10, 10), "D1"}}, std::move(windows));
    OpenChooser(standalone);
    orvortc::sim::clearCalls();
  }
  std::string Request(int kind, const std::string& a = "", const std::string& b = "") {
    return "\"" + std::to_string(kSelf) + "\", " + std::to_string(kind) + ", \"" + a + "\", \"" + b + "\", 1, 1";
  }
  // Shares the first window of a fresh chooser through the whole road.
  void ShareWindow(HWND w) {
    Open({w});
    SelectTile(L"share_applist", 0);
    Click(L"btn_start_share");
    Grant();
  }
};

TEST_F(StartTest, RefusedStarts) {
  HWND a = Program(L"A", 5101, "a.exe");
  struct Case {
    const char* name;
    std::function<void(StartTest&)> arrange;
    bool standalone;
    std::wstring toast;
    bool closes;
    std::string message;
  } cases[] = {
      {"no selection", [](StartTest& t) { t.Report({}, {}); }, false, L"T30080", false, ""},
      {"no right", [](StartTest&) { Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()->SetSharePermission(Halvora::kShareHostOnly); },
       false, L"T30009", true, ""},
      {"no right, stand-alone",
       [](StartTest&) { Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()->SetSharePermission(Halvora::kShareHostOnly); },
       true, L"T30009", true, "132346"},
      {"another sharer",
       [](StartTest&) {
         auto ci = CommonInfo::GetInstance();
         ci->SetShareUserId(kBob);
         ci->SetShareState(0);
         ci->SetShareTipFlag(1);
       },
       false, L"BobT30010", true, "132249"},
      {"another sharer, stand-alone",
       [](StartTest&) {
         CommonInfo::GetInstance()->SetShareUserId(kBob);
         CommonInfo::GetInstance()->SetShareState(0);
       },
       true, L"BobT30010", true, "132345"},
      {"whiteboard in view mode", [](StartTest& t) { CommonInfo::GetInstance()->SetViewFlag(true); t.SelectTile(L"share_desklist", 1); },
       false, L"T30081", false, ""},
      {"whiteboard without graphics",
       [](StartTest& t) {
         CommonInfo::GetInstance()->SetGpuNoWhiteboard(true);
         t.SelectTile(L"share_desklist", 1);
       },
       false, L"您的显卡版本暂不支持白板功能", false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()->SetSharePermission(Halvora::kShareAll);
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    ci->SetShareTipFlag(0);
    ci->SetViewFlag(false);
    ci->SetGpuNoWhiteboard(false);
    Open({a}, c.standalone);
    SelectTile(L"share_applist", 0);
    if (std::string(c.name) == "no selection") {
      CloseChooser();
      c.arrange(*this);
      OpenChooser();
    } else {
      c.arrange(*this);
    }
    StartRecorder rec;
    Requests();
    Click(L"btn_start_share");
    if (!c.message.empty()) EXPECT_TRUE(rec.Has(c.message)) << c.message;
    for (const char* m : {"132346", "132345", "132249"})
      if (c.message != m) EXPECT_FALSE(rec.Has(m)) << m;
    EXPECT_TRUE(Toasted(c.toast));
    EXPECT_TRUE(Requests().empty());
    Pump();
    EXPECT_EQ(!ChooserOpen(), c.closes);
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
  }
}

TEST_F(StartTest, AWindowGoneBeforeTheClickOrTheGrantIsNotShared) {
  HWND a = Program(L"A", 5201, "a.exe");
  Open({a});
  SelectTile(L"share_applist", 0);
  sysinfo_test::RemoveProgramWindow(a);
  Click(L"btn_start_share");
  EXPECT_TRUE(Toasted(L"T30079"));
  EXPECT_TRUE(Requests().empty());

  HWND b = Program(L"B", 5202, "b.exe");
  Open({b});
  SelectTile(L"share_applist", 0);
  Click(L"btn_start_share");
  EXPECT_EQ(Requests(), std::vector<std::string>{Request(1)});
  sysinfo_test::RemoveProgramWindow(b);
  StartRecorder rec;
  Grant();
  EXPECT_TRUE(log_.Has("not found hwnd:" + std::to_string(reinterpret_cast<intptr_t>(b))));
  EXPECT_FALSE(HasCall(EngineCalls(), "startShare"));
  EXPECT_FALSE(rec.Has("132107"));
  EXPECT_TRUE(ChooserOpen());
}

TEST_F(StartTest, GrantedStartsByKind) {
  HWND a = Program(L"A", 5301, "a.exe");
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
      {"window, fluency, filters on", [](StartTest&) {
         qevShareSelectWidget::s_bKeepHD = false;
         AppConfig::GetInstance().Write("enableFilterWindows", 1);
       },
       L"share_applist", 0, 1,
       {"screen.setFilterWindows(1)", "screen.setFilterSelfApp(1)", "screen.setControllerFlag(1)",
        "setShareMode(mode=1)", "startShare("},
       ""},
      {"filters off on 6.1, single window off", [](StartTest&) {
         AppConfig::GetInstance().Write("enableFilterWindows", 1);
         AppConfig::GetInstance().Write("enableSingleWindowMode", 0);
         qev::win32::os::Profile seven;
         seven.major = 6;
         seven.minor = 1;
         qev::win32::os::setProfile(seven);
       },
       L"share_applist", 0, 1, {"screen.setFilterWindows(0)", "screen.setControllerFlag(0)", "startShare("}, ""},
      {"with the computer's sound", [](StartTest& t) { static_cast<DuiLib::COptionUI*>(t.C(L"btn_share_audio"))->Selected(true); },
       L"share_applist", 0, 1, {"startShare(", "startSoundCardShare("}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    ci->SetShareWindowInfo({});
    qevShareSelectWidget::s_bKeepHD = true;
    std::ofstream((dir_ / "config.ini").string()) << "";
    qev::win32::os::setProfile({});
    Open({a});
    c.arrange(*this);
    SelectTile(c.list, c.tile);
    Click(L"btn_start_share");
    EXPECT_EQ(Requests(), std::vector<std::string>{Request(c.requestKind)});
    EXPECT_EQ(ci->GetShareContentType(), c.requestKind);
    StartRecorder rec;
    Grant();
    auto calls = EngineCalls();
    size_t at = 0;
    for (auto& want : c.calls) {
      auto it = std::find_if(calls.begin() + long(at), calls.end(), [&](auto& s) { return s.find(want) == 0; });
      ASSERT_NE(it, calls.end()) << want;
      at = size_t(it - calls.begin()) + 1;
    }
    if (!c.absent.empty()) EXPECT_FALSE(HasCall(calls, c.absent));
    const int kind = c.list == std::wstring(L"share_desklist") ? 0 : 2;
    EXPECT_TRUE(SourceSet(kind, kind == 0 ? Monitor(10, 10) : reinterpret_cast<intptr_t>(a)));
    ASSERT_EQ(rec.got.size(), 2u);
    EXPECT_EQ(rec.got[0], "132107 kind " + std::to_string(kind) + " recorded " + std::to_string(kind) + "/1 user " +
                              std::to_string(kSelf) + " state 0 active 0");
    EXPECT_EQ(rec.got[1], "132113");  // queued: after the one sent at once
    EXPECT_EQ(ci->GetShareSourceHandle(), kind == 0 ? Monitor(10, 10) : reinterpret_cast<intptr_t>(a));
    EXPECT_FALSE(ChooserOpen());
    engine_->stopScreen();
    Pump();
  }
}

TEST_F(StartTest, DocumentsAreRequestedByTheirKindAndSharedAsWindowOrProcess) {
  HWND a = Program(L"Doc", 5401, "soffice.exe");
  struct Case {
    int type;
    std::string url;
    int requestKind, recordedKind;
    int kind;
    intptr_t id;
  } cases[] = {{4, "", 2, 3, 2, reinterpret_cast<intptr_t>(a)}, {1, "https://docs.example/d", 3, 2, 1, 5401}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    Open({});
    auto doc = std::make_shared<qevDocumentInfo>();
    doc->id = "doc-1";
    doc->type = c.type;
    doc->url = c.url;
    chooser_->ShareDocumentSource(doc, 5401, a);
    EXPECT_EQ(Requests(), std::vector<std::string>{Request(c.requestKind, "doc-1", c.url)});
    EXPECT_EQ(ci->GetShareContentType(), c.recordedKind);
    Grant();
    EXPECT_TRUE(SourceSet(c.kind, c.id));
    engine_->stopScreen();
    Pump();
  }
}

TEST_F(StartTest, PresentationWindowsAreSharedAsTheirProcess) {
  struct Case {
    const char* exe;
    bool followed;
  } cases[] = {{"POWERPNT.EXE", false}, {"wps.exe", true}, {"WPP.EXE", true}};
  DWORD pid = 5500;
  for (auto& c : cases) {
    SCOPED_TRACE(c.exe);
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    HWND w = Program(L"Slides", ++pid, c.exe);
    Open({w});
    SelectTile(L"share_applist", 0);
    Click(L"btn_start_share");
    StartRecorder rec;
    Grant();
    EXPECT_TRUE(SourceSet(1, intptr_t(pid)));
    EXPECT_EQ(rec.Has("132256 " + std::to_string(pid)), c.followed);
    EXPECT_EQ(ci->GetShareWindowInfo().kind, 1);
    engine_->stopScreen();
    Pump();
  }
}

TEST_F(StartTest, TheSameSourceOnlySwitchesTheSoundAndAnotherReplacesTheShare) {
  HWND a = Program(L"A", 5601, "a.exe"), b = Program(L"B", 5602, "b.exe");
  ShareWindow(a);
  auto ci = CommonInfo::GetInstance();
  ASSERT_TRUE(ci->IsSelfSharing());
  ci->SetSelfMicOpen(false);

  // The same window with the sound on: the sound card and, with the microphone off, its stream
  // started and muted once; nothing else.
  Open({a});
  SelectTile(L"share_applist", 0);
  static_cast<DuiLib::COptionUI*>(C(L"btn_share_audio"))->Selected(true);
  {
    StartRecorder rec;
    Click(L"btn_start_share");
    EXPECT_TRUE(rec.Has("132127"));  // an own share runs
    rec.got.clear();
    Grant();
    auto calls = EngineCalls();
    EXPECT_TRUE(HasCall(calls, "startSoundCardShare"));
    EXPECT_TRUE(log_.Has(kEngineUnmute));  // the microphone's stream started, then muted
    EXPECT_TRUE(log_.Has(kEngineMute));
    EXPECT_FALSE(HasCall(calls, "startShare("));
    EXPECT_FALSE(HasCall(calls, "stopShare"));
    EXPECT_TRUE(rec.got.empty());
  }

  // Another window: the running share is stopped first, then the new one starts.
  Open({b});
  SelectTile(L"share_applist", 0);
  Click(L"btn_start_share");
  {
    StartRecorder rec;
    Grant();
    auto calls = EngineCalls();
    auto stop = std::find_if(calls.begin(), calls.end(), [](auto& s) { return s.find("stopShare") == 0; });
    auto start = std::find_if(calls.begin(), calls.end(), [](auto& s) { return s.find("startShare(") == 0; });
    ASSERT_NE(stop, calls.end());
    ASSERT_NE(start, calls.end());
    EXPECT_LT(stop, start);
    EXPECT_TRUE(rec.Has("132107 kind 2"));
    EXPECT_EQ(ci->GetShareWindowInfo().handle, reinterpret_cast<intptr_t>(b));
  }

  // A replaced share that cannot be stopped: nothing new starts, the record stays.
  Open({a});
  SelectTile(L"share_applist", 0);
  Click(L"btn_start_share");
  orvortc::sim::setNextResult("stopShare", -1);
  {
    StartRecorder rec;
    Grant();
    auto calls = EngineCalls();
    EXPECT_FALSE(HasCall(calls, "startShare("));
    EXPECT_FALSE(rec.Has("132107"));
    EXPECT_TRUE(ci->IsSelfSharing());
    EXPECT_EQ(ci->GetShareWindowInfo().handle, reinterpret_cast<intptr_t>(b));
    EXPECT_TRUE(ChooserOpen());
    EXPECT_TRUE(log_.Has("bSucceed = 0"));
  }

  // The engine ended the recorded share by itself (as when its capture host dies): the stop finds
  // nothing to stop, the record is cleared and the new share starts.
  ASSERT_EQ(engine_->stopScreen(), 0);
  {
    StartRecorder rec;
    Grant();
    auto calls = EngineCalls();
    EXPECT_TRUE(HasCall(calls, "stopShare"));
    EXPECT_TRUE(HasCall(calls, "startShare("));
    EXPECT_TRUE(rec.Has("132107 kind 2"));
    EXPECT_EQ(ci->GetShareWindowInfo().handle, reinterpret_cast<intptr_t>(a));
  }
  ci->SetSelfMicOpen(true);
  engine_->stopScreen();
}


TEST_F(StartTest, AWhiteboardThatCannotBeOpenedIsNotReportedAsStarted) {
  Open({});
  SelectTile(L"share_desklist", 1);
  Click(L"btn_start_share");
  EXPECT_EQ(Requests(), std::vector<std::string>{"whiteboard"});
  // The board's window cannot be built: its layout is not where the kit looks.
  const fs::path none = dir_ / "no_skin";
  fs::create_directories(none);
  DuiLib::CPaintManagerUI::SetResourcePath(none.wstring().c_str());
  StartRecorder rec;
  Grant();
  DuiLib::CPaintManagerUI::SetResourcePath(fs::path(QEV_SKIN_DIR).wstring().c_str());
  auto ci = CommonInfo::GetInstance();
  EXPECT_FALSE(rec.Has("132107"));
  EXPECT_FALSE(rec.Has("132113"));
  EXPECT_EQ(ci->GetShareState(), 4);
  EXPECT_EQ(ci->GetShareUserId(), 0u);
  EXPECT_TRUE(ChooserOpen());
  EXPECT_TRUE(log_.Has("bSucceed = 0"));
  DestroyAndDeleteWindow(qevWhiteBoardWnd::Current());
}

}  // namespace
}  // namespace sharetest
