// Copies of whole pictures into frames. A 1080p frame is 8 MB, more than the caches hold, and its
// copy is bound by memory bandwidth, of which one core uses only a part: a large copy is shared
// with a few workers that are idle at the time; rows none of them took are copied by the caller.
// Other work done row by row over a whole picture (a conversion) is shared the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Below this many bytes of picture, a copy or a conversion is not worth waking a worker for.
inline constexpr std::size_t kSharedRowBytes = std::size_t{2} << 20;

// Runs fn(first, last) over the rows [first, last) of [0, rows), in chunks of `chunkRows` rows
// (the last one may be shorter), the chunks shared with the idle workers as a large copy's are;
// returns when every chunk has run. Each chunk runs once, on one thread; chunks may run at the same
// time. One chunk (chunkRows >= rows) runs on the caller alone.
void forRowChunks(int rows, int chunkRows, void (*fn)(void* context, int first, int last), void* context);

template <class Fn>
void forRowChunks(int rows, int chunkRows, Fn&& fn) {
  using F = std::remove_reference_t<Fn>;
  forRowChunks(
      rows, chunkRows, [](void* f, int first, int last) { (*static_cast<F*>(f))(first, last); },
      const_cast<void*>(static_cast<const void*>(&fn)));
}

}  // namespace qev::xregion
