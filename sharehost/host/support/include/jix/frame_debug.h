// Debug aids on captured frames: colour inversion and image dumps into the debug image folder
// ("<temp>/jix_logs", created owner-only), with a clean-up that keeps at most 16 images and none
// older than 48 hours. Any thread; they share only the files of that folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "jix/ipc/frame_base.h"

namespace jix {

// The temporary folder followed by "jix_logs"; empty when the temporary folder is unknown.
std::string getLogDir();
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
