// The parent side of the capture library: what the engine reaches above itself outside a capture
// host.
#pragma once

namespace jix {

// Fills the engine's hooks (the pair of capture hosts of ScreenShareClient, the compatibility
// detector, the Direct3D 11 check) and registers ScreenCapturerIpc as the factory's delegating
// capturer. Call once at start, before engines run, in a process that is not a capture host.
void installCaptureHostParent();

}  // namespace jix
