// Converts one source's PCM blocks (interleaved signed 16-bit at the block's rate and channel
// count) into frames of the output format; rebuilt whenever the source's rate or channels change.
//
// Threading: used only on the audio unit's thread.
#pragma once

#include <cstdint>

#include "transc/frame_util.h"
#include "transc/recording_file.h"

struct SwrContext;

class AudioResampler {
 public:
  AudioResampler() = default;
  ~AudioResampler();
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  bool setOutput(int rate, int channels, int format);
  // Empty when the block is dropped (samples other than 16-bit, a rate outside kMinRate to
  // kMaxRate). The frame carries the samples the converter delivered.
  SharedFrame resample(const orvortc::RecordingBlock& block);
  static constexpr uint32_t kMinRate = 8000;
  static constexpr uint32_t kMaxRate = 384000;
  // At the source's end: the samples the converter still holds, or empty when none.
  SharedFrame flush();
  bool rebuild();

 private:
  SwrContext* converter_ = nullptr;
  int outRate_ = 0;
  int outChannels_ = 0;
  int64_t outLayout_ = 0;
  int outFormat_ = -1;
  int inRate_ = 0;
  int inChannels_ = 0;
  int64_t inLayout_ = 0;
  int inFormat_ = -1;
  bool refusedLogged_ = false;
};
