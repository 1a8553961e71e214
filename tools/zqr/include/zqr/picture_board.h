// A recording whose whiteboard inserts pictures from web addresses, as a meeting's board does when
// members place pictures on it: the board's document with one page made active, one "image" shape
// per picture, the view of the whole page, and a PCM source for the recording's length (so that
// the transcoder writes an MP4 of that length).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zqr/scenario.h"

namespace zqr {

struct BoardPicture {
  std::string url;
  float left = 0, top = 0, right = 0, bottom = 0;  // where the picture lies, in board units
  int32_t width = 0, height = 0;                   // the picture's size as its sender gives it
};

// A 1280 x 720 canvas whose board page is 1280 x 720 units, shown whole: board units are the
// output's pixels. The pictures come in order, 10 ms apart, from 200 ms on; then the view, again
// every 100 ms to the end, each time with the render flag (the transcoder draws the board anew),
// so that a picture whose download ends while the recording is read still reaches the video.
Scenario pictureBoard(const std::vector<BoardPicture>& pictures, uint32_t lengthMs = 2000);

}  // namespace zqr
