// What travels with every capture step: the result code and the per-frame record in which a
// capturer says what it knows about the frame it produced.
#pragma once

#include <cstdint>

#include "jix/rect.h"
#include "jix/region.h"

namespace jix {

enum KMResult : int32_t {
  KM_OK = 0,
  KM_ERR_INVALID_PARAM = -1,       // frame or worker missing; frame rate below 1
  KM_ERR_NOT_INITIALIZED = -2,     // the capturer could not be initialised (fall back at once)
  KM_ERR_INVALID_STATE = -4,       // threads stopped, or not available in this binding
  KM_ERR_NO_FREE_FRAME = -5,       // the pool had no free frame; nothing was captured
  KM_ERR_NO_WORKER = -6,           // the single-thread binding has no worker
  KM_ERR_NOT_SUPPORTED = -7,
  KM_ERR_PAUSED = -11,             // paused, or no new image arrived
  KM_ERR_EMPTY_CAPTURE_RECT = -12,
  KM_ERR_EMPTY_WINDOW_RECT = -13,
  KM_ERR_BLOCKED = -14,            // the window manager holds capture back
  KM_ERR_NO_FRAME = -15,           // no captured frame is ready
  KM_ERR_DISPLAY_REMOVED = -16,    // the shared display disappeared (the engine was told first)
  KM_ERR_DEVICE_LOST = -17,
  KM_ERR_HOST_FAILED = -18,
  KM_FRAME_DELIVERED_ELSEWHERE = -21,  // another party got the image; no local frame
};

// Moved, never copied. Its three regions are always valid handles.
struct CaptureInfo {
  CaptureInfo() = default;
  CaptureInfo(CaptureInfo&&) noexcept = default;
  // Self-assignment changes nothing; the source keeps three new empty regions.
  CaptureInfo& operator=(CaptureInfo&&) noexcept = default;
  CaptureInfo(const CaptureInfo&) = delete;
  CaptureInfo& operator=(const CaptureInfo&) = delete;

  bool cursorInFrame = false;  // the image already contains the cursor
  bool paintMask = false;      // unshared windows may show: paint maskRegion over them
  bool topDown = false;        // rows stored top row first
  Region sharedRegion;
  Region maskRegion;
  Region uncoveredRegion;      // not filled in screen sharing
  int32_t displayId = -1;
  float scale = 1.0f;
  Rect rect;                   // the display's rectangle
};

void swap(CaptureInfo& a, CaptureInfo& b) noexcept;

}  // namespace jix
