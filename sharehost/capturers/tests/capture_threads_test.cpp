#include "jix/capture_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"

namespace {

using namespace std::chrono_literals;

// Replaceable steady clock for the capture threads. Its reads are counted: a capture thread reads
// the clock once at the top of every pass and once after each grab, so the count shows how far
// the thread has come.
std::atomic<int64_t> g_fakeNs{0};
std::atomic<int> g_clockReads{0};
int64_t fakeNow() {
  g_clockReads.fetch_add(1);
  return g_fakeNs.load();
}
struct FakeClock {
  explicit FakeClock(int64_t startNs) {
    g_fakeNs = startNs;
    jix::setSteadyClockForTesting(&fakeNow);
  }
  ~FakeClock() { jix::setSteadyClockForTesting(nullptr); }
  static void advanceMs(int64_t ms) { g_fakeNs += ms * 1000000; }
};

struct FakeWorker {
  std::thread::id createdOn = std::this_thread::get_id();
  int befores = 0;
};

class BlockingManager : public jix::WindowManager {
 public:
  void update() override {}
  bool isBlocked() override { return blocked.load(); }
  std::atomic<bool> blocked{false};
};

// Counts workers and checks that each is destroyed on the thread that made it.
struct WorkerBook {
  std::atomic<int> created{0}, destroyed{0}, foreignDestroys{0};
};

// A capturer base whose grab is a script.
class FakeBase {
 public:
  using Worker = FakeWorker;
  using Frame = jix::ScreenFrameMeta;
  using Grab = std::function<int(FakeWorker&, jix::ScreenFrame&, jix::CaptureInfo*)>;

  virtual ~FakeBase() = default;
  bool init(std::shared_ptr<jix::ScreenContext> ctx, bool ok) {
    context = std::move(ctx);
    return ok;
  }
  bool BeforeCapture(Worker* w) {
    ++w->befores;
    return true;
  }
  int capture2(Worker* w, jix::ScreenFrame* frame, jix::CaptureInfo* info) {
    const int n = grabs.fetch_add(1) + 1;
    if (grab) return grab(*w, *frame, info);
    frame->allocate(4, 2, 2);
    const uint32_t v = static_cast<uint32_t>(n);
    frame->appendData(reinterpret_cast<const uint8_t*>(&v), 4);
    if (info != nullptr) info->displayId = n;
    return 0;
  }
  jix::WindowManager* getWindowManager() { return context ? context->windowManager.get() : nullptr; }
  Worker* createCaptureWorker() {
    book.created++;
    return failWorker ? nullptr : new FakeWorker;
  }
  void destroyCaptureWorker(Worker* w) {
    if (w->createdOn != std::this_thread::get_id()) book.foreignDestroys++;
    book.destroyed++;
    delete w;
  }
  void onWorkerCaptured(Worker*, int) {}
  void stopWork() { stops++; }
  void pauseWork() {}
  void resumeWork() {}
  virtual int captureInto(jix::ScreenFrame* frame, jix::CaptureInfo* info) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;

  std::shared_ptr<jix::ScreenContext> context;
  Grab grab;
  std::atomic<int> grabs{0};
  bool failWorker = false;
  int stops = 0;
  WorkerBook book;
};

using MTBinding = jix::ScreenCapturerMTType<jix::ScreenCapturerMT, FakeBase>;
using STBinding = jix::ScreenCapturerSTType<FakeBase>;
using MTThreads = jix::ScreenCapturerMT<FakeWorker, jix::ScreenFrameMeta>;

uint32_t firstPixel(const jix::ScreenFrame& f) {
  uint32_t v = 0;
  std::memcpy(&v, f.pixels(), 4);
  return v;
}

// Polls until pred holds; a time-out bounds a hang.
bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// Returns once the one capture thread has run a whole pass begun after the call, with the clock as
// it stands then. Four reads cover it: one the thread may have been taking as the call came, the
// grab's read of the pass before, the pass's own read at its top, and the read that follows
// whatever that pass did.
bool passCompleted() {
  const int from = g_clockReads.load();
  return eventually([&] { return g_clockReads.load() >= from + 4; });
}

// The values of "key=" in the first line that contains the prefix.
int64_t field(const std::vector<std::string>& lines, const std::string& key) {
  for (const auto& l : lines) {
    const auto at = l.find(", " + key + "=");
    if (at != std::string::npos) return std::stoll(l.substr(at + key.size() + 3));
  }
  return -99999;
}

TEST(CaptureIntervalTest, RuleTable) {
  const std::vector<std::pair<int32_t, int32_t>> rows = {{30, 33}, {29, 34}, {28, 35}, {27, 36}, {25, 39}, {15, 65},
                                                         {10, 99}, {5, 199},  {1, 999},  {60, 16}, {0, 1000}, {-4, 1000}};
  for (auto [fps, ms] : rows) EXPECT_EQ(jix::captureIntervalMs(fps), ms) << fps;
}

class BindingTest : public ::testing::Test {
 protected:
  std::shared_ptr<BlockingManager> wm_ = std::make_shared<BlockingManager>();
  std::shared_ptr<jix::ScreenContext> ctx_ = std::make_shared<jix::ScreenContext>(wm_);
  jix::testing::LogCapture log_;
};

TEST_F(BindingTest, InitStartsTheThreadsAskedForOrTheOnesSet) {
  struct Case {
    int32_t asked;
    int expect;
  };
  for (const Case c : {Case{0, 2}, Case{11, 2}, Case{-3, 2}, Case{10, 10}}) {
    SCOPED_TRACE(c.asked);
    MTBinding b;
    b.grab = [](FakeWorker&, jix::ScreenFrame&, jix::CaptureInfo*) { return -1; };
    ASSERT_TRUE(b.FakeBase::init(ctx_, true));
    ASSERT_TRUE(b.MTThreads::init(c.asked));
    EXPECT_EQ(b.threadCount, c.expect);
    EXPECT_TRUE(eventually([&] { return b.book.created.load() == c.expect; }));
    b.stop();
    EXPECT_EQ(b.book.destroyed.load(), c.expect);
    EXPECT_EQ(b.book.foreignDestroys.load(), 0);
  }
  MTBinding b;
  EXPECT_FALSE(b.init(ctx_, false));  // the base refused: no thread
  EXPECT_EQ(b.book.created.load(), 0);
}

TEST_F(BindingTest, SixtyFramesPerSecondStartsAtMostOneCaptureEvery20Ms) {
  MTBinding b;
  b.grab = [](FakeWorker&, jix::ScreenFrame&, jix::CaptureInfo*) { return -1; };  // frames go back
  ASSERT_TRUE(b.setCaptureFps(60));
  EXPECT_FALSE(b.setCaptureFps(0));
  EXPECT_EQ(b.intervalMs.load(), 16);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(b.init(ctx_, true));
  std::this_thread::sleep_for(300ms);
  b.stop();
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  const int starts = b.grabs.load();
  EXPECT_GE(starts, 1);
  EXPECT_LE(starts, elapsedMs / 20 + 1);
}

TEST_F(BindingTest, SlowCaptureIsFollowedAtOnce) {
  FakeClock clock(int64_t{1000} * 1000000000);
  MTBinding b;
  b.grab = [](FakeWorker&, jix::ScreenFrame&, jix::CaptureInfo*) {
    FakeClock::advanceMs(120);
    std::this_thread::sleep_for(1ms);
    return -1;
  };
  ASSERT_TRUE(b.init(ctx_, true));  // 30 fps: 33 ms
  ASSERT_TRUE(eventually([&] { return b.grabs.load() >= 5; }));
  b.stop();
  const auto exit = log_.takeStarting("ScreenCapturerMT::captureMT, exit capturing");
  ASSERT_EQ(exit.size(), 1u);
  EXPECT_EQ(field(exit, "captureCount"), field(exit, "loopCount"));  // every pass captured
  EXPECT_EQ(field(exit, "waitMs"), 10001);                          // and none waited
  EXPECT_EQ(field(exit, "diffMs"), 120);
  EXPECT_EQ(field(exit, "intervalMs"), 33);
}

TEST_F(BindingTest, ClockEarlierThanTheLastStartCapturesAtOnce) {
  FakeClock clock(int64_t{2000} * 1000000000);
  MTBinding b;
  b.grab = [](FakeWorker&, jix::ScreenFrame&, jix::CaptureInfo*) { return -1; };
  ASSERT_TRUE(b.init(ctx_, true));
  ASSERT_TRUE(eventually([&] { return b.grabs.load() == 1; }));
  ASSERT_TRUE(passCompleted());
  EXPECT_EQ(b.grabs.load(), 1);  // the fake clock stands still: never due again
  FakeClock::advanceMs(-5000);
  EXPECT_TRUE(eventually([&] { return b.grabs.load() == 2; }));
  b.stop();
}

TEST(FrameQueueTest, OutOfOrderFrameIsDroppedAndEqualStartsAccepted) {
  jix::testing::LogCapture log;
  jix::FrameQueue<jix::ScreenFrameMeta> q;
  auto a = std::make_shared<jix::ScreenFrameMeta>();
  auto b = std::make_shared<jix::ScreenFrameMeta>();
  auto c = std::make_shared<jix::ScreenFrameMeta>();
  q.pushCapturedFrame(a, 200000000, 5);
  q.pushCapturedFrame(b, 100000000, 7);  // started 100 ms before a
  EXPECT_EQ(q.readyCount(), 1u);
  EXPECT_EQ(q.popFreeFrame(), b);
  EXPECT_EQ(log.takeStarting("pushCapturedFrame"),
            std::vector<std::string>{"pushCapturedFrame, disorder frame, disorder_ms=100, capture_ms=7, last_capture_ms=5"});
  q.pushCapturedFrame(c, 200000000, 9);
  EXPECT_EQ(q.readyCount(), 2u);
  EXPECT_EQ(q.popReadyFrame(), a);
  EXPECT_EQ(q.popReadyFrame(), c);
  q.pushCapturedFrame(nullptr, 300000000, 1);
  EXPECT_EQ(q.readyCount(), 0u);
  EXPECT_EQ(q.lastPushedStart, 200000000);
}

TEST_F(BindingTest, TwoThreadsDropAFrameThatStartedBeforeAnAcceptedOne) {
  FakeClock clock(int64_t{3000} * 1000000000);
  MTBinding b;
  std::atomic<bool> release{false};
  b.grab = [&](FakeWorker&, jix::ScreenFrame& f, jix::CaptureInfo*) {
    const bool first = b.grabs.load() == 1;
    while (first && !release.load()) std::this_thread::sleep_for(1ms);  // the slow, earlier capture
    f.allocate(4, 1, 1);
    return 0;
  };
  ASSERT_TRUE(b.FakeBase::init(ctx_, true));
  ASSERT_TRUE(b.MTThreads::init(2));
  ASSERT_TRUE(eventually([&] { return b.grabs.load() == 1; }));
  FakeClock::advanceMs(50);  // the other thread's next pass is due, 50 ms later
  ASSERT_TRUE(eventually([&] { return b.frames.readyCount() == 1; }));
  release = true;
  ASSERT_TRUE(eventually([&] { return log_.count("pushCapturedFrame, disorder frame") == 1; }));
  b.stop();
  EXPECT_EQ(b.frames.readyCount(), 1u);
  EXPECT_EQ(b.frames.freeCount(), 1u);
  EXPECT_EQ(log_.takeStarting("pushCapturedFrame").front().rfind("pushCapturedFrame, disorder frame, disorder_ms=50,", 0), 0u);
}

TEST_F(BindingTest, ConsumerReadsTheOldestFrameBySwapAndSeesFailuresOnce) {
  MTBinding b;  // no threads: the test drives the capture steps
  ASSERT_TRUE(b.FakeBase::init(ctx_, true));
  FakeWorker w;
  jix::ScreenFrame mine;
  EXPECT_EQ(b.getFrame(nullptr, nullptr), jix::KM_ERR_INVALID_PARAM);
  EXPECT_EQ(b.frames.freeCount(), 2u);
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_NO_FRAME);

  int64_t ms = -1;
  ASSERT_EQ(b.capture(&w, jix::steadyNowNs(), &ms), 0);
  EXPECT_GE(ms, 0);
  ASSERT_EQ(b.capture(&w, jix::steadyNowNs(), &ms), 0);
  EXPECT_EQ(b.capture(&w, jix::steadyNowNs(), &ms), jix::KM_ERR_NO_FREE_FRAME);  // both frames ready
  EXPECT_EQ(b.grabs.load(), 2);
  EXPECT_EQ(w.befores, 2);
  jix::CaptureInfo info;
  ASSERT_EQ(b.captureInto(&mine, &info), 0);
  EXPECT_EQ(firstPixel(mine), 1u);
  EXPECT_EQ(info.displayId, 1);
  uint8_t* held = mine.pixels();
  ASSERT_EQ(b.captureInto(&mine, &info), 0);
  EXPECT_EQ(firstPixel(mine), 2u);
  EXPECT_NE(mine.pixels(), held);  // swapped, not copied

  // A blocked capture thread: -14 once, then -15.
  wm_->blocked = true;
  jix::ScreenFrameMeta pooled;
  EXPECT_EQ(b.captureWith(&w, &pooled), jix::KM_ERR_BLOCKED);
  EXPECT_EQ(b.grabs.load(), 2);
  wm_->blocked = false;
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_BLOCKED);
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_NO_FRAME);
  // Blocked at the read: ready frames go back to the pool.
  ASSERT_EQ(b.capture(&w, jix::steadyNowNs(), &ms), 0);
  wm_->blocked = true;
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_BLOCKED);
  EXPECT_EQ(b.frames.readyCount(), 0u);
  EXPECT_EQ(b.frames.freeCount(), 2u);
  b.stop();
  EXPECT_EQ(b.capture(&w, jix::steadyNowNs(), &ms), jix::KM_ERR_INVALID_STATE);
}

TEST_F(BindingTest, FramesCapturedBeforePauseAreNeverHandedOut) {
  MTBinding b;
  ASSERT_TRUE(b.FakeBase::init(ctx_, true));
  FakeWorker w;
  jix::ScreenFrame mine;
  int64_t ms = 0;
  ASSERT_EQ(b.capture(&w, jix::steadyNowNs(), &ms), 0);  // frame 1
  b.pause();
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_PAUSED);
  ASSERT_EQ(b.capture(&w, jix::steadyNowNs(), &ms), 0);  // frame 2, during the pause
  b.resume();
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_NO_FRAME);
  ASSERT_EQ(b.capture(&w, jix::steadyNowNs(), &ms), 0);  // frame 3
  ASSERT_EQ(b.captureInto(&mine, nullptr), 0);
  EXPECT_EQ(firstPixel(mine), 3u);
}

TEST_F(BindingTest, BindingPausedBeforeItStartsCapturesNothing) {
  MTBinding b;
  b.pause();
  ASSERT_TRUE(b.init(ctx_, true));
  EXPECT_EQ(log_.count("ScreenCapturerMT::init, threadCound=1, fps=30, paused=1"), 1);
  ASSERT_TRUE(eventually([&] { return b.pausedWaits.load() == 1; }));  // the thread is parked
  EXPECT_EQ(b.grabs.load(), 0);
  jix::ScreenFrame mine;
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_PAUSED);
  b.resume();
  EXPECT_TRUE(eventually([&] { return b.grabs.load() >= 1; }));
}

TEST_F(BindingTest, FullPoolStepsAreNotCounted) {
  FakeClock clock(int64_t{4000} * 1000000000);
  MTBinding b;
  ASSERT_TRUE(b.setCaptureFps(60));
  ASSERT_TRUE(b.init(ctx_, true));
  ASSERT_TRUE(eventually([&] { return b.frames.readyCount() == 1; }));
  FakeClock::advanceMs(20);
  ASSERT_TRUE(eventually([&] { return b.frames.readyCount() == 2; }));
  for (int step = 0; step < 2; ++step) {  // two due passes that find the pool full
    FakeClock::advanceMs(20);
    ASSERT_TRUE(passCompleted());
  }
  b.stop();
  const auto exit = log_.takeStarting("ScreenCapturerMT::captureMT, exit capturing");
  EXPECT_EQ(field(exit, "captureCount"), 2);
  EXPECT_EQ(field(exit, "lastResult"), jix::KM_ERR_NO_FREE_FRAME);
  EXPECT_EQ(b.grabs.load(), 2);
}

TEST_F(BindingTest, SingleThreadBinding) {
  STBinding b;
  jix::ScreenFrame mine;
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_NO_WORKER);
  ASSERT_TRUE(b.init(ctx_, true));
  ASSERT_EQ(b.captureInto(&mine, nullptr), 0);
  EXPECT_EQ(firstPixel(mine), 1u);
  b.pause();
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_PAUSED);
  b.resume();
  wm_->blocked = true;  // before the grab: no grab
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_BLOCKED);
  EXPECT_EQ(b.grabs.load(), 1);
  wm_->blocked = false;
  b.grab = [this](FakeWorker&, jix::ScreenFrame&, jix::CaptureInfo*) {
    wm_->blocked = true;  // blocked while grabbing
    return 0;
  };
  EXPECT_EQ(b.captureInto(&mine, nullptr), jix::KM_ERR_BLOCKED);
  wm_->blocked = false;
  b.grab = [](FakeWorker&, jix::ScreenFrame&, jix::CaptureInfo*) { return -12; };
  EXPECT_EQ(b.captureInto(&mine, nullptr), -12);
  b.stop();
  EXPECT_EQ(b.stops, 1);
  EXPECT_NE(b.worker, nullptr);  // kept until destruction
}

TEST_F(BindingTest, PauseResumeAndStopFromOtherThreadsAlwaysEnd) {
  for (int round = 0; round < 30; ++round) {
    auto b = std::make_unique<MTBinding>();
    ASSERT_TRUE(b->setCaptureFps(60));
    ASSERT_TRUE(b->FakeBase::init(ctx_, true));
    ASSERT_TRUE(b->MTThreads::init(4));
    std::atomic<bool> done{false};
    std::thread toggler([&] {
      std::mt19937 rng(round);
      while (!done.load()) {
        if (rng() % 2) b->pause();
        else b->resume();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
    if (round % 2) b->pause();  // a stop while paused
    b->stop();
    done = true;
    toggler.join();
    EXPECT_EQ(b->book.created.load(), 4);
    EXPECT_EQ(b->book.destroyed.load(), 4);
    EXPECT_EQ(b->book.foreignDestroys.load(), 0);
  }
}

TEST(CapturerPausedFlagTest, BasePauseAndResumeKeepTheFlag) {
  class Plain : public jix::ScreenCapturer {
   public:
    using ScreenCapturer::ScreenCapturer;
    int capture(jix::ScreenFrame&) override { return 0; }
    int doCapture(jix::ScreenFrame&, jix::CaptureInfo*) override { return 0; }
  } c(nullptr);
  c.pause();
  EXPECT_TRUE(c.paused.load());
  c.resume();
  EXPECT_FALSE(c.paused.load());
}

}  // namespace
