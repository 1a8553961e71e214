// The API object's share, whiteboard-share, document and recording events, the events it only
// passes to the main window, the document reports for the host and the meeting-transfer prompt.
// Everything here runs on the UI thread.
#include <json/json.h>

#include <map>

#include "qevapi/qev_api_impl.h"
#include "qevframe/frame_hooks.h"
#include "qevframe/notification.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"
#include "qevsdk/helpers.h"
#include "qevsdk/notify_message_manager.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_msg_center.h"
#include "qevsdk/window_helpers.h"

#define API_LOG(sev, text) ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

namespace {

constexpr int kShareToastMs = 3000;

void NoDocumentSeam(const char* what) {
  static std::map<std::string, bool> logged;
  if (logged[what]) return;
  logged[what] = true;
  LOGW << "no document subsystem registered: " << what << " skipped";
}

// Toast ids for a share that started, by the views that hold a user. -1: no toast.
int ShareToastId(bool self, bool mainSet, bool speakerSet, bool whiteboard) {
  if (mainSet && !speakerSet) return self ? (whiteboard ? 30097 : 30098) : 30098;
  if (speakerSet && !mainSet) return self ? 30099 : 30100;
  if (mainSet && speakerSet) return self ? 30101 : 30102;
  return self ? -1 : 30103;
}

void ShowShareToast(qevMeetingMainWidget* main, uint64_t sharer, bool self, bool whiteboard) {
  auto ci = CommonInfo::GetInstance();
  const int id = ShareToastId(self, ci->GetMainVideoUserId() != 0, ci->GetSpeakerViewUserId() != 0, whiteboard);
  if (id < 0) return;
  std::wstring text = ci->GetLangText(id);
  if (!self) text = Utf8ToUnicode(main->GetUserName(sharer)) + text;
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, kShareToastMs, 0, 0);
}

bool ParseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  try {
    return r->parse(text.data(), text.data() + text.size(), &out, &errs) && !out.isNull();
  } catch (const Json::Exception&) {  // nested too deep
    return false;
  }
}

std::string MemberText(const Json::Value& v, const char* key) {
  const Json::Value& m = v[key];
  return m.isConvertibleTo(Json::stringValue) && !m.isNull() ? m.asString() : std::string();
}

}  // namespace

// ---- content and document shares ----

void qevApiImpl::OnContentShareChanged(std::string userId, int status, int type, const std::string& /*reserved*/,
                                       const std::string& content) {
  API_LOG(info, " userId:" + userId + " status:" + std::to_string(status));
  auto ci = CommonInfo::GetInstance();
  const uint64_t self = ci->GetSelfUserId();
  const uint64_t sharer = StringToUInt64(userId);
  ci->SetContentShareText(content);
  ci->SetShareContentType(type == -1 ? 5 : (type == 1 || type == 2 || type == 3) ? type : 0);
  if (ci->IsStatsLogInited() && status == 1) {
    if (sharer == self) {
      ci->AddStatsEventInt("start_sharing_result", "sharing_result", 0);
    } else {
      ci->AddStatsEventText("start__watching_sharing", "share_id", userId);
    }
  }
  if (!m_pMeetinMainWidget) return;
  if (status == 1) {
    ShowShareToast(m_pMeetinMainWidget, sharer, sharer == self, false);
    if (sharer == self) m_pMeetinMainWidget->NotifySelfSharedSuccess();
    return;
  }
  if (ci->GetShareUserId() == sharer && !ci->IsSelfSharing()) {
    // The share being watched has ended: as if the engine had said so.
    ci->SetShareWindowInfo(ShareSourceInfo{});
    onUserSharingStateChanged(sharer, 4, 0);
  }
  if (status == 0 && ci->IsSelfSharing()) {
    API_LOG(info, "stop share by host");
    m_pMeetinMainWidget->OnShareStateChanged();
  }
}

void qevApiImpl::OnDocumentShareChanged(std::string userId, std::string, int status, int type) {
  API_LOG(info, " userId:" + userId + " status:" + std::to_string(status) + " type:" + std::to_string(type));
  CommonInfo::GetInstance()->SetShareContentType(type != 0 ? 3 : 2);
}

void qevApiImpl::OnAnnotationConfigUpdate(bool isAllow, bool isShowName) {
  API_LOG(info, " isAllow = " + std::to_string(isAllow) + " isShowName = " + std::to_string(isShowName));
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->NotifyAnnotationConfigSuccess(isAllow, isShowName);
}

// ---- whiteboard shares, annotation and start-share failures ----

void qevApiImpl::OnWhiteboardShareChanged(std::string userId, int status) {
  API_LOG(info, " id = " + userId + " status = " + (status ? "open" : "close"));
  auto ci = CommonInfo::GetInstance();
  const uint64_t sharer = StringToUInt64(userId);
  const bool self = sharer == ci->GetSelfUserId();
  ci->SetShareContentType(4);
  if (ci->IsStatsLogInited() && status == 1) {
    if (self) {
      ci->AddStatsEventInt("start_white_board_result", "start_white_board_result_code", 0);
    } else {
      ci->AddStatsEventText("start_watching_white_board", "share_id", userId);
    }
  }
  if (!m_pMeetinMainWidget) return;
  if (status == 1) {
    ShowShareToast(m_pMeetinMainWidget, sharer, self, true);
    if (self) {
      m_pMeetinMainWidget->NotifySelfSharedSuccess();
      return;
    }
  }
  if (status == 0 && ci->IsSelfSharing()) {
    API_LOG(info, "stop whiteboard by host");
    m_pMeetinMainWidget->OnShareStateChanged();
    return;
  }
  ShareSourceInfo whiteboard;
  whiteboard.kind = 4;
  ci->SetShareWindowInfo(whiteboard);
  m_pMeetinMainWidget->OnUserSharedWhiteBoard(sharer, status != 0);
}

void qevApiImpl::OnStartShareAnnotation(bool isAllow, int64_t current, int64_t maximum, const std::string& text) {
  API_LOG(info, " isAllow = " + std::to_string(isAllow) + " current = " + std::to_string(current));
  // The window decides: toast 30023 at the limit, else 132144 to the whiteboard window.
  if (m_pMeetinMainWidget)
    m_pMeetinMainWidget->OnStartShareAnnotationResult(isAllow, static_cast<uint64_t>(current),
                                                      static_cast<uint64_t>(maximum), text);
}

void qevApiImpl::StartShareFailed(int64_t code, const std::string& message, const char* event, const char* msgField,
                                  const char* codeField) {
  auto ci = CommonInfo::GetInstance();
  if (ci->IsAtomSdkMode() == 1 && m_pHostSink) m_pHostSink->OnError(static_cast<int>(code), message.c_str());
  if (ci->IsStatsLogInited()) ci->AddStatsEventTextInt(event, msgField, message, codeField, code);
  if (ci->GetShareTipFlag() == 1) {
    qevUIMsgCenter::GetInstance().SendMsg(132249, nullptr, 0, true, 10);
    API_LOG(info, "WIRELESSSRCEEN failed");
  }
  qevNotifyMessageManager::GetInstance()->ShowMessageShort(Utf8ToUnicode(message), 2000);
}

void qevApiImpl::OnStartShareContentFailed(int64_t code, const std::string& message) {
  API_LOG(info, " code:" + std::to_string(code) + " message:" + message);
  StartShareFailed(code, message, "start_sharing_result", "sharing_result_msg", "sharing_result");
}

void qevApiImpl::OnStartShareWhiteboardFailed(int64_t code, const std::string& message) {
  API_LOG(info, " code:" + std::to_string(code) + " message:" + message);
  StartShareFailed(code, message, "start_white_board_result", "start_white_board_result_msg",
                   "start_white_board_result_code");
}

// ---- documents and recording ----

void qevApiImpl::NotifyDocDownloadProgress(const std::string& docCode, int progress, int state) {
  if (!m_pHostSink) return;
  Json::Value v;
  v["doc_code"] = docCode;
  v["progress"] = progress;
  v["state"] = state;
  const std::string text = v.toStyledString();
  m_pHostSink->OnMeetingEvent(kQevEventDocDownloadProgress, const_cast<char*>(text.c_str()));
}

void qevApiImpl::NotifyDocOpenResult(const std::string& docCode, bool success, int errorCode) {
  if (!m_pHostSink) return;
  Json::Value v;
  v["doc_code"] = docCode;
  v["success"] = success;
  if (!success) v["error_msg"] = "\u6253\u5f00\u6587\u4ef6\u5931\u8d25," + std::to_string(errorCode);
  const std::string text = v.toStyledString();
  m_pHostSink->OnMeetingEvent(kQevEventDocOpenResult, const_cast<char*>(text.c_str()));
}

void qevApiImpl::OnDocumentAdded(const std::string& document) {
  if (!m_pMeetinMainWidget || !m_pMeetinMainWidget->GetDocumentWnd()) return;
  IQevDocumentSeam* docs = qev::sdk::GetDocumentSeam();
  if (!docs) {
    NoDocumentSeam("AddDocumentInfo");
  } else {
    std::shared_ptr<void> record = docs->AddDocumentInfo(document);
    docs->AddDocumentToWindow(m_pMeetinMainWidget->GetDocumentWnd(), record);
    if (auto* chooser = m_pMeetinMainWidget->GetShareSelectWidget()) docs->AddDocumentToChooser(chooser, record);
  }
  qevUIMsgCenter::GetInstance().SendMsg(197638, nullptr, 0, false, 10);
}

bool qevApiImpl::ReadDocumentRemovals(const std::string& list, bool commandResult,
                                      std::vector<std::pair<std::string, bool>>& out) {
  Json::Value root;
  if (!ParseJson(list, root)) return false;
  if (!root.isArray()) return true;
  for (const Json::Value& e : root) {
    if (commandResult) {
      if (!e.isObject()) continue;
      const Json::Value& code = e["operatorCode"];
      out.emplace_back(MemberText(e, "docCode"), code.isInt() && code.asInt() == 1);
    } else if (e.isConvertibleTo(Json::stringValue) && !e.isNull()) {
      out.emplace_back(e.asString(), true);
    }
  }
  return true;
}

void qevApiImpl::RemoveDocuments(const std::string& list, bool commandResult) {
  if (!m_pMeetinMainWidget || !m_pMeetinMainWidget->GetDocumentWnd()) return;
  std::vector<std::pair<std::string, bool>> removals;
  if (!ReadDocumentRemovals(list, commandResult, removals)) {
    API_LOG(error, "parse param error, " + list);
    return;
  }
  IQevDocumentSeam* docs = qev::sdk::GetDocumentSeam();
  if (!docs && !removals.empty()) NoDocumentSeam("DeleteDocumentInfo");
  for (const auto& [docCode, success] : removals) {
    if (!docs) break;
    docs->DeleteDocumentInfo(docCode);
    docs->RemoveDocumentFromWindow(m_pMeetinMainWidget->GetDocumentWnd(), success, docCode);
    if (auto* chooser = m_pMeetinMainWidget->GetShareSelectWidget()) docs->RemoveDocumentFromChooser(chooser, docCode);
  }
  qevUIMsgCenter::GetInstance().SendMsg(197638, nullptr, 0, false, 10);
}

void qevApiImpl::OnDeleteDocumentCommandResult(const std::string& list) { RemoveDocuments(list, true); }

void qevApiImpl::OnDocumentDeleted(const std::string& list) { RemoveDocuments(list, false); }

void qevApiImpl::OnDocumentListReady(const std::string& list) {
  if (auto* docs = qev::sdk::GetDocumentSeam()) {
    docs->ResetDocumentList(list);
  } else {
    NoDocumentSeam("ResetDocumentList");
  }
  qevUIMsgCenter::GetInstance().SendMsg(197637, nullptr, 0, false, 10);
  qevUIMsgCenter::GetInstance().SendMsg(197638, nullptr, 0, false, 10);
}

bool qevApiImpl::ReadCloudRecordAction(const std::string& text, std::string& action) {
  Json::Value root;
  if (!ParseJson(text, root)) return false;
  action = root.isObject() ? MemberText(root, "action") : std::string();
  return true;
}

void qevApiImpl::OnCloudRecordEvent(const std::string& text) {
  std::string action;
  if (!ReadCloudRecordAction(text, action)) {
    API_LOG(error, "parse param error");
    return;
  }
  API_LOG(info, "record failed:" + action);
  if (action == "durationTimeTooShort")
    qevNotifyMessageManager::GetInstance()->ShowMessage(
        L"\u5f55\u5236\u65f6\u95f4\u8fc7\u77ed\uff0c\u5f55\u5236\u5931\u8d25", 2000, 0, 0);
}

// ---- events passed to the main window ----

void qevApiImpl::OnHostChanged(int64_t userId) {
  API_LOG(info, " id = " + std::to_string(userId));
  if (!m_pMeetinMainWidget) return;
  if (static_cast<uint64_t>(userId) == CommonInfo::GetInstance()->GetHostId()) return;
  m_pMeetinMainWidget->OnHostChanged(static_cast<uint64_t>(userId));
}

void qevApiImpl::OnChatPermissionChanged(int permission) {
  API_LOG(info, " permission = " + std::to_string(permission));
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnChatPermissionChanged(permission);
}

void qevApiImpl::OnInvitePermissionChanged(int permission) {
  API_LOG(info, " permission = " + std::to_string(permission));
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnInvitePermissionChanged(permission);
}

void qevApiImpl::OnFocusLayoutChanged(std::string userId, bool open) {
  API_LOG(info, " id = " + userId + " open = " + (open ? "1" : "0"));
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnFocusLayoutChanged(LayoutChangeRecord{userId, open, false});
}

void qevApiImpl::OnAddMemberToContactsResult(bool, int64_t, std::string) {
  // The window reads none of the result.
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnAddMemberToContactsResult();
}

void qevApiImpl::OnBroadcastMessage(std::string senderId, std::string message) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnBroadcastMessage(StringToUInt64(senderId), message);
}

void qevApiImpl::OnBannerStatusChanged(bool start, const std::string& text) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->ShowBanner(start, text);
}

void qevApiImpl::OnCancelUnifiedLayout(const std::string& text) {
  // The window takes a number and reads none of it.
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnCancelUnifiedLayout(std::atoi(text.c_str()));
}

void qevApiImpl::OnCloseSpeaker() {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnCloseSpeaker();
}

void qevApiImpl::OnCountDownNotify(const std::string& action, const std::string& direction, int minutes,
                                   const std::string& scope, int64_t currentMs, int64_t beginMs, const std::string& t4,
                                   const std::string& t5) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnCountDownNotify(action, direction, minutes, scope, currentMs, beginMs, t4, t5);
}

void qevApiImpl::OnCleanCountDown(int v1, int64_t v2, int64_t v3, const std::string& t1, const std::string& t2) {
  // The window uses only the last text (the operator's name).
  if (m_pMeetinMainWidget)
    m_pMeetinMainWidget->OnCleanCountDown(std::to_string(v1), std::to_string(v2), std::to_string(v3), t1, "", "", t2);
}

void qevApiImpl::OnCheckSensitiveWordsResult(int64_t requestId, const std::string& result) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnCheckSensitiveWordsResult(std::to_string(requestId), 0, result);
}

// ---- the meeting-transfer prompt ----

void qevApiImpl::TransMeetingNotification(const Json::Value& meetingOptions) {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  if (!main) {
    API_LOG(error, "not found main frame");
    return;
  }
  HWND frame = main->GetMainHwnd();
  if (::IsIconic(frame)) {
    ::ShowWindow(frame, SW_RESTORE);
    ForceForegroundWindow(frame, true);
  }
  if (m_pNotificationPromptWnd) DestroyAndDeleteWindow(m_pNotificationPromptWnd);
  m_pNotificationPromptWnd = new qevNotificationPromptWnd(meetingOptions);
  m_pNotificationPromptWnd->Create(frame, L"", WS_POPUP, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW);
  HWND prompt = m_pNotificationPromptWnd->GetHWND();
  if (!prompt) {
    API_LOG(error, "transfer prompt has no window");
    return;
  }
  RECT client{};
  ::GetClientRect(prompt, &client);
  CenterWindowOnWindowWithSize(prompt, frame, client.right - client.left, client.bottom - client.top);
  m_pNotificationPromptWnd->ShowWindow(true, true);
  ::SetForegroundWindow(prompt);
  ::BringWindowToTop(prompt);
}
