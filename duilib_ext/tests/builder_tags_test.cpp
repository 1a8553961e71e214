// The four layout tags of the suite's controls.
#include "test_window.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using duiext::TestWindow;

namespace {

TEST(BuilderTagsTest, TagsInAnyLetterCaseMakeTheSuitesControls) {
  struct Case {
    const wchar_t* tag;
    const wchar_t* cls;
  };
  for (Case c : {Case{L"Loading", L"Loading"}, Case{L"loading", L"Loading"}, Case{L"CircleProgress", L"CircleProgress"},
                 Case{L"tipedit", L"TipEdit"}, Case{L"TIPEDIT", L"TipEdit"}, Case{L"AnimationPane", L"AnimationPane"}}) {
    std::unique_ptr<CControlUI> made(CDialogBuilder::CreateBuiltinControl(c.tag));
    ASSERT_NE(made, nullptr) << std::wstring(c.tag).size();
    EXPECT_STREQ(made->GetClass(), c.cls);
    EXPECT_EQ(made->GetInterface(c.cls), static_cast<LPVOID>(made.get()));
  }
}

TEST(BuilderTagsTest, DefaultsReachLoadingBeforeItsOwnAttributesAndInitSeesThemAll) {
  CTextTableUI::Global().SetText(L"t.tipvalue", L"From the table");
  TestWindow w(LR"(<Window size="200,100">
    <Default name="Loading" value="spoke=&quot;6&quot; color=&quot;#FF00FF00&quot;"/>
    <VerticalLayout>
      <Loading name="l1" color="#FFFF0000" width="40" height="40"/>
      <tipedit name="t" tipvalue="From the layout" height="30"/>
    </VerticalLayout></Window>)");
  HWND h = w.Create(nullptr, L"tags", WS_POPUP, 0, 0, 200, 100);
  ASSERT_NE(h, nullptr);
  auto* l = static_cast<CLoadingUI*>(w.Find(L"l1"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->GetSpoke(), 6);
  EXPECT_EQ(l->GetColor(), 0xFFFF0000u);
  EXPECT_EQ(l->GetAngleTable().size(), 6u);  // built by Init with the layout's count
  EXPECT_EQ(l->GetColorTable()[0], 0xFFFF0000u);
  auto* t = static_cast<CTipEditUI*>(w.Find(L"t"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetTipValue(), L"From the table");  // "<name>.tipvalue" of the text table
  ::DestroyWindow(h);
  CTextTableUI::Global().Clear();
}

}  // namespace
