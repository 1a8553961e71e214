// Fitting labels and text controls to their text, and list item widths: rules of padding, limits
// and wrapping, on the kit's fixed metric (a test switch): font 1 is 20 high, so a character is 10
// wide and a line 20 high.
#include "helpers/ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace DuiLib;

namespace {

constexpr int kFont = 1;

class FitTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixedBefore = CRenderEngine::SetFixedTextMetric(true);
    pm.AddFont(kFont, L"Sans", 20, false, false, false);
  }
  void TearDown() override { CRenderEngine::SetFixedTextMetric(fixedBefore); }

  template <typename T>
  T* Attach(T* control) {
    owned.emplace_back(control);
    control->SetManager(&pm, nullptr, false);
    return control;
  }

  bool fixedBefore = false;
  CPaintManagerUI pm;
  std::vector<std::unique_ptr<CControlUI>> owned;
};

struct LabelSetup {
  const wchar_t* text;
  RECT padding{0, 0, 0, 0};
  SIZE minSize{0, 0};
  SIZE maxSize{9999, 9999};
  bool html = false;
  UINT style = DT_SINGLELINE | DT_VCENTER;
};

void Apply(CLabelUI* label, const LabelSetup& s) {
  label->SetFont(kFont);
  label->SetText(s.text);
  label->SetTextPadding(s.padding);
  label->SetMinWidth(s.minSize.cx);
  label->SetMinHeight(s.minSize.cy);
  label->SetMaxWidth(s.maxSize.cx);
  label->SetMaxHeight(s.maxSize.cy);
  label->SetShowHtml(s.html);
  label->SetTextStyle(s.style);
}

struct WidthCase {
  const char* name;
  LabelSetup setup;
  int width;
};

TEST_F(FitTextTest, LabelWidthIsSingleLineTextPlusPaddingWithinMinAndMax) {
  const WidthCase cases[] = {
      {"plain", {L"abcd"}, 40},
      {"padding", {L"abcd", {5, 3, 7, 4}}, 52},
      {"min wins over short text", {L"abcd", {5, 0, 7, 0}, {100, 0}}, 100},
      {"max cuts long text", {L"abcdefghij", {5, 0, 5, 0}, {0, 0}, {60, 9999}}, 60},
      {"max wins when min and max cross", {L"ab", {}, {80, 0}, {50, 9999}}, 50},
      {"word-break style still one line", {L"ab cd ef gh", {}, {}, {9999, 9999}, false, DT_WORDBREAK}, 110},
      {"html markup not measured", {L"<b>ab</b>{c #ff0000}cd{/c}", {}, {}, {9999, 9999}, true}, 40},
      {"markup measured as text without html", {L"<b>ab</b>", {}, {}, {9999, 9999}, false}, 90},
      {"empty text leaves only padding", {L"", {6, 0, 4, 0}}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* label = Attach(new CLabelUI);
    Apply(label, c.setup);
    label->SetFixedWidth(777);
    CalcLabelTextWidth(label);
    EXPECT_EQ(label->GetFixedWidth(), c.width);
    label->SetFixedWidth(777);
    AdjustLabelWidthToText(label);
    EXPECT_EQ(label->GetFixedWidth(), c.width);
  }
}

TEST_F(FitTextTest, CheckBoxIsFittedLikeALabel) {
  auto* box = Attach(new CCheckBoxUI);
  Apply(box, {L"remember", {20, 0, 0, 0}});
  AdjustLabelWidthToText(box);
  EXPECT_EQ(box->GetFixedWidth(), 100);
}

struct FitCase {
  const char* name;
  LabelSetup setup;
  int maxWidth;
  SIZE size;
};

// "aaaa bbbb cccc" wraps after "bbbb" within 90, after each word within 50.
TEST_F(FitTextTest, LabelFitsWrappedTextWithinMaxWidth) {
  const FitCase cases[] = {
      {"one line when it fits", {L"ab", {5, 2, 5, 3}}, 200, {30, 25}},
      {"wraps at the blank", {L"aaaa bbbb cccc", {5, 2, 5, 3}}, 100, {100, 45}},
      {"narrow: a word a line", {L"aaaa bbbb cccc", {5, 0, 5, 0}}, 60, {50, 60}},
      {"explicit line break", {L"ab\ncdef"}, 200, {40, 40}},
      {"min width and height", {L"ab", {}, {80, 50}}, 200, {80, 50}},
      {"max height cuts", {L"aaaa bbbb cccc", {5, 0, 5, 0}, {0, 0}, {9999, 30}}, 60, {50, 30}},
      {"max width below the wrapped text", {L"aaaa bbbb cccc", {}, {0, 0}, {70, 9999}}, 100, {70, 40}},
      {"html markup not measured", {L"<b>aaaa</b> bbbb", {}, {}, {9999, 9999}, true}, 60, {40, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* label = Attach(new CLabelUI);
    Apply(label, c.setup);
    FitLabelToText(label, c.maxWidth);
    EXPECT_EQ(label->GetFixedWidth(), c.size.cx);
    EXPECT_EQ(label->GetFixedHeight(), c.size.cy);
  }
}

TEST_F(FitTextTest, ControlFitsTextWrappedToClampedWidth) {
  const FitCase cases[] = {
      {"wraps at the blank", {L"aaaa bbbb cccc", {5, 2, 5, 3}}, 100, {100, 45}},
      // The minimum widens the wrap width too, so the text takes two lines, not three.
      {"min width widens the wrap", {L"aaaa bbbb cccc", {5, 0, 5, 0}, {120, 0}}, 60, {120, 40}},
      {"max width narrows the wrap", {L"aaaa bbbb cccc", {}, {0, 0}, {50, 9999}}, 200, {40, 60}},
      {"min height", {L"ab", {}, {0, 48}}, 200, {20, 48}},
      {"max height", {L"aaaa bbbb cccc", {}, {0, 0}, {9999, 30}}, 50, {40, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* label = Attach(new CLabelUI);
    Apply(label, c.setup);
    FitControlToText(label, c.maxWidth, 24);
    EXPECT_EQ(label->GetFixedWidth(), c.size.cx);
    EXPECT_EQ(label->GetFixedHeight(), c.size.cy);
  }
}

TEST_F(FitTextTest, RichEditFitsItsTextWithItsPadding) {
  auto* edit = Attach(new CRichEditUI);
  edit->SetFont(kFont);
  edit->SetTextPadding({4, 2, 6, 2});
  edit->SetText(L"hello there world");
  FitControlToText(edit, 130, 30);  // wrap width 120: "hello there" / "world"
  EXPECT_EQ(edit->GetFixedWidth(), 120);
  EXPECT_EQ(edit->GetFixedHeight(), 44);
}

TEST_F(FitTextTest, NullAndUnattachedControlsAreLeftAlone) {
  CalcLabelTextWidth(nullptr);
  AdjustLabelWidthToText(nullptr);
  FitLabelToText(nullptr, 100);
  FitControlToText(nullptr, 100, 20);
  EXPECT_EQ(GetListItemTextWidth(nullptr), 0);

  CLabelUI loose;
  loose.SetText(L"some text");
  loose.SetFixedWidth(33);
  loose.SetFixedHeight(11);
  CalcLabelTextWidth(&loose);
  FitLabelToText(&loose, 100);
  FitControlToText(&loose, 100, 20);
  EXPECT_EQ(loose.GetFixedWidth(), 33);
  EXPECT_EQ(loose.GetFixedHeight(), 11);
}

TEST_F(FitTextTest, ListItemWidthUsesTheListItemFontUpTo400) {
  auto* list = Attach(new CListUI);
  list->SetAttribute(L"itemfont", L"1");
  auto* shortItem = new CListLabelElementUI;
  shortItem->SetText(L"abc");
  auto* longItem = new CListLabelElementUI;
  longItem->SetText(std::wstring(60, L'x').c_str());
  list->Add(shortItem);
  list->Add(longItem);
  ASSERT_EQ(shortItem->GetOwner(), list);
  ASSERT_EQ(shortItem->GetManager(), &pm);
  EXPECT_EQ(GetListItemTextWidth(shortItem), 30);
  EXPECT_EQ(GetListItemTextWidth(longItem), 400);

  CListLabelElementUI orphan;  // attached to the manager but in no list
  orphan.SetManager(&pm, nullptr, false);
  orphan.SetText(L"abc");
  EXPECT_EQ(GetListItemTextWidth(&orphan), 0);

  CListLabelElementUI unattached;
  unattached.SetOwner(list);
  unattached.SetText(L"abc");
  EXPECT_EQ(GetListItemTextWidth(&unattached), 0);
}

TEST(ButtonIconTest, IconBoxCentredInTheWidthAt96Dpi) {
  const std::pair<int, const wchar_t*> cases[] = {
      {100, L"res='mic' restype='ZPIMGRES' source='0,0,60,60' dest='30,10,60,40'"},
      {150, L"res='mic' restype='ZPIMGRES' source='0,0,60,60' dest='15,10,45,40'"},
  };
  for (auto& [scale, expected] : cases) {
    CDPI::SetDefaultScale(scale);
    CButtonUI button;
    button.SetFixedWidth(90);
    SetButtonIconImages(&button, L"mic");
    EXPECT_EQ(std::wstring(button.GetNormalImage()), expected) << scale;
    EXPECT_EQ(std::wstring(button.GetHotImage()), expected) << scale;
  }
  CDPI::SetDefaultScale(0);
  SetButtonIconImages(nullptr, L"mic");  // nothing to do
}

}  // namespace
