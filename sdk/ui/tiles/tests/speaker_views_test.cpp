// The speaker tip and the host's raised-hands list on the manual clock: texts and placement, drag,
// the five-row pool with its queue, expiry on the steady clock, shortening of long names.
#include <helpers/window.h>
#include <qevsdk/window_helpers.h>

#include "qevtiles/speaker_man_list.h"
#include "qevtiles/speaker_tips.h"
#include "tiles_testbed.h"
#include <textraster/testing.h>

using namespace tilestest;
using qev::textraster::testing::TextWidth;

namespace {

class SpeakerViewsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    lang_ = TilesLanguage();
    host_ = std::make_shared<FakeHost>(&main_);
    main_.AddMember(11, "Alice");
    main_.AddMember(12, "Bob");
  }
  qevSpeakerTips* MakeTip() {
    // As the main window makes it: owned by the given window, hidden.
    auto* tip = new qevSpeakerTips(host_);
    EXPECT_NE(tip->CreateNative(main_.hwnd, L"speaker tips", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST), nullptr);
    return tip;
  }
  qevSpeakerManList* MakeList() {
    auto* list = new qevSpeakerManList(host_);
    EXPECT_NE(list->CreateNative(main_.videoView, L"speaker man widget", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    ::ShowWindow(list->GetHWND(), SW_SHOW);
    return list;
  }
  FakeMainWindow main_;
  std::shared_ptr<FakeHost> host_;
};

std::wstring LabelText(DuiLib::CControlUI* c) { return c ? std::wstring(c->GetText().GetData()) : L"<none>"; }

TEST_F(SpeakerViewsTest, TipNamesTheSpeakerFrom132136) {
  auto* tip = MakeTip();
  auto* label = tip->GetSpeakerLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(::IsWindowVisible(tip->GetHWND()));
  EXPECT_EQ(LabelText(label), L"T367");
  auto send = [](uint64_t* id) { qevUIMsgCenter::GetInstance().SendMsg(132136, id, 0, true, 0); };
  struct Case {
    uint64_t* payload;
    uint64_t id;
    std::wstring text, tooltip;
    uint64_t speaker;
  };
  uint64_t alice = 11, nobody = 0, unknown = 99, bob = 12;
  Case cases[] = {
      {&alice, 11, L"T20116[Alice]", L"T20116[Alice]", 11},
      {nullptr, 0, L"T20116[Alice]", L"T20116[Alice]", 11},  // no payload: nothing
      {&unknown, 99, L"T20116[Alice]", L"T20116[Alice]", 11},  // not a member: nothing, id kept
      {&bob, 12, L"T20116[Bob]", L"T20116[Bob]", 12},
      {&nobody, 0, L"T367", L"", 0},
  };
  for (auto& c : cases) {
    send(c.payload);
    EXPECT_EQ(LabelText(label), c.text) << c.id;
    EXPECT_EQ(std::wstring(label->GetToolTip().GetData()), c.tooltip) << c.id;
    EXPECT_EQ(tip->GetSpeakerUserId(), c.speaker) << c.id;
  }
  // Without a member list nothing changes.
  host_->noMembers = true;
  tip->SetSpeaker(11);
  EXPECT_EQ(tip->GetSpeakerUserId(), 0u);
  DestroyAndDeleteWindow(tip);
}

TEST_F(SpeakerViewsTest, TipTextOfALongNameIsCutToItsLimitWithoutOverrun) {
  main_.AddMember(13, std::string(300, 'n'));
  auto* tip = MakeTip();
  tip->SetSpeaker(13);
  std::wstring text = LabelText(tip->GetSpeakerLabel());
  EXPECT_EQ(text.size(), 127u);
  EXPECT_EQ(text.substr(0, 7), L"T20116[");
  DestroyAndDeleteWindow(tip);
}

TEST_F(SpeakerViewsTest, TipSitsTopRightOfTheVideoRegionAndFollowsALeftDrag) {
  auto* tip = MakeTip();
  RECT rc = WindowRect(tip->GetHWND());
  const int w = rc.right - rc.left;
  EXPECT_EQ(rc.right, host_->region.right);
  EXPECT_EQ(rc.left, host_->region.right - w);
  EXPECT_EQ(rc.top, host_->region.top);
  host_->frameClient.top = 30;
  tip->UpdatePosition();
  EXPECT_EQ(WindowRect(tip->GetHWND()).top, host_->region.top + 30);

  ::ShowWindow(tip->GetHWND(), SW_SHOWNOACTIVATE);
  Pump();
  rc = WindowRect(tip->GetHWND());
  POINT start{rc.left + 5, rc.top + 5};
  desktop::injectMouseButton(desktop::MouseButton::Left, true, start);
  Pump();
  EXPECT_TRUE(tip->IsDragging());
  desktop::injectMouseMove({start.x - 40, start.y + 25});
  Pump();
  RECT moved = WindowRect(tip->GetHWND());
  EXPECT_EQ(moved.left, rc.left - 40);
  EXPECT_EQ(moved.top, rc.top + 25);
  EXPECT_EQ(moved.right - moved.left, w);
  desktop::injectMouseButton(desktop::MouseButton::Left, false, {start.x - 40, start.y + 25});
  Pump();
  EXPECT_FALSE(tip->IsDragging());
  desktop::injectMouseMove({start.x, start.y});
  Pump();
  EXPECT_EQ(WindowRect(tip->GetHWND()).left, moved.left);
  // The main window's monitor check puts it back.
  tip->UpdatePosition();
  EXPECT_EQ(WindowRect(tip->GetHWND()).right, host_->region.right);
  DestroyAndDeleteWindow(tip);
}

// Shown rows in list order.
std::vector<uint64_t> Rows(qevSpeakerManList* list) {
  std::vector<uint64_t> out;
  for (int i = 0; i < list->GetList()->GetCount(); ++i)
    out.push_back(static_cast<SpeakerManItem*>(list->GetList()->GetItemAt(i))->GetUserId());
  return out;
}

class RaisedHandsTest : public SpeakerViewsTest {
 protected:
  void SetUp() override {
    SpeakerViewsTest::SetUp();
    for (uint64_t id = 1; id <= 7; ++id) main_.AddMember(id, "M" + std::to_string(id));
    list_ = MakeList();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(list_);
    SpeakerViewsTest::TearDown();
  }
  qevSpeakerManList* list_ = nullptr;
};

TEST_F(RaisedHandsTest, FiveRowsAQueueAndPromotionOnLowerOrTimeout) {
  ASSERT_NE(list_->GetList(), nullptr);
  EXPECT_EQ(list_->FreeRows(), 5u);
  for (uint64_t id = 1; id <= 6; ++id) list_->AddHandUpUser(id);
  EXPECT_EQ(Rows(list_), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(list_->WaitingUsers(), (std::list<uint64_t>{6}));
  EXPECT_EQ(list_->GetList()->GetFixedHeight(), 5 * 42 + 4 * 4);
  auto* first = static_cast<SpeakerManItem*>(list_->GetList()->GetItemAt(0));
  EXPECT_EQ(LabelText(first->GetNameLabel()), L"T20158[M1]");
  EXPECT_EQ(LabelText(first->GetAllowButton()), L"T365");

  list_->RemoveHandUpUser(2);  // lowered: the waiting one takes the freed row at the bottom
  EXPECT_EQ(Rows(list_), (std::vector<uint64_t>{1, 3, 4, 5, 6}));
  EXPECT_TRUE(list_->WaitingUsers().empty());

  list_->AddHandUpUser(7);  // waits
  list_->AddHandUpUser(2);  // waits behind 7
  list_->RemoveHandUpUser(7);  // a waiting hand lowered: the list is unchanged
  EXPECT_EQ(Rows(list_), (std::vector<uint64_t>{1, 3, 4, 5, 6}));
  EXPECT_EQ(list_->WaitingUsers(), (std::list<uint64_t>{2}));

  // Five seconds of the steady clock: everyone raised at the start expires; 2, raised later too,
  // goes with them, and the rows free up.
  AdvanceMs(6000);
  EXPECT_TRUE(Rows(list_).empty());
  EXPECT_TRUE(list_->WaitingUsers().empty());
  EXPECT_EQ(list_->FreeRows(), 5u);
  // The last row going leaves the height as it was.
  EXPECT_EQ(list_->GetList()->GetFixedHeight(), 5 * 42 + 4 * 4);
}

TEST_F(RaisedHandsTest, ARaiseExpiresFourToSixSecondsLaterAndARepeatRenewsItAtTheBottom) {
  // Line up with a whole-second boundary of the steady clock.
  AdvanceMs(1000 - ::GetTickCount64() % 1000, 1000);
  list_->AddHandUpUser(1);
  AdvanceMs(200, 200);
  list_->AddHandUpUser(2);
  AdvanceMs(3000);
  list_->AddHandUpUser(1);  // again: to the bottom, five more seconds
  EXPECT_EQ(Rows(list_), (std::vector<uint64_t>{2, 1}));
  AdvanceMs(2000);  // 2 was raised in the same second as 1's first raise: 5 s on the clock
  EXPECT_EQ(Rows(list_), (std::vector<uint64_t>{1}));
  AdvanceMs(4000);
  EXPECT_EQ(Rows(list_), (std::vector<uint64_t>{}));
}

TEST_F(RaisedHandsTest, ExpiryFollowsTheSteadyClockNotTheWallClock) {
  // The steady clock advances while the wall clock stands (a test runs in well under 5 s of real
  // time): the raise expires. A wall-clock jump cannot reach this list at all.
  list_->AddHandUpUser(3);
  AdvanceMs(4000);
  EXPECT_EQ(Rows(list_), (std::vector<uint64_t>{3}));
  AdvanceMs(2000);
  EXPECT_TRUE(Rows(list_).empty());
}

TEST_F(RaisedHandsTest, ALongNameIsShortenedWithTheFullSentenceAsTooltip) {
  main_.AddMember(20, std::string(300, 'x'));
  main_.AddMember(21, "Short");
  list_->AddHandUpUser(21);
  list_->AddHandUpUser(20);
  auto* shortRow = static_cast<SpeakerManItem*>(list_->GetList()->GetItemAt(0));
  auto* longRow = static_cast<SpeakerManItem*>(list_->GetList()->GetItemAt(1));
  EXPECT_EQ(LabelText(shortRow->GetNameLabel()), L"T20158[Short]");
  EXPECT_EQ(std::wstring(shortRow->GetNameLabel()->GetToolTip().GetData()), L"");
  std::wstring text = LabelText(longRow->GetNameLabel());
  const std::wstring full = L"T20158[" + std::wstring(300, L'x') + L"]";
  EXPECT_EQ(std::wstring(longRow->GetNameLabel()->GetToolTip().GetData()), full);
  // The longest prefix that fits in 170 pixels with "...", in the list's font.
  auto shortened = [](size_t n) { return L"T20158[" + std::wstring(n, L'x') + L"...]"; };
  size_t n = 0;
  while (TextWidth("Microsoft YaHei", 12, shortened(n + 1)) <= 170) ++n;
  ASSERT_GT(n, 4u);
  EXPECT_EQ(text, shortened(n));
  EXPECT_LE(longRow->GetNameLabel()->GetFixedWidth(), 170);
  // A label too narrow for even "..." ends at "..." alone.
  longRow->GetNameLabel()->SetMinWidth(10);
  longRow->SetUserName(std::wstring(50, L'y'));
  EXPECT_EQ(LabelText(longRow->GetNameLabel()), L"T20158[...]");
}

TEST_F(RaisedHandsTest, PlacementRowShapeAndClicksOpenThePanel) {
  RECT rc = WindowRect(list_->GetHWND());
  EXPECT_EQ(rc.right, host_->region.right);
  EXPECT_EQ(rc.bottom, host_->region.bottom - 54 - 4);
  host_->region.right -= 100;
  list_->UpdatePosition();
  EXPECT_EQ(WindowRect(list_->GetHWND()).right, host_->region.right);

  list_->AddHandUpUser(1);
  auto* row = static_cast<SpeakerManItem*>(list_->GetList()->GetItemAt(0));
  EXPECT_EQ(row->GetBorderRoundSize().cx, 12);
  DuiLib::CRecordingCanvas canvas;
  row->PaintBkColor(canvas);
  ASSERT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect).size(), 1u);
  EXPECT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect)[0].rx, 6);
  auto squares = canvas.OpsOf(DuiLib::PaintOpKind::FillRect);
  ASSERT_EQ(squares.size(), 1u);
  EXPECT_EQ(squares[0].rc.left, (row->GetPos().left + row->GetPos().right - 1) / 2);

  // A click on the allow button only opens the raised-hands panel.
  list_->GetPaintManager().SendNotify(row->GetAllowButton(), L"click");
  Pump();
  EXPECT_EQ(host_->handUpListCalls, 1);
  EXPECT_EQ(Rows(list_), (std::vector<uint64_t>{1}));
  // A row given to a member the list does not know keeps its previous text.
  list_->RemoveHandUpUser(1);
  list_->AddHandUpUser(555);
  EXPECT_EQ(LabelText(static_cast<SpeakerManItem*>(list_->GetList()->GetItemAt(0))->GetNameLabel()), L"T20158[M1]");
}

}  // namespace
