// Timed waits on the project clock (win32/clock.h): their deadlines, for tests that drive the manual
// clock.
#pragma once

#include "win32/clock.h"

#pragma GCC visibility push(default)

namespace qev::win32::clock {

// A listener that a timed wait ending at deadline registers (see earliestTimedWait). Its deadline is
// a due point of the calling thread (see setDue) until the listener is removed; Duration::max():
// a wait without end, which only tells the clock that the thread is blocked.
ListenerId addWaitListener(Duration deadline, std::function<void()> onChange);

// Due points: the times at which a thread has work on the manual clock (a wait's end, a timer's
// next run). An advance stops at each one inside it, in order: it sets the time there, tells the
// listeners, and goes on once every due point at that time has been handled, that is removed or
// moved later by its owner, so that a repeating timer runs once per period, each run at its own
// time. setDue makes `due` the listener's due point (Duration::max(): none) and the calling thread
// its owner; a timer thread sets its next run after each run, and none while it cannot run (an
// advance would wait for it). Due points of the thread that advances are not waited for, nor those
// of a thread blocked in a wait of this library that lasts past the time the advance stands at.
void setDue(ListenerId id, Duration due);
// Test aid: the earliest due point of any kind (Duration::max() if none), so that a test advances
// only once a timer thread has set its next run.
Duration earliestDue();

// Test aid: the earliest deadline of the timed waits on kernel objects now in progress
// (Duration::max() if none). A wait's deadline is fixed from the clock when the wait starts, so a
// test that advances the manual clock before the code under test waits would move the deadline
// with it; waiting until the expected deadline shows here closes that gap.
Duration earliestTimedWait();

}  // namespace qev::win32::clock

#pragma GCC visibility pop
