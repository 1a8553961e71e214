// Aids on captured frames: painting a region and the mouse cursor into a frame, colour inversion,
// and image dumps into the debug image folder ("<temp>/jix_logs", created owner-only), with a
// clean-up that keeps at most 16 images and none older than 48 hours. A frame is its format and
// the address of its first pixel. Any thread; they share only the files of that folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <windows.h>

#include "jix/ipc/frame_base.h"
#include "jix/rect.h"

namespace jix {

// The temporary folder followed by "jix_logs"; empty when the temporary folder is unknown.
std::string getLogDir();
// Fills the region (frame pixel coordinates, row 0 on top; null: the whole frame) into a 32-bit
// frame (types 3-6) with a diagonal-cross hatch of colour 0x00RRGGBB, the gaps white. topDown
// gives the frame's row order. True also without a frame; false for other frame types, which are
// left untouched.
bool paintRegionOnFrame(const FrameFormat& format, uint8_t* data, HRGN region, int32_t colour, bool topDown);
// Draws the current mouse cursor into a 32-bit (types 3-6) or I420 (type 8) frame that shows
// screenRect, scaled to the frame and by min(scale / (systemDpi / 96), 1); scale is the frame
// monitor's DPI / 96. True when drawn or when the cursor lies outside the frame; false when the
// cursor can't be read or the frame type isn't drawable.
bool drawCursorOnFrame(const FrameFormat& format, uint8_t* data, const Rect& screenRect, float scale,
                       int32_t systemDpi, bool topDown);
// Inverts the colour bytes of a frame in place (alpha stays); nothing for unknown types.
void invertFrame(const FrameFormat& format, uint8_t* data);
// Writes the frame as ".png", ".bmp" or ".jpeg" (by the path's ending) for types 1, 2, 3, 4 and 8;
// false for any other type or ending, without touching the file system.
bool saveFrameImage(const FrameFormat& format, const uint8_t* data, const std::string& path);
// Writes "<log dir>/jix.img.<YYYYMMDD-hhmmss>.<number>.png".
bool dumpFrameImage(const FrameFormat& format, const uint8_t* data, int32_t number);
// Deletes old debug images of the log folder.
void cleanupDebugImages();
// The pruning rule on a list of files: oldest first, delete while more than 16 remain or the
// oldest is older than 48 hours. Returns the deleted paths.
std::vector<std::string> pruneDebugImages(const std::vector<std::string>& files, std::time_t now);

}  // namespace jix
