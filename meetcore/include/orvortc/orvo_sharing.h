// Sharing object of a meeting: the local screen share and remote shares.
//
// Owned by its OrvoMeeting and ended by OrvoMeeting::destroy; callers never free it. Operations may
// be called from any thread. Callbacks and screen-capture observer calls arrive on the engine's
// event thread, never inside the call that caused them; setting a callback or observer waits for
// a call in progress on another thread to the one it replaces.
#pragma once

#include <cstdint>

#include "orvortc/orvo_stats.h"
#include "orvortc/rtc_devices.h"
#include "orvortc/rtc_types.h"

namespace orvortc {

class OrvoSharing {
 public:
  class Callback {
   public:
    virtual void onSharingStartResult(int result) { (void)result; }
    virtual void onSharingCaptureStateChanged(int state, int reason) { (void)state, (void)reason; }
    virtual void onSharingSubscribeResult(uint64_t userId, int result) { (void)userId, (void)result; }
    // Entry states: 0 started, 1 paused, 2 running, 3 no change, 4 stopped.
    virtual void onUserSharingStateChanged(const UserSharingState* entries, int count) { (void)entries, (void)count; }
    virtual void onFirstSharingDataReceived(uint64_t userId) { (void)userId; }
    virtual void onFirstSharingFrameRendered(uint64_t userId) { (void)userId; }
    virtual ~Callback() = default;
  };

  virtual void setCallback(Callback* cb) = 0;
  virtual int setShareMode(bool mode) = 0;
  // `sink` (may be null) receives the local share's own frames and must outlive the share.
  virtual int start(RtcRenderSink* sink, const ScreenShareConfig* cfg) = 0;
  virtual int stop() = 0;
  virtual int pause() = 0;
  virtual int resume() = 0;
  virtual int subscribe(uint64_t userId, void* target) = 0;  // target: RtcRenderSink* or window
  virtual int unsubscribe(uint64_t userId) = 0;
  // The engine's screen-source object (capture controller); may be null; not owned by the caller.
  virtual IScreenSource* getCaptureController() = 0;
  virtual void setScreenCaptureObserver(ScreenCaptureObserver* observer) = 0;  // null removes it

 protected:
  virtual ~OrvoSharing() = default;
};

}  // namespace orvortc
