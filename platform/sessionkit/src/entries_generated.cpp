// Calls one entry of a session's table with values of the entry's layout.
#include "sk_internal.h"

namespace sessionkit::detail {

namespace {
const char* T(const sim::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return s->c_str();
  return nullptr;
}
int I(const sim::Value& v) { return std::get<int>(v); }
int64_t L(const sim::Value& v) { return std::get<int64_t>(v); }
uint64_t U(const sim::Value& v) { return std::get<uint64_t>(v); }
}  // namespace

const char* entryLayout(int entry) {
  switch (entry) {
    case 0: return "";
    case 2: return "Lt";
    case 3: return "";
    case 4: return "";
    case 5: return "";
    case 6: return "";
    case 7: return "t";
    case 8: return "t";
    case 9: return "tLt";
    case 10: return "t";
    case 11: return "tti";
    case 12: return "tt";
    case 13: return "tt";
    case 14: return "tt";
    case 15: return "ttittii";
    case 16: return "tt";
    case 17: return "ttii";
    case 18: return "tt";
    case 19: return "tt";
    case 20: return "ttii";
    case 21: return "tt";
    case 24: return "";
    case 25: return "";
    case 26: return "iLLt";
    case 27: return "ii";
    case 28: return "iLt";
    case 29: return "t";
    case 30: return "tL";
    case 31: return "t";
    case 32: return "t";
    case 33: return "t";
    case 34: return "t";
    case 35: return "t";
    case 36: return "t";
    case 37: return "tttt";
    case 38: return "tttt";
    case 39: return "tti";
    case 40: return "Lt";
    case 41: return "Lt";
    case 42: return "ti";
    case 43: return "t";
    case 44: return "iLt";
    case 45: return "itLt";
    case 46: return "LLit";
    case 47: return "ttttttt";
    case 49: return "t";
    case 53: return "t";
    case 54: return "t";
    case 55: return "t";
    case 56: return "t";
    case 61: return "";
    case 62: return "";
    case 63: return "it";
    case 64: return "Lt";
    case 65: return "t";
    case 66: return "ttitLLtt";
    case 67: return "iLLtt";
    case 69: return "ttttt";
    case 70: return "tt";
    case 71: return "t";
    case 72: return "tt";
    case 73: return "t";
    case 74: return "t";
    case 75: return "Ut";
    default: return nullptr;  // empty entries and numbers outside the table
  }
}

const char* entryName(int entry) {
  switch (entry) {
    case 0: return "OnConnectSuccess";
    case 2: return "OnDisConnect";
    case 3: return "OnMuteMicrophone";
    case 4: return "OnMuteCamera";
    case 5: return "OnRequestOpenMicrophone";
    case 6: return "OnRequestOpenCamera";
    case 7: return "OnMeetingConfigUpdate";
    case 8: return "OnMeetingControlSendSuccess";
    case 9: return "OnMeetingControlSendFailed";
    case 10: return "OnMeetingTitleChanged";
    case 11: return "OnSetSpeakerLayout";
    case 12: return "OnSetFocusLayout";
    case 13: return "OnCancelSpeakerLayout";
    case 14: return "OnCancelFocusLayout";
    case 15: return "OnContentShareStarted";
    case 16: return "OnContentShareStopped";
    case 17: return "OnWhiteboardShareStarted";
    case 18: return "OnWhiteboardShareStopped";
    case 19: return "OnHostChanged";
    case 20: return "OnHandsUp";
    case 21: return "OnBroadcastMessage";
    case 24: return "OnReconnect";
    case 25: return "OnReconnectSuccess";
    case 26: return "OnStartShareAnnotation";
    case 27: return "OnAnnotationConfigUpdate";
    case 28: return "OnAddMemberToContactsResult";
    case 29: return "OnVoteStart";
    case 30: return "OnVoteAmountChanged";
    case 31: return "OnVoteDelete";
    case 32: return "OnVoteEnd";
    case 33: return "OnVotePublish";
    case 34: return "OnVoteCancelPublish";
    case 35: return "OnVoteCancel";
    case 36: return "OnMemberListReceived";
    case 37: return "OnMemberChanged";
    case 38: return "OnMemberMediaStateChanged";
    case 39: return "OnMemberNameChanged";
    case 40: return "OnStartShareWhiteboardFailed";
    case 41: return "OnStartShareContentFailed";
    case 42: return "OnRecordStatusChanged";
    case 43: return "OnCloudRecordEvent";
    case 44: return "OnMeetingExtendResult";
    case 45: return "OnSetRecordResult";
    case 46: return "OnMeetingTimeExtend";
    case 47: return "OnUnifiedLayoutChanged";
    case 49: return "OnCancelUnifiedLayout";
    case 53: return "OnDeleteDocumentCommandResult";
    case 54: return "OnDocumentListReady";
    case 55: return "OnDocumentDeleted";
    case 56: return "OnDocumentAdded";
    case 61: return "OnCloseSpeaker";
    case 62: return "OnRequestOpenSpeaker";
    case 63: return "OnBannerStatusChanged";
    case 64: return "OnRequestFailed";
    case 65: return "OnMeetingDetailResult";
    case 66: return "OnCountDownNotify";
    case 67: return "OnCleanCountDown";
    case 69: return "OnWaitingMemberChanged";
    case 70: return "OnWaitingRoomChanged";
    case 71: return "OnWaitingRoomOpened";
    case 72: return "OnWaitingRoomClosed";
    case 73: return "OnWaitingRoomSearchResult";
    case 74: return "OnWaitingRoomJoinMeetingFailed";
    case 75: return "OnCheckSensitiveWordsResult";
    default: return "Reserved";
  }
}

bool invokeEntry(const EventCallBackTable& t, int entry, const std::vector<sim::Value>& v, void* user) {
  switch (entry) {
    case 0:
      if (!t.OnConnectSuccess) return false;
      t.OnConnectSuccess(user);
      return true;
    case 2:
      if (!t.OnDisConnect) return false;
      t.OnDisConnect(L(v[0]), T(v[1]), user);
      return true;
    case 3:
      if (!t.OnMuteMicrophone) return false;
      t.OnMuteMicrophone(user);
      return true;
    case 4:
      if (!t.OnMuteCamera) return false;
      t.OnMuteCamera(user);
      return true;
    case 5:
      if (!t.OnRequestOpenMicrophone) return false;
      t.OnRequestOpenMicrophone(user);
      return true;
    case 6:
      if (!t.OnRequestOpenCamera) return false;
      t.OnRequestOpenCamera(user);
      return true;
    case 7:
      if (!t.OnMeetingConfigUpdate) return false;
      t.OnMeetingConfigUpdate(T(v[0]), user);
      return true;
    case 8:
      if (!t.OnMeetingControlSendSuccess) return false;
      t.OnMeetingControlSendSuccess(T(v[0]), user);
      return true;
    case 9:
      if (!t.OnMeetingControlSendFailed) return false;
      t.OnMeetingControlSendFailed(T(v[0]), L(v[1]), T(v[2]), user);
      return true;
    case 10:
      if (!t.OnMeetingTitleChanged) return false;
      t.OnMeetingTitleChanged(T(v[0]), user);
      return true;
    case 11:
      if (!t.OnSetSpeakerLayout) return false;
      t.OnSetSpeakerLayout(T(v[0]), T(v[1]), I(v[2]), user);
      return true;
    case 12:
      if (!t.OnSetFocusLayout) return false;
      t.OnSetFocusLayout(T(v[0]), T(v[1]), user);
      return true;
    case 13:
      if (!t.OnCancelSpeakerLayout) return false;
      t.OnCancelSpeakerLayout(T(v[0]), T(v[1]), user);
      return true;
    case 14:
      if (!t.OnCancelFocusLayout) return false;
      t.OnCancelFocusLayout(T(v[0]), T(v[1]), user);
      return true;
    case 15:
      if (!t.OnContentShareStarted) return false;
      t.OnContentShareStarted(T(v[0]), T(v[1]), I(v[2]), T(v[3]), T(v[4]), I(v[5]), I(v[6]), user);
      return true;
    case 16:
      if (!t.OnContentShareStopped) return false;
      t.OnContentShareStopped(T(v[0]), T(v[1]), user);
      return true;
    case 17:
      if (!t.OnWhiteboardShareStarted) return false;
      t.OnWhiteboardShareStarted(T(v[0]), T(v[1]), I(v[2]), I(v[3]), user);
      return true;
    case 18:
      if (!t.OnWhiteboardShareStopped) return false;
      t.OnWhiteboardShareStopped(T(v[0]), T(v[1]), user);
      return true;
    case 19:
      if (!t.OnHostChanged) return false;
      t.OnHostChanged(T(v[0]), T(v[1]), user);
      return true;
    case 20:
      if (!t.OnHandsUp) return false;
      t.OnHandsUp(T(v[0]), T(v[1]), I(v[2]), I(v[3]), user);
      return true;
    case 21:
      if (!t.OnBroadcastMessage) return false;
      t.OnBroadcastMessage(T(v[0]), T(v[1]), user);
      return true;
    case 24:
      if (!t.OnReconnect) return false;
      t.OnReconnect(user);
      return true;
    case 25:
      if (!t.OnReconnectSuccess) return false;
      t.OnReconnectSuccess(user);
      return true;
    case 26:
      if (!t.OnStartShareAnnotation) return false;
      t.OnStartShareAnnotation(I(v[0]), L(v[1]), L(v[2]), T(v[3]), user);
      return true;
    case 27:
      if (!t.OnAnnotationConfigUpdate) return false;
      t.OnAnnotationConfigUpdate(I(v[0]), I(v[1]), user);
      return true;
    case 28:
      if (!t.OnAddMemberToContactsResult) return false;
      t.OnAddMemberToContactsResult(I(v[0]), L(v[1]), T(v[2]), user);
      return true;
    case 29:
      if (!t.OnVoteStart) return false;
      t.OnVoteStart(T(v[0]), user);
      return true;
    case 30:
      if (!t.OnVoteAmountChanged) return false;
      t.OnVoteAmountChanged(T(v[0]), L(v[1]), user);
      return true;
    case 31:
      if (!t.OnVoteDelete) return false;
      t.OnVoteDelete(T(v[0]), user);
      return true;
    case 32:
      if (!t.OnVoteEnd) return false;
      t.OnVoteEnd(T(v[0]), user);
      return true;
    case 33:
      if (!t.OnVotePublish) return false;
      t.OnVotePublish(T(v[0]), user);
      return true;
    case 34:
      if (!t.OnVoteCancelPublish) return false;
      t.OnVoteCancelPublish(T(v[0]), user);
      return true;
    case 35:
      if (!t.OnVoteCancel) return false;
      t.OnVoteCancel(T(v[0]), user);
      return true;
    case 36:
      if (!t.OnMemberListReceived) return false;
      t.OnMemberListReceived(T(v[0]), user);
      return true;
    case 37:
      if (!t.OnMemberChanged) return false;
      t.OnMemberChanged(T(v[0]), T(v[1]), T(v[2]), T(v[3]), user);
      return true;
    case 38:
      if (!t.OnMemberMediaStateChanged) return false;
      t.OnMemberMediaStateChanged(T(v[0]), T(v[1]), T(v[2]), T(v[3]), user);
      return true;
    case 39:
      if (!t.OnMemberNameChanged) return false;
      t.OnMemberNameChanged(T(v[0]), T(v[1]), I(v[2]), user);
      return true;
    case 40:
      if (!t.OnStartShareWhiteboardFailed) return false;
      t.OnStartShareWhiteboardFailed(L(v[0]), T(v[1]), user);
      return true;
    case 41:
      if (!t.OnStartShareContentFailed) return false;
      t.OnStartShareContentFailed(L(v[0]), T(v[1]), user);
      return true;
    case 42:
      if (!t.OnRecordStatusChanged) return false;
      t.OnRecordStatusChanged(T(v[0]), I(v[1]), user);
      return true;
    case 43:
      if (!t.OnCloudRecordEvent) return false;
      t.OnCloudRecordEvent(T(v[0]), user);
      return true;
    case 44:
      if (!t.OnMeetingExtendResult) return false;
      t.OnMeetingExtendResult(I(v[0]), L(v[1]), T(v[2]), user);
      return true;
    case 45:
      if (!t.OnSetRecordResult) return false;
      t.OnSetRecordResult(I(v[0]), T(v[1]), L(v[2]), T(v[3]), user);
      return true;
    case 46:
      if (!t.OnMeetingTimeExtend) return false;
      t.OnMeetingTimeExtend(L(v[0]), L(v[1]), I(v[2]), T(v[3]), user);
      return true;
    case 47:
      if (!t.OnUnifiedLayoutChanged) return false;
      t.OnUnifiedLayoutChanged(T(v[0]), T(v[1]), T(v[2]), T(v[3]), T(v[4]), T(v[5]), T(v[6]), user);
      return true;
    case 49:
      if (!t.OnCancelUnifiedLayout) return false;
      t.OnCancelUnifiedLayout(T(v[0]), user);
      return true;
    case 53:
      if (!t.OnDeleteDocumentCommandResult) return false;
      t.OnDeleteDocumentCommandResult(T(v[0]), user);
      return true;
    case 54:
      if (!t.OnDocumentListReady) return false;
      t.OnDocumentListReady(T(v[0]), user);
      return true;
    case 55:
      if (!t.OnDocumentDeleted) return false;
      t.OnDocumentDeleted(T(v[0]), user);
      return true;
    case 56:
      if (!t.OnDocumentAdded) return false;
      t.OnDocumentAdded(T(v[0]), user);
      return true;
    case 61:
      if (!t.OnCloseSpeaker) return false;
      t.OnCloseSpeaker(user);
      return true;
    case 62:
      if (!t.OnRequestOpenSpeaker) return false;
      t.OnRequestOpenSpeaker(user);
      return true;
    case 63:
      if (!t.OnBannerStatusChanged) return false;
      t.OnBannerStatusChanged(I(v[0]), T(v[1]), user);
      return true;
    case 64:
      if (!t.OnRequestFailed) return false;
      t.OnRequestFailed(L(v[0]), T(v[1]), user);
      return true;
    case 65:
      if (!t.OnMeetingDetailResult) return false;
      t.OnMeetingDetailResult(T(v[0]), user);
      return true;
    case 66:
      if (!t.OnCountDownNotify) return false;
      t.OnCountDownNotify(T(v[0]), T(v[1]), I(v[2]), T(v[3]), L(v[4]), L(v[5]), T(v[6]), T(v[7]), user);
      return true;
    case 67:
      if (!t.OnCleanCountDown) return false;
      t.OnCleanCountDown(I(v[0]), L(v[1]), L(v[2]), T(v[3]), T(v[4]), user);
      return true;
    case 69:
      if (!t.OnWaitingMemberChanged) return false;
      t.OnWaitingMemberChanged(T(v[0]), T(v[1]), T(v[2]), T(v[3]), T(v[4]), user);
      return true;
    case 70:
      if (!t.OnWaitingRoomChanged) return false;
      t.OnWaitingRoomChanged(T(v[0]), T(v[1]), user);
      return true;
    case 71:
      if (!t.OnWaitingRoomOpened) return false;
      t.OnWaitingRoomOpened(T(v[0]), user);
      return true;
    case 72:
      if (!t.OnWaitingRoomClosed) return false;
      t.OnWaitingRoomClosed(T(v[0]), T(v[1]), user);
      return true;
    case 73:
      if (!t.OnWaitingRoomSearchResult) return false;
      t.OnWaitingRoomSearchResult(T(v[0]), user);
      return true;
    case 74:
      if (!t.OnWaitingRoomJoinMeetingFailed) return false;
      t.OnWaitingRoomJoinMeetingFailed(T(v[0]), user);
      return true;
    case 75:
      if (!t.OnCheckSensitiveWordsResult) return false;
      t.OnCheckSensitiveWordsResult(U(v[0]), T(v[1]), user);
      return true;
    default:
      return false;
  }
}

}  // namespace sessionkit::detail
