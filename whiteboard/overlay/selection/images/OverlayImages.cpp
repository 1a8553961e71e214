#include "quira/OverlayImages.h"

#include "OverlayImages.inc"

namespace quira::images {

namespace {
template <std::size_t N>
PngImage of(const unsigned char (&bytes)[N]) {
  return PngImage{bytes, static_cast<int>(N)};
}
}  // namespace

PngImage laserDot() { return of(kLaserDotPng); }
PngImage penCursor() { return of(kPenCursorPng); }
PngImage arrowCursor() { return of(kArrowCursorPng); }
PngImage shapeCursor() { return of(kShapeCursorPng); }
PngImage eraserCursor() { return of(kEraserCursorPng); }
PngImage textCursor() { return of(kTextCursorPng); }

}  // namespace quira::images
