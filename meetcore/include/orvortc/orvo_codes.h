// Meeting states, reasons and result codes of the meeting core.
#pragma once

namespace orvortc {

// Meeting state, as reported by OrvoMeeting::Callback::onMeetingStateChanged and answered by
// OrvoMeeting::getMeetingState.
enum OrvoMeetingState : int {
  kMeetingStateIdle = 0,          // before any join
  kMeetingStateJoining = 1,       // set by a successful join
  kMeetingStateJoined = 2,        // in the meeting with media
  kMeetingStateLocked = 3,        // after a lock-status update: locked
  kMeetingStateUnlocked = 4,      // after a lock-status update: joined and unlocked
  kMeetingStateReconnecting = 5,  // network lost, the engine retries
  kMeetingStateReconnected = 6,   // network back
  kMeetingStateFailed = 7,        // the join or the meeting failed; the reason says why
  kMeetingStateLeft = 8,          // left, or closed by the server (reason kReasonServerClosed)
};

// True for the states in which the local user is in the meeting.
constexpr bool isInMeetingState(int state) {
  return state == kMeetingStateJoined || state == kMeetingStateLocked ||
         state == kMeetingStateUnlocked || state == kMeetingStateReconnected;
}

// Reasons that come with states 7 and 8 (any other engine code may come too).
enum OrvoMeetingReason : int {
  kReasonNone = 0,
  kReasonServerUnreachable = -103,
  kReasonKicked = -104,          // the local user was removed
  kReasonServerClosed = -151,    // state 8: the server closed the meeting
  kReasonJoinTimeout = -152,
  kReasonTokenRefused = -301,
};

// Result codes of the core's own checks; every other non-zero result is the engine's, unchanged.
enum OrvoMeetResult : int {
  kOrvoOk = 0,
  kOrvoInvalidArgument = -2,      // a required record or pointer is null
  kOrvoEmptyText = -3,            // publish: empty topic or text
  kOrvoNoWhiteboardEngine = -4,   // selectWhiteboard without a whiteboard engine
  kOrvoNotFound = -8,             // unsubscribe/unbind of nothing: harmless for callers
  kOrvoCameraStartFailed = -401,  // onVideoStartResult: the camera could not start
};

}  // namespace orvortc
