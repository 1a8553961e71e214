// The whiteboard surface and its pop-up over the simulated engine: the opening sequence per mode,
// the tool windows on the render-window event, annotation through the real service layer, the
// snapshot save, closing with the engine's thread still reporting, the window procedure, the
// pop-up's geometry and buttons, and two members sharing one board.
#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "qevmain/main_children.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qevtestbed/mock_engine_event.h"
#include "qevtestbed/signalling.h"
#include "sessionkit/sk_sim.h"
#include "whiteboard_testbed.h"

namespace wbtest {
namespace {

using ::testing::_;
using ::testing::NiceMock;

std::string Hex(std::initializer_list<int32_t> values) {
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = uint8_t(uint32_t(v) >> (8 * i));
      out += {hex[b >> 4], hex[b & 15]};
    }
  return out;
}

// Records 132149 with what its payload points at when it arrives.
class WindowsSeen : public qevUICallBack {
 public:
  WindowsSeen() {
    for (int id : {132149, 132210, 132127, 132178, 132100}) RegisterMsg(id);
  }
  void OnMsg(int id, void* payload, intptr_t value) override {
    ids.push_back(id);
    if (id == 132149) {
      render = static_cast<HWND>(payload);
      zoom = value ? *reinterpret_cast<HWND*>(value) : nullptr;
    }
  }
  int Count(int id) const { return int(std::count(ids.begin(), ids.end(), id)); }
  std::vector<int> ids;
  HWND render = nullptr, zoom = nullptr;
};

class BoardTest : public WhiteboardTest {
 protected:
  void TearDown() override {
    for (auto*& c : clients_) {
      DestroyAndDeleteWindow(c);
      c = nullptr;
    }
    DestroyAndDeleteWindow(qevWhiteBoardWnd::Current());
    WhiteboardTest::TearDown();
  }
  // A client as the view frame makes it: a child of the video view.
  qevWhiteBoardClientWnd* Client(bool owner, HWND parent = nullptr) {
    auto* c = new qevWhiteBoardClientWnd(owner);
    clients_.push_back(c);
    c->CreateNative(parent ? parent : main_->videoView, L"whiteboard_client", WS_CHILD | WS_VISIBLE, RECT{0, 0, 640, 360});
    Pump();
    return c;
  }
  bool ToolsUp(qevWhiteBoardClientWnd* c) { return Until([&] { return c->GetToolsWnd() && c->GetScaleToolWnd(); }); }
  void Forget(qevWhiteBoardClientWnd* c) { clients_.erase(std::find(clients_.begin(), clients_.end(), c)); }
  // The service layer connected to a simulated session, so annotation requests reach the library.
  void ConnectService() {
    ASSERT_TRUE(qevtestbed::ConnectHub(Halvora::qevMeetingEngine::GetInstance(), "wb-room", "1001",
                                       &gallerytest::Until));
    sessionkit::sim::clearCalls();
  }
  void DisconnectService() {
    auto* hub = Halvora::qevMeetingEngine::GetInstance();
    hub->CloseConnect();
    sessionkit::sim::reset();
    enginetest::Drain();
  }
  static std::vector<std::string> Annotations() {
    std::vector<std::string> out;
    for (const auto& c : sessionkit::sim::calls())
      if (c.fn.find("Annotation") != std::string::npos) out.push_back(c.fn);
    sessionkit::sim::clearCalls();
    return out;
  }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (const auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
  std::vector<qevWhiteBoardClientWnd*> clients_;
};

TEST_F(BoardTest, OpeningSequencePerMode) {
  Join();
  struct Case {
    bool owner;
    UINT dpi;
    int fontSize;
  };
  for (const Case& c : {Case{true, 96, 18}, Case{false, 96, 18}, Case{true, 144, 27}}) {
    SCOPED_TRACE(std::string(c.owner ? "owner" : "viewer") + " at " + std::to_string(c.dpi));
    SetDpi(c.dpi);
    SetSelfSharing(c.owner);
    log_.Clear();
    auto* client = Client(c.owner);
    const std::string handle = std::to_string(reinterpret_cast<intptr_t>(client->GetHWND()));
    std::vector<std::string> expected = {c.owner ? "selectOwner(1001)" : "selectOwner(2002)", "setCallback(set)",
                                         c.owner ? "setRoleType(0)" : "setRoleType(2)", "open(" + handle + ")",
                                         "setFillType(1)"};
    if (c.owner) expected.push_back("setCanvasSize(1600x900,1)");
    expected.push_back("setOption(id=10, size=8, value=" + Hex({c.fontSize, 2}) + ")");
    for (int id : {6, 7, 9, 9}) expected.push_back("setOption(id=" + std::to_string(id) + ", size=1, value=01)");
    // The opening runs inside the window's creation; the tool windows' calls may follow.
    const auto calls = Take();
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(expected.size())), expected);
    EXPECT_TRUE(log_.Has(std::string(" ret = 0 selfShare ? ") + (c.owner ? "1" : "0"), qevlog::info));
    EXPECT_TRUE(log_.Has("rtcWhiteboard->open para = 0X", qevlog::info));
    ASSERT_TRUE(ToolsUp(client));
    client->CloseWhiteboard();
    DestroyAndDeleteWindow(client);
    Forget(client);
    Take();
  }
}

TEST_F(BoardTest, NoWhiteboardOrARefusedOpenLeavesAnEmptyWindow) {
  SetSelfSharing(false);
  // No meeting object: no facade.
  engine_->uninit();
  auto* noFacade = Client(false);
  // A meeting that has not joined: no engine whiteboard.
  ASSERT_EQ(engine_->init(&view_, "app", "https://media.example"), 0);
  auto* noBoard = Client(false);
  Join();
  orvortc::sim::setNextResult("whiteboard.open", -3);
  auto* refused = Client(false);
  const auto calls = Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "setRoleType(2)");  // the refused open runs nothing, the sequence stops
  enginetest::Drain();
  AdvanceMs(100, 20);
  for (auto* c : {noFacade, noBoard, refused}) {
    EXPECT_EQ(c->GetToolsWnd(), nullptr);
    EXPECT_EQ(c->GetScaleToolWnd(), nullptr);
  }
  // Closing a client that registered with the engine takes the callback back, and nothing else.
  refused->CloseWhiteboard();
  EXPECT_EQ(Take(), std::vector<std::string>{"setCallback(none)"});
  noFacade->CloseWhiteboard();
  EXPECT_TRUE(Take().empty());
}

TEST_F(BoardTest, RenderWindowBringsTheToolWindows) {
  Join();
  for (bool twoMonitors : {false, true}) {
    SCOPED_TRACE(twoMonitors ? "two monitors" : "one monitor");
    if (twoMonitors) {
      auto m = desktop::defaultMonitors();
      auto second = m[0];
      second.rcMonitor = {1920, 0, 3840, 1080};
      second.rcWork = {1920, 0, 3840, 1040};
      second.primary = false;
      second.device = L"\\\\.\\DISPLAY2";
      m.push_back(second);
      desktop::setMonitors(m);
    }
    for (bool owner : {true, false}) {
      SCOPED_TRACE(owner ? "owner" : "viewer");
      SetSelfSharing(owner);
      WindowsSeen seen;
      HWND toolOwner = Host(50, 50, 300, 200);
      auto* client = new qevWhiteBoardClientWnd(owner);
      clients_.push_back(client);
      client->SetToolOwner(toolOwner);
      client->CreateNative(main_->videoView, L"whiteboard_client", WS_CHILD | WS_VISIBLE, RECT{0, 0, 640, 360});
      ASSERT_TRUE(ToolsUp(client));
      HWND render = client->GetRenderWindow();
      ASSERT_TRUE(::IsWindow(render));
      EXPECT_EQ(::GetParent(render), client->GetHWND());
      HWND zoom = client->GetScaleToolWnd()->GetHWND();
      HWND bar = client->GetToolsWnd()->GetHWND();
      wchar_t name[64];
      ::GetWindowTextW(zoom, name, 64);
      EXPECT_EQ(std::wstring(name), L"whiteboard_tools_scale_wnd");
      ::GetWindowTextW(bar, name, 64);
      EXPECT_EQ(std::wstring(name), L"whiteboard_tools_wnd");
      for (HWND h : {zoom, bar}) {
        const LONG style = ::GetWindowLongW(h, GWL_STYLE);
        EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), LONG(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
        EXPECT_EQ(style & WS_CHILD, 0);
        EXPECT_EQ(::GetWindow(h, GW_OWNER), ::GetAncestor(render, GA_ROOT));  // owned through the render window
      }
      EXPECT_EQ((::GetWindowLongW(bar, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, twoMonitors);
      EXPECT_EQ(::IsWindowVisible(bar) != FALSE, owner);
      EXPECT_TRUE(::IsWindowVisible(zoom));
      ASSERT_EQ(seen.Count(132149), 1);
      EXPECT_EQ(seen.render, render);
      EXPECT_EQ(seen.zoom, zoom);
      // The zoom tool covers the surface and follows it.
      EXPECT_EQ(WindowRect(zoom).left, WindowRect(client->GetHWND()).left);
      client->MoveToRect(RECT{10, 20, 330, 200});
      EXPECT_EQ(WindowRect(zoom).right - WindowRect(zoom).left, 320);
      EXPECT_EQ(WindowRect(zoom).top, WindowRect(client->GetHWND()).top);
      // Closing with tool windows closes the engine's whiteboard; its render window goes.
      Take();
      client->CloseWhiteboard();
      EXPECT_EQ(Take(), (std::vector<std::string>{"setCallback(none)", "close()"}));
      EXPECT_FALSE(::IsWindow(render));
      EXPECT_FALSE(::IsWindowVisible(client->GetHWND()));
      DestroyAndDeleteWindow(client);
      Forget(client);
      Pump();
    }
  }
}

// Without the main window answering 132097 no tool windows are made.
TEST_F(BoardTest, NoMainWindowNoToolWindows) {
  Join();
  HWND parent = Host(0, 0, 640, 360);
  main_.reset();
  auto* client = Client(true, parent);
  ASSERT_TRUE(Until([&] { return client->GetRenderWindow() != nullptr; }));
  enginetest::Drain();
  EXPECT_EQ(client->GetToolsWnd(), nullptr);
  EXPECT_TRUE(::IsWindow(client->GetRenderWindow()));
}

TEST_F(BoardTest, AnnotationRequestsAnswersAndSettings) {
  Join();
  ConnectService();
  SetSelfSharing(false);
  auto* client = Client(false);
  ASSERT_TRUE(ToolsUp(client));
  HWND bar = client->GetToolsWnd()->GetHWND();
  auto& center = qevUIMsgCenter::GetInstance();
  Take();
  Annotations();
  struct Step {
    const char* what;
    std::function<void()> send;
    bool barShown;
    std::vector<std::string> board;
    std::vector<std::string> service;
    bool toast;
  };
  const std::vector<Step> steps = {
      {"request while watching", [&] { center.SendMsg(132143, nullptr, 0, true, 0); }, false, {}, {"mc_startShareAnnotation"}, false},
      {"granted with 10 annotators", [&] { center.SendMsg(132144, reinterpret_cast<void*>(1), 10, true, 0); }, false, {}, {}, true},
      {"refused", [&] { center.SendMsg(132144, nullptr, 3, true, 0); }, false, {}, {}, true},
      {"granted with 9 annotators", [&] { center.SendMsg(132144, reinterpret_cast<void*>(1), 9, true, 0); }, true,
       {"setRoleType(1)", "setStamp(meet_white_board_triangle1.png)"}, {}, false},
      {"request while annotating stops", [&] { center.SendMsg(132143, nullptr, 0, true, 0); }, false, {"setRoleType(2)"},
       {"mc_stopShareAnnotation"}, false},
      {"show names", [&] { center.SendMsg(132145, nullptr, 1, true, 0); }, false,
       {"setOption(id=6, size=1, value=01)", "setOption(id=7, size=1, value=01)"}, {}, false},
      {"hide names", [&] { center.SendMsg(132145, reinterpret_cast<void*>(1), 0, true, 0); }, false,
       {"setOption(id=6, size=1, value=00)", "setOption(id=7, size=1, value=00)"}, {}, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 2);
    s.send();
    Pump();
    EXPECT_EQ(::IsWindowVisible(bar) != FALSE, s.barShown);
    EXPECT_EQ(Take(), s.board);
    EXPECT_TRUE(Until([&] { return sessionkit::sim::countCalls("mc_startShareAnnotation") + sessionkit::sim::countCalls("mc_stopShareAnnotation") >= int(s.service.size()); }));
    EXPECT_EQ(Annotations(), s.service);
    const auto toasts = Toasts();
    EXPECT_EQ(std::find(toasts.begin(), toasts.end(), L"T30023") != toasts.end(), s.toast);
  }
  // The second screen's minimising hides the tools and stops without touching the role.
  center.SendMsg(132144, reinterpret_cast<void*>(1), 0, true, 0);
  Take();
  Annotations();
  client->StopAnnotationTools();
  EXPECT_FALSE(::IsWindowVisible(bar));
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(Until([] { return sessionkit::sim::countCalls("mc_stopShareAnnotation") == 1; }));
  qevNotifyMessageManager::GetInstance()->DestroyWindows();
  DisconnectService();
}

// The engine's picture is moved to the chosen path: a name outside GBK, a Documents folder on
// another file system; a cancel removes it; a move that fails is logged with the system code.
TEST_F(BoardTest, SnapshotSave) {
  struct stat a {}, b {};
  const bool otherFs = ::stat(docs_.c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev;
  const fs::path documents = otherFs ? fs::path("/dev/shm") / ("wb_docs_" + std::to_string(::getpid())) : docs_ / "Documents";
  fs::create_directories(documents);
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  const fs::path temp = docs_ / "engine_tmp";
  fs::create_directories(temp);
  Join();
  SetSelfSharing(true);
  auto* client = Client(true);
  ASSERT_TRUE(ToolsUp(client));
  const fs::path start = fs::current_path();
  // The engine writes a picture into the temporary folder; the save dialog proposes its name.
  auto snap = [&]() -> fs::path {
    Board()->snapshot(1, temp.c_str());
    EXPECT_TRUE(Until([&] { return !dlg::requests().empty(); }));
    const auto r = dlg::requests();
    return r.empty() ? fs::path() : temp / r.back().proposedName;
  };
  const fs::path chosen = documents / "halvora" / "\xe7\x99\xbd\xe6\x9d\xbf\xf0\x9f\x98\x80 \xea\xb0\x80.pgm";
  dlg::scriptAnswers({qev::text::toWide(chosen.string())});
  const fs::path first = snap();
  const auto r = dlg::requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].save);
  EXPECT_EQ(r[0].owner, client->GetRenderWindow());
  EXPECT_EQ(r[0].title, L"\u4fdd\u5b58");
  EXPECT_EQ(r[0].initialFolder, documents.wstring() + L"/halvora/");
  EXPECT_EQ(first.extension(), ".pgm");
  EXPECT_EQ(r[0].flags, DWORD(OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
  ASSERT_EQ(r[0].filters.size(), 1u);
  EXPECT_EQ(r[0].filters[0].first, L"\u6240\u6709\u6587\u4ef6");
  EXPECT_TRUE(fs::is_directory(documents / "halvora"));
  EXPECT_TRUE(fs::exists(chosen));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(fs::current_path(), start);

  // A cancel removes the engine's picture from the temporary folder: nobody else would.
  dlg::reset();
  dlg::scriptAnswers({std::nullopt});
  const fs::path second = snap();
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(fs::current_path(), start);

  // The same name again (the dialog asked before replacing it): the new picture replaces the
  // old one, nothing stays in the temporary folder, and nothing is reported.
  std::ofstream(chosen, std::ios::binary | std::ios::trunc) << "an older picture";
  dlg::reset();
  const size_t boxesBefore = desktop::messageBoxes().size();
  dlg::scriptAnswers({qev::text::toWide(chosen.string())});
  const fs::path again = snap();
  EXPECT_FALSE(fs::exists(again));
  EXPECT_GT(fs::file_size(chosen), std::string("an older picture").size());
  EXPECT_EQ(desktop::messageBoxes().size(), boxesBefore);

  // A folder that does not exist: the move fails, is logged with the code and told to the user,
  // and the picture does not stay in the temporary folder.
  dlg::reset();
  log_.Clear();
  dlg::scriptAnswers({qev::text::toWide((documents / "missing" / "x.pgm").string())});
  const fs::path third = snap();
  EXPECT_FALSE(fs::exists(third));
  EXPECT_TRUE(log_.Has("move failed error=3", qevlog::error));
  const auto boxes = desktop::messageBoxes();
  ASSERT_EQ(boxes.size(), boxesBefore + 1);
  EXPECT_EQ(boxes.back().owner, client->GetRenderWindow());
  EXPECT_EQ(boxes.back().text, L"\u5feb\u7167\u4fdd\u5b58\u5931\u8d25");
  EXPECT_TRUE(boxes.back().type & MB_ICONERROR);
  EXPECT_TRUE(fs::is_empty(temp));
  fs::remove_all(documents);
}

// The save dialog starts in the Documents folder whatever its letters, in the ANSI code page the
// folder is held in (the default GBK, or another page the machine is set to).
TEST_F(BoardTest, SnapshotFolderOfEveryCodePage) {
  struct Case {
    UINT codePage;
    const char* folder;
  } cases[] = {
      {936, "\xe6\x96\x87\xe6\xa1\xa3"},  // 文档
      {1252, "Caf\xc3\xa9"},                // Café
  };
  Join();
  SetSelfSharing(true);
  auto* client = Client(true);
  ASSERT_TRUE(ToolsUp(client));
  const fs::path temp = docs_ / "engine_tmp";
  fs::create_directories(temp);
  const UINT before = qev::text::ansiCodePage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    ASSERT_TRUE(qev::text::setAnsiCodePage(c.codePage));
    const fs::path documents = docs_ / c.folder;
    fs::create_directories(documents);
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    dlg::reset();
    dlg::scriptAnswers({std::nullopt});
    Board()->snapshot(1, temp.c_str());
    const bool asked = Until([&] { return !dlg::requests().empty(); });
    qev::text::setAnsiCodePage(before);
    ASSERT_TRUE(asked);
    EXPECT_EQ(dlg::requests()[0].initialFolder, qev::text::toWide(documents.string()) + L"/halvora/");
  }
  ::setenv("XDG_DOCUMENTS_DIR", docs_.c_str(), 1);
}

// A closed and deleted client hears nothing more: the engine's thread keeps emitting, tasks posted
// before the deletion run later, the render window is destroyed. (The sanitizer build catches a
// freed client being touched.)
TEST_F(BoardTest, NothingReachesAClosedClient) {
  Join();
  for (bool withTools : {false, true}) {
    SCOPED_TRACE(withTools ? "with tool windows" : "without tool windows");
    SetSelfSharing(true);
    HWND parent = Host(0, 0, 640, 360);
    if (!withTools) main_.reset();  // no main window: no tool windows
    auto* client = Client(true, parent);
    ASSERT_TRUE(Until([&] { return client->GetRenderWindow() != nullptr; }));
    if (withTools) {
      ASSERT_TRUE(ToolsUp(client));
    }
    HWND render = client->GetRenderWindow();
    Take();
    // Reports already on their way from the engine's thread.
    std::thread([&] {
      client->onZoomScaleChanged(1.5f);
      client->onPageNumberChanged(1, 3);
      client->onSnapshotComplete(0, "/nonexistent/x.pgm");
      client->onRenderWindowCreated(static_cast<int32_t>(reinterpret_cast<intptr_t>(render)));
    }).join();
    client->CloseWhiteboard();
    std::vector<std::string> expected{"setCallback(none)"};
    if (withTools) expected.push_back("close()");
    EXPECT_EQ(Take(), expected);
    DestroyAndDeleteWindow(client);
    Forget(client);
    // The engine goes on: zoom and pages change, the render window is destroyed.
    Board()->setZoomScale(2.0f);
    Board()->addPage(1);
    Board()->close();
    enginetest::Drain();
    AdvanceMs(50, 10);
    EXPECT_TRUE(dlg::requests().empty());
    EXPECT_FALSE(::IsWindow(render));
    if (!withTools) main_ = std::make_unique<FakeMainWindow>();
  }
}

// The render window gone: a viewer tells the main window (132210), an owner does not.
TEST_F(BoardTest, RenderWindowGone) {
  Join();
  for (bool owner : {true, false}) {
    SetSelfSharing(owner);
    WindowsSeen seen;
    auto* client = Client(owner);
    ASSERT_TRUE(ToolsUp(client));
    Board()->close();
    ASSERT_TRUE(Until([&] { return client->GetRenderWindow() == nullptr; }));
    enginetest::Drain();
    EXPECT_EQ(seen.Count(132210), owner ? 0 : 1);
    DestroyAndDeleteWindow(client);
    Forget(client);
  }
}

// A viewer's surface turns presses into 132178 and moves into 132100 (queued) and passes nothing
// on; the owner's surface only sends 132178.
TEST_F(BoardTest, SurfaceMouseMessages) {
  Join();
  for (bool owner : {false, true}) {
    SetSelfSharing(owner);
    auto* client = Client(owner);
    WindowsSeen seen;
    EXPECT_EQ(::SendMessageW(client->GetHWND(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5)), 0);
    ::SendMessageW(client->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
    EXPECT_EQ(::SendMessageW(client->GetHWND(), WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(::IsWindow(client->GetHWND()));
    EXPECT_TRUE(seen.ids.empty());  // queued
    AdvanceMs(20, 5);
    EXPECT_EQ(seen.Count(132178), 1);
    EXPECT_EQ(seen.Count(132100), owner ? 0 : 1);
    DestroyAndDeleteWindow(client);
    Forget(client);
  }
}

TEST_F(BoardTest, PopupGeometryButtonsAndMessages) {
  Join();
  SetSelfSharing(true);
  for (UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    SetDpi(dpi);
    auto* popup = qevWhiteBoardWnd::GetInstance(true);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(qevWhiteBoardWnd::GetInstance(false), popup);
    HWND h = popup->GetHWND();
    wchar_t title[64];
    ::GetWindowTextW(h, title, 64);
    EXPECT_EQ(std::wstring(title), L"white board wnd");
    EXPECT_FALSE(::IsWindowVisible(h));
    EXPECT_EQ(::GetWindowLongW(h, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_EQ(Text(popup->m_pm, L"lbl_title"), L"T508");
    const int strip = int(std::ceil(40 * GetDpiScale()));
    for (SIZE size : {SIZE{1280, 760}, SIZE{800, 700}, SIZE{1600, 500}}) {
      SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
      ::SetWindowPos(h, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
      Pump();
      RECT client{};
      ::GetClientRect(h, &client);
      RECT board = WindowRect(popup->GetClient()->GetHWND());
      POINT org{0, 0};
      ::ClientToScreen(h, &org);
      board = {board.left - org.x, board.top - org.y, board.right - org.x, board.bottom - org.y};
      const int w = board.right - board.left, ht = board.bottom - board.top;
      EXPECT_LE(std::abs(w * 9 - ht * 16), 16);
      const int areaH = client.bottom - strip;
      EXPECT_TRUE(w == client.right || ht == areaH);
      EXPECT_LE(std::abs((board.left - client.left) - (client.right - board.right)), 1);
      EXPECT_LE(std::abs((board.top - strip) - (client.bottom - board.bottom)), 1);
    }
    // Maximised: the monitor's work area, not the screen; the title strip's double click toggles.
    ::ShowWindow(h, SW_SHOW);
    auto* max = static_cast<DuiLib::COptionUI*>(popup->m_pm.FindControl(L"btn_max"));
    ::SendMessageW(h, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Pump();
    EXPECT_TRUE(::IsZoomed(h));
    EXPECT_TRUE(max->IsSelected());
    const RECT work = GetMonitorRectOfWindow(h, true);
    const RECT r = WindowRect(h);
    EXPECT_EQ(r.right - r.left, work.right - work.left);
    EXPECT_EQ(r.bottom - r.top, work.bottom - work.top);
    ::SendMessageW(h, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Pump();
    EXPECT_FALSE(::IsZoomed(h));
    EXPECT_FALSE(max->IsSelected());
    // 132269 is answered with the pop-up; its close button asks to stop sharing (queued).
    HWND answered = nullptr;
    qevUIMsgCenter::GetInstance().SendMsg(132269, &answered, 0, true, 0);
    EXPECT_EQ(answered, h);
    WindowsSeen seen;
    Click(popup->m_pm.FindControl(L"btn_close"));
    EXPECT_EQ(seen.Count(132127), 0);
    AdvanceMs(20, 5);
    EXPECT_EQ(seen.Count(132127), 1);
    EXPECT_TRUE(::IsWindow(h));
    // Closing the share closes the whiteboard and the window; the object waits for the next force.
    ASSERT_TRUE(ToolsUp(popup->GetClient()));
    Take();
    popup->CloseWhiteboardWindow();
    Pump();
    EXPECT_EQ(Take(), (std::vector<std::string>{"setCallback(none)", "close()"}));
    EXPECT_FALSE(::IsWindow(h));
    answered = nullptr;
    qevUIMsgCenter::GetInstance().SendMsg(132269, &answered, 0, true, 0);
    EXPECT_EQ(answered, nullptr);
  }
}

// Two members on one board: pages added by another member's engine and the owner's zoom reach the
// local annotating viewer's windows.
TEST_F(BoardTest, AcrossMembersOfTheRoom) {
  Join();
  main_->AddMember(kSharer, "Sharer");
  SetSelfSharing(false);
  enginetest::Peer sharer(kRoom, kSharer, "Sharer");
  ASSERT_TRUE(enginetest::RoomHas(kRoom, 2));
  auto* board = sharer.meeting->getWhiteboard()->getRtcWhiteboard();
  ASSERT_NE(board, nullptr);
  board->setRoleType(orvortc::kWhiteboardRoleOwner);
  auto* client = Client(false);
  ASSERT_TRUE(ToolsUp(client));
  qevUIMsgCenter::GetInstance().SendMsg(132144, reinterpret_cast<void*>(1), 1, true, 0);  // annotating
  ASSERT_TRUE(::IsWindowVisible(client->GetToolsWnd()->GetHWND()));
  board->addPage(1);
  auto& tools = client->GetToolsWnd()->GetPaintManager();
  EXPECT_TRUE(Until([&] { return Text(tools, L"lbl_page_info") == L"2 / 2"; })) << Utf8Of(Text(tools, L"lbl_page_info"));
  board->setZoomScale(1.5f);
  auto& zoom = client->GetScaleToolWnd()->GetPaintManager();
  EXPECT_TRUE(Until([&] { return Text(zoom, L"btn_scale_num") == L"150%"; })) << Utf8Of(Text(zoom, L"btn_scale_num"));
  client->CloseWhiteboard();
}

TEST_F(BoardTest, RegisteredSeams) {
  RegisterWhiteboardViews();
  auto* made = CreateWhiteBoardClient(0);
  ASSERT_NE(dynamic_cast<qevWhiteBoardClientWnd*>(made), nullptr);
  EXPECT_FALSE(static_cast<qevWhiteBoardClientWnd*>(made)->IsSelfShare());
  delete made;
  EXPECT_EQ(qev::mainui::GetWhiteboardWindow(), nullptr);
  auto* popup = qevWhiteBoardWnd::GetInstance(true);
  EXPECT_EQ(qev::mainui::GetWhiteboardWindow(), popup->GetHWND());
  SetWhiteBoardClientCreator(nullptr);
  qev::mainui::SetWhiteboardWindowGetter(nullptr);
}

}  // namespace
}  // namespace wbtest
