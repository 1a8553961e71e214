// The API object's meeting-control events (members, recording, host requests, layouts, votes,
// waiting room, failures), the member parser and the small facts the main window asks for.
// Everything here runs on the UI thread.
#include <json/json.h>

#include <algorithm>
#include <cstdlib>

#include "qevapi/qev_api_impl.h"
#include "qevframe/notification.h"
#include "qevmain/entry_widget.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"
#include "qevsdk/data_reporter.h"
#include "qevsdk/helpers.h"
#include "qevsdk/notify_message_manager.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/qev_audio_controller.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/qev_member_controller.h"
#include "qevsdk/qev_video_controller.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/window_helpers.h"

#define API_LOG(sev, text) ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

// The notification window asks the API object for its meeting status through this.
class qevApiNotificationStatus : public IQevNotificationApi {
 public:
  explicit qevApiNotificationStatus(const qevApiImpl* api) : m_api(api) {}
  int GetMeetingStatus() override {
    const int s = m_api->GetStatus();
    return (s == 3 && !m_api->MainWidget()) ? 0 : s;
  }

 private:
  const qevApiImpl* m_api;
};

namespace {

bool ParseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  try {
    return r->parse(text.data(), text.data() + text.size(), &out, &errs);
  } catch (const Json::Exception&) {  // nested too deep
    return false;
  }
}

// jsoncpp's conversions, with the defaults of a missing or mistyped member.
std::string Str(const Json::Value& v, const char* key) {
  const Json::Value& m = v[key];
  return m.isConvertibleTo(Json::stringValue) && !m.isNull() ? m.asString() : std::string();
}
int64_t Int64(const Json::Value& v, const char* key) {
  const Json::Value& m = v[key];
  return m.isConvertibleTo(Json::intValue) || m.isInt64() ? m.asInt64() : 0;
}
bool Bool(const Json::Value& v, const char* key) {
  const Json::Value& m = v[key];
  return m.isConvertibleTo(Json::booleanValue) ? m.asBool() : false;
}

MemberInfo MemberFromJson(const Json::Value& j) {
  MemberInfo m;
  if (!j.isObject()) return m;
  m.Id = StringToUInt64(Str(j, "Id"));
  m.Name = Str(j, "Name");
  const std::string status = Str(j, "Status");
  m.Status = status == "online" ? 1 : status == "offline" ? 0 : 2;
  auto device = [&](const char* key, uint8_t& open, int& state) {
    const bool closed = Str(j, key) == "close";
    open = closed ? 0 : 1;
    state = closed ? 4 : 0;
  };
  device("Microphone", m.AudioOpen, m.AudioState);
  device("Camera", m.VideoOpen, m.VideoState);
  device("Speaker", m.SpeakerOpen, m.SpeakerState);
  m.HandsUp = Bool(j, "HandsUp");
  m.IsHost = Str(j, "Role") == "host" ? 1 : 0;
  m.JoinTime = static_cast<uint64_t>(Int64(j, "JoinTime"));
  m.IsAnonymous = Bool(j, "IsAnonymous");
  m.Platform = Str(j, "Platform");
  m.OId = Int64(j, "OId");
  m.OuId = Int64(j, "OuId");
  m.MemberType = static_cast<int32_t>(Int64(j, "MemberType"));
  m.OuPath = Str(j, "OuPath");
  m.Version = Str(j, "Version");
  m.OName = Str(j, "OName");
  m.OuName = Str(j, "OuName");
  m.StreamVersion = Str(j, "StreamVersion");
  return m;
}

}  // namespace

// ---- member parser ----

std::vector<MemberInfo> qevApiImpl::GetMemberInfo(const std::string& json) {
  Json::Value j;
  if (!ParseJson(json, j)) {
    API_LOG(error, " parse error:" + json);
    return {};
  }
  return {MemberFromJson(j)};
}

std::vector<MemberInfo> qevApiImpl::GetMemberInfoList(const std::string& json) {
  std::vector<MemberInfo> out;
  Json::Value j;
  if (!ParseJson(json, j) || !j.isArray()) return out;
  for (const auto& e : j) out.push_back(MemberFromJson(e));
  return out;
}

// ---- deferred member tasks ----

void qevApiImpl::EnqueueUiTask(std::function<void()> task) {
  if (m_uiTaskList.empty()) {
    task();
    return;
  }
  m_uiTaskList.push_back(std::move(task));
  qevUIMsgCenter::GetInstance().SendMsg(132278, nullptr, 0, false, 100);
}

// Each task looks the window up when it runs: the meeting may have ended in between.
void qevApiImpl::OnMemberChanged(const std::string& action, const std::string& status, const std::string& userId,
                                 const std::string& name) {
  API_LOG(info, " action:" + action + " status:" + status + " userId:" + userId + " name:" + name);
  auto* members = Halvora::qevMeetingEngine::GetInstance()->GetMemberController();
  const uint64_t id = StringToUInt64(userId);
  if (action == "add" || action == "update") {
    std::vector<MemberInfo> list;
    if (members) list = GetMemberInfo(members->GetMember(id));
    if (!m_pMeetinMainWidget) return;
    const bool add = action == "add";
    EnqueueUiTask([this, list = std::move(list), add] {
      if (!m_pMeetinMainWidget) return;
      if (add) {
        m_pMeetinMainWidget->OnUserJoined(list);
      } else {
        m_pMeetinMainWidget->UserUpdate(list);
      }
    });
  } else if (action == "remove") {
    if (!m_pMeetinMainWidget) return;
    auto info = m_pMeetinMainWidget->GetMemberListInfo();
    MemberInfo* found = info ? info->FindUser(id) : nullptr;
    if (!found) return;
    found->Status = 0;
    std::vector<MemberInfo> list{*found};
    EnqueueUiTask([this, list = std::move(list)] {
      if (m_pMeetinMainWidget) m_pMeetinMainWidget->UserRemove(list);
    });
  }
}

void qevApiImpl::OnMemberListReceived(const std::string& json) {
  std::vector<MemberInfo> records = GetMemberInfoList(json);
  if (records.empty() || !m_pMeetinMainWidget) return;
  MemberList ordered;
  for (auto& r : records) {
    r.SortKey = r.Status == 1 ? static_cast<int64_t>(r.JoinTime) : r.Status == 2 ? -1 : -2;
    ordered.AddOrUpdateUser(r);
  }
  const size_t batchSize = std::max(1, CommonInfo::GetInstance()->GetMeetingInfo().splitScreenNum);
  auto batchTask = [this](std::vector<MemberInfo> batch) {
    return [this, batch = std::move(batch)] {
      if (!m_pMeetinMainWidget) return;
      API_LOG(info, " member batch:" + std::to_string(batch.size()));
      m_pMeetinMainWidget->OnMemeberLists(batch);
    };
  };
  std::vector<MemberInfo> batch;
  bool first = true;
  for (MemberInfo* m : ordered.Self()) {
    batch.push_back(*m);
    if (batch.size() < batchSize) continue;
    auto task = batchTask(std::move(batch));
    batch.clear();
    if (first && m_uiTaskList.empty()) {
      task();
    } else {
      m_uiTaskList.push_back(std::move(task));
      qevUIMsgCenter::GetInstance().SendMsg(132278, nullptr, 0, false, 100);
    }
    first = false;
  }
  if (!batch.empty()) EnqueueUiTask(batchTask(std::move(batch)));
  EnqueueUiTask([this] {
    if (!m_pMeetinMainWidget) return;
    API_LOG(info, " member list ready");
    m_pMeetinMainWidget->OnMemeberListsReady();
    if (m_pEntryWidget) {
      ShowWindow(m_pEntryWidget->GetHWND(), SW_HIDE);
      DestroyAndDeleteWindow(m_pEntryWidget);
      m_pEntryWidget = nullptr;
    }
  });
}

// ---- member media, names, hands ----

void qevApiImpl::OnMemberMediaStateChanged(const std::string& userId, const std::string& name,
                                           const std::string& mediaType, const std::string& newStatus) {
  API_LOG(info, " userId:" + userId + " name:" + name + " mediaType:" + mediaType + " newStatus:" + newStatus);
  if (!m_pMeetinMainWidget) return;
  const int kind = mediaType == "microphone" ? 1 : mediaType == "speaker" ? 2 : 0;
  m_pMeetinMainWidget->OnMemberDeviceStatusChanged(userId, kind, newStatus != "close");
}

void qevApiImpl::OnMemberNameChanged(const std::string& userId, const std::string& name, int value) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnMemberNameChanged(userId, name, value != 0);
}

void qevApiImpl::OnUserHandup(int64_t userId, bool handUp, bool rejected) {
  API_LOG(info, "id = " + std::to_string(userId) + " bHandup = " + std::to_string(handUp) +
                    " reject = " + std::to_string(rejected));
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnUserHandup(static_cast<uint64_t>(userId), handUp, rejected);
}

void qevApiImpl::OnMemberMapChanged(QevMemberMap) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnMemberIdSetChanged();
}

// ---- recording ----

void qevApiImpl::OnRecordStatusChanged(const std::string& json, int value) {
  Json::Value j;
  if (!ParseJson(json, j) || j.isNull() || !j.isObject()) {
    API_LOG(error, " parse param error");
    return;
  }
  auto ci = CommonInfo::GetInstance();
  const std::string creator = j["creator"].isObject() ? Str(j["creator"], "nid") : std::string();
  if (j["owner"].isObject()) {
    ci->SetRecordOperatorId(Str(j["owner"], "nid"));
    ci->SetRecordOperatorName(Str(j["owner"], "name"));
  } else {
    ci->SetRecordOperatorId(std::string());
    ci->SetRecordOperatorName(std::string());
  }
  const std::string newStatus = Str(j, "newStatus");
  API_LOG(info, " newStatus:" + newStatus + " creator:" + creator);
  if (m_pMeetinMainWidget)
    m_pMeetinMainWidget->OnRecordStatusChanged(newStatus, Str(j, "extraOperation"), Int64(j, "timestamp"),
                                               Int64(j, "cumulativeSeconds"), value, creator);
}

void qevApiImpl::OnSetRecordResult(int success, const std::string& command, int64_t code, const std::string& value) {
  API_LOG(info, " success:" + std::to_string(success) + " command:" + command + " code:" + std::to_string(code));
  if (!success) {
    if (m_pMeetinMainWidget)
      m_pMeetinMainWidget->OnRecordOperationFailed(static_cast<int32_t>(code), std::atoi(value.c_str()), command);
    return;
  }
  static const std::map<std::string, int> kMessages = {
      {"start", 132232}, {"pause", 132233}, {"resume", 132241}, {"stop", 132242}};
  const auto it = kMessages.find(command);
  if (it != kMessages.end()) qevUIMsgCenter::GetInstance().SendMsg(it->second, nullptr, 0, true, 10);
}

// ---- host requests, layouts, permissions ----

void qevApiImpl::OnRequestMuteVideoByHost() {
  API_LOG(info, "");
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->UserVideoStateMute(0);
}

void qevApiImpl::OnRequestUnMuteVideoByHost() {
  API_LOG(info, "");
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->UserVideoStateUnMute();
}

void qevApiImpl::onRequestMuteAudioByHost() {
  API_LOG(info, "");
  if (CommonInfo::GetInstance()->IsHost()) return;
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->UserAudioStateMute(0);
}

void qevApiImpl::onRequestUnmuteAudioByHost() {
  API_LOG(info, "");
  if (CommonInfo::GetInstance()->IsHost()) return;
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->UserAudioStateUnMute();
}

void qevApiImpl::OnRequestOpenSpeaker() {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnOpenSpeakerRequest();
}

void qevApiImpl::OnSharePermissionChanged(int permission) {
  API_LOG(info, " permission = " + std::to_string(permission));
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnSharePermissionChanged(permission);
}

void qevApiImpl::OnSpeakerLayoutChanged(std::string userId, bool open, bool apply) {
  API_LOG(info, " id = " + userId + " open = " + std::to_string(open) + " isApply = " + std::to_string(apply));
  if (!m_pMeetinMainWidget) return;
  const uint64_t id = StringToUInt64(userId);
  const uint64_t current = CommonInfo::GetInstance()->GetSpeakerViewUserId();
  if (open && current != 0 && current != id)
    m_pMeetinMainWidget->OnSpeakerLayoutChanged(LayoutChangeRecord{std::to_string(current), false, apply});
  m_pMeetinMainWidget->OnSpeakerLayoutChanged(LayoutChangeRecord{userId, open, apply});
}

void qevApiImpl::OnUnifiedLayoutChanged(const std::string& t1, const std::string& t2, const std::string& t3,
                                        const std::string& t4, const std::string& t5, const std::string& t6,
                                        const std::string& t7) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnUnifiedLayoutChanged(t1, t2, t3, t4, t5, t6, t7);
}

// ---- meeting facts ----

void qevApiImpl::OnMeetingTitleChanged(std::string title) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnMeetingTitleChanged(title);
}

void qevApiImpl::OnMeetingConfigUpdate(std::string config) {
  // The window has nothing to do with the room's configuration text.
  API_LOG(info, " config:" + config);
}

void qevApiImpl::OnMeetingDetailResult(const std::string& json) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnMeetingDetailResult(json);
}

void qevApiImpl::OnMeetingExtendResult(int success, int64_t code, const std::string& message) {
  if (m_pMeetinMainWidget)
    m_pMeetinMainWidget->OnMeetingExtendResult(success, static_cast<int32_t>(code), 0, message);
}

void qevApiImpl::OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value, const std::string&) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnMeetingTimeExtend(extensionSeconds, endTime, value, 0);
}

void qevApiImpl::OnMeetingModeChanged(bool shareTip) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnWirelessScreenModeChanged(shareTip);
}

// ---- votes ----

void qevApiImpl::OnVoteStart(const std::string& text) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnVoteStarted(text);
}

void qevApiImpl::OnVotePublish(const std::string& text) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnVotePublished(text);
}

void qevApiImpl::OnVoteAmountChanged(const std::string& text, int64_t amount) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnVoteAmountChanged(0, text, static_cast<int32_t>(amount));
}

// ---- waiting room ----

void qevApiImpl::OnWaitingMemberChanged(const std::string& t1, const std::string& t2, const std::string& t3,
                                        const std::string& t4, const std::string& t5) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnWaitingMemberChanged(t1, t2, t3, t4, t5);
}

void qevApiImpl::OnWaitingRoomChanged(const std::string& waiting, const std::string& total) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnWaitingListChanged(std::atoi(waiting.c_str()), std::atoi(total.c_str()));
}

void qevApiImpl::OnWaitingRoomOpened(const std::string&) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnWaitingRoomOpened();
  CommonInfo::GetInstance()->SetWaitingRoomEnabled(true);
}

void qevApiImpl::OnWaitingRoomClosed(const std::string&, const std::string&) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnWaitingRoomClosed();
  CommonInfo::GetInstance()->SetWaitingRoomEnabled(false);
}

void qevApiImpl::OnWaitingRoomSearchResult(const std::string& json) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnWaitingRoomSearchResult(json);
}

void qevApiImpl::OnWaitingRoomJoinMeetingFailed(const std::string& json) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnWaitingRoomJoinMeetingFailed(json);
}

// ---- failures ----

void qevApiImpl::OnMeetingControlSendFailed(const std::string& command, int64_t code, const std::string& message) {
  API_LOG(info, " command:" + command + " code:" + std::to_string(code) + " message:" + message);
  if (CommonInfo::GetInstance()->IsAtomSdkMode() == 1 && m_pHostSink)
    m_pHostSink->OnError(static_cast<int>(code), message.c_str());
  if (m_pMeetinMainWidget)
    m_pMeetinMainWidget->OnMeetingControlSendFailed(command, static_cast<int32_t>(code), 0, message);
}

void qevApiImpl::OnRequestFailed(int64_t code, const std::string& message) {
  API_LOG(info, " code:" + std::to_string(code) + " message:" + message);
  if (CommonInfo::GetInstance()->IsAtomSdkMode() == 1 && m_pHostSink)
    m_pHostSink->OnError(static_cast<int>(code), message.c_str());
  // The library's failure report carries no flag: it counts as clear.
  if (code == 135172 || code == 135173)
    qevNotifyMessageManager::GetInstance()->ShowMessage(Utf8ToUnicode(message), 2000, 0, 0);
}

// ---- facts and switches the main window and the reporter ask for ----

uint64_t qevApiImpl::GetMeetingNumber() const {
  const std::string id = CommonInfo::GetInstance()->GetMeetingId();
  if (!m_pMeetinMainWidget || id.empty()) return 0;
  return StringToUInt64(id);
}

std::string qevApiImpl::GetMeetingIdWhileInMeeting() const {
  return currentStatus == 1 || currentStatus == 2 ? CommonInfo::GetInstance()->GetMeetingId() : std::string();
}

int qevApiImpl::CloseMicrophone() {
  API_LOG(info, "");
  if (OrvoMeetEngine::GetInstance()->muteMicrophone()) {
    if (auto* audio = Halvora::qevMeetingEngine::GetInstance()->GetAudioController())
      audio->UploadMicrophoneStatus("close");
  }
  return 0;
}

int qevApiImpl::CloseAudio() {
  API_LOG(info, "");
  if (!m_pMeetinMainWidget) return 1;
  m_pMeetinMainWidget->onDoChangeAudioState(true);
  return 0;
}

int qevApiImpl::CloseVideo() {
  API_LOG(info, "");
  if (!m_pMeetinMainWidget) return 1;
  m_pMeetinMainWidget->onDoChangeVideoState(true);
  if (auto* video = Halvora::qevMeetingEngine::GetInstance()->GetVideoController())
    video->uploadCameraStatus("close", CommonInfo::GetInstance()->GetLocalVideoStreamId());
  return 0;
}

bool qevApiImpl::IsSelfMicrophoneOn() { return m_pMeetinMainWidget && m_pMeetinMainWidget->IsSelfAudioOn(); }

bool qevApiImpl::IsUserMicrophoneOn(uint64_t userId) {
  return m_pMeetinMainWidget && m_pMeetinMainWidget->IsUserAudioOn(userId);
}

qevNotificationWindow* qevApiImpl::GetNotificationWindow() {
  if (m_pNotificationWindow) return m_pNotificationWindow;
  if (!m_notificationStatus) m_notificationStatus = std::make_shared<qevApiNotificationStatus>(this);
  auto* w = new qevNotificationWindow(m_notificationStatus.get());
  if (!w->Create(nullptr, L"notificationwnd", WS_POPUP, 0)) {
    LOGE << "notification window has no native window";
    delete w;
    return nullptr;
  }
  m_pNotificationWindow = w;
  return w;
}

void qevApiImpl::RecordJoinMetrics() {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_joinStartTime);
  if (!m_meetingMetrics) return;
  m_meetingMetrics->joinDurationMs = elapsed.count();
  if (m_pDataReporter) m_pDataReporter->AddMeetingRecord(m_meetingMetrics);
  m_meetingMetrics.reset();
}
