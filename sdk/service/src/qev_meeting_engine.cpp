#include "qevsdk/qev_meeting_engine.h"

#include <json/json.h>

#include <utility>

#include "qevsdk/common_info.h"
#include "qevsdk/qev_websocket_bridge.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/ui_task_dispatcher.h"

namespace Halvora {

namespace {

std::string S(const char* text) { return text ? text : ""; }

}  // namespace

qevMeetingEngine* qevMeetingEngine::GetInstance() {
  static qevMeetingEngine instance;
  return &instance;
}

void qevMeetingEngine::FillHooks(qev::sdk::Hooks& hooks) {
  hooks.onlineCount = [] { return GetInstance()->GetMemberController()->GetOnlineCount(); };
  hooks.recordInfoJson = [] { return GetInstance()->GetRecordInfo(); };
}

qevMeetingEngine::qevMeetingEngine() {
  // The dispatcher and CommonInfo must outlive the hub (built first, they go last): events run
  // until the teardown has closed the session.
  UiTaskDispatcher::Instance();
  CommonInfo::GetInstance();

  audioController_ = new qevAudioControllerImpl();
  videoController_ = new qevVideoControllerImpl();
  memberController_ = new qevMemberControllerImpl();
  meetingService_ = new qevMeetingServiceImpl();
  broadcastService_ = new qevBroadcastServiceImpl();

  audioController_->SetCallBack(static_cast<IQevAudioController::CallBack*>(this));
  videoController_->SetCallBack(static_cast<IQevVideoController::CallBack*>(this));
  memberController_->SetCallBack(static_cast<IQevMemberController::CallBack*>(this));
  meetingService_->SetCallBack(static_cast<IQevMeetingService::CallBack*>(this));
  broadcastService_->SetCallBack(static_cast<IQevBroadcastService::CallBack*>(this));

  bridge_ = new qevWebsocketBridge();
  bridge_->InitControllers(audioController_, videoController_, memberController_, meetingService_, broadcastService_);
}

// The session may still be open and calling back with the bridge's address: detach the
// controllers, close the session (which waits for a running event), then free everything.
qevMeetingEngine::~qevMeetingEngine() {
  if (bridge_) {
    bridge_->UnInitControllers();
    bridge_->CloseSession();
  }
  if (audioController_) {
    audioController_->SetCallBack(nullptr);
    audioController_->SetWebsocketWraper(nullptr);
    delete audioController_;
    audioController_ = nullptr;
  }
  if (videoController_) {
    videoController_->SetCallBack(nullptr);
    videoController_->SetWebsocketWraper(nullptr);
    delete static_cast<IQevVideoController*>(videoController_);
    videoController_ = nullptr;
  }
  if (memberController_) {
    memberController_->SetCallBack(nullptr);
    memberController_->SetWebsocketWraper(nullptr);
    delete memberController_;
    memberController_ = nullptr;
  }
  if (meetingService_) {
    meetingService_->SetCallBack(nullptr);
    meetingService_->SetWebsocketWraper(nullptr);
    delete meetingService_;
    meetingService_ = nullptr;
  }
  if (broadcastService_) {
    broadcastService_->SetCallBack(nullptr);
    broadcastService_->SetWebsocketWraper(nullptr);
    delete broadcastService_;
    broadcastService_ = nullptr;
  }
  eventHandler_ = nullptr;
  delete bridge_;
  bridge_ = nullptr;
}

// ---- requests ----

void qevMeetingEngine::Init(bool openCamera, bool muteMic) {
  if (bridge_) bridge_->Init(openCamera, muteMic);
}
int qevMeetingEngine::Connect2WSS(const char* t1, const char* t2, const char* t3, const char* t4) {
  return bridge_ ? bridge_->Connect2WSS(t1, t2, t3, t4) : -1;
}
void qevMeetingEngine::CloseConnect() {
  if (bridge_) bridge_->CloseConnect();
}
void qevMeetingEngine::LeaveMeeting() {
  if (bridge_) bridge_->LeaveMeeting();
}
void qevMeetingEngine::LeaveMeetingWithReason(int reason) {
  if (bridge_) bridge_->LeaveMeetingWithReason(reason);
}
void qevMeetingEngine::CloseMeeting() {
  if (bridge_) bridge_->CloseMeeting();
}
void qevMeetingEngine::CloseSession() {
  if (bridge_) bridge_->CloseSession();
}
void qevMeetingEngine::ExtendMeetingTime(int first, int second) {
  if (bridge_) bridge_->ExtendMeetingTime(first, second);
}
void qevMeetingEngine::DeleteDocument(const std::string& docCode) {
  Json::Value codes(Json::arrayValue);
  codes.append(docCode);
  if (bridge_) bridge_->RemoveDocument(codes.toStyledString());
}
void qevMeetingEngine::StartRecord() {
  if (bridge_) bridge_->StartRecord();
}
void qevMeetingEngine::PauseRecord() {
  if (bridge_) bridge_->PauseRecord();
}
void qevMeetingEngine::ResumeRecord() {
  if (bridge_) bridge_->ResumeRecord();
}
void qevMeetingEngine::StopRecord() {
  if (bridge_) bridge_->StopRecord();
}
std::string qevMeetingEngine::GetRecordInfo() { return bridge_ ? bridge_->GetRecordInfo() : std::string(); }
int64_t qevMeetingEngine::GetServerTimeDifference() { return bridge_ ? bridge_->GetServerTimeDifference() : 0; }
int qevMeetingEngine::GetVoteAmount() { return bridge_ ? bridge_->GetVoteAmount() : 0; }
bool qevMeetingEngine::IsAnonymous() { return bridge_ ? bridge_->IsAnonymous() : false; }

void qevMeetingEngine::Reset() {
  if (meetingService_) meetingService_->Reset();
  if (audioController_) audioController_->Reset();
  if (memberController_) memberController_->Reset();
  if (videoController_) videoController_->Reset();
  if (broadcastService_) broadcastService_->Reset();
}

// ---- delivery ----

template <typename F>
void qevMeetingEngine::Relay(F&& deliver) {
  UiTaskDispatcher::Instance().Post([this, deliver = std::forward<F>(deliver)] {
    if (IQevMeetingEngineEvent* handler = eventHandler_) deliver(*handler);
  });
}

#define RELAY(...) Relay([__VA_ARGS__](IQevMeetingEngineEvent & h)

void qevMeetingEngine::OnMuteMicrophone() {
  RELAY() { h.onRequestMuteAudioByHost(); });
}
void qevMeetingEngine::OnRequestOpenMicrophone() {
  RELAY() { h.onRequestUnmuteAudioByHost(); });
}
void qevMeetingEngine::OnCloseSpeaker() {
  RELAY() { h.OnCloseSpeaker(); });
}
void qevMeetingEngine::OnRequestOpenSpeaker() {
  RELAY() { h.OnRequestOpenSpeaker(); });
}
void qevMeetingEngine::OnMuteCamera() {
  RELAY() { h.OnRequestMuteVideoByHost(); });
}
void qevMeetingEngine::OnRequestOpenCamera() {
  RELAY() { h.OnRequestUnMuteVideoByHost(); });
}

// User ids are unsigned on the controllers' side and signed on the SDK's: the bits are kept.
void qevMeetingEngine::OnHostChanged(uint64_t userId) {
  RELAY(id = static_cast<int64_t>(userId)) { h.OnHostChanged(id); });
}
void qevMeetingEngine::OnMemberMapChanged(UserIdMap members) {
  QevMemberMap map;
  for (auto& [id, entry] : members) map.emplace(static_cast<int64_t>(id), std::move(entry));
  RELAY(map = std::move(map)) { h.OnMemberMapChanged(map); });
}
void qevMeetingEngine::OnHandsUp(uint64_t userId, bool handUp, bool isReject) {
  RELAY(id = static_cast<int64_t>(userId), handUp, isReject) { h.OnUserHandup(id, handUp, isReject); });
}
void qevMeetingEngine::OnMemberSignal() {
  RELAY() { h.OnMemberSignal(); });
}
void qevMeetingEngine::OnAddMemberToContactsResult(bool isSuccess, int64_t code, const char* message) {
  RELAY(isSuccess, code, m = S(message)) { h.OnAddMemberToContactsResult(isSuccess, code, m); });
}
void qevMeetingEngine::OnMemberListReceived(const char* list) {
  RELAY(l = S(list)) { h.OnMemberListReceived(l); });
}
void qevMeetingEngine::OnMemberChanged(const char* details, const char* status, const char* userId,
                                       const char* name) {
  RELAY(a = S(details), b = S(status), c = S(userId), d = S(name)) { h.OnMemberChanged(a, b, c, d); });
}
void qevMeetingEngine::OnMemberMediaStateChanged(const char* id, const char* name, const char* mediaType,
                                                 const char* newStatus) {
  RELAY(a = S(id), b = S(name), c = S(mediaType), d = S(newStatus)) { h.OnMemberMediaStateChanged(a, b, c, d); });
}
void qevMeetingEngine::OnMemberNameChanged(const char* userId, const char* newName, int value) {
  RELAY(a = S(userId), b = S(newName), value) { h.OnMemberNameChanged(a, b, value); });
}
void qevMeetingEngine::OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value, const char* text) {
  RELAY(extensionSeconds, endTime, value, t = S(text)) { h.OnMeetingTimeExtend(extensionSeconds, endTime, value, t); });
}
void qevMeetingEngine::OnMeetingExtendResult(int isSuccess, int64_t code, const char* text) {
  RELAY(isSuccess, code, t = S(text)) { h.OnMeetingExtendResult(isSuccess, code, t); });
}
void qevMeetingEngine::OnWaitingRoomSearchResult(const char* result) {
  RELAY(r = S(result)) { h.OnWaitingRoomSearchResult(r); });
}
void qevMeetingEngine::OnWaitingRoomJoinMeetingFailed(const char* text) {
  RELAY(t = S(text)) { h.OnWaitingRoomJoinMeetingFailed(t); });
}

void qevMeetingEngine::OnMeetingServiceNotify(std::string t1, std::string t2, std::string t3) {
  RELAY(a = std::move(t1), b = std::move(t2), c = std::move(t3)) { h.OnMeetingServiceNotify(a, b, c); });
}
void qevMeetingEngine::OnMeetingTitleChanged(std::string title) {
  RELAY(t = std::move(title)) { h.OnMeetingTitleChanged(t); });
}
void qevMeetingEngine::OnMeetingConfigUpdate(std::string config) {
  RELAY(c = std::move(config)) { h.OnMeetingConfigUpdate(c); });
}
void qevMeetingEngine::OnContentShareChanged(std::string userId, int status, int value, const std::string& text1,
                                             const std::string& text2) {
  RELAY(u = std::move(userId), status, value, a = text1, b = text2) { h.OnContentShareChanged(u, status, value, a, b); });
}
// The user name stays here: the SDK's event carries the id and the status.
void qevMeetingEngine::OnWhiteboardShareChanged(std::string userId, std::string, int status) {
  RELAY(u = std::move(userId), status) { h.OnWhiteboardShareChanged(u, status); });
}
void qevMeetingEngine::OnDocumentShareChanged(std::string userId, std::string userName, int status, int type) {
  RELAY(u = std::move(userId), n = std::move(userName), status, type) { h.OnDocumentShareChanged(u, n, status, type); });
}
void qevMeetingEngine::OnStartShareWhiteboardFailed(int64_t code, const char* message) {
  RELAY(code, m = S(message)) { h.OnStartShareWhiteboardFailed(code, m); });
}
void qevMeetingEngine::OnStartShareContentFailed(int64_t code, const char* message) {
  RELAY(code, m = S(message)) { h.OnStartShareContentFailed(code, m); });
}
void qevMeetingEngine::OnSpeakerLayoutChanged(std::string userId, bool open, bool apply) {
  RELAY(u = std::move(userId), open, apply) { h.OnSpeakerLayoutChanged(u, open, apply); });
}
void qevMeetingEngine::OnFocusLayoutChanged(std::string userId, bool open) {
  RELAY(u = std::move(userId), open) { h.OnFocusLayoutChanged(u, open); });
}
void qevMeetingEngine::OnConnectedStateChanged(int state, std::string message) {
  RELAY(state, m = std::move(message)) { h.OnConnectedStateChanged(state, m); });
}
void qevMeetingEngine::OnChatPermissionChanged(ChatPermission permission) {
  RELAY(p = static_cast<int>(permission)) { h.OnChatPermissionChanged(p); });
}
void qevMeetingEngine::OnSharePermissionChanged(SharePermission permission) {
  RELAY(p = static_cast<int>(permission)) { h.OnSharePermissionChanged(p); });
}
void qevMeetingEngine::OnInvitePermissionChanged(InvitePermission permission) {
  RELAY(p = static_cast<int>(permission)) { h.OnInvitePermissionChanged(p); });
}
void qevMeetingEngine::OnVideoQualityChanged(VideoQuality quality) {
  RELAY(q = static_cast<int>(quality)) { h.OnVideoQualityChanged(q); });
}
void qevMeetingEngine::OnStartShareAnnotation(bool allowed, int64_t current, int64_t maximum, const char* text) {
  RELAY(allowed, current, maximum, t = S(text)) { h.OnStartShareAnnotation(allowed, current, maximum, t); });
}
void qevMeetingEngine::OnAnnotationConfigUpdate(bool allowed, bool showNames) {
  RELAY(allowed, showNames) { h.OnAnnotationConfigUpdate(allowed, showNames); });
}
void qevMeetingEngine::OnVoteStart(const char* text) {
  RELAY(t = S(text)) { h.OnVoteStart(t); });
}
void qevMeetingEngine::OnVoteAmountChanged(const char* text, int64_t amount) {
  RELAY(t = S(text), amount) { h.OnVoteAmountChanged(t, amount); });
}
void qevMeetingEngine::OnVoteDelete(const char* text) {
  RELAY(t = S(text)) { h.OnVoteDelete(t); });
}
void qevMeetingEngine::OnVoteEnd(const char* text) {
  RELAY(t = S(text)) { h.OnVoteEnd(t); });
}
void qevMeetingEngine::OnVotePublish(const char* text) {
  RELAY(t = S(text)) { h.OnVotePublish(t); });
}
void qevMeetingEngine::OnVoteCancel(const char* text) {
  RELAY(t = S(text)) { h.OnVoteCancel(t); });
}
void qevMeetingEngine::OnVoteCancelPublish(const char* text) {
  RELAY(t = S(text)) { h.OnVoteCancelPublish(t); });
}
void qevMeetingEngine::OnRecordStatusChanged(const char* status, int value) {
  RELAY(s = S(status), value) { h.OnRecordStatusChanged(s, value); });
}
void qevMeetingEngine::OnSetRecordResult(int isSuccess, const char* action, int64_t code, const char* message) {
  RELAY(isSuccess, a = S(action), code, m = S(message)) { h.OnSetRecordResult(isSuccess, a, code, m); });
}
void qevMeetingEngine::OnBannerStatusChanged(bool started, const char* text) {
  RELAY(started, t = S(text)) { h.OnBannerStatusChanged(started, t); });
}
void qevMeetingEngine::OnUnifiedLayoutChanged(const char* t1, const char* t2, const char* t3, const char* t4,
                                              const char* t5, const char* t6, const char* t7) {
  RELAY(a = S(t1), b = S(t2), c = S(t3), d = S(t4), e = S(t5), f = S(t6), g = S(t7)) {
    h.OnUnifiedLayoutChanged(a, b, c, d, e, f, g);
  });
}
void qevMeetingEngine::OnCancelUnifiedLayout(const char* text) {
  RELAY(t = S(text)) { h.OnCancelUnifiedLayout(t); });
}
void qevMeetingEngine::OnRequestFailed(int64_t code, const char* message) {
  RELAY(code, m = S(message)) { h.OnRequestFailed(code, m); });
}
void qevMeetingEngine::OnMeetingDetailResult(const char* text) {
  RELAY(t = S(text)) { h.OnMeetingDetailResult(t); });
}
void qevMeetingEngine::OnCountDownNotify(const char* t1, const char* t2, int v1, const char* t3, int64_t v2,
                                         int64_t v3, const char* t4, const char* t5) {
  RELAY(a = S(t1), b = S(t2), v1, c = S(t3), v2, v3, d = S(t4), e = S(t5)) {
    h.OnCountDownNotify(a, b, v1, c, v2, v3, d, e);
  });
}
void qevMeetingEngine::OnCleanCountDown(int v1, int64_t v2, int64_t v3, const char* t1, const char* t2) {
  RELAY(v1, v2, v3, a = S(t1), b = S(t2)) { h.OnCleanCountDown(v1, v2, v3, a, b); });
}
void qevMeetingEngine::OnMeetingControlSendFailed(const char* method, int64_t errorCode, const char* message) {
  RELAY(m = S(method), errorCode, t = S(message)) { h.OnMeetingControlSendFailed(m, errorCode, t); });
}
void qevMeetingEngine::OnWaitingMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4,
                                              const char* t5) {
  RELAY(a = S(t1), b = S(t2), c = S(t3), d = S(t4), e = S(t5)) { h.OnWaitingMemberChanged(a, b, c, d, e); });
}
void qevMeetingEngine::OnWaitingRoomChanged(const char* t1, const char* t2) {
  RELAY(a = S(t1), b = S(t2)) { h.OnWaitingRoomChanged(a, b); });
}
void qevMeetingEngine::OnWaitingRoomOpened(const char* text) {
  RELAY(t = S(text)) { h.OnWaitingRoomOpened(t); });
}
void qevMeetingEngine::OnWaitingRoomClosed(const char* t1, const char* t2) {
  RELAY(a = S(t1), b = S(t2)) { h.OnWaitingRoomClosed(a, b); });
}
void qevMeetingEngine::OnMeetingModeChanged(bool mode) {
  RELAY(mode) { h.OnMeetingModeChanged(mode); });
}
void qevMeetingEngine::OnDocumentListReady(const char* text) {
  RELAY(t = S(text)) { h.OnDocumentListReady(t); });
}
void qevMeetingEngine::OnDocumentAdded(const char* text) {
  RELAY(t = S(text)) { h.OnDocumentAdded(t); });
}
void qevMeetingEngine::OnDocumentDeleted(const char* text) {
  RELAY(t = S(text)) { h.OnDocumentDeleted(t); });
}
void qevMeetingEngine::OnDeleteDocumentCommandResult(const char* text) {
  RELAY(t = S(text)) { h.OnDeleteDocumentCommandResult(t); });
}
void qevMeetingEngine::OnCloudRecordEvent(const char* text) {
  RELAY(t = S(text)) { h.OnCloudRecordEvent(t); });
}

void qevMeetingEngine::OnBroadcastMessage(const char* senderId, const char* message) {
  RELAY(s = S(senderId), m = S(message)) { h.OnBroadcastMessage(s, m); });
}
void qevMeetingEngine::OnCheckSensitiveWordsResult(uint64_t requestId, const char* result) {
  RELAY(id = static_cast<int64_t>(requestId), r = S(result)) { h.OnCheckSensitiveWordsResult(id, r); });
}

#undef RELAY

}  // namespace Halvora
