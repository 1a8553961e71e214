// The tile view over the real engine wrapper in a simulated room: one state table of subscription
// steps (engine calls, render windows, painted frames, log lines), numbering, mouse messages.
#include <qevsdk/window_helpers.h>

#include "qevgallery/participate_video_view.h"
#include "qevtestbed/gallery_testbed.h"

using namespace gallerytest;

namespace {

constexpr int32_t kCamera = -1;
constexpr uint64_t kA = 2001, kB = 2002, kC = 2003, kD = 2004, kUnknown = 9999;

struct DestroyView {
  void operator()(qevParticipateVideoView* v) const { DestroyAndDeleteWindow(v); }
};
using ViewPtr = std::unique_ptr<qevParticipateVideoView, DestroyView>;

class TileTest : public GalleryTest {
 protected:
  ViewPtr MakeView(int index = 0) {
    ViewPtr v(new qevParticipateVideoView(index));
    v->SetRenderMode(CommonInfo::GetInstance()->GetZero());
    EXPECT_NE(v->Create(main_->videoView, L"tile", WS_CHILD, WS_EX_NOPARENTNOTIFY), nullptr);
    v->SetViewPos(0, 0, 320, 180);
    return v;
  }
  int Subscribes() { return sim::countCalls(0, "streamManager.subscribe"); }
};

TEST_F(TileTest, SubscriptionStateTable) {
  JoinRoom();
  auto& a = AddPeer(kA, "Alice");
  auto& b = AddPeer(kB, "Bob");
  auto& c = AddPeer(kC, "Carol");
  AddPeer(kD, "Dan");  // in the list and the room, no camera
  a.startCamera();
  b.startCamera();
  ASSERT_TRUE(c.StartShare());
  ASSERT_TRUE(KnowsStream(kA));
  ASSERT_TRUE(KnowsStream(kB));
  auto view = MakeView();
  ASSERT_NE(view->GetRenderWnd(), nullptr);  // mode 0: made at creation
  EXPECT_FALSE(::IsWindowVisible(view->GetHWND()));
  int w180 = 0, h180 = 0, w1080 = 0, h1080 = 0;
  sim::profileSize(1, &w180, &h180);
  sim::profileSize(4, &w1080, &h1080);

  HWND previous = view->GetRenderWnd();
  struct Step {
    const char* name;
    std::function<void()> run;
    bool used, sharing, shown;
    int newSubscribes;  // engine subscribe calls the step makes
    bool newRenderWindow;
    uint64_t painted;   // member whose frames the render window shows (0: not checked)
    int32_t stream;     // kCamera: the engine's stream of that member
    int width, height;
    const char* line;   // a log line the step writes
  };
  const int streamA = engine_->GetVideoStreamId(kA);
  const Step steps[] = {
      {"BindAAt180p", [&] { view->SubscribeVideo(kA, 1, false); }, true, false, true, 1, true, kA, kCamera, w180, h180,
       " subscribe SUCCESS! userID = 2001"},
      {"SameUserStreamProfileEvenForced", [&] { view->SubscribeVideo(kA, streamA, 1, true); }, true, false, true, 0,
       false, kA, kCamera, w180, h180, "(break)  has already subscribe!"},
      {"ReSubscribeUnforcedSameNothing", [&] { view->ReSubscribeVideo(kA, streamA, 1, false); }, true, false, true, 0,
       false, 0, 0, 0, 0, nullptr},
      {"ReSubscribeForcedAgain", [&] { view->ReSubscribeVideo(kA, streamA, 1, true); }, true, false, true, 1, true, kA,
       kCamera, w180, h180, "UnsubscribeVideoStream SUCCEED! userID = 2001"},
      {"ReSubscribeOtherStreamUsesTheEngines", [&] { view->ReSubscribeVideo(kA, streamA + 7, 1, false); }, true, false,
       true, 1, true, kA, kCamera, w180, h180, nullptr},
      {"RebindToBAt1080p", [&] { view->SubscribeVideo(kB, 4, false); }, true, false, true, 1, true, kB, kCamera, w1080,
       h1080, " subscribe SUCCESS! userID = 2002"},
      {"UnknownMember", [&] { view->SubscribeVideo(kUnknown, 1, false); }, false, false, false, 0, false, 0, 0, 0, 0,
       "userid:9999 invalidated!"},
      {"NoStream", [&] { view->SubscribeVideo(kD, 1, false); }, false, false, false, 0, false, 0, 0, 0, 0,
       "(break) userId = 2004 userName=Dan streamId = -1 profile=1 bForce = 0 videoOpen = 0"},
      {"EngineRefuses",
       [&] {
         sim::setNextResult("streamManager.subscribe", -7);
         view->SubscribeVideo(kB, 2, false);
       },
       false, false, false, 0, true, 0, 0, 0, 0, " subscribe FAILED!!! userID = 2002"},
      {"ShareOfC", [&] { view->SubscribeSharing(kC); }, true, true, true, 0, true, kC, sim::kShareStream, 0, 0,
       " SubscribeSharing SUCCESS! userID = 2003"},
      {"UnsubscribeTheShareLogsTheRefusedStreamCall", [&] { view->UnsubscribeVideo("test"); }, false, false, false, 0,
       false, 0, 0, 0, 0, "UnsubscribeVideoStream FAILED! userID = 2002 streamId = -1  profile = 5"},
      {"UnsubscribeUnusedNamesTheCaller", [&] { view->UnsubscribeVideo("caller-x"); }, false, false, false, 0, false,
       0, 0, 0, 0, "caller-x ==> [qevParticipateVideoView::UnsubscribeVideo]line:408(break)  !GetUsed() "},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    log_.Clear();
    const int before = Subscribes();
    s.run();
    EXPECT_EQ(view->GetUsed(), s.used);
    EXPECT_EQ(view->IsSharing(), s.sharing);
    EXPECT_EQ(bool(::IsWindowVisible(view->GetHWND())), s.shown);
    EXPECT_EQ(Subscribes() - before, s.newSubscribes);
    if (s.line) { EXPECT_TRUE(log_.Has(s.line)) << s.line; }
    HWND now = view->GetRenderWnd();
    if (s.newRenderWindow) {
      EXPECT_FALSE(::IsWindow(previous));
      previous = now;
    } else if (s.used) {
      EXPECT_EQ(now, previous);
    }
    if (s.painted) {
      const int32_t stream = s.stream == kCamera ? engine_->GetVideoStreamId(s.painted) : s.stream;
      EXPECT_TRUE(Painted(now, s.painted, stream, s.width, s.height));
    }
  }
  // The failed steps keep the new member, stream id and profile.
  view->SubscribeVideo(kD, 3, false);
  EXPECT_EQ(view->GetUserId(), kD);
  EXPECT_EQ(view->GetStreamId(), -1);
  EXPECT_EQ(view->GetProfile(), 3);
  EXPECT_EQ(view->GetUserName(), "Dan");
  // The tile never ends a share itself.
  EXPECT_EQ(sim::countCalls(0, "sharing.unsubscribe"), 0);
}

TEST_F(TileTest, RebindingShowsOnlyTheNewMembersFrames) {
  JoinRoom();
  auto& a = AddPeer(kA, "Alice");
  auto& b = AddPeer(kB, "Bob");
  a.startCamera();
  b.startCamera();
  ASSERT_TRUE(KnowsStream(kA) && KnowsStream(kB));
  auto view = MakeView();
  view->SubscribeVideo(kA, 1, false);
  HWND first = view->GetRenderWnd();
  ASSERT_TRUE(Painted(first, kA, engine_->GetVideoStreamId(kA)));
  view->SubscribeVideo(kB, 1, false);
  EXPECT_FALSE(::IsWindow(first));
  HWND second = view->GetRenderWnd();
  ASSERT_TRUE(Painted(second, kB, engine_->GetVideoStreamId(kB)));
  // Several more frames later, the window still shows only B.
  sim::WindowSurface s;
  ASSERT_TRUE(Until([&] { return sim::windowSurface(intptr_t(second), &s) && s.frames >= 4; }));
  EXPECT_EQ(s.lastTag.userId, kB);
  wchar_t title[64] = {};
  ::GetWindowTextW(view->GetHWND(), title, 64);
  EXPECT_STREQ(title, L"Bob");
  view->SetUserId(0);
  ::GetWindowTextW(view->GetHWND(), title, 64);
  EXPECT_STREQ(title, L"not used");
  EXPECT_EQ(view->GetUserName(), "");
  view->SetUserId(kUnknown);  // not in the list: only the stored id changes
  EXPECT_EQ(view->GetUserId(), kUnknown);
  ::GetWindowTextW(view->GetHWND(), title, 64);
  EXPECT_STREQ(title, L"not used");
}

TEST_F(TileTest, NumberingFromTheProcessCounterOrKept) {
  qevParticipateVideoView first(0), second(0), seventh(7), third(0);
  EXPECT_GT(first.GetIndex(), 0);
  EXPECT_EQ(second.GetIndex(), first.GetIndex() + 1);
  EXPECT_EQ(seventh.GetIndex(), 7);
  EXPECT_EQ(third.GetIndex(), second.GetIndex() + 1);
}

TEST_F(TileTest, MouseMovesAlwaysReportDoubleClicksNameTheClickedMember) {
  main_->AddMember(kA, "Alice");
  main_->AddMember(kB, "Bob");
  auto view = MakeView();
  view->SetUserId(kA);
  std::vector<uint64_t> selected;
  struct Reader : qevUICallBack {
    std::vector<uint64_t>* out;
    std::vector<intptr_t> moves;
    void OnMsg(int id, void* payload, intptr_t value) override {
      if (id == 132118) out->push_back(*static_cast<uint64_t*>(payload));
      if (id == 132100) moves.push_back(value);
    }
  } reader;
  reader.out = &selected;
  reader.RegisterMsg(132118);
  reader.RegisterMsg(132100);
  ::SendMessageW(view->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  ASSERT_EQ(reader.moves.size(), 1u);
  EXPECT_EQ(reader.moves[0], reinterpret_cast<intptr_t>(view.get()));
  ::SendMessageW(view->GetHWND(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
  AdvanceMs(20, 5);
  EXPECT_TRUE(selected.empty());  // not enabled
  view->SetDoubleClickEnabled(true);
  ::SendMessageW(view->GetHWND(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
  view->SetUserId(kB);  // the tile is reused before the message is delivered
  EXPECT_TRUE(selected.empty());
  AdvanceMs(10, 5);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], kA);
}

TEST_F(TileTest, AMissingLayoutGivesTheMessageBoxAndATileWithoutControls) {
  setenv("QEV_MODULE_DIR", "/nonexistent", 1);
  DuiLib::CPaintManagerUI::SetResourcePath(L"/nonexistent");
  auto view = MakeView();
  auto boxes = desktop::messageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, L"Cant not find the skin!!!");
  EXPECT_EQ(view->GetVideoLayout(), nullptr);
  EXPECT_NE(view->GetRenderWnd(), nullptr);
}

}  // namespace
