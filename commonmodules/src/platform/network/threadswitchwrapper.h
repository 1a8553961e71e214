// Runs a unit of work (an event) on another framework thread named by its id, waiting for its
// result (SwitchToThreadSyn) or not (SwitchToThreadASyn). Both may be called on any thread; a
// synchronous caller must not hold a lock that the target's work needs.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtdefines.h"
#include "rtevent.h"

class CThreadSwitch {
 public:
  static RtResult SwitchToThreadSyn(IRtEvent* pFunctor, uint32_t aThreadId);
  static RtResult SwitchToThreadASyn(IRtEvent* pFunctor, uint32_t aThreadId);
  static uint64_t GetFailureCount() { return s_failures.load(); }

 private:
  static RtResult NotFound(IRtEvent* pFunctor, uint32_t aThreadId, const char* aWho);
  static std::atomic<uint64_t> s_failures;
};

namespace Function {
// An event that calls a member function with two stored arguments.
template <class Object, class A1, class A2>
class Functor : public IRtEvent {
 public:
  typedef RtResult (Object::*Method)(A1, A2);
  Functor(Object* aObject, Method aMethod, A1 aArg1, A2 aArg2)
      : m_pObject(aObject), m_method(aMethod), m_arg1(aArg1), m_arg2(aArg2) {}
  RtResult OnEventFire() override { return (m_pObject->*m_method)(m_arg1, m_arg2); }

 private:
  Object* m_pObject;
  Method m_method;
  A1 m_arg1;
  A2 m_arg2;
};
}  // namespace Function
