// The bar over a share another member of the room shows: its text by share state and content
// kind (bounded, the sharer's name never shaping it), its buttons per kind, the annotation switch,
// the big-video button, the view menu, the shared document opened only when it is a document,
// and, through the real meeting window and second screen, its creation, placement, caption drag
// and double click.
#include <qevgallery/gallery_blocks.h>
#include <qevgallery/second_screen.h>
#include <qevmain/main_widget.h>
#include <qevsdk/config_files.h>
#include <qevsdk/notify_message_manager.h>
#include <qevshare/share_viewer_toolbar.h>
#include <qevshare/share_views.h>
#include <qevshare/view_share_menu.h>
#include <win32/shell_test.h>

#include <atomic>
#include <mutex>

#include "qevtestbed/gallery_testbed.h"
#include "qevtestbed/main_testbed.h"
#include "qevtestbed/monitors.h"
#include "share_ui_testbed.h"
#include <textraster/testing.h>

namespace shareuitest {
namespace {

using qev::textraster::testing::TextWidth;

using gallerytest::GalleryTest;
namespace fs = std::filesystem;

constexpr uint64_t kAnn = 2002;

std::vector<std::pair<int, std::wstring>> ViewerTexts(std::wstring running66 = L"T20166[%s]") {
  return {{20155, L"T20155[%s]"}, {20157, L"T20157[%s]"}, {20165, L"T20165[%s]"}, {20166, std::move(running66)},
          {20167, L"T20167[%s]"}, {20168, L"T20168[%s]"}, {20169, L"T20169[%s]"}};
}

class ViewerToolBarTest : public GalleryTest {
 protected:
  void SetUp() override {
    GalleryTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(ViewerTexts());
    dir_ = fs::path(::testing::TempDir()) / ("viewer_bar_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
    fs::create_directories(dir_);
    UiConfig::GetInstance().SetPath((dir_ / "uiconfig.ini").string());
    AppConfig::GetInstance().SetPath((dir_ / "config.ini").string());
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
    ShareState(4, 0);
  }
  void TearDown() override {
    DestroyAndDeleteWindow(bar_);
    bar_ = nullptr;
    DestroyAndDeleteWindow(realMain_);
    realMain_ = nullptr;
    DestroyAndDeleteWindow(second_);
    second_ = nullptr;
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    qev::mainui::ClearChildCreators();
    auto ci = CommonInfo::GetInstance();
    ShareState(4, 0);
    ci->SetShareUserId(0);
    ci->SetShareActive(false);
    ci->SetDualDisplay(false);
    ci->SetContentShareText("");
    ci->SetSecondScreenFlag(false);
    desktop::setMonitors(desktop::defaultMonitors());
    shell_test::setLaunchObserver({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
    GalleryTest::TearDown();
  }
  // Ann joins the room and shares her screen there.
  void AnnShares() {
    JoinRoom();
    auto& ann = AddPeer(kAnn, "Ann");
    ASSERT_TRUE(ann.StartShare());
  }
  static void ShareState(int state, int kind) {
    auto ci = CommonInfo::GetInstance();
    ci->SetShareState(state);
    ci->SetShareContentType(kind);
  }
  // The state as the meeting window records it, then its queued state message.
  void Watch(int state, int kind, uint64_t sharer = kAnn) {
    CommonInfo::GetInstance()->SetShareUserId(sharer);
    ShareState(state, kind);
    qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, false, 10);
    AdvanceMs(20, 10);
  }
  // The bar as the meeting window makes it, here in the fake meeting window (800 x 600 at 100, 100).
  qevShareViewerToolBar* MakeBar(HWND parent = nullptr) {
    bar_ = new qevShareViewerToolBar(nullptr);
    EXPECT_NE(bar_->CreateNative(parent ? parent : main_->hwnd, L"ViewToolBar", WS_CHILD,
                                 WS_EX_NOACTIVATE | WS_EX_NOPARENTNOTIFY),
              nullptr);
    ::ShowWindow(bar_->GetHWND(), SW_SHOWNOACTIVATE);
    Pump();
    return bar_;
  }
  DuiLib::CPaintManagerUI& Pm() { return bar_->GetPaintManager(); }
  std::wstring BarText(const wchar_t* name) { return Text(Pm(), name); }
  bool Shown(const wchar_t* name) { return Visible(Pm(), name); }
  // A click apart from the one before (two quick ones make a double click, which the bar swallows).
  void Click(const wchar_t* name) {
    AdvanceMs(1000, 1000);
    ClickControl(bar_->GetHWND(), Pm(), Find(Pm(), name));
  }
  // The bar's rectangle in its parent's coordinates.
  RECT BarRect() {
    RECT rc = WindowRect(bar_->GetHWND());
    POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
    ::ScreenToClient(::GetParent(bar_->GetHWND()), &tl);
    ::ScreenToClient(::GetParent(bar_->GetHWND()), &br);
    return {tl.x, tl.y, br.x, br.y};
  }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }

  fs::path dir_;
  qevShareViewerToolBar* bar_ = nullptr;
  qevMeetingMainWidget* realMain_ = nullptr;
  qevSecondScreenWnd* second_ = nullptr;
  static inline int counter_ = 0;
};

// Width of a label's text in the layout's font with its padding.
int LabelWidth(const std::wstring& text, int padding) { return TextWidth("Microsoft YaHei", 12, text) + padding; }

TEST_F(ViewerToolBarTest, TextByShareStateAndContentKind) {
  AnnShares();
  MakeBar();
  EXPECT_EQ(BarText(L"share_user_label"), L"T440");
  EXPECT_EQ(BarText(L"share_option"), L"T441");
  EXPECT_EQ(BarText(L"share_user_label_pause"), L"T442");
  EXPECT_FALSE(Shown(L"share_annotation"));
  EXPECT_FALSE(Shown(L"cancel_big_video"));
  EXPECT_FALSE(Shown(L"onlinedoc_container"));
  struct Case {
    int state, kind;
    std::wstring text;
    bool running;
  } cases[] = {
      {0, 0, L"T20165[Ann]", true}, {2, 1, L"T20166[Ann]", true}, {0, 2, L"T20168[Ann]", true},
      {2, 3, L"T20169[Ann]", true}, {0, 4, L"T20167[Ann]", true}, {0, 5, L"T20157[Ann]", true},
      {2, 9, L"T20165[Ann]", true}, {0, -1, L"T20165[Ann]", true}, {1, 2, L"T20155[Ann]", false},
  };
  for (auto& c : cases) {
    Watch(c.state, c.kind);
    const wchar_t* label = c.running ? L"share_user_label" : L"share_user_label_pause";
    EXPECT_EQ(BarText(label), c.text) << c.state << "/" << c.kind;
    EXPECT_EQ(Shown(L"container_toolbar"), c.running) << c.state << "/" << c.kind;
    EXPECT_EQ(Shown(L"container_toolbar_pause"), !c.running) << c.state << "/" << c.kind;
    // Running: the text and the options button (80); paused: the paused text alone. Centred at
    // the top of the 800-pixel meeting window.
    const int width = c.running ? LabelWidth(c.text, 20) + 80 : LabelWidth(c.text, 24);
    const RECT rc = BarRect();
    EXPECT_EQ(rc.right - rc.left, width) << c.state << "/" << c.kind;
    EXPECT_EQ(rc.left, (800 - width) / 2) << c.state << "/" << c.kind;
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.bottom - rc.top, 32);
  }
  // No share, or a sharer without a member record: the text stays.
  Watch(0, 1);
  Watch(4, 0);
  EXPECT_EQ(BarText(L"share_user_label"), L"T20166[Ann]");
  EXPECT_TRUE(Shown(L"container_toolbar"));
  Watch(1, 1, 4242);
  EXPECT_EQ(BarText(L"share_user_label"), L"T20166[Ann]");
  EXPECT_TRUE(Shown(L"container_toolbar"));
}

TEST_F(ViewerToolBarTest, SharersNameIsBoundedAndNeverShapesTheText) {
  // A pattern text with more conversions than arguments, as a tampered language file may hold.
  lang_.reset();
  lang_ = std::make_unique<LanguageFixture>(ViewerTexts(L"T20166 %s %n %s %d %% end"));
  std::string name;
  for (int i = 0; i < 300; ++i) name += "\xE5\x90\x8D";  // U+540D, 300 times
  main_->AddMember(kAnn, "%s%n%d");
  MakeBar();
  Watch(0, 1);
  EXPECT_EQ(BarText(L"share_user_label"), L"T20166 %s%n%d %n %s %d % end");
  main_->AddMember(kAnn + 1, name);
  Watch(0, 0, kAnn + 1);
  const std::wstring text = BarText(L"share_user_label");
  ASSERT_EQ(text.size(), qevShareViewerToolBar::kMaxTextLength);
  EXPECT_EQ(text.substr(0, 7), L"T20165[");
  EXPECT_EQ(text.substr(7), std::wstring(248, L'\x540D'));
  Watch(1, 0, kAnn + 1);
  EXPECT_EQ(BarText(L"share_user_label_pause").size(), qevShareViewerToolBar::kMaxTextLength);
}

TEST_F(ViewerToolBarTest, ButtonsByContentKind) {
  MakeBar();
  struct Case {
    int kind;
    bool doc, annotation, option;
    const wchar_t* optionControl;
  } cases[] = {
      {3, true, false, false, L"onlinedoc_container"}, {4, false, true, false, L"share_annotation"},
      {0, false, false, true, L"share_option"},        {1, false, false, true, L"share_option"},
      {2, false, false, true, L"share_option"},        {5, false, false, true, L"share_option"},
      {-1, false, false, true, L"share_option"},       {6, false, false, true, L"share_option"},  // unchanged
  };
  for (auto& c : cases) {
    ShareState(0, c.kind);
    bar_->UpdateAnnotationButton();
    EXPECT_EQ(Shown(L"onlinedoc_container"), c.doc) << c.kind;
    EXPECT_EQ(Shown(L"share_annotation"), c.annotation) << c.kind;
    EXPECT_EQ(Shown(L"share_option"), c.option) << c.kind;
    ASSERT_NE(bar_->GetOptionControl(), nullptr);
    EXPECT_EQ(std::wstring(bar_->GetOptionControl()->GetName().GetData()), c.optionControl) << c.kind;
    if (c.annotation) {
      EXPECT_EQ(BarText(L"share_annotation"), L"T326");
    }
  }
  // Nothing to anchor the menu on: the hidden annotation button, with an error line.
  log_.Clear();
  bar_->SetBigVideoMode(true);
  EXPECT_EQ(std::wstring(bar_->GetOptionControl()->GetName().GetData()), L"share_annotation");
  EXPECT_TRUE(log_.Has("not found correct control", qevlog::error));
}

TEST_F(ViewerToolBarTest, AnnotationSwitchAndBigVideo) {
  QueuedMessages q({132143, 134672});
  MakeBar();
  ShareState(0, 4);
  bar_->UpdateAnnotationButton();
  Click(L"share_annotation");
  EXPECT_EQ(BarText(L"share_annotation"), L"T327");
  EXPECT_TRUE(bar_->IsAnnotating());
  EXPECT_EQ(q.Take(), std::vector<std::string>{"132143:0"});
  Click(L"share_annotation");
  EXPECT_EQ(BarText(L"share_annotation"), L"T326");
  EXPECT_FALSE(bar_->IsAnnotating());
  EXPECT_EQ(q.Take(), std::vector<std::string>{"132143:0"});
  // A state message for the whiteboard changes nothing of the switch.
  qevUIMsgCenter::GetInstance().SendMsg(132143, nullptr, 0, true, 0);
  EXPECT_FALSE(bar_->IsAnnotating());
  q.Take();

  // Big video: its button replaces the options button; a click gives the big video back.
  ShareState(0, 1);
  bar_->UpdateAnnotationButton();
  bar_->SetBigVideoMode(true);
  EXPECT_FALSE(Shown(L"share_option"));
  EXPECT_TRUE(Shown(L"cancel_big_video"));
  Click(L"cancel_big_video");
  EXPECT_TRUE(Shown(L"share_option"));
  EXPECT_FALSE(Shown(L"cancel_big_video"));
  EXPECT_EQ(q.Take(), std::vector<std::string>{"134672:0"});

  // Unsubscribed: annotation off, the first text, no big video.
  ShareState(0, 4);
  bar_->UpdateAnnotationButton();
  Click(L"share_annotation");
  bar_->SetBigVideoMode(true);
  bar_->ResetAnnotationButton();
  EXPECT_FALSE(bar_->IsAnnotating());
  EXPECT_EQ(BarText(L"share_annotation"), L"互动批注");
  EXPECT_FALSE(Shown(L"cancel_big_video"));
  EXPECT_TRUE(Shown(L"share_option"));
  q.Take();
}

TEST_F(ViewerToolBarTest, OptionsMenuOpensUnderTheOptionControlAndIsKept) {
  AnnShares();
  MakeBar();
  Watch(0, 1);
  Click(L"share_option");
  qevViewShareMenu* menu = bar_->GetViewShareMenu();
  ASSERT_NE(menu, nullptr);
  HWND m = menu->GetHWND();
  wchar_t name[64] = {};
  ::GetWindowTextW(m, name, 63);
  EXPECT_STREQ(name, L"qevViewShareMenu");
  EXPECT_TRUE(::IsWindowVisible(m));
  EXPECT_NE(::GetWindowLongW(m, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(menu->GetMode(), 0);  // no share of the local user's is active
  // Under the options button's left edge, 4 pixels below the bar.
  RECT option = Find(Pm(), L"share_option")->GetPos();
  ClientRectToScreen(bar_->GetHWND(), option);
  const RECT bar = WindowRect(bar_->GetHWND());
  EXPECT_EQ(WindowRect(m).left, option.left);
  EXPECT_EQ(WindowRect(m).top, bar.bottom + 4);
  // Gone with the focus, then opened again as the same menu in the mode the flag gives.
  ::SetFocus(main_->hwnd);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(m));
  CommonInfo::GetInstance()->SetShareActive(true);
  Click(L"share_option");
  EXPECT_EQ(bar_->GetViewShareMenu(), menu);
  EXPECT_TRUE(::IsWindowVisible(m));
  EXPECT_EQ(menu->GetMode(), 1);
  // A zoom choice of the menu reaches the meeting window's message.
  QueuedMessages q({132253});
  menu->Reposition(option.left, bar.top, option.left, bar.bottom, 0);
  ClickControl(m, menu->GetPaintManager(), Find(menu->GetPaintManager(), L"btn_double_size"));
  EXPECT_EQ(q.Take(), std::vector<std::string>{"132253:4"});
}

// The shared document opened from the bar: only after confirmation, and only a document.
TEST_F(ViewerToolBarTest, SharedDocumentOpensOnlyWhenConfirmedAndADocument) {
  AssociationScope assoc(dir_ / "xdg");
  std::mutex mu;
  std::vector<std::string> launched;
  shell_test::setLaunchObserver([&](const std::string& file, DWORD) {
    std::lock_guard lk(mu);
    launched.push_back(file);
  });
  const fs::path pdf = dir_ / "报告.pdf", script = dir_ / "report.sh";
  std::ofstream(pdf) << "%PDF-1.4\n";
  std::ofstream(script) << "#!/bin/sh\necho run\n";
  fs::permissions(script, fs::perms::owner_all);
  MakeBar();
  ShareState(0, 3);
  bar_->UpdateAnnotationButton();
  ASSERT_TRUE(Shown(L"doc_open"));
  struct Case {
    std::string target;
    const wchar_t* answer;
    bool opens;
  } cases[] = {
      {"https://docs.example/d/1?x=y", L"btn_cancel", false},
      {"https://docs.example/d/1?x=y", L"btn_ok", true},
      {pdf.string(), L"btn_ok", true},
      {"file://" + pdf.string(), L"btn_ok", false},
      {script.string(), L"btn_ok", false},
      {"javascript:alert(1)", L"btn_ok", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.target);
    CommonInfo::GetInstance()->SetContentShareText(c.target);
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);  // closes the shown toasts
    qevNotifyMessageManager::GetInstance()->SetOwner(main_->hwnd);
    {
      std::lock_guard lk(mu);
      launched.clear();
    }
    ModalAnswer answer(L"qevDocumentConfirmWnd", c.answer);
    Click(L"doc_open");
    ASSERT_TRUE(answer.answered);
    ASSERT_FALSE(answer.texts.empty());
    EXPECT_EQ(answer.texts[0], L"使用浏览器打开在线文档？");
    EXPECT_EQ(::FindWindowW(L"qevDocumentConfirmWnd", nullptr), nullptr);  // destroyed afterwards
    Pump();
    const bool declined = std::wstring(c.answer) == L"btn_cancel";
    if (c.opens) {
      ASSERT_TRUE(gallerytest::Until([&] {
        std::lock_guard lk(mu);
        return !launched.empty();
      }));
      std::lock_guard lk(mu);
      EXPECT_EQ(launched[0], c.target);
      EXPECT_TRUE(Toasts().empty());
    } else {
      std::lock_guard lk(mu);
      EXPECT_TRUE(launched.empty());
      if (declined) EXPECT_TRUE(Toasts().empty());
      else EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"文档打开失败，5"});
    }
  }
}

// The meeting window makes the bar when it shows Ann's share, keeps it in its title bar and
// centres it in its client region; the bar's free area drags and maximises that window.
class ViewerToolBarMainTest : public ViewerToolBarTest {
 protected:
  void SetUp() override {
    ViewerToolBarTest::SetUp();
    main_->UnregisterAllMsg();  // the real window answers from now on
    qev::win32::net::setConnectedProbe([] { return true; });
    maintest::RegisterDoubles();
    RegisterShareViews();
  }
  void TearDown() override {
    if (realMain_ && filter_) realMain_->m_pm.RemoveMessageFilter(filter_.get());
    ViewerToolBarTest::TearDown();
    qev::win32::net::setConnectedProbe({});
  }
  qevMeetingMainWidget* MakeMain() {
    realMain_ = new qevMeetingMainWidget(true, nullptr);
    realMain_->CreateMeetingMainWidget(&owner_);
    // In the meeting, shown and laid out: the title bar is placed (and shown) by the layout.
    realMain_->SetInMeeting(true);
    ::ShowWindow(realMain_->GetHWND(), SW_SHOW);
    ::MoveWindow(realMain_->GetHWND(), 100, 50, 1280, 720, TRUE);
    Pump();
    EXPECT_TRUE(::IsWindowVisible(realMain_->GetTitleBar()->GetHWND()));
    MemberInfo me, ann;
    me.Id = kSelf;
    me.Name = "Me";
    me.Status = 1;
    ann.Id = kAnn;
    ann.Name = "Ann";
    ann.Status = 1;
    realMain_->OnMemeberLists({me, ann});
    Pump();
    return realMain_;
  }
  // Records the caption presses the meeting window receives.
  struct CaptionPresses : DuiLib::IMessageFilterUI {
    LRESULT MessageHandler(UINT m, WPARAM w, LPARAM, bool& handled) override {
      if (m == WM_NCLBUTTONDOWN && w == HTCAPTION) ++count;
      handled = false;
      return 0;
    }
    int count = 0;
  };
  maintest::RecordingOwner owner_;
  std::unique_ptr<CaptionPresses> filter_;
};

TEST_F(ViewerToolBarMainTest, MadeShownAndPlacedByTheMeetingWindow) {
  AnnShares();
  MakeMain();
  CommonInfo::GetInstance()->SetShareContentType(1);
  realMain_->OnUserShareStateChanged(kAnn, 0);
  AdvanceMs(20, 10);
  bar_ = nullptr;
  auto* bar = dynamic_cast<qevShareViewerToolBar*>(realMain_->GetShareViewerToolbar());
  ASSERT_NE(bar, nullptr);
  HWND h = bar->GetHWND();
  EXPECT_EQ(::GetParent(h), realMain_->GetTitleBar()->GetHWND());
  EXPECT_EQ(bar->GetOwner(), realMain_->GetHWND());
  EXPECT_TRUE(::IsWindowVisible(h));
  EXPECT_EQ(::GetWindowLongW(h, GWL_STYLE) & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_EQ(Text(bar->GetPaintManager(), L"share_user_label"), L"T20166[Ann]");

  // Centred in the window's client region, less a docked side panel.
  auto place = [&] {
    bar->AdjustPosition();
    RECT rc = WindowRect(h);
    POINT tl{rc.left, rc.top};
    ::ScreenToClient(::GetParent(h), &tl);
    return std::make_pair(tl.x, rc.right - rc.left);
  };
  const RECT mainRc = WindowRect(realMain_->GetHWND());
  const int W = mainRc.right - mainRc.left;
  auto [x, w] = place();
  EXPECT_EQ(x, (W - w) / 2);
  auto* panel = dynamic_cast<maintest::PanelDouble*>(realMain_->GetParticipateList());
  ASSERT_NE(panel, nullptr);
  const int panelWidth = WindowRect(panel->GetHWND()).right - WindowRect(panel->GetHWND()).left;
  ASSERT_GT(panelWidth, 0);
  panel->open = true;
  EXPECT_EQ(place().first, (W - panelWidth - w) / 2);
  // Dual display on one monitor: still the region. On two monitors: the owner's client area.
  CommonInfo::GetInstance()->SetDualDisplay(true);
  EXPECT_EQ(place().first, (W - panelWidth - w) / 2);
  qevtestbed::PlugSecondMonitor();
  RECT client{};
  ::GetClientRect(realMain_->GetHWND(), &client);
  EXPECT_EQ(place().first, (client.right - w) / 2);
  CommonInfo::GetInstance()->SetDualDisplay(false);
  panel->open = false;
  desktop::setMonitors(desktop::defaultMonitors());
  AdvanceMs(20, 10);  // the window takes the display change (it shows the share again)

  // Paused and ended as the service reports them.
  realMain_->OnUserShareStateChanged(kAnn, 1);
  AdvanceMs(20, 10);
  EXPECT_TRUE(Visible(bar->GetPaintManager(), L"container_toolbar_pause"));
  EXPECT_EQ(Text(bar->GetPaintManager(), L"share_user_label_pause"), L"T20155[Ann]");
  realMain_->OnUserShareStateChanged(kAnn, 4);
  AdvanceMs(20, 10);
  EXPECT_FALSE(::IsWindowVisible(h));
}

TEST_F(ViewerToolBarMainTest, FreeAreaDragsAndMaximisesTheMeetingWindow) {
  AnnShares();
  MakeMain();
  filter_ = std::make_unique<CaptionPresses>();
  realMain_->m_pm.AddMessageFilter(filter_.get());
  CommonInfo::GetInstance()->SetShareContentType(0);
  realMain_->OnUserShareStateChanged(kAnn, 0);
  AdvanceMs(20, 10);
  auto* bar = dynamic_cast<qevShareViewerToolBar*>(realMain_->GetShareViewerToolbar());
  ASSERT_NE(bar, nullptr);
  auto& pm = bar->GetPaintManager();
  pm.UpdateLayout();
  const POINT label = CentreOf(bar->GetHWND(), Find(pm, L"share_user_label"));
  // A press on the text: the meeting window gets a caption press.
  desktop::injectMouseButton(desktop::MouseButton::Left, true, label);
  desktop::injectMouseButton(desktop::MouseButton::Left, false, label);
  Pump();
  EXPECT_EQ(filter_->count, 1);
  // A press on a button is the button's.
  ClickControl(bar->GetHWND(), pm, Find(pm, L"share_option"));
  EXPECT_EQ(filter_->count, 1);
  ASSERT_NE(bar->GetViewShareMenu(), nullptr);
  ::ShowWindow(bar->GetViewShareMenu()->GetHWND(), SW_HIDE);
  // A double click on the text maximises the window, another restores it.
  ASSERT_FALSE(::IsZoomed(realMain_->GetHWND()));
  AdvanceMs(1000, 1000);  // no double click with the press before
  for (bool zoomed : {true, false}) {
    pm.UpdateLayout();
    const POINT at = CentreOf(bar->GetHWND(), Find(pm, L"share_user_label"));  // the bar follows the window
    desktop::injectClick(desktop::MouseButton::Left, at);
    desktop::injectClick(desktop::MouseButton::Left, at);
    Pump();
    EXPECT_EQ(::IsZoomed(realMain_->GetHWND()) != 0, zoomed);
    AdvanceMs(1000, 1000);
  }
  EXPECT_TRUE(log_.Has("WM_LBUTTONDBLCLK", qevlog::info));
}

// The second screen makes its own bar (owner and parent: itself) and centres it in its client
// area when there are two displays.
TEST_F(ViewerToolBarTest, SecondScreenMakesItsOwnBar) {
  RegisterShareViews();
  RegisterGalleryBlocks();
  qevtestbed::PlugSecondMonitor();
  CommonInfo::GetInstance()->SetDualDisplay(true);
  AnnShares();
  Watch(0, 1);
  second_ = new qevSecondScreenWnd();
  second_->SetContent(1, kAnn);
  ASSERT_NE(second_->Create(nullptr, L"Meeting", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                            WS_EX_WINDOWEDGE, 1920, 0, 1920, 1080),
            nullptr);
  Pump();
  auto* bar = dynamic_cast<qevShareViewerToolBar*>(second_->GetViewerToolBar());
  ASSERT_NE(bar, nullptr);
  HWND h = bar->GetHWND();
  EXPECT_EQ(::GetParent(h), second_->GetHWND());
  EXPECT_EQ(bar->GetOwner(), second_->GetHWND());
  EXPECT_TRUE(::IsWindowVisible(h));
  qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, true, 0);
  EXPECT_EQ(Text(bar->GetPaintManager(), L"share_user_label"), L"T20166[Ann]");
  RECT client{};
  ::GetClientRect(second_->GetHWND(), &client);
  RECT rc = WindowRect(h);
  POINT tl{rc.left, rc.top};
  ::ScreenToClient(second_->GetHWND(), &tl);
  EXPECT_EQ(tl.x, (client.right - (rc.right - rc.left)) / 2);
  EXPECT_EQ(tl.y, 0);
}

}  // namespace
}  // namespace shareuitest
