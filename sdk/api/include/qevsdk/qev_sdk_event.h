/* The host's event sink, handed to the SDK by InitSDK, and the records some events carry.
 *
 * The host owns the sink; the SDK never deletes it and stops calling it once ReleaseSDK has
 * returned 0. Every call but OnVideoStart arrives on the thread that called InitSDK; OnVideoStart
 * comes from the engine's frame thread. Data passed to a call belongs to the SDK and is valid only
 * during the call: copy what you keep.
 *
 * The seven operations are the sink's whole layout, in this order: no virtual destructor, so a
 * host built against this header and the SDK agree on every slot. A C host builds the same object
 * by hand: a struct whose first member points to a table of seven functions in this order, each
 * taking the sink as its first argument (qevSdkEventCallBackVtbl below). The SDK needs no type
 * information of the host's class: a sink of any class name works.
 *
 * Inside a callback the SDK is on the stack beneath it. InitSDK, ReleaseSDK, JoinMeeting,
 * WirelessScreen and InvokeNativeCmd("notify_leave_meeting") called from a callback are refused
 * with kQevSdkInCallback and change nothing: call them after the callback has returned (post a
 * message to yourself). Every other export may be called from a callback. */
#ifndef QEVSDK_QEV_SDK_EVENT_H
#define QEVSDK_QEV_SDK_EVENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
class qevSdkEventCallBack {
 public:
  // Once per join, when the meeting view is entered; event 18 follows.
  virtual void OnJoinedMeeting() = 0;
  // `data` per code (QevSdkEvent): a UTF-8 or JSON text, a record, a pointer to a number, a small
  // number in the pointer's place, or null.
  virtual void OnMeetingEvent(int code, void* data) = 0;
  // The meeting has been left (by the user, the server, an error or a refused connection).
  virtual void OnLeaveMeeting() = 0;
  // A failure: a refused join description (1058), a meeting or connection error, a refused
  // command; the text is UTF-8, possibly empty.
  virtual void OnError(int code, const char* utf8Text) = 0;
  // One packed I420 frame: Y (w*h), then U and V ((w/2)*(h/2) each); size its byte count.
  virtual void OnVideoStart(int width, int height, int size, void* frame) = 0;
  // Atom SDK mode only: the toolbar's and the more-menu's requests for the host's pages.
  virtual void OnToolbarRequest() = 0;
  virtual void OnMeetingControlRequest() = 0;

 protected:
  ~qevSdkEventCallBack() = default;
};
#define QEVSDK_ENUM(name) enum name : int
#define QEVSDK_STATIC_ASSERT(e) static_assert(e, #e)
typedef char16_t QevSdkChar16;
#else
typedef struct qevSdkEventCallBack qevSdkEventCallBack;
/* The C form of the sink: the same seven slots, the sink itself as the first argument. */
typedef struct qevSdkEventCallBackVtbl {
  void (*OnJoinedMeeting)(qevSdkEventCallBack* self);
  void (*OnMeetingEvent)(qevSdkEventCallBack* self, int code, void* data);
  void (*OnLeaveMeeting)(qevSdkEventCallBack* self);
  void (*OnError)(qevSdkEventCallBack* self, int code, const char* utf8Text);
  void (*OnVideoStart)(qevSdkEventCallBack* self, int width, int height, int size, void* frame);
  void (*OnToolbarRequest)(qevSdkEventCallBack* self);
  void (*OnMeetingControlRequest)(qevSdkEventCallBack* self);
} qevSdkEventCallBackVtbl;
struct qevSdkEventCallBack {
  const qevSdkEventCallBackVtbl* vtbl;
};
#define QEVSDK_ENUM(name) enum name
#define QEVSDK_STATIC_ASSERT(e) _Static_assert(e, #e)
typedef uint16_t QevSdkChar16;
#endif

/* Results of the exports besides 0 and -1. */
QEVSDK_ENUM(QevSdkResult){
  /* Called from inside a callback of the SDK: refused, nothing changed. */
  kQevSdkInCallback = -2,
  /* InitSDK: the SDK's resources (the "skin" folder with its layouts and language packages) are
     neither beside libQevSdk.so nor beside the host program. No API object was made. */
  kQevSdkNoResources = -3,
};

/* Codes of OnMeetingEvent. Only the codes marked "text" carry characters; the others must not be
   read as text. */
QEVSDK_ENUM(QevSdkEvent){
  kQevEventInit = 0,                 /* text "init": the join description was taken */
  kQevEventHostPage = 1,             /* MeetingWindowRequest */
  kQevEventVotePage = 2,             /* MeetingWindowRequest */
  kQevEventSettingPage = 3,          /* MeetingWindowRequest */
  kQevEventFeedbackPage = 4,         /* MeetingWindowRequest */
  kQevEventDeviceList = 5,           /* JSON text */
  kQevEventMicrophoneChanged = 6,    /* null */
  kQevEventSpeakerChanged = 7,       /* null */
  kQevEventCameraChanged = 8,        /* 1 or 0 in the pointer's place (engine), null (window) */
  kQevEventPlayoutVolume = 9,        /* DeviceVolumeReport */
  kQevEventRecordVolume = 10,        /* DeviceVolumeReport */
  kQevEventKickedOff = 11,           /* UTF-8 text */
  kQevEventMeetingControlPage = 12,  /* decimal text */
  kQevEventCameraState = 13,         /* address of an int32_t: 0 available, 1 occupied */
  kQevEventWindowSize = 14,          /* address of an int32_t: the meeting window's handle */
  kQevEventWindowRect = 15,          /* address of an int32_t of the window's own; nothing to read */
  kQevEventWindowShown = 16,         /* address of an int32_t: 0 minimised, 1 restored */
  kQevEventWaitingRoom = 17,         /* text, or null from the window */
  kQevEventJoined = 18,              /* null */
  kQevEventWindowNotice = 19,        /* null */
  kQevEventLeftForDispatch = 20,     /* null */
  kQevEventDocOpenResult = 21,       /* JSON text */
  kQevEventDocDownloadProgress = 22, /* JSON text */
  kQevEventLeftForRejoin = 23,       /* join text */
  kQevEventLeftForDetail = 24,       /* detail text */
  kQevEventLeftNoWindow = 25,        /* null */
  kQevEventProjectionEnded = 26,     /* text */
  kQevEventMetrics = 27,             /* JSON text */
};

/* Data of events 9 and 10: 1,024 zero-filled bytes; the level (volume x 100, truncated) as a
   little-endian int32, then the device id as a NUL-terminated text in the system code page. */
typedef struct DeviceVolumeReport {
  int32_t level;
  char deviceId[1020];
} DeviceVolumeReport;
QEVSDK_STATIC_ASSERT(sizeof(DeviceVolumeReport) == 1024);

/* Data of events 1-4: what the main window asks the host to show. Handles are 32-bit values. */
typedef struct MeetingWindowRequest {
  uint32_t videoViewWindow;
  int32_t left, top, right, bottom;
  uint32_t mainWindow;
  QevSdkChar16 url[1024]; /* UTF-16, NUL-terminated */
} MeetingWindowRequest;
QEVSDK_STATIC_ASSERT(sizeof(MeetingWindowRequest) == 2072);

#undef QEVSDK_ENUM
#undef QEVSDK_STATIC_ASSERT

#endif
