// Whiteboard object of a meeting.
//
// Owned by its OrvoMeeting and ended by OrvoMeeting::destroy; callers never free it. Operations may
// be called from any thread. The engine's whiteboard exists only while the meeting is joined:
// fetch it afresh for every use.
#pragma once

#include "orvortc/rtc_whiteboard.h"

namespace orvortc {

class OrvoWhiteboard {
 public:
  // Hands the owner's 64-bit user id (decimal text) to the meeting's whiteboard engine; -4 when
  // the meeting has none, else the engine's result.
  virtual int selectWhiteboard(const char* ownerUserId) = 0;
  // The engine's whiteboard of the meeting's session; null when there is none.
  virtual RtcWhiteboard* getRtcWhiteboard() = 0;

 protected:
  virtual ~OrvoWhiteboard() = default;
};

}  // namespace orvortc
