// Registration of the gallery's building blocks with the window frame: the overlay item, its
// microphone button and the share mark become creatable by class name in every overlay's layout,
// the overlays' member menu is the gallery's, and the dispatch prompt is the runner of the
// "meeting_scheduling" command.
// Called once at SDK start (tests call it themselves); a second call changes nothing.
//
// Threading: UI thread, before the first overlay is created.
#pragma once

#include <UIlib.h>

#include <string>

void RegisterGalleryBlocks();
// The controls the gallery adds, by class name; null for any other name.
DuiLib::CControlUI* CreateGalleryControl(const std::wstring& className);
