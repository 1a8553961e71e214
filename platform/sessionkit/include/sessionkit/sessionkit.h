// The meeting-control library: signalling with the meeting server through plain C functions and
// one table of event callbacks. This is the project's own simulated library (see README.md).
//
// Every function takes the session handle first. A handle is an id, never an address: an unknown or
// closed handle is refused with MC_ERR_HANDLE. Texts are zero-terminated and copied before a call
// returns. Events arrive on the session's own thread, in order, never inside the call that caused
// them; each entry of the table gets its values and then the user value given with the table.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define SESSIONKIT_API __attribute__((visibility("default")))
#else
#define SESSIONKIT_API
#endif

#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t mc_handle;

enum {
  MC_OK = 0,
  MC_ERR_STATE = -1,      /* the session is not connected, or has left or ended */
  MC_ERR_ARGUMENT = -2,   /* a text is missing or malformed, or the address is not wss:// */
  MC_ERR_BUSY = -3,       /* already connecting or connected */
  MC_ERR_HANDLE = -4,     /* unknown or closed handle */
};

/* The library's log lines: (the user value, level text "D"/"I"/"W"/"E", message). */
typedef void (*mc_log_callback)(void* user, const char* level, const char* message);

/* Entries 0 to 75; a null entry is skipped. Values in order, then the user value. */
typedef struct EventCallBackTable {
  void (*OnConnectSuccess)(void* user);  /* 0 */
  void (*Reserved1)(void* user);  /* 1: not raised */
  void (*OnDisConnect)(int64_t, const char*, void* user);  /* 2 */
  void (*OnMuteMicrophone)(void* user);  /* 3 */
  void (*OnMuteCamera)(void* user);  /* 4 */
  void (*OnRequestOpenMicrophone)(void* user);  /* 5 */
  void (*OnRequestOpenCamera)(void* user);  /* 6 */
  void (*OnMeetingConfigUpdate)(const char*, void* user);  /* 7 */
  void (*OnMeetingControlSendSuccess)(const char*, void* user);  /* 8 */
  void (*OnMeetingControlSendFailed)(const char*, int64_t, const char*, void* user);  /* 9 */
  void (*OnMeetingTitleChanged)(const char*, void* user);  /* 10 */
  void (*OnSetSpeakerLayout)(const char*, const char*, int, void* user);  /* 11 */
  void (*OnSetFocusLayout)(const char*, const char*, void* user);  /* 12 */
  void (*OnCancelSpeakerLayout)(const char*, const char*, void* user);  /* 13 */
  void (*OnCancelFocusLayout)(const char*, const char*, void* user);  /* 14 */
  void (*OnContentShareStarted)(const char*, const char*, int, const char*, const char*, int, int, void* user);  /* 15 */
  void (*OnContentShareStopped)(const char*, const char*, void* user);  /* 16 */
  void (*OnWhiteboardShareStarted)(const char*, const char*, int, int, void* user);  /* 17 */
  void (*OnWhiteboardShareStopped)(const char*, const char*, void* user);  /* 18 */
  void (*OnHostChanged)(const char*, const char*, void* user);  /* 19 */
  void (*OnHandsUp)(const char*, const char*, int, int, void* user);  /* 20 */
  void (*OnBroadcastMessage)(const char*, const char*, void* user);  /* 21 */
  void (*Reserved22)(void* user);  /* 22: not raised */
  void (*Reserved23)(void* user);  /* 23: not raised */
  void (*OnReconnect)(void* user);  /* 24 */
  void (*OnReconnectSuccess)(void* user);  /* 25 */
  void (*OnStartShareAnnotation)(int, int64_t, int64_t, const char*, void* user);  /* 26 */
  void (*OnAnnotationConfigUpdate)(int, int, void* user);  /* 27 */
  void (*OnAddMemberToContactsResult)(int, int64_t, const char*, void* user);  /* 28 */
  void (*OnVoteStart)(const char*, void* user);  /* 29 */
  void (*OnVoteAmountChanged)(const char*, int64_t, void* user);  /* 30 */
  void (*OnVoteDelete)(const char*, void* user);  /* 31 */
  void (*OnVoteEnd)(const char*, void* user);  /* 32 */
  void (*OnVotePublish)(const char*, void* user);  /* 33 */
  void (*OnVoteCancelPublish)(const char*, void* user);  /* 34 */
  void (*OnVoteCancel)(const char*, void* user);  /* 35 */
  void (*OnMemberListReceived)(const char*, void* user);  /* 36 */
  void (*OnMemberChanged)(const char*, const char*, const char*, const char*, void* user);  /* 37 */
  void (*OnMemberMediaStateChanged)(const char*, const char*, const char*, const char*, void* user);  /* 38 */
  void (*OnMemberNameChanged)(const char*, const char*, int, void* user);  /* 39 */
  void (*OnStartShareWhiteboardFailed)(int64_t, const char*, void* user);  /* 40 */
  void (*OnStartShareContentFailed)(int64_t, const char*, void* user);  /* 41 */
  void (*OnRecordStatusChanged)(const char*, int, void* user);  /* 42 */
  void (*OnCloudRecordEvent)(const char*, void* user);  /* 43 */
  void (*OnMeetingExtendResult)(int, int64_t, const char*, void* user);  /* 44 */
  void (*OnSetRecordResult)(int, const char*, int64_t, const char*, void* user);  /* 45 */
  void (*OnMeetingTimeExtend)(int64_t, int64_t, int, const char*, void* user);  /* 46 */
  void (*OnUnifiedLayoutChanged)(const char*, const char*, const char*, const char*, const char*, const char*, const char*, void* user);  /* 47 */
  void (*Reserved48)(void* user);  /* 48: not raised */
  void (*OnCancelUnifiedLayout)(const char*, void* user);  /* 49 */
  void (*Reserved50)(void* user);  /* 50: not raised */
  void (*Reserved51)(void* user);  /* 51: not raised */
  void (*Reserved52)(void* user);  /* 52: not raised */
  void (*OnDeleteDocumentCommandResult)(const char*, void* user);  /* 53 */
  void (*OnDocumentListReady)(const char*, void* user);  /* 54 */
  void (*OnDocumentDeleted)(const char*, void* user);  /* 55 */
  void (*OnDocumentAdded)(const char*, void* user);  /* 56 */
  void (*Reserved57)(void* user);  /* 57: not raised */
  void (*Reserved58)(void* user);  /* 58: not raised */
  void (*Reserved59)(void* user);  /* 59: not raised */
  void (*Reserved60)(void* user);  /* 60: not raised */
  void (*OnCloseSpeaker)(void* user);  /* 61 */
  void (*OnRequestOpenSpeaker)(void* user);  /* 62 */
  void (*OnBannerStatusChanged)(int, const char*, void* user);  /* 63 */
  void (*OnRequestFailed)(int64_t, const char*, void* user);  /* 64 */
  void (*OnMeetingDetailResult)(const char*, void* user);  /* 65 */
  void (*OnCountDownNotify)(const char*, const char*, int, const char*, int64_t, int64_t, const char*, const char*, void* user);  /* 66 */
  void (*OnCleanCountDown)(int, int64_t, int64_t, const char*, const char*, void* user);  /* 67 */
  void (*Reserved68)(void* user);  /* 68: not raised */
  void (*OnWaitingMemberChanged)(const char*, const char*, const char*, const char*, const char*, void* user);  /* 69 */
  void (*OnWaitingRoomChanged)(const char*, const char*, void* user);  /* 70 */
  void (*OnWaitingRoomOpened)(const char*, void* user);  /* 71 */
  void (*OnWaitingRoomClosed)(const char*, const char*, void* user);  /* 72 */
  void (*OnWaitingRoomSearchResult)(const char*, void* user);  /* 73 */
  void (*OnWaitingRoomJoinMeetingFailed)(const char*, void* user);  /* 74 */
  void (*OnCheckSensitiveWordsResult)(uint64_t, const char*, void* user);  /* 75 */
} EventCallBackTable;

SESSIONKIT_API mc_handle mc_new_controlSignal(void);
SESSIONKIT_API int mc_setLocalCameraMicrophoneStatus(mc_handle h, const char* a0, const char* a1);
SESSIONKIT_API int mc_init(mc_handle h, const char* a0, const char* a1, const char* a2, const char* a3, const char* a4, const char* a5, const char* a6);
SESSIONKIT_API int mc_set_eventCallBack(mc_handle h, const EventCallBackTable* table, void* user);
/* `log` points at the caller's function pointer, read at every line. */
SESSIONKIT_API int mc_setLogCallBck(mc_handle h, const mc_log_callback* log, void* user);
SESSIONKIT_API int mc_connect(mc_handle h, const char* a0, const char* a1, const char* a2, const char* a3);
SESSIONKIT_API int mc_close(mc_handle h);
SESSIONKIT_API int mc_endMeeting(mc_handle h);
SESSIONKIT_API int mc_leave(mc_handle h);
SESSIONKIT_API int mc_LeaveExt(mc_handle h, int a0);
SESSIONKIT_API int mc_setConnectTimeout(mc_handle h, int a0);

/* Requests. */
SESSIONKIT_API int mc_addMemberToContacts(mc_handle h, const char* a0);
SESSIONKIT_API int mc_allowWaitingMemberJoinMeeting(mc_handle h, const char* a0, int a1);
SESSIONKIT_API int mc_broadcastMessage(mc_handle h, const char* a0);
SESSIONKIT_API int mc_cancelFocusLayout(mc_handle h);
SESSIONKIT_API int mc_cancelSpeakerLayout(mc_handle h);
SESSIONKIT_API int mc_checkMessageWords(mc_handle h, uint64_t a0, int a1, const char* a2, const char* a3, const char* a4);
SESSIONKIT_API int mc_cleanCountDown(mc_handle h);
SESSIONKIT_API int mc_cleanHandsUp(mc_handle h, const char* a0, bool a1);
SESSIONKIT_API int mc_cleanShareMedia(mc_handle h);
SESSIONKIT_API int mc_cleanWaitingRoom(mc_handle h, int a0, int a1, int a2);
SESSIONKIT_API int mc_closeSpeaker(mc_handle h, const char* a0);
SESSIONKIT_API int mc_closeSpeakerAll(mc_handle h);
SESSIONKIT_API int mc_closeWaitingRoom(mc_handle h, int a0, int a1);
SESSIONKIT_API int mc_endMeetingExt(mc_handle h, int a0);
SESSIONKIT_API int mc_extendMeetingTime(mc_handle h, int a0, int a1);
SESSIONKIT_API int mc_setHandsUp(mc_handle h, bool a0);
SESSIONKIT_API int mc_getMeetingDetail(mc_handle h);
SESSIONKIT_API int mc_muteMicrophoneAll(mc_handle h);
SESSIONKIT_API int mc_muteMicrophone(mc_handle h, const char* a0);
SESSIONKIT_API int mc_muteCamera(mc_handle h, const char* a0);
SESSIONKIT_API int mc_openSpeakerAll(mc_handle h);
SESSIONKIT_API int mc_openWaitingRoom(mc_handle h, int a0);
SESSIONKIT_API int mc_pauseRecord(mc_handle h);
SESSIONKIT_API int mc_modifyNickName(mc_handle h, const char* a0, const char* a1);
SESSIONKIT_API int mc_cleanHandsUpAll(mc_handle h);
SESSIONKIT_API int mc_removeDocuments(mc_handle h, const char* a0);
SESSIONKIT_API int mc_removeMeetingMemberToWaitingRoom(mc_handle h, const char* a0);
SESSIONKIT_API int mc_removeMember(mc_handle h, const char* a0, bool a1);
SESSIONKIT_API int mc_removeWaitingMember(mc_handle h, const char* a0, int a1);
SESSIONKIT_API int mc_requestOpenCamera(mc_handle h, const char* a0);
SESSIONKIT_API int mc_requestOpenMicrophone(mc_handle h, const char* a0);
SESSIONKIT_API int mc_resumeRecord(mc_handle h);
SESSIONKIT_API int mc_searchWaitingRoomMember(mc_handle h, const char* a0);
SESSIONKIT_API int mc_setCountDown(mc_handle h, const char* a0, const char* a1, int a2, const char* a3);
SESSIONKIT_API int mc_setFocusLayout(mc_handle h, const char* a0);
SESSIONKIT_API int mc_setHost(mc_handle h, const char* a0);
SESSIONKIT_API int mc_setMeetingConfig(mc_handle h, const char* a0);
SESSIONKIT_API int mc_setShareAnnotationConfig(mc_handle h, bool a0, bool a1);
SESSIONKIT_API int mc_setSpeakerLayout(mc_handle h, const char* a0, bool a1);
SESSIONKIT_API int mc_setTitle(mc_handle h, const char* a0);
SESSIONKIT_API int mc_startShareAnnotation(mc_handle h);
SESSIONKIT_API int mc_startRecord(mc_handle h);
SESSIONKIT_API int mc_startShareContent(mc_handle h, const char* a0, int a1, const char* a2, const char* a3, int a4, int a5);
SESSIONKIT_API int mc_startShareWhiteboard(mc_handle h, const char* a0, int a1, int a2);
SESSIONKIT_API int mc_stopShareAnnotation(mc_handle h);
SESSIONKIT_API int mc_stopRecord(mc_handle h);
SESSIONKIT_API int mc_stopShareMedia(mc_handle h);
SESSIONKIT_API int mc_unMuteMicrophoneAll(mc_handle h);
SESSIONKIT_API int mc_uploadCameraStatus(mc_handle h, const char* a0, int64_t a1);
SESSIONKIT_API int mc_uploadMicrophoneStatus(mc_handle h, const char* a0);
SESSIONKIT_API int mc_uploadSpeakerStatus(mc_handle h, const char* a0);

/* Queries: text answers are written zero-terminated within `size` bytes. An answer that does not
   fit returns the size it needs (its bytes and the terminator, so more than `size`), the buffer
   holding its first size - 1 bytes, terminated: ask again with a buffer of that size. */
SESSIONKIT_API int mc_getHostId(mc_handle h, char* buffer, int size);
SESSIONKIT_API int mc_getMeetingConfig(mc_handle h, char* buffer, int size);
SESSIONKIT_API int mc_getMember(mc_handle h, const char* a0, char* buffer, int size);
SESSIONKIT_API int mc_getRecordInfo(mc_handle h, char* buffer, int size);
SESSIONKIT_API int mc_getWaitingMembers(mc_handle h, char* buffer, int size);
SESSIONKIT_API int mc_getWaitingRoomInfo(mc_handle h, char* buffer, int size);
SESSIONKIT_API int mc_getMeetingCreateType(mc_handle h);
SESSIONKIT_API int mc_getOnlineCount(mc_handle h);
SESSIONKIT_API int64_t mc_getServerTimeDifference(mc_handle h);
SESSIONKIT_API int mc_getVoteAmount(mc_handle h);
SESSIONKIT_API int mc_getWaitingMemberCount(mc_handle h);
SESSIONKIT_API int mc_isAnonymous(mc_handle h);
SESSIONKIT_API int mc_isLongTermMeeting(mc_handle h);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
