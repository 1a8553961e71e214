// Whole-picture copies into frames: streaming stores, and large copies (and other work over many
// rows) shared with idle workers.
#include "xregion/row_copy.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qev::xregion {

namespace {

void orCopy(uint8_t* dst, const uint8_t* src, std::size_t bytes, uint32_t orMask) {
  if (orMask == 0) {
    std::memcpy(dst, src, bytes);
    return;
  }
  std::size_t i = 0;
  for (; i + 4 <= bytes; i += 4) {
    uint32_t p;
    std::memcpy(&p, src + i, 4);
    p |= orMask;
    std::memcpy(dst + i, &p, 4);
  }
  std::memcpy(dst + i, src + i, bytes - i);
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) std::size_t streamLines512(uint8_t* dst, const uint8_t* src, std::size_t bytes,
                                                              uint32_t orMask) {
  const __m512i mask = _mm512_set1_epi32(static_cast<int>(orMask));
  std::size_t done = 0;
  for (; done + 128 <= bytes; done += 128) {
    const __m512i p0 = _mm512_or_si512(_mm512_loadu_si512(src + done), mask);
    const __m512i p1 = _mm512_or_si512(_mm512_loadu_si512(src + done + 64), mask);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + done), p0);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + done + 64), p1);
  }
  return done;
}
const bool kAvx512 = __builtin_cpu_supports("avx512f");
#endif

}  // namespace

// A frame is larger than the caches and read later by another thread: streaming stores write it
// without first reading its lines into the cache. Plain copies for short rows.
void streamCopy(uint8_t* dst, const uint8_t* src, std::size_t bytes, uint32_t orMask) {
  std::size_t done = 0;
#if defined(__x86_64__)
  if (bytes >= 1024 && kAvx512) {
    done = (64 - (reinterpret_cast<std::uintptr_t>(dst) & 63)) & 63;
    orCopy(dst, src, done, orMask);
    done += streamLines512(dst + done, src + done, bytes - done, orMask);
  } else if (bytes >= 1024) {
    // Up to a cache-line boundary of the destination by a plain copy, then a line a step: a
    // streaming store that fills a line only in part writes it to memory in pieces.
    done = (64 - (reinterpret_cast<std::uintptr_t>(dst) & 63)) & 63;
    orCopy(dst, src, done, orMask);
    const __m128i mask = _mm_set1_epi32(static_cast<int>(orMask));
    for (; done + 64 <= bytes; done += 64) {
      const __m128i p0 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done)), mask);
      const __m128i p1 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 16)), mask);
      const __m128i p2 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 32)), mask);
      const __m128i p3 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 48)), mask);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done), p0);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 16), p1);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 32), p2);
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + done + 48), p3);
    }
  }
#endif
  orCopy(dst + done, src + done, bytes - done, orMask);
}

void streamFence() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

namespace {

// One piece of work (a copy, a conversion), taken in chunks of rows by its caller and the workers
// that join it.
struct RowJob {
  void (*fn)(void*, int, int);
  void* context;
  int rows;
  int chunkRows;
  std::atomic<int> nextChunk{0};
  int helpers = 0;  // workers inside the job (under the pool's lock)

  void run() {
    const int chunks = (rows + chunkRows - 1) / chunkRows;
    for (int c = nextChunk.fetch_add(1); c < chunks; c = nextChunk.fetch_add(1))
      fn(context, c * chunkRows, std::min(rows, (c + 1) * chunkRows));
  }
};

// A few workers that take chunks of the current job. A worker joins a job only while its caller is
// still taking chunks; the caller then waits for the workers that joined. A worker that wakes late
// (a loaded machine) finds no job and sleeps again: the caller has run the rest itself.
class RowPool {
 public:
  static RowPool& instance() {
    static auto* pool = new RowPool;  // its workers live as long as the process
    return *pool;
  }

  void share(RowJob& job) {
    {
      std::lock_guard hold(mu_);
      startWorkers();
      current_ = &job;
      ++generation_;
    }
    wake_.notify_all();
    job.run();
    std::unique_lock hold(mu_);
    current_ = nullptr;
    left_.wait(hold, [&] { return job.helpers == 0; });
  }

  [[nodiscard]] bool hasWorkers() const { return workers_ > 0; }

 private:
  RowPool() {
    const unsigned cores = std::thread::hardware_concurrency();
    workers_ = cores >= 4 ? 3 : static_cast<int>(cores > 1 ? cores - 1 : 0);
  }

  void startWorkers() {
    if (started_) return;
    started_ = true;
    for (int i = 0; i < workers_; ++i) std::thread([this] { work(); }).detach();
  }

  void work() {
    uint64_t seen = 0;
    std::unique_lock hold(mu_);
    for (;;) {
      wake_.wait(hold, [&] { return generation_ != seen; });
      seen = generation_;
      RowJob* job = current_;
      if (job == nullptr) continue;
      ++job->helpers;
      hold.unlock();
      job->run();
      hold.lock();
      if (--job->helpers == 0) left_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable left_;
  RowJob* current_ = nullptr;
  uint64_t generation_ = 0;
  int workers_ = 0;
  bool started_ = false;
};

}  // namespace

void forRowChunks(int rows, int chunkRows, void (*fn)(void*, int, int), void* context) {
  if (rows <= 0) return;
  RowJob job{fn, context, rows, std::max(1, chunkRows)};
  RowPool& pool = RowPool::instance();
  if (job.chunkRows >= rows || !pool.hasWorkers()) {
    job.run();
    return;
  }
  pool.share(job);
}

void copyRows(uint8_t* dst, std::ptrdiff_t dstStride, const uint8_t* src, std::ptrdiff_t srcStride, std::size_t rowBytes,
              int rows, uint32_t orMask) {
  if (rows <= 0 || rowBytes == 0) return;
  // Chunks of about 256 KB: enough of them for the workers to share, few enough to cost nothing.
  const int chunkRows = rowBytes * static_cast<std::size_t>(rows) < kSharedRowBytes
                            ? rows
                            : std::max(1, static_cast<int>((std::size_t{256} << 10) / rowBytes));
  forRowChunks(rows, chunkRows, [&](int first, int last) {
    for (int r = first; r < last; ++r) streamCopy(dst + r * dstStride, src + r * srcStride, rowBytes, orMask);
    streamFence();
  });
}

}  // namespace qev::xregion
