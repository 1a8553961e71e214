#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "window_fixture.h"

namespace jix::enginetest {
namespace {

HWND fakeWindow(uintptr_t v) { return reinterpret_cast<HWND>(v); }

class SourceConfigTest : public EngineFixture {
 protected:
  WindowManager& wm() { return *managerOf(); }
  // The engine's window manager, reached through the capturer it creates.
  WindowManager* managerOf() { return lastCapturer()->context->windowManager.get(); }
};

TEST_F(SourceConfigTest, BatchesCollectAndCommitWhenNotStarted) {
  const HWND a = fakeWindow(0xA1), b = fakeWindow(0xB2);
  EXPECT_EQ(engine->commitConfiguration(), -4);
  EXPECT_EQ(engine->beginConfiguration(true), 0);
  EXPECT_EQ(engine->addSharedWindow(a), 0);
  EXPECT_EQ(engine->beginConfiguration(true), -4);  // the first batch stays as it was
  EXPECT_EQ(engine->addUnsharedWindow(a), 0);       // moves A to the unshared list
  EXPECT_EQ(engine->addUnsharedWindow(a), -10);
  EXPECT_EQ(engine->removeSharedWindow(b), -9);
  EXPECT_EQ(engine->addSharedApp(kNoProcess), -3);
  EXPECT_EQ(engine->addSharedApp(4242), 0);
  EXPECT_EQ(engine->setSharedDisplay(-1), -3);
  EXPECT_EQ(log.takeStarting("ScreenCaptureEngine::add"),
            (std::vector<std::string>{"ScreenCaptureEngine::addSharedWindow, wid=161",
                                      "ScreenCaptureEngine::addUnsharedWindow, wid=161",
                                      "ScreenCaptureEngine::addUnsharedWindow, wid=161",
                                      "ScreenCaptureEngine::addSharedApp, pid=4242"}));
  EXPECT_EQ(engine->commitConfiguration(), 0);
  EXPECT_EQ(log.count("ScreenCaptureEngine::commitConfiguration, reset=1, begin=1, displayId=-1, sw=0, uw=1, "
                      "sp=1, up=0"),
            1);
  EXPECT_EQ(log.count("WindowManager::updateSourceConfig, resetConfig=1"), 1);
  log.take();

  // An empty reset batch applies nothing, answers 0 and closes.
  EXPECT_EQ(engine->beginConfiguration(true), 0);
  EXPECT_EQ(engine->commitConfiguration(), 0);
  EXPECT_EQ(log.count("WindowManager::updateSourceConfig"), 0);
  EXPECT_EQ(engine->beginConfiguration(false), 0);
  // Transparent windows bypass the batch.
  EXPECT_EQ(engine->addTransparentWindow(b), 0);
  EXPECT_EQ(engine->addTransparentWindow(nullptr), -3);
  EXPECT_EQ(engine->commitConfiguration(), 0);

  // The model reached the window manager: start and look at it through the capturer.
  ASSERT_EQ(engine->start(&client), 0);
  settle();
  EXPECT_EQ(wm().getConfigUnsharedWindows(), std::vector<HWND>{a});
  EXPECT_TRUE(wm().getConfigSharedWindows().empty());
  EXPECT_EQ(wm().getConfigSharedApps(), std::vector<int32_t>{4242});
  EXPECT_EQ(wm().getTransparentWindows(), std::vector<HWND>{b});
  EXPECT_EQ(wm().shareType.load(), kShareApp);
}

TEST_F(SourceConfigTest, ApplicationSharingDropsTheBatchDisplay) {
  ASSERT_EQ(engine->addSharedApp(77), 0);
  EXPECT_EQ(engine->beginConfiguration(false), 0);
  EXPECT_EQ(engine->setSharedDisplay(5), 0);
  EXPECT_EQ(log.count("ScreenCaptureEngine::setSharedDisplay, displayId=5"), 1);
  EXPECT_EQ(engine->commitConfiguration(), 0);
  EXPECT_EQ(log.count("ScreenCaptureEngine::commitConfiguration, reset=0, begin=1, displayId=5, sw=0, uw=0, sp=1"), 1);
  ASSERT_EQ(engine->start(&client), 0);
  settle();
  EXPECT_EQ(wm().sharedDisplayId.load(), -1);
  EXPECT_EQ(wm().shareType.load(), kShareApp);
}

TEST_F(SourceConfigTest, RunningCapturesGetEveryChangeInOrderOnTheCapturerThread) {
  startScreenShare(1);
  script.takeCalls();
  EXPECT_EQ(engine->setSharedDisplay(-1), -3);
  EXPECT_EQ(engine->setSourceRect(Rect{1, 2, 3, 4}), 0);
  EXPECT_EQ(engine->setSharedDisplay(6), 0);
  EXPECT_EQ(engine->addSharedWindow(fakeWindow(0x10)), 0);
  EXPECT_EQ(engine->addSharedWindow(fakeWindow(0x10)), -10);  // the manager's answer: nothing posted
  EXPECT_EQ(engine->removeSharedWindow(fakeWindow(0x10)), 0);
  EXPECT_EQ(engine->addSharedApp(99), 0);
  EXPECT_EQ(engine->addTransparentWindow(fakeWindow(0x20)), 0);
  EXPECT_EQ(engine->beginConfiguration(true), 0);
  EXPECT_EQ(engine->setSharedDisplay(-1), -3);
  EXPECT_EQ(engine->setSharedDisplay(7), 0);
  EXPECT_EQ(engine->addUnsharedWindow(fakeWindow(0x30)), 0);
  EXPECT_EQ(engine->commitConfiguration(), 0);
  settle();
  EXPECT_EQ(script.takeCalls(), (std::vector<std::string>{
                                    "GdiScreen.setSourceRect 1,2,3,4",
                                    "GdiScreen.selectSharedDisplay 6",
                                    "GdiScreen.addSharedWindow 16",
                                    "GdiScreen.removeSharedWindow 16",
                                    "GdiScreen.addSharedApp 99",
                                    "GdiScreen.addTransparentWindow 32",
                                    "GdiScreen.updateSourceConfig 7 sw=0 uw=1 sp=0",
                                }));
  EXPECT_EQ(wm().sharedDisplayId.load(), 7);
  EXPECT_EQ(lastCapturer()->context->sourceRect.right, 3);
  // stop resets the model and the source rectangle.
  auto ctx = lastCapturer()->context;
  engine->stop();
  EXPECT_EQ(ctx->windowManager->shareType.load(), kShareNone);
  EXPECT_EQ(ctx->sourceRect.right, 0);
  EXPECT_EQ(engine->setSharedDisplay(-1), -3);
}

// The frame host of every pass: its process id is looked up once and kept for the life of the
// process, so the process it names lives as long as this one.
const jix::testing::NamedProcess& FrameHost() {
  static const jix::testing::NamedProcess host("ApplicationFrameHost.exe");
  return host;
}

TEST_F(SourceConfigTest, AUwpCoreWindowIsSharedAsItsFrame) {
  // The frame host of a test program running side by side must not answer the lookup (the
  // fixture's tear-down lifts the limit).
  qev::win32::os::limitProcessListToOwnChildren(true);
  const jix::testing::NamedProcess& host = FrameHost();
  jix::testing::Windows windows;
  jix::testing::WinSpec frameSpec{L"ApplicationFrameWindow"};
  frameSpec.pid = static_cast<DWORD>(host.pid());
  HWND frame = windows.make(frameSpec);
  jix::testing::WinSpec coreSpec{L"Windows.UI.Core.CoreWindow"};
  coreSpec.parent = frame;
  coreSpec.pid = 5151;
  HWND core = windows.make(coreSpec);
  EXPECT_EQ(engine->addSharedWindow(core), 0);
  const std::string line = "ScreenCaptureEngine::addSharedWindow, wid=" +
                           std::to_string(reinterpret_cast<uintptr_t>(core)) +
                           ", uwp=" + std::to_string(reinterpret_cast<uintptr_t>(frame));
  EXPECT_EQ(log.count(line), 1);
  ASSERT_EQ(engine->start(&client), 0);
  settle();
  EXPECT_EQ(wm().getConfigSharedWindows(), std::vector<HWND>{frame});
}

}  // namespace
}  // namespace jix::enginetest
