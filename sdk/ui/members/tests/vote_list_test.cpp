// The vote notice lists on the manual clock: five shown, more waiting first in first out, expiry
// five seconds after the last arrival on the steady clock, repeats, the button, the fitted height,
// the placement and the rounded-left background.
#include <helpers/window.h>
#include <qevmembers/vote_list.h>
#include <qevsdk/ui_msg_center.h>

#include "qevtestbed/frame_testbed.h"

namespace votetest {
namespace {

using namespace frametest;
using Keys = std::vector<std::string>;

class DetailCatcher : public qevUICallBack {
 public:
  explicit DetailCatcher(int id) { RegisterMsg(id); }
  void OnMsg(int, void* payload, intptr_t) override { texts.push_back(payload ? static_cast<const char*>(payload) : ""); }
  std::vector<std::string> texts;
};

class VoteListTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // Whole seconds on the steady clock from here.
    qev::win32::clock::useManual(std::chrono::seconds(1000000000));
    parent_ = ::CreateWindowExW(0, L"Static", L"video", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 800, nullptr, nullptr,
                                nullptr, nullptr);
  }
  void TearDown() override {
    DestroyAndDeleteWindow(list_);
    list_ = nullptr;
    if (::IsWindow(parent_)) ::DestroyWindow(parent_);
    FrameTest::TearDown();
  }
  template <typename L>
  L* Make(RECT region = {100, 100, 900, 700}) {
    auto* l = new L([region] { return region; });
    list_ = l;
    EXPECT_NE(l->CreateNative(parent_, L"Launch vote widget", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    ::ShowWindow(l->GetHWND(), SW_SHOWNA);
    Pump();
    return l;
  }
  void Seconds(double s) {
    for (int i = 0; i < int(s * 10 + 0.5); ++i) {
      qev::win32::clock::advanceMs(100);
      Pump();
    }
  }
  static void Click(qevVoteNoticeList* l, int index) {
    auto* item = static_cast<VoteNoticeItem*>(l->GetList()->GetItemAt(index));
    l->GetPaintManager().SendNotify(item->GetDetailButton(), L"click");
    Pump();
  }

  HWND parent_ = nullptr;
  qevVoteNoticeList* list_ = nullptr;
};

TEST_F(VoteListTest, FiveShownTheSixthWaitsAndTakesTheFirstFreedPlace) {
  auto* l = Make<qevLaunchVoteList>();
  ASSERT_NE(l->GetList(), nullptr);
  EXPECT_EQ(l->FreeItems(), 5u);
  EXPECT_TRUE(l->ShownKeys().empty());
  l->AddEntry("v1");
  Seconds(1);
  for (const char* k : {"v2", "v3", "v4", "v5", "v6"}) l->AddEntry(k);
  EXPECT_EQ(l->ShownKeys(), (Keys{"v1", "v2", "v3", "v4", "v5"}));
  EXPECT_EQ(l->WaitingKeys(), (Keys{"v6"}));
  EXPECT_EQ(l->FreeItems(), 0u);
  // v1 goes at the first tick at or after its fifth second.
  Seconds(3.9);
  EXPECT_EQ(l->ShownKeys().front(), "v1");
  Seconds(0.1);
  EXPECT_EQ(l->ShownKeys(), (Keys{"v2", "v3", "v4", "v5", "v6"}));
  EXPECT_TRUE(l->WaitingKeys().empty());
  Seconds(1);
  EXPECT_TRUE(l->ShownKeys().empty());
  EXPECT_EQ(l->FreeItems(), 5u);
}

// A repeat moves its notice to the bottom with five more seconds; a text that waits five seconds
// goes without being shown.
TEST_F(VoteListTest, RepeatsAndExpiryWhileWaiting) {
  auto* l = Make<qevPublishVoteList>();
  for (const char* k : {"a", "b", "c", "d", "e", "f"}) l->AddEntry(k);
  EXPECT_EQ(l->WaitingKeys(), (Keys{"f"}));
  Seconds(3);
  for (const char* k : {"b", "a", "c", "d", "e"}) l->AddEntry(k);
  EXPECT_EQ(l->ShownKeys(), (Keys{"b", "a", "c", "d", "e"}));
  EXPECT_EQ(l->FreeItems(), 0u);
  Seconds(2);
  EXPECT_TRUE(l->WaitingKeys().empty());
  EXPECT_EQ(l->ShownKeys().size(), 5u);
  Seconds(3);
  EXPECT_TRUE(l->ShownKeys().empty());
}

// The button hands the text on once, at once, and frees the place for the oldest waiting text.
TEST_F(VoteListTest, ButtonDeliversOnceAndRemoves) {
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    DestroyAndDeleteWindow(list_);
    list_ = nullptr;
    DetailCatcher launched(132199), published(132200);
    qevVoteNoticeList* l = kind == 0 ? static_cast<qevVoteNoticeList*>(Make<qevLaunchVoteList>())
                                     : static_cast<qevVoteNoticeList*>(Make<qevPublishVoteList>());
    for (const char* k : {"v1", "v2", "v3", "v4", "v5", "v6", "v7"}) l->AddEntry(k);
    auto* first = static_cast<VoteNoticeItem*>(l->GetList()->GetItemAt(1));
    EXPECT_EQ(first->GetTextLabel()->GetText(), kind == 0 ? L"T90" : L"T310");
    EXPECT_EQ(first->GetDetailButton()->GetText(), kind == 0 ? L"T91" : L"T311");
    Click(l, 1);
    EXPECT_EQ(kind == 0 ? launched.texts : published.texts, (Keys{"v2"}));
    EXPECT_TRUE((kind == 0 ? published.texts : launched.texts).empty());
    EXPECT_EQ(l->ShownKeys(), (Keys{"v1", "v3", "v4", "v5", "v6"}));
    EXPECT_EQ(l->WaitingKeys(), (Keys{"v7"}));
  }
}

// n rows of ceil(42 s) with gaps of ceil(4 s); the height stays after removals.
TEST_F(VoteListTest, FittedHeightAndPlacement) {
  for (auto [dpi, row, gap] : {std::tuple<UINT, int, int>{96, 42, 4}, {144, 63, 6}}) {
    SCOPED_TRACE(dpi);
    DestroyAndDeleteWindow(list_);
    list_ = nullptr;
    SetDpi(dpi);
    auto* l = Make<qevLaunchVoteList>();
    for (const char* k : {"a", "b", "c"}) l->AddEntry(k);
    EXPECT_EQ(l->GetList()->GetFixedHeight(), 3 * row + 2 * gap);
    l->RemoveEntry("a");
    EXPECT_EQ(l->GetList()->GetFixedHeight(), 3 * row + 2 * gap);
    l->AddEntry("b");
    EXPECT_EQ(l->GetList()->GetFixedHeight(), 2 * row + gap);
  }
  SetDpi(96);
  DestroyAndDeleteWindow(list_);
  auto* l = Make<qevLaunchVoteList>({100, 100, 900, 700});
  const RECT rc = WindowRect(l->GetHWND());
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  EXPECT_EQ(rc.right, 900);
  EXPECT_EQ(rc.bottom, 700 - 54 - 4);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
}

// The background: a rounded rectangle one pixel smaller, radius half the "border_round" width,
// then the right half square.
TEST_F(VoteListTest, RoundedLeftBackground) {
  auto* l = Make<qevLaunchVoteList>();
  l->AddEntry("a");
  l->GetPaintManager().UpdateLayout();
  auto* item = static_cast<VoteNoticeItem*>(l->GetList()->GetItemAt(0));
  EXPECT_EQ(item->GetRound().cx, 16);
  EXPECT_EQ(item->GetRound().cy, 16);
  DuiLib::CRecordingCanvas canvas;
  item->PaintBkColor(canvas);
  const RECT pos = item->GetPos();
  ASSERT_EQ(canvas.Ops().size(), 2u);
  const auto& round = canvas.Ops()[0];
  EXPECT_EQ(round.kind, DuiLib::PaintOpKind::FillRoundRect);
  EXPECT_EQ(round.rc.left, pos.left);
  EXPECT_EQ(round.rc.right, pos.right - 1);
  EXPECT_EQ(round.rc.bottom, pos.bottom - 1);
  EXPECT_EQ(round.rx, 8);
  EXPECT_EQ(round.color, item->GetBkColor());
  const auto& square = canvas.Ops()[1];
  EXPECT_EQ(square.kind, DuiLib::PaintOpKind::FillRect);
  EXPECT_EQ(square.rc.left, (pos.left + pos.right) / 2);
  EXPECT_EQ(square.rc.right, pos.right);
  EXPECT_EQ(square.color, item->GetBkColor());
}

}  // namespace
}  // namespace votetest
