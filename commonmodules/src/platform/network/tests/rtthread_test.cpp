#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "rttesthelpers.h"
#include "win32/timed_waits.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttimerqueue.h"
#include "rtutiltemplates.h"

namespace {
class UserThread {
 public:
  explicit UserThread(bool aTimers = false) {
    EXPECT_EQ(CRtThreadManager::Instance()->CreateUserTaskThread(m_pThread, aTimers), RT_OK);
  }
  ~UserThread() {
    if (!m_pThread) return;
    m_pThread->Stop();
    m_pThread->Join();
    m_pThread->Destory(RT_OK);
  }
  CRtThread* operator->() const { return m_pThread; }
  CRtThread* Get() const { return m_pThread; }
  CRtThread* m_pThread = nullptr;
};
}  // namespace

TEST(Thread, CreateRefusesAWrongTypeAndStartsWithAHandshake) {
  CRtThreadTaskWithEventQueueOnly* bad = new CRtThreadTaskWithEventQueueOnly();
  EXPECT_EQ(bad->Create(3, 1), RT_ERROR_UNEXPECTED);
  delete bad;

  UserThread t;
  ASSERT_NE(t.Get(), nullptr);
  EXPECT_EQ(t->GetThreadType(), CRtThreadManager::TT_USER_TASK);
  // Registered and initialised by the time Create returns.
  EXPECT_EQ(CRtThreadManager::Instance()->GetUserTaskThread(t->GetThreadId()), t.Get());
  EXPECT_EQ(t->GetSelfThreadId(), t->GetThreadId());
  uint32_t ranOn = 0;
  EXPECT_EQ(RunOn(t.Get(), [&] { ranOn = CRtThreadManager::GetThreadSelfId(); }), RT_OK);
  EXPECT_EQ(ranOn, t->GetThreadId());
}

TEST(Thread, JoinOnItselfFailsAndASecondJoinReturnsAtOnce) {
  UserThread t;
  RtResult selfJoin = RT_OK;
  RunOn(t.Get(), [&] { selfJoin = t->Join(0); });
  EXPECT_EQ(selfJoin, RT_ERROR_FAILURE);
  t->Stop();
  EXPECT_EQ(t->Join(), RT_OK);
  EXPECT_EQ(t->Join(), RT_OK);
}

TEST(Thread, JoinTimeOutLeavesTheThreadRunningInsteadOfKillingIt) {
  UserThread t;
  std::atomic<bool> release{false}, finished{false};
  t->PostNetworkEvent([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    finished = true;
  });
  t->Stop();
  EXPECT_EQ(t->Join(50), RT_ERROR_TIMEOUT);
  EXPECT_TRUE(t->IsRunning());
  release = true;
  EXPECT_EQ(t->Join(), RT_OK);
  EXPECT_TRUE(finished);  // the work ran to its end
}

TEST(Thread, StopRunsEarlierEventsAndRefusesLaterOnes) {
  UserThread t;
  std::atomic<int> ran{0};
  std::atomic<bool> gate{false};
  t->PostNetworkEvent([&] {
    while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ran;
  });
  t->PostNetworkEvent([&] { ++ran; });
  EXPECT_EQ(t->Stop(), RT_OK);
  EXPECT_TRUE(t->IsStopped());
  EXPECT_EQ(t->PostNetworkEvent([&] { ran += 100; }), RT_ERROR_NOT_INITIALIZED);
  gate = true;
  EXPECT_EQ(t->Join(), RT_OK);
  EXPECT_EQ(ran, 2);
}

// A thread told to stop from inside its own event or timer callback ends its loop once that
// callback returns: what was queued before still runs, later posts are refused, and a join from
// outside returns (bounded only so that a deadlock fails instead of hanging).
TEST(Thread, StopFromItsOwnCallbackEndsTheLoopAfterTheCallback) {
  struct Case {
    bool timers;
    bool fromTimer;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.timers ? "timers" : "queue only") + (c.fromTimer ? ", timer" : ", event"));
    CRtThread* t = nullptr;
    ASSERT_EQ(CRtThreadManager::Instance()->CreateUserTaskThread(t, c.timers), RT_OK);
    std::atomic<int> ran{0};
    std::atomic<RtResult> stop{RT_ERROR_FAILURE}, laterPost{RT_ERROR_FAILURE};
    std::atomic<bool> gate{false};
    CRtTimerWrapper timer;
    struct Sink : CRtTimerWrapperSink {
      std::function<void()> fire;
      void OnTimer(CRtTimerWrapper*) override { fire(); }
    } sink;
    auto stopHere = [&] {
      stop = t->Stop();
      laterPost = t->PostNetworkEvent([&] { ran += 100; });
    };
    if (c.fromTimer) {
      sink.fire = stopHere;
      RunOn(t, [&] { timer.Schedule(&sink, CRtTimeValue(0, 1000), 1); });
    } else {
      // Both queued while the thread is held, so that the second is queued before the stop runs.
      t->PostNetworkEvent([&] {
        while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      t->PostNetworkEvent(stopHere);
      t->PostNetworkEvent([&] { ++ran; });
      gate = true;
    }
    EXPECT_EQ(t->Join(10000), RT_OK);
    EXPECT_EQ(stop, RT_OK);
    EXPECT_EQ(laterPost, RT_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(ran, c.fromTimer ? 0 : 1);
    if (c.timers) timer.Cancel();
    t->Destory(RT_OK);
  }
}

TEST(Thread, RunOrPostRunsInlineOnlyOnTheTargetThread) {
  UserThread t;
  std::atomic<int> ran{0};
  std::atomic<bool> gate{false};
  t->PostNetworkEvent([&] {
    while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_EQ(t->RunOrPostNetworkEvent([&] { ++ran; }), RT_OK);
  EXPECT_EQ(ran, 0);  // posted, not run
  gate = true;
  RunOn(t.Get(), [&] {
    t->RunOrPostNetworkEvent([&] { ran += 10; });
    EXPECT_EQ(ran, 11);  // the posted one ran first, this one inline
  });
}

TEST(ThreadManager, LookupsAndRegistration) {
  CRtThreadManager* mgr = CRtThreadManager::Instance();
  EXPECT_EQ(CRtThreadManager::Instance(), mgr);
  EXPECT_EQ(mgr->Initialize(1), RT_ERROR_ALREADY_INITIALIZED);
  ASSERT_NE(mgr->GetMainThread(), nullptr);
  ASSERT_NE(mgr->GetDefaultNetworkThread(), nullptr);
  EXPECT_EQ(mgr->GetCurrentThread(), mgr->GetMainThread());
  EXPECT_EQ(mgr->GetMainThread()->GetThreadType(), CRtThreadManager::TT_MAIN);
  std::list<CRtThread*> nets;
  mgr->GetNetworkThreads(nets);
  EXPECT_EQ(nets.size(), 1u);

  LogCapture log;
  CRtThread* foreign = reinterpret_cast<CRtThread*>(1);
  std::thread other([&] { foreign = mgr->GetCurrentThread(); });
  other.join();
  EXPECT_EQ(foreign, nullptr);
  EXPECT_EQ(log.Count("Assert failed: pThread != NULL"), 1);
  log.Clear();
  EXPECT_EQ(mgr->GetThreadById(1), nullptr);
  EXPECT_EQ(log.Count("pThread != NULL"), 0);

  UserThread t;
  EXPECT_EQ(mgr->RegisterThread(t.Get()), RT_ERROR_FOUND);
}

TEST(ThreadTask, WaitRules) {
  EXPECT_EQ(CRtThreadTask::ComputeWait(CRtTimeValue::s_tvMax), CRtTimeValue(1));
  EXPECT_EQ(CRtThreadTask::ComputeWait(CRtTimeValue(0, 400)), CRtTimeValue(0, 1000));
  EXPECT_EQ(CRtThreadTask::ComputeWait(CRtTimeValue(0, -400)), CRtTimeValue(0, 1000));
  EXPECT_EQ(CRtThreadTask::ComputeWait(CRtTimeValue(0, -2000)), CRtTimeValue::s_tvZero);
  EXPECT_EQ(CRtThreadTask::ComputeWait(CRtTimeValue(0, 5000)), CRtTimeValue(0, 5000));
}

namespace {
struct Sink : CRtTimerWrapperSink {
  void OnTimer(CRtTimerWrapper*) override { ++fired; }
  std::atomic<int> fired{0};
};
}  // namespace

// On the manual clock: the thread checks its timers before it takes each event, so once two
// events have run after an advance, the check at the advanced time is done.
TEST(TimerWrapper, CountedTimerFiresThenUnschedules) {
  namespace clk = qev::win32::clock;
  clk::ManualScope manual;
  UserThread t(true);
  Sink sink;
  CRtTimerWrapper* timer = nullptr;
  RunOn(t.Get(), [&] {
    timer = new CRtTimerWrapper();
    EXPECT_EQ(timer->Schedule(&sink, CRtTimeValue(0, 5000), 3), RT_OK);
  });
  const clk::Duration start = clk::now();
  for (int n = 1; n <= 3; ++n) {
    // Advanced once the thread waits for the run: a wait begun after the advance would end later.
    EXPECT_TRUE(WaitUntil([&] { return clk::earliestTimedWait() <= start + std::chrono::milliseconds(5 * n); }, 10000))
        << n;
    clk::advanceMs(5);
    EXPECT_TRUE(WaitUntil([&] { return sink.fired == n; })) << n;
  }
  bool scheduled = true;
  RunOn(t.Get(), [&] { scheduled = timer->IsScheduled(); });
  EXPECT_FALSE(scheduled);
  clk::advanceMs(50);  // ten periods past the third firing
  RunOn(t.Get(), [] {});
  RunOn(t.Get(), [] {});
  EXPECT_EQ(sink.fired, 3);
  RunOn(t.Get(), [&] { delete timer; });
}

TEST(TimerWrapper, ForeignCancelIsRefusedAndAForeignThreadWithoutQueueCannotSchedule) {
  namespace clk = qev::win32::clock;
  clk::ManualScope manual;  // the timer cannot fire before the foreign cancel is tried
  const clk::Duration start = clk::now();
  UserThread t(true);
  Sink sink;
  CRtTimerWrapper* timer = nullptr;
  RunOn(t.Get(), [&] {
    timer = new CRtTimerWrapper();
    timer->Schedule(&sink, CRtTimeValue(0, 20000), 1);
  });
  EXPECT_EQ(timer->Cancel(), RT_ERROR_THREAD_NOT_MATCH);
  // Still scheduled: it fires at its time, once the thread waits for it.
  EXPECT_TRUE(WaitUntil([&] { return clk::earliestTimedWait() <= start + std::chrono::milliseconds(20); }, 10000));
  clk::advanceMs(20);
  EXPECT_TRUE(WaitUntil([&] { return sink.fired == 1; }));
  RunOn(t.Get(), [&] { delete timer; });

  CRtTimerWrapper unbound;
  RtResult rv = RT_OK;
  std::thread foreign([&] { rv = unbound.Schedule(&sink, CRtTimeValue(1), 1); });
  foreign.join();
  EXPECT_EQ(rv, RT_ERROR_NULL_POINTER);
}

TEST(TimerWrapper, DestroyedOnAnotherThreadNeverFiresAgain) {
  UserThread t(true);
  Sink sink;
  for (int round = 0; round < 20; ++round) {
    CRtTimerWrapper* timer = nullptr;
    RunOn(t.Get(), [&] {
      timer = new CRtTimerWrapper();
      timer->Schedule(&sink, CRtTimeValue(0, 1000), 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // let it fire a few times
    delete timer;  // from the test thread, possibly while it fires
    int after = sink.fired;
    // The thread checks its timers before it takes each event: once an event has run after two
    // periods have passed, a timer still scheduled would have fired again.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < due) RunOn(t.Get(), [] {});
    RunOn(t.Get(), [] {});
    RunOn(t.Get(), [] {});
    EXPECT_EQ(sink.fired, after);
  }
}

// A one-shot timer is no longer scheduled while its callback runs: destroyed on another thread
// meanwhile, the wrapper still waits for the callback to return before it goes.
TEST(TimerWrapper, DestroyedOnAnotherThreadDuringItsLastCallbackWaitsForIt) {
  UserThread t(true);
  std::promise<void> entered, go;
  std::shared_future<void> gate = go.get_future().share();
  struct HoldingSink : CRtTimerWrapperSink {
    void OnTimer(CRtTimerWrapper* aId) override {
      entered->set_value();
      gate.wait();
      scheduledAfter = aId->IsScheduled();  // the wrapper is still there
    }
    std::promise<void>* entered = nullptr;
    std::shared_future<void> gate;
    bool scheduledAfter = true;
  } sink;
  sink.entered = &entered;
  sink.gate = gate;
  CRtTimerWrapper* timer = nullptr;
  RunOn(t.Get(), [&] {
    timer = new CRtTimerWrapper();
    EXPECT_EQ(timer->Schedule(&sink, CRtTimeValue(0, 1000), 1), RT_OK);
  });
  entered.get_future().wait();
  std::atomic<bool> deleted{false};
  std::thread destroyer([&] {
    delete timer;
    deleted = true;
  });
  auto* queue = dynamic_cast<CRtTimerQueueBase*>(t->GetTimerQueue());
  ASSERT_NE(queue, nullptr);
  // The destructor waits for the callback (or, wrongly, has already returned).
  EXPECT_TRUE(WaitUntil([&] { return queue->GetFiringWaiters() == 1 || deleted; }));
  EXPECT_FALSE(deleted) << "destroyed while its callback ran";
  go.set_value();
  destroyer.join();
  EXPECT_FALSE(sink.scheduledAfter);
}

namespace {
struct CountingHandler : IRtTimerHandler {
  void OnTimeout(const CRtTimeValue&, void*) override { ++fired; }
  std::atomic<int> fired{0};
};
}  // namespace

// On the manual clock: the thread sleeps until its one-second timer when another thread schedules
// a 10 ms timer on its queue; that timer fires at the first advance past it, not a later one.
TEST(ThreadTask, ATimerScheduledFromAnotherThreadAheadOfThePendingOneFiresInTime) {
  namespace clk = qev::win32::clock;
  clk::ManualScope manual;
  const clk::Duration start = clk::now();
  CountingHandler late, early;  // outlive the thread, which may still fire them when this fails
  UserThread t(true);
  IRtTimerQueue* queue = t->GetTimerQueue();
  ASSERT_NE(queue, nullptr);
  RunOn(t.Get(), [&] { queue->ScheduleTimer(&late, nullptr, CRtTimeValue(1), 1); });
  // A full pass more: the thread goes on to plan its sleep for the late one, and the schedule below
  // lands before that plan, between the plan and the wait, or during the wait.
  RunOn(t.Get(), [] {});
  ASSERT_EQ(queue->ScheduleTimer(&early, nullptr, CRtTimeValue(0, 10000), 1), RT_OK);
  // The thread wakes and waits anew, until the early timer: advance only once it does (an advance
  // before its wait starts would move the wait's deadline with it).
  EXPECT_TRUE(WaitUntil([&] { return clk::earliestTimedWait() <= start + std::chrono::milliseconds(10); }, 10000))
      << "the thread still sleeps until the late timer";
  clk::advanceMs(10);
  EXPECT_TRUE(WaitUntil([&] { return early.fired == 1; }, 10000));
  EXPECT_EQ(late.fired, 0);
  RunOn(t.Get(), [&] { queue->CancelTimer(&late); });
}

namespace {
struct Deferred : public CRtReferenceControlTimerDeleteT<CRtMutexThread> {
  explicit Deferred(std::atomic<int>* aDeleted) : deleted(aDeleted) {}
  ~Deferred() override { ++*deleted; }
  std::atomic<int>* deleted;
};
}  // namespace

// The last release defers the deletion past the current call chain on the releasing thread, with
// or without timers there.
TEST(DeferredDeletion, TheLastReleaseDeletesLaterOnThreadsWithAndWithoutTimers) {
  for (bool timers : {true, false}) {
    UserThread thread(timers);
    std::atomic<int> deleted{0};
    int deletedInCall = -1;
    RunOn(thread.Get(), [&] {
      auto* d = new Deferred(&deleted);
      d->AddReference();
      d->ReleaseReference();
      deletedInCall = deleted.load();
    });
    EXPECT_EQ(deletedInCall, 0) << "timers=" << timers;
    // The zero timer fires, or the deletion event runs, before the next event is taken.
    RunOn(thread.Get(), [] {});
    EXPECT_EQ(deleted.load(), 1) << "timers=" << timers;
  }
}
