// Image decoding, orientation, resampling and image files of the whiteboard engine.
//
// Pixel buffers hold 8-bit RGBA rows top to bottom (stride width x 4 unless said otherwise) and are
// freed with `freeImageData`. Paths are UTF-8 and opened as they are. The stb settings that the
// loaders and writers change (iPhone PNG conversion, un-premultiply, flip on write) are
// process-wide; the functions keep no other state but the calling thread's decode stop
// (setImageDecodeStop).
//
// Pictures come from outside: a header of a few bytes can claim any size. Every decoder (JPEG,
// baseline or progressive; PNG, GIF, BMP and the other formats stb_image reads) reads the size
// first and refuses a picture above kMaxPicturePixels before anything is allocated for it. A PNG's
// image data is inflated once into a small buffer first and refused when it holds more than its
// rows; a PNG's or BMP's palette gets black entries for every index its pixels can name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "quira/QuiraNeighbours.h"

namespace quira {

enum QuiraImageType { kImagePng = 0, kImageJpeg = 1, kImageBmp = 2 };

// The largest picture decoded: 8192 x 8192 pixels (256 MiB of RGBA). Pictures are shown at most
// 2048 x 2048 (larger ones are scaled down when added) and pages at screen size, so this holds any
// picture a page shows, 8K screenshots and 50-megapixel camera photos included. At the budget an
// 8-bit picture's decode holds about 1 GB at most (a progressive CMYK JPEG: its coefficients, then
// the pixels); 16-bit PNGs and float HDR pictures up to 16 bytes a pixel.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{8192} * 8192;
// A progressive JPEG runs a pass over the whole picture per scan; ordinary ones have about ten.
inline constexpr int kMaxJpegScans = 500;

// Why a decode gave no picture.
enum class ImageDecodeError {
  kNone = 0,    // decoded
  kUnreadable,  // not a picture these decoders read, or a broken one
  kTooLarge,    // the header claims more than kMaxPicturePixels, a side above 2^24, or too many scans
  kStopped,     // the calling thread's stop test said so (setImageDecodeStop)
};
struct ImageDecodeStatus {
  ImageDecodeError error = ImageDecodeError::kNone;
  std::int64_t width = 0, height = 0;  // as the header claims them, once it was read
  int scans = 0;                       // a JPEG's scans, when there were too many
};
// One line for the log: "unreadable", "too large: 65000 x 65000 pixels, above 67108864", ...
std::string describeImageDecodeStatus(const ImageDecodeStatus& status);

// The calling thread's decodes ask `stop` before they start, and a JPEG between its rows and scans;
// when it answers true they give up with kStopped, so that the thread's owner can end it without
// waiting for a picture. An empty function (the default) never stops.
void setImageDecodeStop(std::function<bool()> stop);

// Decodes to 4 channels, turned upright (and mirrored where the orientation says so) by the
// file's EXIF orientation. `channels` receives the file's own channel count. Null on failure, with
// the reason in `status` when given.
std::uint8_t* loadImageFromFile(const std::string& path, int* width, int* height, int* channels,
                                ImageDecodeStatus* status = nullptr);
std::uint8_t* LoadImageFromMemoryRotated(const std::uint8_t* bytes, int length, int* width, int* height,
                                         int* channels, ImageDecodeStatus* status = nullptr);
// Turns a 4-channel buffer counter-clockwise by 90, 180 or 270 degrees, replacing it.
void rotateImage(std::uint8_t** pixels, int* width, int* height, int angle);
// 1 when the whole file was written, 0 otherwise. JPEG is quality 80; `stride` matters for PNG.
int writeImage(const std::string& path, int width, int height, int channels, const std::uint8_t* pixels,
               int stride, int type, bool flip);
// Blends the overlay over the background into `output` (PNG). 0 written; -2 one input does not
// decode; -5 neither does; -3 the result cannot be made or written; -4 a null path. On failure
// nothing is written.
int mergeImageFiles(const char* background, const char* overlay, const char* output, bool keepWhole);
int flipImageVertically(const std::uint8_t* src, int width, int height, int srcStride, std::uint8_t* dst,
                        int dstStride);
void freeImageData(std::uint8_t** pixels);
std::uint8_t* loadImageInfo(const std::string& path, QuiraImageInfo* info);
// Resamples into `*dst` (allocated by the caller for dstInfo). 0, or -2.
int resizeImage(const std::uint8_t* src, const QuiraImageInfo& srcInfo, std::uint8_t** dst,
                const QuiraImageInfo& dstInfo, int channels);
int writeImageWithInfo(const std::string& path, const QuiraImageInfo& info, const std::uint8_t* pixels, int type,
                       bool flip);
int cropImage(const std::uint8_t* src, int width, int height, int stride, std::uint8_t* dst, int x, int y,
              int cropWidth, int cropHeight);
// Counter-clockwise angle of an EXIF orientation; `flip` says whether a vertical flip follows.
int orientationToRotation(int orientation, bool* flip);
int getExifOrientationFromFile(const std::string& path);
int getExifOrientationFromMemory(const std::uint8_t* bytes, int length);

}  // namespace quira
