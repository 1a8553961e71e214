// Kind 1 end to end: the real jixhost shares the private Xvfb screen through desktop duplication
// for a test parent over the real channels; and the engine in this process falls back to GDI when
// every acquire fails.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#include "engine_test_support.h"
#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"
#include "jix/screen_capturer_gdi.h"
#include "jix/testing/host_process.h"
#include "dxgi_fixture.h"

namespace jix::testing {
namespace {

using namespace std::chrono_literals;
using jix::ipc::readField;
using jix::ipc::writeField;

// The parent's side: channels, the host process, what comes back.
class HostParent {
 public:
  HostParent() {
    static std::atomic<int> n{0};
    mid_ = std::to_string(getpid() % 100000) + "9" + std::to_string(++n);
    id_ = jix::ipc::makeIpcId(true, std::to_string(getpid()), mid_);
    cmd_ = std::make_shared<::ipc::CommandChannel>(1);
    evt_ = std::make_shared<::ipc::EventChannel>(0);
    log_ = std::make_shared<::ipc::LogChannel>(0);
    EXPECT_TRUE(cmd_->open(id_ + "_CMD"));
    EXPECT_TRUE(evt_->open(id_ + "_EVENT"));
    EXPECT_TRUE(log_->open(id_ + "_LOG"));
    EXPECT_TRUE(frames_.openReading(id_ + "_FRAME"));
    eventReader_.start<jix::ipc::Event, jix::ipc::kEventSlots>(evt_, [this](::ipc::EventChannel::Packet& p) {
      if (p.payload.type == jix::ipc::kEvtHeartBeat) send(jix::ipc::kCmdHeartBeat);
      events_.push(p.payload);
    });
    logReader_.start<jix::ipc::Chunk<512>, jix::ipc::kLogSlots>(log_, [this](::ipc::LogChannel::Packet& p) {
      if (auto line = assembler_.feed(p.payload)) {
        std::lock_guard l(mutex_);
        lines_.push_back(line->text);
      }
    });
    frames_.startReading([this](const jix::ipc::FrameBase& f, const uint8_t* pixels) {
      {
        std::lock_guard l(mutex_);
        frameTimes_.push_back(f.captureTime);
        last_ = f;
        lastData_.assign(pixels, pixels + f.size);
      }
      frameCame_.notify_all();
    });
  }
  ~HostParent() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      EXPECT_TRUE(jix::testing::waitExit(pid_, 10s)) << "the host outlived SIGKILL";
    }
    eventReader_.stop();
    logReader_.stop();
    frames_.close();
  }

  void spawn(const std::string& display, const std::string& acquireFailure) {
    std::vector<std::string> args = {std::string(QEV_BIN_DIR) + "/jixhost", "PID=" + std::to_string(getpid()),
                                     "MID=" + mid_, "DPI=0", "LOG=1"};
    jix::testing::ChildOptions child;
    child.env = {{"DISPLAY", display}};
    if (!acquireFailure.empty()) child.env.emplace_back("QEV_D3D_ACQUIRE_FAILURE", acquireFailure);
    pid_ = jix::testing::spawnProgram(args, child);
  }
  bool send(int type, const std::function<void(jix::ipc::Command&)>& args = {}) {
    return cmd_->wait_for([&](::ipc::CommandChannel::Packet& p) {
      std::memset(&p, 0, sizeof(p));
      p.payload.type = type;
      if (args) args(p.payload);
    }, false, 1000);
  }
  bool handshake() {
    send(jix::ipc::kCmdInitClient, [](jix::ipc::Command& c) {
      for (int i = 0; i < 4; ++i) writeField<uint16_t>(&c, 8 + 2 * i, jix::ipc::kProtocolVersion[i]);
      writeField<int32_t>(&c, 16, getpid());
    });
    if (!waitEvent(jix::ipc::kEvtOnInitConfirm)) return false;
    return send(jix::ipc::kCmdSetTraceLevel, [](jix::ipc::Command& c) { writeField<int32_t>(&c, 8, 3); });
  }
  bool share(int32_t displayId, int fps) {
    jix::ipc::StartRecord r;
    r.shareType = 1;
    r.displayId = displayId;
    r.capturerType = 1;
    r.filterWindows = 1;
    r.fps = fps;
    r.maxWidth = 1920;
    r.maxHeight = 1080;
    r.systemDpi = 96;
    return send(jix::ipc::kCmdStartShare, [&](jix::ipc::Command& c) { jix::ipc::writeStartRecord(r, c); });
  }
  // The next event of a type that `accept` takes (heart beats and others skipped).
  std::optional<jix::ipc::Event> waitEvent(int type, std::chrono::milliseconds t = 15s,
                                           const std::function<bool(const jix::ipc::Event&)>& accept = {}) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      auto e = events_.pop(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (e && e->type == type && (!accept || accept(*e))) return e;
    }
    return std::nullopt;
  }
  int frames() {
    std::lock_guard l(mutex_);
    return static_cast<int>(frameTimes_.size());
  }
  // The host's capture times of the frames so far (steady milliseconds).
  std::vector<int64_t> captureTimes() {
    std::lock_guard l(mutex_);
    return frameTimes_;
  }
  // Waits until `n` frames came in all; false after `t`.
  bool waitFrames(int n, std::chrono::milliseconds t) {
    std::unique_lock l(mutex_);
    return frameCame_.wait_for(l, t, [&] { return static_cast<int>(frameTimes_.size()) >= n; });
  }
  int linesContaining(const std::string& text) {
    std::lock_guard l(mutex_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; }));
  }
  // 0xRRGGBB of the last (I420, BT.601 limited range) frame at a desktop point.
  uint32_t rgbAt(int x, int y) {
    std::lock_guard l(mutex_);
    const jix::ipc::FrameBase& f = last_;
    const int px = (x - f.left) * f.width / std::max(1, f.right - f.left);
    const int py = (y - f.top) * f.height / std::max(1, f.bottom - f.top);
    auto at = [&](int plane, int ax, int ay) -> int {
      const size_t i = static_cast<size_t>(f.offset[plane]) + static_cast<size_t>(ay) * f.stride[plane] + ax;
      return i < lastData_.size() ? lastData_[i] : 0;
    };
    const double Y = 1.164 * (at(0, px, py) - 16), U = at(1, px / 2, py / 2) - 128, V = at(2, px / 2, py / 2) - 128;
    auto clamp = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
    return clamp(Y + 1.596 * V) << 16 | clamp(Y - 0.813 * V - 0.391 * U) << 8 | clamp(Y + 2.018 * U);
  }
  std::optional<int> stop() {
    send(jix::ipc::kCmdStopShare);
    send(jix::ipc::kCmdTerminate);
    auto code = jix::testing::waitExit(pid_, 15s);
    if (code) pid_ = -1;
    return code;
  }

 private:
  std::string mid_, id_;
  pid_t pid_ = -1;
  std::shared_ptr<::ipc::CommandChannel> cmd_;
  std::shared_ptr<::ipc::EventChannel> evt_;
  std::shared_ptr<::ipc::LogChannel> log_;
  ::ipc::ChannelReader eventReader_, logReader_;
  jix::ipc::CFramesIpcChannel<0> frames_;
  jix::ipc::LogChunkAssembler assembler_;
  Queue<jix::ipc::Event> events_;
  std::mutex mutex_;
  std::condition_variable frameCame_;
  std::vector<std::string> lines_;
  std::vector<int64_t> frameTimes_;
  jix::ipc::FrameBase last_{};
  std::vector<uint8_t> lastData_;
};

bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 40) return false;
  return true;
}

// Real time here: the host runs on its own clock.
class DxgiHostTest : public DxgiDisplayTest {
 protected:
  void SetUp() override {
    DxgiDisplayTest::SetUp();
    clk::useReal();
  }
};

TEST_F(DxgiHostTest, TheHostSharesTheScreenThroughDuplicationAtTheRequestedRate) {
  HostParent parent;
  parent.spawn(xvfb_.display(), "");
  ASSERT_TRUE(parent.handshake());
  ASSERT_TRUE(parent.share(idOf(monitorAt(0, 0)), 10));
  auto state = parent.waitEvent(jix::ipc::kEvtCaptureStateChanged);
  ASSERT_TRUE(state);
  EXPECT_EQ(readField<int32_t>(&*state, 8), 1);
  // A screen that changes all the time: the red window moves twice a frame period. No faster: each
  // move is a burst of events that this process's display connection reads back at its end.
  std::atomic<bool> moving{true};
  std::thread mover([&] {
    for (int i = 0; moving.load(); ++i) {
      fixture_.command("move red " + std::to_string(100 + (i % 2) * 4) + " 100");
      std::this_thread::sleep_for(50ms);
    }
  });
  // Past the start once the first frame came. The frames keep coming while the screen changes; a
  // loaded machine may deliver fewer than asked, never more, so only the ceiling is held to the
  // requested 10 per second, over 20 frames (two seconds at that rate). Counted on the host's
  // capture times: their arrival here may bunch up behind a delay of this process.
  EXPECT_TRUE(parent.waitFrames(1, 15s));  // (the mover is joined below whatever comes)
  const int first = parent.frames();
  EXPECT_TRUE(parent.waitFrames(first + 20, 30s));
  const std::vector<int64_t> times = parent.captureTimes();
  const int frames = static_cast<int>(times.size()) - first;
  // Without a first frame there is no start to count from (and the check above has failed).
  const int64_t span = first > 0 && frames > 0 ? times.back() - times[static_cast<size_t>(first) - 1] : 0;
  const double rate = span > 0 ? frames * 1000.0 / static_cast<double>(span) : 1e9;
  moving = false;
  mover.join();
  EXPECT_GE(frames, 10);
  EXPECT_LE(rate, 12.0);
  EXPECT_TRUE(near(parent.rgbAt(250, 250), 0xFF0000));
  EXPECT_TRUE(near(parent.rgbAt(1350, 700), 0x00FF00));
  EXPECT_TRUE(near(parent.rgbAt(1100, 150), 0x0000FF));
  EXPECT_TRUE(near(parent.rgbAt(700, 900), 0));
  EXPECT_EQ(parent.stop(), std::optional<int>(0));
  EXPECT_GE(parent.linesContaining("DxgiCapturer::initDirectX, success"), 1);
  EXPECT_EQ(parent.linesContaining("ScreenCaptureEngine::processCaptureResult, old=1"), 0);  // no fallback
}

TEST_F(DxgiHostTest, FailingAcquiresReachTheParentAsErrorEventsAndNoFrame) {
  HostParent parent;
  parent.spawn(xvfb_.display(), "0x887A0027");  // every acquire times out
  ASSERT_TRUE(parent.handshake());
  ASSERT_TRUE(parent.share(idOf(monitorAt(0, 0)), 10));
  const auto errorOf = [](int32_t result) {
    return [result](const jix::ipc::Event& e) {
      return readField<int32_t>(&e, 8) == CAPTURE_ERROR_EVENT && readField<int64_t>(&e, 16) == result;
    };
  };
  EXPECT_TRUE(parent.waitEvent(jix::ipc::kEvtCaptureEvent, 15s, errorOf(KM_ERR_PAUSED)));
  // Three seconds of time-outs at the first capture: a failure the host does not fall back from.
  EXPECT_TRUE(parent.waitEvent(jix::ipc::kEvtCaptureEvent, 15s, errorOf(KM_ERR_NOT_INITIALIZED)));
  EXPECT_EQ(parent.frames(), 0);
  EXPECT_EQ(parent.stop(), std::optional<int>(0));
  EXPECT_GE(parent.linesContaining("DxgiCapturer::captureScreen, too many timeout at first capture"), 1);
}

// The engine of this process, with fallback on, replaces a failing duplication by GDI.
class DxgiEngineTest : public DxgiDisplayTest {
 protected:
  void SetUp() override {
    DxgiDisplayTest::SetUp();
    if (HasFatalFailure()) return;
    enginetest::resetOptions();
    GlobalCaptureOptions::instance().captureCursor = false;
    jix::testing::resetEngineProcessFlags();
    ASSERT_TRUE(initCaptureLibrary());
    registerCapturerCreator(CapturerClass::GdiScreen, [](std::shared_ptr<ScreenContext> ctx) {
      return std::shared_ptr<ScreenCapturer>(std::make_shared<ScreenCapturerGdi>(std::move(ctx)));
    });
    registerCapturerCreator(CapturerClass::Dxgi, [](std::shared_ptr<ScreenContext> ctx) {
      return std::shared_ptr<ScreenCapturer>(std::make_shared<ScreenCapturerDxgi>(std::move(ctx)));
    });
    engine_ = std::make_unique<ScreenCaptureEngine>();
  }
  void TearDown() override {
    if (engine_) {
      engine_.reset();
      clearCapturerCreators();
      uninitCaptureLibrary();
      enginetest::resetOptions();
    }
    DxgiDisplayTest::TearDown();
  }
  void settle() {
    jix::testing::flushCapturerThread(*engine_);
    getCallbackLoop().sync([] {});
    getCallbackLoop().sync([] {});
  }

  std::unique_ptr<ScreenCaptureEngine> engine_;
  enginetest::RecordingClient client_;
};

TEST_F(DxgiEngineTest, FailingAcquiresFallBackToGdiAfterFiveSecondsOfFailure) {
  qev::d3d::setAcquireFailure(monitorAt(0, 0), DXGI_ERROR_ACCESS_LOST);
  engine_->setScreenCapturerType(1);
  ASSERT_EQ(engine_->setSharedDisplay(ids_[0]), 0);
  ASSERT_EQ(engine_->setCaptureFps(10), 0);
  ASSERT_EQ(engine_->start(&client_), 0);
  settle();
  std::string switched;
  int advanced = 0;
  while (advanced < 8000 && switched.empty()) {
    clk::advanceMs(100);
    advanced += 100;
    settle();
    for (auto& e : client_.takeStarting("event 3 ")) switched = e;
  }
  EXPECT_EQ(switched, "event 3 1 'type-1: timeout'");  // (GDI << 16) | DXGI
  EXPECT_GT(advanced, 5000);
  EXPECT_LE(advanced, 5400);
  const int before = client_.frames.load();
  for (int i = 0; i < 5; ++i) {
    clk::advanceMs(100);
    settle();
  }
  EXPECT_GT(client_.frames.load(), before);  // GDI delivers
  EXPECT_GE(log_.count("ScreenCaptureEngine::processCaptureResult, old=1, new=0, ret=-1"), 1);
}

}  // namespace
}  // namespace jix::testing
