// The overlay's own RGBA PNG images (drawn at build time): the laser dot (30 x 30) and the tool
// cursors (16 x 16) that the selection manager shows and the label views draw.
#pragma once

#include <cstddef>

namespace quira::images {

struct PngImage {
  const unsigned char* bytes;
  int length;
};

PngImage laserDot();     // red dot, white centre, fading glow
PngImage penCursor();    // pen stroke, bottom-left to top-right
PngImage arrowCursor();  // arrow, tip at the top left
PngImage shapeCursor();  // half-transparent crosshair through columns and rows 7 and 8
PngImage eraserCursor(); // tilted eraser block, working edge at the bottom left
PngImage textCursor();   // I-beam at the left edge

}  // namespace quira::images
