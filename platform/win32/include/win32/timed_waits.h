// Timed waits on the project clock (win32/clock.h): their deadlines, for tests that drive the manual
// clock.
#pragma once

#include "win32/clock.h"

#pragma GCC visibility push(default)

namespace qev::win32::clock {

// A listener that a timed wait ending at deadline registers (see earliestTimedWait).
ListenerId addWaitListener(Duration deadline, std::function<void()> onChange);

// Test aid: the earliest deadline of the timed waits on kernel objects now in progress
// (Duration::max() if none). A wait's deadline is fixed from the clock when the wait starts, so a
// test that advances the manual clock before the code under test waits would move the deadline
// with it; waiting until the expected deadline shows here closes that gap.
Duration earliestTimedWait();

}  // namespace qev::win32::clock

#pragma GCC visibility pop
