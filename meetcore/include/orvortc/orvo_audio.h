// Audio object of a meeting.
//
// Owned by its OrvoMeeting and ended by OrvoMeeting::destroy; callers never free it. Operations may
// be called from any thread. Callbacks arrive on the engine's event thread, never inside the call
// that caused them; setCallback and setAudioIndicator wait for a call in progress on another thread
// to the object they replace.
#pragma once

#include <cstdint>

#include "orvortc/orvo_stats.h"
#include "orvortc/rtc_devices.h"

namespace orvortc {

// Device types of the audio device events.
inline constexpr int kAudioDeviceMicrophone = 1;
inline constexpr int kAudioDeviceSpeaker = 2;

class OrvoAudio {
 public:
  class Callback {
   public:
    virtual void onAudioEvent1(int32_t) {}
    virtual void onAudioEvent2(int32_t, int32_t, int32_t) {}
    virtual void onAudioEvent3(int32_t, int32_t) {}
    virtual void onAudioEvent4(int32_t, int32_t) {}
    virtual void onAudioEvent5(int32_t, int32_t, int32_t) {}
    virtual void onAudioEvent6(int32_t, int32_t) {}
    // deviceState 0: active or added; any other value: gone.
    virtual void onAudioDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {
      (void)deviceId, (void)deviceType, (void)deviceState;
    }
    virtual void onAudioDefaultDeviceChanged(const char* deviceId, int deviceType) { (void)deviceId, (void)deviceType; }
    virtual void onAudioEvent9(int32_t, int32_t) {}
    virtual void onAudioEvent10(int32_t, int32_t) {}
    virtual ~Callback() = default;
  };

  virtual int setCallback(Callback* cb) = 0;  // returns 0
  virtual int startAudio() = 0;
  virtual int muteAudio() = 0;
  virtual int unmuteAudio() = 0;
  // maxSize and maxTime -1: no limit.
  virtual int startAudioDump(const char* path, int maxSize, int maxTime) = 0;
  virtual int stopAudioDump() = 0;
  virtual int startSoundCardShare() = 0;
  virtual int stopSoundCardShare() = 0;
  // From then on the levels of the speaking members arrive on the indicator; null removes it.
  virtual void setAudioIndicator(AudioIndicator* indicator) = 0;
  // The engine's device manager, not owned by the caller.
  virtual IAudioDeviceManager* getAudioDeviceManager() = 0;
  // Stops receiving a remote member's audio (never the local user's).
  virtual int unsubscribeUserAudio(uint64_t userId) = 0;

 protected:
  virtual ~OrvoAudio() = default;
};

}  // namespace orvortc
