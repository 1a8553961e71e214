// AAC encoding of the mixed audio: incoming frames of any length are re-blocked into the
// encoder's frame size, stamped with a running time in samples, and gaps in the input are covered
// with silent frames so the track stays in step with the recording.
//
// Threading: used only on the audio unit's thread; the packet callback runs there too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "transc/frame_util.h"

struct AVCodecContext;

using PacketCallback = std::function<void(std::vector<SharedPacket>&&)>;

namespace ktc {

class AudioEncoder {
 public:
  virtual ~AudioEncoder() = default;
  virtual void setPacketCallback(PacketCallback callback) = 0;
  virtual bool init(int sampleRate, int channels, int sampleFormat) = 0;
  // 0, or the codec library's error; an empty frame drains the encoder.
  virtual int encode(const SharedFrame& frame) = 0;
  virtual void close() = 0;
  virtual AVCodecContext* getCodecContext() = 0;
};

class FFAacEncoder : public AudioEncoder {
 public:
  FFAacEncoder();
  ~FFAacEncoder() override;
  void setPacketCallback(PacketCallback callback) override;
  bool init(int sampleRate, int channels, int sampleFormat) override;
  int encode(const SharedFrame& frame) override;
  void close() override;
  AVCodecContext* getCodecContext() override { return context_; }

 private:
  int fillSilentFrames(int64_t n);
  int receivePackets();
  int sendStaging();
  // Pads the partly filled staging frame with silence and sends it.
  void sendPartialStaging();

  PacketCallback packetCallback_;
  int codecId_;
  AVCodecContext* context_ = nullptr;
  SharedFrame staging_;
  int stagingFree_ = 0;
  int64_t inputPts_ = 0;
  int64_t encodePts_ = 0;
};

}  // namespace ktc

class AudioEncoderHolder {
 public:
  AudioEncoderHolder();
  ~AudioEncoderHolder();
  AudioEncoderHolder(const AudioEncoderHolder&) = delete;
  AudioEncoderHolder& operator=(const AudioEncoderHolder&) = delete;

  void setPacketCallback(PacketCallback callback) { packetCallback_ = std::move(callback); }
  ktc::AudioEncoder* encoder() { return encoder_.get(); }

 private:
  PacketCallback packetCallback_;
  std::unique_ptr<ktc::AudioEncoder> encoder_;
};
