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
// Added to CLOCK_MONOTONIC on the real clock: after a manual period that ran ahead, the real clock
// goes on from where the manual one stood, so that project time never runs backwards.
std::atomic<std::int64_t> g_realOffsetNs{0};
// Bumped on every change of the clock; sleepers wait on it.
std::atomic<std::uint32_t> g_generation{0};

struct Listeners {
  std::mutex mutex;
  std::condition_variable idle;
  struct Entry {
    std::shared_ptr<std::function<void()>> fn;
    Duration deadline;  // of the timed wait the listener belongs to; max() for other listeners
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
  for (auto& fn : copy) (*fn)();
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
  g_manualNs.store(start.count(), std::memory_order_release);
  g_manual.store(true, std::memory_order_release);
  changed();
}

void useReal() {
  if (isManual()) {
    const std::int64_t ahead = g_manualNs.load(std::memory_order_acquire) - realNs();
    if (ahead > g_realOffsetNs.load(std::memory_order_acquire))
      g_realOffsetNs.store(ahead, std::memory_order_release);
  }
  g_manual.store(false, std::memory_order_release);
  changed();
}

void advance(Duration d) {
  if (!isManual() || d.count() <= 0) return;
  g_manualNs.fetch_add(d.count(), std::memory_order_acq_rel);
  changed();
}

ListenerId addListener(std::function<void()> onChange) { return addWaitListener(Duration::max(), std::move(onChange)); }

ListenerId addWaitListener(Duration deadline, std::function<void()> onChange) {
  Listeners& l = listeners();
  std::lock_guard lock(l.mutex);
  const ListenerId id = l.nextId++;
  l.entries.emplace(id, Listeners::Entry{std::make_shared<std::function<void()>>(std::move(onChange)), deadline});
  return id;
}

Duration earliestTimedWait() {
  Listeners& l = listeners();
  std::lock_guard lock(l.mutex);
  Duration earliest = Duration::max();
  for (auto& [id, e] : l.entries) earliest = std::min(earliest, e.deadline);
  return earliest;
}

void removeListener(ListenerId id) {
  Listeners& l = listeners();
  std::unique_lock lock(l.mutex);
  l.entries.erase(id);
  // A listener being called on another thread must finish before its owner goes away.
  if (l.notifier != std::this_thread::get_id()) {
    l.idle.wait(lock, [&] { return l.notifying == 0; });
  }
}

void sleepUntil(Duration deadline) {
  for (;;) {
    const std::uint32_t gen = g_generation.load(std::memory_order_acquire);
    if (now() >= deadline) return;
    if (isManual()) {
      detail::futexWait(&g_generation, gen, nullptr);
    } else {
      const timespec abs = detail::monotonicAt(deadline.count());
      detail::futexWait(&g_generation, gen, &abs);
    }
  }
}

}  // namespace qev::win32::clock

namespace qev::win32::detail {

timespec monotonicAt(std::int64_t deadlineNs) {
  std::int64_t ns = deadlineNs - clock::g_realOffsetNs.load(std::memory_order_acquire);
  if (ns < 0) ns = 0;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace qev::win32::detail
