// Video object of a meeting: local cameras, remote video subscriptions and rendering.
//
// Stream addressing: a stream id above 0 addresses that capture stream; any other id (0, -1) the
// default video. Render targets (void*) are an RtcRenderSink* or a window handle (a small integer
// below 2^32); a sink must outlive its subscription (unsubscribe waits for a frame in progress).
//
// Owned by its OrvoMeeting and ended by OrvoMeeting::destroy; callers never free it. Operations may
// be called from any thread. Callbacks arrive on the engine's event thread, never inside the call
// that caused them; frames arrive on the engine's render thread.
#pragma once

#include <cstdint>

#include "orvortc/rtc_devices.h"
#include "orvortc/rtc_types.h"

namespace orvortc {

// Camera device type of onVideoDeviceStateChanged.
inline constexpr int kVideoDeviceCamera = 1;
// Capture state of onVideoCaptureStateChanged: the camera is taken by another program.
inline constexpr int kVideoCaptureSuspended = 2;

class OrvoVideo {
 public:
  class Callback {
   public:
    virtual void onVideoStartResult(int streamId, int result) { (void)streamId, (void)result; }
    virtual void onVideoSubscribeResult(uint64_t userId, int streamId, int result) {
      (void)userId, (void)streamId, (void)result;
    }
    // Entry states: 0 or 2 started, 1 or 4 stopped, 3 no change.
    virtual void onUserVideoStateChanged(const UserVideoState* entries, int count) { (void)entries, (void)count; }
    virtual void onFirstVideoDataReceived(uint64_t userId, int streamId) { (void)userId, (void)streamId; }
    virtual void onFirstVideoFrameRendered(uint64_t userId, int streamId) { (void)userId, (void)streamId; }
    virtual void onVideoSnapshotCompleted(int32_t, int32_t, int32_t, int32_t, int32_t) {}
    virtual void onVideoCaptureStateChanged(int streamId, const char* deviceId, int state) {
      (void)streamId, (void)deviceId, (void)state;
    }
    // deviceState 0 added, 1 removed.
    virtual void onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {
      (void)deviceId, (void)deviceType, (void)deviceState;
    }
    virtual ~Callback() = default;
  };

  virtual void setCallback(Callback* cb) = 0;
  // Creates a capture stream on the device and writes its id (above 0).
  virtual int createVideoStream(const char* deviceId, int* streamId) = 0;
  virtual int setVideoCaptureDevice(int streamId, const char* deviceId) = 0;
  // Writes the device id (at most 255 characters and a zero) into buf.
  virtual int getVideoCaptureDevice(int streamId, char buf[kDeviceIdSize]) = 0;
  virtual int startVideo(int streamId, void* view, int profileType) = 0;
  virtual int startVideo(int streamId, void* view, const VideoProfile* profile) = 0;
  virtual int stopVideo(int streamId) = 0;
  // `processor` runs on the capture thread and must outlive its registration; passing null
  // waits for a frame in progress. kind 2 sets the engine's own flag; `unused` is not read.
  virtual int setExternalVideoProcessor(int streamId, int kind, RtcExternalVideoProcessor* processor,
                                        int unused) = 0;
  virtual int subscribe(uint64_t userId, int streamId, void* target, int profileType) = 0;
  virtual int unsubscribe(uint64_t userId, int streamId) = 0;  // -8: nothing to remove
  // Writes up to `capacity` started stream ids (above 0) of the user; returns the number written.
  virtual int getStreamIds(uint64_t userId, int* ids, int capacity) = 0;
  // Engine objects, not owned by the caller.
  virtual IVideoDeviceManager* getVideoDeviceManager() = 0;
  virtual IRenderBinding* getRenderBinding() = 0;

 protected:
  virtual ~OrvoVideo() = default;
};

}  // namespace orvortc
