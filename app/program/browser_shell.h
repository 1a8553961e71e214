// The start-up's way into the browser host shell: the embedded browser's application object,
// the main context with its root window manager, the main loop and the local scheme handlers.
#pragma once

#include "app/run_main.h"

#include <memory>

namespace client {

std::unique_ptr<BrowserShell> MakeBrowserShell();

}  // namespace client
