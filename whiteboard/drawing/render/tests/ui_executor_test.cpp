// The UI executor over the Win32 stand-in: a host window on a thread of its own that pumps its
// messages, closures posted before and after the hidden window exists, and the failure cases.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "quira/QuiraUIExecutor.h"
#include "quira/QuiraWbControllerHelper.h"

namespace quira {
namespace {

using namespace std::chrono_literals;
constexpr auto kHang = 20s;  // bounds a hang; never a measure of speed
constexpr UINT kMarker = WM_USER + 77;
constexpr UINT kRun = WM_APP + 5;  // a thread message: lParam is a std::function<void()>*

std::atomic<int> gHostMessages{0};
std::promise<void>* gMarker = nullptr;

LRESULT CALLBACK hostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kMarker) {
    if (gMarker) gMarker->set_value();
    return 0;
  }
  if (m == QuiraUIExecutor::kMsgCreate) ++gHostMessages;
  return DefWindowProcW(h, m, w, l);
}

// A thread with two host windows and a message loop; runs until it is told to quit.
class UiThread {
public:
  UiThread() {
    std::promise<void> up;
    thread_ = std::thread([this, &up] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = hostProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"qz_ui_executor_host";
      RegisterClassW(&wc);
      for (HWND& h : hosts) {
        h = CreateWindowExW(0, L"qz_ui_executor_host", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(h, GWLP_USERDATA, 0x5eed);
      }
      id = GetCurrentThreadId();
      up.set_value();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!msg.hwnd && msg.message == kRun) (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
        else DispatchMessageW(&msg);
      }
      for (HWND h : hosts) DestroyWindow(h);
      UnregisterClassW(L"qz_ui_executor_host", GetModuleHandleW(nullptr));
    });
    up.get_future().wait();
  }
  // Ends the loop; the executor's hidden window and its class go first, on this thread.
  void stop(QuiraUIExecutor& ex) {
    if (ex.hiddenWindow()) {
      ex.send([&] {
        DestroyWindow(ex.hiddenWindow());
        UnregisterClassW(L"quira_uiexecutor", GetModuleHandleW(nullptr));
      });
    }
    PostThreadMessageW(id, WM_QUIT, 0, 0);
    thread_.join();
  }
  // Runs fn on the host thread and waits for it.
  void run(std::function<void()> fn) {
    std::promise<void> done;
    std::function<void()> call = [&] {
      fn();
      done.set_value();
    };
    PostThreadMessageW(id, kRun, 0, reinterpret_cast<LPARAM>(&call));
    ASSERT_EQ(done.get_future().wait_for(kHang), std::future_status::ready);
  }
  // Waits until the host thread has handled everything posted to `host` before this call.
  bool drain(HWND host) {
    std::promise<void> p;
    gMarker = &p;
    PostMessageW(host, kMarker, 0, 0);
    const bool ok = p.get_future().wait_for(kHang) == std::future_status::ready;
    gMarker = nullptr;
    return ok;
  }

  HWND hosts[2] = {nullptr, nullptr};
  DWORD id = 0;

private:
  std::thread thread_;
};

TEST(UIExecutor, PostsBeforeAndAfterAttach) {
  QuiraUIExecutor ex;
  UiThread ui;
  const LONG_PTR oldProc = GetWindowLongPtrW(ui.hosts[0], GWLP_WNDPROC);
  EXPECT_FALSE(ex.send([] {}));  // no hidden window: it would wait for ever

  std::promise<DWORD> early;
  ex.post([&] { early.set_value(GetCurrentThreadId()); });
  ex.attach(ui.hosts[0]);  // not the window's thread: refused, and the executor stays free
  ui.run([&] { ex.attach(ui.hosts[0]); });
  auto f = early.get_future();
  ASSERT_EQ(f.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(f.get(), ui.id);
  ASSERT_NE(ex.hiddenWindow(), nullptr);
  EXPECT_FALSE(ex.isUIThread());

  // The host window has its procedure and user data back.
  EXPECT_EQ(GetWindowLongPtrW(ui.hosts[0], GWLP_WNDPROC), oldProc);
  EXPECT_EQ(GetWindowLongPtrW(ui.hosts[0], GWLP_USERDATA), 0x5eed);

  // On the UI thread: post runs inline, postAsync on a later message.
  std::vector<int> order;
  std::promise<void> later;
  ASSERT_TRUE(ex.send([&] {
    EXPECT_TRUE(ex.isUIThread());
    ex.postAsync([&] {
      order.push_back(3);
      later.set_value();
    });
    ex.post([&] { order.push_back(1); });
    order.push_back(2);
  }));
  ASSERT_EQ(later.get_future().wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // A second attach, to the same or another window, changes nothing.
  const HWND hidden = ex.hiddenWindow();
  const LONG_PTR otherProc = GetWindowLongPtrW(ui.hosts[1], GWLP_WNDPROC);
  const int creates = gHostMessages;
  ui.run([&] {
    ex.attach(ui.hosts[1]);
    ex.attach(ui.hosts[0]);
  });
  ASSERT_TRUE(ui.drain(ui.hosts[0]));
  ASSERT_TRUE(ui.drain(ui.hosts[1]));
  EXPECT_EQ(ex.hiddenWindow(), hidden);
  EXPECT_EQ(GetWindowLongPtrW(ui.hosts[1], GWLP_WNDPROC), otherProc);
  EXPECT_EQ(gHostMessages, creates);
  ui.stop(ex);
}

TEST(UIExecutor, ClassStillRegisteredIsReportedAndSendDoesNotWait) {
  test::LogCapture log(1);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"quira_uiexecutor";
  ASSERT_TRUE(RegisterClassW(&wc));
  QuiraUIExecutor ex;
  UiThread ui;
  bool ran = false;
  ex.post([&] { ran = true; });
  ui.run([&] { ex.attach(ui.hosts[0]); });
  ASSERT_TRUE(ui.drain(ui.hosts[0]));
  EXPECT_TRUE(ex.registrationFailed());
  EXPECT_EQ(log.count("QuiraUIExecutor::createHidden RegisterClassW failed"), 1);
  EXPECT_EQ(ex.hiddenWindow(), nullptr);
  EXPECT_FALSE(ex.send([&] { ran = true; }));
  EXPECT_FALSE(ran);  // stays queued
  ui.stop(ex);
  UnregisterClassW(L"quira_uiexecutor", GetModuleHandleW(nullptr));
}

// The hidden window destroyed and its thread ended: the executor forgets them, send no longer
// waits on the dead window, and an attach on another thread runs what was queued meanwhile.
TEST(UIExecutor, ADestroyedHiddenWindowFreesTheExecutor) {
  QuiraUIExecutor ex;
  {
    UiThread first;
    first.run([&] { ex.attach(first.hosts[0]); });
    ASSERT_TRUE(first.drain(first.hosts[0]));
    ASSERT_NE(ex.hiddenWindow(), nullptr);
    first.stop(ex);
  }
  ASSERT_EQ(ex.hiddenWindow(), nullptr);  // else the send below would wait for ever
  bool sent = false;
  EXPECT_FALSE(ex.send([&] { sent = true; }));
  std::promise<DWORD> queued;
  ex.post([&] { queued.set_value(GetCurrentThreadId()); });
  UiThread second;
  second.run([&] { ex.attach(second.hosts[0]); });
  auto f = queued.get_future();
  ASSERT_EQ(f.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(f.get(), second.id);
  EXPECT_FALSE(sent);
  second.stop(ex);
}

// A sender already waiting when the hidden window goes is let go: its send reports failure, and
// its closure, whose captures may be gone by then, never runs; a send whose own closure destroys
// the window has run, and succeeds.
TEST(UIExecutor, ASenderWaitingWhenTheHiddenWindowGoesIsReleased) {
  QuiraUIExecutor ex;
  UiThread first;
  first.run([&] { ex.attach(first.hosts[0]); });
  ASSERT_TRUE(first.drain(first.hosts[0]));
  const HWND hidden = ex.hiddenWindow();
  ASSERT_NE(hidden, nullptr);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::promise<bool> result;
  std::future<bool> sent = result.get_future();
  std::thread sender;
  first.run([&] {
    sender = std::thread([&ex, &result, ran] { result.set_value(ex.send([ran] { *ran = true; })); });
    // Its closure is queued once its wake-up reaches the hidden window, whose thread is this one,
    // busy here: the closure cannot have started.
    MSG msg;
    const auto until = std::chrono::steady_clock::now() + kHang;
    while (!PeekMessageW(&msg, hidden, QuiraUIExecutor::kMsgRun, QuiraUIExecutor::kMsgRun, PM_NOREMOVE) &&
           std::chrono::steady_clock::now() < until)
      Sleep(1);
    DestroyWindow(hidden);
    UnregisterClassW(L"quira_uiexecutor", GetModuleHandleW(nullptr));
  });
  if (sent.wait_for(kHang) != std::future_status::ready) {
    first.stop(ex);
    sender.detach();  // it waits for ever
    FAIL() << "the sender still waits for the destroyed window";
  }
  sender.join();
  EXPECT_FALSE(sent.get());
  EXPECT_EQ(ex.hiddenWindow(), nullptr);

  UiThread second;
  second.run([&] { ex.attach(second.hosts[0]); });
  ASSERT_TRUE(second.drain(second.hosts[0]));
  ASSERT_NE(ex.hiddenWindow(), nullptr);
  EXPECT_TRUE(ex.send([] {}));  // runs after what was queued before it
  EXPECT_FALSE(*ran);
  EXPECT_TRUE(ex.send([&] {
    DestroyWindow(ex.hiddenWindow());
    UnregisterClassW(L"quira_uiexecutor", GetModuleHandleW(nullptr));
  }));
  EXPECT_EQ(ex.hiddenWindow(), nullptr);
  second.stop(ex);
  first.stop(ex);
}

TEST(UIExecutor, ControllerHelperReachesTheProcessExecutor) {
  installQuiraUIExecutorAttach();
  UiThread ui;
  std::promise<void> ran;
  QuiraUIExecutor::instance().post([&] { ran.set_value(); });
  QuiraWbControllerHelper helper;
  ui.run([&] { helper.attachUIExecutor(ui.hosts[0]); });
  EXPECT_EQ(ran.get_future().wait_for(kHang), std::future_status::ready);
  EXPECT_NE(QuiraUIExecutor::instance().hiddenWindow(), nullptr);
  ui.stop(QuiraUIExecutor::instance());
  setQuiraUIExecutorAttach(nullptr);
}

}  // namespace
}  // namespace quira
