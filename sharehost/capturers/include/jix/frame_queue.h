// The pool of a multi-thread capture binding: free frames, and captured frames ready for the
// consumer, oldest capture start first. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "jix/host_log.h"

namespace jix {

template <typename Frame>
class FrameQueue {
 public:
  using FramePtr = std::shared_ptr<Frame>;

  FramePtr popFreeFrame() { return popFront(freeFrames); }
  FramePtr popReadyFrame() { return popFront(readyFrames); }
  void recycleFrame(FramePtr frame) {
    if (!frame) return;
    std::lock_guard lock(mutex);
    freeFrames.push_back(std::move(frame));
  }
  // Every ready frame back to the pool, front first.
  void flush() {
    std::lock_guard lock(mutex);
    while (!readyFrames.empty()) {
      freeFrames.push_back(std::move(readyFrames.front()));
      readyFrames.pop_front();
    }
  }
  // A frame whose capture started before the last accepted one is dropped back into the pool
  // (equal starts are accepted). Starts are steady-clock nanoseconds.
  void pushCapturedFrame(FramePtr frame, int64_t captureStart, int32_t captureMs) {
    if (!frame) return;
    int64_t disorderMs = 0;
    int32_t lastMs = 0;
    bool dropped = false;
    {
      std::lock_guard lock(mutex);
      if (captureStart >= lastPushedStart) {
        readyFrames.push_back(std::move(frame));
        lastPushedStart = captureStart;
        lastPushedCaptureMs = captureMs;
      } else {
        disorderMs = (lastPushedStart - captureStart) / 1000000;
        lastMs = lastPushedCaptureMs;
        freeFrames.push_back(std::move(frame));
        dropped = true;
      }
    }
    if (dropped)
      JIX_LOG(3, "pushCapturedFrame, disorder frame, disorder_ms=" + std::to_string(disorderMs) +
                     ", capture_ms=" + std::to_string(captureMs) + ", last_capture_ms=" + std::to_string(lastMs));
  }

  std::size_t freeCount() {
    std::lock_guard lock(mutex);
    return freeFrames.size();
  }
  std::size_t readyCount() {
    std::lock_guard lock(mutex);
    return readyFrames.size();
  }

  std::mutex mutex;
  int64_t lastPushedStart = 0;
  int32_t lastPushedCaptureMs = 0;
  std::deque<FramePtr> freeFrames;
  std::deque<FramePtr> readyFrames;

 private:
  FramePtr popFront(std::deque<FramePtr>& q) {
    std::lock_guard lock(mutex);
    if (q.empty()) return {};
    FramePtr f = std::move(q.front());
    q.pop_front();
    return f;
  }
};

}  // namespace jix
