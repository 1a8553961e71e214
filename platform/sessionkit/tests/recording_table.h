// A table that records every entry as "N(values)" for the session tests: texts quoted (null as
// null), numbers in decimal. The user value is a Recorder.
#pragma once

#include <condition_variable>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sessionkit/sessionkit.h"

namespace sktest {

class Recorder {
 public:
  void add(std::string line) {
    {
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(line));
      threads_.push_back(std::this_thread::get_id());
    }
    cv_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  bool waitFor(const std::string& line, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& l : lines_)
        if (l == line) return true;
      return false;
    });
  }
  bool waitCount(std::size_t n, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return lines_.size() >= n; });
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
    threads_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

inline std::string Q(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
template <typename N>
std::string Q(N n) { return std::to_string(n); }

struct RecordingTable {
  static void OnConnectSuccess(void* user) { static_cast<Recorder*>(user)->add("0(" + std::string() + ")"); }
  static void OnDisConnect(int64_t a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("2(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnMuteMicrophone(void* user) { static_cast<Recorder*>(user)->add("3(" + std::string() + ")"); }
  static void OnMuteCamera(void* user) { static_cast<Recorder*>(user)->add("4(" + std::string() + ")"); }
  static void OnRequestOpenMicrophone(void* user) { static_cast<Recorder*>(user)->add("5(" + std::string() + ")"); }
  static void OnRequestOpenCamera(void* user) { static_cast<Recorder*>(user)->add("6(" + std::string() + ")"); }
  static void OnMeetingConfigUpdate(const char* a0, void* user) { static_cast<Recorder*>(user)->add("7(" + Q(a0) + ")"); }
  static void OnMeetingControlSendSuccess(const char* a0, void* user) { static_cast<Recorder*>(user)->add("8(" + Q(a0) + ")"); }
  static void OnMeetingControlSendFailed(const char* a0, int64_t a1, const char* a2, void* user) { static_cast<Recorder*>(user)->add("9(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ")"); }
  static void OnMeetingTitleChanged(const char* a0, void* user) { static_cast<Recorder*>(user)->add("10(" + Q(a0) + ")"); }
  static void OnSetSpeakerLayout(const char* a0, const char* a1, int a2, void* user) { static_cast<Recorder*>(user)->add("11(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ")"); }
  static void OnSetFocusLayout(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("12(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnCancelSpeakerLayout(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("13(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnCancelFocusLayout(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("14(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnContentShareStarted(const char* a0, const char* a1, int a2, const char* a3, const char* a4, int a5, int a6, void* user) { static_cast<Recorder*>(user)->add("15(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ", " + Q(a4) + ", " + Q(a5) + ", " + Q(a6) + ")"); }
  static void OnContentShareStopped(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("16(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnWhiteboardShareStarted(const char* a0, const char* a1, int a2, int a3, void* user) { static_cast<Recorder*>(user)->add("17(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ")"); }
  static void OnWhiteboardShareStopped(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("18(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnHostChanged(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("19(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnHandsUp(const char* a0, const char* a1, int a2, int a3, void* user) { static_cast<Recorder*>(user)->add("20(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ")"); }
  static void OnBroadcastMessage(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("21(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnReconnect(void* user) { static_cast<Recorder*>(user)->add("24(" + std::string() + ")"); }
  static void OnReconnectSuccess(void* user) { static_cast<Recorder*>(user)->add("25(" + std::string() + ")"); }
  static void OnStartShareAnnotation(int a0, int64_t a1, int64_t a2, const char* a3, void* user) { static_cast<Recorder*>(user)->add("26(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ")"); }
  static void OnAnnotationConfigUpdate(int a0, int a1, void* user) { static_cast<Recorder*>(user)->add("27(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnAddMemberToContactsResult(int a0, int64_t a1, const char* a2, void* user) { static_cast<Recorder*>(user)->add("28(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ")"); }
  static void OnVoteStart(const char* a0, void* user) { static_cast<Recorder*>(user)->add("29(" + Q(a0) + ")"); }
  static void OnVoteAmountChanged(const char* a0, int64_t a1, void* user) { static_cast<Recorder*>(user)->add("30(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnVoteDelete(const char* a0, void* user) { static_cast<Recorder*>(user)->add("31(" + Q(a0) + ")"); }
  static void OnVoteEnd(const char* a0, void* user) { static_cast<Recorder*>(user)->add("32(" + Q(a0) + ")"); }
  static void OnVotePublish(const char* a0, void* user) { static_cast<Recorder*>(user)->add("33(" + Q(a0) + ")"); }
  static void OnVoteCancelPublish(const char* a0, void* user) { static_cast<Recorder*>(user)->add("34(" + Q(a0) + ")"); }
  static void OnVoteCancel(const char* a0, void* user) { static_cast<Recorder*>(user)->add("35(" + Q(a0) + ")"); }
  static void OnMemberListReceived(const char* a0, void* user) { static_cast<Recorder*>(user)->add("36(" + Q(a0) + ")"); }
  static void OnMemberChanged(const char* a0, const char* a1, const char* a2, const char* a3, void* user) { static_cast<Recorder*>(user)->add("37(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ")"); }
  static void OnMemberMediaStateChanged(const char* a0, const char* a1, const char* a2, const char* a3, void* user) { static_cast<Recorder*>(user)->add("38(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ")"); }
  static void OnMemberNameChanged(const char* a0, const char* a1, int a2, void* user) { static_cast<Recorder*>(user)->add("39(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ")"); }
  static void OnStartShareWhiteboardFailed(int64_t a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("40(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnStartShareContentFailed(int64_t a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("41(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnRecordStatusChanged(const char* a0, int a1, void* user) { static_cast<Recorder*>(user)->add("42(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnCloudRecordEvent(const char* a0, void* user) { static_cast<Recorder*>(user)->add("43(" + Q(a0) + ")"); }
  static void OnMeetingExtendResult(int a0, int64_t a1, const char* a2, void* user) { static_cast<Recorder*>(user)->add("44(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ")"); }
  static void OnSetRecordResult(int a0, const char* a1, int64_t a2, const char* a3, void* user) { static_cast<Recorder*>(user)->add("45(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ")"); }
  static void OnMeetingTimeExtend(int64_t a0, int64_t a1, int a2, const char* a3, void* user) { static_cast<Recorder*>(user)->add("46(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ")"); }
  static void OnUnifiedLayoutChanged(const char* a0, const char* a1, const char* a2, const char* a3, const char* a4, const char* a5, const char* a6, void* user) { static_cast<Recorder*>(user)->add("47(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ", " + Q(a4) + ", " + Q(a5) + ", " + Q(a6) + ")"); }
  static void OnCancelUnifiedLayout(const char* a0, void* user) { static_cast<Recorder*>(user)->add("49(" + Q(a0) + ")"); }
  static void OnDeleteDocumentCommandResult(const char* a0, void* user) { static_cast<Recorder*>(user)->add("53(" + Q(a0) + ")"); }
  static void OnDocumentListReady(const char* a0, void* user) { static_cast<Recorder*>(user)->add("54(" + Q(a0) + ")"); }
  static void OnDocumentDeleted(const char* a0, void* user) { static_cast<Recorder*>(user)->add("55(" + Q(a0) + ")"); }
  static void OnDocumentAdded(const char* a0, void* user) { static_cast<Recorder*>(user)->add("56(" + Q(a0) + ")"); }
  static void OnCloseSpeaker(void* user) { static_cast<Recorder*>(user)->add("61(" + std::string() + ")"); }
  static void OnRequestOpenSpeaker(void* user) { static_cast<Recorder*>(user)->add("62(" + std::string() + ")"); }
  static void OnBannerStatusChanged(int a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("63(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnRequestFailed(int64_t a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("64(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnMeetingDetailResult(const char* a0, void* user) { static_cast<Recorder*>(user)->add("65(" + Q(a0) + ")"); }
  static void OnCountDownNotify(const char* a0, const char* a1, int a2, const char* a3, int64_t a4, int64_t a5, const char* a6, const char* a7, void* user) { static_cast<Recorder*>(user)->add("66(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ", " + Q(a4) + ", " + Q(a5) + ", " + Q(a6) + ", " + Q(a7) + ")"); }
  static void OnCleanCountDown(int a0, int64_t a1, int64_t a2, const char* a3, const char* a4, void* user) { static_cast<Recorder*>(user)->add("67(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ", " + Q(a4) + ")"); }
  static void OnWaitingMemberChanged(const char* a0, const char* a1, const char* a2, const char* a3, const char* a4, void* user) { static_cast<Recorder*>(user)->add("69(" + Q(a0) + ", " + Q(a1) + ", " + Q(a2) + ", " + Q(a3) + ", " + Q(a4) + ")"); }
  static void OnWaitingRoomChanged(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("70(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnWaitingRoomOpened(const char* a0, void* user) { static_cast<Recorder*>(user)->add("71(" + Q(a0) + ")"); }
  static void OnWaitingRoomClosed(const char* a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("72(" + Q(a0) + ", " + Q(a1) + ")"); }
  static void OnWaitingRoomSearchResult(const char* a0, void* user) { static_cast<Recorder*>(user)->add("73(" + Q(a0) + ")"); }
  static void OnWaitingRoomJoinMeetingFailed(const char* a0, void* user) { static_cast<Recorder*>(user)->add("74(" + Q(a0) + ")"); }
  static void OnCheckSensitiveWordsResult(uint64_t a0, const char* a1, void* user) { static_cast<Recorder*>(user)->add("75(" + Q(a0) + ", " + Q(a1) + ")"); }

  static EventCallBackTable make() {
    EventCallBackTable t{};
    t.OnConnectSuccess = &OnConnectSuccess;
    t.OnDisConnect = &OnDisConnect;
    t.OnMuteMicrophone = &OnMuteMicrophone;
    t.OnMuteCamera = &OnMuteCamera;
    t.OnRequestOpenMicrophone = &OnRequestOpenMicrophone;
    t.OnRequestOpenCamera = &OnRequestOpenCamera;
    t.OnMeetingConfigUpdate = &OnMeetingConfigUpdate;
    t.OnMeetingControlSendSuccess = &OnMeetingControlSendSuccess;
    t.OnMeetingControlSendFailed = &OnMeetingControlSendFailed;
    t.OnMeetingTitleChanged = &OnMeetingTitleChanged;
    t.OnSetSpeakerLayout = &OnSetSpeakerLayout;
    t.OnSetFocusLayout = &OnSetFocusLayout;
    t.OnCancelSpeakerLayout = &OnCancelSpeakerLayout;
    t.OnCancelFocusLayout = &OnCancelFocusLayout;
    t.OnContentShareStarted = &OnContentShareStarted;
    t.OnContentShareStopped = &OnContentShareStopped;
    t.OnWhiteboardShareStarted = &OnWhiteboardShareStarted;
    t.OnWhiteboardShareStopped = &OnWhiteboardShareStopped;
    t.OnHostChanged = &OnHostChanged;
    t.OnHandsUp = &OnHandsUp;
    t.OnBroadcastMessage = &OnBroadcastMessage;
    t.OnReconnect = &OnReconnect;
    t.OnReconnectSuccess = &OnReconnectSuccess;
    t.OnStartShareAnnotation = &OnStartShareAnnotation;
    t.OnAnnotationConfigUpdate = &OnAnnotationConfigUpdate;
    t.OnAddMemberToContactsResult = &OnAddMemberToContactsResult;
    t.OnVoteStart = &OnVoteStart;
    t.OnVoteAmountChanged = &OnVoteAmountChanged;
    t.OnVoteDelete = &OnVoteDelete;
    t.OnVoteEnd = &OnVoteEnd;
    t.OnVotePublish = &OnVotePublish;
    t.OnVoteCancelPublish = &OnVoteCancelPublish;
    t.OnVoteCancel = &OnVoteCancel;
    t.OnMemberListReceived = &OnMemberListReceived;
    t.OnMemberChanged = &OnMemberChanged;
    t.OnMemberMediaStateChanged = &OnMemberMediaStateChanged;
    t.OnMemberNameChanged = &OnMemberNameChanged;
    t.OnStartShareWhiteboardFailed = &OnStartShareWhiteboardFailed;
    t.OnStartShareContentFailed = &OnStartShareContentFailed;
    t.OnRecordStatusChanged = &OnRecordStatusChanged;
    t.OnCloudRecordEvent = &OnCloudRecordEvent;
    t.OnMeetingExtendResult = &OnMeetingExtendResult;
    t.OnSetRecordResult = &OnSetRecordResult;
    t.OnMeetingTimeExtend = &OnMeetingTimeExtend;
    t.OnUnifiedLayoutChanged = &OnUnifiedLayoutChanged;
    t.OnCancelUnifiedLayout = &OnCancelUnifiedLayout;
    t.OnDeleteDocumentCommandResult = &OnDeleteDocumentCommandResult;
    t.OnDocumentListReady = &OnDocumentListReady;
    t.OnDocumentDeleted = &OnDocumentDeleted;
    t.OnDocumentAdded = &OnDocumentAdded;
    t.OnCloseSpeaker = &OnCloseSpeaker;
    t.OnRequestOpenSpeaker = &OnRequestOpenSpeaker;
    t.OnBannerStatusChanged = &OnBannerStatusChanged;
    t.OnRequestFailed = &OnRequestFailed;
    t.OnMeetingDetailResult = &OnMeetingDetailResult;
    t.OnCountDownNotify = &OnCountDownNotify;
    t.OnCleanCountDown = &OnCleanCountDown;
    t.OnWaitingMemberChanged = &OnWaitingMemberChanged;
    t.OnWaitingRoomChanged = &OnWaitingRoomChanged;
    t.OnWaitingRoomOpened = &OnWaitingRoomOpened;
    t.OnWaitingRoomClosed = &OnWaitingRoomClosed;
    t.OnWaitingRoomSearchResult = &OnWaitingRoomSearchResult;
    t.OnWaitingRoomJoinMeetingFailed = &OnWaitingRoomJoinMeetingFailed;
    t.OnCheckSensitiveWordsResult = &OnCheckSensitiveWordsResult;
    return t;
  }
};

}  // namespace sktest
