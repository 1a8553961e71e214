// The project clock: the one time base of tick counts, the performance counter, Sleep, wait
// time-outs and (on the windowing side) timers.
//
// It runs on CLOCK_MONOTONIC until a test switches it to manual; then it stands still until the
// test advances it. Advancing wakes every waiter whose deadline has passed: waits of this library
// register themselves, and other parts (timers) register a listener that is called after every
// change of the manual time. The clock is per process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace qev::win32::clock {

using Duration = std::chrono::nanoseconds;

// Time since an arbitrary origin (the boot of the machine on the real clock).
Duration now();
std::uint64_t nowMs();
// nowMs() read from the kernel's tick-based clock on the real clock: a few nanoseconds where a
// precise read costs tens, but it may stand up to one scheduler tick (a few ms) behind nowMs().
// For time stamps that Windows takes from its tick count as well (a posted message's time).
// On the manual clock it is nowMs().
std::uint64_t nowMsCoarse();

bool isManual();

// Switches to the manual clock, standing at start (default: the current real time, so that
// tick counts keep going up). Listeners are notified.
void useManual();
void useManual(Duration start);
// Back to the real clock; waiters are woken so that they recompute their deadlines.
void useReal();

// Moves the manual clock forward (no effect on the real clock) and notifies listeners. As a real
// clock would, it passes through the due points inside the advance in order (timed waits, sleeps,
// and the timers of threads that keep a schedule: see win32/timed_waits.h), each at its own time.
void advance(Duration d);
inline void advanceMs(std::uint64_t ms) { advance(std::chrono::milliseconds(ms)); }

// Listeners run on the thread that changed the clock, after the change, without any lock of the
// clock held; they may call now() but must not block for long. The id removes the listener.
using ListenerId = std::uint64_t;
ListenerId addListener(std::function<void()> onChange);
void removeListener(ListenerId id);

// Sleeps until the project clock reaches deadline (a time as now() reports it); on the manual
// clock this returns only after an advance to deadline, which waits there until the sleeper woke.
// Used for Sleep() and by timer threads.
void sleepUntil(Duration deadline);
// Test aid: Sleep calls made on the manual clock so far (each counted once its deadline is fixed),
// so that a test advances the clock only once the code under test sleeps.
unsigned manualSleepCalls();

// Test scope: manual clock for the lifetime of the object, real clock again afterwards.
class ManualScope {
 public:
  ManualScope() { useManual(); }
  explicit ManualScope(Duration start) { useManual(start); }
  ~ManualScope() { useReal(); }
  ManualScope(const ManualScope&) = delete;
  ManualScope& operator=(const ManualScope&) = delete;
};

}  // namespace qev::win32::clock

#pragma GCC visibility pop
