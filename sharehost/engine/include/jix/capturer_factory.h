// Creators of the capturer classes that ScreenCapturer::create chooses among. The classes live
// above the engine (sharehost/capturers, the delegate-host client), so each program registers the
// ones it links: jixhost the GDI capturers, tests their scripted ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "jix/screen_capturer.h"

namespace jix {

enum class CapturerClass : int {
  GdiScreen = 0,
  GdiWindow,
  Dxgi,
  Wgc,
  Magnifier,
  Ipc,  // the magnifier in a delegate capture host; its creator may throw
  Count,
};

using CapturerCreator = std::function<std::shared_ptr<ScreenCapturer>(std::shared_ptr<ScreenContext>)>;

// An empty creator removes the class. Call before engines run (not synchronised with create).
void registerCapturerCreator(CapturerClass cls, CapturerCreator creator);
void clearCapturerCreators();

// Whether the delegate capture host may take high-frame-rate content (monitor sizes, release).
bool canEnableIpcCapturerForHFPS(const std::shared_ptr<ScreenContext>& ctx);

// Windows 10 or later and the window-capture library beside the program loads and says so.
bool isWgcSupported();
// ...and the capture border can be removed.
bool isWgcBorderRemovable();

}  // namespace jix
