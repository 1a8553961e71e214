#include "qevsdk/qev_websocket_bridge.h"

#include <cstring>

#include "qevsdk/helpers.h"
#include "qevsdk/qev_audio_controller.h"
#include "qevsdk/qev_broadcast_service.h"
#include "qevsdk/qev_meeting_service.h"
#include "qevsdk/qev_member_controller.h"
#include "qevsdk/qev_video_controller.h"
#include "wraper_internal.h"

#define BLOG(name) WRAPLOG(info, "Halvora::qevWebsocketBridge::" name)

namespace Halvora {

namespace {

std::string Str(const char* text) { return text ? text : ""; }
// Log text in the system's code page.
std::string Ansi(const char* text) { return Utf8ToAnsi(Str(text)); }
uint64_t Id(const char* text) { return StringToUInt64(Str(text)); }

// The library's codes are 64-bit; the state is their low half. A code whose low half is 0 would
// read as "connected", so it becomes -1.
int ConnectionState(int64_t errcode) {
  const int state = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(errcode)));
  return state == 0 ? -1 : state;
}

bool Is(const char* method, const char* name) { return method && std::strcmp(method, name) == 0; }

}  // namespace

qevWebsocketBridge::qevWebsocketBridge() { wraper_.RegisterCallBack(this); }

qevWebsocketBridge::~qevWebsocketBridge() = default;

void qevWebsocketBridge::InitControllers(qevAudioControllerImpl* audio, qevVideoControllerImpl* video,
                                         qevMemberControllerImpl* member, qevMeetingServiceImpl* meeting,
                                         qevBroadcastServiceImpl* broadcast) {
  audioController_ = audio;
  videoController_ = video;
  memberController_ = member;
  meetingService_ = meeting;
  broadcastService_ = broadcast;
  if (audio) audio->SetWebsocketWraper(&wraper_);
  if (video) video->SetWebsocketWraper(&wraper_);
  if (member) member->SetWebsocketWraper(&wraper_);
  if (meeting) meeting->SetWebsocketWraper(&wraper_);
  if (broadcast) broadcast->SetWebsocketWraper(&wraper_);
}

void qevWebsocketBridge::UnInitControllers() {
  audioController_ = nullptr;
  videoController_ = nullptr;
  memberController_ = nullptr;
  meetingService_ = nullptr;
  broadcastService_ = nullptr;
}

void qevWebsocketBridge::CloseSession() { wraper_.CloseSession(); }

void qevWebsocketBridge::OnConnectSuccess() {
  if (auto* s = meetingService_.load()) s->OnConnectedStateChanged(0, "signal connected");
}

void qevWebsocketBridge::OnConnectFailed(int64_t errcode, const char* msg) {
  BLOG("OnConnectFailed") << " errcode: " << errcode << " msg: " << Ansi(msg);
  if (auto* s = meetingService_.load()) s->OnConnectedStateChanged(ConnectionState(errcode), Str(msg));
}

void qevWebsocketBridge::OnDisConnect(int64_t errcode, const char* msg) {
  BLOG("OnDisConnect") << " errcode: " << errcode << " msg: " << Ansi(msg);
  if (auto* s = meetingService_.load()) s->OnConnectedStateChanged(ConnectionState(errcode), Str(msg));
}

void qevWebsocketBridge::OnMeetingLock(int lock) { BLOG("OnMeetingLock") << " lock: " << lock; }

void qevWebsocketBridge::OnMuteMicrophone() {
  BLOG("OnMuteMicrophone");
  if (auto* c = audioController_.load()) c->OnMuteMicrophone();
}

void qevWebsocketBridge::OnMuteCamera() {
  BLOG("OnMuteCamera");
  if (auto* c = videoController_.load()) c->OnMuteCamera();
}

void qevWebsocketBridge::OnRequestOpenCamera() {
  BLOG("OnRequestOpenCamera");
  if (auto* c = videoController_.load()) c->OnRequestOpenCamera();
}

void qevWebsocketBridge::OnRequestOpenMicrophone() {
  BLOG("OnRequestOpenMicrophone");
  if (auto* c = audioController_.load()) c->OnRequestOpenMicrophone();
}

void qevWebsocketBridge::OnHandsUp(const char* userid, const char* username, int handUp, bool isReject) {
  BLOG("OnHandsUp") << " userid: " << Str(userid) << " username: " << Ansi(username) << " handUp: " << handUp
                    << " isReject: " << isReject;
  if (auto* c = memberController_.load()) c->OnHandsUp(Id(userid), handUp != 0, isReject);
}

void qevWebsocketBridge::OnMeetingConfigUpdate(const char* config) {
  BLOG("OnMeetingConfigUpdate");
  if (!config || !*config) return;
  if (auto* s = meetingService_.load()) s->OnMeetingConfigUpdate(config);
}

// The answer to ending the meeting or hanging up closes the connection ("CLoseMeeting" is the
// server's spelling).
void qevWebsocketBridge::OnMeetingControlSendSuccess(const char* methodName) {
  BLOG("OnMeetingControlSendSuccess");
  if (!methodName || !*methodName) return;
  if (Is(methodName, "CLoseMeeting") || Is(methodName, "Hangup")) CloseConnect();
}

void qevWebsocketBridge::OnMeetingControlSendFailed(const char* methodName, int64_t errcode, const char* msg) {
  BLOG("OnMeetingControlSendFailed") << " methodName: " << Str(methodName) << " errcode: " << errcode
                                     << " msg: " << Str(msg);
  if (!methodName || !*methodName) return;
  if (Is(methodName, "CLoseMeeting")) CloseConnect();
  if (auto* s = meetingService_.load()) s->OnMeetingControlSendFailed(methodName, errcode, msg);
}

void qevWebsocketBridge::OnMeetingTitleChanged(const char* title) {
  BLOG("OnMeetingTitleChanged") << " title: " << Ansi(title);
  if (auto* s = meetingService_.load()) s->OnMeetingTitleChanged(Str(title));
}

void qevWebsocketBridge::OnMemberNotify(int first, int second, int third) {
  if (auto* c = memberController_.load()) c->OnMemberNotify(first, second, third);
}

void qevWebsocketBridge::OnSetSpeakerLayout(const char* userid, const char* username, bool isApply) {
  BLOG("OnSetSpeakerLayout") << " userid: " << Str(userid) << " username: " << Ansi(username)
                             << " isApply: " << isApply;
  if (auto* s = meetingService_.load()) s->OnSpeakerLayoutChanged(Str(userid), true, isApply);
}

void qevWebsocketBridge::OnSetFocusLayout(const char* userid, const char* username) {
  BLOG("OnSetFocusLayout") << " userid: " << Str(userid) << " username: " << Ansi(username);
  if (auto* s = meetingService_.load()) s->OnFocusLayoutChanged(Str(userid), true);
}

void qevWebsocketBridge::OnCancelSpeakerLayout(const char* userid, const char* username) {
  BLOG("OnCancelSpeakerLayout") << " userid: " << Str(userid) << " username: " << Ansi(username);
  if (auto* s = meetingService_.load()) s->OnSpeakerLayoutChanged(Str(userid), false, true);
}

void qevWebsocketBridge::OnCancelFocusLayout(const char* userid, const char* username) {
  BLOG("OnCancelFocusLayout") << " userid: " << Str(userid) << " username: " << Ansi(username);
  if (auto* s = meetingService_.load()) s->OnFocusLayoutChanged(Str(userid), false);
}

void qevWebsocketBridge::OnContentShareChanged(const char* userid, const char* username, int status, int kind,
                                               const std::string& first, const std::string& second) {
  BLOG("OnContentShareChanged") << " userid: " << Str(userid) << " username: " << Ansi(username) << "," << kind << ","
                                << first << "," << second;
  if (auto* s = meetingService_.load()) s->OnContentShareChanged(Str(userid), status, kind, first, second);
}

void qevWebsocketBridge::OnWhiteboardShareChanged(const char* userid, const char* username, int status) {
  BLOG("OnWhiteboardShareChanged") << " userid: " << Str(userid) << " username: " << Ansi(username)
                                   << " status: " << status;
  if (auto* s = meetingService_.load()) s->OnWhiteboardShareChanged(Str(userid), Str(username), status);
}

void qevWebsocketBridge::OnDocumentShareChanged(const char* userid, const char* username, int status, int type) {
  BLOG("OnDocumentShareChanged") << " userid: " << Str(userid) << " username: " << Ansi(username)
                                 << " status: " << status << " type:" << type;
  if (auto* s = meetingService_.load()) s->OnDocumentShareChanged(Str(userid), Str(username), status, type);
}

void qevWebsocketBridge::OnHostChanged(const char* userid, const char* username) {
  BLOG("OnHostChanged") << " userid: " << Str(userid) << " username: " << Ansi(username);
  if (auto* c = memberController_.load()) c->OnHostChanged(Id(userid));
}

void qevWebsocketBridge::OnReconnect() { BLOG("OnReconnect"); }

// The wrapper has set its connection flag already.
void qevWebsocketBridge::OnReconnectSuccess() { BLOG("OnReconnectSuccess"); }

void qevWebsocketBridge::OnBroadcastMessage(const char* senderId, const char* message) {
  BLOG("OnBroadcastMessage");
  if (auto* b = broadcastService_.load()) b->OnBroadcastMessage(senderId, message);
}

void qevWebsocketBridge::OnStartShareAnnotation(bool isAllow, int64_t current, int64_t maxCount, const char* info) {
  BLOG("OnStartShareAnnotation") << " isAllow: " << isAllow << " current: " << current << " max_cnt: " << maxCount;
  if (auto* s = meetingService_.load()) s->OnStartShareAnnotation(isAllow, current, maxCount, info);
}

void qevWebsocketBridge::OnAnnotationConfigUpdate(bool isAllow, bool isShowName) {
  BLOG("OnAnnotationConfigUpdate") << " isAllow: " << isAllow << " isShowName: " << isShowName;
  if (auto* s = meetingService_.load()) s->OnAnnotationConfigUpdate(isAllow, isShowName);
}

void qevWebsocketBridge::OnAddMemberToContactsResult(bool isSuccess, int64_t code, const char* msg) {
  BLOG("OnAddMemberToContactsResult") << " isSuccess: " << isSuccess << " code: " << code << " msg: " << Ansi(msg);
  if (auto* c = memberController_.load()) c->OnAddMemberToContactsResult(isSuccess, code, msg);
}

void qevWebsocketBridge::OnVoteStart(const char* text) {
  BLOG("OnVoteStart");
  if (auto* s = meetingService_.load()) s->OnVoteStart(text);
}

void qevWebsocketBridge::OnVoteAmountChanged(const char* text, int64_t amount) {
  BLOG("OnVoteAmountChanged");
  if (auto* s = meetingService_.load()) s->OnVoteAmountChanged(text, amount);
}

void qevWebsocketBridge::OnVoteDelete(const char* text) {
  BLOG("OnVoteDelete");
  if (auto* s = meetingService_.load()) s->OnVoteDelete(text);
}

void qevWebsocketBridge::OnVoteEnd(const char* text) {
  BLOG("OnVoteEnd");
  if (auto* s = meetingService_.load()) s->OnVoteEnd(text);
}

void qevWebsocketBridge::OnMemberListReceived(const char* list) {
  if (auto* c = memberController_.load()) c->OnMemberListReceived(list);
}

void qevWebsocketBridge::OnDocumentListReady(const char* text) {
  BLOG("OnDocumentListReady");
  if (auto* s = meetingService_.load()) s->OnDocumentListReady(text);
}

void qevWebsocketBridge::OnDocumentAdded(const char* text) {
  BLOG("OnDocumentAdded");
  if (auto* s = meetingService_.load()) s->OnDocumentAdded(text);
}

void qevWebsocketBridge::OnDocumentDeleted(const char* text) {
  BLOG("OnDocumentDeleted");
  if (auto* s = meetingService_.load()) s->OnDocumentDeleted(text);
}

void qevWebsocketBridge::OnDeleteDocumentCommandResult(const char* text) {
  BLOG("OnDeleteDocumentCommandResult");
  if (auto* s = meetingService_.load()) s->OnDeleteDocumentCommandResult(text);
}

void qevWebsocketBridge::OnMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4) {
  if (auto* c = memberController_.load()) c->OnMemberChanged(t1, t2, t3, t4);
}

void qevWebsocketBridge::OnMemberMediaStateChanged(const char* t1, const char* t2, const char* t3, const char* t4) {
  if (auto* c = memberController_.load()) c->OnMemberMediaStateChanged(t1, t2, t3, t4);
}

void qevWebsocketBridge::OnMemberNameChanged(const char* userId, const char* newName, int value) {
  BLOG("OnMemberNameChanged") << " userId: " << Str(userId) << " newName: " << Ansi(newName);
  if (auto* c = memberController_.load()) c->OnMemberNameChanged(userId, newName, value);
}

void qevWebsocketBridge::OnVotePublish(const char* text) {
  BLOG("OnVotePublish");
  if (auto* s = meetingService_.load()) s->OnVotePublish(text);
}

void qevWebsocketBridge::OnVoteCancel(const char* text) {
  BLOG("OnVoteCancel");
  if (auto* s = meetingService_.load()) s->OnVoteCancel(text);
}

void qevWebsocketBridge::OnVoteCancelPublish(const char* text) {
  BLOG("OnVoteCancelPublish");
  if (auto* s = meetingService_.load()) s->OnVoteCancelPublish(text);
}

void qevWebsocketBridge::OnStartShareWhiteboardFailed(int64_t code, const char* msg) {
  BLOG("OnStartShareWhiteboardFailed") << " code: " << code;
  if (auto* s = meetingService_.load()) s->OnStartShareWhiteboardFailed(code, msg);
}

void qevWebsocketBridge::OnStartShareContentFailed(int64_t code, const char* msg) {
  BLOG("OnStartShareContentFailed") << " code: " << code;
  if (auto* s = meetingService_.load()) s->OnStartShareContentFailed(code, msg);
}

void qevWebsocketBridge::OnRecordStatusChanged(const char* status, int value) {
  BLOG("OnRecordStatusChanged");
  if (auto* s = meetingService_.load()) s->OnRecordStatusChanged(status, value);
}

void qevWebsocketBridge::OnMeetingExtendResult(int isSuccess, int64_t code, const char* info) {
  BLOG("OnMeetingExtendResult") << " isSuccess: " << isSuccess << " code: " << code;
  if (auto* c = memberController_.load()) c->OnMeetingExtendResult(isSuccess, code, info);
}

void qevWebsocketBridge::OnSetRecordResult(int isSuccess, const char* action, int64_t code, const char* msg) {
  BLOG("OnSetRecordResult") << " isSuccess: " << isSuccess << " code: " << code;
  if (auto* s = meetingService_.load()) s->OnSetRecordResult(isSuccess, action, code, msg);
}

void qevWebsocketBridge::OnMeetingTimeExtend(int64_t extendSecond, int64_t endTime, int value, const char* info) {
  BLOG("OnMeetingTimeExtend") << " extendSecond: " << extendSecond << " endTime: " << endTime;
  if (auto* c = memberController_.load()) c->OnMeetingTimeExtend(extendSecond, endTime, value, info);
}

void qevWebsocketBridge::OnBannerStatusChanged(bool isStart, const char* info) {
  BLOG("OnBannerStatusChanged") << " isStart: " << isStart;
  if (auto* s = meetingService_.load()) s->OnBannerStatusChanged(isStart, info);
}

void qevWebsocketBridge::OnUnifiedLayoutChanged(const char* t1, const char* t2, const char* t3, const char* t4,
                                                const char* t5, const char* t6, const char* t7) {
  BLOG("OnUnifiedLayoutChanged");
  if (auto* s = meetingService_.load()) s->OnUnifiedLayoutChanged(t1, t2, t3, t4, t5, t6, t7);
}

void qevWebsocketBridge::OnCancelUnifiedLayout(const char* text) {
  BLOG("OnCancelUnifiedLayout");
  if (auto* s = meetingService_.load()) s->OnCancelUnifiedLayout(text);
}

void qevWebsocketBridge::OnCloseSpeaker() {
  BLOG("OnCloseSpeaker");
  if (auto* c = audioController_.load()) c->OnCloseSpeaker();
}

void qevWebsocketBridge::OnRequestOpenSpeaker() {
  BLOG("OnRequestOpenSpeaker");
  if (auto* c = audioController_.load()) c->OnRequestOpenSpeaker();
}

void qevWebsocketBridge::OnRequestFailed(int64_t code, const char* message) {
  BLOG("OnRequestFailed") << " code: " << code << " message: " << Ansi(message);
  if (auto* s = meetingService_.load()) s->OnRequestFailed(code, message);
}

void qevWebsocketBridge::OnMeetingDetailResult(const char* text) {
  BLOG("OnMeetingDetailResult");
  if (auto* s = meetingService_.load()) s->OnMeetingDetailResult(text);
}

void qevWebsocketBridge::OnCountDownNotify(const char* t1, const char* t2, int v1, const char* t3, int64_t v2,
                                           int64_t v3, const char* t4, const char* t5) {
  BLOG("OnCountDownNotify");
  if (auto* s = meetingService_.load()) s->OnCountDownNotify(t1, t2, v1, t3, v2, v3, t4, t5);
}

void qevWebsocketBridge::OnCleanCountDown(int v1, int64_t v2, int64_t v3, const char* t1, const char* t2) {
  BLOG("OnCleanCountDown");
  if (auto* s = meetingService_.load()) s->OnCleanCountDown(v1, v2, v3, t1, t2);
}

void qevWebsocketBridge::OnWaitingMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4,
                                                const char* t5) {
  BLOG("OnWaitingMemberChanged");
  if (auto* s = meetingService_.load()) s->OnWaitingMemberChanged(t1, t2, t3, t4, t5);
}

void qevWebsocketBridge::OnWaitingRoomChanged(const char* t1, const char* t2) {
  if (auto* s = meetingService_.load()) s->OnWaitingRoomChanged(t1, t2);
}

void qevWebsocketBridge::OnWaitingRoomOpened(const char* text) {
  if (auto* s = meetingService_.load()) s->OnWaitingRoomOpened(text);
}

void qevWebsocketBridge::OnWaitingRoomClosed(const char* t1, const char* t2) {
  if (auto* s = meetingService_.load()) s->OnWaitingRoomClosed(t1, t2);
}

void qevWebsocketBridge::OnWaitingRoomSearchResult(const char* text) {
  if (auto* c = memberController_.load()) c->OnWaitingRoomSearchResult(text);
}

void qevWebsocketBridge::OnMeetingServiceNotify(const char* t1, const char* t2, const char* t3) {
  if (auto* s = meetingService_.load()) s->OnMeetingServiceNotify(t1, t2, t3);
}

void qevWebsocketBridge::OnCheckSensitiveWordsResult(uint64_t requestId, const char* result) {
  if (auto* b = broadcastService_.load()) b->OnCheckSensitiveWordsResult(requestId, result);
}

void qevWebsocketBridge::OnCloudRecordEvent(const char* text) {
  BLOG("OnCloudRecordEvent");
  if (auto* s = meetingService_.load()) s->OnCloudRecordEvent(text);
}

void qevWebsocketBridge::OnWaitingRoomJoinMeetingFailed(const char* text) {
  if (auto* c = memberController_.load()) c->OnWaitingRoomJoinMeetingFailed(text);
}

}  // namespace Halvora
