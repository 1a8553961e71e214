// Tunables of the remote-input host. Compile-time values; none is read from a settings file.
#pragma once

#include <cstddef>

namespace fenn::config {

// Version the host reports in its crash report (four numbers).
inline constexpr const char* kHostVersion = "1.0.0.1";
// File name prefix of the crash report.
inline constexpr const char* kCrashFilePrefix = "fennhost_crash_";
// Heart-beat timer period, milliseconds. Tests of the host process may shorten it with
// FENN_HEARTBEAT_PERIOD_MS (50 to 1000).
inline constexpr int kHeartBeatPeriodMs = 1000;
// Ticks without a HeartBeat command that each still send a "HeartBeat" event; the next one ends
// the host.
inline constexpr int kHeartBeatTicks = 6;
// Longest wait of one event for a free slot, milliseconds; the event is lost after it.
inline constexpr int kEventWaitMs = 1000;
// Longest wait of one log piece for a free slot, milliseconds; the rest of its line is dropped
// after it, so a parent that stops reading the log cannot stall the host's threads.
inline constexpr int kLogPieceWaitMs = 1000;
// Longest PID= and MID= values (decimal digits only); they go into object and file names.
inline constexpr std::size_t kMaxPidDigits = 10;
inline constexpr std::size_t kMaxMidDigits = 20;
// Largest wheel delta one mouse command may carry, in notches; larger ones are cut to it.
inline constexpr float kMaxWheelNotches = 1000.0f;

}  // namespace fenn::config
