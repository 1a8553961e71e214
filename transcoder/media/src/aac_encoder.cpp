#include "transc/aac_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "transc/transcoder_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace ktc {

FFAacEncoder::FFAacEncoder() : codecId_(AV_CODEC_ID_AAC) {}

FFAacEncoder::~FFAacEncoder() { close(); }

void FFAacEncoder::setPacketCallback(PacketCallback callback) {
  packetCallback_ = std::move(callback);
}

bool FFAacEncoder::init(int sampleRate, int channels, int sampleFormat) {
  close();
  if (sampleFormat != AV_SAMPLE_FMT_FLTP) return false;
  const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId_));
  if (!codec) return false;
  context_ = avcodec_alloc_context3(codec);
  if (!context_) return false;
  context_->codec_type = AVMEDIA_TYPE_AUDIO;
  context_->codec_id = AV_CODEC_ID_AAC;
  context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context_->sample_rate = sampleRate;
  context_->channels = channels;
  context_->channel_layout = static_cast<uint64_t>(av_get_default_channel_layout(channels));
  context_->bit_rate = 65536;
  context_->profile = FF_PROFILE_AAC_LOW;
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    close();
    return false;
  }
  staging_ = makeAudioFrame(context_->sample_rate, context_->channel_layout,
                            context_->sample_fmt, context_->frame_size);
  if (!staging_) {
    close();
    return false;
  }
  inputPts_ = 0;
  encodePts_ = 0;
  stagingFree_ = context_->frame_size;
  return true;
}

void FFAacEncoder::close() {
  if (context_) avcodec_free_context(&context_);
  context_ = nullptr;
}

int FFAacEncoder::sendStaging() {
  const int frameSize = context_->frame_size;
  staging_->pts = encodePts_;
  encodePts_ += frameSize;
  stagingFree_ = frameSize;
  int ret = avcodec_send_frame(context_, staging_.get());
  if (ret == 0) ret = receivePackets();
  if (ret != 0) {
    TRANSC_LOG(transc::kLogError,
               "FFAacEncoder::encode, encode fail, ret: " << ret << ", this=" << this);
  }
  return ret;
}

void FFAacEncoder::sendPartialStaging() {
  const int frameSize = context_->frame_size;
  if (stagingFree_ >= frameSize) return;
  const int held = frameSize - stagingFree_;
  av_frame_make_writable(staging_.get());
  for (int ch = 0; ch < 2; ++ch) {
    std::memset(staging_->data[ch] + held * sizeof(float), 0,
                static_cast<size_t>(stagingFree_) * sizeof(float));
  }
  sendStaging();
}

int FFAacEncoder::encode(const SharedFrame& frame) {
  if (!frame) {
    if (!context_) return 0;
    // The last partial frame carries real samples: padded, not dropped.
    sendPartialStaging();
    if (avcodec_send_frame(context_, nullptr) == 0) receivePackets();
    return 0;
  }
  if (frame->format != AV_SAMPLE_FMT_FLTP) return -1;
  const int frameSize = context_->frame_size;
  const int64_t n = frame->nb_samples;
  if (frame->pts > inputPts_ + n) {
    TRANSC_LOG(transc::kLogInfo, "FFAacEncoder::encode, reset input pts from "
                                     << inputPts_ << " to " << frame->pts << ", this=" << this);
    // The samples held before the gap are sent padded instead of dropped.
    sendPartialStaging();
    stagingFree_ = frameSize;
    inputPts_ = frame->pts;
    auto g = static_cast<int64_t>(std::round(static_cast<double>(frame->pts) / frameSize)) *
             frameSize;
    if (g > encodePts_) {
      TRANSC_LOG(transc::kLogInfo, "FFAacEncoder::encode, update encode pts from "
                                       << encodePts_ << " to " << g << ", this=" << this);
      if (encodePts_ > 0) {
        fillSilentFrames((g - encodePts_) / frameSize);
      } else {
        encodePts_ = g;
      }
    }
  }
  inputPts_ += n;

  int result = 0;
  int64_t copied = 0;
  while (copied < n) {
    const int held = frameSize - stagingFree_;
    const int take = static_cast<int>(std::min<int64_t>(stagingFree_, n - copied));
    if (held == 0) av_frame_make_writable(staging_.get());  // the encoder may still hold it
    for (int ch = 0; ch < 2; ++ch) {
      std::memcpy(staging_->data[ch] + held * sizeof(float),
                  frame->data[ch] + copied * sizeof(float), take * sizeof(float));
    }
    copied += take;
    stagingFree_ -= take;
    if (stagingFree_ == 0) result = sendStaging();
  }
  return result;
}

int FFAacEncoder::fillSilentFrames(int64_t n) {
  TRANSC_LOG(transc::kLogInfo,
             "FFAacEncoder::fillSilentFrames, frame number: " << n << ", this=" << this);
  const int frameSize = context_->frame_size;
  av_frame_make_writable(staging_.get());
  for (int ch = 0; ch < 2; ++ch) {
    std::memset(staging_->data[ch], 0, static_cast<size_t>(frameSize) * sizeof(float));
  }
  int ret = 0;
  for (int64_t i = 0; i < n; ++i) {
    staging_->pts = encodePts_;
    encodePts_ += frameSize;
    ret = avcodec_send_frame(context_, staging_.get());
    if (ret == 0) ret = receivePackets();
  }
  stagingFree_ = frameSize;
  return ret;
}

int FFAacEncoder::receivePackets() {
  std::vector<SharedPacket> packets;
  int result = 0;
  for (;;) {
    SharedPacket packet = makePacket();
    int ret = avcodec_receive_packet(context_, packet.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) {
      result = ret;
      break;
    }
    packets.push_back(std::move(packet));
  }
  if (!packets.empty() && packetCallback_) packetCallback_(std::move(packets));
  return result;
}

}  // namespace ktc

AudioEncoderHolder::AudioEncoderHolder() : encoder_(std::make_unique<ktc::FFAacEncoder>()) {
  encoder_->setPacketCallback([this](std::vector<SharedPacket>&& packets) {
    if (packetCallback_) packetCallback_(std::move(packets));
  });
}

AudioEncoderHolder::~AudioEncoderHolder() {
  encoder_->close();
  encoder_.reset();
}
