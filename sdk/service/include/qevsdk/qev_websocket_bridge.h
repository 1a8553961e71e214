// The receiver of the signalling wrapper's events: for each event one log line, the values turned
// into what the controllers expect, and one relay of one controller. It owns the wrapper and
// borrows the hub's five controllers.
//
// Threading: the handlers run on the library's thread, inside its callback. The controller
// pointers are atomics: the hub clears them at teardown while an event may still be running, and
// then closes the session, which waits for that event to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "qevsdk/qev_websocket_callback.h"
#include "qevsdk/qev_websocket_wraper.h"

namespace Halvora {

class qevAudioControllerImpl;
class qevVideoControllerImpl;
class qevMemberControllerImpl;
class qevMeetingServiceImpl;
class qevBroadcastServiceImpl;

class qevWebsocketBridge final : public qevWebsocketCallBack {
 public:
  qevWebsocketBridge();
  ~qevWebsocketBridge();

  // Stores the five controllers and gives each the wrapper.
  void InitControllers(qevAudioControllerImpl* audio, qevVideoControllerImpl* video, qevMemberControllerImpl* member,
                       qevMeetingServiceImpl* meeting, qevBroadcastServiceImpl* broadcast);
  // From here on an event reaches no controller.
  void UnInitControllers();
  // Closes a session still open; returns once the library calls back no more.
  void CloseSession();

  qevWebsocketWraper* Wraper() { return &wraper_; }

  // Meeting-level requests of the hub, each to the wrapper method of the same name.
  void Init(bool openCamera, bool muteMic) { wraper_.Init(openCamera, muteMic); }
  int Connect2WSS(const char* t1, const char* t2, const char* t3, const char* t4) {
    return wraper_.Connect2WSS(t1, t2, t3, t4);
  }
  void CloseConnect() { wraper_.CloseConnect(); }
  void LeaveMeeting() { wraper_.LeaveMeeting(); }
  void LeaveMeetingWithReason(int reason) { wraper_.LeaveMeetingWithReason(reason); }
  void CloseMeeting() { wraper_.CloseMeeting(); }
  void ExtendMeetingTime(int first, int second) { wraper_.ExtendMeetingTime(first, second); }
  void RemoveDocument(const std::string& json) { wraper_.RemoveDocument(json); }
  void StartRecord() { wraper_.StartRecord(); }
  void PauseRecord() { wraper_.PauseRecord(); }
  void ResumeRecord() { wraper_.ResumeRecord(); }
  void StopRecord() { wraper_.StopRecord(); }
  std::string GetRecordInfo() { return wraper_.GetRecordInfo(); }
  int64_t GetServerTimeDifference() { return wraper_.GetServerTimeDifference(); }
  int GetVoteAmount() { return wraper_.GetVoteAmount(); }
  bool IsAnonymous() { return wraper_.IsAnonymous(); }

  // ---- qevWebsocketCallBack ----
  void OnConnectSuccess() override;
  void OnConnectFailed(int64_t errcode, const char* msg) override;
  void OnDisConnect(int64_t errcode, const char* msg) override;
  void OnMeetingLock(int lock) override;
  void OnMuteMicrophone() override;
  void OnMuteCamera() override;
  void OnRequestOpenCamera() override;
  void OnRequestOpenMicrophone() override;
  void OnHandsUp(const char* userid, const char* username, int handUp, bool isReject) override;
  void OnMeetingConfigUpdate(const char* config) override;
  void OnMeetingControlSendSuccess(const char* methodName) override;
  void OnMeetingControlSendFailed(const char* methodName, int64_t errcode, const char* msg) override;
  void OnMeetingTitleChanged(const char* title) override;
  void OnMemberNotify(int first, int second, int third) override;
  void OnSetSpeakerLayout(const char* userid, const char* username, bool isApply) override;
  void OnSetFocusLayout(const char* userid, const char* username) override;
  void OnCancelSpeakerLayout(const char* userid, const char* username) override;
  void OnCancelFocusLayout(const char* userid, const char* username) override;
  void OnContentShareChanged(const char* userid, const char* username, int status, int kind, const std::string& first,
                             const std::string& second) override;
  void OnWhiteboardShareChanged(const char* userid, const char* username, int status) override;
  void OnDocumentShareChanged(const char* userid, const char* username, int status, int type) override;
  void OnHostChanged(const char* userid, const char* username) override;
  void OnReconnect() override;
  void OnReconnectSuccess() override;
  void OnBroadcastMessage(const char* senderId, const char* message) override;
  void OnStartShareAnnotation(bool isAllow, int64_t current, int64_t maxCount, const char* info) override;
  void OnAnnotationConfigUpdate(bool isAllow, bool isShowName) override;
  void OnAddMemberToContactsResult(bool isSuccess, int64_t code, const char* msg) override;
  void OnVoteStart(const char* text) override;
  void OnVoteAmountChanged(const char* text, int64_t amount) override;
  void OnVoteDelete(const char* text) override;
  void OnVoteEnd(const char* text) override;
  void OnMemberListReceived(const char* list) override;
  void OnDocumentListReady(const char* text) override;
  void OnDocumentAdded(const char* text) override;
  void OnDocumentDeleted(const char* text) override;
  void OnDeleteDocumentCommandResult(const char* text) override;
  void OnMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4) override;
  void OnMemberMediaStateChanged(const char* t1, const char* t2, const char* t3, const char* t4) override;
  void OnMemberNameChanged(const char* userId, const char* newName, int value) override;
  void OnVotePublish(const char* text) override;
  void OnVoteCancel(const char* text) override;
  void OnVoteCancelPublish(const char* text) override;
  void OnStartShareWhiteboardFailed(int64_t code, const char* msg) override;
  void OnStartShareContentFailed(int64_t code, const char* msg) override;
  void OnRecordStatusChanged(const char* status, int value) override;
  void OnMeetingExtendResult(int isSuccess, int64_t code, const char* info) override;
  void OnSetRecordResult(int isSuccess, const char* action, int64_t code, const char* msg) override;
  void OnMeetingTimeExtend(int64_t extendSecond, int64_t endTime, int value, const char* info) override;
  void OnBannerStatusChanged(bool isStart, const char* info) override;
  void OnUnifiedLayoutChanged(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                              const char* t6, const char* t7) override;
  void OnCancelUnifiedLayout(const char* text) override;
  void OnCloseSpeaker() override;
  void OnRequestOpenSpeaker() override;
  void OnRequestFailed(int64_t code, const char* message) override;
  void OnMeetingDetailResult(const char* text) override;
  void OnCountDownNotify(const char* t1, const char* t2, int v1, const char* t3, int64_t v2, int64_t v3,
                         const char* t4, const char* t5) override;
  void OnCleanCountDown(int v1, int64_t v2, int64_t v3, const char* t1, const char* t2) override;
  void OnWaitingMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5) override;
  void OnWaitingRoomChanged(const char* t1, const char* t2) override;
  void OnWaitingRoomOpened(const char* text) override;
  void OnWaitingRoomClosed(const char* t1, const char* t2) override;
  void OnWaitingRoomSearchResult(const char* text) override;
  void OnMeetingServiceNotify(const char* t1, const char* t2, const char* t3) override;
  void OnCheckSensitiveWordsResult(uint64_t requestId, const char* result) override;
  void OnCloudRecordEvent(const char* text) override;
  void OnWaitingRoomJoinMeetingFailed(const char* text) override;

 private:
  qevWebsocketWraper wraper_;
  std::atomic<qevAudioControllerImpl*> audioController_{nullptr};
  std::atomic<qevVideoControllerImpl*> videoController_{nullptr};
  std::atomic<qevMemberControllerImpl*> memberController_{nullptr};
  std::atomic<qevMeetingServiceImpl*> meetingService_{nullptr};
  std::atomic<qevBroadcastServiceImpl*> broadcastService_{nullptr};
};

}  // namespace Halvora
