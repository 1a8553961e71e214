// What the start-up decides before its first window: the window's size and place, and whether the
// graphics adapter breaks the whiteboard.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class qevOutsideMeetingSetting;

namespace client {

// ceil(scale x 960) and ceil(scale x 680) plus the borders on both sides (scale: the kit's of the
// primary monitor), unless a size was stored with a "dpi" (its thousandfold not 0); the scale and
// the size are then stored in the outside-meeting settings.
void ComputeInitialWindowSize(int& width, int& height, int borderWidth, int borderHeight);
// The same with the given settings store in place of the process-wide one.
void ComputeInitialWindowSize(int& width, int& height, int borderWidth, int borderHeight,
                              qevOutsideMeetingSetting& settings);
// The window centred on the primary work area, no larger than it, never at a negative position.
RECT PlaceInitialWindow(int width, int height);
// True when a video controller named "...UHD Graphics..." runs driver 31.0.101.2130.
bool CheckIfGpuDoNotSupportWhiteBoard();
// The connectivity probe list: five host names, of which the main window's network detection
// resolves the first. "reachabilityHosts" in config_app.ini (names separated by commas; the first
// five) replaces the built-in names.
std::vector<std::string> ReachabilityHosts();

}  // namespace client
