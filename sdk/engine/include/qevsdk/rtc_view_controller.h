// RtcViewController: how the media engine wrapper reports engine events upwards (the SDK's API
// object implements it).
//
// Threading: OrvoMeetEngine calls every operation on the SDK's UI thread, in the order the events
// were posted, except onAuthFailure, which joinMeeting calls directly on its caller's (the UI)
// thread. Texts live only during the call. The list, statistics and level operations run under
// the wrapper's statistics lock: copy what you keep and do not call back into the wrapper's
// statistics paths from them.
//
// Slots are fixed: the destructor first, then 44 operations with empty default bodies (slots 37
// and 38 answer true), so an implementer overrides only what it needs.
#pragma once

#include <cstdint>
#include <string>

#include "orvortc/rtc_types.h"

// Region of the local screen capture, by value.
struct ScreenCaptureRegion {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const ScreenCaptureRegion&, const ScreenCaptureRegion&) = default;
};

class RtcViewController {
 public:
  virtual ~RtcViewController() = default;                                                 // 0
  virtual void onMeetingStateChanged(int state, int reason) { (void)state, (void)reason; }  // 1
  // Null ids when the list is empty.
  virtual void onActiveSpeakerListChanged(const uint64_t* ids, int count) { (void)ids, (void)count; }  // 2
  virtual void onAuthFailure(int result) { (void)result; }  // 3
  virtual void onViewEvent4() {}                            // 4
  virtual void onViewEvent5() {}                            // 5
  virtual void onViewEvent6() {}                            // 6
  virtual void onViewEvent7() {}                            // 7
  virtual void onViewEvent8() {}                            // 8
  virtual void onViewEvent9() {}                            // 9
  virtual void onViewEvent10() {}                           // 10
  virtual void onUserVideoStreamStart(uint64_t userId, int streamId, int value) {
    (void)userId, (void)streamId, (void)value;
  }                                                                                           // 11
  virtual void onUserVideoStreamStop(uint64_t userId, int streamId) { (void)userId, (void)streamId; }  // 12
  virtual void onVideoCaptureStateChanged(int streamId, const std::string& deviceId, int state) {
    (void)streamId, (void)deviceId, (void)state;
  }                                                                                   // 13
  virtual void onVideoStartResult(int streamId, int result) { (void)streamId, (void)result; }  // 14
  virtual void onSharingStartResult(bool success) { (void)success; }                  // 15
  virtual void onUserSharingStateChanged(uint64_t userId, int state, int value) {
    (void)userId, (void)state, (void)value;
  }                                                                                   // 16
  virtual void onViewEvent17() {}                                                     // 17
  virtual void onViewEvent18() {}                                                     // 18
  virtual void onMeetingCloseResult(int result) { (void)result; }                     // 19
  virtual void onViewEvent20() {}                                                     // 20
  virtual void onViewEvent21() {}                                                     // 21
  virtual void onViewEvent22() {}                                                     // 22
  virtual void onViewEvent23() {}                                                     // 23
  virtual void onAudioDeviceStateChanged(const std::string& deviceId, int deviceType, int deviceState) {
    (void)deviceId, (void)deviceType, (void)deviceState;
  }  // 24
  virtual void onAudioDefaultDeviceChanged(const std::string& deviceId, int deviceType) {
    (void)deviceId, (void)deviceType;
  }  // 25
  virtual void onVideoDeviceStateChanged(const std::string& deviceId, int deviceType, int deviceState) {
    (void)deviceId, (void)deviceType, (void)deviceState;
  }                                  // 26
  virtual void onViewEvent27() {}    // 27
  virtual void onViewEvent28() {}    // 28
  virtual void onViewEvent29() {}    // 29
  virtual void onViewEvent30() {}    // 30
  virtual void onViewEvent31() {}    // 31
  virtual void onViewEvent32() {}    // 32
  virtual void onViewEvent33() {}    // 33
  virtual void onViewEvent34() {}    // 34
  virtual void onUserMessage(uint64_t userId, const uint8_t* data, int length) {
    (void)userId, (void)data, (void)length;
  }  // 35
  // Never reached: the wrapper's network callback is not registered with the core.
  virtual void onNetworkTestComplete(int a, int b, int c, int d) { (void)a, (void)b, (void)c, (void)d; }  // 36
  virtual bool onViewEvent37() { return true; }  // 37
  virtual bool onViewEvent38() { return true; }  // 38
  // Null entries when the list is empty.
  virtual void onNetworkQuality(const orvortc::NetworkQualityEntry* entries, int count) {
    (void)entries, (void)count;
  }                                                                              // 39
  virtual void onMediaStats(const orvortc::MeetingMediaStats* stats) { (void)stats; }  // 40
  // Null entries when the list is empty.
  virtual void onAudioLevels(const orvortc::AudioLevelEntry* entries, int count) { (void)entries, (void)count; }  // 41
  virtual void onTopicMessage(const std::string& topic, uint64_t userId, const std::string& body) {
    (void)topic, (void)userId, (void)body;
  }                                                                            // 42
  virtual void onScreenCaptureRegionChanged(ScreenCaptureRegion region) { (void)region; }  // 43
  virtual void onEngineError(int code) { (void)code; }                         // 44
  // The local share's capture ended without a stop from here (its capture host died): reason is the
  // engine's, never 0.
  virtual void onSharingCaptureEnded(int reason) { (void)reason; }  // 45
};
