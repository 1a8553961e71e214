// Broadcast messages to the meeting and the server's sensitive-word check. Requests on the UI
// thread; the relays on the library's. A word check is matched by the caller's request id only.
#pragma once

#include <cstdint>

class qevWebsocketWraper;

namespace Halvora {

class IQevBroadcastService {
 public:
  // Implemented by the hub, which posts each event to the UI thread.
  class CallBack {
   public:
    // senderId: the sender's user id (decimal text) as the signalling server names it.
    virtual void OnBroadcastMessage(const char* senderId, const char* message) = 0;
    virtual void OnCheckSensitiveWordsResult(uint64_t requestId, const char* result) = 0;

   protected:
    ~CallBack() = default;
  };

  virtual void BroadcastMessage(const char* message) = 0;
  virtual void CheckSensitiveWords(uint64_t requestId, int kind, const char* text) = 0;
  virtual void SetCallBack(CallBack* callBack) = 0;
  virtual void Reset() = 0;

 protected:
  // Owned and deleted by the hub through its own type.
  ~IQevBroadcastService() = default;
};

class qevBroadcastServiceImpl : public IQevBroadcastService {
 public:
  void BroadcastMessage(const char* message) override;
  void CheckSensitiveWords(uint64_t requestId, int kind, const char* text) override;
  void SetCallBack(CallBack* callBack) override { callBack_ = callBack; }
  void Reset() override {}

  // Relays of the bridge, on the library's thread.
  void OnBroadcastMessage(const char* senderId, const char* message);
  void OnCheckSensitiveWordsResult(uint64_t requestId, const char* result);

  // Set by the bridge; null detaches.
  void SetWebsocketWraper(qevWebsocketWraper* wraper) { wraper_ = wraper; }

  virtual ~qevBroadcastServiceImpl() = default;

 private:
  CallBack* callBack_ = nullptr;
  qevWebsocketWraper* wraper_ = nullptr;
};

}  // namespace Halvora
