// Deferred deletion: an object whose last reference goes is deleted later, from a zero-delay timer
// of the releasing thread (CRtTimerDeleteT) or from an event posted to a chosen thread
// (CRtEventDeleteT), so that no call chain still using it is cut short.
//
// Threading: Launch runs on the thread that should delete; the deletion happens there.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttimerqueue.h"

// Deletes `p`, unless it is a counted object that took a reference again before its deletion came
// (an event posted for it): then it stays, and dropping that reference launches the deletion anew.
// Answers whether `p` was deleted; nothing of the caller may be touched after a deletion that
// may have ended it.
template <class T>
bool RtDeleteUnlessHeld(T* p) {
  if constexpr (requires(T* d) { d->GetReference(); }) {
    if (p->GetReference() != 0) return false;
  }
  delete p;
  return true;
}

template <class DeleteType>
class CRtTimerDeleteT : public IRtTimerHandler {
 public:
  explicit CRtTimerDeleteT(DeleteType* aDelete) : m_pDeleteType(aDelete) {
    RT_ASSERTE(m_pDeleteType);
    RT_ASSERTE(static_cast<void*>(aDelete) != static_cast<void*>(this));
  }

  // Schedules the deletion on the calling thread's timer queue (no delay when none is given). A
  // framework thread without timers deletes from its event queue instead, also after the current
  // call chain; only a thread the framework does not know cannot delete (logged, object kept).
  RtResult Launch(const CRtTimeValue* aDelay = nullptr) {
    if (m_bHaveLaunched) {
      RT_ASSERT_LOG_("!m_bHaveLaunched");
      return RT_ERROR_ALREADY_INITIALIZED;
    }
    m_bHaveLaunched = true;
    RtResult rv = RT_ERROR_NULL_POINTER;
    CRtThread* current = CRtThreadManager::Instance()->GetCurrentThread();
    m_pTimerQueue = current ? current->GetTimerQueue() : nullptr;
    if (m_pTimerQueue) {
      rv = m_pTimerQueue->ScheduleTimer(this, nullptr, aDelay ? *aDelay : CRtTimeValue(0, 0), 1);
      if (rv == RT_ERROR_FOUND) rv = RT_OK;
    } else if (current && current->GetEventQueue()) {
      rv = current->PostNetworkEvent([this] { DeleteUnlessHeld(); });
    }
    if (RT_FAILED(rv)) RT_ERROR_TRACE_THIS("CRtTimerDeleteT::Launch, ScheduleTimer failde! rv=" << rv);
    return rv;
  }

  bool HaveLaunched() const { return m_bHaveLaunched; }

  void OnTimeout(const CRtTimeValue&, void*) override {
    if (!m_bHaveLaunched) RT_ASSERT_LOG_("m_bHaveLaunched");
    DeleteUnlessHeld();
  }

 private:
  void DeleteUnlessHeld() {
    if (!RtDeleteUnlessHeld(m_pDeleteType)) m_bHaveLaunched = false;
  }

  DeleteType* m_pDeleteType;
  bool m_bHaveLaunched = false;
  IRtTimerQueue* m_pTimerQueue = nullptr;
};

// Reference-count base whose last release defers the deletion to a zero-delay timer of the
// releasing thread. The count is atomic whatever the lock policy. A reference taken again from zero
// must be taken on the releasing thread (or where the object's removal from whoever could take it
// has waited for that): the deletion looks at the count on that thread.
template <class MutexType>
class CRtReferenceControlTimerDeleteT {
 public:
  CRtReferenceControlTimerDeleteT() : m_TimerDelete(this) {}
  virtual ~CRtReferenceControlTimerDeleteT() = default;
  CRtReferenceControlTimerDeleteT(const CRtReferenceControlTimerDeleteT&) = delete;
  CRtReferenceControlTimerDeleteT& operator=(const CRtReferenceControlTimerDeleteT&) = delete;

  uint32_t AddReference() { return static_cast<uint32_t>(++m_Atomic); }
  uint32_t ReleaseReference() {
    int32_t n = --m_Atomic;
    if (n == 0) OnReferenceDestory();
    return static_cast<uint32_t>(n);
  }
  uint32_t GetReference() const { return static_cast<uint32_t>(m_Atomic.load()); }

 protected:
  // Once launched, a drop to zero again before the deletion adds nothing: the deletion finds the
  // count at zero.
  virtual void OnReferenceDestory() {
    if (!m_TimerDelete.HaveLaunched()) m_TimerDelete.Launch();
  }

 private:
  std::atomic<int32_t> m_Atomic{0};
  CRtTimerDeleteT<CRtReferenceControlTimerDeleteT<MutexType>> m_TimerDelete;
};

// Deletes an object on a given thread through its event queue. The object is deleted exactly
// once: by the event when it runs, else by the event's own destruction (a refused post).
template <class DeleteType>
class CRtEventDeleteT : public IRtEvent {
 public:
  explicit CRtEventDeleteT(DeleteType* aDelete) : m_pDeleteType(aDelete) {
    RT_ASSERTE(m_pDeleteType);
    RT_ASSERTE(static_cast<void*>(aDelete) != static_cast<void*>(this));
  }
  ~CRtEventDeleteT() override {
    if (!m_bHaveDeleted) {
      m_bHaveDeleted = true;
      delete m_pDeleteType;
    }
  }

  // The event belongs to the thread's queue once posted; a refused post destroys it (and so the
  // object) and returns the queue's code.
  RtResult Launch(CRtThread* aThread) {
    if (!aThread) {
      RT_ASSERT_LOG_("aThread");
      return RT_ERROR_INVALID_ARG;
    }
    if (m_bHaveLaunched) {
      RT_ASSERT_LOG_("!m_bHaveLaunched");
      return RT_ERROR_ALREADY_INITIALIZED;
    }
    m_bHaveLaunched = true;
    IRtEventQueue* queue = aThread->GetEventQueue();
    if (!queue) return RT_ERROR_NULL_POINTER;
    RtResult rv = queue->PostEvent(this);
    if (RT_FAILED(rv)) RT_ERROR_TRACE_THIS("CRtEventDeleteT::Launch, PostEvent() failed! rv=" << rv);
    return rv;
  }

  RtResult OnEventFire() override {
    if (!m_bHaveLaunched) RT_ASSERT_LOG_("m_bHaveLaunched");
    if (m_bHaveDeleted) {
      RT_ASSERT_LOG_("!m_bHaveDeleted");
      return RT_OK;
    }
    m_bHaveDeleted = true;
    delete m_pDeleteType;
    return RT_OK;
  }

 private:
  void DeleteUnlessHeld() {
    if (!RtDeleteUnlessHeld(m_pDeleteType)) m_bHaveLaunched = false;
  }

  DeleteType* m_pDeleteType;
  bool m_bHaveLaunched = false;
  bool m_bHaveDeleted = false;
};
