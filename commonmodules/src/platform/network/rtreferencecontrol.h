// Intrusive reference counting. The count is atomic whatever the lock policy; the last release
// calls OnReferenceDestory (default: delete this) on the releasing thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtlog.h"
#include "rtmutex.h"

class IRtReferenceControl {
 public:
  virtual uint32_t AddReference() = 0;
  virtual uint32_t ReleaseReference() = 0;
  virtual ~IRtReferenceControl() = default;
};

// g++ 12 takes the deleting destructor of this base, reached through a derived class where it is not
// the first base, for a delete at the base's offset (-Wfree-nonheap-object); the virtual destructor
// deletes the whole object.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
template <class MutexType>
class CRtReferenceControlT {
 public:
  CRtReferenceControlT() : m_Atomic(0) {}
  virtual ~CRtReferenceControlT() = default;

  uint32_t AddReference() { return static_cast<uint32_t>(++m_Atomic); }
  uint32_t ReleaseReference() {
    int32_t n = --m_Atomic;
    if (n == 0) OnReferenceDestory();
    return static_cast<uint32_t>(n);
  }
  uint32_t GetReference() const { return static_cast<uint32_t>(m_Atomic.load()); }
  // Takes a reference unless the count has dropped to zero (the object's end has then begun).
  bool AddReferenceUnlessReleased() {
    int32_t n = m_Atomic.load();
    while (n > 0) {
      if (m_Atomic.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
  }

 protected:
  virtual void OnReferenceDestory() { delete this; }

  std::atomic<int32_t> m_Atomic;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <class T>
class CRtAutoPtr {
 public:
  CRtAutoPtr(T* aPtr = nullptr) : m_pRawPtr(aPtr) {
    if (m_pRawPtr) m_pRawPtr->AddReference();
  }
  CRtAutoPtr(const CRtAutoPtr& aOther) : m_pRawPtr(aOther.m_pRawPtr) {
    if (m_pRawPtr) m_pRawPtr->AddReference();
  }
  ~CRtAutoPtr() {
    if (m_pRawPtr) m_pRawPtr->ReleaseReference();
  }
  CRtAutoPtr& operator=(const CRtAutoPtr& aOther) { return *this = aOther.m_pRawPtr; }
  CRtAutoPtr& operator=(T* aPtr) {
    if (m_pRawPtr == aPtr) return *this;
    if (aPtr) aPtr->AddReference();
    T* old = m_pRawPtr;
    m_pRawPtr = aPtr;
    if (old) old->ReleaseReference();
    return *this;
  }
  T* operator->() const {
    if (!m_pRawPtr) RT_ERROR_TRACE(__FILE__ << ":" << 102 << " Assert failed: " << "m_pRawPtr");
    return m_pRawPtr;
  }
  T& operator*() const {
    if (!m_pRawPtr) RT_ERROR_TRACE(__FILE__ << ":" << 102 << " Assert failed: " << "m_pRawPtr");
    return *m_pRawPtr;
  }
  T* Get() const { return m_pRawPtr; }
  T* ParaIn() const { return m_pRawPtr; }
  explicit operator bool() const { return m_pRawPtr != nullptr; }

 private:
  T* m_pRawPtr;
};
