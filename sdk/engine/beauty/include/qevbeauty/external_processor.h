// The engine's processing step for the local camera: hands every captured frame, in place, to
// the beauty-effect worker before the engine encodes it.
//
// Threading: called on the engine's capture thread; each frame costs two blocking hand-overs.
#pragma once

#include "orvortc/rtc_types.h"

class BeautyEffectWorker;

class qevBeautyExternalProcessor : public orvortc::RtcExternalVideoProcessor {
 public:
  explicit qevBeautyExternalProcessor(BeautyEffectWorker* worker) : worker_(worker) {}

  int onProcessSetup(int32_t, int32_t) override { return 0; }
  // resize to the frame's size, then processFrame; 0 in every case. A null worker (or
  // description) leaves the frame untouched.
  int process(uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override;

 private:
  BeautyEffectWorker* worker_;  // not owned
};
