// The view menu of a share: its size and place per mode (the zoom part always seven option rows,
// the sharer's or the viewer's annotation panel), the zoom choices and annotation options as
// queued UI messages, the annotation entry, options set quietly, and hiding on focus loss.
#include <qevshare/view_share_menu.h>

#include "share_ui_testbed.h"

namespace shareuitest {
namespace {

// The menu over a layout of the test's own.
class MenuWithLayout : public qevViewShareMenu {
 public:
  MenuWithLayout(std::wstring xml, int mode) : qevViewShareMenu(100, 50, 100, 90, mode), xml_(std::move(xml)) {}

 protected:
  DuiLib::CDuiString GetSkinFile() override { return xml_.c_str(); }

 private:
  std::wstring xml_;
};

class ViewShareMenuTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    SetSelf(kSelf);
    owner_ = std::make_unique<FakeMainWindow>();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(menu_);
    menu_ = nullptr;
    owner_.reset();
    auto ci = CommonInfo::GetInstance();
    ci->SetShareState(4);
    ci->SetShareUserId(0);
    FrameTest::TearDown();
  }
  // Opened as the sharer's toolbar opens it: below a button whose bottom is at 90.
  qevViewShareMenu* Open(int mode, qevViewShareMenu* menu = nullptr) {
    DestroyAndDeleteWindow(menu_);
    menu_ = menu ? menu : new qevViewShareMenu(100, 50, 100, 90, mode);
    EXPECT_NE(menu_->Create(owner_->hwnd, qevViewShareMenu::kWindowName, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              nullptr);
    Pump();
    return menu_;
  }
  static void Sharing(bool self) {
    auto ci = CommonInfo::GetInstance();
    ci->SetShareState(self ? 2 : 4);
    ci->SetShareUserId(self ? kSelf : 0);
  }
  bool Shown(const wchar_t* name) { return Visible(menu_->GetPaintManager(), name); }
  RECT Rect() { return WindowRect(menu_->GetHWND()); }
  void Click(const wchar_t* name) {
    ClickControl(menu_->GetHWND(), menu_->GetPaintManager(), Find(menu_->GetPaintManager(), name));
  }
  DuiLib::COptionUI* Option(const wchar_t* name) {
    return static_cast<DuiLib::COptionUI*>(Find(menu_->GetPaintManager(), name));
  }

  static constexpr uint64_t kSelf = 1001;
  std::unique_ptr<FakeMainWindow> owner_;
  qevViewShareMenu* menu_ = nullptr;
};

TEST_F(ViewShareMenuTest, SizeAndPlacePerMode) {
  struct Case {
    int mode;
    bool selfSharing;
    RECT rc;  // screen rectangle
    bool zoom, sharerPanel, viewerPanel;
  } cases[] = {
      {0, false, {100, 94, 260, 304}, true, false, false},  // seven rows of 30
      {0, true, {100, 94, 260, 304}, true, false, false},
      {1, true, {100, 94, 300, 166}, false, true, false},   // the sharer's panel
      {1, false, {100, 94, 280, 158}, false, false, true},  // the viewer's panel
  };
  for (auto& c : cases) {
    Sharing(c.selfSharing);
    Open(c.mode);
    const RECT rc = Rect();
    EXPECT_TRUE(SameRect(rc, c.rc)) << c.mode << c.selfSharing << ": " << RectText(rc);
    EXPECT_TRUE(::IsWindowVisible(menu_->GetHWND()));
    EXPECT_NE(::GetWindowLongW(menu_->GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(Shown(L"view_share_more"), c.zoom);
    EXPECT_EQ(Shown(L"annotation_setting1"), c.sharerPanel);
    EXPECT_EQ(Shown(L"annotation_setting"), c.viewerPanel);
  }
  // The texts of the language file, each on its control.
  Open(0);
  auto& pm = menu_->GetPaintManager();
  EXPECT_EQ(Text(pm, L"share_menu_tips"), L"T320");
  EXPECT_EQ(Text(pm, L"btn_adapt_screen"), L"T321");
  EXPECT_EQ(Text(pm, L"btn_actual_size"), L"T322");
  EXPECT_EQ(Text(pm, L"btn_annotation"), L"T323");
  EXPECT_EQ(Text(pm, L"annotation_tips"), L"T324");
  EXPECT_EQ(Text(pm, L"btn_show_annotation_name"), L"T325");
}

TEST_F(ViewShareMenuTest, GapBelowTheAnchorFollowsTheScale) {
  for (auto [dpi, gap] : std::vector<std::pair<UINT, int>>{{96, 4}, {120, 5}, {168, 7}}) {
    SetDpi(dpi);
    Open(0);
    EXPECT_EQ(Rect().top, 90 + gap) << dpi;
    EXPECT_EQ(Rect().left, 100) << dpi;
  }
}

TEST_F(ViewShareMenuTest, ReopeningWithTheOtherModeSwitchesThePart) {
  Sharing(false);
  Open(0);
  menu_->Reposition(300, 10, 300, 40, 1);
  EXPECT_EQ(menu_->GetMode(), 1);
  EXPECT_FALSE(Shown(L"view_share_more"));
  EXPECT_TRUE(Shown(L"annotation_setting"));
  EXPECT_EQ(Rect().left, 300);
  EXPECT_EQ(Rect().top, 44);
  menu_->Reposition(200, 10, 200, 40, 0);
  EXPECT_TRUE(Shown(L"view_share_more"));
  EXPECT_FALSE(Shown(L"annotation_setting"));
  EXPECT_FALSE(Shown(L"annotation_setting1"));
  EXPECT_EQ(Rect().bottom - Rect().top, 210);
  // Any other mode leaves the menu as it was.
  const RECT before = Rect();
  menu_->Reposition(500, 10, 500, 40, 7);
  const RECT after = Rect();
  EXPECT_TRUE(SameRect(before, after));
}

TEST_F(ViewShareMenuTest, LayoutVariants) {
  // The zoom part is seven option rows high whatever the layout gives it.
  Open(0, new MenuWithLayout(L"<Window size=\"50,50\"><VerticalLayout name=\"menu_container\">"
                             L"<VerticalLayout name=\"view_share_more\" width=\"120\" height=\"500\">"
                             L"<Option name=\"btn_adapt_screen\" height=\"20\"/></VerticalLayout>"
                             L"<VerticalLayout name=\"annotation_setting\" width=\"90\" height=\"40\"/>"
                             L"</VerticalLayout></Window>",
                             0));
  EXPECT_EQ(Rect().right - Rect().left, 120);
  EXPECT_EQ(Rect().bottom - Rect().top, 140);
  EXPECT_EQ(Find(menu_->GetPaintManager(), L"view_share_more")->GetFixedHeight(), 140);
  // Sharing, but the layout has no sharer's panel: nothing to show, 0 x 0.
  Sharing(true);
  menu_->Reposition(100, 50, 100, 90, 1);
  EXPECT_EQ(Rect().right - Rect().left, 0);
  EXPECT_EQ(Rect().bottom - Rect().top, 0);
}

TEST_F(ViewShareMenuTest, ZoomChoicesReportTheirValues) {
  QueuedMessages q({132253});
  Open(0);
  const std::pair<const wchar_t*, std::string> choices[] = {
      {L"btn_adapt_screen", "132253:0"}, {L"btn_half_size", "132253:1"},     {L"btn_actual_size", "132253:2"},
      {L"btn_one_half_size", "132253:3"}, {L"btn_double_size", "132253:4"}, {L"btn_triple_size", "132253:5"}};
  std::string previous;
  for (auto& [name, report] : choices) {
    Click(name);
    // The option the group deselected reports first; the last message is the new choice.
    std::vector<std::string> expected;
    if (!previous.empty()) expected.push_back(previous);
    expected.push_back(report);
    EXPECT_EQ(q.Take(), expected) << Utf8(name);
    EXPECT_TRUE(Option(name)->IsSelected());
    previous = report;
  }
  // The chosen option again: nothing changes, nothing is reported.
  Click(L"btn_triple_size");
  EXPECT_TRUE(q.Take().empty());
  EXPECT_TRUE(::IsWindowVisible(menu_->GetHWND()));
}

TEST_F(ViewShareMenuTest, AnnotationOptionsAndEntry) {
  QueuedMessages q({132143, 132160, 132193});
  Sharing(true);
  Open(1);
  // Set without notifications; "allow others" stays selected but hidden.
  menu_->SetAnnotationOptions(true, true);
  EXPECT_TRUE(q.Take().empty());
  EXPECT_TRUE(Option(L"btn_show_annotation_name")->IsSelected());
  EXPECT_TRUE(Option(L"btn_allow_other_annotation")->IsSelected());
  EXPECT_FALSE(Shown(L"btn_allow_other_annotation"));
  Click(L"btn_show_annotation_name");
  EXPECT_EQ(q.Take(), std::vector<std::string>{"132160:0"});
  Click(L"btn_show_annotation_name");
  EXPECT_EQ(q.Take(), std::vector<std::string>{"132160:1"});

  // A menu that was given no settings shows "allow others".
  Open(1);
  Click(L"btn_allow_other_annotation");
  EXPECT_EQ(q.Take(), std::vector<std::string>{"132193:1"});
  Click(L"btn_allow_other_annotation");
  EXPECT_EQ(q.Take(), std::vector<std::string>{"132193:0"});

  // The annotation entry of the view menu: 132143 without payload, and the menu hides.
  Sharing(false);
  menu_->Reposition(100, 50, 100, 90, 0);
  Click(L"btn_annotation");
  EXPECT_EQ(q.Take(), std::vector<std::string>{"132143:0"});
  EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
  EXPECT_TRUE(::IsWindow(menu_->GetHWND()));
}

TEST_F(ViewShareMenuTest, HidesWhenTheFocusGoesToAnotherWindow) {
  Open(0);
  ASSERT_EQ(::GetFocus(), menu_->GetHWND());
  ::SetFocus(owner_->hwnd);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
  EXPECT_TRUE(::IsWindow(menu_->GetHWND()));
  // Re-opened by the viewer's toolbar.
  menu_->Reposition(100, 50, 100, 90, 0);
  EXPECT_TRUE(::IsWindowVisible(menu_->GetHWND()));
}

}  // namespace
}  // namespace shareuitest
