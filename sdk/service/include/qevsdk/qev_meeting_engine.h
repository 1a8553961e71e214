// The service layer's single entry point: owns the five controllers and the signalling bridge,
// wires them together, offers the meeting-level requests, and moves every controller event to the
// UI thread, where the registered IQevMeetingEngineEvent receives it.
//
// Threading: GetInstance from any thread; getters, requests, SetEventHandler and Reset on the UI
// thread. The CallBack operations run on the library's threads (or the UI thread): each copies its
// arguments into a task and posts it through UiTaskDispatcher; the task reads the handler when it
// runs on the UI thread. The handler is borrowed: register null before deleting it (and drop the
// queued tasks with UiTaskDispatcher::ClearPending when the SDK is released).
#pragma once

#include <cstdint>
#include <string>

#include "qevsdk/qev_audio_controller.h"
#include "qevsdk/qev_broadcast_service.h"
#include "qevsdk/qev_meeting_engine_event.h"
#include "qevsdk/qev_meeting_service.h"
#include "qevsdk/qev_member_controller.h"
#include "qevsdk/qev_video_controller.h"

namespace qev::sdk {
struct Hooks;
}

namespace Halvora {

class qevWebsocketBridge;

class qevMeetingEngine : public IQevAudioController::CallBack,
                         public IQevVideoController::CallBack,
                         public IQevMemberController::CallBack,
                         public IQevMeetingService::CallBack,
                         public IQevBroadcastService::CallBack {
 public:
  // Built on the first call; torn down when the library unloads (at process exit).
  static qevMeetingEngine* GetInstance();
  // The two hub hooks of the foundation (online count, record information). SetHooks replaces the
  // whole set, so its one caller merges these with the other layers' members.
  static void FillHooks(qev::sdk::Hooks& hooks);

  IQevAudioController* GetAudioController() { return audioController_; }
  IQevVideoController* GetVideoController() { return videoController_; }
  IQevMemberController* GetMemberController() { return memberController_; }
  IQevMeetingService* GetMeetingService() { return meetingService_; }
  IQevBroadcastService* GetBroadcastService() { return broadcastService_; }

  // Null stops delivery: every task that runs afterwards drops its event.
  void SetEventHandler(IQevMeetingEngineEvent* handler) { eventHandler_ = handler; }

  // ---- meeting-level requests (no result of their own) ----
  void Init(bool openCamera, bool muteMic);
  int Connect2WSS(const char* t1, const char* t2, const char* t3, const char* t4);
  void CloseConnect();
  void LeaveMeeting();
  void LeaveMeetingWithReason(int reason);
  void CloseMeeting();
  // Closes the signalling session for good (the SDK's release): no event of it runs afterwards.
  void CloseSession();
  void ExtendMeetingTime(int first, int second);
  void DeleteDocument(const std::string& docCode);
  void StartRecord();
  void PauseRecord();
  void ResumeRecord();
  void StopRecord();
  std::string GetRecordInfo();
  int64_t GetServerTimeDifference();
  int GetVoteAmount();
  bool IsAnonymous();

  // Restores the controllers' defaults between meetings.
  void Reset();

  // ---- IQevAudioController::CallBack ----
  void OnMuteMicrophone() override;
  void OnRequestOpenMicrophone() override;
  void OnCloseSpeaker() override;
  void OnRequestOpenSpeaker() override;
  // ---- IQevVideoController::CallBack ----
  void OnMuteCamera() override;
  void OnRequestOpenCamera() override;
  // ---- IQevMemberController::CallBack ----
  void OnHostChanged(uint64_t userId) override;
  void OnMemberMapChanged(UserIdMap members) override;
  void OnHandsUp(uint64_t userId, bool handUp, bool isReject) override;
  void OnMemberSignal() override;
  void OnMemberNotify(int, int, int) override {}  // not an event of the SDK
  void OnAddMemberToContactsResult(bool isSuccess, int64_t code, const char* message) override;
  void OnMemberListReceived(const char* list) override;
  void OnMemberChanged(const char* details, const char* status, const char* userId, const char* name) override;
  void OnMemberMediaStateChanged(const char* id, const char* name, const char* mediaType,
                                 const char* newStatus) override;
  void OnMemberNameChanged(const char* userId, const char* newName, int value) override;
  // Also the meeting service's operations of the same names.
  void OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value, const char* text) override;
  void OnMeetingExtendResult(int isSuccess, int64_t code, const char* text) override;
  void OnWaitingRoomSearchResult(const char* result) override;
  void OnWaitingRoomJoinMeetingFailed(const char* text) override;
  // ---- IQevMeetingService::CallBack ----
  void OnMeetingServiceNotify(std::string t1, std::string t2, std::string t3) override;
  void OnMeetingTitleChanged(std::string title) override;
  void OnMeetingConfigUpdate(std::string config) override;
  void OnContentShareChanged(std::string userId, int status, int value, const std::string& text1,
                             const std::string& text2) override;
  void OnWhiteboardShareChanged(std::string userId, std::string userName, int status) override;
  void OnDocumentShareChanged(std::string userId, std::string userName, int status, int type) override;
  void OnStartShareWhiteboardFailed(int64_t code, const char* message) override;
  void OnStartShareContentFailed(int64_t code, const char* message) override;
  void OnSpeakerLayoutChanged(std::string userId, bool open, bool apply) override;
  void OnFocusLayoutChanged(std::string userId, bool open) override;
  void OnConnectedStateChanged(int state, std::string message) override;
  void OnChatPermissionChanged(ChatPermission permission) override;
  void OnSharePermissionChanged(SharePermission permission) override;
  void OnInvitePermissionChanged(InvitePermission permission) override;
  void OnVideoQualityChanged(VideoQuality quality) override;
  void OnStartShareAnnotation(bool allowed, int64_t current, int64_t maximum, const char* text) override;
  void OnAnnotationConfigUpdate(bool allowed, bool showNames) override;
  void OnVoteStart(const char* text) override;
  void OnVoteAmountChanged(const char* text, int64_t amount) override;
  void OnVoteDelete(const char* text) override;
  void OnVoteEnd(const char* text) override;
  void OnVotePublish(const char* text) override;
  void OnVoteCancel(const char* text) override;
  void OnVoteCancelPublish(const char* text) override;
  void OnRecordStatusChanged(const char* status, int value) override;
  void OnSetRecordResult(int isSuccess, const char* action, int64_t code, const char* message) override;
  void OnBannerStatusChanged(bool started, const char* text) override;
  void OnUnifiedLayoutChanged(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                              const char* t6, const char* t7) override;
  void OnCancelUnifiedLayout(const char* text) override;
  void OnRequestFailed(int64_t code, const char* message) override;
  void OnMeetingDetailResult(const char* text) override;
  void OnCountDownNotify(const char* t1, const char* t2, int v1, const char* t3, int64_t v2, int64_t v3,
                         const char* t4, const char* t5) override;
  void OnCleanCountDown(int v1, int64_t v2, int64_t v3, const char* t1, const char* t2) override;
  void OnMeetingControlSendFailed(const char* method, int64_t errorCode, const char* message) override;
  void OnWaitingMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5) override;
  void OnWaitingRoomChanged(const char* t1, const char* t2) override;
  void OnWaitingRoomOpened(const char* text) override;
  void OnWaitingRoomClosed(const char* t1, const char* t2) override;
  void OnMeetingModeChanged(bool mode) override;
  void OnDocumentListReady(const char* text) override;
  void OnDocumentAdded(const char* text) override;
  void OnDocumentDeleted(const char* text) override;
  void OnDeleteDocumentCommandResult(const char* text) override;
  void OnCloudRecordEvent(const char* text) override;
  // ---- IQevBroadcastService::CallBack ----
  void OnBroadcastMessage(const char* senderId, const char* message) override;
  void OnCheckSensitiveWordsResult(uint64_t requestId, const char* result) override;

 private:
  qevMeetingEngine();
  ~qevMeetingEngine();
  qevMeetingEngine(const qevMeetingEngine&) = delete;
  qevMeetingEngine& operator=(const qevMeetingEngine&) = delete;

  // Posts `deliver` to the UI thread; it runs with the handler registered then, if any.
  template <typename F>
  void Relay(F&& deliver);

  qevAudioControllerImpl* audioController_ = nullptr;
  qevVideoControllerImpl* videoController_ = nullptr;
  qevMemberControllerImpl* memberController_ = nullptr;
  qevMeetingServiceImpl* meetingService_ = nullptr;
  qevBroadcastServiceImpl* broadcastService_ = nullptr;
  IQevMeetingEngineEvent* eventHandler_ = nullptr;  // read and written on the UI thread only
  qevWebsocketBridge* bridge_ = nullptr;
};

}  // namespace Halvora
