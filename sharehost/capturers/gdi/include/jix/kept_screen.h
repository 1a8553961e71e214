// A picture of an area of the X display that screen reads come from, kept between frames in a
// shared-memory segment that the server writes into. Each update reads again only the full-width
// row bands that XDamage says changed, and those under windows excluded from capture (what lies
// under them changes without damage): an unchanged screen costs one round trip, a changed one the
// server's copy of what changed, and no copy on this side. The reads go out at once, one request
// a band, so a caller that copies the picture on copies the rows kept as they were while the
// server reads the others.
// Rows lie top-down as the server writes them; pixels are 0x00RRGGBB (B, G, R, X in memory). It
// has connections of its own.
//
// Threads: an instance is used by one capture thread alone.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;
struct xcb_connection_t;

namespace jix {

class KeptScreen {
 public:
  KeptScreen() = default;
  ~KeptScreen();
  KeptScreen(const KeptScreen&) = delete;
  KeptScreen& operator=(const KeptScreen&) = delete;

  // Brings the picture of `area` (root coordinates) on `display` up to date. False when it can't
  // be kept there (no display, a server without XShm or XDamage, a refused segment, an area off
  // the root, a failed read): the caller reads the screen another way. A server that went away
  // fails the update (not the process) and closes the connections: a later update opens them again.
  bool update(const std::string& display, const RECT& area);
  // As update, and `ready(top, bottom)` gets every row of the area once, as [top, bottom) ranges
  // relative to its top, as soon as those rows are current: first the rows not read again, while
  // the server reads, then each band read as its reply arrives. On false some rows may have gone
  // out.
  bool update(const std::string& display, const RECT& area, const std::function<void(int, int)>& ready);

  [[nodiscard]] const uint8_t* row(int y) const { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }
  [[nodiscard]] std::size_t rowBytes() const { return static_cast<std::size_t>(width_) * 4; }
  [[nodiscard]] std::ptrdiff_t stride() const { return stride_; }
  // The rows the last update read, as [top, bottom) bands.
  [[nodiscard]] const std::vector<std::pair<int, int>>& lastRead() const { return lastRead_; }

  // Tests: called by each update between taking the damage and reading the rows.
  std::function<void()> betweenDamageAndReadForTesting;

 private:
  bool read(const std::string& display, const RECT& area, const std::function<void(int, int)>& ready);
  bool open(const std::string& display);
  bool makeSegment(int width, int height);
  void dropSegment();
  void close();

  _XDisplay* dpy_ = nullptr;  // the damage
  xcb_connection_t* reads_ = nullptr;  // the reads, whose requests go out without waiting
  uint32_t readSegment_ = 0;  // the segment on `reads_`
  unsigned long damage_ = 0;
  std::string name_;
  bool failed_ = false;  // `name_` can't be kept: not tried again
  void* image_ = nullptr;    // the XImage over the segment
  void* segment_ = nullptr;  // its XShmSegmentInfo
  uint8_t* data_ = nullptr;
  std::ptrdiff_t stride_ = 0;
  int width_ = 0;
  int height_ = 0;
  RECT area_{};
  bool whole_ = true;  // the next update reads everything
  std::vector<RECT> excluded_;
  std::vector<std::pair<int, int>> lastRead_;
};

}  // namespace jix
