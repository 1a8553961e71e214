// The meeting object of the meeting core and its start-up and join records.
//
// Made by createOrvoMeeting (orvo_meet.h) and ended only by destroy(), which also ends every
// sub-object. Operations may be called from any thread, but not from inside one of the meeting's
// own callbacks for destroy(). Callbacks arrive on the engine's event thread, in the order the
// engine produced them, never inside the call that caused them; texts and buffers they carry are
// valid only during the call. setCallback waits for a call in progress on another thread to the
// callback it replaces. After destroy() returns no callback of the meeting arrives.
#pragma once

#include <cstdint>

#include "orvortc/orvo_audio.h"
#include "orvortc/orvo_codes.h"
#include "orvortc/orvo_message.h"
#include "orvortc/orvo_network.h"
#include "orvortc/orvo_role.h"
#include "orvortc/orvo_sharing.h"
#include "orvortc/orvo_stats.h"
#include "orvortc/orvo_video.h"
#include "orvortc/orvo_whiteboard.h"
#include "orvortc/rtc_types.h"

namespace orvortc {

// Start-up record; texts need to live only during init, and a null text counts as empty.
struct OrvoMeetingInitConfig {
  const char* appId;
  const char* serverUrl;
  const char* metricsServer;  // may be null: no metrics configuration is sent
  int32_t settingA;
  int32_t settingB;
  int32_t settingC;
  const char* proxyType;  // "socks5" or "http"; null or empty: no proxy
  const char* proxyHost;
  uint16_t proxyPort;
  const char* proxyUser;
  const char* proxyPassword;
};

// Join record; texts need to live only during join.
struct OrvoMeetingJoinConfig {
  const char* token;
  const char* meetingId;
  int32_t joinMode;
  alignas(8) uint64_t userId;
  uint8_t joinFlag;
  const char* userName;
  const char* userData;  // may be null
  int32_t trailingSetting;
};

class OrvoMeeting {
 public:
  class Callback {
   public:
    // States and reasons of orvo_codes.h.
    virtual void onMeetingStateChanged(int state, int reason) { (void)state, (void)reason; }
    virtual void onMeetingEvent2(int32_t, int32_t) {}
    virtual void onMeetingEvent3(int32_t, int32_t) {}
    virtual void onMeetingEvent4(int32_t, int32_t) {}
    virtual void onMeetingCloseResult(int result) { (void)result; }
    virtual void onMeetingEvent6(int32_t) {}
    virtual void onMeetingEvent7(int32_t) {}
    virtual void onMeetingEvent8(int32_t, int32_t, int32_t) {}
    virtual void onMeetingEvent9(int32_t, int32_t) {}
    virtual void onMeetingEvent10(int32_t) {}
    virtual void onMeetingEvent11(int32_t, int32_t) {}
    virtual void onActiveSpeakerListChanged(const uint64_t* ids, int count) { (void)ids, (void)count; }
    // A non-zero reason is an engine error.
    virtual void onMediaStateChanged(int mediaState, int reason) { (void)mediaState, (void)reason; }
    virtual ~Callback() = default;
  };

  virtual int setCallback(Callback* cb) = 0;
  // Starts (or restarts) the engine with the record; returns the engine's result.
  virtual int init(const OrvoMeetingInitConfig* cfg) = 0;
  // Success: state 1 at once and 0; the outcome (2 or 7) follows through the callback.
  virtual int join(const OrvoMeetingJoinConfig* cfg) = 0;
  // Leaves and resets the local media state; state 8 follows through the callback.
  virtual int leave() = 0;
  virtual int updateUserName(const char* name) = 0;
  virtual int getMeetingState() = 0;
  // Sub-objects, owned by the meeting; never freed by callers.
  virtual OrvoAudio* getAudio() = 0;
  virtual OrvoVideo* getVideo() = 0;
  virtual OrvoSharing* getSharing() = 0;
  virtual OrvoWhiteboard* getWhiteboard() = 0;
  virtual OrvoMessage* getMessage() = 0;
  virtual OrvoRole* getRole() = 0;
  // Forwards the option unchanged to the engine (26: maximum simulcast layers, int32).
  virtual int setOption(int optionId, const void* value, int size) = 0;
  virtual int setMediaStatsObserver(MeetingStatsObserver* observer) = 0;  // null removes it
  virtual int sendFeedback(const OrvoFeedback* feedback) = 0;
  // Ends the engine (its threads are joined) and deletes the meeting with its sub-objects.
  virtual void destroy() = 0;
  virtual int lock() = 0;    // state 3 follows on the lock-status update
  virtual int unlock() = 0;  // state 4 follows on the lock-status update

 protected:
  virtual ~OrvoMeeting() = default;
};

}  // namespace orvortc
