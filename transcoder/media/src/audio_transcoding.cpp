#include "transc/audio_transcoding.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "transc/transcoder_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/samplefmt.h>
}

bool orvortc::isEncodableAudioFormat(const AudioFormat& format) {
  if (format.channels != 2 || format.sampleFormat != AV_SAMPLE_FMT_FLTP) return false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec || !codec->supported_samplerates) return false;
  for (const int* rate = codec->supported_samplerates; *rate; ++rate) {
    if (static_cast<uint32_t>(*rate) == format.sampleRate) return true;
  }
  return false;
}

int AudioMixer::mix(const std::vector<SharedFrame>& batch, SharedFrame& out) {
  if (batch.empty()) return -1;
  if (batch.size() == 1) {
    out = batch.front();
    return 0;
  }
  const AVFrame* first = batch.front().get();
  if (first->format != AV_SAMPLE_FMT_S16 && first->format != AV_SAMPLE_FMT_FLTP) return -1;
  const int n = first->nb_samples;
  SharedFrame mixed = makeAudioFrame(first->sample_rate, first->channel_layout, first->format, n);
  if (!mixed) return -1;
  if (first->format == AV_SAMPLE_FMT_S16) {
    const int channels = first->channels;
    std::vector<int32_t> sum(static_cast<size_t>(channels) * n, 0);
    for (const SharedFrame& f : batch) {
      const auto* in = reinterpret_cast<const int16_t*>(f->data[0]);
      const size_t count = static_cast<size_t>(std::min(n, f->nb_samples)) * f->channels;
      for (size_t i = 0; i < count && i < sum.size(); ++i) sum[i] += in[i] >> 1;
    }
    // Saturate: three loud sources must clip, not wrap into clicks of the opposite sign.
    auto* o = reinterpret_cast<int16_t*>(mixed->data[0]);
    for (size_t i = 0; i < sum.size(); ++i) {
      o[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], std::numeric_limits<int16_t>::min(),
                                                      std::numeric_limits<int16_t>::max()));
    }
  } else {
    for (int p = 0; p < 2; ++p) std::memset(mixed->data[p], 0, mixed->linesize[0]);
    for (const SharedFrame& f : batch) {
      const int count = std::min(n, f->nb_samples);
      for (int p = 0; p < 2; ++p) {
        auto* o = reinterpret_cast<float*>(mixed->data[p]);
        const auto* in = reinterpret_cast<const float*>(f->data[p]);
        for (int k = 0; k < count; ++k) o[k] += in[k];
      }
    }
  }
  out = mixed;
  return 0;
}

namespace ktc {

AudioTranscoding::AudioTranscoding() : mixer_(std::make_unique<AudioMixer>()) {}

AudioTranscoding::~AudioTranscoding() { release(); }

bool AudioTranscoding::init(const orvortc::AudioFormat& format) {
  format_ = format;
  encoder_ = std::make_unique<AudioEncoderHolder>();
  if (packetCallback_) encoder_->setPacketCallback(packetCallback_);
  return encoder_->encoder()->init(static_cast<int>(format_.sampleRate), format_.channels,
                                   format_.sampleFormat);
}

AVCodecContext* AudioTranscoding::getEncoderContext() {
  return encoder_ ? encoder_->encoder()->getCodecContext() : nullptr;
}

void AudioTranscoding::setStartTimestamp(uint32_t ts) {
  startTimestamp_ = ts;
  outPts_ = 0;
  // The output starts here: a pause told before it opened took nothing off it, as the video unit
  // forgets one at its start too.
  paused_ = false;
  pauseStart_ = 0;
  resetSyncTimestamp(ts);
}

bool AudioTranscoding::setPacketCallback(PacketCallback callback) {
  packetCallback_ = std::move(callback);
  if (encoder_) encoder_->setPacketCallback(packetCallback_);
  return true;
}

bool AudioTranscoding::handleBlock(const orvortc::RecordingBlock& block) {
  if (block.type != 0) return false;
  if (block.payload.empty() && block.timestamp == 0) {
    flushResampler(block.sourceId);
    mixAndEncode(true);
    queues_.erase(block.sourceId);
    resamplers_.erase(block.sourceId);
    return true;
  }
  if (format_.audioFormat != 0) {
    if (!packetCallback_) return true;
    SharedPacket packet = makeSizedPacket(static_cast<uint32_t>(block.payload.size()));
    if (!packet) return true;
    std::memcpy(packet->data, block.payload.data(), block.payload.size());
    packet->pts = packet->dts = static_cast<int64_t>(block.pts);
    packet->duration = block.duration;
    packet->flags |= AV_PKT_FLAG_KEY;
    packetCallback_(std::vector<SharedPacket>{packet});
    return true;
  }
  if (paused_) {
    // Audio after a pause may come before the resume event of the same moment: the pause ended
    // no later than this block.
    const auto gone = static_cast<int32_t>(block.timestamp - pauseStart_);
    if (gone > 0) {
      syncTimestamp_ += static_cast<uint32_t>(gone);
      pauseStart_ = block.timestamp;
    }
  }
  bool allEmpty = true;
  int64_t queued = 0;  // samples of the longest queue: output still to come before this block
  for (auto& [id, queue] : queues_) {
    allEmpty = allEmpty && queue.empty();
    int64_t samples = 0;
    for (const SharedFrame& f : queue) samples += f->nb_samples;
    queued = std::max(queued, samples);
  }
  if (!allEmpty && lagsRecording(block.timestamp, queued)) {
    // A source went quiet without an end block: its queued frames would hold the clock back
    // forever. They belong before the gap, so they go out first.
    mixAndEncode(true);
    allEmpty = true;
  }
  if (allEmpty) syncOutPts(block.timestamp);
  auto it = queues_.find(block.sourceId);
  if (it != queues_.end() && it->second.size() == 3) mixAndEncode(false);
  queueFrame(block.sourceId, block);
  return true;
}

void AudioTranscoding::queueFrame(uint8_t sourceId, const orvortc::RecordingBlock& block) {
  auto& resampler = resamplers_[sourceId];
  if (!resampler) {
    resampler = std::make_unique<AudioResampler>();
    resampler->setOutput(static_cast<int>(format_.sampleRate), format_.channels,
                         format_.sampleFormat);
  }
  SharedFrame frame = resampler->resample(block);
  if (!frame) return;
  queues_[sourceId].push_back(std::move(frame));
}

void AudioTranscoding::mixAndEncode(bool drainAll) {
  for (;;) {
    std::vector<SharedFrame> batch;
    for (auto& [id, queue] : queues_) {
      if (queue.empty()) continue;
      batch.push_back(queue.front());
      queue.pop_front();
    }
    if (batch.empty()) return;
    SharedFrame mixed;
    if (mixer_->mix(batch, mixed) == 0) {
      mixed->pts = outPts_;
      if (encoder_) encoder_->encoder()->encode(mixed);
      outPts_ += mixed->nb_samples;
      sinceSync_ += mixed->nb_samples;
      realSamples_ += mixed->nb_samples;
    }
    if (!drainAll) return;
  }
}

void AudioTranscoding::flushResampler(uint8_t sourceId) {
  const auto it = resamplers_.find(sourceId);
  if (it == resamplers_.end() || !it->second) return;
  if (SharedFrame tail = it->second->flush()) queues_[sourceId].push_back(std::move(tail));
}

void AudioTranscoding::flush(std::function<void()> done) {
  if (format_.audioFormat == 0 && encoder_) {
    // What the converters still hold is the sources' last samples.
    for (auto& [id, resampler] : resamplers_) flushResampler(id);
    mixAndEncode(true);
    encoder_->encoder()->encode(nullptr);
  }
  if (done) done();
}

void AudioTranscoding::clearPacketCallback() { packetCallback_ = nullptr; }

void AudioTranscoding::release() {
  queues_.clear();
  resamplers_.clear();
  encoder_.reset();
  syncTimestamp_ = 0;
  outPts_ = 0;
  sinceSync_ = 0;
  realSamples_ = 0;
  silentSamples_ = 0;
  paused_ = false;
  pauseStart_ = 0;
}

void AudioTranscoding::resetSyncTimestamp(uint32_t ts) {
  TRANSC_LOG(transc::kLogInfo,
             "resetSyncTimestamp, reset sync timestamp to " << ts << ", this=" << this);
  syncTimestamp_ = ts;
  sinceSync_ = 0;
}

bool AudioTranscoding::lagsRecording(uint32_t ts, int64_t queued) const {
  const auto offset = static_cast<int32_t>(ts - syncTimestamp_);
  const auto expected = static_cast<int64_t>(format_.sampleRate / 1000.0 * offset);
  return expected - (sinceSync_ + queued) > static_cast<int64_t>(format_.sampleRate) * kGapMs / 1000;
}

void AudioTranscoding::onPaused(uint32_t ts) {
  if (paused_) return;
  paused_ = true;
  pauseStart_ = ts;
}

void AudioTranscoding::onResumed(uint32_t ts) {
  if (!paused_) return;
  paused_ = false;
  const auto length = static_cast<int32_t>(ts - pauseStart_);
  if (length > 0) syncTimestamp_ += static_cast<uint32_t>(length);
}

void AudioTranscoding::syncOutPts(uint32_t ts) {
  // Recording times are compared as a signed difference: a block stamped before the sync point
  // must not read as a jump of days.
  const auto offset = static_cast<int32_t>(ts - syncTimestamp_);
  const auto expected = static_cast<int64_t>(format_.sampleRate / 1000.0 * offset);
  if (expected > sinceSync_) {
    int64_t diff = expected - sinceSync_;
    const int64_t rate = static_cast<int64_t>(format_.sampleRate);
    const int64_t budget = std::max<int64_t>(0, kFreeGapMs * rate / 1000 + realSamples_ - silentSamples_);
    if (diff > budget && rate > 0) {
      const int64_t cutMs = (diff - budget) * 1000 / rate;
      TRANSC_LOG(transc::kLogWarn, "syncOutPts, a jump of " << diff << " samples past what the recording shows: "
                                       << cutMs << " ms are not filled, this=" << this);
      syncTimestamp_ += static_cast<uint32_t>(cutMs);
      diff = budget;
    }
    silentSamples_ += diff;
    outPts_ += diff;
    sinceSync_ += diff;
    TRANSC_LOG(transc::kLogInfo, "syncOutPts, sync out pts to " << outPts_ << ", offset timestamp: "
                                     << offset << ", diff pts: " << diff << ", this=" << this);
  }
}

}  // namespace ktc
