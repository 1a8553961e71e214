// Test double of the media dispatch, linked into the job's tests in place of the real one. Knobs
// and counters are process-wide (the job object is one per process too).
#pragma once

#include <atomic>
#include <string>

#include "transc/media_transcoding.h"

struct DispatchDouble {
  // knobs
  std::atomic<int> refuseAtBlock{-1};        // index of the block that pushBlock refuses
  std::atomic<bool> blockInPush{false};      // pushBlock waits until wakeUp
  std::atomic<bool> finishOnOwnThread{true}; // run the finish task on a thread of the double
  std::atomic<bool> writeFails{false};       // an opened output ends with a write error
  // counters and records
  std::atomic<int> constructed{0};
  std::atomic<int> inits{0};
  std::atomic<int> stops{0};
  std::atomic<int> blocks{0};
  std::atomic<bool> insidePush{false};
  std::string lastOutputPath;

  void reset() {
    refuseAtBlock = -1;
    blockInPush = false;
    finishOnOwnThread = true;
    writeFails = false;
    blocks = 0;
    insidePush = false;
  }
};

DispatchDouble& dispatchDouble();
