// The message thread, the window-event hooks and the host-side display queries.
#include "jix/win_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "jix/host_helpers.h"
#include "log_capture.h"
#include "window_fixture.h"

namespace jix {
namespace {

using namespace std::chrono_literals;
namespace os = qev::win32::os;
namespace desktop = qev::win32::desktop;
namespace clk = qev::win32::clock;

// Bounds a wait for something another thread does (never measures speed).
template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 5000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return f();
}

class MsgThreadTest : public ::testing::Test {
 protected:
  testing::LogCapture log_;
};

TEST_F(MsgThreadTest, InitTwiceSendInlineAndOrderedTasksFromThreads) {
  WinMsgThread t;
  ASSERT_TRUE(t.init());
  const DWORD tid = t.threadId();
  EXPECT_TRUE(t.init());
  EXPECT_EQ(t.threadId(), tid) << "nothing new started";
  EXPECT_EQ(log_.count("WinMsgThread::init, success, this="), 1);
  EXPECT_EQ(t.className(), L"jix_msg_thread_wnd_class" + std::to_wstring(tid));

  // sendTask from the thread itself runs inline (no deadlock).
  bool inner = false;
  ASSERT_TRUE(t.sendTask([&] { t.sendTask([&] { inner = true; }); }));
  EXPECT_TRUE(inner);

  std::mutex mu;
  std::vector<int> seen;
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < 50; ++i) t.postTask([&, s, i] {
        std::lock_guard lock(mu);
        seen.push_back(s * 1000 + i);
      });
    });
  for (auto& th : senders) th.join();
  ASSERT_TRUE(t.sendTask([] {}));
  ASSERT_EQ(seen.size(), 200u);
  std::map<int, int> last;
  for (int v : seen) {
    const int s = v / 1000;
    if (last.count(s)) {
      EXPECT_LT(last[s], v % 1000) << "each sender's tasks run in its order";
    }
    last[s] = v % 1000;
  }
  t.stop();
  EXPECT_FALSE(t.postTask([] {}));
  EXPECT_FALSE(t.sendTask([] {}));
}

TEST_F(MsgThreadTest, StopReleasesAWaitingSenderWithoutRunningItsTask) {
  WinMsgThread t;
  ASSERT_TRUE(t.init());
  std::promise<void> entered;
  std::promise<void> release;
  auto releaseFuture = release.get_future().share();
  t.postTask([&] {
    entered.set_value();
    releaseFuture.wait();
  });
  entered.get_future().wait();  // the thread is busy now
  std::atomic<bool> ran{false};
  auto sender = std::async(std::launch::async, [&] { return t.sendTask([&] { ran = true; }); });
  std::thread stopper([&] { t.stop(); });
  ASSERT_TRUE(eventually([&] { return t.isStopped(); }));
  release.set_value();
  stopper.join();
  ASSERT_EQ(sender.wait_for(30s), std::future_status::ready) << "the caller is released";
  EXPECT_FALSE(sender.get());
  EXPECT_FALSE(ran.load());
}

TEST_F(MsgThreadTest, RestartTimersAndOwnerMessages) {
  WinMsgThread t;
  std::atomic<int> timers{0}, owner{0};
  t.onTimer = [&] { ++timers; };
  t.messageHandler = [&](HWND& h, UINT& m, WPARAM&, LPARAM&) {
    if (m == WinMsgThread::kOwnerMessage && h == nullptr) ++owner;
    return false;
  };
  ASSERT_TRUE(t.init());
  const std::wstring firstClass = t.className();
  PostMessageW(t.hwnd(), WM_TIMER, 102, 0);
  PostMessageW(t.hwnd(), WM_TIMER, WinMsgThread::kTimerId, 0);
  ASSERT_TRUE(t.postThreadMessage());
  ASSERT_TRUE(eventually([&] { return timers.load() == 1 && owner.load() == 1; }));
  t.sendTask([] {});
  EXPECT_EQ(timers.load(), 1) << "only timer 101 calls onTimer";
  t.stop();
  EXPECT_FALSE(t.postThreadMessage());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), firstClass.c_str(), &wc)) << "the class went with the thread";
  EXPECT_FALSE(t.onTimer) << "stop clears onTimer";

  ASSERT_TRUE(t.init()) << "started again";
  EXPECT_EQ(t.className(), L"jix_msg_thread_wnd_class" + std::to_wstring(t.threadId()));
  EXPECT_TRUE(t.sendTask([] {}));
  t.stop();
}

class HookTest : public testing::WindowModelTest {
 protected:
  void TearDown() override {
    WinHookMgr::instance().UninstallHooks();
    testing::WindowModelTest::TearDown();
  }
  void sync() { testing::syncHookThread(); }
  bool takeChanged() { return WinHookMgr::instance().windowChanged.exchange(false); }
  testing::LogCapture log_;
};

TEST_F(HookTest, EventTable) {
  clk::ManualScope clock;
  WinHookMgr& m = WinHookMgr::instance();
  ASSERT_TRUE(m.InstallHooks());
  EXPECT_TRUE(m.hooksInstalled());
  testing::WinSpec spec;
  spec.rect = {0, 0, 200, 200};
  HWND dragged = windows_.make(spec);
  spec.rect = {300, 0, 500, 200};
  HWND other = windows_.make(spec);
  sync();
  takeChanged();

  os::raiseWinEvent(EVENT_SYSTEM_MOVESIZESTART, dragged);
  sync();
  EXPECT_TRUE(m.moving.load());
  EXPECT_EQ(m.movingWindow.load(), dragged);
  MoveWindow(dragged, 10, 10, 200, 200, FALSE);
  sync();
  EXPECT_FALSE(takeChanged()) << "the dragged window's own moves are ignored";

  MoveWindow(other, 310, 0, 200, 200, FALSE);
  sync();
  EXPECT_TRUE(takeChanged());
  os::raiseWinEvent(EVENT_OBJECT_LOCATIONCHANGE, other);  // same rectangle again
  sync();
  EXPECT_FALSE(takeChanged());

  os::raiseWinEvent(EVENT_SYSTEM_MOVESIZEEND, dragged);
  sync();
  EXPECT_FALSE(m.moving.load());
  EXPECT_EQ(m.movingWindow.load(), nullptr);

  // Child windows and non-window objects are not top-level window changes.
  testing::WinSpec child;
  child.parent = other;
  child.rect = {0, 0, 10, 10};
  HWND c = windows_.make(child);
  sync();
  takeChanged();
  MoveWindow(c, 5, 5, 10, 10, FALSE);
  ShowWindow(c, SW_HIDE);
  os::raiseWinEvent(EVENT_OBJECT_LOCATIONCHANGE, other, OBJID_CURSOR, CHILDID_SELF);
  os::raiseWinEvent(EVENT_OBJECT_LOCATIONCHANGE, other, OBJID_WINDOW, 3);
  sync();
  EXPECT_FALSE(takeChanged());
  ShowWindow(other, SW_HIDE);
  sync();
  EXPECT_TRUE(takeChanged()) << "a top-level window hidden";

  // Minimise marker with its time.
  clk::advanceMs(1234);
  ShowWindow(dragged, SW_MINIMIZE);
  sync();
  {
    std::lock_guard lock(m.markerLock);
    EXPECT_TRUE(m.minimizeMarker.load());
    EXPECT_EQ(m.minimizeMarkerMs, nowMs());
  }
}

TEST_F(HookTest, CompositionChangeRefreshesTheCachedState) {
  testing::setRelease(6, 1, 7601);
  WinHookMgr& m = WinHookMgr::instance();
  ASSERT_TRUE(m.InstallHooks());
  EXPECT_TRUE(m.isAeroEnabled());
  os::Profile p = os::profile();
  p.composition = false;
  os::setProfile(p);
  ASSERT_TRUE(eventually([&] { return !m.isAeroEnabled(); }));
  // The hook thread logs the change after it has stored it: wait for the line as well.
  std::vector<std::string> changed;
  ASSERT_TRUE(eventually([&] {
    for (auto& line : log_.takeStarting("[WinHookMgr::OnHookWindowMessage] Aero mode changed, mode="))
      changed.push_back(line);
    return !changed.empty();
  }));
  EXPECT_EQ(changed.back(), "[WinHookMgr::OnHookWindowMessage] Aero mode changed, mode=0");
  m.UninstallHooks();
  p.composition = true;
  os::setProfile(p);
  EXPECT_TRUE(m.isAeroEnabled()) << "no hook thread: the live answer";
}

TEST_F(HookTest, UninstallRemovesHooksOnTheHookThreadEvenWhenTheTaskIsDropped) {
  WinHookMgr& m = WinHookMgr::instance();
  ASSERT_TRUE(m.InstallHooks());
  log_.take();
  m.windowChanged.store(true);
  EXPECT_TRUE(m.UninstallHooks());
  EXPECT_FALSE(m.hooksInstalled());
  EXPECT_EQ(m.moveSizeHook.load(), nullptr);
  EXPECT_EQ(m.minimizeHook.load(), nullptr);
  EXPECT_FALSE(m.windowChanged.load());
  // Whether or not the posted task ran before stop, the loop's end removes the hooks.
  EXPECT_GE(log_.count("WinHookMgr::UninstallHooksFromThread"), 1);
  // Installing again works.
  ASSERT_TRUE(m.InstallHooks());
  EXPECT_TRUE(m.hooksInstalled());
}

// A move the hooks did not see (they were off) leaves no stale rectangle behind: moving back to
// where they last saw the window is a change.
TEST_F(HookTest, HooksInstalledAgainStartFromWhatTheySeeThen) {
  WinHookMgr& m = WinHookMgr::instance();
  ASSERT_TRUE(m.InstallHooks());
  testing::WinSpec spec;
  spec.rect = {0, 0, 100, 100};
  HWND w = windows_.make(spec);
  MoveWindow(w, 50, 0, 100, 100, FALSE);
  sync();
  EXPECT_TRUE(takeChanged());
  m.UninstallHooks();
  MoveWindow(w, 80, 0, 100, 100, FALSE);
  ASSERT_TRUE(m.InstallHooks());
  sync();
  takeChanged();
  MoveWindow(w, 50, 0, 100, 100, FALSE);
  sync();
  EXPECT_TRUE(takeChanged());
  std::size_t size = 0;
  m.msgThread.sendTask([&] { size = m.windowTableSize(); });
  EXPECT_EQ(size, 1u) << "only the window seen since";
}

TEST_F(HookTest, WindowTableForgetsWindowsThatAreGone) {
  WinHookMgr& m = WinHookMgr::instance();
  ASSERT_TRUE(m.InstallHooks());
  for (int round = 0; round < 5; ++round) {
    std::vector<HWND> made;
    for (int i = 0; i < 40; ++i) {
      testing::WinSpec s;
      s.rect = {i, 0, i + 50, 50};
      HWND h = windows_.make(s);
      MoveWindow(h, i + 1, 0, 50, 50, FALSE);
      made.push_back(h);
    }
    sync();
    windows_.destroyAll();
  }
  std::size_t size = 0;
  m.msgThread.sendTask([&] { size = m.windowTableSize(); });
  EXPECT_LT(size, 100u) << "200 windows came and went";
}

TEST_F(HookTest, DisplayQueriesAndTheConfigPath) {
  MonitorManager::instance().update();
  const MonitorInfo p = MonitorManager::instance().getPrimaryMonitor();
  RECT r{1, 2, 3, 4};
  float s = 7.0f;
  EXPECT_EQ(getDisplayRect(-1, r), -3);
  EXPECT_EQ(getDisplayScale(-1, s), -3);
  EXPECT_EQ(getDisplayRect(p.displayId + 2, r), -9);
  EXPECT_EQ(getDisplayScale(p.displayId + 2, s), -9);
  EXPECT_TRUE(testing::rectEq(r, {1, 2, 3, 4})) << "output untouched";
  EXPECT_EQ(s, 7.0f);
  EXPECT_EQ(getDisplayRect(p.displayId, r), 0);
  EXPECT_TRUE(testing::rectEq(r, p.rect));
  EXPECT_EQ(getDisplayScale(p.displayId, s), 0);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(getConfigFilePath(), qev::win32::programFolder() + "jix.ini");
}

}  // namespace
}  // namespace jix
