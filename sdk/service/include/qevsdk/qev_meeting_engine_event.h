// The one interface through which the service layer reports meeting-control events to the SDK.
// Called only on the UI thread, one call at a time, so an implementation needs no locking for them.
// The hub borrows the registered implementation and never deletes it. A text the library left null
// arrives empty. The order of the operations is part of the interface's layout: append, never reorder.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Halvora {

// What a member entry of OnMemberMapChanged holds; nothing in the service layer raises that event.
struct QevMemberEntry {
  std::string name;
};

using QevMemberMap = std::map<int64_t, QevMemberEntry>;

class IQevMeetingEngineEvent {
 public:
  virtual ~IQevMeetingEngineEvent() = default;

  virtual void OnHostChanged(int64_t userId) = 0;
  virtual void OnMemberMapChanged(QevMemberMap members) = 0;
  virtual void OnUserHandup(int64_t userId, bool handUp, bool rejected) = 0;
  virtual void OnMemberSignal() = 0;
  virtual void onRequestMuteAudioByHost() = 0;
  virtual void onRequestUnmuteAudioByHost() = 0;
  virtual void OnRequestMuteVideoByHost() = 0;
  virtual void OnRequestUnMuteVideoByHost() = 0;
  virtual void OnMeetingTitleChanged(std::string title) = 0;
  virtual void OnMeetingConfigUpdate(std::string config) = 0;
  virtual void OnChatPermissionChanged(int permission) = 0;
  virtual void OnSharePermissionChanged(int permission) = 0;
  virtual void OnInvitePermissionChanged(int permission) = 0;
  virtual void OnVideoQualityChanged(int quality) = 0;
  virtual void OnContentShareChanged(std::string userId, int status, int value, const std::string& text1,
                                     const std::string& text2) = 0;
  virtual void OnWhiteboardShareChanged(std::string userId, int status) = 0;
  virtual void OnDocumentShareChanged(std::string userId, std::string userName, int status, int type) = 0;
  virtual void OnSpeakerLayoutChanged(std::string userId, bool open, bool apply) = 0;
  virtual void OnFocusLayoutChanged(std::string userId, bool open) = 0;
  virtual void OnConnectedStateChanged(int state, std::string message) = 0;
  virtual void OnStartShareAnnotation(bool allowed, int64_t current, int64_t maximum, const std::string& text) = 0;
  virtual void OnAnnotationConfigUpdate(bool allowed, bool showNames) = 0;
  virtual void OnAddMemberToContactsResult(bool success, int64_t code, std::string message) = 0;
  // senderId: the sender as the signalling server names it (decimal text), not as the text says.
  virtual void OnBroadcastMessage(std::string senderId, std::string message) = 0;
  virtual void OnVoteStart(const std::string& text) = 0;
  virtual void OnVoteAmountChanged(const std::string& text, int64_t amount) = 0;
  virtual void OnVoteDelete(const std::string& text) = 0;
  virtual void OnVoteEnd(const std::string& text) = 0;
  virtual void OnMemberListReceived(const std::string& list) = 0;
  virtual void OnDocumentListReady(const std::string& list) = 0;
  virtual void OnDocumentAdded(const std::string& text) = 0;
  virtual void OnDocumentDeleted(const std::string& text) = 0;
  virtual void OnCloudRecordEvent(const std::string& text) = 0;
  virtual void OnDeleteDocumentCommandResult(const std::string& result) = 0;
  virtual void OnMemberChanged(const std::string& details, const std::string& status, const std::string& userId,
                               const std::string& name) = 0;
  virtual void OnMemberMediaStateChanged(const std::string& id, const std::string& name,
                                         const std::string& mediaType, const std::string& newStatus) = 0;
  virtual void OnMemberNameChanged(const std::string& userId, const std::string& newName, int value) = 0;
  virtual void OnVotePublish(const std::string& text) = 0;
  virtual void OnVoteCancel(const std::string& text) = 0;
  virtual void OnVoteCancelPublish(const std::string& text) = 0;
  virtual void OnStartShareWhiteboardFailed(int64_t code, const std::string& message) = 0;
  virtual void OnStartShareContentFailed(int64_t code, const std::string& message) = 0;
  virtual void OnRecordStatusChanged(const std::string& status, int value) = 0;
  virtual void OnMeetingExtendResult(int success, int64_t code, const std::string& message) = 0;
  virtual void OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value,
                                   const std::string& text) = 0;
  virtual void OnSetRecordResult(int success, const std::string& action, int64_t code,
                                 const std::string& message) = 0;
  virtual void OnBannerStatusChanged(bool started, const std::string& text) = 0;
  virtual void OnUnifiedLayoutChanged(const std::string& t1, const std::string& t2, const std::string& t3,
                                      const std::string& t4, const std::string& t5, const std::string& t6,
                                      const std::string& t7) = 0;
  virtual void OnCancelUnifiedLayout(const std::string& text) = 0;
  virtual void OnCloseSpeaker() = 0;
  virtual void OnRequestOpenSpeaker() = 0;
  virtual void OnRequestFailed(int64_t code, const std::string& message) = 0;
  virtual void OnMeetingDetailResult(const std::string& detail) = 0;
  virtual void OnCountDownNotify(const std::string& t1, const std::string& t2, int v1, const std::string& t3,
                                 int64_t v2, int64_t v3, const std::string& t4, const std::string& t5) = 0;
  virtual void OnCleanCountDown(int v1, int64_t v2, int64_t v3, const std::string& t1, const std::string& t2) = 0;
  virtual void OnMeetingControlSendFailed(const std::string& method, int64_t errorCode,
                                          const std::string& message) = 0;
  virtual void OnWaitingMemberChanged(const std::string& t1, const std::string& t2, const std::string& t3,
                                      const std::string& t4, const std::string& t5) = 0;
  virtual void OnWaitingRoomChanged(const std::string& t1, const std::string& t2) = 0;
  virtual void OnWaitingRoomOpened(const std::string& text) = 0;
  virtual void OnWaitingRoomClosed(const std::string& t1, const std::string& t2) = 0;
  virtual void OnWaitingRoomSearchResult(const std::string& result) = 0;
  virtual void OnMeetingModeChanged(bool mode) = 0;
  virtual void OnMeetingServiceNotify(const std::string& t1, const std::string& t2, const std::string& t3) = 0;
  virtual void OnCheckSensitiveWordsResult(int64_t requestId, const std::string& result) = 0;
  virtual void OnWaitingRoomJoinMeetingFailed(const std::string& text) = 0;
};

}  // namespace Halvora
