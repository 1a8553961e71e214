// Copies of whole pictures into frames. A 1080p frame is 8 MB, more than the caches hold, and its
// copy is bound by memory bandwidth, of which one core uses only a part: a large copy is shared
// with a few workers that are idle at the time; rows none of them took are copied by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qev::xregion {

// `bytes` from src to dst (a frame's memory: streaming stores for long rows), each 32-bit pixel
// ORed with `orMask` on the way; then `streamFence` before the frame goes to another thread.
void streamCopy(uint8_t* dst, const uint8_t* src, std::size_t bytes, uint32_t orMask = 0);
void streamFence();

// `rows` rows of `rowBytes` each: row r of src (rows `srcStride` apart) to row r of dst (rows
// `dstStride` apart; a negative stride writes upwards, as into a bottom-up frame from its last
// row), each 32-bit pixel ORed with `orMask`. Every row is written and fenced when this returns.
void copyRows(uint8_t* dst, std::ptrdiff_t dstStride, const uint8_t* src, std::ptrdiff_t srcStride, std::size_t rowBytes,
              int rows, uint32_t orMask = 0);

}  // namespace qev::xregion
