// A parent that is not a capture host shares with the magnifier kind through a pair of real
// capture hosts whose magnifier is a scripted capturer of numbered frames: the frames reach the
// engine's client in order with their pixels, pause stops them, and the death of the host in use
// ends in -18 and the engine's fallback to another kind.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "agent_support.h"
#include "jix/capture_host_hooks.h"
#include "jix/capture_host_parent.h"
#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/compatibility_detector.h"
#include "jix/ipc/records.h"
#include "jix/ipc/screen_share_client.h"
#include "jix/monitor_manager.h"
#include "jix/screen_capture_engine.h"
#include "pair_fixture.h"

namespace {

// The number a scripted host drew into the first rows of its memory, read back from the Y plane
// of I420: 32-bit frames are bottom-up, so those rows are the bottom of the picture.
uint32_t frameNumber(const jix::FrameData& frame) {
  const jix::FrameFormat& f = frame.format;
  const uint8_t* row = frame.buffer.readPos + f.offset[0] + (f.height - 5) * f.stride[0];
  const int32_t block = f.width / 32;
  uint32_t n = 0;
  for (int bit = 0; bit < 32; ++bit) n = (n << 1) | (row[bit * block + block / 2] > 128 ? 1u : 0u);
  return n;
}

struct Client : jix::ScreenCaptureEngine::Callback {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32_t> numbers;
  std::vector<int32_t> kinds;  // frame types
  std::vector<int32_t> events;
  int grey = 0;
  int32_t width = 0;

  void onCaptureStateChanged(int32_t, int32_t) override {}
  void onCaptureEvent(int32_t type, int32_t, intptr_t) override {
    std::lock_guard hold(lock);
    events.push_back(type);
    changed.notify_all();
  }
  void onCaptureDisplayChanged(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureWindowsChanged(const void*, int32_t) override {}
  void onCapturePositionChanged(int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureFrame(const jix::FrameData& frame, int64_t, jix::Rect) override {
    std::lock_guard hold(lock);
    kinds.push_back(frame.format.type);
    width = frame.format.width;
    if (frame.format.type == 8) {
      numbers.push_back(frameNumber(frame));
      // Below the numbered rows the picture is the scripted grey.
      const uint8_t y = frame.buffer.readPos[frame.format.offset[0] + 100 * frame.format.stride[0] + 7];
      if (y > 100 && y < 150) ++grey;
    }
    changed.notify_all();
  }
  bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, limit, condition);
  }
};

// The kind the engine falls back to in the parent: a plain picture.
class Plain : public jix::ScreenCapturer {
 public:
  using ScreenCapturer::ScreenCapturer;
  int capture(jix::ScreenFrame& frame) override {
    frame.allocate(4, 64, 48);
    frame.rect = jix::Rect{0, 0, 64, 48};
    return 0;
  }
  int doCapture(jix::ScreenFrame&, jix::CaptureInfo*) override { return 0; }
};

TEST(EndToEnd, MagnifierThroughAPairOfScriptedHosts) {
  agenttest::LogCapture log;
  qev::testsupport::TempFolder hosts;
  std::filesystem::create_symlink(pairtest::binDir() / "jix_scripted_host", hosts / "jixhost");
  setShareHostDirForTest(hosts.path().wstring());
  setenv("JIX_SCRIPTED_SIZE", "320x240", 1);
  ASSERT_TRUE(jix::initCaptureLibrary());
  jix::installCaptureHostParent();
  for (auto cls : {jix::CapturerClass::GdiScreen, jix::CapturerClass::GdiWindow, jix::CapturerClass::Dxgi})
    jix::registerCapturerCreator(cls, [](std::shared_ptr<jix::ScreenContext> ctx) {
      return std::shared_ptr<jix::ScreenCapturer>(std::make_shared<Plain>(std::move(ctx)));
    });
  Client client;
  {
    auto engine = std::make_unique<jix::ScreenCaptureEngine>();
    const uint8_t on = 1;
    ASSERT_EQ(engine->setOption(jix::options::ENABLE_IPC_CAPTURER, &on, 1), 0);
    engine->setScreenCapturerType(jix::kCapturerMagnifier);
    jix::MonitorManager::instance().update();
    ASSERT_EQ(engine->setSharedDisplay(jix::MonitorManager::instance().getPrimaryMonitor().displayId), 0);
    ASSERT_EQ(engine->setCaptureFps(30), 0);
    ASSERT_EQ(engine->start(&client), 0);

    // Numbered frames arrive in order, converted to I420 by the host, with their pixels.
    ASSERT_TRUE(client.waitFor([&] { return client.numbers.size() >= 5; }));
    ScreenShareClient& pair = ScreenShareClient::instance();
    EXPECT_FALSE(pair.isStopped());
    {
      std::lock_guard hold(client.lock);
      EXPECT_EQ(client.width, 320);
      for (size_t i = 1; i < client.numbers.size(); ++i) EXPECT_GT(client.numbers[i], client.numbers[i - 1]);
      EXPECT_GE(client.numbers.front(), 1u);
      EXPECT_EQ(client.grey, static_cast<int>(client.numbers.size()));
    }

    // Pause: no frame reaches the client until resume.
    engine->pause();
    jix::testing::flushCapturerThread(*engine);
    size_t atPause;
    {
      std::lock_guard hold(client.lock);
      atPause = client.numbers.size();
    }
    ASSERT_TRUE(log.waitFor({"[jixhost]", "ScreenCaptureEngine::pause"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
      std::lock_guard hold(client.lock);
      EXPECT_EQ(client.numbers.size(), atPause);
    }
    engine->resume();
    ASSERT_TRUE(client.waitFor([&] { return client.numbers.size() >= atPause + 3; }));

    // The host in use dies: -18, then the engine falls back to another kind and tells the client.
    // Content type 0 shares on slot 0.
    const pid_t victim = static_cast<pid_t>(pair.agent(true).hostProcessId());
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    ASSERT_TRUE(client.waitFor([&] {
      for (int32_t t : client.events)
        if (t == jix::CAPTURER_SWITCHED_EVENT) return true;
      return false;
    }));
    ASSERT_TRUE(client.waitFor([&] { return !client.kinds.empty() && client.kinds.back() == 4; }));
    EXPECT_GT(log.count({"ScreenCapturerIpc::onEvent, IpcHostDied, hq=1"}), 0);
    engine.reset();
  }
  jix::uninitCaptureLibrary();
  ScreenShareClient::instance().stop();
  jix::clearCapturerCreators();
  jix::setCaptureHostHooks({});
  setShareHostDirForTest(L"");
  unsetenv("JIX_SCRIPTED_SIZE");
}

// The parent's hooks and the factory entry, before any host runs.
void ParentHooksAndFactoryEntry() {
  agenttest::LogCapture log;
  jix::installCaptureHostParent();
  const jix::CaptureHostHooks& hooks = jix::captureHostHooks();
  ASSERT_TRUE(hooks.delegateHostStopped && hooks.startDelegateHost && hooks.stopDelegateHost &&
              hooks.startCompatibilityDetector && hooks.stopCompatibilityDetector && hooks.d3d11CheckResult &&
              hooks.startD3d11Check);
  EXPECT_TRUE(hooks.delegateHostStopped());
  EXPECT_EQ(hooks.d3d11CheckResult(), -1);
  jix::ipc::Event result{};
  result.type = jix::ipc::kEvtD3D11CompatibilityResult;
  jix::ipc::writeField<int32_t>(&result, 8, 0);
  D3D11CompatibilityCheck::instance().onEvent(result);
  EXPECT_EQ(hooks.d3d11CheckResult(), 0);
  // With the pair stopped the delegating capturer cannot be made: the factory goes on to GDI.
  jix::GlobalCaptureOptions::instance().ipcCapturer.store(true);
  auto ctx = std::make_shared<jix::ScreenContext>();
  ctx->windowManager->shareType.store(jix::kShareScreen);
  auto made = jix::ScreenCapturer::create(jix::kCapturerMagnifier, ctx);
  EXPECT_EQ(log.count({"ScreenCapturer::create, failed to create ScreenCapturerIpc"}), 1);
  EXPECT_TRUE(made == nullptr || !made->isIpcCapturer());
  jix::GlobalCaptureOptions::instance().ipcCapturer.store(false);
  jix::clearCapturerCreators();
  jix::setCaptureHostHooks({});
}

// In a process of its own: the Direct3D 11 check keeps its first result for the process.
TEST(ParentHooks, FilledWithTheRealClientsAndTheDelegatingCapturer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ParentHooksAndFactoryEntry();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
