// Test API of "d3d9.dll" (exported by it; production code never includes it).
#pragma once

#include <cstdint>
#include <vector>

#include "d3d/d3d9.h"

#pragma GCC visibility push(default)

namespace qev::d3d9 {

// Presents executed by a device (its own Present and PresentEx and its swap chain's Present).
UINT presentCount(IDirect3DDevice9* device);
// The front buffer's bytes after the last executed present (rows top first, no padding).
std::vector<std::uint8_t> frontBuffer(IDirect3DDevice9* device);
// From now on CreateTexture fails with D3DERR_OUTOFVIDEOMEMORY.
void failCreateTexture(bool fail);
// The Direct3D 9 object's int32 flag that marks an Ex object (nothing of the library writes it
// after creation).
std::int32_t exFlag(IDirect3D9* d3d);

}  // namespace qev::d3d9

#pragma GCC visibility pop
