#include "qevsdk/qev_broadcast_service.h"

#include <string>

#include "qevsdk/qev_websocket_wraper.h"

namespace Halvora {

void qevBroadcastServiceImpl::BroadcastMessage(const char* message) {
  if (wraper_) wraper_->BroadcastMessage(message ? message : "");
}

void qevBroadcastServiceImpl::CheckSensitiveWords(uint64_t requestId, int kind, const char* text) {
  if (wraper_) wraper_->CheckSensitiveWords(requestId, kind, text ? text : "");
}

void qevBroadcastServiceImpl::OnBroadcastMessage(const char* senderId, const char* message) {
  if (callBack_) callBack_->OnBroadcastMessage(senderId, message);
}

void qevBroadcastServiceImpl::OnCheckSensitiveWordsResult(uint64_t requestId, const char* result) {
  if (callBack_) callBack_->OnCheckSensitiveWordsResult(requestId, result);
}

}  // namespace Halvora
