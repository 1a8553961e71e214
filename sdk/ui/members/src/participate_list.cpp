#include "qevmembers/participate_list.h"

#include <helpers/window.h>
#include <qevframe/message_widget.h>
#include <qevframe/tips.h>
#include <qevframe/tips_frame.h>
#include <qevgallery/member_more_menu.h>
#include <qevsdk/common_info.h>
#include <qevtiles/edit_controls.h>
#include <qevtiles/member_row.h>
#include <qevtiles/tile_controls.h>
#include <qevtoolbar/member_audio_setting.h>

qevParticipateListWidget::qevParticipateListWidget(std::shared_ptr<qevMembersHost> main, bool startOnChat,
                                                   bool alwaysFloat)
    : qevFloatWnd(main ? main->GetMainWindow() : nullptr), m_pMeetingMainWidget(std::move(main)) {
  m_bChatPage = startOnChat;
  SetAlwaysFloat(alwaysFloat);
  m_bWaitingRoomAllowed = CommonInfo::GetInstance()->IsAtomSdkMode() != 1;
  for (int id : kRegisteredMsgs) RegisterMsg(id);
}

qevParticipateListWidget::~qevParticipateListWidget() = default;

HWND qevParticipateListWidget::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevParticipateListWidget::CreateControl(LPCTSTR pstrClass) {
  return CreateTilesControl(pstrClass);
}
