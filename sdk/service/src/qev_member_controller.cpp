#include "qevsdk/qev_member_controller.h"

#include <json/json.h>

#include "qevsdk/helpers.h"
#include "qevsdk/qev_websocket_wraper.h"

namespace Halvora {

int qevMemberControllerImpl::SetHost(uint64_t userId) {
  if (wraper_) wraper_->SetHost(UInt64ToString(userId));
  return 0;
}

int qevMemberControllerImpl::SetSpeakerLayOut(UserIdMap users) {
  if (!wraper_) return 0;
  for (const auto& entry : users) wraper_->SetSpeakerLayOut(UInt64ToString(entry.first), true);
  return 0;
}

int qevMemberControllerImpl::RemoveMember(uint64_t userId, bool blacklist) {
  if (wraper_) wraper_->RemoveMember(UInt64ToString(userId), blacklist);
  return 0;
}

int qevMemberControllerImpl::ReName(uint64_t userId, const std::wstring& newName) {
  if (wraper_) wraper_->ReName(UInt64ToString(userId), UnicodeToUtf8(newName));
  return 0;
}

std::string qevMemberControllerImpl::GetMember(uint64_t userId) {
  return wraper_ ? wraper_->GetMember(UInt64ToString(userId)) : std::string();
}

int qevMemberControllerImpl::AddToContacts(uint64_t userId) {
  if (!wraper_) return 0;
  Json::Value ids(Json::arrayValue);
  ids.append(UInt64ToString(userId));  // the server wants the id as a JSON string
  wraper_->AddToContacts(ids.toStyledString());
  return 0;
}

int qevMemberControllerImpl::HandUp(bool isHandup) {
  if (wraper_) wraper_->HandUp(isHandup);
  return 0;
}

void qevMemberControllerImpl::CleanHandUp(uint64_t userId, bool isReject) {
  if (wraper_) wraper_->CleanHandUp(UInt64ToString(userId), isReject);
}

void qevMemberControllerImpl::RejectALLHandUp() {
  if (wraper_) wraper_->RejectALLHandUp();
}

void qevMemberControllerImpl::ReservedRequest() {
  if (wraper_) wraper_->ReservedRequest();
}

int qevMemberControllerImpl::StopShareMedia(int, int, int) {
  if (wraper_) wraper_->StopShareMedia();
  return 0;
}

uint64_t qevMemberControllerImpl::GetHostID() { return wraper_ ? StringToUInt64(wraper_->GetHostID()) : 0; }

int qevMemberControllerImpl::GetOnlineCount() { return wraper_ ? wraper_->GetOnlineCount() : 0; }

std::string qevMemberControllerImpl::GetWaitingRoomInfo() {
  return wraper_ ? wraper_->GetWaitingRoomInfo() : std::string();
}

std::string qevMemberControllerImpl::GetWaitingMembers() {
  return wraper_ ? wraper_->GetWaitingMembers() : std::string();
}

int qevMemberControllerImpl::GetWaitingMemberCount() { return wraper_ ? wraper_->GetWaitingMemberCount() : 0; }

void qevMemberControllerImpl::RemoveWaitingMember(std::string userId, int removeFlag) {
  if (wraper_) wraper_->RemoveWaitingMember(std::move(userId), removeFlag);
}

void qevMemberControllerImpl::CleanWaitingRoom(int first, int second) {
  if (wraper_) wraper_->CleanWaitingRoom(first, second);
}

void qevMemberControllerImpl::AllowWaitingMemberJoinMeeting(std::string userId, int alwaysApprove) {
  if (wraper_) wraper_->AllowWaitingMemberJoinMeeting(std::move(userId), alwaysApprove);
}

void qevMemberControllerImpl::RemoveMeetingMemberToWaitingRoom(std::string userId) {
  if (wraper_) wraper_->RemoveMeetingMemberToWaitingRoom(std::move(userId));
}

void qevMemberControllerImpl::SearchWaitingRoomMember(const std::string& keyWord) {
  if (wraper_) wraper_->SearchWaitingRoomMember(keyWord);
}

void qevMemberControllerImpl::OnHostChanged(uint64_t userId) {
  if (callBack_) callBack_->OnHostChanged(userId);
}
void qevMemberControllerImpl::OnMemberMapChanged(UserIdMap members) {
  if (callBack_) callBack_->OnMemberMapChanged(std::move(members));
}
void qevMemberControllerImpl::OnHandsUp(uint64_t userId, bool handUp, bool isReject) {
  if (callBack_) callBack_->OnHandsUp(userId, handUp, isReject);
}
void qevMemberControllerImpl::OnMemberSignal() {
  if (callBack_) callBack_->OnMemberSignal();
}
void qevMemberControllerImpl::OnMemberNotify(int first, int second, int third) {
  if (callBack_) callBack_->OnMemberNotify(first, second, third);
}
void qevMemberControllerImpl::OnAddMemberToContactsResult(bool isSuccess, int64_t code, const char* message) {
  if (callBack_) callBack_->OnAddMemberToContactsResult(isSuccess, code, message);
}
void qevMemberControllerImpl::OnMemberListReceived(const char* list) {
  if (callBack_) callBack_->OnMemberListReceived(list);
}
void qevMemberControllerImpl::OnMemberChanged(const char* details, const char* status, const char* userId,
                                              const char* name) {
  if (callBack_) callBack_->OnMemberChanged(details, status, userId, name);
}
void qevMemberControllerImpl::OnMemberMediaStateChanged(const char* id, const char* name, const char* mediaType,
                                                        const char* newStatus) {
  if (callBack_) callBack_->OnMemberMediaStateChanged(id, name, mediaType, newStatus);
}
void qevMemberControllerImpl::OnMemberNameChanged(const char* userId, const char* newName, int value) {
  if (callBack_) callBack_->OnMemberNameChanged(userId, newName, value);
}
void qevMemberControllerImpl::OnMeetingTimeExtend(int64_t extensionSeconds, int64_t endTime, int value,
                                                  const char* text) {
  if (callBack_) callBack_->OnMeetingTimeExtend(extensionSeconds, endTime, value, text);
}
void qevMemberControllerImpl::OnMeetingExtendResult(int isSuccess, int64_t code, const char* text) {
  if (callBack_) callBack_->OnMeetingExtendResult(isSuccess, code, text);
}
void qevMemberControllerImpl::OnWaitingRoomSearchResult(const char* result) {
  if (callBack_) callBack_->OnWaitingRoomSearchResult(result);
}
void qevMemberControllerImpl::OnWaitingRoomJoinMeetingFailed(const char* text) {
  if (callBack_) callBack_->OnWaitingRoomJoinMeetingFailed(text);
}

}  // namespace Halvora
