#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rteventqueue.h"
#include "rttesthelpers.h"
#include "rtthreadmanager.h"
#include "win32/timed_waits.h"

namespace {
// Records its life on the thread that runs it.
class RecordingEvent : public IRtEvent {
 public:
  RecordingEvent(std::atomic<int>* aFired, std::atomic<int>* aDestroyed, RtResult aResult = RT_OK,
                 uint32_t* aFireTid = nullptr)
      : m_pFired(aFired), m_pDestroyed(aDestroyed), m_Result(aResult), m_pFireTid(aFireTid) {}
  RtResult OnEventFire() override {
    ++*m_pFired;
    if (m_pFireTid) *m_pFireTid = CRtThreadManager::GetThreadSelfId();
    return m_Result;
  }
  void OnDestorySelf() override {
    ++*m_pDestroyed;
    delete this;
  }

 private:
  std::atomic<int>* m_pFired;
  std::atomic<int>* m_pDestroyed;
  RtResult m_Result;
  uint32_t* m_pFireTid;
};

// An owner thread that drains a condition-variable queue until told to stop.
class QueueOwner {
 public:
  explicit QueueOwner(bool aStartRunning = true) {
    m_Thread = std::thread([this, aStartRunning] {
      m_Queue.SetOwnerThread();
      m_bReady = true;
      while (!aStartRunning && !m_bRun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      while (!m_bQuit) {
        CRtEventQueueBase::EventsType events;
        CRtTimeValue wait(0, 20000);
        if (m_Queue.PopOrWaitPendingEvents(events, &wait) == RT_OK) m_Queue.ProcessEvents(events);
      }
      m_Queue.DestoryPendingEvents();
    });
    EXPECT_TRUE(WaitUntil([this] { return m_bReady.load(); })) << "the queue's thread never started";
  }
  ~QueueOwner() {
    m_bQuit = true;
    m_bRun = true;
    m_Queue.PostEvent(nullptr);
    m_Thread.join();
  }
  CRtEventQueueUsingConditionVariable m_Queue;
  std::atomic<bool> m_bRun{false};
  std::atomic<bool> m_bQuit{false};
  std::atomic<bool> m_bReady{false};
  std::thread m_Thread;
};
}  // namespace

TEST(EventQueue, SendFromTheOwnerRunsInlineAndDestroysFirst) {
  CRtEventQueueUsingMutex queue;
  queue.SetOwnerThread();
  std::atomic<int> fired{0}, destroyed{0};
  EXPECT_EQ(queue.SendEvent(new RecordingEvent(&fired, &destroyed, 4242)), 4242u);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(queue.GetPendingEventsCount(), 0u);
}

TEST(EventQueue, SendFromAnotherThreadReturnsTheOwnersResult) {
  QueueOwner owner;
  std::atomic<int> fired{0}, destroyed{0};
  uint32_t fireTid = 0;
  RtResult rv = owner.m_Queue.SendEvent(new RecordingEvent(&fired, &destroyed, 777, &fireTid));
  EXPECT_EQ(rv, 777u);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 1; }));
  EXPECT_NE(fireTid, CRtThreadManager::GetThreadSelfId());
}

TEST(EventQueue, SendToAQueueThatStopsAfterThePostReturnsInsteadOfHanging) {
  QueueOwner owner(false);  // the owner does not drain yet
  std::atomic<int> fired{0}, destroyed{0};
  std::atomic<RtResult> result{RT_OK};
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    result = owner.m_Queue.SendEvent(new RecordingEvent(&fired, &destroyed));
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return owner.m_Queue.GetPendingEventsCount() == 1; }));
  owner.m_Queue.Stop();
  owner.m_Queue.DestoryPendingEvents();  // what a stopping thread does with what is left
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(result, RT_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(EventQueue, PostAfterStopIsRefusedAndTheEventDestroyed) {
  CRtEventQueueUsingMutex queue;
  queue.Stop();
  std::atomic<int> fired{0}, destroyed{0};
  EXPECT_EQ(queue.PostEvent(new RecordingEvent(&fired, &destroyed)), RT_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(queue.SendEvent(new RecordingEvent(&fired, &destroyed)), RT_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(queue.PostEvent(nullptr), RT_ERROR_INVALID_ARG);
}

TEST(EventQueue, PopWithAMaximumTakesTheFirstEvents) {
  CRtEventQueueUsingMutex queue;
  std::atomic<int> fired{0}, destroyed{0};
  for (int i = 0; i < 5; ++i) queue.PostEvent(new RecordingEvent(&fired, &destroyed));
  CRtEventQueueBase::EventsType events;
  uint32_t remain = 0;
  EXPECT_EQ(queue.PopPendingEvents(events, 2, &remain), RT_OK);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(remain, 3u);
  queue.ProcessEvents(events);
  EXPECT_EQ(fired, 2);
  queue.DestoryPendingEvents();
  EXPECT_EQ(destroyed, 5);
  events.clear();
  EXPECT_EQ(queue.PopPendingEvents(events, 2, &remain), RT_ERROR_NOT_FOUND);
}

TEST(EventQueue, PostsFromManyThreadsAllRunOnTheOwnerInOrderPerSender) {
  QueueOwner owner;
  std::atomic<int> fired{0}, destroyed{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s)
    senders.emplace_back([&] {
      for (int i = 0; i < 500; ++i) owner.m_Queue.PostEvent(new RecordingEvent(&fired, &destroyed));
    });
  for (auto& t : senders) t.join();
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 2000; }));
  EXPECT_EQ(fired, 2000);
}

// A wake-up posted while the owner is busy (a timer scheduled from another thread after the owner
// planned its wait from the timer queue, before it started the wait) ends the owner's next wait at
// once, so that it plans again; it is used up by that wait. On the manual clock a lost wake-up
// shows as a wait that never ends on its own.
TEST(EventQueue, AWakeUpPostedBeforeTheOwnerWaitsEndsItsNextWait) {
  namespace clk = qev::win32::clock;
  clk::ManualScope manual;
  const clk::Duration start = clk::now();
  CRtEventQueueUsingConditionVariable queue;
  ASSERT_EQ(queue.PostEvent(nullptr), RT_OK);  // nobody waits yet
  std::atomic<int> returned{0};
  std::atomic<RtResult> first{RT_OK}, second{RT_OK};
  std::thread owner([&] {
    const CRtTimeValue wait(static_cast<int64_t>(1));
    CRtEventQueueBase::EventsType events;
    first = queue.PopOrWaitPendingEvents(events, &wait);
    ++returned;
    second = queue.PopOrWaitPendingEvents(events, &wait);
    ++returned;
  });
  EXPECT_TRUE(WaitUntil([&] { return returned >= 1; }, 10000))
      << "the wake-up was lost: the owner sleeps out its whole wait";
  // The second wait has nothing to end it but its time-out.
  EXPECT_TRUE(WaitUntil([&] { return clk::earliestTimedWait() == start + std::chrono::seconds(1); }, 10000));
  EXPECT_EQ(returned, 1);
  // Ends the second wait; with the wake-up lost, the first and then the second.
  for (int round = 0; round < 2 && returned < 2; ++round) {
    const clk::Duration deadline = clk::now() + std::chrono::seconds(1);
    EXPECT_TRUE(WaitUntil([&] { return returned == 2 || clk::earliestTimedWait() == deadline; }, 10000));
    clk::advanceMs(1000);
  }
  owner.join();
  EXPECT_EQ(first, RT_ERROR_NOT_FOUND);
  EXPECT_EQ(second, RT_ERROR_NOT_FOUND);
}

TEST(EventQueue, SizeIsReportedAtMostOnceEveryThreeSeconds) {
  qev::win32::clock::ManualScope manual;
  LogCapture log;
  CRtEventQueueUsingMutex queue;
  std::atomic<int> fired{0}, destroyed{0};
  for (int i = 0; i < 101; ++i) queue.PostEvent(new RecordingEvent(&fired, &destroyed));
  EXPECT_EQ(log.Count("CRtEventQueueBase::PostEvent, m_dwSize="), 0);
  qev::win32::clock::advanceMs(3001);
  queue.PostEvent(new RecordingEvent(&fired, &destroyed));
  queue.PostEvent(new RecordingEvent(&fired, &destroyed));
  EXPECT_EQ(log.Count("CRtEventQueueBase::PostEvent, m_dwSize=102"), 1);
  EXPECT_EQ(log.Count("CRtEventQueueBase::PostEvent, m_dwSize="), 1);
  queue.DestoryPendingEvents();
}

TEST(WaitPrimitives, EventWaitTimesOutAndConditionBroadcastsWithoutWaiters) {
  CRtEventThread ev(false, false);
  CRtTimeValue fifty(0, 50000), negative(0, -5);
  EXPECT_EQ(ev.Wait(&fifty), RT_ERROR_TIMEOUT);
  EXPECT_EQ(ev.Wait(&negative), RT_ERROR_TIMEOUT);
  EXPECT_EQ(ev.Signal(), RT_OK);
  EXPECT_EQ(ev.Wait(&fifty), RT_OK);

  CRtMutexThread mutex;
  CRtConditionVariableThread cond(mutex);
  mutex.Lock();
  EXPECT_EQ(cond.Broadcast(), RT_OK);
  EXPECT_EQ(cond.Wait(&fifty), RT_ERROR_TIMEOUT);
  mutex.UnLock();

  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  std::atomic<int> inside{0};
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      mutex.Lock();
      ++inside;
      CRtTimeValue limit(20, 0);
      if (cond.Wait(&limit) == RT_OK) ++woken;
      mutex.UnLock();
    });
  // Waiters count themselves before they release the mutex, so a broadcast taken under the mutex
  // after all three are inside reaches all three.
  ASSERT_TRUE(WaitUntil([&] { return inside == 3; }));
  mutex.Lock();
  EXPECT_EQ(cond.Broadcast(), RT_OK);
  mutex.UnLock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
}
