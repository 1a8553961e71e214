// A receiver that writes every operation as one line "Name(arg, arg, ...)": texts in quotes (null
// as "null"), booleans as true/false, and the thread it came on.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qevsdk/qev_websocket_callback.h"

namespace servicetest {

class RecordingCallBack : public qevWebsocketCallBack {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
    threads_.clear();
  }

  void OnConnectSuccess() override { add("OnConnectSuccess(" + std::string() + ")"); }
  void OnConnectFailed(int64_t a0, const char* a1) override { add("OnConnectFailed(" + I(a0) + ", " + T(a1) + ")"); }
  void OnDisConnect(int64_t a0, const char* a1) override { add("OnDisConnect(" + I(a0) + ", " + T(a1) + ")"); }
  void OnMeetingLock(int a0) override { add("OnMeetingLock(" + I(a0) + ")"); }
  void OnMuteMicrophone() override { add("OnMuteMicrophone(" + std::string() + ")"); }
  void OnMuteCamera() override { add("OnMuteCamera(" + std::string() + ")"); }
  void OnRequestOpenCamera() override { add("OnRequestOpenCamera(" + std::string() + ")"); }
  void OnRequestOpenMicrophone() override { add("OnRequestOpenMicrophone(" + std::string() + ")"); }
  void OnHandsUp(const char* a0, const char* a1, int a2, bool a3) override { add("OnHandsUp(" + T(a0) + ", " + T(a1) + ", " + I(a2) + ", " + B(a3) + ")"); }
  void OnMeetingConfigUpdate(const char* a0) override { add("OnMeetingConfigUpdate(" + T(a0) + ")"); }
  void OnMeetingControlSendSuccess(const char* a0) override { add("OnMeetingControlSendSuccess(" + T(a0) + ")"); }
  void OnMeetingControlSendFailed(const char* a0, int64_t a1, const char* a2) override { add("OnMeetingControlSendFailed(" + T(a0) + ", " + I(a1) + ", " + T(a2) + ")"); }
  void OnMeetingTitleChanged(const char* a0) override { add("OnMeetingTitleChanged(" + T(a0) + ")"); }
  void OnMemberNotify(int a0, int a1, int a2) override { add("OnMemberNotify(" + I(a0) + ", " + I(a1) + ", " + I(a2) + ")"); }
  void OnSetSpeakerLayout(const char* a0, const char* a1, bool a2) override { add("OnSetSpeakerLayout(" + T(a0) + ", " + T(a1) + ", " + B(a2) + ")"); }
  void OnSetFocusLayout(const char* a0, const char* a1) override { add("OnSetFocusLayout(" + T(a0) + ", " + T(a1) + ")"); }
  void OnCancelSpeakerLayout(const char* a0, const char* a1) override { add("OnCancelSpeakerLayout(" + T(a0) + ", " + T(a1) + ")"); }
  void OnCancelFocusLayout(const char* a0, const char* a1) override { add("OnCancelFocusLayout(" + T(a0) + ", " + T(a1) + ")"); }
  void OnContentShareChanged(const char* a0, const char* a1, int a2, int a3, const std::string& a4, const std::string& a5) override { add("OnContentShareChanged(" + T(a0) + ", " + T(a1) + ", " + I(a2) + ", " + I(a3) + ", " + S(a4) + ", " + S(a5) + ")"); }
  void OnWhiteboardShareChanged(const char* a0, const char* a1, int a2) override { add("OnWhiteboardShareChanged(" + T(a0) + ", " + T(a1) + ", " + I(a2) + ")"); }
  void OnDocumentShareChanged(const char* a0, const char* a1, int a2, int a3) override { add("OnDocumentShareChanged(" + T(a0) + ", " + T(a1) + ", " + I(a2) + ", " + I(a3) + ")"); }
  void OnHostChanged(const char* a0, const char* a1) override { add("OnHostChanged(" + T(a0) + ", " + T(a1) + ")"); }
  void OnReconnect() override { add("OnReconnect(" + std::string() + ")"); }
  void OnReconnectSuccess() override { add("OnReconnectSuccess(" + std::string() + ")"); }
  void OnBroadcastMessage(const char* a0, const char* a1) override { add("OnBroadcastMessage(" + T(a0) + ", " + T(a1) + ")"); }
  void OnStartShareAnnotation(bool a0, int64_t a1, int64_t a2, const char* a3) override { add("OnStartShareAnnotation(" + B(a0) + ", " + I(a1) + ", " + I(a2) + ", " + T(a3) + ")"); }
  void OnAnnotationConfigUpdate(bool a0, bool a1) override { add("OnAnnotationConfigUpdate(" + B(a0) + ", " + B(a1) + ")"); }
  void OnAddMemberToContactsResult(bool a0, int64_t a1, const char* a2) override { add("OnAddMemberToContactsResult(" + B(a0) + ", " + I(a1) + ", " + T(a2) + ")"); }
  void OnVoteStart(const char* a0) override { add("OnVoteStart(" + T(a0) + ")"); }
  void OnVoteAmountChanged(const char* a0, int64_t a1) override { add("OnVoteAmountChanged(" + T(a0) + ", " + I(a1) + ")"); }
  void OnVoteDelete(const char* a0) override { add("OnVoteDelete(" + T(a0) + ")"); }
  void OnVoteEnd(const char* a0) override { add("OnVoteEnd(" + T(a0) + ")"); }
  void OnMemberListReceived(const char* a0) override { add("OnMemberListReceived(" + T(a0) + ")"); }
  void OnDocumentListReady(const char* a0) override { add("OnDocumentListReady(" + T(a0) + ")"); }
  void OnDocumentAdded(const char* a0) override { add("OnDocumentAdded(" + T(a0) + ")"); }
  void OnDocumentDeleted(const char* a0) override { add("OnDocumentDeleted(" + T(a0) + ")"); }
  void OnDeleteDocumentCommandResult(const char* a0) override { add("OnDeleteDocumentCommandResult(" + T(a0) + ")"); }
  void OnMemberChanged(const char* a0, const char* a1, const char* a2, const char* a3) override { add("OnMemberChanged(" + T(a0) + ", " + T(a1) + ", " + T(a2) + ", " + T(a3) + ")"); }
  void OnMemberMediaStateChanged(const char* a0, const char* a1, const char* a2, const char* a3) override { add("OnMemberMediaStateChanged(" + T(a0) + ", " + T(a1) + ", " + T(a2) + ", " + T(a3) + ")"); }
  void OnMemberNameChanged(const char* a0, const char* a1, int a2) override { add("OnMemberNameChanged(" + T(a0) + ", " + T(a1) + ", " + I(a2) + ")"); }
  void OnVotePublish(const char* a0) override { add("OnVotePublish(" + T(a0) + ")"); }
  void OnVoteCancel(const char* a0) override { add("OnVoteCancel(" + T(a0) + ")"); }
  void OnVoteCancelPublish(const char* a0) override { add("OnVoteCancelPublish(" + T(a0) + ")"); }
  void OnStartShareWhiteboardFailed(int64_t a0, const char* a1) override { add("OnStartShareWhiteboardFailed(" + I(a0) + ", " + T(a1) + ")"); }
  void OnStartShareContentFailed(int64_t a0, const char* a1) override { add("OnStartShareContentFailed(" + I(a0) + ", " + T(a1) + ")"); }
  void OnRecordStatusChanged(const char* a0, int a1) override { add("OnRecordStatusChanged(" + T(a0) + ", " + I(a1) + ")"); }
  void OnMeetingExtendResult(int a0, int64_t a1, const char* a2) override { add("OnMeetingExtendResult(" + I(a0) + ", " + I(a1) + ", " + T(a2) + ")"); }
  void OnSetRecordResult(int a0, const char* a1, int64_t a2, const char* a3) override { add("OnSetRecordResult(" + I(a0) + ", " + T(a1) + ", " + I(a2) + ", " + T(a3) + ")"); }
  void OnMeetingTimeExtend(int64_t a0, int64_t a1, int a2, const char* a3) override { add("OnMeetingTimeExtend(" + I(a0) + ", " + I(a1) + ", " + I(a2) + ", " + T(a3) + ")"); }
  void OnBannerStatusChanged(bool a0, const char* a1) override { add("OnBannerStatusChanged(" + B(a0) + ", " + T(a1) + ")"); }
  void OnUnifiedLayoutChanged(const char* a0, const char* a1, const char* a2, const char* a3, const char* a4, const char* a5, const char* a6) override { add("OnUnifiedLayoutChanged(" + T(a0) + ", " + T(a1) + ", " + T(a2) + ", " + T(a3) + ", " + T(a4) + ", " + T(a5) + ", " + T(a6) + ")"); }
  void OnCancelUnifiedLayout(const char* a0) override { add("OnCancelUnifiedLayout(" + T(a0) + ")"); }
  void OnCloseSpeaker() override { add("OnCloseSpeaker(" + std::string() + ")"); }
  void OnRequestOpenSpeaker() override { add("OnRequestOpenSpeaker(" + std::string() + ")"); }
  void OnRequestFailed(int64_t a0, const char* a1) override { add("OnRequestFailed(" + I(a0) + ", " + T(a1) + ")"); }
  void OnMeetingDetailResult(const char* a0) override { add("OnMeetingDetailResult(" + T(a0) + ")"); }
  void OnCountDownNotify(const char* a0, const char* a1, int a2, const char* a3, int64_t a4, int64_t a5, const char* a6, const char* a7) override { add("OnCountDownNotify(" + T(a0) + ", " + T(a1) + ", " + I(a2) + ", " + T(a3) + ", " + I(a4) + ", " + I(a5) + ", " + T(a6) + ", " + T(a7) + ")"); }
  void OnCleanCountDown(int a0, int64_t a1, int64_t a2, const char* a3, const char* a4) override { add("OnCleanCountDown(" + I(a0) + ", " + I(a1) + ", " + I(a2) + ", " + T(a3) + ", " + T(a4) + ")"); }
  void OnWaitingMemberChanged(const char* a0, const char* a1, const char* a2, const char* a3, const char* a4) override { add("OnWaitingMemberChanged(" + T(a0) + ", " + T(a1) + ", " + T(a2) + ", " + T(a3) + ", " + T(a4) + ")"); }
  void OnWaitingRoomChanged(const char* a0, const char* a1) override { add("OnWaitingRoomChanged(" + T(a0) + ", " + T(a1) + ")"); }
  void OnWaitingRoomOpened(const char* a0) override { add("OnWaitingRoomOpened(" + T(a0) + ")"); }
  void OnWaitingRoomClosed(const char* a0, const char* a1) override { add("OnWaitingRoomClosed(" + T(a0) + ", " + T(a1) + ")"); }
  void OnWaitingRoomSearchResult(const char* a0) override { add("OnWaitingRoomSearchResult(" + T(a0) + ")"); }
  void OnMeetingServiceNotify(const char* a0, const char* a1, const char* a2) override { add("OnMeetingServiceNotify(" + T(a0) + ", " + T(a1) + ", " + T(a2) + ")"); }
  void OnCheckSensitiveWordsResult(uint64_t a0, const char* a1) override { add("OnCheckSensitiveWordsResult(" + I(a0) + ", " + T(a1) + ")"); }
  void OnCloudRecordEvent(const char* a0) override { add("OnCloudRecordEvent(" + T(a0) + ")"); }
  void OnWaitingRoomJoinMeetingFailed(const char* a0) override { add("OnWaitingRoomJoinMeetingFailed(" + T(a0) + ")"); }

  static std::string T(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
  static std::string S(const std::string& s) { return "\"" + s + "\""; }
  static std::string B(bool b) { return b ? "true" : "false"; }
  template <typename N>
  static std::string I(N n) { return std::to_string(n); }

 private:
  void add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

}  // namespace servicetest
