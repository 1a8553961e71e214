// The simulated media engine of a quiet meeting: members join at once, video frames come every
// 20 ms, and statistics and speaker reports stay away (an hour apart; a test pushes its own), so
// that only what a test does moves.
#pragma once

#include "orvortc/rtc_sim.h"

namespace qevtestbed {

inline void QuietSimulatedRoom() {
  orvortc::sim::reset();
  auto s = orvortc::sim::settings();
  s.joinDelayMs = 1;
  s.frameIntervalMs = 20;
  s.statsIntervalMs = 3600 * 1000;
  s.speakerIntervalMs = 3600 * 1000;
  orvortc::sim::configure(s);
}

}  // namespace qevtestbed
