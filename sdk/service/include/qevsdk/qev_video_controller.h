// Meeting-control requests about members' cameras and video layouts, the local camera status
// upload, the host's two camera requests, and the local camera probe. Requests on the UI thread;
// the relays on the library's threads.
#pragma once

#include <cstdint>
#include <string>

class qevWebsocketWraper;

namespace Halvora {

class IQevVideoController {
 public:
  // Implemented by the hub, which posts each event to the UI thread.
  class CallBack {
   public:
    virtual void OnMuteCamera() = 0;
    virtual void OnRequestOpenCamera() = 0;

   protected:
    ~CallBack() = default;
  };

  virtual ~IQevVideoController() = default;
  virtual void SetCallBack(CallBack* callBack) = 0;
  virtual int SetFocusLayout(uint64_t userId) = 0;
  virtual int MuteVideoStream(uint64_t userId) = 0;
  virtual int RequestOpenCamera(uint64_t userId) = 0;
  virtual int SetSpeakerLayOut(uint64_t userId, bool apply) = 0;
  virtual int CancelSpeakerLayout(uint64_t userId) = 0;
  virtual int CancelFocusLayout(uint64_t userId) = 0;
  virtual void Reset() = 0;
  virtual void uploadCameraStatus(const std::string& status, int streamId) = 0;
  virtual bool IsCameraAvailable() = 0;
};

class qevVideoControllerImpl : public IQevVideoController {
 public:
  void SetCallBack(CallBack* callBack) override { callBack_ = callBack; }
  // Results are fixed: requests report nothing, sent or dropped.
  int SetFocusLayout(uint64_t userId) override;
  int MuteVideoStream(uint64_t userId) override;
  int RequestOpenCamera(uint64_t userId) override;
  int SetSpeakerLayOut(uint64_t userId, bool apply) override;
  int CancelSpeakerLayout(uint64_t userId) override;
  int CancelFocusLayout(uint64_t userId) override;
  void Reset() override {}
  void uploadCameraStatus(const std::string& status, int streamId) override;
  // True exactly when a capture device exists and can be bound.
  bool IsCameraAvailable() override;

  // Relays of the bridge, on the library's thread.
  virtual void OnMuteCamera();
  virtual void OnRequestOpenCamera();

  // Set by the bridge; null detaches.
  void SetWebsocketWraper(qevWebsocketWraper* wraper) { wraper_ = wraper; }

  // -1 no device matches the id (by the end of its display name) or the probe cannot run; 0 found
  // (and, unless checkOnly, started and stopped); 1 found but cannot be bound; 2 found but busy.
  // Blocks while it opens the camera: callers use it on explicit camera actions only.
  static int GetCameraState(const std::wstring& deviceId, bool checkOnly);

 private:
  CallBack* callBack_ = nullptr;
  qevWebsocketWraper* wraper_ = nullptr;
};

}  // namespace Halvora
