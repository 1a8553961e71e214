// The chat page's own operations belong to the conversation library, which is not built yet. Until
// it is, each entry logs one line naming what is missing and changes nothing else; the panel stores
// what it is told about the permission so the header and the main window read it back.
#include <helpers/log.h>

#include "qevmembers/participate_list.h"

namespace {

void Missing(const char* what) { LOGI << "chat page not built: " << what << " skipped"; }

}  // namespace

void qevParticipateListWidget::SendChatMessage() { Missing("SendChatMessage"); }
void qevParticipateListWidget::ShowPermissionChooser() { Missing("ShowPermissionChooser"); }
void qevParticipateListWidget::ShowSendToChooser() { Missing("ShowSendToChooser"); }
void qevParticipateListWidget::ShowReceiverName(const std::string&) { Missing("ShowReceiverName"); }
void qevParticipateListWidget::ScrollChatToEnd() { Missing("ScrollChatToEnd"); }
void qevParticipateListWidget::ShowFirstPendingAsSending() { Missing("ShowFirstPendingAsSending"); }
void qevParticipateListWidget::FailFirstPending() { Missing("FailFirstPending"); }
void qevParticipateListWidget::FlushIncomingChat() { Missing("FlushIncomingChat"); }
void qevParticipateListWidget::SetPrivateChatTarget(const std::string&, uint64_t) { Missing("SetPrivateChatTarget"); }
void qevParticipateListWidget::SetChatPermission(int permission) {
  m_nChatPermission = permission;
  Missing("SetChatPermission");
}
void qevParticipateListWidget::OnCheckSensitiveWordsResult(const std::string&, int, const std::string&) {
  Missing("OnCheckSensitiveWordsResult");
}
void qevParticipateListWidget::AddChatMessage(int64_t, int64_t, const std::string&) { Missing("AddChatMessage"); }
void qevParticipateListWidget::QueueChatMessage(int64_t, int64_t, const std::string&) { Missing("QueueChatMessage"); }
