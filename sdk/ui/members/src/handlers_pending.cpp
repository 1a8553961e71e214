// Stand-in definitions of the waiting-room and command entry points, so the panel links before
// their sources exist. waiting_room.cpp and commands.cpp replace this file whole: delete it when
// adding them.
#include "qevmembers/participate_list.h"

void qevParticipateListWidget::ShowWaitingRoomTab(bool, bool) {}
void qevParticipateListWidget::LoadWaitingMembers() {}
void qevParticipateListWidget::UpdateWaitingRoomCount() {}
void qevParticipateListWidget::OnShowSearchWaitingroomList(const std::string&) {}
bool qevParticipateListWidget::OnWaitingRoomMsg(int, void*, intptr_t) { return false; }
RECT qevParticipateListWidget::GetPromptAnchorRect() { return RECT{0, 0, 0, 0}; }
void qevParticipateListWidget::HandleNotify(DuiLib::TNotifyUI& msg) { qevFloatWnd::HandleNotify(msg); }
bool qevParticipateListWidget::OnCommandMsg(int, void*, intptr_t) { return false; }
void qevParticipateListWidget::DestroyRenameWnd() { m_pRenameWnd = nullptr; }
