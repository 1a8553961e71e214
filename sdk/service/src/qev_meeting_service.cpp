#include "qevsdk/qev_meeting_service.h"

#include <json/json.h>

#include <cctype>
#include <memory>

#include "qevsdk/common_info.h"
#include "qevsdk/qev_websocket_wraper.h"
#include "qevsdk/sdk_log.h"

namespace Halvora {

namespace {

std::string Str(const char* text) { return text ? text : ""; }

// The first text, in text order, that names `value`; empty when none does.
template <typename Map>
std::string TextOf(const Map& texts, int32_t value) {
  for (const auto& [text, v] : texts)
    if (v == value) return text;
  return {};
}

const Json::Value* Member(const Json::Value& root, const char* name) {
  const Json::Value* v = root.find(name, name + std::char_traits<char>::length(name));
  return v && !v->isNull() ? v : nullptr;
}

bool ReadBool(const Json::Value& root, const char* name, bool* out) {
  const Json::Value* v = Member(root, name);
  if (!v || !(v->isBool() || v->isIntegral())) return false;
  *out = v->isBool() ? v->asBool() : !(v->isInt64() && v->asInt64() == 0);
  return true;
}

bool ReadInt64(const Json::Value& root, const char* name, int64_t* out) {
  const Json::Value* v = Member(root, name);
  if (!v || !v->isInt64()) return false;
  *out = v->asInt64();
  return true;
}

bool ReadText(const Json::Value& root, const char* name, std::string* out) {
  const Json::Value* v = Member(root, name);
  if (!v || !v->isString()) return false;
  *out = v->asString();
  return true;
}

bool ParseObject(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), root, &errors)) return false;
  } catch (const std::exception&) {
    return false;
  }
  return root->isObject();
}

}  // namespace

qevMeetingServiceImpl::qevMeetingServiceImpl() {
  chatPermissionTexts_ = {{"onlypublic", kChatOnlyPublic}, {"onlytohost", kChatOnlyToHost}, {"forbid", kChatForbid},
                          {"free", kChatFree}};
  sharePermissionTexts_ = {{"all", kShareAll}, {"hostonly", kShareHostOnly}};
  invitePermissionTexts_ = {{"assign", kInviteAssign}, {"all", kInviteAll}, {"hostonly", kInviteHostOnly}};
  allowJoinPermissionTexts_ = {{"free", kJoinFree}, {"onlyinvite", kJoinOnlyInvite}};
  videoQualityTexts_ = {{"480P", kQuality480P}, {"720P", kQuality720P}, {"1080P", kQuality1080P}, {"4K", kQuality4K}};
  Reset();
}

// The wire-text maps never change after construction, so a reset need not refill them (which
// would race with a configuration read on the library's thread).
void qevMeetingServiceImpl::Reset() {
  chatPermission_ = kChatForbid;
  sharePermission_ = kShareAll;
  openMicBySelf_ = true;
  closeMicWhenJoin_ = true;
  closeSpeakerWhenJoin_ = false;
  openSpeakerBySelf_ = true;
}

void qevMeetingServiceImpl::SetTopic(const std::string& topic) {
  if (wraper_) wraper_->SetTopic(topic);
}

void qevMeetingServiceImpl::SetConnectTimeout(int seconds) {
  if (wraper_) wraper_->SetConnectTimeout(seconds);
}

void qevMeetingServiceImpl::UploadSettings() {
  Json::Value settings(Json::objectValue);
  settings["CloseMicWhenJoin"] = closeMicWhenJoin_.load();
  settings["OpenMicBySelf"] = openMicBySelf_.load();
  const std::pair<const char*, std::string> permissions[] = {
      {"ChatPermission", TextOf(chatPermissionTexts_, chatPermission_)},
      {"SharePermission", TextOf(sharePermissionTexts_, sharePermission_)},
      {"InvitePermission", TextOf(invitePermissionTexts_, invitePermission_)},
      {"AllowJoinPermission", TextOf(allowJoinPermissionTexts_, allowJoinPermission_)},
  };
  for (const auto& [key, text] : permissions)
    if (!text.empty()) settings[key] = text;
  settings["WaitingRoomEnable"] = CommonInfo::GetInstance()->IsWaitingRoomEnabled();
  if (wraper_) wraper_->SetProperty(settings.toStyledString());
}

std::string qevMeetingServiceImpl::GetMeetingConfig() {
  if (!wraper_) return {};
  std::string config = wraper_->GetMeetingConfig();
  ApplyMeetingConfig(config, false);
  return config;
}

void qevMeetingServiceImpl::SetSpeakerLayOut(const std::string& userId, bool apply) {
  if (wraper_) wraper_->SetSpeakerLayOut(userId, apply);
}
void qevMeetingServiceImpl::SetFocusLayout(const std::string& userId) {
  if (wraper_) wraper_->SetFocusLayout(userId);
}
void qevMeetingServiceImpl::CancelSpeakerLayout(const std::string& userId) {
  if (wraper_) wraper_->CancelSpeakerLayout(userId);
}
void qevMeetingServiceImpl::CancelFocusLayout(const std::string& userId) {
  if (wraper_) wraper_->CancelFocusLayout(userId);
}
void qevMeetingServiceImpl::StartShareContent(const std::string& userId, int value, const std::string& first,
                                              const std::string& second) {
  if (wraper_) wraper_->StartShareContent(userId, value, first, second);
}
void qevMeetingServiceImpl::StartShareWhiteboard(const std::string& userId) {
  if (wraper_) wraper_->StartShareWhiteboard(userId);
}
void qevMeetingServiceImpl::StopShareMedia() {
  if (wraper_) wraper_->StopShareMedia();
}
void qevMeetingServiceImpl::CleanShareMedia() {
  if (wraper_) wraper_->CleanShareMedia();
}

void qevMeetingServiceImpl::SetChatPermission(ChatPermission permission) {
  chatPermission_ = permission;
  UploadSettings();
}
void qevMeetingServiceImpl::SetSharePermission(SharePermission permission) {
  sharePermission_ = permission;
  UploadSettings();
}
void qevMeetingServiceImpl::SetInvitePermission(InvitePermission permission) {
  invitePermission_ = permission;
  UploadSettings();
}
void qevMeetingServiceImpl::SetAllowJoinPermission(AllowJoinPermission permission) {
  allowJoinPermission_ = permission;
  UploadSettings();
}

int qevMeetingServiceImpl::GetMeetingCreateType() { return wraper_ ? wraper_->GetMeetingCreateType() : 0; }
void qevMeetingServiceImpl::GetMeetingDetail() {
  if (wraper_) wraper_->GetMeetingDetail();
}
void qevMeetingServiceImpl::StartAnnotation() {
  if (wraper_) wraper_->StartAnnotation();
}
void qevMeetingServiceImpl::StopAnnotation() {
  if (wraper_) wraper_->StopAnnotation();
}
void qevMeetingServiceImpl::SetShareAnnotationConfig(bool allowAnnotation, bool showAnnotationName) {
  if (wraper_) wraper_->SetShareAnnotationConfig(allowAnnotation, showAnnotationName);
}
bool qevMeetingServiceImpl::IsLongTermMeeting() { return wraper_ ? wraper_->IsLongTermMeeting() : false; }
void qevMeetingServiceImpl::SetCountdown(const std::string& action, const std::string& countType, int minutes,
                                         const std::string& scope) {
  if (wraper_) wraper_->SetCountdown(action, countType, minutes, scope);
}
void qevMeetingServiceImpl::CleanCountdown() {
  if (wraper_) wraper_->CleanCountdown();
}

// The flag first, so the upload carries it; the server is asked last.
void qevMeetingServiceImpl::OpenWaitingRoom(int alwaysApprove) {
  CommonInfo::GetInstance()->SetWaitingRoomEnabled(true);
  UploadSettings();
  if (wraper_) wraper_->OpenWaitingRoom(alwaysApprove);
}
void qevMeetingServiceImpl::CloseWaitingRoom(int operation) {
  CommonInfo::GetInstance()->SetWaitingRoomEnabled(false);
  UploadSettings();
  if (wraper_) wraper_->CloseWaitingRoom(operation);
}
void qevMeetingServiceImpl::EndMeetingExt(int value) {
  if (wraper_) wraper_->EndMeetingExt(value);
}

void qevMeetingServiceImpl::ApplyMeetingConfig(std::string config, bool notify) {
  Json::Value root;
  if (ParseObject(config, &root)) {
    bool flag = false;
    if (ReadBool(root, "CloseMicWhenJoin", &flag)) SetCloseMicWhenJoin(flag);
    if (ReadBool(root, "OpenMicBySelf", &flag)) SetOpenMicBySelf(flag);
    if (ReadBool(root, "OpenSpeakerBySelf", &flag)) openSpeakerBySelf_ = flag;
    if (ReadBool(root, "OpenSpeakerWhenJoin", &flag)) closeSpeakerWhenJoin_ = !flag;

    std::string text;
    if (ReadText(root, "ChatPermission", &text)) {
      if (auto it = chatPermissionTexts_.find(text); it != chatPermissionTexts_.end()) {
        chatPermission_ = it->second;
        if (notify && callBack_) callBack_->OnChatPermissionChanged(it->second);
      }
    }
    if (ReadText(root, "SharePermission", &text)) {
      if (auto it = sharePermissionTexts_.find(text); it != sharePermissionTexts_.end()) {
        sharePermission_ = it->second;
        if (notify && callBack_) callBack_->OnSharePermissionChanged(it->second);
      }
    }
    if (ReadText(root, "InvitePermission", &text)) {
      if (auto it = invitePermissionTexts_.find(text); it != invitePermissionTexts_.end()) {
        invitePermission_ = it->second;
        if (notify && callBack_) callBack_->OnInvitePermissionChanged(it->second);
      }
    }
    if (ReadText(root, "AllowJoinPermission", &text)) {
      if (auto it = allowJoinPermissionTexts_.find(text); it != allowJoinPermissionTexts_.end())
        allowJoinPermission_ = it->second;
    }
    if (ReadText(root, "VideoQuality", &text)) {
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (auto it = videoQualityTexts_.find(text); it != videoQualityTexts_.end()) {
        videoQuality_ = it->second;
        if (notify && callBack_) callBack_->OnVideoQualityChanged(it->second);
      }
    }

    auto ci = CommonInfo::GetInstance();
    if (const Json::Value* mode = Member(root, "MeetingMode"); mode && (mode->isInt64() || mode->isUInt64())) {
      const bool newMode = !(mode->isInt64() && mode->asInt64() == 0);
      const bool current = ci->GetMeetingModeFlag() == 1;
      // Reported whatever notify says: the UI stores the mode when the event arrives.
      if (newMode != current && callBack_) callBack_->OnMeetingModeChanged(newMode);
    }
    if (const Json::Value* ext = Member(root, "ExtendedFinish"); ext && (ext->isInt64() || ext->isUInt64()))
      ci->SetMeetingExtendFlag(ext->isInt64() && ext->asInt64() == 0 ? 1 : 0);

    // Seconds from the server: the record keeps the real times in milliseconds and the numeric end
    // in seconds; a value whose milliseconds do not fit leaves the record alone.
    int64_t begin = 0, end = 0, subscribeEnd = 0;
    if (ReadInt64(root, "RealBeginTimestamp", &begin) && ReadInt64(root, "RealEndTimestamp", &end) &&
        ReadInt64(root, "SubscribeEndTimestamp", &subscribeEnd)) {
      int64_t beginMs = 0, endMs = 0, subscribeEndMs = 0;
      if (!__builtin_mul_overflow(begin, 1000, &beginMs) && !__builtin_mul_overflow(end, 1000, &endMs) &&
          !__builtin_mul_overflow(subscribeEnd, 1000, &subscribeEndMs)) {
        ci->ModifyMeetingInfo([&](JoinMeetingInfo& m) {
          m.realBeginTime = beginMs;
          m.realEndTime = endMs;
          m.subscribeEndTime = subscribeEnd == 0 ? endMs : subscribeEndMs;
          m.endTime = end;
          m.meetEndTime = std::to_string(endMs);
        });
      }
    }

    if (const Json::Value* creator = Member(root, "CreatorInfo"); creator && creator->isObject()) {
      MeetingCreatorInfo info;
      ReadInt64(*creator, "OId", &info.oId);
      ReadInt64(*creator, "OuId", &info.ouId);
      ReadText(*creator, "OuPath", &info.ouPath);
      ReadText(*creator, "CreatorName", &info.creatorName);
      ReadText(*creator, "CreatorId", &info.creatorId);
      ReadText(*creator, "OName", &info.oName);
      ReadText(*creator, "OuName", &info.ouName);
      ci->SetMeetingCreatorInfo(info);
    }
  }
  if (notify && callBack_) callBack_->OnMeetingConfigUpdate(config);
}

// ---- relays ----

void qevMeetingServiceImpl::OnMeetingServiceNotify(const char* t1, const char* t2, const char* t3) {
  if (callBack_) callBack_->OnMeetingServiceNotify(Str(t1), Str(t2), Str(t3));
}
void qevMeetingServiceImpl::OnMeetingTitleChanged(std::string title) {
  if (callBack_) callBack_->OnMeetingTitleChanged(std::move(title));
}
void qevMeetingServiceImpl::OnMeetingConfigUpdate(std::string config) { ApplyMeetingConfig(std::move(config), true); }
void qevMeetingServiceImpl::OnContentShareChanged(std::string userId, int status, int value, const std::string& text1,
                                                  const std::string& text2) {
  if (callBack_) callBack_->OnContentShareChanged(std::move(userId), status, value, text1, text2);
}
void qevMeetingServiceImpl::OnDocumentShareChanged(std::string userId, std::string userName, int status, int type) {
  if (callBack_) callBack_->OnDocumentShareChanged(std::move(userId), std::move(userName), status, type);
}
void qevMeetingServiceImpl::OnWhiteboardShareChanged(std::string userId, std::string userName, int status) {
  if (callBack_) callBack_->OnWhiteboardShareChanged(std::move(userId), std::move(userName), status);
}
void qevMeetingServiceImpl::OnStartShareWhiteboardFailed(int64_t code, const char* message) {
  if (callBack_) callBack_->OnStartShareWhiteboardFailed(code, message);
}
void qevMeetingServiceImpl::OnStartShareContentFailed(int64_t code, const char* message) {
  if (callBack_) callBack_->OnStartShareContentFailed(code, message);
}
void qevMeetingServiceImpl::OnSpeakerLayoutChanged(std::string userId, bool open, bool apply) {
  if (callBack_) callBack_->OnSpeakerLayoutChanged(std::move(userId), open, apply);
}
void qevMeetingServiceImpl::OnFocusLayoutChanged(std::string userId, bool open) {
  if (callBack_) callBack_->OnFocusLayoutChanged(std::move(userId), open);
}
void qevMeetingServiceImpl::OnConnectedStateChanged(int state, std::string message) {
  if (callBack_) callBack_->OnConnectedStateChanged(state, std::move(message));
}
void qevMeetingServiceImpl::OnStartShareAnnotation(bool allowed, int64_t current, int64_t maximum, const char* text) {
  if (callBack_) callBack_->OnStartShareAnnotation(allowed, current, maximum, text);
}
void qevMeetingServiceImpl::OnAnnotationConfigUpdate(bool allowed, bool showNames) {
  if (callBack_) callBack_->OnAnnotationConfigUpdate(allowed, showNames);
}
void qevMeetingServiceImpl::OnVoteStart(const char* text) {
  if (callBack_) callBack_->OnVoteStart(text);
}
void qevMeetingServiceImpl::OnVoteAmountChanged(const char* text, int64_t amount) {
  if (callBack_) callBack_->OnVoteAmountChanged(text, amount);
}
void qevMeetingServiceImpl::OnVoteDelete(const char* text) {
  if (callBack_) callBack_->OnVoteDelete(text);
}
void qevMeetingServiceImpl::OnVoteEnd(const char* text) {
  if (callBack_) callBack_->OnVoteEnd(text);
}
void qevMeetingServiceImpl::OnBannerStatusChanged(bool started, const char* text) {
  if (callBack_) callBack_->OnBannerStatusChanged(started, text);
}
void qevMeetingServiceImpl::OnCancelUnifiedLayout(const char* text) {
  if (callBack_) callBack_->OnCancelUnifiedLayout(text);
}
void qevMeetingServiceImpl::OnCleanCountDown(int v1, int64_t v2, int64_t v3, const char* t1, const char* t2) {
  if (callBack_) callBack_->OnCleanCountDown(v1, v2, v3, t1, t2);
}
void qevMeetingServiceImpl::OnCloudRecordEvent(const char* text) {
  if (callBack_) callBack_->OnCloudRecordEvent(text);
}
void qevMeetingServiceImpl::OnCountDownNotify(const char* t1, const char* t2, int v1, const char* t3, int64_t v2,
                                              int64_t v3, const char* t4, const char* t5) {
  if (callBack_) callBack_->OnCountDownNotify(t1, t2, v1, t3, v2, v3, t4, t5);
}
void qevMeetingServiceImpl::OnDeleteDocumentCommandResult(const char* text) {
  if (callBack_) callBack_->OnDeleteDocumentCommandResult(text);
}
void qevMeetingServiceImpl::OnDocumentAdded(const char* text) {
  if (callBack_) callBack_->OnDocumentAdded(text);
}
void qevMeetingServiceImpl::OnDocumentDeleted(const char* text) {
  if (callBack_) callBack_->OnDocumentDeleted(text);
}
void qevMeetingServiceImpl::OnDocumentListReady(const char* text) {
  if (callBack_) callBack_->OnDocumentListReady(text);
}
void qevMeetingServiceImpl::OnMeetingControlSendFailed(const char* method, int64_t errorCode, const char* message) {
  if (callBack_) callBack_->OnMeetingControlSendFailed(method, errorCode, message);
}
void qevMeetingServiceImpl::OnMeetingDetailResult(const char* text) {
  if (callBack_) callBack_->OnMeetingDetailResult(text);
}
void qevMeetingServiceImpl::OnRecordStatusChanged(const char* status, int value) {
  if (callBack_) callBack_->OnRecordStatusChanged(status, value);
}
void qevMeetingServiceImpl::OnRequestFailed(int64_t code, const char* message) {
  if (callBack_) callBack_->OnRequestFailed(code, message);
}
void qevMeetingServiceImpl::OnSetRecordResult(int isSuccess, const char* action, int64_t code, const char* message) {
  if (callBack_) callBack_->OnSetRecordResult(isSuccess, action, code, message);
}
void qevMeetingServiceImpl::OnUnifiedLayoutChanged(const char* t1, const char* t2, const char* t3, const char* t4,
                                                   const char* t5, const char* t6, const char* t7) {
  if (callBack_) callBack_->OnUnifiedLayoutChanged(t1, t2, t3, t4, t5, t6, t7);
}
void qevMeetingServiceImpl::OnVoteCancel(const char* text) {
  if (callBack_) callBack_->OnVoteCancel(text);
}
void qevMeetingServiceImpl::OnVoteCancelPublish(const char* text) {
  if (callBack_) callBack_->OnVoteCancelPublish(text);
}
void qevMeetingServiceImpl::OnVotePublish(const char* text) {
  if (callBack_) callBack_->OnVotePublish(text);
}
void qevMeetingServiceImpl::OnWaitingMemberChanged(const char* t1, const char* t2, const char* t3, const char* t4,
                                                   const char* t5) {
  if (callBack_) callBack_->OnWaitingMemberChanged(t1, t2, t3, t4, t5);
}
void qevMeetingServiceImpl::OnWaitingRoomChanged(const char* t1, const char* t2) {
  if (callBack_) callBack_->OnWaitingRoomChanged(t1, t2);
}
void qevMeetingServiceImpl::OnWaitingRoomClosed(const char* t1, const char* t2) {
  if (callBack_) callBack_->OnWaitingRoomClosed(t1, t2);
}
void qevMeetingServiceImpl::OnWaitingRoomOpened(const char* text) {
  if (callBack_) callBack_->OnWaitingRoomOpened(text);
}

}  // namespace Halvora
