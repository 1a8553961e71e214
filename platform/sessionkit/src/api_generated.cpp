// The request and query functions: each records its call and hands its arguments to the server.
#include "sessionkit/sessionkit.h"
#include "sk_internal.h"

using sessionkit::detail::Arg;
using sessionkit::detail::dispatch;
using sessionkit::detail::query;

extern "C" {
int mc_setLocalCameraMicrophoneStatus(mc_handle h, const char* a0, const char* a1) { return static_cast<int>(dispatch("mc_setLocalCameraMicrophoneStatus", h, {Arg::text(a0), Arg::text(a1)})); }
int mc_init(mc_handle h, const char* a0, const char* a1, const char* a2, const char* a3, const char* a4, const char* a5, const char* a6) { return static_cast<int>(dispatch("mc_init", h, {Arg::text(a0), Arg::text(a1), Arg::text(a2), Arg::text(a3), Arg::text(a4), Arg::text(a5), Arg::text(a6)})); }
int mc_connect(mc_handle h, const char* a0, const char* a1, const char* a2, const char* a3) { return static_cast<int>(dispatch("mc_connect", h, {Arg::text(a0), Arg::text(a1), Arg::text(a2), Arg::text(a3)})); }
int mc_close(mc_handle h) { return static_cast<int>(dispatch("mc_close", h, {})); }
int mc_endMeeting(mc_handle h) { return static_cast<int>(dispatch("mc_endMeeting", h, {})); }
int mc_leave(mc_handle h) { return static_cast<int>(dispatch("mc_leave", h, {})); }
int mc_LeaveExt(mc_handle h, int a0) { return static_cast<int>(dispatch("mc_LeaveExt", h, {Arg::integer(a0)})); }
int mc_setConnectTimeout(mc_handle h, int a0) { return static_cast<int>(dispatch("mc_setConnectTimeout", h, {Arg::integer(a0)})); }
int mc_addMemberToContacts(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_addMemberToContacts", h, {Arg::text(a0)})); }
int mc_allowWaitingMemberJoinMeeting(mc_handle h, const char* a0, int a1) { return static_cast<int>(dispatch("mc_allowWaitingMemberJoinMeeting", h, {Arg::text(a0), Arg::integer(a1)})); }
int mc_broadcastMessage(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_broadcastMessage", h, {Arg::text(a0)})); }
int mc_cancelFocusLayout(mc_handle h) { return static_cast<int>(dispatch("mc_cancelFocusLayout", h, {})); }
int mc_cancelSpeakerLayout(mc_handle h) { return static_cast<int>(dispatch("mc_cancelSpeakerLayout", h, {})); }
int mc_checkMessageWords(mc_handle h, uint64_t a0, int a1, const char* a2, const char* a3, const char* a4) { return static_cast<int>(dispatch("mc_checkMessageWords", h, {Arg::uint64(a0), Arg::integer(a1), Arg::text(a2), Arg::text(a3), Arg::text(a4)})); }
int mc_cleanCountDown(mc_handle h) { return static_cast<int>(dispatch("mc_cleanCountDown", h, {})); }
int mc_cleanHandsUp(mc_handle h, const char* a0, bool a1) { return static_cast<int>(dispatch("mc_cleanHandsUp", h, {Arg::text(a0), Arg::boolean(a1)})); }
int mc_cleanShareMedia(mc_handle h) { return static_cast<int>(dispatch("mc_cleanShareMedia", h, {})); }
int mc_cleanWaitingRoom(mc_handle h, int a0, int a1, int a2) { return static_cast<int>(dispatch("mc_cleanWaitingRoom", h, {Arg::integer(a0), Arg::integer(a1), Arg::integer(a2)})); }
int mc_closeSpeaker(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_closeSpeaker", h, {Arg::text(a0)})); }
int mc_closeSpeakerAll(mc_handle h) { return static_cast<int>(dispatch("mc_closeSpeakerAll", h, {})); }
int mc_closeWaitingRoom(mc_handle h, int a0, int a1) { return static_cast<int>(dispatch("mc_closeWaitingRoom", h, {Arg::integer(a0), Arg::integer(a1)})); }
int mc_endMeetingExt(mc_handle h, int a0) { return static_cast<int>(dispatch("mc_endMeetingExt", h, {Arg::integer(a0)})); }
int mc_extendMeetingTime(mc_handle h, int a0, int a1) { return static_cast<int>(dispatch("mc_extendMeetingTime", h, {Arg::integer(a0), Arg::integer(a1)})); }
int mc_setHandsUp(mc_handle h, bool a0) { return static_cast<int>(dispatch("mc_setHandsUp", h, {Arg::boolean(a0)})); }
int mc_getMeetingDetail(mc_handle h) { return static_cast<int>(dispatch("mc_getMeetingDetail", h, {})); }
int mc_muteMicrophoneAll(mc_handle h) { return static_cast<int>(dispatch("mc_muteMicrophoneAll", h, {})); }
int mc_muteMicrophone(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_muteMicrophone", h, {Arg::text(a0)})); }
int mc_muteCamera(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_muteCamera", h, {Arg::text(a0)})); }
int mc_openSpeakerAll(mc_handle h) { return static_cast<int>(dispatch("mc_openSpeakerAll", h, {})); }
int mc_openWaitingRoom(mc_handle h, int a0) { return static_cast<int>(dispatch("mc_openWaitingRoom", h, {Arg::integer(a0)})); }
int mc_pauseRecord(mc_handle h) { return static_cast<int>(dispatch("mc_pauseRecord", h, {})); }
int mc_modifyNickName(mc_handle h, const char* a0, const char* a1) { return static_cast<int>(dispatch("mc_modifyNickName", h, {Arg::text(a0), Arg::text(a1)})); }
int mc_cleanHandsUpAll(mc_handle h) { return static_cast<int>(dispatch("mc_cleanHandsUpAll", h, {})); }
int mc_removeDocuments(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_removeDocuments", h, {Arg::text(a0)})); }
int mc_removeMeetingMemberToWaitingRoom(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_removeMeetingMemberToWaitingRoom", h, {Arg::text(a0)})); }
int mc_removeMember(mc_handle h, const char* a0, bool a1) { return static_cast<int>(dispatch("mc_removeMember", h, {Arg::text(a0), Arg::boolean(a1)})); }
int mc_removeWaitingMember(mc_handle h, const char* a0, int a1) { return static_cast<int>(dispatch("mc_removeWaitingMember", h, {Arg::text(a0), Arg::integer(a1)})); }
int mc_requestOpenCamera(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_requestOpenCamera", h, {Arg::text(a0)})); }
int mc_requestOpenMicrophone(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_requestOpenMicrophone", h, {Arg::text(a0)})); }
int mc_resumeRecord(mc_handle h) { return static_cast<int>(dispatch("mc_resumeRecord", h, {})); }
int mc_searchWaitingRoomMember(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_searchWaitingRoomMember", h, {Arg::text(a0)})); }
int mc_setCountDown(mc_handle h, const char* a0, const char* a1, int a2, const char* a3) { return static_cast<int>(dispatch("mc_setCountDown", h, {Arg::text(a0), Arg::text(a1), Arg::integer(a2), Arg::text(a3)})); }
int mc_setFocusLayout(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_setFocusLayout", h, {Arg::text(a0)})); }
int mc_setHost(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_setHost", h, {Arg::text(a0)})); }
int mc_setMeetingConfig(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_setMeetingConfig", h, {Arg::text(a0)})); }
int mc_setShareAnnotationConfig(mc_handle h, bool a0, bool a1) { return static_cast<int>(dispatch("mc_setShareAnnotationConfig", h, {Arg::boolean(a0), Arg::boolean(a1)})); }
int mc_setSpeakerLayout(mc_handle h, const char* a0, bool a1) { return static_cast<int>(dispatch("mc_setSpeakerLayout", h, {Arg::text(a0), Arg::boolean(a1)})); }
int mc_setTitle(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_setTitle", h, {Arg::text(a0)})); }
int mc_startShareAnnotation(mc_handle h) { return static_cast<int>(dispatch("mc_startShareAnnotation", h, {})); }
int mc_startRecord(mc_handle h) { return static_cast<int>(dispatch("mc_startRecord", h, {})); }
int mc_startShareContent(mc_handle h, const char* a0, int a1, const char* a2, const char* a3, int a4, int a5) { return static_cast<int>(dispatch("mc_startShareContent", h, {Arg::text(a0), Arg::integer(a1), Arg::text(a2), Arg::text(a3), Arg::integer(a4), Arg::integer(a5)})); }
int mc_startShareWhiteboard(mc_handle h, const char* a0, int a1, int a2) { return static_cast<int>(dispatch("mc_startShareWhiteboard", h, {Arg::text(a0), Arg::integer(a1), Arg::integer(a2)})); }
int mc_stopShareAnnotation(mc_handle h) { return static_cast<int>(dispatch("mc_stopShareAnnotation", h, {})); }
int mc_stopRecord(mc_handle h) { return static_cast<int>(dispatch("mc_stopRecord", h, {})); }
int mc_stopShareMedia(mc_handle h) { return static_cast<int>(dispatch("mc_stopShareMedia", h, {})); }
int mc_unMuteMicrophoneAll(mc_handle h) { return static_cast<int>(dispatch("mc_unMuteMicrophoneAll", h, {})); }
int mc_uploadCameraStatus(mc_handle h, const char* a0, int64_t a1) { return static_cast<int>(dispatch("mc_uploadCameraStatus", h, {Arg::text(a0), Arg::int64(a1)})); }
int mc_uploadMicrophoneStatus(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_uploadMicrophoneStatus", h, {Arg::text(a0)})); }
int mc_uploadSpeakerStatus(mc_handle h, const char* a0) { return static_cast<int>(dispatch("mc_uploadSpeakerStatus", h, {Arg::text(a0)})); }
int mc_getHostId(mc_handle h, char* buffer, int size) { return query("mc_getHostId", h, nullptr, buffer, size); }
int mc_getMeetingConfig(mc_handle h, char* buffer, int size) { return query("mc_getMeetingConfig", h, nullptr, buffer, size); }
int mc_getMember(mc_handle h, const char* a0, char* buffer, int size) { return query("mc_getMember", h, a0, buffer, size); }
int mc_getRecordInfo(mc_handle h, char* buffer, int size) { return query("mc_getRecordInfo", h, nullptr, buffer, size); }
int mc_getWaitingMembers(mc_handle h, char* buffer, int size) { return query("mc_getWaitingMembers", h, nullptr, buffer, size); }
int mc_getWaitingRoomInfo(mc_handle h, char* buffer, int size) { return query("mc_getWaitingRoomInfo", h, nullptr, buffer, size); }
int mc_getMeetingCreateType(mc_handle h) { return static_cast<int>(dispatch("mc_getMeetingCreateType", h, {})); }
int mc_getOnlineCount(mc_handle h) { return static_cast<int>(dispatch("mc_getOnlineCount", h, {})); }
int64_t mc_getServerTimeDifference(mc_handle h) { return (dispatch("mc_getServerTimeDifference", h, {})); }
int mc_getVoteAmount(mc_handle h) { return static_cast<int>(dispatch("mc_getVoteAmount", h, {})); }
int mc_getWaitingMemberCount(mc_handle h) { return static_cast<int>(dispatch("mc_getWaitingMemberCount", h, {})); }
int mc_isAnonymous(mc_handle h) { return static_cast<int>(dispatch("mc_isAnonymous", h, {})); }
int mc_isLongTermMeeting(mc_handle h) { return static_cast<int>(dispatch("mc_isLongTermMeeting", h, {})); }
}  // extern "C"
