// The callback table: one C function per non-empty entry; each turns the library's values into one
// operation of the receiver.
#include <string>

#include "qevsdk/common_info.h"
#include "qevsdk/qev_websocket_wraper.h"
#include "qevsdk/sdk_log.h"
#include "wraper_internal.h"

namespace {

bool ModeFiltered() { return CommonInfo::GetInstance()->IsAtomSdkMode() == 1; }

}  // namespace

// The functions reach the wrapper's private members through this friend.
struct qevWebsocketWraper::Table {
  static void OnConnectSuccess(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    self->OnConnectSuccess();
  }
  static void OnDisConnect(int64_t a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    self->OnDisConnect(a0, a1);
  }
  static void OnMuteMicrophone(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMuteMicrophone();
  }
  static void OnMuteCamera(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMuteCamera();
  }
  static void OnRequestOpenMicrophone(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnRequestOpenMicrophone();
  }
  static void OnRequestOpenCamera(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnRequestOpenCamera();
  }
  static void OnMeetingConfigUpdate(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMeetingConfigUpdate(a0);
  }
  static void OnMeetingControlSendSuccess(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMeetingControlSendSuccess(a0);
  }
  static void OnMeetingControlSendFailed(const char* a0, int64_t a1, const char* a2, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMeetingControlSendFailed(a0, a1, a2);
  }
  static void OnMeetingTitleChanged(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMeetingTitleChanged(a0);
  }
  static void OnSetSpeakerLayout(const char* a0, const char* a1, int a2, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnSetSpeakerLayout(a0, a1, a2 != 0);
  }
  static void OnSetFocusLayout(const char* a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnSetFocusLayout(a0, a1);
  }
  static void OnCancelSpeakerLayout(const char* a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnCancelSpeakerLayout(a0, a1);
  }
  static void OnCancelFocusLayout(const char* a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnCancelFocusLayout(a0, a1);
  }
  static void OnContentShareStarted(const char* a0, const char* a1, int a2, const char* a3, const char* a4, int a5, int a6, void* user) {
    (void)a5; (void)a6;  // not read
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    const std::string first = a3 ? a3 : "";
    const std::string second = a4 ? a4 : "";
    cb->OnContentShareChanged(a0, a1, 1, a2, first, second);
  }
  static void OnContentShareStopped(const char* a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    const std::string first, second;
    cb->OnContentShareChanged(a0, a1, 0, 0, first, second);
  }
  static void OnWhiteboardShareStarted(const char* a0, const char* a1, int a2, int a3, void* user) {
    (void)a2; (void)a3;  // not read
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnWhiteboardShareChanged(a0, a1, 1);
  }
  static void OnWhiteboardShareStopped(const char* a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnWhiteboardShareChanged(a0, a1, 0);
  }
  static void OnHostChanged(const char* a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnHostChanged(a0, a1);
  }
  static void OnHandsUp(const char* a0, const char* a1, int a2, int a3, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnHandsUp(a0, a1, a2, a3 != 0);
  }
  static void OnBroadcastMessage(const char* a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    WRAPLOG(info, "qevWebsocketWraper::OnBroadcastMessage") << "";
    cb->OnBroadcastMessage(a0, a1);
  }
  static void OnReconnect(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnReconnect();
  }
  static void OnReconnectSuccess(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    self->OnReconnectSuccess();
  }
  static void OnStartShareAnnotation(int a0, int64_t a1, int64_t a2, const char* a3, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnStartShareAnnotation(a0 != 0, a1, a2, a3);
  }
  static void OnAnnotationConfigUpdate(int a0, int a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnAnnotationConfigUpdate(a0 != 0, a1 != 0);
  }
  static void OnAddMemberToContactsResult(int a0, int64_t a1, const char* a2, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnAddMemberToContactsResult(a0 != 0, a1, a2);
  }
  static void OnVoteStart(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnVoteStart(a0);
  }
  static void OnVoteAmountChanged(const char* a0, int64_t a1, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnVoteAmountChanged(a0, a1);
  }
  static void OnVoteDelete(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnVoteDelete(a0);
  }
  static void OnVoteEnd(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnVoteEnd(a0);
  }
  static void OnVotePublish(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnVotePublish(a0);
  }
  static void OnVoteCancelPublish(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnVoteCancelPublish(a0);
  }
  static void OnVoteCancel(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnVoteCancel(a0);
  }
  static void OnMemberListReceived(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMemberListReceived(a0);
  }
  static void OnMemberChanged(const char* a0, const char* a1, const char* a2, const char* a3, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMemberChanged(a0, a1, a2, a3);
  }
  static void OnMemberMediaStateChanged(const char* a0, const char* a1, const char* a2, const char* a3, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMemberMediaStateChanged(a0, a1, a2, a3);
  }
  static void OnMemberNameChanged(const char* a0, const char* a1, int a2, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMemberNameChanged(a0, a1, a2);
  }
  static void OnStartShareWhiteboardFailed(int64_t a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnStartShareWhiteboardFailed(a0, a1);
  }
  static void OnStartShareContentFailed(int64_t a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnStartShareContentFailed(a0, a1);
  }
  static void OnRecordStatusChanged(const char* a0, int a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnRecordStatusChanged(a0, a1);
  }
  static void OnCloudRecordEvent(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnCloudRecordEvent(a0);
  }
  static void OnMeetingExtendResult(int a0, int64_t a1, const char* a2, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMeetingExtendResult(a0, a1, a2);
  }
  static void OnSetRecordResult(int a0, const char* a1, int64_t a2, const char* a3, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnSetRecordResult(a0, a1, a2, a3);
  }
  static void OnMeetingTimeExtend(int64_t a0, int64_t a1, int a2, const char* a3, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMeetingTimeExtend(a0, a1, a2, a3);
  }
  static void OnUnifiedLayoutChanged(const char* a0, const char* a1, const char* a2, const char* a3, const char* a4, const char* a5, const char* a6, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnUnifiedLayoutChanged(a0, a1, a2, a3, a4, a5, a6);
  }
  static void OnCancelUnifiedLayout(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnCancelUnifiedLayout(a0);
  }
  static void OnDeleteDocumentCommandResult(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnDeleteDocumentCommandResult(a0);
  }
  static void OnDocumentListReady(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnDocumentListReady(a0);
  }
  static void OnDocumentDeleted(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnDocumentDeleted(a0);
  }
  static void OnDocumentAdded(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnDocumentAdded(a0);
  }
  static void OnCloseSpeaker(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnCloseSpeaker();
  }
  static void OnRequestOpenSpeaker(void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnRequestOpenSpeaker();
  }
  static void OnBannerStatusChanged(int a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnBannerStatusChanged(a0 != 0, a1);
  }
  static void OnRequestFailed(int64_t a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnRequestFailed(a0, a1);
  }
  static void OnMeetingDetailResult(const char* a0, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnMeetingDetailResult(a0);
  }
  static void OnCountDownNotify(const char* a0, const char* a1, int a2, const char* a3, int64_t a4, int64_t a5, const char* a6, const char* a7, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnCountDownNotify(a0, a1, a2, a3, a4, a5, a6, a7);
  }
  static void OnCleanCountDown(int a0, int64_t a1, int64_t a2, const char* a3, const char* a4, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnCleanCountDown(a0, a1, a2, a3, a4);
  }
  static void OnWaitingMemberChanged(const char* a0, const char* a1, const char* a2, const char* a3, const char* a4, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnWaitingMemberChanged(a0, a1, a2, a3, a4);
  }
  static void OnWaitingRoomChanged(const char* a0, const char* a1, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnWaitingRoomChanged(a0, a1);
  }
  static void OnWaitingRoomOpened(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnWaitingRoomOpened(a0);
  }
  static void OnWaitingRoomClosed(const char* a0, const char* a1, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnWaitingRoomClosed(a0, a1);
  }
  static void OnWaitingRoomSearchResult(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnWaitingRoomSearchResult(a0);
  }
  static void OnWaitingRoomJoinMeetingFailed(const char* a0, void* user) {
    if (ModeFiltered()) return;
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnWaitingRoomJoinMeetingFailed(a0);
  }
  static void OnCheckSensitiveWordsResult(uint64_t a0, const char* a1, void* user) {
    auto* self = static_cast<qevWebsocketWraper*>(user);
    if (!self) return;
    qevWebsocketCallBack* cb = self->m_callBack;
    if (!cb) return;
    cb->OnCheckSensitiveWordsResult(a0, a1);
  }
};

void qevWebsocketWraper::FillEventTable() {
  m_eventCallBack.OnConnectSuccess = &Table::OnConnectSuccess;
  m_eventCallBack.OnDisConnect = &Table::OnDisConnect;
  m_eventCallBack.OnMuteMicrophone = &Table::OnMuteMicrophone;
  m_eventCallBack.OnMuteCamera = &Table::OnMuteCamera;
  m_eventCallBack.OnRequestOpenMicrophone = &Table::OnRequestOpenMicrophone;
  m_eventCallBack.OnRequestOpenCamera = &Table::OnRequestOpenCamera;
  m_eventCallBack.OnMeetingConfigUpdate = &Table::OnMeetingConfigUpdate;
  m_eventCallBack.OnMeetingControlSendSuccess = &Table::OnMeetingControlSendSuccess;
  m_eventCallBack.OnMeetingControlSendFailed = &Table::OnMeetingControlSendFailed;
  m_eventCallBack.OnMeetingTitleChanged = &Table::OnMeetingTitleChanged;
  m_eventCallBack.OnSetSpeakerLayout = &Table::OnSetSpeakerLayout;
  m_eventCallBack.OnSetFocusLayout = &Table::OnSetFocusLayout;
  m_eventCallBack.OnCancelSpeakerLayout = &Table::OnCancelSpeakerLayout;
  m_eventCallBack.OnCancelFocusLayout = &Table::OnCancelFocusLayout;
  m_eventCallBack.OnContentShareStarted = &Table::OnContentShareStarted;
  m_eventCallBack.OnContentShareStopped = &Table::OnContentShareStopped;
  m_eventCallBack.OnWhiteboardShareStarted = &Table::OnWhiteboardShareStarted;
  m_eventCallBack.OnWhiteboardShareStopped = &Table::OnWhiteboardShareStopped;
  m_eventCallBack.OnHostChanged = &Table::OnHostChanged;
  m_eventCallBack.OnHandsUp = &Table::OnHandsUp;
  m_eventCallBack.OnBroadcastMessage = &Table::OnBroadcastMessage;
  m_eventCallBack.OnReconnect = &Table::OnReconnect;
  m_eventCallBack.OnReconnectSuccess = &Table::OnReconnectSuccess;
  m_eventCallBack.OnStartShareAnnotation = &Table::OnStartShareAnnotation;
  m_eventCallBack.OnAnnotationConfigUpdate = &Table::OnAnnotationConfigUpdate;
  m_eventCallBack.OnAddMemberToContactsResult = &Table::OnAddMemberToContactsResult;
  m_eventCallBack.OnVoteStart = &Table::OnVoteStart;
  m_eventCallBack.OnVoteAmountChanged = &Table::OnVoteAmountChanged;
  m_eventCallBack.OnVoteDelete = &Table::OnVoteDelete;
  m_eventCallBack.OnVoteEnd = &Table::OnVoteEnd;
  m_eventCallBack.OnVotePublish = &Table::OnVotePublish;
  m_eventCallBack.OnVoteCancelPublish = &Table::OnVoteCancelPublish;
  m_eventCallBack.OnVoteCancel = &Table::OnVoteCancel;
  m_eventCallBack.OnMemberListReceived = &Table::OnMemberListReceived;
  m_eventCallBack.OnMemberChanged = &Table::OnMemberChanged;
  m_eventCallBack.OnMemberMediaStateChanged = &Table::OnMemberMediaStateChanged;
  m_eventCallBack.OnMemberNameChanged = &Table::OnMemberNameChanged;
  m_eventCallBack.OnStartShareWhiteboardFailed = &Table::OnStartShareWhiteboardFailed;
  m_eventCallBack.OnStartShareContentFailed = &Table::OnStartShareContentFailed;
  m_eventCallBack.OnRecordStatusChanged = &Table::OnRecordStatusChanged;
  m_eventCallBack.OnCloudRecordEvent = &Table::OnCloudRecordEvent;
  m_eventCallBack.OnMeetingExtendResult = &Table::OnMeetingExtendResult;
  m_eventCallBack.OnSetRecordResult = &Table::OnSetRecordResult;
  m_eventCallBack.OnMeetingTimeExtend = &Table::OnMeetingTimeExtend;
  m_eventCallBack.OnUnifiedLayoutChanged = &Table::OnUnifiedLayoutChanged;
  m_eventCallBack.OnCancelUnifiedLayout = &Table::OnCancelUnifiedLayout;
  m_eventCallBack.OnDeleteDocumentCommandResult = &Table::OnDeleteDocumentCommandResult;
  m_eventCallBack.OnDocumentListReady = &Table::OnDocumentListReady;
  m_eventCallBack.OnDocumentDeleted = &Table::OnDocumentDeleted;
  m_eventCallBack.OnDocumentAdded = &Table::OnDocumentAdded;
  m_eventCallBack.OnCloseSpeaker = &Table::OnCloseSpeaker;
  m_eventCallBack.OnRequestOpenSpeaker = &Table::OnRequestOpenSpeaker;
  m_eventCallBack.OnBannerStatusChanged = &Table::OnBannerStatusChanged;
  m_eventCallBack.OnRequestFailed = &Table::OnRequestFailed;
  m_eventCallBack.OnMeetingDetailResult = &Table::OnMeetingDetailResult;
  m_eventCallBack.OnCountDownNotify = &Table::OnCountDownNotify;
  m_eventCallBack.OnCleanCountDown = &Table::OnCleanCountDown;
  m_eventCallBack.OnWaitingMemberChanged = &Table::OnWaitingMemberChanged;
  m_eventCallBack.OnWaitingRoomChanged = &Table::OnWaitingRoomChanged;
  m_eventCallBack.OnWaitingRoomOpened = &Table::OnWaitingRoomOpened;
  m_eventCallBack.OnWaitingRoomClosed = &Table::OnWaitingRoomClosed;
  m_eventCallBack.OnWaitingRoomSearchResult = &Table::OnWaitingRoomSearchResult;
  m_eventCallBack.OnWaitingRoomJoinMeetingFailed = &Table::OnWaitingRoomJoinMeetingFailed;
  m_eventCallBack.OnCheckSensitiveWordsResult = &Table::OnCheckSensitiveWordsResult;
}
