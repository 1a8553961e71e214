// The whiteboard tool bar over the simulated engine's whiteboard: clicks and selections become the
// engine's calls, menus open and close, colours, stamps, widths, pages, placement, dragging, files
// and background images.
#include <cmath>
#include <optional>

#include "qevframe/base_wnd.h"
#include "whiteboard_testbed.h"

namespace wbtest {
namespace {

class ToolsTest : public WhiteboardTest {
 protected:
  void SetUp() override {
    WhiteboardTest::SetUp();
    Join();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(tools_);
    tools_ = nullptr;
    WhiteboardTest::TearDown();
  }
  qevWhiteBoardToolsWnd* Open(HWND host = nullptr) {
    if (!host) host = Host();
    tools_ = new qevWhiteBoardToolsWnd(host);
    tools_->Create(host, L"whiteboard_tools_wnd", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE);
    ::ShowWindow(tools_->GetHWND(), SW_SHOW);
    Pump();
    return tools_;
  }
  DuiLib::CControlUI* C(const wchar_t* name) { return tools_->GetPaintManager().FindControl(name); }
  bool Shown(const wchar_t* name) {
    auto* c = C(name);
    return c && c->IsVisible();
  }
  // The one menu shown, or "".
  std::string ShownMenu() {
    std::string out;
    for (const wchar_t* m : {L"vLayoutPenMenu", L"vLayoutGraphMenu", L"vLayoutTextMenu", L"vLayoutEraseMenu",
                             L"vLayoutMediaFileMenu", L"vLayoutShotMenu", L"vLayoutScaleMenu", L"vLayoutClearMenu"})
      if (Shown(m)) out += (out.empty() ? "" : "+") + Utf8Of(m);
    return out;
  }
  DuiLib::CControlUI* InRow(const wchar_t* name) {
    return tools_->GetPaintManager().FindSubControlByName(C(L"hlayout_tools"), name);
  }
  qevWhiteBoardToolsWnd* tools_ = nullptr;
};

// One run of clicks, each with the engine calls it makes and the menu left open.
TEST_F(ToolsTest, ClicksCallTheWhiteboardAndToggleMenus) {
  SetSelfSharing(true);
  Open();
  Take();
  const std::string blue = ColorText(0xFE0078FF);
  struct Step {
    const wchar_t* control;
    bool toolRow;
    std::vector<std::string> calls;
    std::string menu;
  };
  const std::vector<Step> steps = {
      {L"btn_interaction", false, {"setToolType(0)"}, ""},
      {L"btn_select", false, {"setToolType(1)"}, ""},
      {L"btn_laserpen", false, {"setToolType(15)"}, ""},
      {L"btn_pen", false, {"setToolType(2)", "setStrokeColor(" + blue + ")", "setLineWidth(5)"}, "vLayoutPenMenu"},
      // a second click closes the menu and keeps the tool
      {L"btn_pen", false, {"setToolType(2)", "setStrokeColor(" + blue + ")"}, ""},
      {L"btn_text", false,
       {"setToolType(7)", "setStrokeColor(" + blue + ")", "setFontStyle(0)", "setFontSize(5)", "setLineWidth(5)"},
       "vLayoutTextMenu"},
      {L"btn_graph", true,
       {"setStrokeColor(" + blue + ")", "setToolType(3)", "setFillType(0)", "setLineWidth(5)", "setLineWidth(5)"},
       "vLayoutGraphMenu"},
      // the graph menu opens over the main row: a second click closes it
      {L"btn_graph", true, {"setStrokeColor(" + blue + ")", "setToolType(3)", "setFillType(0)", "setLineWidth(5)"}, ""},
      {L"btn_eraser", false, {"setToolType(8)", "setLineWidth(5)"}, "vLayoutEraseMenu"},
      {L"btn_eraser", false, {}, ""},  // eraser already active: only the menu toggles
      {L"btn_mediafile", false, {}, "vLayoutMediaFileMenu"},
      {L"btn_mediafile", false, {}, ""},
      {L"btn_shot", false, {}, "vLayoutShotMenu"},
      {L"btn_shot", false, {}, "vLayoutShotMenu"},  // always opens again
      {L"btn_undo", false, {"undo()"}, ""},
      {L"btn_redo", false, {"redo()"}, ""},
      {L"btn_laser", true, {"setToolType(15)"}, ""},
      {L"btn_clear", true, {}, "vLayoutClearMenu"},  // the sharer chooses what to clear
      {L"btn_clear", true, {}, ""},
      {L"btn_add_page", false, {"addPage(1)"}, ""},
      {L"btn_next_page", false, {"nextPage()"}, ""},
      {L"btn_sub_page", false, {"removePage(2,0)"}, ""},
      {L"btn_scale_num", false, {}, "vLayoutScaleMenu"},
      {L"btn_scale_num", false, {}, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(Utf8Of(s.control));
    Click(s.toolRow ? InRow(s.control) : C(s.control));
    EXPECT_EQ(Take(), s.calls);
    EXPECT_EQ(ShownMenu(), s.menu);
  }
  // The eraser option selected by the eraser button, without a notification.
  EXPECT_TRUE(static_cast<DuiLib::COptionUI*>(C(L"btn_earse_delete"))->IsSelected());
  // A participant who is not sharing clears their own drawings at once.
  SetSelfSharing(false);
  Click(InRow(L"btn_clear"));
  EXPECT_EQ(Take(), std::vector<std::string>{"clearUserContents(1001,0,255)"});
  EXPECT_EQ(ShownMenu(), "");
}

// Menus are placed centred above their button at scale 1 and 1.5, at their size in device pixels.
TEST_F(ToolsTest, MenusOpenCentredAboveTheirButton) {
  for (UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    SetDpi(dpi);
    Open();
    const double s = GetDpiScale();
    Click(C(L"btn_pen"));
    auto* menu = C(L"vLayoutPenMenu");
    const RECT b = C(L"btn_pen")->GetPos();
    const int w = int(std::ceil(335 * s)), h = int(std::ceil(110 * s));
    EXPECT_EQ(menu->GetFixedXY().cx, b.left + ((b.right - b.left) - w) / 2);
    EXPECT_EQ(menu->GetFixedXY().cy, b.top - h - int(std::ceil(5 * s)));
    EXPECT_EQ(menu->GetFixedWidth(), w);
    EXPECT_EQ(menu->GetFixedHeight(), h);
    // The surface's click (132178 queued 10 ms) closes the menus.
    qevUIMsgCenter::GetInstance().SendMsg(132178, nullptr, 0, false, 10);
    Pump();
    EXPECT_TRUE(menu->IsVisible());
    AdvanceMs(20, 5);
    EXPECT_FALSE(menu->IsVisible());
    DestroyAndDeleteWindow(tools_);
    tools_ = nullptr;
  }
}

TEST_F(ToolsTest, ShapeOptionsSelectTheirTool) {
  Open();
  Click(InRow(L"btn_graph"));
  Take();
  const std::string blue = ColorText(0xFE0078FF);
  const std::string dir = std::string(QEV_SKIN_DIR) + "/skin/images/stamp/";
  std::vector<std::string> stamps;
  for (int i = 1; i <= 9; ++i) {
    const std::string id = "meet_white_board_triangle" + std::to_string(i) + ".png";
    stamps.push_back("addStamp(" + id + ", " + dir + id + ", 1)");
    EXPECT_TRUE(fs::exists(dir + id)) << id;
  }
  auto withStamps = [&](std::vector<std::string> tail) {
    std::vector<std::string> v = stamps;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  struct Case {
    const wchar_t* option;
    int tag;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {L"opt_arrow", 2, {"setToolType(10)", "setFillType(0)"}},
      {L"opt_oval_0", 3, {"setToolType(5)", "setFillType(0)"}},
      {L"opt_rectangle_0", 4, {"setToolType(4)", "setFillType(0)"}},
      {L"opt_oval_1", 5, {"setFillType(1)", "setFillColor(" + blue + ")", "setToolType(5)"}},
      {L"opt_rectangle_1", 6, {"setFillType(1)", "setFillColor(" + blue + ")", "setToolType(4)"}},
      // stamps are registered with the first stamp selection only
      {L"opt_stamp", 7, withStamps({"setStamp(meet_white_board_triangle6.png)", "setToolType(16)"})},
      {L"opt_line", 1, {"setToolType(3)", "setFillType(0)"}},
      {L"opt_stamp", 7, {"setStamp(meet_white_board_triangle6.png)", "setToolType(16)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Of(c.option));
    Click(C(c.option));
    EXPECT_EQ(Take(), c.calls);
    EXPECT_EQ(CommonInfo::GetInstance()->GetWbShapeTag(), c.tag);
  }
  // A new tool bar registers them again.
  DestroyAndDeleteWindow(tools_);
  Open();
  Take();
  Click(InRow(L"btn_graph"));  // the stored shape is the stamp
  const auto calls = Take();
  ASSERT_GE(calls.size(), 10u);
  EXPECT_EQ(calls[0], "setStrokeColor(" + blue + ")");
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 10), stamps);
}

// The stamps are found in a program folder whose letters the ANSI code page cannot hold.
TEST_F(ToolsTest, StampsOfAProgramFolderBeyondTheCodePage) {
  const fs::path folder = docs_ / "\xe7\xa8\x8b\xe5\xba\x8f";  // 程序
  fs::create_directories(folder / "skin/images");
  fs::copy(fs::path(QEV_SKIN_DIR) / "skin/images/stamp", folder / "skin/images/stamp", fs::copy_options::recursive);
  ::setenv("QEV_MODULE_DIR", (folder.string() + "/").c_str(), 1);
  const UINT before = qev::text::ansiCodePage();
  ASSERT_TRUE(qev::text::setAnsiCodePage(1252));
  Open();
  Click(InRow(L"btn_graph"));
  Take();
  Click(C(L"opt_stamp"));
  const auto calls = Take();
  qev::text::setAnsiCodePage(before);
  ::setenv("QEV_MODULE_DIR", QEV_SKIN_DIR, 1);
  std::vector<std::string> stamps;
  for (const auto& call : calls)
    if (call.rfind("addStamp(", 0) == 0) stamps.push_back(call);
  ASSERT_EQ(stamps.size(), 9u) << ::testing::PrintToString(calls);
  for (int i = 1; i <= 9; ++i) {
    const std::string id = "meet_white_board_triangle" + std::to_string(i) + ".png";
    const std::string path = (folder / "skin/images/stamp" / id).string();
    EXPECT_EQ(stamps[i - 1], "addStamp(" + id + ", " + path + ", 1)");
    EXPECT_TRUE(fs::exists(path)) << id;
  }
}

TEST_F(ToolsTest, FontStylesAddUp) {
  Open();
  Click(C(L"btn_text"));
  Take();
  struct Step {
    const wchar_t* option;
    int sum;
    std::string call;
  };
  for (const Step& s : {Step{L"opt_font_bold", 1, "setFontStyle(1)"}, Step{L"opt_font_italic", 3, "setFontStyle(3)"},
                        Step{L"opt_font_bold", 2, "setFontStyle(2)"}}) {
    Click(C(s.option));
    EXPECT_EQ(CommonInfo::GetInstance()->GetWbFontStyle(), s.sum);
    EXPECT_EQ(Take(), std::vector<std::string>{s.call});
  }
  // A sum outside 1 to 3 sets the plain style.
  CommonInfo::GetInstance()->SetWbFontStyle(3);
  Click(C(L"opt_font_bold"));
  EXPECT_EQ(CommonInfo::GetInstance()->GetWbFontStyle(), 4);
  EXPECT_EQ(Take(), std::vector<std::string>{"setFontStyle(0)"});
}

TEST_F(ToolsTest, ColoursAndStamps) {
  Open();
  ASSERT_EQ(tools_->GetColors().size(), 9u);
  Take();
  tools_->SetColorIndex(12);
  EXPECT_EQ(CommonInfo::GetInstance()->GetWhiteboardToolValue(), 0xFEFA8F00u);
  EXPECT_EQ(Take(), std::vector<std::string>{"setStamp(meet_white_board_triangle4.png)"});
  // The fourth swatch of each menu is selected, the others not.
  for (const wchar_t* menu : {L"vLayoutPenMenu", L"vLayoutGraphMenu", L"vLayoutTextMenu"}) {
    std::vector<DuiLib::CControlUI*> swatches;
    std::function<void(DuiLib::CControlUI*)> walk = [&](DuiLib::CControlUI* c) {
      if (std::wstring(c->GetClass()) == L"qevColorButton") swatches.push_back(c);
      if (auto* box = static_cast<DuiLib::CContainerUI*>(c->GetInterface(L"Container")))
        for (int i = 0; i < box->GetCount(); ++i) walk(box->GetItemAt(i));
    };
    walk(C(menu));
    ASSERT_EQ(swatches.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(static_cast<DuiLib::COptionUI*>(swatches[i])->IsSelected(), i == 3);
  }
  // A colour chosen in the graph menu fills too.
  Click(InRow(L"btn_graph"));
  Take();
  auto* red = [&]() -> DuiLib::CControlUI* {
    std::vector<DuiLib::CControlUI*> swatches;
    std::function<void(DuiLib::CControlUI*)> walk = [&](DuiLib::CControlUI* c) {
      if (std::wstring(c->GetClass()) == L"qevColorButton" && c->GetBkColor() == 0xFEE02020) swatches.push_back(c);
      if (auto* box = static_cast<DuiLib::CContainerUI*>(c->GetInterface(L"Container")))
        for (int i = 0; i < box->GetCount(); ++i) walk(box->GetItemAt(i));
    };
    walk(C(L"vLayoutGraphMenu"));
    return swatches.empty() ? nullptr : swatches[0];
  }();
  Click(red);
  EXPECT_EQ(Take(), (std::vector<std::string>{"setStrokeColor(" + ColorText(0xFEE02020) + ")",
                                              "setFillColor(" + ColorText(0xFEE02020) + ")",
                                              "setStamp(meet_white_board_triangle5.png)"}));
  // A colour without a stamp (the construction default) names stamp "1".
  CommonInfo::GetInstance()->SetWhiteboardToolValue(0xFF0D8EE5);
  EXPECT_EQ(tools_->_GetStampID(), "1");
}

// A tool bar whose layout has no colour swatches keeps the tool colour.
class BareToolsWnd : public qevWhiteBoardToolsWnd {
 public:
  BareToolsWnd(HWND host, std::string layout) : qevWhiteBoardToolsWnd(host), layout_(std::move(layout)) {}

 protected:
  DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(fs::path(layout_).wstring().c_str()); }

 private:
  std::string layout_;
};

TEST_F(ToolsTest, WithoutSwatchesTheColourIndexChangesNothing) {
  const fs::path layout = docs_ / "bare_tools.xml";
  std::ofstream(layout) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Window size=\"300,80\"><VerticalLayout>"
                           "<Button name=\"btn_pen\" height=\"30\"/></VerticalLayout></Window>";
  HWND host = Host();
  auto* bare = new BareToolsWnd(host, layout.string());
  bare->Create(host, L"whiteboard_tools_wnd", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE);
  Take();
  EXPECT_TRUE(bare->GetColors().empty());
  bare->SetColorIndex(12);
  EXPECT_EQ(CommonInfo::GetInstance()->GetWhiteboardToolValue(), 0xFE0078FFu);
  EXPECT_TRUE(Take().empty());
  DestroyAndDeleteWindow(bare);
}

TEST_F(ToolsTest, OneWidthForPenTextAndShapes) {
  Open();
  Click(C(L"btn_pen"));
  Take();
  auto* pen = static_cast<DuiLib::CSliderUI*>(C(L"slider_penmenu_linewidth"));
  pen->SetValue(12);
  tools_->GetPaintManager().SendNotify(pen, L"valuechanged");
  Pump();
  EXPECT_EQ(Take(), std::vector<std::string>{"setLineWidth(12)"});
  for (const wchar_t* s : {L"slider_penmenu_linewidth", L"slider_Textmenu_linewidth", L"slider_graph_linewidth"})
    EXPECT_EQ(static_cast<DuiLib::CSliderUI*>(C(s))->GetValue(), 12) << Utf8Of(s);
  for (const wchar_t* l : {L"lbl_pen_width", L"lbl_text_width", L"lbl_graph_width"})
    EXPECT_EQ(Text(tools_->GetPaintManager(), l), L"12") << Utf8Of(l);
  auto ci = CommonInfo::GetInstance();
  EXPECT_EQ(ci->GetWbPenWidth(), 12);
  EXPECT_EQ(ci->GetWbTextSize(), 12);
  EXPECT_EQ(ci->GetWbGraphWidth(), 12);
  // The text size reaches the whiteboard when the text tool is chosen again.
  Click(C(L"btn_text"));
  const auto calls = Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "setFontSize(12)"), calls.end());
  // Zoom slider: the current zoom makes no call, another value does.
  auto* zoom = static_cast<DuiLib::CSliderUI*>(C(L"slider_scale"));
  zoom->SetValue(100);
  tools_->GetPaintManager().SendNotify(zoom, L"valuechanged");
  Pump();
  EXPECT_TRUE(Take().empty());
  zoom->SetValue(150);
  tools_->GetPaintManager().SendNotify(zoom, L"valuechanged");
  Pump();
  EXPECT_EQ(Take(), std::vector<std::string>{"setZoomScale(1.500000)"});
}

// Centred under the host, ceil(80 s) over its lower edge; near the work area's bottom it ends
// ceil(80 s) above the bottom.
TEST_F(ToolsTest, PlacementUnderTheHost) {
  struct Case {
    UINT dpi;
    int hostTop;
    bool nearBottom;
  };
  bool sawNear = false, sawFar = false;
  for (const Case& c : {Case{96, 100, false}, Case{144, 100, false}, Case{96, 600, true}, Case{144, 600, true}}) {
    SCOPED_TRACE(std::to_string(c.dpi) + (c.nearBottom ? " near the bottom" : ""));
    SetDpi(c.dpi);
    const double s = GetDpiScale();
    HWND host = Host(200, c.hostTop, 900, 400);
    Open(host);
    RECT own = WindowRect(tools_->GetHWND());
    const int w = own.right - own.left, h = own.bottom - own.top;
    const RECT work = desktop::defaultMonitors()[0].rcWork;
    int top = c.hostTop + 400 + int(std::ceil(10 * s));
    if (c.nearBottom) { EXPECT_GT(top + h, work.bottom); }
    (top + h > work.bottom ? sawNear : sawFar) = true;
    if (top + h > work.bottom) top = work.bottom - h;
    EXPECT_EQ(own.left, 200 + (900 - w) / 2);
    EXPECT_EQ(own.top, top - int(std::ceil(80 * s)));
    // The tool row decides the width: 260 units, the ten buttons, 20 units.
    int buttons = 0;
    for (const wchar_t* n : {L"btn_select", L"btn_laser", L"btn_pen", L"btn_text", L"btn_graph", L"btn_erase",
                             L"btn_clear", L"btn_undo", L"btn_redo", L"btn_save"})
      buttons += InRow(n)->GetFixedWidth();
    EXPECT_EQ(w, int(std::ceil(260 * s)) + buttons + int(std::ceil(20 * s)));
    DestroyAndDeleteWindow(tools_);
    tools_ = nullptr;
  }
  EXPECT_TRUE(sawNear && sawFar);
}

// On the main bar and in the tool row, a button's text and its icon lie apart as drawn.
TEST_F(ToolsTest, TextsAndIconsOfTheButtonsDoNotOverlap) {
  Open();
  tools_->GetPaintManager().UpdateLayout();
  int withText = 0;
  for (const wchar_t* rowName : {L"bottomHLayout", L"hlayout_tools"}) {
    auto* row = static_cast<DuiLib::CContainerUI*>(C(rowName)->GetInterface(L"Container"));
    ASSERT_NE(row, nullptr) << Utf8Of(rowName);
    for (int i = 0; i < row->GetCount(); ++i) {
      DuiLib::CControlUI* b = row->GetItemAt(i);
      if (!b->IsVisible() || b->GetText().IsEmpty()) continue;
      const std::string name = Utf8Of(b->GetName().GetData());
      DuiLib::CRecordingCanvas canvas;
      canvas.SetFontSource(&tools_->GetPaintManager());
      b->DoPaint(canvas, b->GetPos());
      const auto texts = canvas.OpsOf(DuiLib::PaintOpKind::Text);
      const auto images = canvas.OpsOf(DuiLib::PaintOpKind::Image);
      ASSERT_EQ(texts.size(), 1u) << name;
      const RECT ink = DuiLib::CRenderEngine::GetTextInk(texts[0]);
      ASSERT_LT(ink.left, ink.right) << name;
      for (const auto& image : images) {
        RECT both{};
        EXPECT_FALSE(DuiLib::IntersectRectUI(&both, ink, image.rc))
            << name << ": text at " << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom
            << ", icon at " << image.rc.left << "," << image.rc.top << "," << image.rc.right << "," << image.rc.bottom;
      }
      ++withText;
    }
  }
  EXPECT_GE(withText, 15);  // five on the main bar, ten in the row
}

// A drag from the tool row's free space moves the bar while the cursor stays in a work area; a
// cursor outside every work area leaves it, and coming back moves it by the whole movement.
TEST_F(ToolsTest, DraggingStaysWithinWorkAreas) {
  Open();
  // The bar's lower edge 30 pixels below the work area (in the task bar's strip of the monitor).
  const RECT work = desktop::defaultMonitors()[0].rcWork;
  RECT own = WindowRect(tools_->GetHWND());
  const int w = own.right - own.left, h = own.bottom - own.top;
  ::MoveWindow(tools_->GetHWND(), 300, work.bottom + 30 - h, w, h, FALSE);
  Pump();
  auto* row = C(L"hlayout_tools");
  tools_->GetPaintManager().UpdateLayout();
  const RECT r = row->GetPos();
  POINT start{r.right - 5, r.top + 3};
  ::ClientToScreen(tools_->GetHWND(), &start);
  ASSERT_LT(start.y, work.bottom);
  const RECT before = WindowRect(tools_->GetHWND());
  desktop::injectMouseMove(start);
  desktop::injectMouseButton(desktop::MouseButton::Left, true, start);
  Pump();
  ASSERT_TRUE(tools_->IsDragging());
  desktop::injectMouseMove({start.x - 30, start.y - 20});
  Pump();
  RECT now = WindowRect(tools_->GetHWND());
  EXPECT_EQ(now.left, before.left - 30);
  EXPECT_EQ(now.top, before.top - 20);
  // Below the work area (still over the bar): the bar stays.
  desktop::injectMouseMove({start.x - 30, work.bottom + 5});
  Pump();
  EXPECT_EQ(WindowRect(tools_->GetHWND()).top, before.top - 20);
  ASSERT_TRUE(tools_->IsDragging());
  // Back in the work area: moved by the whole movement since the last position inside.
  desktop::injectMouseMove({start.x - 10, start.y - 30});
  Pump();
  now = WindowRect(tools_->GetHWND());
  EXPECT_EQ(now.left, before.left - 10);
  EXPECT_EQ(now.top, before.top - 30);
  desktop::injectMouseButton(desktop::MouseButton::Left, false, {start.x - 10, start.y - 30});
  Pump();
  EXPECT_FALSE(tools_->IsDragging());
  // A press on a button never drags.
  tools_->GetPaintManager().UpdateLayout();
  desktop::injectMouseButton(desktop::MouseButton::Left, true, ScreenCentre(C(L"btn_undo")));
  Pump();
  EXPECT_FALSE(tools_->IsDragging());
  desktop::injectMouseButton(desktop::MouseButton::Left, false, ScreenCentre(C(L"btn_undo")));
  Pump();
}

TEST_F(ToolsTest, FilesAndBackgroundImages) {
  const fs::path start = fs::current_path();
  const fs::path pics = docs_ / "pics";
  fs::create_directories(pics);
  const std::string pickedUtf8 = (pics / "\xe5\x9b\xbe\xe7\x89\x87.png").string();
  const std::wstring picked = qev::text::toWide(pickedUtf8);
  Open();
  Click(C(L"btn_mediafile"));
  Take();
  struct Case {
    const wchar_t* button;
    std::optional<std::wstring> answer;
    std::vector<std::string> calls;
    std::wstring firstFilter;
  };
  const std::string utf8 = Utf8Of(picked);
  const std::vector<Case> cases = {
      {L"btn_upload_image", picked, {"addImageFile(" + utf8 + ")"}, L"Image Files (*.gif;*.png;*.jpeg;*.jpg)"},
      {L"btn_upload_audio", picked, {"addAudioFile(" + utf8 + ")"}, L"Image Files (*.mp3)"},
      {L"btn_upload_video", picked, {"addVideoFile(" + utf8 + ")"}, L"Image Files (*.mp4)"},
      {L"btn_local_upload", picked, {"setBackgroundImageScaling(4)", "setBackgroundImage(" + utf8 + ")"},
       L"Image Files (*.gif;*.png;*.jpeg;*.jpg)"},
      {L"btn_upload_image", std::nullopt, {}, L"Image Files (*.gif;*.png;*.jpeg;*.jpg)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Of(c.button));
    dlg::reset();
    dlg::scriptAnswers({c.answer});
    Click(C(c.button));
    EXPECT_EQ(Take(), c.calls);
    const auto r = dlg::requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].save);
    EXPECT_EQ(r[0].owner, nullptr);
    EXPECT_EQ(r[0].title, L"\u6253\u5f00");
    EXPECT_EQ(r[0].filterIndex, 1u);
    EXPECT_EQ(r[0].maxFile, 260u);
    EXPECT_EQ(r[0].flags, DWORD(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));
    ASSERT_EQ(r[0].filters.size(), 2u);
    EXPECT_EQ(r[0].filters[0].first, c.firstFilter);
    EXPECT_EQ(r[0].filters[1], (std::pair<std::wstring, std::wstring>{L"\u6240\u6709\u6587\u4ef6", L"*.*"}));
    EXPECT_EQ(fs::current_path(), start);  // restored after both outcomes
  }
  // Scaling by the first selected option.
  Click(C(L"btn_bkimage_h_full"));
  dlg::scriptAnswers({picked});
  Click(C(L"btn_local_upload"));
  EXPECT_EQ(Take(), (std::vector<std::string>{"setBackgroundImageScaling(3)", "setBackgroundImage(" + utf8 + ")"}));

  // Addresses typed into "edit_url": only web addresses reach every member's engine.
  struct Url {
    std::wstring text;
    bool passed;
  };
  for (const Url& u : {Url{L"https://images.example.com/board.png", true}, Url{L"HTTP://images.example.com:8080/a.jpg", true},
                       Url{L"file:///etc/passwd", false}, Url{L"\\\\fileserver\\share\\secret.png", false},
                       Url{L"//fileserver/share/secret.png", false}, Url{L"", false}}) {
    SCOPED_TRACE(Utf8Of(u.text));
    C(L"edit_url")->SetText(u.text.c_str());
    Click(C(L"btn_bkimage"));
    const auto calls = Take();
    if (u.passed)
      EXPECT_EQ(calls, (std::vector<std::string>{"setBackgroundImageScaling(3)", "setBackgroundImage(" + Utf8Of(u.text) + ")"}));
    else
      EXPECT_TRUE(calls.empty());
  }
}

TEST_F(ToolsTest, SnapshotsGoToTheTemporaryFolderAndSaveShowsItsToast) {
  const fs::path temp = docs_ / "tmp";
  fs::create_directories(temp);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string saved = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 2);
  Open();
  Click(C(L"btn_shot"));
  Take();
  Click(C(L"btn_shot_screen"));
  Click(C(L"btn_shot_all"));
  Click(InRow(L"btn_save"));
  const std::string folder = temp.string() + "/";
  EXPECT_EQ(Take(), (std::vector<std::string>{"snapshot(0, " + folder + ")", "snapshot(1, " + folder + ")",
                                              "snapshot(1, " + folder + ")"}));
  bool toast = false;
  for (const auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) toast |= t.text == L"T30088";
  EXPECT_TRUE(toast);
  qevNotifyMessageManager::GetInstance()->DestroyWindows();
  if (oldTmp) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST_F(ToolsTest, PagesShowInThePageBar) {
  Open();
  EXPECT_EQ(Text(tools_->GetPaintManager(), L"lbl_page_info"), L"1 / 1");
  tools_->UpdatePageInfo(12, 30);
  EXPECT_EQ(Text(tools_->GetPaintManager(), L"lbl_page_info"), L"12 / 30");
  auto* bar = static_cast<DuiLib::CContainerUI*>(C(L"bottomHLayout_mid"));
  int w = bar->GetInset().left + bar->GetInset().right;
  for (const wchar_t* n : {L"btn_add_page", L"btn_prev_page", L"lbl_page_info", L"btn_next_page", L"btn_sub_page"})
    w += C(n)->GetFixedWidth();
  EXPECT_EQ(bar->GetFixedWidth(), w);
  // A zoom below 10 % is corrected by the engine, not shown.
  Take();
  const std::wstring before = Text(tools_->GetPaintManager(), L"btn_scale_num");
  tools_->UpdateScale(0.05f);
  EXPECT_EQ(Take(), std::vector<std::string>{"setZoomScale(0.100000)"});
  EXPECT_EQ(Text(tools_->GetPaintManager(), L"btn_scale_num"), before);
  tools_->UpdateScale(2.0f);
  EXPECT_EQ(Text(tools_->GetPaintManager(), L"btn_scale_num"), L"200%");
  EXPECT_EQ(static_cast<DuiLib::CSliderUI*>(C(L"slider_scale"))->GetValue(), 200);
}

TEST_F(ToolsTest, TextsHoverTipsAndDetails) {
  Open();
  auto& pm = tools_->GetPaintManager();
  EXPECT_EQ(Text(pm, L"btn_select"), L"T450");
  EXPECT_EQ(Text(pm, L"btn_pen"), L"T452");
  EXPECT_EQ(Text(pm, L"lbl_interact_tip_6"), L"T505");
  EXPECT_EQ(InRow(L"btn_save")->GetText(), DuiLib::CDuiString(L"T459"));
  EXPECT_EQ(std::wstring(C(L"btn_earse_eraser")->GetToolTip().GetData()), L"TT477");
  // Main buttons' tooltips became hover tips shown beside the button.
  EXPECT_EQ(std::wstring(C(L"btn_interaction")->GetToolTip().GetData()), L"");
  desktop::injectMouseMove(ScreenCentre(C(L"btn_interaction")));
  Pump();
  EXPECT_TRUE(Shown(L"vLayoutHoverTips"));
  EXPECT_EQ(Text(pm, L"lal_hover_tips"), L"TT466");
  EXPECT_EQ(C(L"vLayoutHoverTips")->GetFixedXY().cx, C(L"btn_interaction")->GetPos().right + 10);
  desktop::injectMouseMove(ScreenCentre(C(L"btn_details")));
  Pump();
  EXPECT_FALSE(Shown(L"vLayoutHoverTips"));
  EXPECT_TRUE(Shown(L"vLayoutDetailsMenu"));
  AdvanceMs(300, 100);
  EXPECT_TRUE(Shown(L"vLayoutDetailsMenu"));  // the cursor is still on the button
  desktop::injectMouseMove(ScreenCentre(InRow(L"btn_select")));
  Pump();
  AdvanceMs(300, 100);
  EXPECT_FALSE(Shown(L"vLayoutDetailsMenu"));
}

// Losing the focus to another program's window closes the menus about 10 ms later.
TEST_F(ToolsTest, KillFocusClosesMenus) {
  Open();
  Click(C(L"btn_pen"));
  ASSERT_TRUE(Shown(L"vLayoutPenMenu"));
  HWND other = Host(1200, 100, 200, 200);
  ::SendMessageW(tools_->GetHWND(), WM_KILLFOCUS, reinterpret_cast<WPARAM>(other), 0);
  EXPECT_TRUE(Shown(L"vLayoutPenMenu"));
  AdvanceMs(20, 5);
  EXPECT_FALSE(Shown(L"vLayoutPenMenu"));
}

// Pictures of the tool bar with each menu open, checked with their control trees.
TEST_F(ToolsTest, Pictures) {
  SetSelfSharing(true);
  Open();
  struct Shot {
    const char* name;
    const wchar_t* button;
    bool toolRow;
    const wchar_t* menu;
  };
  for (const Shot& s : {Shot{"white_tools_wnd", nullptr, false, nullptr},
                        Shot{"white_tools_wnd_pen", L"btn_pen", false, L"vLayoutPenMenu"},
                        Shot{"white_tools_wnd_graph", L"btn_graph", true, L"vLayoutGraphMenu"},
                        Shot{"white_tools_wnd_text", L"btn_text", false, L"vLayoutTextMenu"},
                        Shot{"white_tools_wnd_erase", L"btn_eraser", false, L"vLayoutEraseMenu"},
                        Shot{"white_tools_wnd_media", L"btn_mediafile", false, L"vLayoutMediaFileMenu"},
                        Shot{"white_tools_wnd_shot", L"btn_shot", false, L"vLayoutShotMenu"},
                        Shot{"white_tools_wnd_scale", L"btn_scale_num", false, L"vLayoutScaleMenu"},
                        Shot{"white_tools_wnd_clear", L"btn_clear", true, L"vLayoutClearMenu"}}) {
    SCOPED_TRACE(s.name);
    tools_->HideAllMenus();
    if (s.button) Click(s.toolRow ? InRow(s.button) : C(s.button));
    const std::string tree = WritePicture(s.name, tools_->GetPaintManager(), tools_->GetHWND());
    for (const wchar_t* m : {L"vLayoutPenMenu", L"vLayoutGraphMenu", L"vLayoutTextMenu", L"vLayoutEraseMenu",
                             L"vLayoutMediaFileMenu", L"vLayoutShotMenu", L"vLayoutScaleMenu", L"vLayoutClearMenu"}) {
      const std::string line = "\"" + Utf8Of(m) + "\"";
      const size_t at = tree.find(line);
      ASSERT_NE(at, std::string::npos);
      const std::string rest = tree.substr(at, tree.find('\n', at) - at);
      EXPECT_EQ(rest.find("hidden") == std::string::npos, s.menu && std::wstring(m) == s.menu) << rest;
    }
  }
}

}  // namespace
}  // namespace wbtest
