// The window content layer shared by the system-information and share-source code: process
// attribution, pixels, compositor thumbnails and taskbar buttons of this platform.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qevsdk/sys_info.h"

namespace winlayer {

DWORD ProcessOf(HWND window);
// Adds the programs of test windows to a process table.
void AddPrograms(std::map<DWORD, std::string>& table);
// The window's pixels (its frame rectangle), or null.
std::shared_ptr<const Bitmap32> PixelsOf(HWND window);

struct Visible {
  RECT rect;
  std::shared_ptr<const Bitmap32> pixels;  // may be null: black
};
// Visible, not minimised top-level windows, top of the z-order first.
std::vector<Visible> VisibleWindows();

HTHUMBNAIL AddThumbnail(HWND source, HWND host, RECT destination);
void RemoveThumbnail(HTHUMBNAIL id);
void HideTaskbarButton(HWND window);

}  // namespace winlayer
