// The multimedia timer: one thread for all timers, on the project clock.
#include "win32/clock.h"
#include "win32/kernel.h"
#include "win32/mmtimer.h"
#include "win32/process.h"
#include "win32/timed_waits.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct MmTimer {
  UINT id = 0;
  UINT delay = 0;
  LPTIMECALLBACK proc = nullptr;
  DWORD_PTR user = 0;
  UINT flags = 0;
  std::int64_t due = 0;
};

std::int64_t nowMs() { return static_cast<std::int64_t>(qev::win32::clock::nowMs()); }

class MmTimers {
 public:
  static MmTimers& instance() {
    static MmTimers* t = new MmTimers();  // lives until exit: callbacks may run during shutdown
    return *t;
  }

  UINT add(UINT delay, LPTIMECALLBACK proc, DWORD_PTR user, UINT flags) {
    std::lock_guard lock(mu_);
    if (!started_) {
      started_ = true;
      listener_ = qev::win32::clock::addListener([this] {
        std::lock_guard l(mu_);
        cv_.notify_all();
      });
      std::thread([this] { run(); }).detach();
    }
    MmTimer t;
    t.id = nextId_++;
    if (nextId_ == 0) nextId_ = 1;
    t.delay = delay;
    t.proc = proc;
    t.user = user;
    t.flags = flags;
    t.due = nowMs() + delay;
    timers_[t.id] = t;
    cv_.notify_all();
    return t.id;
  }

  MMRESULT kill(UINT id) {
    std::unique_lock lock(mu_);
    if (timers_.erase(id) == 0 && running_ != id) return MMSYSERR_INVALPARAM;
    // Wait out a callback in progress, unless the callback itself is killing its timer.
    if (std::this_thread::get_id() != threadId_) done_.wait(lock, [&] { return running_ != id; });
    return TIMERR_NOERROR;
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    threadId_ = std::this_thread::get_id();
    for (;;) {
      if (timers_.empty()) {
        qev::win32::clock::setDue(listener_, qev::win32::clock::Duration::max());
        cv_.wait(lock);
        continue;
      }
      auto next = timers_.begin();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due < next->second.due) next = it;
      // On the manual clock the next run is a due point: an advance stops there until it ran.
      qev::win32::clock::setDue(listener_, qev::win32::clock::isManual()
                                               ? std::chrono::milliseconds(next->second.due)
                                               : qev::win32::clock::Duration::max());
      std::int64_t now = nowMs();
      if (next->second.due > now) {
        if (qev::win32::clock::isManual()) cv_.wait_for(lock, std::chrono::milliseconds(50));
        else cv_.wait_for(lock, std::chrono::milliseconds(next->second.due - now));
        continue;
      }
      MmTimer t = next->second;
      if (t.flags & TIME_PERIODIC) {
        std::int64_t due = t.due + t.delay;
        if (due <= now) due = now + t.delay;  // late: skip the missed periods
        next->second.due = due;
      } else {
        timers_.erase(next);
      }
      running_ = t.id;
      lock.unlock();
      if (t.flags & TIME_CALLBACK_EVENT_SET) SetEvent(reinterpret_cast<HANDLE>(t.proc));
      else if (!(t.flags & TIME_CALLBACK_EVENT_PULSE)) t.proc(t.id, 0, t.user, 0, 0);
      lock.lock();
      running_ = 0;
      done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_;
  std::map<UINT, MmTimer> timers_;
  UINT nextId_ = 1;
  UINT running_ = 0;
  bool started_ = false;
  std::thread::id threadId_;
  qev::win32::clock::ListenerId listener_ = 0;
};

}  // namespace

UINT timeSetEvent(UINT uDelay, UINT /*uResolution*/, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent) {
  if (uDelay == 0 || lpTimeProc == nullptr) return 0;
  return MmTimers::instance().add(uDelay, lpTimeProc, dwUser, fuEvent);
}

MMRESULT timeKillEvent(UINT uTimerID) { return MmTimers::instance().kill(uTimerID); }

MMRESULT timeBeginPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc) {
  if (ptc == nullptr || cbtc < sizeof(TIMECAPS)) return TIMERR_STRUCT;
  ptc->wPeriodMin = 1;
  ptc->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

DWORD timeGetTime() { return static_cast<DWORD>(qev::win32::clock::nowMs()); }
