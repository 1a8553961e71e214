// Tunables of the capture host. Compile-time values; none is read from a settings file.
#pragma once

namespace jix::config {

// Version the host reports in its crash report (four numbers).
inline constexpr const char* kHostVersion = "1.1.0.8";
// Heart-beat timer period, milliseconds. The parent answers each HeartBeat event. Tests of the
// host process may shorten it with JIX_HEARTBEAT_PERIOD_MS (50 to 1000).
inline constexpr int kHeartBeatPeriodMs = 1000;
// Ticks without a HeartBeat command after which the host ends (it ends on the next tick).
inline constexpr int kMaxMissedHeartBeats = 5;
// Longest wait of one event, frame or log piece for a free slot, milliseconds; a piece that
// waits longer is dropped, so a parent that stops reading cannot block the host's threads.
inline constexpr int kSlotWaitMs = 1000;

}  // namespace jix::config
