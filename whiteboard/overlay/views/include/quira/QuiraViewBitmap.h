// Shared by the laser and label views: an RGBA PNG as a premultiplied 32-bit DIB section.
#pragma once

#include <windows.h>

namespace quira {

// Decodes `png`, swaps red and blue, premultiplies each colour by alpha / 255 (remainder dropped)
// and copies the rows into a top-down 32-bit DIB section made on `dc`. Null on any failure; the
// caller deletes the bitmap.
HBITMAP createPremultipliedBitmap(HDC dc, const unsigned char* png, int length);

}  // namespace quira
