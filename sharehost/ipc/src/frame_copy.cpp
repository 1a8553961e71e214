#include <atomic>
#include <cstdint>
#include <cstring>

#include "jix/ipc/frames_channel.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#define JIX_STREAMING_STORES 1
#endif

namespace jix::ipc {

void copyFrameData(uint8_t* dst, const uint8_t* src, std::size_t n) {
#ifdef JIX_STREAMING_STORES
  if (n >= kStreamingCopyMin) {
    // Up to the first 16-byte boundary of the destination with a plain copy.
    const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15;
    std::memcpy(dst, src, head);
    dst += head;
    src += head;
    n -= head;
    const std::size_t body = n & ~static_cast<std::size_t>(63);
    for (std::size_t i = 0; i < body; i += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    std::memcpy(dst + body, src + body, n - body);
    // Streaming stores are not ordered by a later release store: make them visible before the
    // slot is published to the reader.
    _mm_sfence();
    return;
  }
#endif
  std::memcpy(dst, src, n);
}

namespace testing {

namespace {
std::atomic<FrameCheckedHook> g_frameCheckedHook{nullptr};
}  // namespace

void setFrameCheckedHook(FrameCheckedHook hook) { g_frameCheckedHook.store(hook); }
FrameCheckedHook frameCheckedHook() { return g_frameCheckedHook.load(std::memory_order_relaxed); }

}  // namespace testing

}  // namespace jix::ipc
