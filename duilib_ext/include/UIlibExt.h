// The suite's additions to the UI kit: include this header (it includes the kit's UIlib.h).
#pragma once

#include <UIlib.h>

#include "duilib_ext/UIAnimationPane.h"
#include "duilib_ext/UICircleProgress.h"
#include "duilib_ext/UILoading.h"
#include "duilib_ext/UITipEdit.h"

namespace DuiLib {
// Registers the layout tags "Loading", "CircleProgress", "TipEdit" and "AnimationPane" with the
// builder. Runs by itself when the library is linked; calling it again does nothing.
void RegisterExtControls();
}  // namespace DuiLib
