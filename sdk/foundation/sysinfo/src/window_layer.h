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

// True while the Win32 stand-in runs on an X display: pixels then come from it (below), and the
// in-memory layer above stays for the in-memory desktop.
bool OnDisplay();
// The window's own content (its frame rectangle) as PrintWindow renders it, covered or not; null
// when the window is gone or cannot be printed.
std::shared_ptr<const Bitmap32> PrintedPixels(HWND window);
// The screen's area `source` scaled into `dest` of a bitmap that `into` already holds (a screen
// DC blit, averaging); false when the screen cannot be read.
bool BlitScreen(RECT source, RECT dest, Bitmap32& into);

// Appends the window's own content (its frame rectangle) as PrintWindow renders it, every pixel
// opaque, to `out`, through a canvas kept for the next call of the same size; false (nothing
// appended) when the window is gone or cannot be printed.
bool AppendPrinted(HWND window, std::vector<uint32_t>& out, int& width, int& height);
// True for a window that paints nothing of its own: no class background and the default window
// procedure (the hosts the share chooser makes for its thumbnails).
bool PaintsNothing(HWND window);

HTHUMBNAIL AddThumbnail(HWND source, HWND host, RECT destination);
struct Thumbnail {
  HWND source;
  RECT destination;
};
// The visible thumbnails registered on `host`, in the order they were registered.
std::vector<Thumbnail> ThumbnailsOn(HWND host);
// Draws a source picture of `width` x `height` into `destination` of `into` (whose pixel (0, 0) is
// the host's client origin) as the compositor shows a thumbnail: its aspect kept, centred.
void DrawThumbnail(const uint32_t* source, int width, int height, RECT destination, Bitmap32& into);
void RemoveThumbnail(HTHUMBNAIL id);
void HideTaskbarButton(HWND window);

}  // namespace winlayer
