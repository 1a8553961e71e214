// The signalling wrapper: connection, ending requests, the other requests and queries.
#include "qevsdk/qev_websocket_wraper.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "qevsdk/common_info.h"
#include "wraper_internal.h"

#define WLOG(name) WRAPLOG(info, "qevWebsocketWraper::" name)

qevWebsocketWraper::qevWebsocketWraper() : m_callBack(nullptr), m_isConnected(false) {}

// No work: the hub keeps the wrapper for the life of the SDK.
qevWebsocketWraper::~qevWebsocketWraper() = default;

void qevWebsocketWraper::RegisterCallBack(qevWebsocketCallBack* callBack) { m_callBack = callBack; }

// ---- connection ----

int qevWebsocketWraper::Init(bool openCamera, bool muteMic) {
  WLOG("Init") << " openCamera: " << openCamera << " muteMic: " << muteMic;
  if (m_wssHandle != 0) {
    // A session left open would go on calling back into this wrapper and flip its flag. Its
    // events are detached before the close: the final disconnect that closing a connected
    // session reports belongs to the meeting that is over, and would end the one being set up.
    static const EventCallBackTable kNoEvents{};
    mc_set_eventCallBack(m_wssHandle, &kNoEvents, nullptr);
    mc_close(m_wssHandle);
    m_isConnected = false;  // what that disconnect would have said
  }
  m_ending = false;
  m_wssHandle = mc_new_controlSignal();
  return SetLocalCameraMicrophoneStatus(openCamera, muteMic);
}

int qevWebsocketWraper::SetLocalCameraMicrophoneStatus(bool cameraOpen, bool micMuted) {
  const char* cameraStatus = cameraOpen ? "open" : "close";
  const char* micStatus = micMuted ? "close" : "open";
  if (m_wssHandle == 0) return -1;
  WLOG("SetLocalCameraMicrophoneStatus") << " cameraStatus: " << cameraStatus << " muteMicStatus: " << micStatus;
  return mc_setLocalCameraMicrophoneStatus(m_wssHandle, cameraStatus, micStatus);
}

int qevWebsocketWraper::Connect2WSS(const char* text1, const char* text2, const char* text3, const char* text4) {
  if (m_isConnected) {
    WRAPLOG(error, "qevWebsocketWraper::Connect2WSS") << " status error!";
    return -1;
  }
  WLOG("Connect2WSS");
  FillEventTable();
  if (m_wssHandle == 0) return -1;

  const ClientInfo info = CommonInfo::GetInstance()->GetClientInfo();
  Json::Value options;
  {
    auto ci = CommonInfo::GetInstance();
    options["dialType"] = ci->GetDialType();
    options["dialCode"] = ci->GetDialCode();
    options["jobExpiredEnable"] = 1;
    options["serverTimeStamp"] = Json::UInt64(ci->GetServerTimeStamp());
  }
  // A cleared setting is an empty record: no host, no proxy.
  std::shared_ptr<ProxyInfo> proxy = CommonInfo::GetInstance()->GetProxyInfo();
  if (proxy && !proxy->ip.empty()) {
    options["proxyEnable"] = 1;
    // Sent as mode 1 whatever the type; the library has no other mode for an http proxy.
    options["proxyMode"] = 1;
    if (proxy->type == "http") WRAPLOG(warning, "qevWebsocketWraper::Connect2WSS") << "not support";
    options["proxyServerAddress"] = proxy->ip + ":" + proxy->port;
    if (!proxy->username.empty()) {
      options["proxyAuth"] = 1;
      options["proxyServeruser"] = proxy->username;
      options["proxyServerPassword"] = proxy->password;
    }
  }
  const std::string styled = options.toStyledString();
  mc_init(m_wssHandle, info.platform.c_str(), info.language.c_str(), info.edition.c_str(), info.timeZone.c_str(),
          info.device.c_str(), info.version.c_str(), styled.c_str());
  mc_set_eventCallBack(m_wssHandle, &m_eventCallBack, this);
  m_logCallBack = &qevWebsocketWraper::OnLogInfo_internal;
  mc_setLogCallBck(m_wssHandle, &m_logCallBack, this);
  return mc_connect(m_wssHandle, text1, text2, text3, text4);
}

void qevWebsocketWraper::OnLogInfo_internal(void* ignored, const char* level, const char* message) {
  (void)ignored;
  if (level && std::strcmp(level, "D") == 0) return;
  WRAPLOG(info, "OnLogInfo_internal") << "wss:" << (level ? level : "") << "," << (message ? message : "");
}

void qevWebsocketWraper::OnConnectSuccess() {
  m_isConnected = true;
  WLOG("OnConnectSuccess") << " m_isConnected:" << m_isConnected.load();
  if (m_callBack) m_callBack->OnConnectSuccess();
}

void qevWebsocketWraper::OnDisConnect(int64_t errcode, const char* msg) {
  m_isConnected = false;
  m_ending = false;
  WLOG("OnDisConnect") << " m_isConnected:" << m_isConnected.load();
  if (m_callBack) m_callBack->OnDisConnect(errcode, msg);
}

void qevWebsocketWraper::OnReconnectSuccess() {
  m_isConnected = true;
  WLOG("OnReconnectSuccess") << " m_isConnected:" << m_isConnected.load();
  if (m_callBack) m_callBack->OnReconnectSuccess();
}

void qevWebsocketWraper::LogDoNothing(const char* name) {
  WRAPLOG(info, name) << "do nothing, emptyWssHandle:" << (m_wssHandle == 0) << ", m_isConnected:" << m_isConnected.load();
}

// The ending requests clear the flag, so the other requests stop; the ending requests themselves
// and CloseConnect still go out until the session is closed or reported lost.
void qevWebsocketWraper::CloseConnect() {
  if (EndingAllowed()) {
    WLOG("CloseConnect");
    m_ending = false;
    mc_close(m_wssHandle);
    // Closed from inside one of its events, the session reports no last disconnect: the flag
    // would stay set and refuse the next Connect2WSS.
    m_isConnected = false;
  } else {
    LogDoNothing("qevWebsocketWraper::CloseConnect");
  }
}

void qevWebsocketWraper::CloseSession() {
  const mc_handle h = m_wssHandle;
  if (h == 0) return;
  WLOG("CloseSession");
  // Its last disconnect would report to a meeting that is over.
  static const EventCallBackTable kNoEvents{};
  mc_set_eventCallBack(h, &kNoEvents, nullptr);
  mc_close(h);
  m_wssHandle = 0;
  m_isConnected = false;
  m_ending = false;
}

void qevWebsocketWraper::CloseMeeting() {
  if (EndingAllowed()) {
    WLOG("CloseMeeting");
    m_ending = true;
    mc_endMeeting(m_wssHandle);
  } else {
    LogDoNothing("qevWebsocketWraper::CloseMeeting");
  }
  m_isConnected = false;
}

void qevWebsocketWraper::LeaveMeeting() {
  if (EndingAllowed()) {
    WLOG("LeaveMeeting");
    m_ending = true;
    mc_leave(m_wssHandle);
  } else {
    LogDoNothing("qevWebsocketWraper::LeaveMeeting");
  }
  m_isConnected = false;
}

void qevWebsocketWraper::LeaveMeetingWithReason(int reason) {
  if (EndingAllowed()) {
    WLOG("LeaveMeetingWithReason");
    m_ending = true;
    mc_LeaveExt(m_wssHandle, reason);
  } else {
    LogDoNothing("qevWebsocketWraper::LeaveMeetingWithReason");
  }
  m_isConnected = false;
}

void qevWebsocketWraper::SetConnectTimeout(int timeoutSec) {
  if (!Ready()) return;
  WLOG("SetConnectTimeout") << " timeoutSec: " << timeoutSec;
  mc_setConnectTimeout(m_wssHandle, timeoutSec);
}

// ---- actions ----

#define GUARD() \
  if (!Ready()) return

void qevWebsocketWraper::AddToContacts(const std::string& text) {
  GUARD();
  WLOG("AddToContacts");
  mc_addMemberToContacts(m_wssHandle, text.c_str());
}
void qevWebsocketWraper::AllowWaitingMemberJoinMeeting(std::string userId, int alwaysApprove) {
  GUARD();
  WLOG("AllowWaitingMemberJoinMeeting") << " userId: " << userId << " alwaysApprove: " << alwaysApprove;
  mc_allowWaitingMemberJoinMeeting(m_wssHandle, userId.c_str(), alwaysApprove);
}
void qevWebsocketWraper::BroadcastMessage(const std::string& text) {
  GUARD();
  WLOG("BroadcastMessage");
  mc_broadcastMessage(m_wssHandle, text.c_str());
}
void qevWebsocketWraper::CancelFocusLayout(const std::string& userid) {
  GUARD();
  WLOG("CancelFocusLayout") << " userid: " << userid;
  mc_cancelFocusLayout(m_wssHandle);
}
void qevWebsocketWraper::CancelSpeakerLayout(const std::string& userid) {
  GUARD();
  WLOG("CancelSpeakerLayout") << " userid: " << userid;
  mc_cancelSpeakerLayout(m_wssHandle);
}
void qevWebsocketWraper::CheckSensitiveWords(uint64_t requestId, int kind, const std::string& text) {
  GUARD();
  WLOG("CheckSensitiveWords");
  mc_checkMessageWords(m_wssHandle, requestId, kind, "", text.c_str(), "");
}
void qevWebsocketWraper::CleanCountdown() {
  GUARD();
  WLOG("CleanCountdown");
  mc_cleanCountDown(m_wssHandle);
}
void qevWebsocketWraper::CleanHandUp(const std::string& userId, bool isReject) {
  GUARD();
  WLOG("CleanHandUp") << " userId: " << userId << " isReject: " << isReject;
  mc_cleanHandsUp(m_wssHandle, userId.c_str(), isReject);
}
void qevWebsocketWraper::CleanShareMedia() {
  GUARD();
  WLOG("CleanShareMedia");
  mc_cleanShareMedia(m_wssHandle);
}
void qevWebsocketWraper::CleanWaitingRoom(int first, int second) {
  GUARD();
  WLOG("CleanWaitingRoom");
  mc_cleanWaitingRoom(m_wssHandle, first, second, 0);
}
void qevWebsocketWraper::CloseSpeaker(const std::string& userId) {
  GUARD();
  WLOG("CloseSpeaker") << " userId: " << userId;
  mc_closeSpeaker(m_wssHandle, userId.c_str());
}
void qevWebsocketWraper::CloseSpeakerAll() {
  GUARD();
  WLOG("CloseSpeakerAll");
  mc_closeSpeakerAll(m_wssHandle);
}
void qevWebsocketWraper::CloseWaitingRoom(int operation) {
  GUARD();
  WLOG("CloseWaitingRoom") << " operation: " << operation;
  mc_closeWaitingRoom(m_wssHandle, operation, 0);
}
void qevWebsocketWraper::EndMeetingExt(int value) {
  GUARD();
  WLOG("EndMeetingExt");
  mc_endMeetingExt(m_wssHandle, value);
}
void qevWebsocketWraper::ExtendMeetingTime(int32_t first, int32_t second) {
  GUARD();
  mc_extendMeetingTime(m_wssHandle, first, second);
}
void qevWebsocketWraper::HandUp(bool isHandup) {
  GUARD();
  WLOG("HandUp") << " isHandup: " << isHandup;
  mc_setHandsUp(m_wssHandle, isHandup);
}
void qevWebsocketWraper::GetMeetingDetail() {
  GUARD();
  mc_getMeetingDetail(m_wssHandle);
}
void qevWebsocketWraper::MuteAllAudioStreams() {
  GUARD();
  WLOG("MuteAllAudioStreams");
  mc_muteMicrophoneAll(m_wssHandle);
}
void qevWebsocketWraper::MuteAudioStream(const std::string& userid) {
  GUARD();
  WLOG("MuteAudioStream") << " userid: " << userid;
  mc_muteMicrophone(m_wssHandle, userid.c_str());
}
void qevWebsocketWraper::MuteVideoStream(const std::string& userid) {
  GUARD();
  WLOG("MuteVideoStream") << " userid: " << userid;
  mc_muteCamera(m_wssHandle, userid.c_str());
}
void qevWebsocketWraper::OpenSpeakerAll() {
  GUARD();
  WLOG("OpenSpeakerAll");
  mc_openSpeakerAll(m_wssHandle);
}
void qevWebsocketWraper::OpenWaitingRoom(int alwaysApprove) {
  GUARD();
  WLOG("OpenWaitingRoom") << " alwaysApprove: " << alwaysApprove;
  mc_openWaitingRoom(m_wssHandle, alwaysApprove);
}
void qevWebsocketWraper::PauseRecord() {
  GUARD();
  WLOG("PauseRecord");
  mc_pauseRecord(m_wssHandle);
}
void qevWebsocketWraper::ReName(const std::string& userid, const std::string& strName) {
  GUARD();
  WLOG("ReName") << " userid: " << userid << " strName: " << strName;
  mc_modifyNickName(m_wssHandle, userid.c_str(), strName.c_str());
}
void qevWebsocketWraper::RejectALLHandUp() {
  GUARD();
  WLOG("RejectALLHandUp");
  mc_cleanHandsUpAll(m_wssHandle);
}
void qevWebsocketWraper::RemoveDocument(const std::string& text) {
  GUARD();
  WLOG("RemoveDocument") << " doc_code: " << text;
  mc_removeDocuments(m_wssHandle, text.c_str());
}
void qevWebsocketWraper::RemoveMeetingMemberToWaitingRoom(std::string userId) {
  GUARD();
  WLOG("RemoveMeetingMemberToWaitingRoom") << " userId: " << userId;
  mc_removeMeetingMemberToWaitingRoom(m_wssHandle, userId.c_str());
}
void qevWebsocketWraper::RemoveMember(const std::string& userid, bool blacklist) {
  GUARD();
  WLOG("RemoveMember") << " userid: " << userid << " blacklist: " << blacklist;
  mc_removeMember(m_wssHandle, userid.c_str(), blacklist);
}
void qevWebsocketWraper::RemoveWaitingMember(std::string userId, int removeFlag) {
  GUARD();
  WLOG("RemoveWaitingMember") << " userId: " << userId << " removeFlag: " << removeFlag;
  mc_removeWaitingMember(m_wssHandle, userId.c_str(), removeFlag);
}
void qevWebsocketWraper::RequestOpenCamera(const std::string& userid) {
  GUARD();
  WLOG("RequestOpenCamera") << " userid: " << userid;
  mc_requestOpenCamera(m_wssHandle, userid.c_str());
}
void qevWebsocketWraper::RequestOpenMicphone(const std::string& userid) {
  GUARD();
  WLOG("RequestOpenMicphone") << " userid: " << userid;
  mc_requestOpenMicrophone(m_wssHandle, userid.c_str());
}
void qevWebsocketWraper::ResumeRecord() {
  GUARD();
  WLOG("ResumeRecord");
  mc_resumeRecord(m_wssHandle);
}
void qevWebsocketWraper::SearchWaitingRoomMember(const std::string& keyWord) {
  GUARD();
  WLOG("SearchWaitingRoomMember") << " keyWord: " << keyWord;
  mc_searchWaitingRoomMember(m_wssHandle, keyWord.c_str());
}
void qevWebsocketWraper::SetCountdown(const std::string& action, const std::string& countType, int minutes,
                                      const std::string& scope) {
  GUARD();
  WLOG("SetCountdown") << " action: " << action << " countType: " << countType << " minutes: " << minutes
                       << " scope: " << scope;
  mc_setCountDown(m_wssHandle, action.c_str(), countType.c_str(), minutes, scope.c_str());
}
void qevWebsocketWraper::SetFocusLayout(const std::string& userid) {
  GUARD();
  WLOG("SetFocusLayout") << " userid: " << userid;
  mc_setFocusLayout(m_wssHandle, userid.c_str());
}
void qevWebsocketWraper::SetHost(const std::string& userid) {
  GUARD();
  WLOG("SetHost") << " userid: " << userid;
  mc_setHost(m_wssHandle, userid.c_str());
}
void qevWebsocketWraper::SetProperty(const std::string& text) {
  GUARD();
  WLOG("SetProperty");
  mc_setMeetingConfig(m_wssHandle, text.c_str());
}
void qevWebsocketWraper::SetShareAnnotationConfig(bool isAllowAnnotation, bool isShowAnnotationName) {
  GUARD();
  WLOG("SetShareAnnotationConfig") << " isAllowAnnotation: " << isAllowAnnotation
                                   << " isShowAnnotationName: " << isShowAnnotationName;
  mc_setShareAnnotationConfig(m_wssHandle, isAllowAnnotation, isShowAnnotationName);
}
void qevWebsocketWraper::SetSpeakerLayOut(const std::string& userId, bool flag) {
  GUARD();
  WLOG("SetSpeakerLayOut");
  mc_setSpeakerLayout(m_wssHandle, userId.c_str(), flag);
}
void qevWebsocketWraper::SetTopic(const std::string& topic) {
  GUARD();
  WLOG("SetTopic") << " topic: " << topic;
  mc_setTitle(m_wssHandle, topic.c_str());
}
void qevWebsocketWraper::StartAnnotation() {
  GUARD();
  WLOG("StartAnnotation");
  mc_startShareAnnotation(m_wssHandle);
}
void qevWebsocketWraper::StartRecord() {
  GUARD();
  WLOG("StartRecord");
  mc_startRecord(m_wssHandle);
}
void qevWebsocketWraper::StartShareContent(const std::string& userid, int value, const std::string& first,
                                           const std::string& second) {
  GUARD();
  WLOG("StartShareContent") << " userid: " << userid << "," << value << "," << first << "," << second;
  mc_startShareContent(m_wssHandle, userid.c_str(), value, first.c_str(), second.c_str(), 1, 1);
}
void qevWebsocketWraper::StartShareWhiteboard(const std::string& userid) {
  GUARD();
  WLOG("StartShareWhiteboard") << " userid: " << userid;
  mc_startShareWhiteboard(m_wssHandle, userid.c_str(), 1, 1);
}
void qevWebsocketWraper::StopAnnotation() {
  GUARD();
  WLOG("StopAnnotation");
  mc_stopShareAnnotation(m_wssHandle);
}
void qevWebsocketWraper::StopRecord() {
  GUARD();
  WLOG("StopRecord");
  mc_stopRecord(m_wssHandle);
}
void qevWebsocketWraper::StopShareMedia() {
  GUARD();
  WLOG("StopShareMedia");
  mc_stopShareMedia(m_wssHandle);
}
void qevWebsocketWraper::UnMuteAllAudioStreams() {
  GUARD();
  WLOG("UnMuteAllAudioStreams");
  mc_unMuteMicrophoneAll(m_wssHandle);
}
void qevWebsocketWraper::UploadCameraStatus(const std::string& status, int streamid) {
  GUARD();
  WLOG("UploadCameraStatus") << " status: " << status << ", streamid:" << streamid;
  mc_uploadCameraStatus(m_wssHandle, status.c_str(), static_cast<int64_t>(streamid));
}
void qevWebsocketWraper::UploadMicrophoneStatus(const std::string& status) {
  GUARD();
  WLOG("UploadMicrophoneStatus") << " status: " << status;
  mc_uploadMicrophoneStatus(m_wssHandle, status.c_str());
}
void qevWebsocketWraper::UploadSpeakerStatus(const std::string& status) {
  GUARD();
  WLOG("UploadSpeakerStatus");
  mc_uploadSpeakerStatus(m_wssHandle, status.c_str());
}

// ---- queries ----

template <std::size_t N>
std::string qevWebsocketWraper::BufferQuery(int (*fn)(mc_handle, char*, int)) {
  char buffer[N] = {};
  fn(m_wssHandle, buffer, static_cast<int>(N));
  // A text that fills the whole buffer has no terminator: cut at the buffer's end.
  return std::string(buffer, strnlen(buffer, N));
}

std::string qevWebsocketWraper::GetHostID() {
  if (!Ready()) return {};
  WLOG("GetHostID");
  return BufferQuery<128>(&mc_getHostId);
}
std::string qevWebsocketWraper::GrowingQuery(size_t first, size_t last,
                                             const std::function<int(char*, int)>& ask) {
  std::vector<char> buffer;
  bool sizesTold = false;  // the library has answered a size: it tells whenever a text does not fit
  for (size_t size = first;;) {
    buffer.assign(size, '\0');
    const int rc = ask(buffer.data(), static_cast<int>(size));
    const size_t n = strnlen(buffer.data(), size);
    if (rc > 0) sizesTold = true;
    // A library that cuts fills the buffer; one that refuses answers the size it needs, so once it
    // has told one, a full buffer with no size is a text that fits exactly.
    const bool cut = rc > 0 ? static_cast<size_t>(rc) > size : !sizesTold && n + 1 >= size;
    if (!cut || size >= last) return std::string(buffer.data(), n);
    size_t next = size * 2;
    if (rc > 0 && static_cast<size_t>(rc) > next) next = static_cast<size_t>(rc);
    size = std::min(next, last);
  }
}

std::string qevWebsocketWraper::GetMeetingConfig() {
  if (!Ready()) return {};
  WLOG("GetMeetingConfig");
  return GrowingQuery(kConfigBuffer, kMaxConfig,
                      [&](char* b, int n) { return mc_getMeetingConfig(m_wssHandle, b, n); });
}
std::string qevWebsocketWraper::GetMember(const std::string& userId) {
  if (!Ready()) return {};
  // A long name or many fields outgrow the first buffer.
  return GrowingQuery(kMemberRecordBuffer, kMaxMemberRecord,
                      [&](char* b, int n) { return mc_getMember(m_wssHandle, userId.c_str(), b, n); });
}
std::string qevWebsocketWraper::GetRecordInfo() {
  if (!Ready()) return {};
  WLOG("GetRecordInfo");
  return GrowingQuery(kRecordInfoBuffer, kMaxRecordInfo,
                      [&](char* b, int n) { return mc_getRecordInfo(m_wssHandle, b, n); });
}
std::string qevWebsocketWraper::GetWaitingMembers() {
  if (!Ready()) return {};
  WLOG("GetWaitingMembers");
  return GrowingQuery(kWaitingBuffer, kMaxWaiting,
                      [&](char* b, int n) { return mc_getWaitingMembers(m_wssHandle, b, n); });
}
std::string qevWebsocketWraper::GetWaitingRoomInfo() {
  if (!Ready()) return {};
  WLOG("GetWaitingRoomInfo");
  return GrowingQuery(kWaitingBuffer, kMaxWaiting,
                      [&](char* b, int n) { return mc_getWaitingRoomInfo(m_wssHandle, b, n); });
}
int qevWebsocketWraper::GetMeetingCreateType() {
  if (!Ready()) return 0;
  return mc_getMeetingCreateType(m_wssHandle);
}
int qevWebsocketWraper::GetOnlineCount() {
  if (!Ready()) return 0;
  return mc_getOnlineCount(m_wssHandle);
}
int64_t qevWebsocketWraper::GetServerTimeDifference() {
  if (!Ready()) return 0;
  return mc_getServerTimeDifference(m_wssHandle);
}
int qevWebsocketWraper::GetVoteAmount() {
  if (!Ready()) return 0;
  WLOG("GetVoteAmount");
  return mc_getVoteAmount(m_wssHandle);
}
int qevWebsocketWraper::GetWaitingMemberCount() {
  if (!Ready()) return 0;
  WLOG("GetWaitingMemberCount");
  return mc_getWaitingMemberCount(m_wssHandle);
}
bool qevWebsocketWraper::IsAnonymous() {
  if (!Ready()) return false;
  return mc_isAnonymous(m_wssHandle) != 0;
}
bool qevWebsocketWraper::IsLongTermMeeting() {
  if (!Ready()) return false;
  WLOG("IsLongTermMeeting");
  return mc_isLongTermMeeting(m_wssHandle) != 0;
}

void qevWebsocketWraper::ReservedRequest() {}
