#include "transc/audio_resampler.h"

#include "transc/transcoder_log.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

AudioResampler::~AudioResampler() { swr_free(&converter_); }

bool AudioResampler::setOutput(int rate, int channels, int format) {
  swr_free(&converter_);
  outRate_ = rate;
  outChannels_ = channels;
  outLayout_ = av_get_default_channel_layout(channels);
  outFormat_ = format;
  return true;
}

SharedFrame AudioResampler::resample(const orvortc::RecordingBlock& block) {
  // The samples are read as 16-bit whatever the block says, and the output grows by the ratio of
  // the rates: a block that claims other samples, or a rate no source has (1 Hz would make each of
  // its samples 48,000), is not audio this converter can take.
  if (block.bytesPerSample != 2 || block.sampleRate < kMinRate || block.sampleRate > kMaxRate) {
    if (!refusedLogged_) {
      TRANSC_LOG(transc::kLogWarn, "Resample audio refused, sampleRate: " << block.sampleRate << ", bytesPerSample: "
                                       << int{block.bytesPerSample} << ", this=" << this);
      refusedLogged_ = true;
    }
    return nullptr;
  }
  if (static_cast<int>(block.sampleRate) != inRate_ || block.channels != inChannels_ ||
      inFormat_ != AV_SAMPLE_FMT_S16) {
    inRate_ = static_cast<int>(block.sampleRate);
    inChannels_ = block.channels;
    inLayout_ = av_get_default_channel_layout(inChannels_);
    inFormat_ = AV_SAMPLE_FMT_S16;
    rebuild();
    TRANSC_LOG(transc::kLogInfo, "Resample audio info changed, sampleRate: "
                                     << inRate_ << ", channels: " << inChannels_
                                     << ", this=" << this);
  }
  if (!converter_ || block.channels == 0 || block.bytesPerSample == 0 || block.sampleRate == 0) {
    return nullptr;
  }
  auto inSamples = static_cast<uint32_t>(block.payload.size() /
                                         (static_cast<uint32_t>(block.bytesPerSample) * block.channels));
  // Room for all the converter can give now: the fraction of a sample that a block's length does
  // not fill at the output rate (0.9 of one for 10 ms at 11,025 Hz) comes with a later block
  // instead of piling up in the converter, seconds an hour behind the recording.
  const int outSamples = swr_get_out_samples(converter_, static_cast<int>(inSamples));
  if (outSamples < 0) return nullptr;
  SharedFrame frame =
      makeAudioFrame(outRate_, static_cast<uint64_t>(outLayout_), outFormat_, outSamples);
  if (!frame) return nullptr;
  const uint8_t* in = block.payload.data();
  int got = swr_convert(converter_, frame->data, outSamples, &in, static_cast<int>(inSamples));
  if (got < 0) return nullptr;
  // A converter filling its filter delivers fewer samples than asked: the rest is not audio.
  frame->nb_samples = got;
  return frame;
}

SharedFrame AudioResampler::flush() {
  if (!converter_) return nullptr;
  int held = swr_get_out_samples(converter_, 0);
  if (held <= 0) return nullptr;
  SharedFrame frame =
      makeAudioFrame(outRate_, static_cast<uint64_t>(outLayout_), outFormat_, held);
  if (!frame) return nullptr;
  int got = swr_convert(converter_, frame->data, held, nullptr, 0);
  if (got <= 0) return nullptr;
  frame->nb_samples = got;
  return frame;
}

bool AudioResampler::rebuild() {
  SwrContext* made = swr_alloc_set_opts(converter_, outLayout_, static_cast<AVSampleFormat>(outFormat_),
                                        outRate_, inLayout_, static_cast<AVSampleFormat>(inFormat_),
                                        inRate_, 0, nullptr);
  if (!made) {
    TRANSC_LOG(transc::kLogError, "Alloc audio resample fail" << ", this=" << this);
    return false;
  }
  converter_ = made;
  if (swr_init(converter_) < 0) {
    TRANSC_LOG(transc::kLogError, "Init audio resample fail" << ", this=" << this);
    swr_free(&converter_);
    return false;
  }
  return true;
}
