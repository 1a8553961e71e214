// The receiver of the signalling events: one operation per event, called synchronously on the
// meeting-control library's thread. Texts are the library's, valid during the call only.
// Implemented by the bridge; the wrapper does not own it.
#pragma once

#include <cstdint>
#include <string>

class qevWebsocketCallBack {
 public:
  virtual void OnConnectSuccess() = 0;
  virtual void OnConnectFailed(int64_t, const char*) = 0;
  virtual void OnDisConnect(int64_t, const char*) = 0;
  virtual void OnMeetingLock(int) = 0;
  virtual void OnMuteMicrophone() = 0;
  virtual void OnMuteCamera() = 0;
  virtual void OnRequestOpenCamera() = 0;
  virtual void OnRequestOpenMicrophone() = 0;
  virtual void OnHandsUp(const char*, const char*, int, bool) = 0;
  virtual void OnMeetingConfigUpdate(const char*) = 0;
  virtual void OnMeetingControlSendSuccess(const char*) = 0;
  virtual void OnMeetingControlSendFailed(const char*, int64_t, const char*) = 0;
  virtual void OnMeetingTitleChanged(const char*) = 0;
  virtual void OnMemberNotify(int, int, int) = 0;
  virtual void OnSetSpeakerLayout(const char*, const char*, bool) = 0;
  virtual void OnSetFocusLayout(const char*, const char*) = 0;
  virtual void OnCancelSpeakerLayout(const char*, const char*) = 0;
  virtual void OnCancelFocusLayout(const char*, const char*) = 0;
  virtual void OnContentShareChanged(const char*, const char*, int, int, const std::string&, const std::string&) = 0;
  virtual void OnWhiteboardShareChanged(const char*, const char*, int) = 0;
  virtual void OnDocumentShareChanged(const char*, const char*, int, int) = 0;
  virtual void OnHostChanged(const char*, const char*) = 0;
  virtual void OnReconnect() = 0;
  virtual void OnReconnectSuccess() = 0;
  virtual void OnBroadcastMessage(const char*, const char*) = 0;
  virtual void OnStartShareAnnotation(bool, int64_t, int64_t, const char*) = 0;
  virtual void OnAnnotationConfigUpdate(bool, bool) = 0;
  virtual void OnAddMemberToContactsResult(bool, int64_t, const char*) = 0;
  virtual void OnVoteStart(const char*) = 0;
  virtual void OnVoteAmountChanged(const char*, int64_t) = 0;
  virtual void OnVoteDelete(const char*) = 0;
  virtual void OnVoteEnd(const char*) = 0;
  virtual void OnMemberListReceived(const char*) = 0;
  virtual void OnDocumentListReady(const char*) = 0;
  virtual void OnDocumentAdded(const char*) = 0;
  virtual void OnDocumentDeleted(const char*) = 0;
  virtual void OnDeleteDocumentCommandResult(const char*) = 0;
  virtual void OnMemberChanged(const char*, const char*, const char*, const char*) = 0;
  virtual void OnMemberMediaStateChanged(const char*, const char*, const char*, const char*) = 0;
  virtual void OnMemberNameChanged(const char*, const char*, int) = 0;
  virtual void OnVotePublish(const char*) = 0;
  virtual void OnVoteCancel(const char*) = 0;
  virtual void OnVoteCancelPublish(const char*) = 0;
  virtual void OnStartShareWhiteboardFailed(int64_t, const char*) = 0;
  virtual void OnStartShareContentFailed(int64_t, const char*) = 0;
  virtual void OnRecordStatusChanged(const char*, int) = 0;
  virtual void OnMeetingExtendResult(int, int64_t, const char*) = 0;
  virtual void OnSetRecordResult(int, const char*, int64_t, const char*) = 0;
  virtual void OnMeetingTimeExtend(int64_t, int64_t, int, const char*) = 0;
  virtual void OnBannerStatusChanged(bool, const char*) = 0;
  virtual void OnUnifiedLayoutChanged(const char*, const char*, const char*, const char*, const char*, const char*, const char*) = 0;
  virtual void OnCancelUnifiedLayout(const char*) = 0;
  virtual void OnCloseSpeaker() = 0;
  virtual void OnRequestOpenSpeaker() = 0;
  virtual void OnRequestFailed(int64_t, const char*) = 0;
  virtual void OnMeetingDetailResult(const char*) = 0;
  virtual void OnCountDownNotify(const char*, const char*, int, const char*, int64_t, int64_t, const char*, const char*) = 0;
  virtual void OnCleanCountDown(int, int64_t, int64_t, const char*, const char*) = 0;
  virtual void OnWaitingMemberChanged(const char*, const char*, const char*, const char*, const char*) = 0;
  virtual void OnWaitingRoomChanged(const char*, const char*) = 0;
  virtual void OnWaitingRoomOpened(const char*) = 0;
  virtual void OnWaitingRoomClosed(const char*, const char*) = 0;
  virtual void OnWaitingRoomSearchResult(const char*) = 0;
  virtual void OnMeetingServiceNotify(const char*, const char*, const char*) = 0;
  virtual void OnCheckSensitiveWordsResult(uint64_t, const char*) = 0;
  virtual void OnCloudRecordEvent(const char*) = 0;
  virtual void OnWaitingRoomJoinMeetingFailed(const char*) = 0;

 protected:
  // Never deleted through this interface.
  ~qevWebsocketCallBack() = default;
};
