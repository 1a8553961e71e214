// Layout files into control trees: classes, names, defaults before own attributes, includes,
// unknown tags, and the positions of a layout pass.
#include "test_window.h"

#include <gtest/gtest.h>
#include <textraster/testing.h>

#include <map>

using namespace DuiLib;
using duitest::TestWindow;
using qev::textraster::testing::LineHeight;

namespace {

std::wstring Skin() { return FromUtf8((std::string(QEV_TEST_DATA) + "/skin/").c_str()).str(); }

class BuilderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetResourcePath(Skin().c_str());
    wnd = std::make_unique<TestWindow>(L"main.xml");
    hwnd = wnd->Create(nullptr, L"main", WS_POPUP | WS_VISIBLE, 0, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT);
    ASSERT_NE(hwnd, nullptr);
    duitest::Pump();
    wnd->m_pm.UpdateLayout();
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    CPaintManagerUI::SetResourcePath(L"");
  }
  std::unique_ptr<TestWindow> wnd;
  HWND hwnd = nullptr;
};

TEST_F(BuilderWindowTest, BuildsTheTreeWithClassesSettingsAndDefaultsThenOwnAttributes) {
  RECT rc{};
  ::GetClientRect(hwnd, &rc);
  EXPECT_EQ(rc.right, 400);  // the Window element's size
  EXPECT_EQ(rc.bottom, 300);
  EXPECT_EQ(wnd->m_pm.GetCaptionRect().bottom, 30);
  EXPECT_EQ(wnd->m_pm.GetMinInfo().cx, 200);

  struct Row {
    const wchar_t* name;
    const wchar_t* cls;
  };
  for (Row r : {Row{L"root", L"VerticalLayout"}, Row{L"ok", L"Button"}, Row{L"spring", L"Control"},
                Row{L"title", L"Label"}, Row{L"tabs", L"TabLayout"}, Row{L"row", L"HorizontalLayout"}}) {
    CControlUI* c = wnd->Find(r.name);
    ASSERT_NE(c, nullptr) << r.name;
    EXPECT_STREQ(c->GetClass(), r.cls) << r.name;
  }
  // A tag in other letter case makes the same control; the Default list applies, then the
  // element's own attributes win.
  auto* ok = static_cast<CButtonUI*>(wnd->Find(L"ok"));
  auto* wide = static_cast<CButtonUI*>(wnd->Find(L"wide"));
  EXPECT_EQ(ok->GetTextColor(), 0xFF112233u);
  EXPECT_EQ(ok->GetFixedWidth(), 50);
  EXPECT_EQ(wide->GetTextColor(), 0xFF445566u);
  EXPECT_EQ(wide->GetFixedWidth(), 80);
  EXPECT_EQ(wnd->Find(L"styled")->GetFixedHeight(), 40);  // style="big"
  // The unknown tag went to the window's callback and was dropped.
  ASSERT_EQ(wnd->unknownTags.size(), 1u);
  EXPECT_EQ(wnd->unknownTags[0], L"Mystery");
  EXPECT_EQ(wnd->Find(L"m"), nullptr);
  // The include was built twice into the root.
  auto* root = static_cast<CContainerUI*>(wnd->Find(L"root"));
  int rows = 0;
  for (int i = 0; i < root->GetCount(); ++i) rows += root->GetItemAt(i)->GetName() == L"row";
  EXPECT_EQ(rows, 2);
}

TEST_F(BuilderWindowTest, PositionsAfterALayoutPass) {
  // A label without a height of its own is its font's line high and 4 more.
  const int line = LineHeight("DejaVu Sans", 14) + 4, title = LineHeight("DejaVu Sans", 20, true) + 4;
  const std::map<std::wstring, RECT> expected = {
      {L"root", {0, 0, 400, 300}},       {L"bar", {10, 10, 390, 40}},
      {L"ok", {10, 10, 60, 10 + line}},  {L"wide", {64, 10, 144, 10 + line}},
      {L"spring", {148, 10, 322, 40}},   {L"title", {328, 10, 388, 10 + title}},
      {L"tabs", {10, 45, 390, 140}},     {L"tab1", {10, 45, 390, 45 + line}},
      {L"styled", {10, 145, 390, 185}},  {L"floatHost", {10, 190, 390, 240}},
      {L"floater", {15, 196, 35, 206}},  {L"row", {10, 245, 390, 265}},
      {L"hidden", {0, 0, 0, 0}},
  };
  for (const auto& [name, rc] : expected) {
    CControlUI* c = wnd->Find(name.c_str());
    ASSERT_NE(c, nullptr) << std::string(name.begin(), name.end());
    RECT got = c->GetPos();
    EXPECT_TRUE(got == rc) << std::string(name.begin(), name.end()) << " got " << got.left << "," << got.top << ","
                           << got.right << "," << got.bottom;
  }
  EXPECT_FALSE(wnd->Find(L"tab0")->IsVisible());
  EXPECT_TRUE(wnd->Find(L"tab1")->IsVisible());
}

// Children without a size of their own share the free room; one that its maximum or minimum holds
// takes that limit and the others share what is left.
TEST(LinearLayoutTest, StretchSharesRespectLimitsAndPassTheRestOn) {
  struct Case {
    const char* what;
    const wchar_t* children;  // inside a vertical layout 900 high
    std::vector<std::pair<const wchar_t*, std::pair<int, int>>> want;  // name: top, bottom
  };
  const Case cases[] = {
      {"a capped share gives its rest to the others",
       LR"(<Control name="capped" maxheight="30"/><Control name="a"/><Control height="28"/><Control name="b"/><Control name="bar" height="24"/>)",
       {{L"capped", {0, 30}}, {L"a", {30, 439}}, {L"b", {467, 876}}, {L"bar", {876, 900}}}},
      {"a minimum above the share takes it and the others shrink",
       LR"(<Control name="big" minheight="500"/><Control name="a"/><Control name="b"/>)",
       {{L"big", {0, 500}}, {L"a", {500, 700}}, {L"b", {700, 900}}}},
      {"limits that all hold leave the rest free",
       LR"(<Control name="a" maxheight="100"/><Control name="b" maxheight="200"/><Control name="bar" height="24"/>)",
       {{L"a", {0, 100}}, {L"b", {100, 300}}, {L"bar", {300, 324}}}},
      {"without limits the last share takes the remainder",
       LR"(<Control name="a"/><Control name="b"/><Control name="c"/><Control height="1"/>)",
       {{L"a", {0, 299}}, {L"b", {299, 598}}, {L"c", {598, 899}}}},
      {"a minimum leaves less than a maximum allows: both share what is left",
       LR"(<Control name="capped" maxheight="30"/><Control name="big" minheight="80"/><Control name="free"/><Control height="800"/>)",
       {{L"capped", {0, 10}}, {L"big", {10, 90}}, {L"free", {90, 100}}}},
      {"a maximum gives back more than a minimum asks: the minimum is passed",
       LR"(<Control name="capped" maxheight="10"/><Control name="big" minheight="40"/><Control name="free"/><Control height="800"/>)",
       {{L"capped", {0, 10}}, {L"big", {10, 55}}, {L"free", {55, 100}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qev::win32::desktop::reset();
    TestWindow wnd(std::wstring(LR"(<Window size="200,900"><VerticalLayout name="v">)") + c.children +
                   L"</VerticalLayout></Window>");
    HWND h = wnd.Create(nullptr, L"stretch", WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 900);
    ASSERT_NE(h, nullptr);
    duitest::Pump();
    wnd.m_pm.UpdateLayout();
    for (const auto& [name, span] : c.want) {
      const RECT r = wnd.Find(name)->GetPos();
      EXPECT_EQ(r.top, span.first) << std::string(name, name + wcslen(name));
      EXPECT_EQ(r.bottom, span.second) << std::string(name, name + wcslen(name));
    }
    ::DestroyWindow(h);
  }
}

TEST_F(BuilderWindowTest, SubLayoutBuiltIntoTheLivingManagerInitsAfterItsAttributes) {
  auto* host = static_cast<CContainerUI*>(wnd->Find(L"floatHost"));
  CDialogBuilder builder;
  CControlUI* sub = builder.Create(L"<Window><Label name=\"sub\" text=\"hello\" width=\"33\"/></Window>", nullptr, nullptr,
                                   &wnd->m_pm, host);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(wnd->Find(L"sub"), sub);
  EXPECT_EQ(sub->GetParent(), host);
  EXPECT_EQ(sub->GetManager(), &wnd->m_pm);
  EXPECT_EQ(sub->GetFixedWidth(), 33);
}

// Records the attribute calls the builder makes, in order.
class RecorderUI : public CControlUI {
 public:
  LPCTSTR GetClass() const override { return _T("Recorder"); }
  void SetAttribute(LPCTSTR name, LPCTSTR value) override { calls.push_back(std::wstring(name) + L"=" + value); }
  void DoInit() override { initSawAttributes = calls.size(); }
  std::vector<std::wstring> calls;
  size_t initSawAttributes = 0;
};

class RecorderCallback : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(LPCTSTR cls) override {
    return CDuiString(cls).CompareNoCase(_T("Recorder")) == 0 ? new RecorderUI() : nullptr;
  }
};

TEST(BuilderTest, DefaultAttributesFirstThenTheElementsOwnInDocumentOrder) {
  CPaintManagerUI pm;
  pm.AddDefaultAttributeList(_T("recorder"), _T("a=\"1\" b=\"2\""));
  RecorderCallback cb;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      L"<Window><VerticalLayout><Recorder c=\"3\" a=\"4\"/></VerticalLayout></Window>", nullptr, &cb, &pm);
  ASSERT_NE(root, nullptr);
  auto* rec = static_cast<RecorderUI*>(static_cast<CContainerUI*>(root)->GetItemAt(0));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->calls, (std::vector<std::wstring>{L"a=1", L"b=2", L"c=3", L"a=4"}));
  // Init runs only when the tree is attached, after every attribute.
  EXPECT_EQ(rec->initSawAttributes, 0u);
  pm.InitControls(root);
  EXPECT_EQ(rec->initSawAttributes, 4u);
  delete root;
}

TEST(BuilderTest, MissingLayoutFailsWithoutATree) {
  CDialogBuilder builder;
  EXPECT_EQ(builder.Create(L"/nonexistent/layout.xml"), nullptr);
  EXPECT_FALSE(builder.GetLastError().IsEmpty());
}

TEST(BuilderTest, WindowThatCannotLoadItsSkinReportsTheFatalError) {
  std::vector<std::wstring> fatal;
  auto old = SetFatalHandlerUI([&](LPCTSTR caption, LPCTSTR text, int code) {
    fatal.push_back(std::wstring(caption) + L"|" + text + L"|" + std::to_wstring(code));
  });
  TestWindow w(L"/nonexistent/missing.xml");
  HWND h = w.Create(nullptr, L"x", WS_POPUP, 0, 0, 0, 10, 10);
  SetFatalHandlerUI(old);
  EXPECT_EQ(h, nullptr);  // WM_CREATE failed
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0], L"Duilib|DuiTestWnd 加载资源文件失败|1");
}

// The fixed metric that tests of a layout rule ask for: half the size a character, the size a line.
TEST(TextMetricTest, TheFixedMetricGivesDeterministicWidthsAndWrapping) {
  struct Fixed {
    bool old = CRenderEngine::SetFixedTextMetric(true);
    ~Fixed() { CRenderEngine::SetFixedTextMetric(old); }
  } fixed;
  CPaintManagerUI pm;
  pm.AddFont(3, L"x", 20, false, false, false);
  EXPECT_EQ(CRenderEngine::GetTextSize(&pm, L"abcd", 3, DT_SINGLELINE).cx, 40);
  EXPECT_EQ(CRenderEngine::GetTextSize(&pm, L"abcd", 3, DT_SINGLELINE).cy, 20);
  RECT rc = CRenderEngine::CalcText(&pm, RECT{0, 0, 60, 0}, L"aaa bbb ccc", 3, DT_WORDBREAK);
  EXPECT_EQ(rc.bottom, 60);  // three lines of 20
  EXPECT_EQ(rc.right, 30);
}

}  // namespace
