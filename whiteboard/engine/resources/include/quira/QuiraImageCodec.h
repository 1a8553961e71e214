// Image decoding, orientation, resampling and image files of the whiteboard engine.
//
// Pixel buffers hold 8-bit RGBA rows top to bottom (stride width x 4 unless said otherwise) and are
// freed with `freeImageData`. Paths are UTF-8 and opened as they are. The stb settings that the
// loaders and writers change (iPhone PNG conversion, un-premultiply, flip on write) are
// process-wide; the functions keep no other state.
#pragma once

#include <cstdint>
#include <string>

#include "quira/QuiraNeighbours.h"

namespace quira {

enum QuiraImageType { kImagePng = 0, kImageJpeg = 1, kImageBmp = 2 };

// Decodes to 4 channels, turned upright (and mirrored where the orientation says so) by the
// file's EXIF orientation. `channels` receives the file's own channel count. Null on failure.
std::uint8_t* loadImageFromFile(const std::string& path, int* width, int* height, int* channels);
std::uint8_t* LoadImageFromMemoryRotated(const std::uint8_t* bytes, int length, int* width, int* height,
                                         int* channels);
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
