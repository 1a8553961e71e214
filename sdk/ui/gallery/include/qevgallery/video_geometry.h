// The arithmetic with which the main video frame places its windows: the speaker strip and main
// area, the gallery grid, bands of tiles, the strip tiles and the gallery arrows. Pure functions of
// rectangles, counts and the UI scale s (a length written ceil(n s) is n design pixels).
#pragma once

#include <win32/user.h>

#include <cstdint>
#include <vector>

namespace qev::gallery {

// The most tiles a gallery page shows (its split number is clamped to it); the customised view
// makes no more tile windows than this whatever its layout names.
inline constexpr uint32_t kMaxGalleryTiles = 25;

int CeilScaled(int n, double s);

struct VideoFrameRects {
  RECT video{0, 0, 0, 0};  // the whole client rectangle
  RECT main{0, 0, 0, 0};   // below the strip
  RECT strip{0, 0, 0, 0};  // a multiple of six tiles between the strip arrows
};
VideoFrameRects ComputeVideoFrameRects(const RECT& client, double s);

// Screen positions of the gallery arrows (each ceil(48 s) x ceil(105 s)) in the frame's screen
// rectangle F: beside the grid when there is room and AutoSplitTurnButtonPos is set, else over it.
struct GalleryArrowRects {
  RECT left{0, 0, 0, 0};
  RECT right{0, 0, 0, 0};
};
GalleryArrowRects PlaceGalleryArrows(const RECT& frameScreen, int galleryLeft, int galleryRight, double s,
                                     int autoSplitTurnButtonPos);

}  // namespace qev::gallery

// The gallery grid of n tiles (1..kMaxGalleryTiles) in A, g pixels around each tile.
void LayoutGridRects(const RECT& A, uint32_t n, std::vector<RECT>& out, int32_t g);
// The speaker strip: n 16:9 tiles as high as A, centred.
void LayoutStripRects(const RECT& A, uint32_t n, std::vector<RECT>& out, int32_t g);
// count tiles of a W x H block centred in the band, side by side (horizontal) or stacked.
void LayoutBandRects(const RECT& band, bool horizontal, uint32_t count, uint32_t width, uint32_t height,
                     std::vector<RECT>& out, int32_t g);
