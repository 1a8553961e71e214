#include "qevbeauty/beauty_effect_worker.h"

#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <sstream>
#include <future>
#include <mutex>
#include <thread>

#include "effect/effect_testing.h"
#include "frames.h"
#include "gl_test_env.h"
#include "qevbeauty/external_processor.h"

namespace {

using beauty_test::Bytes;
using namespace std::chrono_literals;

// Runs tasks one after another on a thread of its own (a caller with a stable thread id).
class Caller {
 public:
  Caller() : thread_([this] { loop(); }) {}
  ~Caller() {
    {
      std::lock_guard lk(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void run(std::function<void()> f) {
    std::promise<void> done;
    auto fut = done.get_future();
    {
      std::lock_guard lk(mu_);
      task_ = [&] {
        f();
        done.set_value();
      };
    }
    cv_.notify_all();
    ASSERT_EQ(fut.wait_for(60s), std::future_status::ready) << "caller hung";
  }

 private:
  void loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return quit_ || task_; });
      if (quit_) return;
      auto t = std::move(task_);
      task_ = nullptr;
      lk.unlock();
      t();
      lk.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> task_;
  bool quit_ = false;
  std::thread thread_;
};

int createCalls() {
  int n = 0;
  for (auto& c : bef_testing::Calls()) n += c.function == "bef_effect_ai_create";
  return n;
}

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { bef_testing::ClearCalls(); }
  void TearDown() override {
    worker_.reset();
    CommonInfo::GetInstance()->SetGLLibraryNames("libEGL.so.1", "libGLESv2.so.2");
  }
  // Starts the worker; false where no context can be made at all.
  bool startWorker(int w, int h) {
    ::testing::internal::CaptureStdout();
    worker_ = std::make_unique<BeautyEffectWorker>();
    worker_->start(w, h);
    ::testing::internal::GetCapturedStdout();
    return worker_->stats().graphicsReady;
  }
  // The worker's result for `frame` processed alone at w x h.
  Bytes processed(Bytes frame, int w, int h) {
    worker_->resize(w, h);
    worker_->processFrame(frame.data(), int(frame.size()));
    return frame;
  }
  std::string image(const char* name, beauty_test::Rgb c) {
    std::string path = module_.path() + "resource/backgroundImage/" + name;
    EXPECT_TRUE(beauty_test::writePng(path, c));
    return path;
  }

  beauty_test::ModuleFolder module_;  // before the worker: its thread reads the module folder
  std::unique_ptr<BeautyEffectWorker> worker_;
};

#define START_OR_FAIL(w, h) ASSERT_TRUE(startWorker(w, h)) << "no EGL context can be made " MESA_PACKAGES

TEST_F(WorkerTest, OperationsBeforeStartAreIgnored) {
  ::testing::internal::CaptureStdout();
  worker_ = std::make_unique<BeautyEffectWorker>();
  Bytes f = beauty_test::keyedFrame(64, 48), copy = f;
  worker_->resize(64, 48);
  worker_->setBeautyLevel(0.5f);
  worker_->processFrame(f.data(), int(f.size()));
  worker_->stop();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(worker_->stats().commandsRun, 0);
  EXPECT_FALSE(worker_->isActive());
  EXPECT_EQ(f, copy);
}

TEST_F(WorkerTest, FirstResizeMakesTheResourcesLaterSizesOnlyRespecifyStorage) {
  int handles = bef_testing::LiveHandles();
  START_OR_FAIL(64, 48);
  auto s = worker_->stats();
  EXPECT_EQ(s.convertersCreated, 2);
  EXPECT_EQ(s.texturesCreated, 4);
  EXPECT_EQ(s.storageSpecified, 4);
  EXPECT_EQ(createCalls(), 1);
  EXPECT_EQ(bef_testing::LiveHandles(), handles + 1);
  EXPECT_EQ(worker_->size(), std::make_pair(64, 48));

  worker_->start(1280, 720);  // later starts do nothing
  EXPECT_EQ(worker_->stats().commandsRun, s.commandsRun);
  worker_->resize(64, 48);  // the same size still hands a command over, and changes nothing
  EXPECT_EQ(worker_->stats().commandsRun, s.commandsRun + 1);
  EXPECT_EQ(worker_->stats().storageSpecified, 4);
  worker_->resize(128, 96);
  s = worker_->stats();
  EXPECT_EQ(s.convertersCreated, 2);
  EXPECT_EQ(s.texturesCreated, 4);
  EXPECT_EQ(s.storageSpecified, 8);
  EXPECT_EQ(createCalls(), 1);
  EXPECT_EQ(worker_->size(), std::make_pair(128, 96));

  worker_->stop();
  EXPECT_EQ(worker_->size(), std::make_pair(0, 0));
  EXPECT_EQ(bef_testing::LiveHandles(), handles);  // destroyed with the thread
}

TEST_F(WorkerTest, EffectsOffReturnAtOnceAndLeaveTheFrame) {
  START_OR_FAIL(64, 48);
  int commands = worker_->stats().commandsRun, draws = bef_testing::Draws();
  Bytes f = beauty_test::keyedFrame(64, 48), copy = f;
  worker_->processFrame(f.data(), int(f.size()));
  EXPECT_EQ(f, copy);
  EXPECT_EQ(worker_->stats().commandsRun, commands);  // nothing was handed over
  EXPECT_EQ(bef_testing::Draws(), draws);
}

TEST_F(WorkerTest, BeautyLevelThresholdAndItsEffectOnLuma) {
  START_OR_FAIL(64, 48);
  Bytes f = beauty_test::keyedFrame(64, 48);
  worker_->setBeautyLevel(0.0001f);
  EXPECT_FALSE(worker_->beautyOn());
  EXPECT_EQ(processed(f, 64, 48), f);
  worker_->setBeautyLevel(0.00011f);
  EXPECT_TRUE(worker_->beautyOn());
  worker_->setBeautyLevel(0.5f);
  int draws = bef_testing::Draws();
  Bytes out = processed(f, 64, 48);
  EXPECT_EQ(bef_testing::Draws(), draws + 1);
  EXPECT_EQ(worker_->stats().framesProcessed, 1);
  EXPECT_GT(beauty_test::meanLuma(out, 64, 48), beauty_test::meanLuma(f, 64, 48) + 5);
  // Off again: frames pass untouched.
  worker_->setBeautyLevel(0.f);
  EXPECT_EQ(processed(f, 64, 48), f);
}

TEST_F(WorkerTest, AnEffectThatCannotDrawLeavesTheFrameAsItWas) {
  // Without its model folder the effect library refuses to initialise, and every draw fails.
  ASSERT_EQ(rmdir((module_.path() + "resource/model").c_str()), 0);
  START_OR_FAIL(64, 48);
  worker_->setBeautyLevel(0.5f);
  ASSERT_TRUE(worker_->beautyOn());
  Bytes f = beauty_test::keyedFrame(64, 48);
  EXPECT_EQ(processed(f, 64, 48), f);
}

TEST_F(WorkerTest, BackgroundImageReplacesTheKeyedBackgroundAndLeavesThePerson) {
  const int w = 64, h = 48;
  START_OR_FAIL(w, h);
  worker_->setBackgroundImage(image("beach.png", beauty_test::kBlue));
  EXPECT_TRUE(worker_->backgroundOn());
  Bytes f = beauty_test::keyedFrame(w, h);
  Bytes out = processed(f, w, h);
  auto blue = beauty_test::toYuv(beauty_test::kBlue);
  const uint8_t* u = out.data() + w * h;
  const uint8_t* v = u + (w / 2) * (h / 2);
  int checkedPerson = 0, checkedBackground = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      // Away from the person's outline, where filtering may mix the two.
      bool near = false;
      for (int dy = -4; dy <= 4; dy += 4)
        for (int dx = -4; dx <= 4; dx += 4)
          near |= beauty_test::inPerson(x + dx, y + dy, w, h) != beauty_test::inPerson(x, y, w, h);
      if (near) continue;
      size_t yi = size_t(y) * w + x, ci = size_t(y / 2) * (w / 2) + x / 2;
      if (beauty_test::inPerson(x, y, w, h)) {
        ++checkedPerson;
        EXPECT_NEAR(out[yi], f[yi], 3) << x << "," << y;
        EXPECT_NEAR(u[ci], f[w * h + ci], 3) << x << "," << y;
      } else {
        ++checkedBackground;
        EXPECT_NEAR(out[yi], blue.y, 6) << x << "," << y;
        EXPECT_NEAR(u[ci], blue.u, 6) << x << "," << y;
        EXPECT_NEAR(v[ci], blue.v, 6) << x << "," << y;
      }
    }
  EXPECT_GT(checkedPerson, 20);
  EXPECT_GT(checkedBackground, 100);

  // Beauty-only parameters leave the background as it was.
  worker_->setBeautyLevel(0.5f);
  worker_->setBeautyLevel(0.f);
  EXPECT_TRUE(worker_->backgroundOn());
  // Removed: background off, and with beauty off frames pass untouched.
  worker_->setBackgroundImage("");
  EXPECT_FALSE(worker_->backgroundOn());
  EXPECT_EQ(processed(f, w, h), f);
}

TEST_F(WorkerTest, MissingBackgroundFileLeavesThePicture) {
  START_OR_FAIL(64, 48);
  worker_->setBackgroundImage(module_.path() + "resource/backgroundImage/missing.png");
  EXPECT_TRUE(worker_->backgroundOn());  // applied even when missing
  Bytes f = beauty_test::keyedFrame(64, 48);
  Bytes out = processed(f, 64, 48);
  int off = 0;
  for (size_t i = 0; i < f.size(); ++i) off = std::max(off, std::abs(int(out[i]) - int(f[i])));
  EXPECT_LE(off, 3);
}

// An image the effect cannot take as its background: the draw that meets it reports it (the worker
// leaves that frame as it is), and later frames keep their own background, as for a missing file.
TEST_F(WorkerTest, RefusedBackgroundImageIsReportedAndLeavesThePicture) {
  struct Case {
    const char* what;
    int width, height;  // black, 8-bit grey
  } cases[] = {{"wider than any driver's texture", 100000, 1},
               {"more pixels than a background may have (256 MB decoded)", 8192, 8200}};
  START_OR_FAIL(64, 48);
  const Bytes f = beauty_test::keyedFrame(64, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = module_.path() + "resource/backgroundImage/" + std::to_string(c.width) + ".png";
    {
      // Zeros compress to a few hundred kilobytes; no filter search keeps the writing quick.
      const int filter = stbi_write_force_png_filter, level = stbi_write_png_compression_level;
      stbi_write_force_png_filter = 0;
      stbi_write_png_compression_level = 1;
      std::vector<uint8_t> grey(size_t(c.width) * c.height, 0);
      ASSERT_TRUE(stbi_write_png(path.c_str(), c.width, c.height, 1, grey.data(), c.width));
      stbi_write_force_png_filter = filter;
      stbi_write_png_compression_level = level;
    }
    worker_->setBackgroundImage(path);
    ASSERT_TRUE(worker_->backgroundOn());
    const int frames = worker_->stats().framesProcessed;
    EXPECT_TRUE(processed(f, 64, 48) == f) << "the draw that met the image failed";
    EXPECT_EQ(worker_->stats().framesProcessed, frames);
    Bytes out = processed(f, 64, 48);
    EXPECT_EQ(worker_->stats().framesProcessed, frames + 1);
    int off = 0;
    for (size_t i = 0; i < f.size(); ++i) off = std::max(off, std::abs(int(out[i]) - int(f[i])));
    EXPECT_LE(off, 3) << "no black background";
    worker_->setBackgroundImage("");
  }
}

TEST_F(WorkerTest, FramesWithoutAPictureAreAnsweredUntouched) {
  START_OR_FAIL(64, 48);
  worker_->setBeautyLevel(0.5f);
  int frames = worker_->stats().framesProcessed;
  worker_->processFrame(nullptr, 0);
  Bytes small(1000, 7);
  worker_->processFrame(small.data(), int(small.size()));  // shorter than 64 * 48 * 3 / 2
  EXPECT_EQ(small, Bytes(1000, 7));
  worker_->resize(63, 48);  // odd sizes have no whole chroma planes
  Bytes odd(63 * 48 * 2, 9);
  worker_->processFrame(odd.data(), int(odd.size()));
  EXPECT_EQ(odd, Bytes(63 * 48 * 2, 9));
  EXPECT_EQ(worker_->stats().framesProcessed, frames);
}

TEST_F(WorkerTest, EachFrameIsProcessedAtItsOwnCallersSize) {
  START_OR_FAIL(640, 360);
  worker_->setBeautyLevel(0.5f);
  worker_->setBackgroundImage(image("beach.png", beauty_test::kBlue));
  Bytes small = beauty_test::keyedFrame(640, 360), large = beauty_test::keyedFrame(1280, 720);
  Bytes smallRef = processed(small, 640, 360), largeRef = processed(large, 1280, 720);
  ASSERT_NE(smallRef, small);

  Caller capture;
  // The capture thread sizes its frame, then the render thread (here) sizes its own, then the
  // capture frame arrives: it must be processed at 640 x 360, not written back at 1280 x 720.
  Bytes c = small, r = large;
  capture.run([&] { worker_->resize(640, 360); });
  worker_->resize(1280, 720);
  capture.run([&] { worker_->processFrame(c.data(), int(c.size())); });
  worker_->processFrame(r.data(), int(r.size()));
  EXPECT_EQ(c, smallRef);
  EXPECT_EQ(r, largeRef);
  // The UI's start at another size in between changes neither.
  c = small;
  capture.run([&] { worker_->resize(640, 360); });
  worker_->stop();
}

TEST_F(WorkerTest, StopTwiceAndPostsAfterStopReturnAtOnce) {
  START_OR_FAIL(64, 48);
  worker_->setBeautyLevel(0.5f);
  worker_->stop();
  worker_->stop();
  Bytes f = beauty_test::keyedFrame(64, 48), copy = f;
  auto done = std::async(std::launch::async, [&] {
    worker_->resize(64, 48);
    worker_->setBeautyLevel(0.7f);
    worker_->setBackgroundImage("x.png");
    worker_->processFrame(f.data(), int(f.size()));
  });
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << "a post after stop waited";
  EXPECT_EQ(f, copy);
}

// A host about to exit waits for the thread to be past loading the driver, whether the context
// could be made or not; nothing is asked of the worker meanwhile.
TEST_F(WorkerTest, WaitUntilStartedReturnsOnceTheLoadingIsOver) {
  for (const char* egl : {"libEGL.so.1", "libqev-missing-egl.so.1"}) {
    SCOPED_TRACE(egl);
    CommonInfo::GetInstance()->SetGLLibraryNames(egl, "libGLESv2.so.2");
    ::testing::internal::CaptureStdout();
    worker_ = std::make_unique<BeautyEffectWorker>();
    auto waited = std::async(std::launch::async, [&] { worker_->waitUntilStarted(); });
    ASSERT_EQ(waited.wait_for(60s), std::future_status::ready) << "the wait did not end";
    // Past the loading: the thread reports its outcome without any command run.
    EXPECT_TRUE(worker_->stats().started);
    const bool ready = worker_->stats().graphicsReady;
    EXPECT_EQ(worker_->stats().commandsRun, 0);
    worker_->waitUntilStarted();  // again: returns at once
    worker_->stop();
    worker_->waitUntilStarted();  // and after a stop
    ::testing::internal::GetCapturedStdout();
    if (std::string(egl) != "libEGL.so.1") {
      EXPECT_FALSE(ready);
    }
    worker_.reset();
  }
}

TEST_F(WorkerTest, WithoutGraphicsLibrariesEveryCommandIsAnsweredAndFramesPassUntouched) {
  CommonInfo::GetInstance()->SetGLLibraryNames("libqev-missing-egl.so.1", "libGLESv2.so.2");
  EXPECT_FALSE(startWorker(64, 48));
  auto done = std::async(std::launch::async, [&] {
    worker_->setBeautyLevel(0.5f);
    worker_->setBackgroundImage(image("beach.png", beauty_test::kBlue));
    Bytes f = beauty_test::keyedFrame(64, 48);
    EXPECT_EQ(processed(f, 64, 48), f);
    worker_->stop();
  });
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << "a caller was not released";
  EXPECT_EQ(worker_->stats().framesProcessed, 0);
  EXPECT_EQ(worker_->stats().texturesCreated, 0);
}

TEST_F(WorkerTest, ProcessorHandsEveryFrameToTheWorker) {
  orvortc::VideoFrameDesc desc{};
  desc.type = orvortc::kVideoFrameTypeI420;
  desc.width = 64;
  desc.height = 48;
  Bytes f = beauty_test::keyedFrame(64, 48), copy = f;
  qevBeautyExternalProcessor none(nullptr);
  EXPECT_EQ(none.onProcessSetup(1, 2), 0);
  EXPECT_EQ(none.process(f.data(), int(f.size()), &desc), 0);
  EXPECT_EQ(f, copy);

  START_OR_FAIL(64, 48);
  qevBeautyExternalProcessor processor(worker_.get());
  int commands = worker_->stats().commandsRun;
  EXPECT_EQ(processor.process(f.data(), int(f.size()), &desc), 0);
  EXPECT_EQ(worker_->stats().commandsRun, commands + 1);  // the resize, even with effects off
  EXPECT_EQ(f, copy);
  worker_->setBeautyLevel(0.5f);
  EXPECT_EQ(processor.process(f.data(), int(f.size()), &desc), 0);
  EXPECT_NE(f, copy);
}

// --- concurrency ---

// Holds the worker thread inside its read-back until released. While one lives the read-back
// goes through it; it starts closed and not entered, and its end releases a held thread and puts
// the real read-back back, however the case ended.
class ReadBackGate {
 public:
  ReadBackGate() {
    {
      std::lock_guard lk(mu);
      open_ = false;
    }
    entered_ = false;
    real_ = qev::gl::gles.glReadPixels;
    qev::gl::gles.glReadPixels = readPixels;
  }
  ~ReadBackGate() {
    release();
    qev::gl::gles.glReadPixels = real_;
  }
  ReadBackGate(const ReadBackGate&) = delete;
  ReadBackGate& operator=(const ReadBackGate&) = delete;

  // True once the worker thread waits inside the read-back (bounded).
  [[nodiscard]] bool awaitEntered() const {
    for (int i = 0; i < 30000 && !entered_; ++i) std::this_thread::sleep_for(1ms);
    return entered_;
  }
  void release() {
    {
      std::lock_guard lk(mu);
      open_ = true;
    }
    cv.notify_all();
  }

 private:
  static void GL_APIENTRY readPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t,
                                     void* p) {
    entered_ = true;
    {
      std::unique_lock lk(mu);
      cv.wait(lk, [] { return open_; });
    }
    real_(x, y, w, h, f, t, p);
  }
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline bool open_ = false;
  static inline std::atomic<bool> entered_{false};
  static inline decltype(qev::gl::gles.glReadPixels) real_ = nullptr;
};

// Polls until `cond` holds (bounded); false on the time-out.
template <class F>
[[nodiscard]] bool eventually(F cond) {
  for (int i = 0; i < 30000 && !cond(); ++i) std::this_thread::sleep_for(1ms);
  return cond();
}

TEST_F(WorkerTest, StopReleasesEveryWaitingCaller) {
  START_OR_FAIL(64, 48);
  worker_->setBeautyLevel(0.5f);
  Bytes a = beauty_test::keyedFrame(64, 48), b = a, copy = a;
  std::future<void> first, stopped;
  std::vector<std::future<void>> waiting;
  ReadBackGate gate;  // goes before the callers it holds are waited for
  first = std::async(std::launch::async, [&] {
    worker_->resize(64, 48);
    worker_->processFrame(a.data(), int(a.size()));
  });
  ASSERT_TRUE(gate.awaitEntered()) << "the frame never reached the read-back";
  waiting.push_back(std::async(std::launch::async,
                               [&] { worker_->processFrame(b.data(), int(b.size())); }));
  waiting.push_back(std::async(std::launch::async, [&] { worker_->setBeautyLevel(0.2f); }));
  waiting.push_back(std::async(std::launch::async, [&] { worker_->resize(128, 96); }));
  ASSERT_TRUE(eventually([&] { return worker_->pendingCommands() >= 3; }));
  ASSERT_EQ(worker_->pendingCommands(), 3);
  stopped = std::async(std::launch::async, [&] { worker_->stop(); });
  ASSERT_TRUE(eventually([&] { return !worker_->isRunning(); })) << "stop never took effect";
  gate.release();
  EXPECT_EQ(first.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(stopped.wait_for(30s), std::future_status::ready);
  for (auto& w : waiting) EXPECT_EQ(w.wait_for(30s), std::future_status::ready);
  EXPECT_NE(a, copy);  // the frame in progress was finished
  EXPECT_EQ(b, copy);  // the queued one was released untouched
  EXPECT_EQ(worker_->stats().framesProcessed, 1);
}

TEST_F(WorkerTest, AWakeUpWithoutCompletionDoesNotReleaseACaller) {
  START_OR_FAIL(64, 48);
  worker_->setBeautyLevel(0.5f);
  const Bytes f = beauty_test::keyedFrame(64, 48);
  Bytes a = f, b = f;
  std::future<void> first, second;
  ReadBackGate gate;  // goes before the callers it holds are waited for
  first = std::async(std::launch::async, [&] {
    worker_->resize(64, 48);
    worker_->processFrame(a.data(), int(a.size()));
  });
  ASSERT_TRUE(gate.awaitEntered()) << "the frame never reached the read-back";
  second = std::async(std::launch::async, [&] {
    worker_->resize(64, 48);
    worker_->processFrame(b.data(), int(b.size()));
  });
  ASSERT_TRUE(eventually([&] { return worker_->pendingCommands() >= 1; }));
  // The frame in progress and the queued command are woken without being done: both callers
  // keep waiting (a caller that returned now would find its frame unprocessed and be signalled
  // later through a destroyed object).
  // Each round ends once both callers have looked again, so a caller that returned in one round
  // stalls the next.
  for (int i = 0; i < 5; ++i) {
    const int checks = worker_->callerChecksForTest();
    worker_->wakeWaitingCallersForTest();
    ASSERT_TRUE(eventually([&] { return worker_->callerChecksForTest() >= checks + 2; })) << "round " << i;
  }
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  gate.release();
  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_NE(a, f);
  EXPECT_EQ(a, b);  // both processed, alike
}

TEST_F(WorkerTest, CaptureRenderAndUiThreadsTogether) {
  START_OR_FAIL(1280, 720);
  std::string background = image("beach.png", beauty_test::kBlue);
  worker_->setBeautyLevel(0.5f);
  worker_->setBackgroundImage(background);
  const Bytes small = beauty_test::keyedFrame(640, 360), large = beauty_test::keyedFrame(1280, 720);
  const Bytes smallRef = processed(small, 640, 360), largeRef = processed(large, 1280, 720);

  qevBeautyExternalProcessor processor(worker_.get());
  orvortc::VideoFrameDesc desc{};
  desc.type = orvortc::kVideoFrameTypeI420;
  desc.width = 640;
  desc.height = 360;
  std::atomic<bool> switching{true}, settled{false};
  std::atomic<int> captureFrames{0}, renderFrames{0}, mismatches{0}, captureChecked{0}, renderChecked{0};
  // Exact-size heap buffers: a read-back at the wrong size overflows under ASan.
  auto capture = std::async(std::launch::async, [&] {
    while (switching || !settled) {
      bool check = settled;
      Bytes f = small;
      processor.process(f.data(), int(f.size()), &desc);
      if (check && f != smallRef) ++mismatches;
      if (check) ++captureChecked;
      ++captureFrames;
      if (check && captureFrames > 0 && !switching) break;
    }
  });
  auto render = std::async(std::launch::async, [&] {
    while (switching || !settled) {
      bool check = settled;
      Bytes f = large;
      worker_->resize(1280, 720);
      worker_->processFrame(f.data(), int(f.size()));
      if (check && f != largeRef) ++mismatches;
      if (check) ++renderChecked;
      ++renderFrames;
      if (check && !switching) break;
    }
  });
  // The UI thread switches beauty and background for two seconds.
  auto until = std::chrono::steady_clock::now() + 2s;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    worker_->start(1280, 720);
    worker_->setBeautyLevel(i % 3 ? 0.5f : 0.f);
    worker_->setBackgroundImage(i % 2 ? background : "");
    std::this_thread::sleep_for(5ms);
  }
  // Hold the settings still, then each caller's frames must equal the one-thread results.
  worker_->setBeautyLevel(0.5f);
  worker_->setBackgroundImage(background);
  settled = true;
  // Each caller ends after a frame it checked: held until both have one.
  const auto checkedBy = std::chrono::steady_clock::now() + 60s;
  while ((captureChecked == 0 || renderChecked == 0) && std::chrono::steady_clock::now() < checkedBy)
    std::this_thread::sleep_for(1ms);
  switching = false;
  ASSERT_EQ(capture.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(render.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(captureChecked, 0);
  EXPECT_GT(renderChecked, 0);
  EXPECT_GT(captureFrames, 1);
  EXPECT_GT(renderFrames, 1);
}

TEST_F(WorkerTest, AProcessExitingWithFramesInFlightEndsCleanly) {
  std::string probe = std::string(QEV_BIN_DIR) + "/beauty_exit_probe";
  ASSERT_EQ(access(probe.c_str(), X_OK), 0) << probe << " is not built (a dependency of this program)";
  std::string log = ::testing::TempDir() + "qev-beauty-exit-" + std::to_string(getpid()) + ".txt";
  std::string cmd = "EGL_PLATFORM=surfaceless QEV_MODULE_DIR='" + module_.path() + "' '" + probe +
                    "' > '" + log + "' 2>&1";
  int status = std::system(cmd.c_str());
  std::ifstream in(log);
  std::stringstream out;
  out << in.rdbuf();
  unlink(log.c_str());
  ASSERT_EQ(out.str().find("no graphics"), std::string::npos) << "no EGL context " MESA_PACKAGES << out.str();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out.str();
  EXPECT_EQ(out.str().find("Sanitizer"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("runtime error"), std::string::npos) << out.str();
  // Two or all three callers may be queued when the probe exits (the third may not have been
  // picked up yet); fewer than two would not test the drain at exit.
  const std::string mark = "callers queued at exit: ";
  const auto at = out.str().find(mark);
  ASSERT_NE(at, std::string::npos) << out.str();
  EXPECT_GE(std::atoi(out.str().c_str() + at + mark.size()), 2) << out.str();
}

}  // namespace
