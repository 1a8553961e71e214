// Audio requests of the meeting control (host mutes, speaker control, status uploads) and the four
// audio events the host sends. Requests are called on the UI thread; the relays on the library's.
#pragma once

#include <cstdint>
#include <string>

class qevWebsocketWraper;

namespace Halvora {

class IQevAudioController {
 public:
  // Implemented by the hub, which posts each event to the UI thread.
  class CallBack {
   public:
    virtual void OnMuteMicrophone() = 0;
    virtual void OnRequestOpenMicrophone() = 0;
    virtual void OnCloseSpeaker() = 0;
    virtual void OnRequestOpenSpeaker() = 0;

   protected:
    ~CallBack() = default;
  };

  virtual void SetCallBack(CallBack* callBack) = 0;
  virtual void Reset() = 0;
  virtual int MuteAllAudioStreams() = 0;
  virtual int MuteAudioStream(uint64_t userId) = 0;
  virtual int UnMuteAllAudioStreams() = 0;
  virtual int RequestOpenMicrophone(uint64_t userId) = 0;
  virtual void UploadMicrophoneStatus(const std::string& status) = 0;
  virtual void UploadSpeakerStatus(const std::string& status) = 0;
  virtual void CloseSpeakerAll() = 0;
  virtual void OpenSpeakerAll() = 0;
  virtual void CloseSpeaker(const std::string& userId) = 0;
  virtual void UnMuteAll(int unused) = 0;
  virtual bool CheckMicrophonePermission(const std::string& deviceId) = 0;

 protected:
  // Owned and deleted by the hub through its own type.
  ~IQevAudioController() = default;
};

class qevAudioControllerImpl : public IQevAudioController {
 public:
  void SetCallBack(CallBack* callBack) override { callBack_ = callBack; }
  void Reset() override {}
  // Results are fixed: requests report nothing, sent or dropped.
  int MuteAllAudioStreams() override;
  int MuteAudioStream(uint64_t userId) override;
  int UnMuteAllAudioStreams() override;
  int RequestOpenMicrophone(uint64_t userId) override;
  void UploadMicrophoneStatus(const std::string& status) override;
  void UploadSpeakerStatus(const std::string& status) override;
  void CloseSpeakerAll() override;
  void OpenSpeakerAll() override;
  void CloseSpeaker(const std::string& userId) override;
  void UnMuteAll(int unused) override;
  bool CheckMicrophonePermission(const std::string& deviceId) override;

  // Relays of the bridge, on the library's thread.
  virtual void OnMuteMicrophone();
  virtual void OnRequestOpenMicrophone();
  virtual void OnCloseSpeaker();
  virtual void OnRequestOpenSpeaker();

  // Set by the bridge; null detaches.
  void SetWebsocketWraper(qevWebsocketWraper* wraper) { wraper_ = wraper; }

  virtual ~qevAudioControllerImpl() = default;

 private:
  CallBack* callBack_ = nullptr;
  qevWebsocketWraper* wraper_ = nullptr;
};

}  // namespace Halvora
