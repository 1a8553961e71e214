// The standard fallback rules: which capturer kind follows a failed one.
#pragma once

#include <cstdint>

namespace jix {

// The next kind after `failedKind` failed in a share of `shareType`; may turn the IPC capturer on
// (so that the magnifier runs in a delegate host).
int getFallbackCapturerType(int32_t shareType, int32_t failedKind);

namespace testing {
// TEST API: forget the once-per-process D3D11 event and compatibility-detector start.
void resetEngineProcessFlags();
}  // namespace testing

}  // namespace jix
