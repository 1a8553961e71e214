// The host's event sink, handed to the SDK by InitSDK, and the records some events carry.
//
// The host owns the sink; the SDK never deletes it. Every call but OnVideoStart arrives on the
// thread that called InitSDK; OnVideoStart comes from the engine's frame thread. Data passed to a
// call belongs to the SDK and is valid only during the call.
//
// The seven operations are the sink's whole layout, in this order: no virtual destructor, so a
// host built against this header and the SDK agree on every slot.
#pragma once

#include <cstddef>
#include <cstdint>

class qevSdkEventCallBack {
 public:
  virtual void OnJoinedMeeting() = 0;
  // `data` per code (QevSdkEvent): a UTF-8 or JSON text, a record, a pointer to a number, a small
  // number in the pointer's place, or null.
  virtual void OnMeetingEvent(int code, void* data) = 0;
  virtual void OnLeaveMeeting() = 0;
  virtual void OnError(int code, const char* utf8Text) = 0;
  // One packed I420 frame: Y (w*h), then U and V ((w/2)*(h/2) each); size its byte count.
  virtual void OnVideoStart(int width, int height, int size, void* frame) = 0;
  // Atom SDK mode only.
  virtual void OnToolbarRequest() = 0;
  virtual void OnMeetingControlRequest() = 0;

 protected:
  ~qevSdkEventCallBack() = default;
};

// Codes of OnMeetingEvent.
enum QevSdkEvent : int {
  kQevEventInit = 0,                // "init"
  kQevEventHostPage = 1,            // MeetingWindowRequest
  kQevEventVotePage = 2,            // MeetingWindowRequest
  kQevEventSettingPage = 3,         // MeetingWindowRequest
  kQevEventFeedbackPage = 4,        // MeetingWindowRequest
  kQevEventDeviceList = 5,          // JSON text
  kQevEventMicrophoneChanged = 6,   // null
  kQevEventSpeakerChanged = 7,      // null
  kQevEventCameraChanged = 8,       // 1 or 0 in the pointer's place (engine), null (window)
  kQevEventPlayoutVolume = 9,       // DeviceVolumeReport
  kQevEventRecordVolume = 10,       // DeviceVolumeReport
  kQevEventKickedOff = 11,          // UTF-8 text
  kQevEventMeetingControlPage = 12, // decimal text
  kQevEventCameraState = 13,        // pointer to a 32-bit state
  kQevEventWindowSize = 14,
  kQevEventWindowRect = 15,
  kQevEventWindowShown = 16,        // 0 or 1 in the pointer's place
  kQevEventWaitingRoom = 17,        // text, or null from the window
  kQevEventJoined = 18,             // null
  kQevEventWindowNotice = 19,       // null
  kQevEventLeftForDispatch = 20,    // null
  kQevEventDocOpenResult = 21,      // JSON text
  kQevEventDocDownloadProgress = 22,// JSON text
  kQevEventLeftForRejoin = 23,      // join text
  kQevEventLeftForDetail = 24,      // detail text
  kQevEventLeftNoWindow = 25,       // null
  kQevEventProjectionEnded = 26,    // text
  kQevEventMetrics = 27,            // JSON text
};

// Data of events 9 and 10: 1,024 zero-filled bytes; the level (volume x 100, truncated) as a
// little-endian int32, then the device id as a NUL-terminated text in the system code page.
struct DeviceVolumeReport {
  int32_t level;
  char deviceId[1020];
};
static_assert(sizeof(DeviceVolumeReport) == 1024);

// Data of events 1-4: what the main window asks the host to show. Handles are 32-bit values.
struct MeetingWindowRequest {
  uint32_t videoViewWindow;
  int32_t left, top, right, bottom;
  uint32_t mainWindow;
  char16_t url[1024];  // UTF-16, NUL-terminated
};
static_assert(sizeof(MeetingWindowRequest) == 2072);
