// Message queues: Windows' retrieval order, cross-thread SendMessage, quit, destroy order, a
// message-only window as task poster, hooks.
#include "recorder.h"
#include "win32/system_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace qev::win32::testing {
namespace {

using namespace std::chrono_literals;

constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;

class MessagesTest : public UserTest {
 protected:
  clock::ManualScope clock_;
};

// Waits (real time, generous) until the calling thread's queue reports a message sent to it.
void WaitForIncomingSend() {
  for (int i = 0; i < 5000 && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE); ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) << "no sent message arrived";
}

enum Source { kSentSrc, kPostedSrc, kInputSrc, kPaintSrc, kTimerSrc };

struct OrderCase {
  const char* name;
  std::vector<Source> expected;  // armed in reverse, so arrival order never explains the result
};

UINT MessageOf(Source s) {
  switch (s) {
    case kSentSrc: return kSent;
    case kPostedSrc: return kPosted;
    case kInputSrc: return WM_MOUSEMOVE;
    case kPaintSrc: return WM_PAINT;
    default: return WM_TIMER;
  }
}

class OrderTest : public MessagesTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderTest, RetrievalFollowsWindowsPriorities) {
  HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 200, 200});
  ASSERT_NE(h, nullptr);
  desktop::pumpPending();
  Recorder::get().Take();
  std::thread sender;
  const auto& expected = GetParam().expected;
  for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
    switch (*it) {
      case kSentSrc:
        sender = std::thread([h] { SendMessageW(h, kSent, 0, 0); });
        WaitForIncomingSend();
        break;
      case kPostedSrc: PostMessageW(h, kPosted, 0, 0); break;
      case kInputSrc: desktop::injectMouseMove({50, 50}); break;
      case kPaintSrc: InvalidateRect(h, nullptr, FALSE); break;
      case kTimerSrc:
        SetTimer(h, 7, 10, nullptr);
        clock::advanceMs(20);
        break;
    }
  }
  desktop::pumpPending();
  if (sender.joinable()) sender.join();
  KillTimer(h, 7);
  std::vector<UINT> want;
  for (Source s : expected) want.push_back(MessageOf(s));
  EXPECT_EQ(Recorder::get().TakeOnly({kSent, kPosted, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}), want);
  DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OrderTest,
    ::testing::Values(OrderCase{"SentBeforePosted", {kSentSrc, kPostedSrc}},
                      OrderCase{"PostedBeforeInput", {kPostedSrc, kInputSrc}},
                      OrderCase{"InputBeforePaint", {kInputSrc, kPaintSrc}},
                      OrderCase{"PostedBeforeTimer", {kPostedSrc, kTimerSrc}},
                      OrderCase{"PaintBeforeTimer", {kPaintSrc, kTimerSrc}},
                      OrderCase{"All", {kSentSrc, kPostedSrc, kInputSrc, kPaintSrc, kTimerSrc}}),
    [](const auto& info) { return std::string(info.param.name); });

// A peek that found nothing remembers it; whatever arrives afterwards, from this thread or another,
// is still found by the next peek.
class AfterEmptyPeekTest : public MessagesTest, public ::testing::WithParamInterface<Source> {};

TEST_P(AfterEmptyPeekTest, APeekFindsWhatArrivedAfterAnEmptyOne) {
  HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 200, 200});
  ASSERT_NE(h, nullptr);
  desktop::pumpPending();
  Recorder::get().Take();
  MSG msg;
  ASSERT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  std::thread sender;
  switch (GetParam()) {
    case kSentSrc:
      sender = std::thread([h] { SendMessageW(h, kSent, 0, 0); });
      WaitForIncomingSend();
      break;
    case kPostedSrc: std::thread([h] { PostMessageW(h, kPosted, 0, 0); }).join(); break;
    case kInputSrc: std::thread([] { desktop::injectMouseMove({60, 60}); }).join(); break;
    case kPaintSrc: std::thread([h] { InvalidateRect(h, nullptr, FALSE); }).join(); break;
    case kTimerSrc:
      SetTimer(h, 7, 10, nullptr);
      clock::advanceMs(20);
      break;
  }
  desktop::pumpPending();
  if (sender.joinable()) sender.join();
  KillTimer(h, 7);
  EXPECT_EQ(Recorder::get().TakeOnly({kSent, kPosted, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}),
            std::vector<UINT>{MessageOf(GetParam())});
  PostQuitMessage(1);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Table, AfterEmptyPeekTest,
                         ::testing::Values(kSentSrc, kPostedSrc, kInputSrc, kPaintSrc, kTimerSrc));

TEST_F(MessagesTest, PostedMessagesKeepTheirOrderAndFilterByRange) {
  HWND h = MakeWindow();
  for (UINT i = 0; i < 5; ++i) PostMessageW(h, WM_USER + i, i, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, h, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 3u);
  std::vector<UINT> rest;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.message);
  EXPECT_EQ(rest, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2, WM_USER + 4}));
  DestroyWindow(h);
}

TEST_F(MessagesTest, CrossThreadSendWaitsForTheOwnerAndHandlesSendsBackMeanwhile) {
  HWND mine = MakeWindow();
  std::promise<HWND> theirs;
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    HWND h = MakeWindow();
    theirs.set_value(h);
    MSG msg;
    while (!stop && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(h);
  });
  HWND other = theirs.get_future().get();
  DWORD ownerTid = GetWindowThreadProcessId(other, nullptr);
  EXPECT_NE(ownerTid, GetCurrentThreadId());
  std::vector<std::pair<UINT, DWORD>> order;  // message, thread it ran on
  Recorder::get().SetHandler([&](HWND h, UINT m, WPARAM w, LPARAM, LRESULT* r) {
    if (m == kSent && h == other) {
      order.push_back({m, GetCurrentThreadId()});
      // Back to the sender's window while the sender waits in SendMessage.
      LRESULT back = SendMessageW(mine, kSent + 1, w, 0);
      *r = back + 1;
      return true;
    }
    if (m == kSent + 1 && h == mine) {
      order.push_back({m, GetCurrentThreadId()});
      *r = static_cast<LRESULT>(w) * 10;
      return true;
    }
    return false;
  });
  LRESULT r = SendMessageW(other, kSent, 4, 0);
  EXPECT_EQ(r, 41);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], std::make_pair(kSent, ownerTid));
  EXPECT_EQ(order[1], std::make_pair(kSent + 1, GetCurrentThreadId()));
  stop = true;
  PostThreadMessageW(ownerTid, WM_NULL, 0, 0);
  owner.join();
  EXPECT_FALSE(IsWindow(other));  // the owner destroyed it on its way out
  DestroyWindow(mine);
}

TEST_F(MessagesTest, SendToAWindowOfAThreadThatDoesNotPumpTimesOut) {
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    HWND h = MakeWindow();
    made.set_value(h);
    // The sender fixes its deadline as it queues the message: the clock moves only after that.
    WaitForIncomingSend();
    clock::advanceMs(200);
    release.get_future().wait();
    desktop::pumpPending();  // gets the late message; its answer goes nowhere
    DestroyWindow(h);
  });
  HWND h = made.get_future().get();
  DWORD_PTR result = 99;
  EXPECT_EQ(SendMessageTimeoutW(h, kSent, 0, 0, SMTO_NORMAL, 100, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 99u);
  release.set_value();
  owner.join();
}

TEST_F(MessagesTest, SendToAWindowDestroyedBeforeAnsweringFails) {
  std::promise<HWND> made;
  std::thread owner([&] {
    HWND h = MakeWindow();
    made.set_value(h);
    WaitForIncomingSend();
    Recorder::get().SetHandler([](HWND, UINT m, WPARAM, LPARAM, LRESULT*) { return m == kSent; });
    // Destroy with the send still queued: the sender is released.
    DestroyWindow(h);
  });
  HWND h = made.get_future().get();
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutW(h, kSent, 0, 0, SMTO_NORMAL, 60000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  owner.join();
}

// A send whose target goes between the sender finding the window's thread and queueing the
// message (forced by the send hold): the thread ended, or the window was destroyed while its
// thread lives on. Either way the send ends with 0 and ERROR_INVALID_WINDOW_HANDLE.
struct GoneCase {
  const char* name;
  bool threadEnds;
};

class SendToAGoneTargetTest : public MessagesTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(SendToAGoneTargetTest, AnswersZeroWithAnError) {
  struct Shared {
    std::promise<HWND> made;
    std::promise<void> go, destroyed, finish;
    std::promise<std::pair<LRESULT, DWORD>> answer;
    std::thread owner;
  };
  auto sh = std::make_shared<Shared>();
  const bool threadEnds = GetParam().threadEnds;
  sh->owner = std::thread([sh, threadEnds] {
    HWND h = MakeWindow();
    sh->made.set_value(h);
    sh->go.get_future().wait();
    if (threadEnds) return;  // the thread's end destroys the window and fails its queue
    DestroyWindow(h);
    sh->destroyed.set_value();
    sh->finish.get_future().wait();
    desktop::pumpPending();
  });
  HWND h = sh->made.get_future().get();
  desktop::setSendHold([sh, h, threadEnds](HWND to) {
    if (to != h) return;
    sh->go.set_value();
    if (threadEnds) sh->owner.join();
    else sh->destroyed.get_future().wait();
  });
  // Sent from a thread of its own, so that a send nobody answers fails the test instead of hanging it.
  std::thread([sh, h] {
    SetLastError(0);
    LRESULT r = SendMessageW(h, kSent, 0, 0);
    sh->answer.set_value({r, GetLastError()});
  }).detach();
  auto answer = sh->answer.get_future();
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << "the send was never answered";
  desktop::setSendHold({});
  EXPECT_EQ(answer.get(), std::make_pair(LRESULT{0}, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)));
  EXPECT_FALSE(IsWindow(h));
  if (!threadEnds) {
    sh->finish.set_value();
    sh->owner.join();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SendToAGoneTargetTest,
                         ::testing::Values(GoneCase{"ThreadEnded", true}, GoneCase{"WindowDestroyed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct QuitCase {
  const char* name;
  bool postFirst;   // a posted message is queued before PostQuitMessage
  bool timer;       // a due timer waits too
};

class QuitTest : public MessagesTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, QuitComesAfterPostedAndBeforeTimers) {
  HWND h = MakeWindow();
  if (GetParam().timer) {
    SetTimer(h, 1, 10, nullptr);
    clock::advanceMs(10);
  }
  if (GetParam().postFirst) PostMessageW(h, kPosted, 0, 0);
  PostQuitMessage(3);
  PostMessageW(h, kPosted + 1, 0, 0);  // posted after the quit: still comes first
  std::vector<UINT> got;
  MSG msg;
  BOOL r;
  while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0) got.push_back(msg.message);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  std::vector<UINT> want;
  if (GetParam().postFirst) want.push_back(kPosted);
  want.push_back(kPosted + 1);
  EXPECT_EQ(got, want);
  // The quit flag is spent; the timer is still there.
  EXPECT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0, GetParam().timer);
  DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Table, QuitTest,
                         ::testing::Values(QuitCase{"Alone", false, false}, QuitCase{"AfterPosted", true, false},
                                           QuitCase{"BeforeTimer", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessagesTest, DestroyOrderOfAParentWithChildrenAndAnOwnedWindow) {
  HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
  HWND child1 = MakeWindow(WS_CHILD | WS_VISIBLE, parent, {0, 0, 50, 50});
  HWND grandchild = MakeWindow(WS_CHILD, child1, {0, 0, 10, 10});
  HWND child2 = MakeWindow(WS_CHILD, parent, {60, 0, 100, 50});
  HWND owned = MakeWindow(WS_POPUP, parent);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), parent);
  PostMessageW(child1, kPosted, 0, 0);
  Recorder::get().Take();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> seq;
  for (auto& s : Recorder::get().Take())
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) seq.push_back({s.hwnd, s.msg});
  std::vector<std::pair<HWND, UINT>> want = {
      {owned, WM_DESTROY},     {owned, WM_NCDESTROY},      {parent, WM_DESTROY},    {child1, WM_DESTROY},
      {grandchild, WM_DESTROY}, {child2, WM_DESTROY},      {grandchild, WM_NCDESTROY}, {child1, WM_NCDESTROY},
      {child2, WM_NCDESTROY},  {parent, WM_NCDESTROY}};
  EXPECT_EQ(seq, want);
  for (HWND h : {parent, child1, grandchild, child2, owned}) EXPECT_FALSE(IsWindow(h));
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, kPosted, kPosted, PM_REMOVE));  // dropped with its window
}

TEST_F(MessagesTest, WindowsEndWithTheirThread) {
  HWND h = nullptr;
  std::thread([&] {
    h = MakeWindow();
    PostMessageW(h, kPosted, 0, 0);
  }).join();
  EXPECT_FALSE(IsWindow(h));
  auto msgs = Recorder::get().TakeOnly({WM_DESTROY, WM_NCDESTROY, kPosted});
  EXPECT_EQ(msgs, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

// A thread-local object made before the thread's first window call ends after its queue: its
// window calls must fail cleanly (the sanitizer build catches a use of the freed queue).
struct LateCallResults {
  UINT_PTR timer = 0;
  BOOL killed = TRUE;
  BOOL peeked = TRUE;
  BOOL got = 0;
  DWORD gotError = 0;
};
struct LateWindowCalls {
  LateCallResults* out = nullptr;
  ~LateWindowCalls() {
    if (out == nullptr) return;
    out->killed = KillTimer(nullptr, out->timer);
    MSG msg;
    out->peeked = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    out->got = GetMessageW(&msg, nullptr, 0, 0);
    out->gotError = GetLastError();
  }
};
thread_local LateWindowCalls t_late;

TEST_F(MessagesTest, WindowCallsFromThreadLocalDestructorsAfterTheQueueEndedFail) {
  LateCallResults r;
  std::thread([&] {
    t_late.out = nullptr;  // made before the queue, so it ends after it
    r.timer = SetTimer(nullptr, 0, 1000, nullptr);
    PostThreadMessageW(GetCurrentThreadId(), kPosted, 0, 0);
    t_late.out = &r;
  }).join();
  EXPECT_NE(r.timer, 0u);
  EXPECT_FALSE(r.killed);
  EXPECT_FALSE(r.peeked);
  EXPECT_EQ(r.got, -1);
  EXPECT_EQ(r.gotError, static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST_F(MessagesTest, OnlyTheOwnerThreadMayDestroy) {
  HWND h = MakeWindow();
  BOOL ok = TRUE;
  DWORD err = 0;
  std::thread([&] {
    ok = DestroyWindow(h);
    err = GetLastError();
  }).join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DestroyWindow(h));
}

// The network framework's pattern: a hidden message-only window, tasks posted as message 1147.
TEST_F(MessagesTest, MessageOnlyWindowRunsTasksPostedFromWorkersInOrder) {
  constexpr UINT kTask = 1147;
  constexpr int kTasks = 2000;
  HWND h = MakeWindow(0, HWND_MESSAGE, {0, 0, 0, 0});
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FindWindowW(Recorder::ClassName(), nullptr), nullptr);  // not a top-level window
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, Recorder::ClassName(), nullptr), h);
  std::vector<int> ran;
  Recorder::get().SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
    if (m != kTask) return false;
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(l));
    (*task)();
    return true;
  });
  std::thread worker([&] {
    for (int i = 0; i < kTasks; ++i) {
      auto* task = new std::function<void()>([&ran, i] { ran.push_back(i); });
      ASSERT_TRUE(PostMessageW(h, kTask, 0, reinterpret_cast<LPARAM>(task)));
    }
    PostMessageW(h, WM_CLOSE, 0, 0);
  });
  MSG msg;
  while (IsWindow(h) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  worker.join();
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[i], i);
  EXPECT_FALSE(IsWindow(h));
}

// Every post finds the owner asleep (the worker waits until the previous one was handled), and the
// owner waits for a range that a message queued before does not match: each post must wake it.
// A lost wake-up is reported by a watchdog's sent message, which wakes the owner another way.
TEST_F(MessagesTest, EachPostWakesAnOwnerAsleepInGetMessage) {
  constexpr UINT kOther = WM_USER + 3;
  constexpr UINT kAbort = WM_USER + 4;
  constexpr int kRounds = 500;
  HWND h = MakeWindow(0, HWND_MESSAGE, {0, 0, 0, 0});
  ASSERT_NE(h, nullptr);
  std::atomic<int> handled{0};
  std::atomic<bool> aborted{false};
  Recorder::get().SetHandler([&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == kAbort) aborted = true;
    if (m == kPosted) ++handled;
    return m == kAbort || m == kPosted;
  });
  ASSERT_TRUE(PostMessageW(h, kOther, 0, 0));  // stays queued: outside the range waited for
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(PostMessageW(h, kPosted, static_cast<WPARAM>(i), 0));
      auto end = std::chrono::steady_clock::now() + 30s;
      while (handled.load() <= i && std::chrono::steady_clock::now() < end) std::this_thread::yield();
      if (handled.load() <= i) {
        SendNotifyMessageW(h, kAbort, 0, 0);
        return;
      }
    }
  });
  MSG msg;
  while (handled.load() < kRounds && !aborted.load() && GetMessageW(&msg, nullptr, kPosted, kPosted) > 0)
    DispatchMessageW(&msg);
  worker.join();
  EXPECT_FALSE(aborted.load());
  EXPECT_EQ(handled.load(), kRounds);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kOther);
  EXPECT_TRUE(DestroyWindow(h));
}

// A peek may move the queue's messages to the owner's side; destroying a window still drops its.
TEST_F(MessagesTest, ADestroyedWindowsMessagesGoEvenAfterAPeekAtThem) {
  HWND gone = MakeWindow(0, HWND_MESSAGE, {0, 0, 0, 0});
  HWND stays = MakeWindow(0, HWND_MESSAGE, {0, 0, 0, 0});
  ASSERT_TRUE(PostMessageW(gone, kPosted, 1, 0));
  ASSERT_TRUE(PostMessageW(stays, kPosted, 2, 0));
  ASSERT_TRUE(PostMessageW(gone, kPosted, 3, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, gone);
  ASSERT_TRUE(DestroyWindow(gone));
  std::vector<WPARAM> left;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == kPosted) left.push_back(msg.wParam);
  EXPECT_EQ(left, std::vector<WPARAM>{2});
  EXPECT_TRUE(DestroyWindow(stays));
}

TEST_F(MessagesTest, PostThreadMessageNeedsAQueueOnTheTarget) {
  std::atomic<DWORD> tid{0};
  std::promise<void> go;
  std::thread bare([&] {
    tid = GetCurrentThreadId();
    go.get_future().wait();
  });
  while (tid == 0) std::this_thread::yield();
  EXPECT_FALSE(PostThreadMessageW(tid, kPosted, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  go.set_value();
  bare.join();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // creates this thread's queue
  EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kPosted, 5, 0));
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(MessagesTest, RegisteredMessagesAreStablePerName) {
  UINT a = RegisterWindowMessageW(L"QevTaskbarCreated");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA("qevtaskbarcreated"), a);
  EXPECT_NE(RegisterWindowMessageW(L"QevOther"), a);
}

LRESULT CALLBACK CountingHook(int code, WPARAM w, LPARAM l);
std::vector<UINT> g_hooked;
HHOOK g_hook = nullptr;
LRESULT CALLBACK CountingHook(int code, WPARAM w, LPARAM l) {
  auto* msg = reinterpret_cast<MSG*>(l);
  if (w == PM_REMOVE) g_hooked.push_back(msg->message);
  if (msg->message == kPosted + 5) msg->message = kPosted + 6;  // hooks may rewrite the message
  return CallNextHookEx(g_hook, code, w, l);
}

TEST_F(MessagesTest, GetMessageHookSeesEveryRetrievedMessageUntilUnhooked) {
  HWND h = MakeWindow();
  g_hooked.clear();
  g_hook = SetWindowsHookExW(WH_GETMESSAGE, &CountingHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_hook, nullptr);
  PostMessageW(h, kPosted, 0, 0);
  PostMessageW(h, kPosted + 5, 0, 0);
  SetTimer(h, 3, 10, nullptr);
  clock::advanceMs(10);
  Recorder::get().Take();
  desktop::pumpPending();
  EXPECT_EQ(g_hooked, (std::vector<UINT>{kPosted, kPosted + 5, WM_TIMER}));
  EXPECT_EQ(Recorder::get().TakeOnly({kPosted + 5, kPosted + 6}), (std::vector<UINT>{kPosted + 6}));
  EXPECT_TRUE(UnhookWindowsHookEx(g_hook));
  PostMessageW(h, kPosted, 0, 0);
  desktop::pumpPending();
  EXPECT_EQ(g_hooked.size(), 3u);
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, &CountingHook, nullptr, 0), nullptr);
  DestroyWindow(h);
}

std::vector<std::pair<DWORD, HWND>> g_events;
void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD) {
  g_events.push_back({event, hwnd});
}

TEST_F(MessagesTest, WinEventHookReportsTheModelsOwnChangesWhilePumping) {
  g_events.clear();
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, &OnWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  HWND h = MakeWindow(WS_POPUP);
  ShowWindow(h, SW_SHOW);
  SetWindowPos(h, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(h, SW_HIDE);
  DestroyWindow(h);
  EXPECT_TRUE(g_events.empty());  // out of context: delivered by the pump
  desktop::pumpPending();
  auto has = [&](DWORD e) {
    return std::count(g_events.begin(), g_events.end(), std::make_pair(e, h)) > 0;
  };
  for (DWORD e : {EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, EVENT_SYSTEM_FOREGROUND, EVENT_OBJECT_LOCATIONCHANGE,
                  EVENT_OBJECT_HIDE, EVENT_OBJECT_DESTROY})
    EXPECT_TRUE(has(e)) << std::hex << e;
  EXPECT_TRUE(UnhookWinEvent(hook));
}

// The character of a translated key goes first into the queue of the thread that translates it: the
// next message that thread gets, ahead of what it had taken from its queue already. When another
// thread translates a key of the owner's window, the owner's queue stays as it was.
TEST_F(MessagesTest, TheCharacterOfATranslatedKeyIsTheTranslatingThreadsNextMessage) {
  for (const bool byOwner : {true, false}) {
    SCOPED_TRACE(byOwner ? "the owner translates" : "another thread translates");
    std::promise<HWND> made;
    std::promise<void> go;
    std::vector<MSG> ownerGot;
    std::thread owner([&] {
      HWND w = MakeWindow(0, HWND_MESSAGE, {0, 0, 0, 0});
      PostMessageW(w, kPosted, 1, 0);
      PostMessageW(w, kPosted, 2, 0);
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the owner takes its queue to its side
      const MSG key{w, WM_KEYDOWN, 'A', 1, 0, {}};
      if (byOwner) {
        EXPECT_TRUE(TranslateMessage(&key));
      }
      made.set_value(w);
      go.get_future().wait();
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ownerGot.push_back(msg);
      DestroyWindow(w);
    });
    const HWND w = made.get_future().get();
    MSG msg{};
    if (!byOwner) {
      const MSG key{w, WM_KEYDOWN, 'A', 1, 0, {}};
      EXPECT_TRUE(TranslateMessage(&key));
      EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
      EXPECT_EQ(msg.hwnd, w);
      EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
      EXPECT_EQ(msg.wParam, static_cast<WPARAM>('a'));
    }
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    go.set_value();
    owner.join();
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const MSG& m : ownerGot) got.emplace_back(m.message, m.wParam);
    std::vector<std::pair<UINT, WPARAM>> want = {{kPosted, 1}, {kPosted, 2}};
    if (byOwner) want.insert(want.begin(), {WM_CHAR, 'a'});
    EXPECT_EQ(got, want);
  }
}

struct SeenEvent {
  DWORD event;
  HWND hwnd;
  DWORD thread;
  bool operator==(const SeenEvent&) const = default;
};
std::vector<SeenEvent> g_seen;
void CALLBACK OnSeenEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD thread, DWORD) {
  g_seen.push_back({event, hwnd, thread});
}

// Whose event it is: a change of this process's window is raised by the thread that made it; a
// window of another process changes in that process (and on its thread). The hook's process and
// flags choose among them.
struct EventFilterCase {
  const char* name;
  bool process;  // the hook names a process: this one (true) or, with `other`, the other one
  bool other;
  DWORD flags;
  bool ownSeen;
  bool otherSeen;
};

class WinEventFilterTest : public MessagesTest, public ::testing::WithParamInterface<EventFilterCase> {};

TEST_P(WinEventFilterTest, TheHookGetsTheEventsOfTheProcessesItAsksFor) {
  constexpr DWORD kOtherPid = 4242, kOtherTid = 77;
  const EventFilterCase& c = GetParam();
  HWND own = MakeWindow();
  HWND theirs = MakeWindow();
  ASSERT_TRUE(own && theirs);
  os::setWindowProcess(theirs, kOtherPid, kOtherTid);
  const DWORD process = !c.process ? 0 : c.other ? kOtherPid : GetCurrentProcessId();
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_MOVESIZESTART, EVENT_SYSTEM_MOVESIZESTART, nullptr,
                                       &OnSeenEvent, process, 0, WINEVENT_OUTOFCONTEXT | c.flags);
  ASSERT_NE(hook, nullptr);
  g_seen.clear();
  os::raiseWinEvent(EVENT_SYSTEM_MOVESIZESTART, own);
  os::raiseWinEvent(EVENT_SYSTEM_MOVESIZESTART, theirs);
  desktop::pumpPending();
  std::vector<SeenEvent> want;
  if (c.ownSeen) want.push_back({EVENT_SYSTEM_MOVESIZESTART, own, GetCurrentThreadId()});
  if (c.otherSeen) want.push_back({EVENT_SYSTEM_MOVESIZESTART, theirs, kOtherTid});
  EXPECT_EQ(g_seen, want);
  EXPECT_TRUE(UnhookWinEvent(hook));
  DestroyWindow(own);
  DestroyWindow(theirs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WinEventFilterTest,
    ::testing::Values(EventFilterCase{"Everyone", false, false, 0, true, true},
                      EventFilterCase{"SkipOwnProcess", false, false, WINEVENT_SKIPOWNPROCESS, false, true},
                      EventFilterCase{"SkipOwnThread", false, false, WINEVENT_SKIPOWNTHREAD, false, true},
                      EventFilterCase{"ThisProcess", true, false, 0, true, false},
                      EventFilterCase{"TheOtherProcess", true, true, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qev::win32::testing
