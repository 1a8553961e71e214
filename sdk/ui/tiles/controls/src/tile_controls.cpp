#include "qevtiles/tile_controls.h"

#include <qevframe/frame_hooks.h>

#include <string>

#include "qevtiles/edit_controls.h"
#include "qevtiles/member_row.h"
#include "qevtiles/name_labels.h"
#include "qevtiles/toolbar_controls.h"
#include "qevtiles/whiteboard_tools.h"

DuiLib::CControlUI* CreateTilesControl(LPCTSTR pstrClass) {
  if (auto* c = CreateTileLabelControl(pstrClass)) return c;
  const std::wstring c = pstrClass ? pstrClass : L"";
  if (c == L"NetWorkStatusButton") return new CNetWorkStatusButton;
  if (c == L"MemberButton") return new CMemberButton;
  if (c == L"MemberOption") return new CMemberOption;
  if (c == L"UserItemButton") return new CUserItemButton;
  if (c == L"UserAudioButton") return new CUserAudioButton;
  if (c == L"UserRoleLabel") return new CUserRoleLabel;
  if (c == L"PUserItem") return new CPUserItemEx;
  if (c == L"MemberListSearchEdit") return new CMemberListSearchEdit;
  if (c == L"RightMenuEdit") return new CRightMenuEdit;
  if (c == L"qevColorButton") return new qevColorButton;
  if (c == L"WidthSlider") return new CWidthSlider;
  return nullptr;
}

void RegisterTileControls() {
  qev::frame::FrameHooks hooks = qev::frame::GetFrameHooks();
  auto previous = hooks.createControl;
  hooks.createControl = [previous](const std::wstring& className) -> DuiLib::CControlUI* {
    if (auto* c = CreateTilesControl(className.c_str())) return c;
    return previous ? previous(className) : nullptr;
  };
  qev::frame::SetFrameHooks(hooks);
}
