// Once stopPreview, unsubscribe or stopShare returns, no frame may reach that target: the caller
// frees its sink right after. These tests stop targets while the capture thread is held up
// mid-tick by a slow processor, which is where a frame gathered before the stop used to slip
// through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/rtc_engine.h"
#include "orvortc/rtc_sim.h"
#include "qev/testsupport/eventually.h"

using namespace std::chrono_literals;
namespace sim = orvortc::sim;

namespace {

constexpr uint64_t kPublisher = 1, kStopViewer = 2;
constexpr char kRoom[] = "render-stop";

using qev::testsupport::eventually;

// Counts frames that arrive after it was told it is gone, and frames out of capture order.
// A closed gate holds the render thread inside the callback.
struct WatchedSink : orvortc::RtcRenderSink {
  std::atomic<int> frames{0}, late{0}, disorder{0};
  std::atomic<bool> gone{false};
  std::vector<uint32_t> sequences;  // render thread only until it is idle
  std::mutex gateMu;
  std::condition_variable gateCv;
  bool gateClosed = false;
  std::atomic<bool> held{false};

  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override {
    if (gone) ++late;
    sim::FrameTag tag;
    if (sim::readFrameTag(data, length, desc, &tag)) {
      if (!sequences.empty() && tag.sequence <= sequences.back()) ++disorder;
      sequences.push_back(tag.sequence);
    }
    {
      std::unique_lock lock(gateMu);
      held = gateClosed;
      gateCv.wait(lock, [&] { return !gateClosed; });
      held = false;
    }
    std::this_thread::sleep_for(200us);  // a delivery is often in progress when the stop comes
    ++frames;
    return 0;
  }
  void closeGate() {
    std::lock_guard lock(gateMu);
    gateClosed = true;
  }
  void openGate() {
    {
      std::lock_guard lock(gateMu);
      gateClosed = false;
    }
    gateCv.notify_all();
  }
};

// Holds the capture thread between gathering a tick's targets and queueing its frames, the way a
// busy beauty worker does.
struct SlowProcessor : orvortc::RtcExternalVideoProcessor {
  std::atomic<int> calls{0};
  int onProcessSetup(int32_t, int32_t) override { return 0; }
  int process(uint8_t*, int, const orvortc::VideoFrameDesc*) override {
    std::this_thread::sleep_for(1ms);
    ++calls;
    return 0;
  }
};

class RenderStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    auto s = sim::settings();
    s.frameIntervalMs = 1;
    s.joinDelayMs = 1;
    sim::configure(s);
    publisher_ = join(kPublisher);
    viewer_ = join(kStopViewer);
    ASSERT_TRUE(eventually([] { return sim::members(kRoom).size() == 2; }));
    orvortc::VideoProfile profile{orvortc::Low, {}};
    ASSERT_EQ(publisher_->setExternalVideoProcessor(0, &processor_, false), 0);
    ASSERT_EQ(publisher_->startVideo(nullptr, &profile), 0);
    ASSERT_EQ(publisher_->startShare(nullptr, nullptr), 0);
  }
  void TearDown() override {
    if (publisher_) publisher_->release();
    if (viewer_) viewer_->release();
  }

  orvortc::RtcEngine* join(uint64_t userId) {
    auto* e = orvortc::RtcEngine::create();
    orvortc::RtcEngineConfig cfg;
    cfg.appId = "app";
    cfg.handler = &handler_;
    EXPECT_EQ(e->initialize(cfg), 0);
    orvortc::RtcJoinConfig jc;
    jc.userName = "user" + std::to_string(userId);
    EXPECT_EQ(e->joinChannel("token", kRoom, userId, 0, jc), 0);
    return e;
  }

  // Every frame queued for an engine before this call has been delivered when it returns: the
  // render queue is first in, first out.
  void drain(orvortc::RtcEngine* e) {
    auto& marker = *markers_.emplace_back(std::make_unique<WatchedSink>());  // outlives the engines
    char cam[orvortc::kDeviceIdSize] = "sim-cam-2";
    ASSERT_EQ(e->getVideoDeviceManager()->startPreview(cam, &marker, orvortc::Low), 0);
    EXPECT_TRUE(eventually([&] { return marker.frames.load() >= 2; }));
    e->getVideoDeviceManager()->stopPreview(cam);
  }

  std::vector<std::unique_ptr<WatchedSink>> markers_;
  orvortc::IRtcEngineEventHandler handler_;
  SlowProcessor processor_;
  orvortc::RtcEngine* publisher_ = nullptr;
  orvortc::RtcEngine* viewer_ = nullptr;
};

struct TargetKind {
  const char* name;
  bool window;
  // Starts frames into the target on the engine that renders them; returns that engine.
  std::function<orvortc::RtcEngine*(orvortc::RtcEngine* pub, orvortc::RtcEngine* view, void* target)> attach;
  std::function<void(orvortc::RtcEngine* pub, orvortc::RtcEngine* view)> detach;
};

char gCamera[orvortc::kDeviceIdSize] = "sim-cam-1";

const TargetKind kKinds[] = {
    {"preview", false,
     [](auto* pub, auto*, void* t) {
       EXPECT_EQ(pub->getVideoDeviceManager()->startPreview(gCamera, static_cast<orvortc::RtcRenderSink*>(t), orvortc::Low), 0);
       return pub;
     },
     [](auto* pub, auto*) { pub->getVideoDeviceManager()->stopPreview(gCamera); }},
    {"video subscription", false,
     [](auto*, auto* view, void* t) {
       EXPECT_EQ(view->subscribeVideo(kPublisher, t, orvortc::Low), 0);
       return view;
     },
     [](auto*, auto* view) { EXPECT_EQ(view->unsubscribeVideo(kPublisher), 0); }},
    {"video subscription into a window", true,
     [](auto*, auto* view, void* t) {
       EXPECT_EQ(view->subscribeVideo(kPublisher, t, orvortc::Low), 0);
       return view;
     },
     [](auto*, auto* view) { EXPECT_EQ(view->unsubscribeVideo(kPublisher), 0); }},
    {"share subscription", false,
     [](auto*, auto* view, void* t) {
       EXPECT_EQ(view->subscribeShare(kPublisher, t), 0);
       return view;
     },
     [](auto*, auto* view) { EXPECT_EQ(view->unsubscribeShare(kPublisher), 0); }},
};

uint64_t painted(intptr_t window) {
  sim::WindowSurface s;
  return sim::windowSurface(window, &s) ? s.frames : 0;
}

}  // namespace

TEST_F(RenderStopTest, NoFrameReachesATargetAfterItsStopReturns) {
  constexpr int kRounds = 150;
  for (const TargetKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::vector<std::unique_ptr<WatchedSink>> sinks;  // kept alive, so a late frame is counted, not a crash
    std::vector<std::pair<intptr_t, uint64_t>> windows;  // window, frames painted when its stop returned
    orvortc::RtcEngine* renderer = nullptr;
    for (int round = 0; round < kRounds; ++round) {
      if (kind.window) {
        const intptr_t window = 0x10000 + round;
        renderer = kind.attach(publisher_, viewer_, reinterpret_cast<void*>(window));
        ASSERT_TRUE(eventually([&] { return painted(window) > 0; })) << "round " << round;
        kind.detach(publisher_, viewer_);
        windows.emplace_back(window, painted(window));
      } else {
        auto& sink = sinks.emplace_back(std::make_unique<WatchedSink>());
        renderer = kind.attach(publisher_, viewer_, sink.get());
        ASSERT_TRUE(eventually([&] { return sink->frames.load() > 0; })) << "round " << round;
        kind.detach(publisher_, viewer_);
        sink->gone = true;
      }
    }
    drain(renderer);
    int late = 0, disorder = 0;
    for (auto& s : sinks) late += s->late, disorder += s->disorder;
    for (auto& [window, atStop] : windows) late += static_cast<int>(painted(window) - atStop);
    EXPECT_EQ(late, 0) << "frames delivered after the stop returned";
    EXPECT_EQ(disorder, 0) << "frames delivered out of capture order";
  }
}

TEST_F(RenderStopTest, SlowSinkLosesItsOldestFramesAndKeepsOrder) {
  const int limit = sim::settings().renderQueueLimit;
  WatchedSink sink;
  sink.closeGate();
  ASSERT_EQ(viewer_->subscribeVideo(kPublisher, &sink, orvortc::Low), 0);
  ASSERT_TRUE(eventually([&] { return sink.held.load(); }));
  // The render thread is held on the first frame while many more are captured.
  const int before = processor_.calls;
  ASSERT_TRUE(eventually([&] { return processor_.calls - before > 3 * limit; }));
  sink.openGate();
  ASSERT_TRUE(eventually([&] { return sink.frames.load() >= 3; }));
  EXPECT_EQ(viewer_->unsubscribeVideo(kPublisher), 0);
  ASSERT_GE(sink.sequences.size(), 2u);
  // Had the newest been dropped, the frame right after the held one would follow it directly.
  EXPECT_GT(sink.sequences[1], sink.sequences[0] + static_cast<uint32_t>(limit));
  EXPECT_EQ(sink.disorder, 0);
}

// A kick or a server close ends a subscription or the local share on the engine's side; the
// caller's unsubscribe or stopShare then finds nothing to remove, and still must not return while
// frames for its sink are queued or in delivery.
struct EndedByEngine {
  const char* name;
  std::function<orvortc::RtcEngine*(orvortc::RtcEngine* pub, orvortc::RtcEngine* view, WatchedSink* sink)> attach;
  std::function<void()> end;
  std::function<int(orvortc::RtcEngine* pub, orvortc::RtcEngine* view)> stop;
};

TEST_F(RenderStopTest, StopAfterTheEngineEndedATargetStillWaitsForItsFrames) {
  const EndedByEngine cases[] = {
      {"kick, then unsubscribe",
       [](auto*, auto* view, WatchedSink* sink) {
         EXPECT_EQ(view->subscribeVideo(kPublisher, sink, orvortc::Low), 0);
         return view;
       },
       [] { sim::kick(kRoom, kStopViewer, -104); },
       [](auto*, auto* view) { return view->unsubscribeVideo(kPublisher); }},
      {"server close, then stopShare",
       [](auto* pub, auto*, WatchedSink* sink) {
         EXPECT_EQ(pub->stopShare(), 0);
         EXPECT_EQ(pub->startShare(sink, nullptr), 0);
         return pub;
       },
       [] { sim::closeRoom(kRoom); },
       [](auto* pub, auto*) { return pub->stopShare(); }},
  };
  const int limit = sim::settings().renderQueueLimit;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // each case starts with fresh engines in a full room
    publisher_ = viewer_ = nullptr;
    ASSERT_NO_FATAL_FAILURE(SetUp());
    WatchedSink sink;
    sink.closeGate();
    orvortc::RtcEngine* renderer = c.attach(publisher_, viewer_, &sink);
    ASSERT_TRUE(eventually([&] { return sink.held.load(); }));
    const int before = processor_.calls;
    ASSERT_TRUE(eventually([&] { return processor_.calls - before > 2 * limit; }));  // the queue is full
    c.end();
    ASSERT_TRUE(eventually([] { return sim::members(kRoom).size() < 2; }));

    std::atomic<bool> returned{false};
    const int waitingBefore = sim::renderStopsWaiting();
    std::thread caller([&] {
      EXPECT_EQ(c.stop(publisher_, viewer_), orvortc::kRtcNotFound);
      returned = true;
      sink.gone = true;
    });
    // The delivery in progress is still held: the stop is seen waiting for it (or, wrongly, back).
    EXPECT_TRUE(eventually([&] { return sim::renderStopsWaiting() > waitingBefore || returned.load(); }));
    EXPECT_FALSE(returned.load()) << "the stop returned during a delivery to its sink";
    sink.openGate();
    caller.join();
    drain(renderer);
    EXPECT_EQ(sink.late, 0) << "queued frames delivered after the stop returned";
  }
}
