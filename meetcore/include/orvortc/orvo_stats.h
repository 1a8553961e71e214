// Observers of statistics, audio levels and the local screen capture.
//
// Callbacks arrive on the engine's event thread, in order; the records they point to are valid only
// during the call. Replacing or removing an observer waits for a call to it in progress on another
// thread, so it may be freed once the replacing call returns.
#pragma once

#include <cstdint>

#include "orvortc/rtc_types.h"

namespace orvortc {

class MeetingStatsObserver {
 public:
  virtual void onMediaStats(const MeetingMediaStats* stats) { (void)stats; }
  virtual void onNetworkQuality(const NetworkQualityEntry* entries, int count) { (void)entries, (void)count; }
  virtual ~MeetingStatsObserver() = default;
};

class AudioIndicator {
 public:
  virtual void onAudioLevels(const AudioLevelEntry* entries, int count) { (void)entries, (void)count; }
  virtual ~AudioIndicator() = default;
};

class ScreenCaptureObserver {
 public:
  virtual void onCaptureRegionChanged(int32_t x, int32_t y, int32_t width, int32_t height) {
    (void)x, (void)y, (void)width, (void)height;
  }
  virtual void onCaptureEvent2(int32_t, int32_t, int32_t, int32_t, int32_t) {}
  virtual void onCaptureVisibility(int visible, int unused) { (void)visible, (void)unused; }
  virtual void onScreenCaptureEvent(int type, int a, int b) { (void)type, (void)a, (void)b; }
  virtual ~ScreenCaptureObserver() = default;
};

}  // namespace orvortc
