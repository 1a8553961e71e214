// Graphics stand-in: Direct2D's factory entry point. The Direct2D interfaces themselves are not
// provided yet, and no "D2D1.dll" is built: D2D1CreateFactory stays unbound and users take their
// Direct3D road.
#pragma once

#include "d3d/dxgi.h"

#pragma GCC visibility push(default)

typedef enum D2D1_FACTORY_TYPE {
  D2D1_FACTORY_TYPE_SINGLE_THREADED = 0,
  D2D1_FACTORY_TYPE_MULTI_THREADED = 1,
} D2D1_FACTORY_TYPE;

typedef enum D2D1_DEBUG_LEVEL {
  D2D1_DEBUG_LEVEL_NONE = 0,
} D2D1_DEBUG_LEVEL;

typedef struct D2D1_FACTORY_OPTIONS {
  D2D1_DEBUG_LEVEL debugLevel;
} D2D1_FACTORY_OPTIONS;

inline constexpr IID IID_ID2D1Factory1 = {0xbb12d362, 0xdaee, 0x4b9a, {0xaa, 0x1d, 0x14, 0xba, 0x40, 0x1c, 0xfa, 0x1f}};

// D2D1CreateFactory, exported by "D2D1.dll" (bound at run time: nothing links it).
typedef HRESULT (*PFN_D2D1_CREATE_FACTORY)(D2D1_FACTORY_TYPE type, REFIID riid, const D2D1_FACTORY_OPTIONS* options,
                                           void** factory);

#pragma GCC visibility pop
