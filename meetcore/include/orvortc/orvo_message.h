// Message object of a meeting: topics published to the members of the meeting.
//
// Owned by its OrvoMeeting and ended by OrvoMeeting::destroy; callers never free it. Operations may
// be called from any thread. Callbacks arrive on the engine's event thread, never inside the call
// that caused them; their texts and buffers are valid only during the call.
#pragma once

#include <cstdint>

namespace orvortc {

class OrvoMessage {
 public:
  class Callback {
   public:
    virtual void onUserMessage(uint64_t userId, const void* data, int length) { (void)userId, (void)data, (void)length; }
    virtual void onMessageEvent2(int32_t, int32_t) {}
    // `body` has `bodyLength` bytes and is not zero-terminated.
    virtual void onTopicMessage(const char* topic, uint64_t userId, const char* body, int bodyLength, int64_t value) {
      (void)topic, (void)userId, (void)body, (void)bodyLength, (void)value;
    }
    virtual void onPublishTopicMessageFailed(const char* topic, int64_t value, int kind, int reason) {
      (void)topic, (void)value, (void)kind, (void)reason;
    }
    virtual void onMessageEvent5(int32_t, int32_t, int32_t) {}
    virtual void onUserCommand(uint64_t userId, const char* command, const void* data, int length) {
      (void)userId, (void)command, (void)data, (void)length;
    }
    virtual ~Callback() = default;
  };

  virtual int setCallback(Callback* cb) = 0;  // returns 0
  virtual int subscribe(const char* topic) = 0;
  virtual int unsubscribe(const char* topic) = 0;
  // -3 when the topic or the text is null or empty; publishes the text without its zero.
  virtual int publish(const char* topic, const char* text, int value) = 0;

 protected:
  virtual ~OrvoMessage() = default;
};

}  // namespace orvortc
