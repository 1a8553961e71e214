#include "qevgallery/gallery_blocks.h"

#include <qevframe/frame_hooks.h>
#include <qevtiles/name_labels.h>

#include "qevgallery/member_more_menu.h"
#include "qevgallery/scheduler_prompt.h"
#include "qevgallery/shade_item.h"

DuiLib::CControlUI* CreateGalleryControl(const std::wstring& className) {
  if (className == L"VideoShadeItem") return new qevVideoShadeItem;
  if (className == L"ShadeAudioButton") return new CShadeAudioLevelButton;
  if (className == L"UserShareStateImg") return new CUserShareStateImg;
  return nullptr;
}

void RegisterGalleryBlocks() {
  qev::frame::FrameHooks hooks = qev::frame::GetFrameHooks();
  auto previous = hooks.createControl;
  hooks.createControl = [previous](const std::wstring& className) -> DuiLib::CControlUI* {
    if (auto* c = CreateGalleryControl(className)) return c;
    return previous ? previous(className) : nullptr;
  };
  hooks.createMemberMenu = [](HWND overlay) { return CreateTileMemberMenu(overlay); };
  qev::frame::SetFrameHooks(hooks);
  SetSchedulerPromptRunner(&RunSchedulerPrompt);
}
