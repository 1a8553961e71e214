// What changed on the X display the screen reads come from, so that a kept picture of the screen
// needs to read only those parts again: XDamage on the root, on a connection of its own.
//
// Threads: an instance is used by one capture thread alone.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct _XDisplay;

namespace jix {

class ScreenDamage {
 public:
  ScreenDamage() = default;
  ~ScreenDamage();
  ScreenDamage(const ScreenDamage&) = delete;
  ScreenDamage& operator=(const ScreenDamage&) = delete;

  // The parts of `area` (root coordinates) drawn on `display` since the previous call, as
  // rectangles that together cover every changed pixel (merged where that reads little more).
  // False when that is not known: the first call on a display (which starts the tracking), no
  // display, or a server without the extensions; then the whole area must be read.
  bool take(const std::string& display, const RECT& area, std::vector<RECT>& out);

 private:
  void close();

  _XDisplay* dpy_ = nullptr;
  unsigned long damage_ = 0;
  std::string name_;
  bool failed_ = false;  // `name_` can't be tracked: not tried again
};

// Merges rectangles whose common bounds cover little more than they do (at most twice their
// areas), so that a few reads replace many small ones; the result covers every input pixel.
void mergeNearRects(std::vector<RECT>& rects);

}  // namespace jix
