// The project clock: CLOCK_MONOTONIC, or a manual time that tests advance.
#include "win32/clock.h"
#include "win32/timed_waits.h"

#include "futex.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qev::win32::clock {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manualNs{0};
// Where the advances so far take the manual clock (under the listeners' lock): concurrent advances
// add up, each stepping the clock through the due points on its way.
std::int64_t g_goalNs = 0;
// Added to CLOCK_MONOTONIC on the real clock: after a manual period that ran ahead, the real clock
// goes on from where the manual one stood, so that project time never runs backwards.
std::atomic<std::int64_t> g_realOffsetNs{0};
// Bumped on every change of the clock; sleepers wait on it.
std::atomic<std::uint32_t> g_generation{0};

struct Listeners {
  std::mutex mutex;
  std::condition_variable idle;
  std::condition_variable handled;  // a due point moved or went
  struct Entry {
    std::shared_ptr<std::function<void()>> fn;  // null: a due point only (a sleep)
    Duration deadline;  // of the timed wait the listener belongs to; max() for other listeners
    Duration due;       // when its owner has work (a wait's end, a timer's run); max(): none
    std::thread::id owner;  // the thread that handles the due point
    bool wait = false;      // the owner is blocked in a wait (or sleep) of this library until `due`
  };
  std::map<ListenerId, Entry> entries;
  ListenerId nextId = 1;
  int notifying = 0;
  std::thread::id notifier;
};

Listeners& listeners() {
  static Listeners* l = new Listeners;  // outlives static destructors of other units
  return *l;
}

std::int64_t realNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void changed() {
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  detail::futexWake(&g_generation, INT32_MAX);
  Listeners& l = listeners();
  std::vector<std::shared_ptr<std::function<void()>>> copy;
  {
    std::lock_guard lock(l.mutex);
    for (auto& [id, e] : l.entries) copy.push_back(e.fn);
    ++l.notifying;
    l.notifier = std::this_thread::get_id();
  }
  for (auto& fn : copy)
    if (fn) (*fn)();
  {
    std::lock_guard lock(l.mutex);
    if (--l.notifying == 0) l.notifier = std::thread::id();
  }
  l.idle.notify_all();
}

}  // namespace

Duration now() {
  return Duration(g_manual.load(std::memory_order_acquire)
                      ? g_manualNs.load(std::memory_order_acquire)
                      : realNs() + g_realOffsetNs.load(std::memory_order_acquire));
}

std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now()).count());
}

std::uint64_t nowMsCoarse() {
  if (g_manual.load(std::memory_order_acquire)) return nowMs();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  const std::int64_t ns = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec +
                          g_realOffsetNs.load(std::memory_order_acquire);
  return static_cast<std::uint64_t>(ns / 1000000);
}

bool isManual() { return g_manual.load(std::memory_order_acquire); }

void useManual() { useManual(now()); }

void useManual(Duration start) {
  {
    std::lock_guard lock(listeners().mutex);
    g_manualNs.store(start.count(), std::memory_order_release);
    g_goalNs = start.count();
    g_manual.store(true, std::memory_order_release);
  }
  changed();
  listeners().handled.notify_all();
}

void useReal() {
  if (isManual()) {
    const std::int64_t ahead = g_manualNs.load(std::memory_order_acquire) - realNs();
    if (ahead > g_realOffsetNs.load(std::memory_order_acquire))
      g_realOffsetNs.store(ahead, std::memory_order_release);
  }
  g_manual.store(false, std::memory_order_release);
  changed();
  listeners().handled.notify_all();
}

namespace {

// Whether `owner` is blocked in a wait of this library that does not end by `at` (lock held).
bool blockedPast(const Listeners& l, std::thread::id owner, std::int64_t at) {
  for (const auto& [id, e] : l.entries)
    if (e.wait && e.owner == owner && e.due.count() > at) return true;
  return false;
}

}  // namespace

// As a real clock passes them: the time stops at each due point inside the advance, in order, the
// listeners hear of it, and the clock goes on once the owners of the due points there have
// handled them (a waiter woke, a timer ran and set its next run), so that each sees its own time.
// Due points of the calling thread are not waited for (it is busy here), nor those that were
// overdue before the advance began (their owner is late, not waiting for this time).
void advance(Duration d) {
  if (!isManual() || d.count() <= 0) return;
  Listeners& l = listeners();
  const std::thread::id me = std::this_thread::get_id();
  std::int64_t goal = 0, from = 0;
  {
    std::lock_guard lock(l.mutex);
    from = g_manualNs.load(std::memory_order_acquire);
    g_goalNs = std::max(g_goalNs, from) + d.count();
    goal = g_goalNs;
  }
  for (;;) {
    std::int64_t step = 0;
    {
      std::lock_guard lock(l.mutex);
      const std::int64_t at = g_manualNs.load(std::memory_order_acquire);
      if (!isManual() || at >= goal) return;
      step = goal;
      for (const auto& [id, e] : l.entries)
        if (e.due.count() > at && e.due.count() < step) step = e.due.count();
      g_manualNs.store(step, std::memory_order_release);
    }
    changed();
    if (step >= goal) return;
    std::unique_lock lock(l.mutex);
    l.handled.wait(lock, [&] {
      if (!isManual() || g_manualNs.load(std::memory_order_acquire) != step) return true;  // moved by another
      for (const auto& [id, e] : l.entries) {
        if (e.due.count() <= from || e.due.count() > step || e.owner == me) continue;
        // A timer's owner blocked in a wait that goes on past this time cannot run it now.
        if (!e.wait && blockedPast(l, e.owner, step)) continue;
        return false;
      }
      return true;
    });
  }
}

namespace {

ListenerId add(std::function<void()> onChange, Duration deadline, Duration due, bool wait) {
  Listeners& l = listeners();
  std::lock_guard lock(l.mutex);
  const ListenerId id = l.nextId++;
  auto fn = onChange ? std::make_shared<std::function<void()>>(std::move(onChange)) : nullptr;
  l.entries.emplace(id, Listeners::Entry{std::move(fn), deadline, due, std::this_thread::get_id(), wait});
  return id;
}

}  // namespace

ListenerId addListener(std::function<void()> onChange) {
  return add(std::move(onChange), Duration::max(), Duration::max(), false);
}

ListenerId addWaitListener(Duration deadline, std::function<void()> onChange) {
  return add(std::move(onChange), deadline, deadline, true);
}

void setDue(ListenerId id, Duration due) {
  Listeners& l = listeners();
  {
    std::lock_guard lock(l.mutex);
    auto it = l.entries.find(id);
    if (it == l.entries.end()) return;
    it->second.due = due;
    it->second.owner = std::this_thread::get_id();
  }
  l.handled.notify_all();
}

namespace {
Duration earliestOf(Duration Listeners::Entry::*field) {
  Listeners& l = listeners();
  std::lock_guard lock(l.mutex);
  Duration earliest = Duration::max();
  for (auto& [id, e] : l.entries) earliest = std::min(earliest, e.*field);
  return earliest;
}
}  // namespace

Duration earliestDue() { return earliestOf(&Listeners::Entry::due); }

Duration earliestTimedWait() { return earliestOf(&Listeners::Entry::deadline); }

void removeListener(ListenerId id) {
  Listeners& l = listeners();
  std::unique_lock lock(l.mutex);
  l.entries.erase(id);
  l.handled.notify_all();
  // A listener being called on another thread must finish before its owner goes away.
  if (l.notifier != std::this_thread::get_id()) {
    l.idle.wait(lock, [&] { return l.notifying == 0; });
  }
}

void sleepUntil(Duration deadline) {
  // On the manual clock the deadline is a due point: an advance stops there until this sleep ends
  // (a sleep without end marks the thread as blocked).
  const ListenerId due = isManual() ? add(nullptr, Duration::max(), deadline, true) : 0;
  for (;;) {
    const std::uint32_t gen = g_generation.load(std::memory_order_acquire);
    if (now() >= deadline) break;
    if (isManual()) {
      detail::futexWait(&g_generation, gen, nullptr);
    } else {
      const timespec abs = detail::monotonicAt(deadline.count());
      detail::futexWait(&g_generation, gen, &abs);
    }
  }
  if (due != 0) removeListener(due);
}

}  // namespace qev::win32::clock

namespace qev::win32::detail {

timespec monotonicAt(std::int64_t deadlineNs) {
  std::int64_t ns = deadlineNs - clock::g_realOffsetNs.load(std::memory_order_acquire);
  if (ns < 0) ns = 0;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace qev::win32::detail
