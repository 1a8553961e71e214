// The one object of a class that notices still queued on network threads may reach. At shutdown
// the singletons go while those threads still run, so a notice queued on one must not reach an
// object that is gone: it finds the object through this record, under its lock, never through the
// singleton's Instance() (during the clean-up that would wait for the singleton lock that the
// destroying thread holds while it waits for this one).
#pragma once

#include <mutex>

template <class T, class Mutex = std::recursive_mutex>
class CRtLiveInstance {
 public:
  // Held while a notice reaches the object, and while the object comes or goes.
  static Mutex& Lock() {
    static auto* s_mutex = new Mutex;  // never destroyed: used until the last thread ends
    return *s_mutex;
  }
  // Under Lock(): the object, or nullptr once it has gone.
  static T* Get() { return s_live; }
  // From the object's constructor and destructor.
  static void Enter(T* aObject) {
    std::lock_guard<Mutex> lock(Lock());
    s_live = aObject;
  }
  static void Leave(T* aObject) {
    std::lock_guard<Mutex> lock(Lock());
    if (s_live == aObject) s_live = nullptr;
  }

 private:
  static inline T* s_live = nullptr;
};
