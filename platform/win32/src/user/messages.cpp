// Per-thread message queues: post, send (same thread and across threads), retrieval in Windows'
// order, timers on the project clock, hooks and WM_PAINT generation.
#include "state.h"
#include "crossproc.h"

#include "win32/kernel.h"
#include "win32/text.h"

#include <thread>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <mutex>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qev::win32::user {

// The lock word is an int inside the atomic: the futex calls name its address.
static_assert(sizeof(std::atomic<int>) == sizeof(int));

void QueueLock::sleepWhileContended() {
  // Returns at once when the word no longer reads 2 (a release came between) or on a signal; the
  // caller looks again either way.
  syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void QueueLock::wakeOne() {
  syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

namespace {

// Wakes every waiting thread when the manual clock moves, so that due timers fire.
void installClockListener() {
  static const clock::ListenerId id = clock::addListener([] {
    Manager& m = mgr();
    std::lock_guard lock(m.mu);
    for (auto& [tid, ts] : m.threads) ts->cv.notify_all();  // waiters recompute their deadlines
  });
  (void)id;
}

Manager* createManager() {
  auto* m = new Manager();  // never destroyed: threads may use it during process exit
  auto makeSpecial = [m](const wchar_t* name) {
    auto w = std::make_shared<Window>();
    w->hwnd = toHwnd(m->nextHandle);
    m->nextHandle += 2;
    w->text = name;
    w->style = WS_VISIBLE | WS_CLIPCHILDREN;
    w->created = true;
    m->windows[key(w->hwnd)] = w;
    return w->hwnd;
  };
  m->desktop = makeSpecial(L"");
  m->messageRoot = makeSpecial(L"");
  m->windows[key(m->messageRoot)]->messageOnly = true;
  return m;
}

thread_local ThreadState* t_state = nullptr;
thread_local bool t_gone = false;  // trivially destructible: readable after ThreadExit ended

// Ends the thread's windows and queue when the thread exits, as Windows does.
struct ThreadExit {
  std::shared_ptr<ThreadState> ts;
  ~ThreadExit() {
    if (!ts) return;
    Manager& m = mgr();
    std::vector<HWND> mine;
    {
      std::lock_guard lock(m.mu);
      for (auto& [k, w] : m.windows)
        if (w->tid == ts->tid && !w->destroying && (find(w->parent) == nullptr || find(w->parent)->tid != ts->tid))
          mine.push_back(w->hwnd);
    }
    if (ts->tid != GetCurrentProcessId()) {
      for (HWND h : mine) DestroyWindow(h);
    } else {
      // The main thread ends with the process: procedures may refer to objects already gone, so
      // its windows go without messages.
      std::lock_guard lock(m.mu);
      std::vector<HWND> all;
      for (auto& [k, w] : m.windows)
        if (w->tid == ts->tid) all.push_back(w->hwnd);
      for (HWND h : all) eraseWindowLocked(h);
    }
    std::lock_guard lock(m.mu);
    for (auto& s : ts->sent) {
      s->done = true;
      s->failed = true;
      if (s->sender) s->sender->cv.notify_all();
    }
    ts->sent.clear();
    ts->posted.clear();
    ts->timerOrder.clear();
    ts->timers.clear();
    ts->alive = false;
    m.threads.erase(ts->tid);
    m.hooks.erase(std::remove_if(m.hooks.begin(), m.hooks.end(),
                                 [&](const std::shared_ptr<Hook>& h) { return h->tid == ts->tid && h->tid != 0; }),
                  m.hooks.end());
    m.hookCount.store(static_cast<int>(m.hooks.size()), std::memory_order_release);
    if (ts->tid == GetCurrentProcessId()) {
      m.exitedMain = ts;  // t_state stays valid for atexit handlers and static destructors
    } else {
      t_state = nullptr;
      t_gone = true;
    }
  }
};
thread_local ThreadExit t_exit;

// The window this thread posted to last (see postMessage).
thread_local bool t_postTargetGone = false;  // trivially destructible: readable after it ended
struct PostTarget {
  HWND hwnd = nullptr;
  std::uint64_t epoch = 0;
  std::shared_ptr<ThreadState> thread;
  ~PostTarget() { t_postTargetGone = true; }
};
thread_local PostTarget t_postTarget;

bool inRange(UINT msg, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  return msg >= lo && msg <= hi;
}

bool matchesWindow(HWND msgHwnd, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return msgHwnd == nullptr;
  if (msgHwnd == filter) return true;
  // A child of the filter window matches too.
  for (Window* w = find(msgHwnd); w != nullptr; w = find(w->parent)) {
    if (w->parent == filter) return true;
    if (!(w->style & WS_CHILD)) break;
  }
  return false;
}

void fillTimeAndPos(MSG& msg) {
  msg.time = static_cast<DWORD>(nowMs());
  msg.pt = mgr().cursor;
}

void completeSent(const std::shared_ptr<SentMsg>& s, LRESULT result) {
  if (s->done) return;
  s->result = result;
  s->done = true;
  if (s->sender) s->sender->cv.notify_all();
}

// Delivers one message sent from another thread; lock held on entry and exit.
void deliverSent(ThreadState& ts, std::unique_lock<std::mutex>& lock) {
  auto s = ts.sent.front();
  ts.sent.pop_front();
  ts.inSend.push_back(s);
  lock.unlock();
  LRESULT r = callWindowProc(s->hwnd, s->msg, s->wParam, s->lParam);
  lock.lock();
  ts.inSend.pop_back();
  completeSent(s, r);
}

void deliverWinEvent(ThreadState& ts, std::unique_lock<std::mutex>& lock) {
  WinEventItem e = ts.winEvents.front();
  ts.winEvents.pop_front();
  // Skip hooks removed after the event was queued.
  bool live = false;
  for (auto& h : mgr().winEventHooks)
    if (reinterpret_cast<HWINEVENTHOOK>(h->handle) == e.hook) live = true;
  if (!live) return;
  lock.unlock();
  e.proc(e.hook, e.event, e.hwnd, e.idObject, e.idChild, e.thread, e.time);
  lock.lock();
}

// Processes everything sent to this thread; lock held.
void handleIncoming(ThreadState& ts, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (!ts.sent.empty()) {
      deliverSent(ts, lock);
    } else if (!ts.winEvents.empty()) {
      deliverWinEvent(ts, lock);
    } else {
      ts.incoming.store(false, std::memory_order_relaxed);
      return;
    }
  }
}

void rescheduleTimer(ThreadState& ts, Timer* t, std::int64_t now) {
  ts.timerOrder.erase({t->due, t->seq, t});
  std::int64_t next = t->due + t->period;
  if (next <= now) {
    // Coalesce every period that passed meanwhile into this one message.
    std::int64_t behind = (now - t->due) / t->period;
    next = t->due + (behind + 1) * static_cast<std::int64_t>(t->period);
  }
  t->due = next;
  ts.timerOrder.insert({t->due, t->seq, t});
}

void callGetMessageHooks(MSG* msg, UINT remove) {
  Manager& m = mgr();
  if (m.hookCount.load(std::memory_order_acquire) == 0) return;
  HOOKPROC proc = nullptr;
  {
    std::lock_guard lock(m.mu);
    DWORD tid = GetCurrentThreadId();
    for (auto it = m.hooks.rbegin(); it != m.hooks.rend(); ++it)
      if ((*it)->type == WH_GETMESSAGE && ((*it)->tid == 0 || (*it)->tid == tid)) {
        proc = (*it)->proc;
        break;
      }
  }
  if (proc != nullptr) proc(HC_ACTION, remove & PM_REMOVE, reinterpret_cast<LPARAM>(msg));
}

// Drops from the owner's taken messages those of windows that went away since it took them
// (mu held, owner thread): what a purge does to the queue.
void syncTakenLocked(ThreadState& ts) {
  PostedQueue& p = ts.posted;
  if (p.taken.empty()) return;
  std::uint64_t purges = p.purges.load(std::memory_order_acquire);  // no purge runs: mu is held
  if (purges == p.takenPurges) return;
  p.taken.eraseIf([](const QueuedMsg& q) { return q.msg.hwnd != nullptr && find(q.msg.hwnd) == nullptr; });
  p.takenPurges = purges;
}

enum class Got { None, Msg, Quit };

// One pass over the sources in Windows' order; lock held. Input and sent messages may unlock.
Got retrieve(ThreadState& ts, std::unique_lock<std::mutex>& lock, MSG* out, HWND filter, UINT lo,
             UINT hi, UINT remove) {
  Manager& m = mgr();
  for (;;) {
    handleIncoming(ts, lock);
    // Posted messages: those the owner took out already, then the queue.
    syncTakenLocked(ts);
    auto takeFrom = [&](Ring<QueuedMsg>& posted) -> bool {
      for (std::size_t i = 0; i < posted.size(); ++i) {
        QueuedMsg* it = &posted[i];
        if (!inRange(it->msg.message, lo, hi) || !matchesWindow(it->msg.hwnd, filter)) continue;
        *out = it->msg;
        if (remove & PM_REMOVE) {
          if (it->sockReg != 0) ts.sockNotes.push_back(it->sockReg);
          posted.erase(i);
          std::uint64_t epoch = m.procEpoch.load(std::memory_order_relaxed);
          if (ts.cacheHwnd != out->hwnd || ts.cacheEpoch != epoch) {
            Window* w = find(out->hwnd);
            ts.cacheHwnd = w != nullptr ? out->hwnd : nullptr;
            ts.cacheProc = w != nullptr ? w->proc : nullptr;
            ts.cacheEpoch = epoch;
          }
        }
        return true;
      }
      return false;
    };
    if (takeFrom(ts.posted.taken)) return out->message == WM_QUIT ? Got::Quit : Got::Msg;
    // The queue's lock only when something was queued: a post sets `filled` under that lock, so
    // one that came before this look (or before what this thread saw under mu) shows here. One
    // that comes later is seen by waitLocked, which compares `pushes` under the queue's lock.
    if (ts.posted.filled.load(std::memory_order_acquire)) {
      std::lock_guard postedLock(ts.posted.mu);
      ts.posted.seen = ts.posted.pushes;
      bool got = takeFrom(ts.posted.ring);
      if (ts.posted.ring.empty()) ts.posted.filled.store(false, std::memory_order_relaxed);
      if (got) return out->message == WM_QUIT ? Got::Quit : Got::Msg;
    }
    // Input, in arrival order.
    if (!ts.input.empty()) {
      InputEvent ev = ts.input.front();
      bool fits = matchesWindow(ev.target, filter) &&
                  (inRange(ev.message, lo, hi) ||
                   (lo == WM_MOUSEFIRST && ev.message >= WM_MOUSEFIRST && ev.message <= WM_MOUSELAST) ||
                   (lo == WM_KEYFIRST && ev.message >= WM_KEYFIRST && ev.message <= WM_KEYLAST));
      if (fits) {
        if (!(remove & PM_REMOVE)) {
          *out = MSG{ev.target, ev.message, ev.wParam, ev.lParam, ev.time, ev.pt};
          return Got::Msg;
        }
        ts.input.pop_front();
        if (ev.vk != 0) {
          BYTE& s = ts.keyState[ev.vk];
          if (ev.down) {
            if (!(s & 0x80)) s ^= 0x01;
            s |= 0x80;
          } else {
            s &= static_cast<BYTE>(~0x80);
          }
        }
        lock.unlock();
        MSG msg{};
        bool keep = translateInput(ev, &msg);
        lock.lock();
        if (keep) {
          *out = msg;
          return Got::Msg;
        }
        continue;
      }
    }
    if (ts.quit && inRange(WM_QUIT, lo, hi)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(ts.quitCode), 0, 0, {}};
      fillTimeAndPos(*out);
      if (remove & PM_REMOVE) ts.quit = false;
      return Got::Quit;
    }
    if (!ts.needPaint.empty() && inRange(WM_PAINT, lo, hi)) {
      for (auto k : ts.needPaint) {
        if (!matchesWindow(toHwnd(k), filter)) continue;
        *out = MSG{toHwnd(k), WM_PAINT, 0, 0, 0, {}};
        fillTimeAndPos(*out);
        return Got::Msg;
      }
    }
    // The clock is read only when something waits for it: an idle poll costs no clock call.
    const bool hovering = ts.hoverWnd != nullptr && ts.hoverDue >= 0;
    if (ts.timerOrder.empty() && !hovering) return Got::None;
    std::int64_t now = nowMs();
    if (!ts.timerOrder.empty() && inRange(WM_TIMER, lo, hi)) {
      for (auto& [due, seq, t] : ts.timerOrder) {
        if (due > now) break;
        if (!matchesWindow(t->hwnd, filter)) continue;
        *out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), 0, {}};
        fillTimeAndPos(*out);
        if (remove & PM_REMOVE) rescheduleTimer(ts, t, now);
        return Got::Msg;
      }
    }
    if (ts.hoverWnd != nullptr && ts.hoverDue >= 0 && ts.hoverDue <= now &&
        inRange(WM_MOUSEHOVER, lo, hi) && matchesWindow(ts.hoverWnd, filter)) {
      Window* w = find(ts.hoverWnd);
      HWND h = ts.hoverWnd;
      if (remove & PM_REMOVE) {
        ts.hoverDue = -1;
        auto it = m.tracking.find(key(h));
        if (it != m.tracking.end()) it->second.flags &= ~static_cast<DWORD>(TME_HOVER);
      }
      if (w != nullptr) {
        POINT o = clientOriginOnScreen(*w);
        WPARAM keys = 0;
        if (m.asyncKeys[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
        if (m.asyncKeys[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
        *out = MSG{h, WM_MOUSEHOVER, keys, MAKELPARAM(m.cursor.x - o.x, m.cursor.y - o.y), 0, {}};
        fillTimeAndPos(*out);
        return Got::Msg;
      }
    }
    return Got::None;
  }
}

// How long the thread may sleep before a timer or hover is due; -1: no limit.
std::int64_t nextDueLocked(ThreadState& ts) {
  std::int64_t due = -1;
  if (!ts.timerOrder.empty()) due = std::get<0>(*ts.timerOrder.begin());
  if (ts.hoverWnd != nullptr && ts.hoverDue >= 0 && (due < 0 || ts.hoverDue < due)) due = ts.hoverDue;
  return due;
}

// Sleeps until woken or the project time `due` (ms; -1 none) passes; lock held.
void waitLocked(ThreadState& ts, std::unique_lock<std::mutex>& lock, std::int64_t due) {
  {
    // Posts do not take mu: one that came after the caller last looked keeps it awake, and the
    // next one wakes it once it sleeps.
    std::lock_guard postedLock(ts.posted.mu);
    if (ts.posted.pushes != ts.posted.seen) {
      ts.posted.seen = ts.posted.pushes;
      return;
    }
    ts.posted.ownerWaits = true;
  }
  ++ts.waiters;
  if (due < 0) {
    ts.cv.wait(lock);
  } else if (std::int64_t now = nowMs(); due > now) {
    if (clock::isManual()) {
      // The clock listener wakes us when the test advances the clock; the bound only covers a
      // switch back to the real clock that raced with this wait.
      ts.cv.wait_for(lock, std::chrono::milliseconds(50));
    } else {
      ts.cv.wait_for(lock, std::chrono::milliseconds(due - now));
    }
  }
  --ts.waiters;
  std::lock_guard postedLock(ts.posted.mu);
  ts.posted.ownerWaits = false;
}

// The first posted message, taken without mu: for a caller that filters nothing, when nothing
// sent waits ahead of it. False: the full retrieval decides.
bool takePostedFast(ThreadState& ts, MSG* out, UINT remove) {
  PostedQueue& p = ts.posted;
  if (p.taken.empty()) {
    if (!p.filled.load(std::memory_order_acquire)) return false;
    // Everything queued at once: the poster meets the lock once per batch, not per message.
    std::lock_guard postedLock(p.mu);
    if (p.ring.empty()) {
      p.filled.store(false, std::memory_order_relaxed);
      return false;
    }
    // Read under the queue's lock: a message sent before these posts were queued is seen here.
    if (ts.incoming.load(std::memory_order_acquire)) return false;
    p.taken.swap(p.ring);
    p.filled.store(false, std::memory_order_relaxed);
    p.takenPurges = p.purges.load(std::memory_order_relaxed);
  } else if (ts.incoming.load(std::memory_order_acquire) ||
             p.purges.load(std::memory_order_acquire) != p.takenPurges) {
    return false;  // something sent comes first, or a window went away: the full retrieval
  }
  {
    const QueuedMsg& q = p.taken[0];
    if (q.sockReg != 0) return false;  // its note is finished with mu held
    *out = q.msg;
    if (!(remove & PM_REMOVE)) return true;
    p.taken.erase(0);
  }
  Manager& m = mgr();
  std::uint64_t epoch = m.procEpoch.load(std::memory_order_acquire);
  if (ts.cacheHwnd != out->hwnd || ts.cacheEpoch != epoch) {
    std::lock_guard lock(m.mu);
    epoch = m.procEpoch.load(std::memory_order_relaxed);
    Window* w = find(out->hwnd);
    ts.cacheHwnd = w != nullptr ? out->hwnd : nullptr;
    ts.cacheProc = w != nullptr ? w->proc : nullptr;
    ts.cacheEpoch = epoch;
  }
  return true;
}

bool filtersNothing(HWND hwnd, UINT lo, UINT hi) { return hwnd == nullptr && lo == 0 && hi == 0; }

constexpr unsigned kIdlePeeksBeforeYield = 64;

// Nothing to retrieve, known without mu: the last unfiltered look found nothing and waited for no
// timer, no wake came since (input, paint, timers, hover and quit all come with one), nothing is
// sent and nothing posted.
bool stillIdle(ThreadState& ts) {
  if (ts.idleWakes != ts.wakes.load(std::memory_order_acquire)) return false;
  if (ts.incoming.load(std::memory_order_acquire) || !ts.posted.taken.empty()) return false;
  return !ts.posted.filled.load(std::memory_order_acquire);
}

// The calling thread's state without touching its reference count (it lives as long as the thread).
ThreadState* self() {
  if (t_state == nullptr && !t_gone) currentThread();
  return t_state;
}

BOOL getMessage(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
  ThreadState* ts = self();
  if (ts == nullptr) {  // called from a thread-local destructor after the queue ended
    SetLastError(ERROR_INVALID_THREAD_ID);
    return -1;
  }
  finishSocketNotes(*ts);
  if (filtersNothing(hwnd, lo, hi) && takePostedFast(*ts, msg, PM_REMOVE)) {
    ts->lastTime = msg->time;
    ts->lastPos = msg->pt;
    callGetMessageHooks(msg, PM_REMOVE);
    return msg->message == WM_QUIT ? FALSE : TRUE;
  }
  Manager& m = mgr();
  std::unique_lock lock(m.mu);
  if (hwnd != nullptr && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && find(hwnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  for (;;) {
    Got g = retrieve(*ts, lock, msg, hwnd, lo, hi, PM_REMOVE);
    if (g != Got::None) {
      ts->lastTime = msg->time;
      ts->lastPos = msg->pt;
      lock.unlock();
      callGetMessageHooks(msg, PM_REMOVE);
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    waitLocked(*ts, lock, nextDueLocked(*ts));
  }
}

BOOL peekMessage(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT remove) {
  ThreadState* ts = self();
  if (ts == nullptr) return FALSE;  // the queue ended with the thread
  finishSocketNotes(*ts);
  const bool unfiltered = filtersNothing(hwnd, lo, hi);
  if (unfiltered && takePostedFast(*ts, msg, remove)) {
    ts->idlePeeks = 0;
    if (remove & PM_REMOVE) {
      ts->lastTime = msg->time;
      ts->lastPos = msg->pt;
    }
    callGetMessageHooks(msg, remove);
    return TRUE;
  }
  if (unfiltered && stillIdle(*ts)) {
    // A loop that polls an idle queue gives its processor to whoever waits for one now and then
    // (the thread that would post to it, on a busy machine).
    if (++ts->idlePeeks == kIdlePeeksBeforeYield) {
      ts->idlePeeks = 0;
      sched_yield();
    }
    return FALSE;
  }
  ts->idlePeeks = 0;
  Manager& m = mgr();
  std::unique_lock lock(m.mu);
  Got g = retrieve(*ts, lock, msg, hwnd, lo, hi, remove);
  if (g == Got::None) {
    if (unfiltered && ts->timerOrder.empty() && !(ts->hoverWnd != nullptr && ts->hoverDue >= 0))
      ts->idleWakes = ts->wakes.load(std::memory_order_relaxed);
    return FALSE;
  }
  if (remove & PM_REMOVE) {
    ts->lastTime = msg->time;
    ts->lastPos = msg->pt;
  }
  lock.unlock();
  callGetMessageHooks(msg, remove);
  return TRUE;
}

LRESULT dispatch(const MSG* msg) {
  if (msg == nullptr) return 0;
  LRESULT r = 0;
  TIMERPROC timerProc = nullptr;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only the procedure of a live timer is called: a WM_TIMER posted by anyone else with an
    // address in lParam must not make this thread jump there (Windows checks the same).
    std::lock_guard lock(mgr().mu);
    ThreadState* ts = t_state;
    if (ts != nullptr) {
      auto it = ts->timers.find({key(msg->hwnd), msg->wParam});
      if (it != ts->timers.end() && reinterpret_cast<LPARAM>(it->second->proc) == msg->lParam)
        timerProc = it->second->proc;
    }
  }
  if (timerProc != nullptr) {
    timerProc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(nowMs()));
  } else if (msg->message == WM_TIMER && msg->lParam != 0 && msg->hwnd == nullptr) {
    // A thread timer that is gone (or never was): nothing to call.
  } else if (msg->hwnd != nullptr) {
    Manager& m = mgr();
    ThreadState* ts = t_state;
    if (ts != nullptr && ts->cacheHwnd == msg->hwnd && ts->cacheProc != nullptr &&
        ts->cacheEpoch == m.procEpoch.load(std::memory_order_acquire) &&
        m.hookCount.load(std::memory_order_acquire) == 0) {
      r = ts->cacheProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    } else {
      r = callWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    }
  }
  if (t_state != nullptr && !t_state->sockNotes.empty()) finishSocketNotes(*t_state);
  return r;
}

// Test seam: runs between finding a window's thread and queueing a send to it (see user_test.h).
std::mutex g_sendHoldMu;
std::function<void(HWND)> g_sendHold;

std::function<void(HWND)> sendHold() {
  std::lock_guard lock(g_sendHoldMu);
  return g_sendHold;
}

// Sends to a window of another thread and waits, handling messages sent to this thread meanwhile.
// timeoutMs < 0: no limit. Returns false on time-out or when the window died.
bool sendAcross(const std::shared_ptr<ThreadState>& me, ThreadState& owner, HWND hwnd, UINT msg,
                WPARAM wp, LPARAM lp, std::int64_t timeoutMs, LRESULT* result, DWORD* error) {
  Manager& m = mgr();
  std::unique_lock lock(m.mu);
  // The owner was found with the lock let go since: its thread may have ended (and failed what
  // its queue held) or the window gone. Nobody would answer a message queued now.
  Window* w = find(hwnd);
  if (!owner.alive || w == nullptr || w->thread.get() != &owner) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  auto s = std::make_shared<SentMsg>();
  s->hwnd = hwnd;
  s->msg = msg;
  s->wParam = wp;
  s->lParam = lp;
  s->sender = me;
  owner.sent.push_back(s);
  owner.incoming.store(true, std::memory_order_relaxed);
  wake(owner);
  std::int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
  for (;;) {
    if (s->done) break;
    if (!me->sent.empty() || !me->winEvents.empty()) {
      handleIncoming(*me, lock);
      continue;
    }
    if (deadline >= 0 && nowMs() >= deadline) {
      // The owner still gets the message; its answer is dropped.
      s->sender = nullptr;
      *error = ERROR_TIMEOUT;
      return false;
    }
    waitLocked(*me, lock, deadline);
  }
  if (s->failed) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  *result = s->result;
  return true;
}

LRESULT sendTimeout(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, std::int64_t timeoutMs, bool* ok) {
  *ok = true;
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      std::lock_guard lock(mgr().mu);
      Window* d = find(mgr().desktop);
      tops = d->children;
    }
    for (HWND h : tops) sendMessage(h, msg, wp, lp);
    return 0;
  }
  std::shared_ptr<ThreadState> owner;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hwnd);
    if (w != nullptr && w->thread != nullptr) owner = w->thread;
  }
  if (owner == nullptr) {
    // Another process's window: the send runs there and this thread waits for its answer.
    LRESULT remote = 0;
    if (qev::win32::crossproc::mayBeForeign(hwnd) && qev::win32::crossproc::send(hwnd, msg, wp, lp, &remote))
      return remote;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    *ok = false;
    return 0;
  }
  if (owner->tid == GetCurrentThreadId()) return callWindowProc(hwnd, msg, wp, lp);
  if (auto hold = sendHold()) hold(hwnd);
  auto me = currentThread();
  LRESULT r = 0;
  DWORD err = 0;
  if (!sendAcross(me, *owner, hwnd, msg, wp, lp, timeoutMs, &r, &err)) {
    SetLastError(err);
    *ok = false;
    return 0;
  }
  return r;
}

}  // namespace

Manager& mgr() {
  static Manager* m = createManager();
  return *m;
}

Window* find(HWND h) {
  auto& m = mgr();
  auto it = m.windows.find(key(h));
  return it == m.windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<Window> findShared(HWND h) {
  auto& m = mgr();
  auto it = m.windows.find(key(h));
  return it == m.windows.end() ? nullptr : it->second;
}

std::shared_ptr<ThreadState> currentThreadLocked() {
  if (t_state != nullptr) return t_state->shared_from_this();
  if (t_gone) {
    // A thread-local destructor that runs after this thread's queue ended: a state for this one
    // call, registered nowhere, so that the call fails or does its work without a queue.
    auto ts = std::make_shared<ThreadState>();
    ts->tid = GetCurrentThreadId();
    ts->alive = false;
    return ts;
  }
  installClockListener();
  auto ts = std::make_shared<ThreadState>();
  ts->tid = GetCurrentThreadId();
  mgr().threads[ts->tid] = ts;
  t_exit.ts = ts;
  t_state = ts.get();
  return ts;
}

std::shared_ptr<ThreadState> currentThread() {
  if (t_state != nullptr) return t_state->shared_from_this();
  std::lock_guard lock(mgr().mu);
  return currentThreadLocked();
}

ThreadState* threadOf(DWORD tid) {
  auto& m = mgr();
  auto it = m.threads.find(tid);
  return it == m.threads.end() ? nullptr : it->second.get();
}

LRESULT callWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  HOOKPROC hook = nullptr;
  {
    Manager& m = mgr();
    std::lock_guard lock(m.mu);
    Window* w = find(hwnd);
    if (w == nullptr) return 0;
    proc = w->proc;
    if (m.hookCount.load(std::memory_order_relaxed) != 0) {
      DWORD tid = GetCurrentThreadId();
      for (auto it = m.hooks.rbegin(); it != m.hooks.rend(); ++it)
        if ((*it)->type == WH_CALLWNDPROC && ((*it)->tid == 0 || (*it)->tid == tid)) {
          hook = (*it)->proc;
          break;
        }
    }
  }
  if (hook != nullptr) {
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    hook(HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
  }
  if (proc == nullptr) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

LRESULT sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool ok = true;
  return sendTimeout(hwnd, msg, wParam, lParam, -1, &ok);
}

BOOL postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::uint32_t sockReg) {
  Manager& m = mgr();
  if (hwnd == HWND_BROADCAST) {
    std::lock_guard lock(m.mu);
    for (HWND h : find(m.desktop)->children) {
      Window* w = find(h);
      if (w == nullptr || w->thread == nullptr) continue;
      QueuedMsg q;
      q.msg = MSG{h, msg, wParam, lParam, 0, {}};
      fillTimeAndPos(q.msg);
      w->thread->posted.push_back(q);
      wake(*w->thread);
    }
    return TRUE;
  }
  if (hwnd == nullptr) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  // The time comes from the tick clock, as Windows stamps a post: a precise read was the costliest
  // part of a post.
  QueuedMsg q;
  q.msg = MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(clock::nowMsCoarse()), {}};
  q.sockReg = sockReg;
  // The window posted to last from this thread: while no window has gone away since (the epoch
  // stands), it still lives on the same thread, and the post needs only that queue's lock.
  PostTarget* last = t_postTargetGone ? nullptr : &t_postTarget;
  if (last != nullptr && last->hwnd == hwnd && last->thread) {
    ThreadState& ts = *last->thread;
    bool stands = false;
    bool wakeOwner = false;
    {
      // The epoch is read under the queue's lock: a window that goes away bumps it before it
      // purges this queue under the same lock, so a message is either purged or not queued.
      std::lock_guard postedLock(ts.posted.mu);
      if (m.procEpoch.load(std::memory_order_acquire) == last->epoch) {
        stands = true;
        q.msg.pt = cursorNow();
        ts.posted.ring.push_back(q);
        ++ts.posted.pushes;
        ts.posted.noteFilledLocked();
        wakeOwner = ts.posted.ownerWaits;
        ts.posted.ownerWaits = false;
      }
    }
    if (stands) {
      if (wakeOwner) {
        // The owner set ownerWaits with mu held and keeps it until it sleeps: taking mu here
        // makes sure it is asleep before the notification.
        { std::lock_guard lock(m.mu); }
        ts.cv.notify_all();
      }
      return TRUE;
    }
  }
  std::shared_ptr<ThreadState> sleeper;
  {
    std::lock_guard lock(m.mu);
    Window* w = find(hwnd);
    if (w == nullptr || w->thread == nullptr) {
      if (last != nullptr) {
        last->hwnd = nullptr;
        last->thread.reset();
      }
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (last != nullptr) {
      last->hwnd = hwnd;
      last->epoch = m.procEpoch.load(std::memory_order_relaxed);
      last->thread = w->thread;
    }
    q.msg.pt = m.cursor;
    PostedQueue& posted = w->thread->posted;
    std::lock_guard postedLock(posted.mu);
    posted.ring.push_back(q);
    ++posted.pushes;
    posted.noteFilledLocked();
    posted.ownerWaits = false;
    if (w->thread->waiters > 0) sleeper = w->thread;
  }
  // Woken after the lock is released, so that the owner does not wake into a held lock.
  if (sleeper) sleeper->cv.notify_all();
  return TRUE;
}

// Drops what the queues hold for a window that is going away (mu held).
void purgeWindowLocked(Window& w) {
  ThreadState* ts = w.thread.get();
  if (ts == nullptr) return;
  HWND h = w.hwnd;
  ts->posted.eraseIf([h](const QueuedMsg& q) { return q.msg.hwnd == h; });
  std::erase_if(ts->input, [h](const InputEvent& e) { return e.target == h; });
  for (auto it = ts->timers.begin(); it != ts->timers.end();) {
    if (it->second->hwnd == h) {
      ts->timerOrder.erase({it->second->due, it->second->seq, it->second.get()});
      it = ts->timers.erase(it);
    } else {
      ++it;
    }
  }
  ts->needPaint.erase(key(h));
  if (ts->hoverWnd == h) {
    ts->hoverWnd = nullptr;
    ts->hoverDue = -1;
  }
  for (auto it = ts->sent.begin(); it != ts->sent.end();) {
    if ((*it)->hwnd == h) {
      (*it)->failed = true;
      completeSent(*it, 0);
      it = ts->sent.erase(it);
    } else {
      ++it;
    }
  }
}

void raiseWinEventLocked(DWORD event, HWND hwnd, LONG idObject, LONG idChild) {
  Manager& m = mgr();
  if (m.winEventHooks.empty()) return;
  // Who raised it: the process and thread of the window it is about, as GetWindowThreadProcessId
  // answers (another process's window changes in that process, whoever asked for the change); a
  // change of one of this process's windows is raised by the thread that made it. An event about
  // no window of the model comes from the system, outside this process.
  const DWORD me = GetCurrentThreadId();
  const DWORD self = GetCurrentProcessId();
  Window* w = find(hwnd);
  const DWORD pid = w == nullptr ? 0 : w->fakePid != 0 ? w->fakePid : self;
  const bool ownProcess = pid == self;
  const DWORD wtid = w == nullptr ? 0 : w->fakeTid != 0 ? w->fakeTid : w->tid;
  const DWORD raiser = ownProcess ? me : wtid;
  for (auto& h : m.winEventHooks) {
    if (event < h->eventMin || event > h->eventMax) continue;
    if (h->process != 0 && h->process != pid) continue;
    if (h->thread != 0 && h->thread != wtid) continue;
    if ((h->flags & WINEVENT_SKIPOWNPROCESS) && ownProcess) continue;
    if ((h->flags & WINEVENT_SKIPOWNTHREAD) && ownProcess && h->ownerTid == me) continue;
    ThreadState* ts = threadOf(h->ownerTid);
    if (ts == nullptr) continue;
    ts->winEvents.push_back(WinEventItem{h->proc, reinterpret_cast<HWINEVENTHOOK>(h->handle), event,
                                         hwnd, raiser, static_cast<DWORD>(nowMs()), idObject, idChild});
    ts->incoming.store(true, std::memory_order_relaxed);
    wake(*ts);
  }
}

}  // namespace qev::win32::user

using namespace qev::win32::user;

// ---------------------------------------------------------------------------------------------

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return postMessage(hWnd, Msg, wParam, lParam);
}
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return postMessage(hWnd, Msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  ThreadState* ts = threadOf(idThread);
  if (ts == nullptr) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  QueuedMsg q;
  q.msg = MSG{nullptr, Msg, wParam, lParam, 0, {}};
  fillTimeAndPos(q.msg);
  ts->posted.push_back(q);
  wake(*ts);
  return TRUE;
}
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(idThread, Msg, wParam, lParam);
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return sendMessage(hWnd, Msg, wParam, lParam);
}
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return sendMessage(hWnd, Msg, wParam, lParam);
}

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT /*fuFlags*/,
                            UINT uTimeout, PDWORD_PTR lpdwResult) {
  bool ok = true;
  LRESULT r = sendTimeout(hWnd, Msg, wParam, lParam, uTimeout, &ok);
  if (!ok) return 0;
  if (lpdwResult != nullptr) *lpdwResult = static_cast<DWORD_PTR>(r);
  return 1;
}
LRESULT SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                            UINT uTimeout, PDWORD_PTR lpdwResult) {
  return SendMessageTimeoutW(hWnd, Msg, wParam, lParam, fuFlags, uTimeout, lpdwResult);
}

BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Manager& m = mgr();
  std::shared_ptr<ThreadState> owner;
  {
    std::lock_guard lock(m.mu);
    Window* w = find(hWnd);
    if (w == nullptr || w->thread == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    owner = w->thread;
    if (owner->tid != GetCurrentThreadId()) {
      auto s = std::make_shared<SentMsg>();
      s->hwnd = hWnd;
      s->msg = Msg;
      s->wParam = wParam;
      s->lParam = lParam;
      s->noReply = true;
      owner->sent.push_back(s);
      owner->incoming.store(true, std::memory_order_relaxed);
      wake(*owner);
      return TRUE;
    }
  }
  callWindowProc(hWnd, Msg, wParam, lParam);
  return TRUE;
}
BOOL SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendNotifyMessageW(hWnd, Msg, wParam, lParam);
}

BOOL InSendMessage() {
  auto ts = currentThread();
  std::lock_guard lock(mgr().mu);
  return !ts->inSend.empty() && ts->inSend.back()->sender != nullptr;
}

BOOL ReplyMessage(LRESULT lResult) {
  auto ts = currentThread();
  std::lock_guard lock(mgr().mu);
  if (ts->inSend.empty() || ts->inSend.back()->done) return FALSE;
  completeSent(ts->inSend.back(), lResult);
  return TRUE;
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  return getMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  return getMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  return peekMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  return peekMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

namespace {

// Whether anything of the mask waits (mu held). Sent messages are handled by the caller first.
DWORD queueStatusLocked(ThreadState& ts, std::int64_t now) {
  DWORD s = 0;
  syncTakenLocked(ts);
  if (!ts.posted.taken.empty() || !ts.posted.empty()) s |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (auto& e : ts.input) s |= (e.message >= WM_KEYFIRST && e.message <= WM_KEYLAST) ? QS_KEY
                                 : e.message == WM_MOUSEMOVE                         ? QS_MOUSEMOVE
                                                                                     : QS_MOUSEBUTTON;
  if (ts.quit) s |= QS_POSTMESSAGE;
  if (!ts.needPaint.empty()) s |= QS_PAINT;
  if (!ts.timerOrder.empty() && std::get<0>(*ts.timerOrder.begin()) <= now) s |= QS_TIMER;
  if (ts.hoverWnd != nullptr && ts.hoverDue >= 0 && ts.hoverDue <= now) s |= QS_TIMER;
  if (!ts.sent.empty()) s |= QS_SENDMESSAGE;
  return s;
}

}  // namespace

BOOL WaitMessage() {
  auto ts = currentThread();
  std::unique_lock lock(mgr().mu);
  for (;;) {
    handleIncoming(*ts, lock);
    if (queueStatusLocked(*ts, nowMs()) != 0) return TRUE;
    waitLocked(*ts, lock, nextDueLocked(*ts));
  }
}

DWORD GetQueueStatus(UINT flags) {
  auto ts = currentThread();
  std::lock_guard lock(mgr().mu);
  return (queueStatusLocked(*ts, nowMs()) & flags) << 16 | (queueStatusLocked(*ts, nowMs()) & flags);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                  DWORD dwWakeMask, DWORD dwFlags) {
  // Kernel waits and the queue have no common wait primitive here: poll the handles in short
  // slices while sleeping on the queue, backing off to 20 ms.
  auto ts = currentThread();
  std::int64_t deadline = dwMilliseconds == INFINITE ? -1 : nowMs() + dwMilliseconds;
  std::int64_t slice = 1;
  for (;;) {
    if (nCount > 0) {
      DWORD r = WaitForMultipleObjects(nCount, pHandles, (dwFlags & MWMO_WAITALL) ? TRUE : FALSE, 0);
      if (r != WAIT_TIMEOUT) return r;
    }
    std::unique_lock lock(mgr().mu);
    handleIncoming(*ts, lock);
    if (queueStatusLocked(*ts, nowMs()) & dwWakeMask) return WAIT_OBJECT_0 + nCount;
    std::int64_t now = nowMs();
    if (deadline >= 0 && now >= deadline) return WAIT_TIMEOUT;
    std::int64_t due = nextDueLocked(*ts);
    if (nCount > 0) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
      slice = std::min<std::int64_t>(slice * 2, 20);
      continue;
    }
    if (deadline >= 0 && (due < 0 || deadline < due)) due = deadline;
    waitLocked(*ts, lock, due);
  }
}
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask) {
  return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask,
                                     fWaitAll ? MWMO_WAITALL : 0);
}

namespace {

// Character of a key for TranslateMessage (US layout), 0 when none.
wchar_t charOfKey(UINT vk, bool shift, bool caps) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<wchar_t>((shift != caps) ? vk : vk + 32);
  if (vk >= '0' && vk <= '9') {
    static const wchar_t shifted[] = L")!@#$%^&*(";
    return shift ? shifted[vk - '0'] : static_cast<wchar_t>(vk);
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<wchar_t>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return L' ';
    case VK_RETURN: return L'\r';
    case VK_BACK: return 8;
    case VK_TAB: return L'\t';
    case VK_ESCAPE: return 27;
    case VK_OEM_MINUS: return shift ? L'_' : L'-';
    case VK_OEM_PLUS: return shift ? L'+' : L'=';
    case VK_OEM_COMMA: return shift ? L'<' : L',';
    case VK_OEM_PERIOD: return shift ? L'>' : L'.';
    case VK_OEM_2: return shift ? L'?' : L'/';
    case VK_OEM_1: return shift ? L':' : L';';
    case VK_MULTIPLY: return L'*';
    case VK_ADD: return L'+';
    case VK_SUBTRACT: return L'-';
    case VK_DIVIDE: return L'/';
    case VK_DECIMAL: return L'.';
    default: return 0;
  }
}

}  // namespace

BOOL TranslateMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr) return FALSE;
  if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN) return FALSE;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  UINT vk = static_cast<UINT>(lpMsg->wParam);
  wchar_t ch = charOfKey(vk, shift, caps);
  if (ctrl && vk >= 'A' && vk <= 'Z') ch = static_cast<wchar_t>(vk - 'A' + 1);
  if (ch == 0) return FALSE;
  UINT charMsg = lpMsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // As on Windows, the character goes to the queue of the thread that translates its key (which
  // took the key message, even for a window of another thread), ahead of everything there: it is
  // the next message that thread gets.
  auto ts = currentThread();
  if (ts == nullptr) return FALSE;
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  Window* w = find(lpMsg->hwnd);
  if (w == nullptr || w->thread == nullptr) return FALSE;
  QueuedMsg q;
  q.msg = MSG{lpMsg->hwnd, charMsg, static_cast<WPARAM>(ch), lpMsg->lParam, lpMsg->time, lpMsg->pt};
  ts->posted.taken.push_front(q);  // this thread's own part, ahead of its queue
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* lpMsg) { return dispatch(lpMsg); }
LRESULT DispatchMessageW(const MSG* lpMsg) { return dispatch(lpMsg); }

void PostQuitMessage(int nExitCode) {
  auto ts = currentThread();
  std::lock_guard lock(mgr().mu);
  ts->quit = true;
  ts->quitCode = nExitCode;
  wake(*ts);
}

UINT RegisterWindowMessageW(LPCWSTR lpString) {
  if (lpString == nullptr || *lpString == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring k(lpString);
  for (auto& c : k) c = static_cast<wchar_t>(std::towlower(c));
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  auto it = m.registeredMessages.find(k);
  if (it != m.registeredMessages.end()) return it->second;
  if (m.nextRegisteredMessage == 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  UINT id = m.nextRegisteredMessage++;
  m.registeredMessages[k] = id;
  return id;
}
UINT RegisterWindowMessageA(LPCSTR lpString) {
  if (lpString == nullptr) return RegisterWindowMessageW(nullptr);
  return RegisterWindowMessageW(fromAnsi(lpString).c_str());
}

DWORD GetMessagePos() {
  auto ts = currentThread();
  std::lock_guard lock(mgr().mu);
  return static_cast<DWORD>(MAKELONG(ts->lastPos.x, ts->lastPos.y));
}

LONG GetMessageTime() {
  auto ts = currentThread();
  std::lock_guard lock(mgr().mu);
  return static_cast<LONG>(ts->lastTime);
}

// ---------------------------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  Manager& m = mgr();
  auto me = currentThread();
  std::lock_guard lock(m.mu);
  std::shared_ptr<ThreadState> ts = me;
  if (hWnd != nullptr) {
    Window* w = find(hWnd);
    if (w == nullptr || w->thread == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->thread != me) {  // Windows times only the calling thread's windows
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    ts = w->thread;
  } else if (nIDEvent == 0 || ts->timers.find({0, nIDEvent}) == ts->timers.end()) {
    nIDEvent = m.nextThreadTimerId++;
  }
  if (uElapse < USER_TIMER_MINIMUM) uElapse = USER_TIMER_MINIMUM;
  if (uElapse > USER_TIMER_MAXIMUM) uElapse = USER_TIMER_MAXIMUM;
  auto& slot = ts->timers[{key(hWnd), nIDEvent}];
  if (slot) ts->timerOrder.erase({slot->due, slot->seq, slot.get()});
  else slot = std::make_shared<Timer>();
  slot->hwnd = hWnd;
  slot->id = nIDEvent;
  slot->period = uElapse;
  slot->proc = lpTimerFunc;
  slot->due = nowMs() + uElapse;
  slot->seq = ++m.timerSeq;
  ts->timerOrder.insert({slot->due, slot->seq, slot.get()});
  wake(*ts);
  return hWnd != nullptr ? (nIDEvent != 0 ? nIDEvent : 1) : nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  Manager& m = mgr();
  auto me = currentThread();
  std::lock_guard lock(m.mu);
  ThreadState* ts = me.get();
  if (hWnd != nullptr) {
    Window* w = find(hWnd);
    if (w == nullptr || w->thread == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    ts = w->thread.get();
  }
  auto it = ts->timers.find({key(hWnd), uIDEvent});
  if (it == ts->timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ts->timerOrder.erase({it->second->due, it->second->seq, it->second.get()});
  ts->timers.erase(it);
  // A WM_TIMER already taken by PeekMessage(PM_NOREMOVE) is not queued: nothing else to drop.
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Hooks

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE /*hmod*/, DWORD dwThreadId) {
  if (idHook != WH_GETMESSAGE && idHook != WH_CALLWNDPROC) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (lpfn == nullptr) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  auto h = std::make_shared<Hook>();
  h->handle = m.nextHookHandle;
  m.nextHookHandle += 2;
  h->type = idHook;
  h->proc = lpfn;
  h->tid = dwThreadId;
  m.hooks.push_back(h);
  m.hookCount.store(static_cast<int>(m.hooks.size()), std::memory_order_release);
  return reinterpret_cast<HHOOK>(h->handle);
}
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  return SetWindowsHookExW(idHook, lpfn, hmod, dwThreadId);
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  HOOKPROC next = nullptr;
  {
    Manager& m = mgr();
    std::lock_guard lock(m.mu);
    DWORD tid = GetCurrentThreadId();
    int type = -100;
    bool after = false;
    for (auto it = m.hooks.rbegin(); it != m.hooks.rend(); ++it) {
      if (after) {
        if ((*it)->type == type && ((*it)->tid == 0 || (*it)->tid == tid)) {
          next = (*it)->proc;
          break;
        }
      } else if (reinterpret_cast<HHOOK>((*it)->handle) == hhk) {
        type = (*it)->type;
        after = true;
      }
    }
  }
  return next != nullptr ? next(nCode, wParam, lParam) : 0;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  auto it = std::find_if(m.hooks.begin(), m.hooks.end(),
                         [hhk](auto& h) { return reinterpret_cast<HHOOK>(h->handle) == hhk; });
  if (it == m.hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  m.hooks.erase(it);
  m.hookCount.store(static_cast<int>(m.hooks.size()), std::memory_order_release);
  return TRUE;
}

HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE /*hmodWinEventProc*/,
                              WINEVENTPROC pfnWinEventProc, DWORD idProcess, DWORD idThread,
                              DWORD dwFlags) {
  if (pfnWinEventProc == nullptr || eventMin > eventMax || (dwFlags & WINEVENT_INCONTEXT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto ts = currentThread();
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  auto h = std::make_shared<WinEventHook>();
  h->handle = m.nextHookHandle;
  m.nextHookHandle += 2;
  h->eventMin = eventMin;
  h->eventMax = eventMax;
  h->proc = pfnWinEventProc;
  h->process = idProcess;
  h->thread = idThread;
  h->flags = dwFlags;
  h->ownerTid = ts->tid;
  m.winEventHooks.push_back(h);
  return reinterpret_cast<HWINEVENTHOOK>(h->handle);
}

BOOL UnhookWinEvent(HWINEVENTHOOK hWinEventHook) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  auto it = std::find_if(m.winEventHooks.begin(), m.winEventHooks.end(), [&](auto& h) {
    return reinterpret_cast<HWINEVENTHOOK>(h->handle) == hWinEventHook;
  });
  if (it == m.winEventHooks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  m.winEventHooks.erase(it);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Test pump

std::size_t qev::win32::desktop::pumpPending() {
  std::size_t n = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (msg.message == WM_QUIT) break;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++n;
  }
  return n;
}

namespace qev::win32::desktop {

void setSendHold(std::function<void(HWND)> hold) {
  std::lock_guard lock(qev::win32::user::g_sendHoldMu);
  qev::win32::user::g_sendHold = std::move(hold);
}

}  // namespace qev::win32::desktop
