// H.264 decoding and encoding over libavcodec, the per-stream wrappers the video unit holds, and
// a scaler between sizes and pixel formats. Pictures carry 90 kHz presentation times; nothing here
// rescales them.
//
// Threading: a decoder and its scaler on the thread that drives the video unit; the encoder on the
// encode worker (init and getCodecContext before it starts, close after it stopped).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "transc/frame_util.h"
#include "transc/recording_file.h"

struct AVCodecContext;
struct SwsContext;

using VideoPacketCallback = std::function<void(std::vector<SharedPacket>&&, bool keyFrame)>;

class FrameScaler {
 public:
  FrameScaler() = default;
  ~FrameScaler();
  FrameScaler(const FrameScaler&) = delete;
  FrameScaler& operator=(const FrameScaler&) = delete;

  // width = height = 0 keeps the source's size, format -1 its format; an equal request returns the
  // source itself. The output picture is reused while the sizes stay. Empty when one side is 0
  // or the library refuses the request.
  SharedFrame scale(const SharedFrame& source, int width, int height, int format);

 private:
  SwsContext* context_ = nullptr;
  int sourceFormat_ = -1, sourceWidth_ = 0, sourceHeight_ = 0;
  int targetFormat_ = -1, targetWidth_ = 0, targetHeight_ = 0;
  SharedFrame output_;
};

namespace ktc {

struct VideoFrameInfo {
  int rotation = 0;  // degrees
  bool mirror = false;
  uint32_t timestamp = 0;  // ms
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  virtual void setFrameCallback(std::function<void(SharedFrame&&)> callback) = 0;
  virtual bool init() = 0;
  virtual int decode(const SharedPacket& packet) = 0;
  virtual void close() = 0;
};

class FFDecoder : public VideoDecoder {
 public:
  FFDecoder();
  ~FFDecoder() override;
  void setFrameCallback(std::function<void(SharedFrame&&)> callback) override;
  bool init() override;
  int decode(const SharedPacket& packet) override;
  void close() override;

 private:
  int receiveFrames();

  std::function<void(SharedFrame&&)> frameCallback_;
  int codecId_;
  AVCodecContext* context_ = nullptr;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  virtual void setPacketCallback(VideoPacketCallback callback) = 0;
  virtual bool init(int width, int height, int fps, int64_t bitRate) = 0;
  virtual int encode(const SharedFrame& picture) = 0;
  virtual void close() = 0;
  virtual AVCodecContext* getCodecContext() = 0;
};

class FFEncoder : public VideoEncoder {
 public:
  FFEncoder();
  ~FFEncoder() override;
  void setPacketCallback(VideoPacketCallback callback) override;
  bool init(int width, int height, int fps, int64_t bitRate) override;
  int encode(const SharedFrame& picture) override;
  void close() override;
  AVCodecContext* getCodecContext() override { return context_; }

 private:
  int receivePackets();

  VideoPacketCallback packetCallback_;
  int codecId_;
  AVCodecContext* context_ = nullptr;
  int pixelFormat_;
  int width_ = 0;
  int height_ = 0;
  bool forceKeyFrame_ = true;
  int fps_ = 25;
  int64_t bitRate_ = 2000000;
  std::unique_ptr<FrameScaler> scaler_;
};

}  // namespace ktc

class VideoStreamDecoder {
 public:
  VideoStreamDecoder();
  ~VideoStreamDecoder();
  VideoStreamDecoder(const VideoStreamDecoder&) = delete;
  VideoStreamDecoder& operator=(const VideoStreamDecoder&) = delete;

  void setFrameCallback(std::function<void(SharedFrame&&, const ktc::VideoFrameInfo&)> callback) {
    frameCallback_ = std::move(callback);
  }
  // True when the decoder reported an error.
  bool feed(const orvortc::RecordingBlock& block);

 private:
  void onDecodedFrame(SharedFrame&& picture);

  std::function<void(SharedFrame&&, const ktc::VideoFrameInfo&)> frameCallback_;
  std::unique_ptr<ktc::VideoDecoder> decoder_;
  ktc::VideoFrameInfo info_;
  SharedPacket packet_;
};

class VideoStreamEncoder {
 public:
  VideoStreamEncoder();
  ~VideoStreamEncoder();
  VideoStreamEncoder(const VideoStreamEncoder&) = delete;
  VideoStreamEncoder& operator=(const VideoStreamEncoder&) = delete;

  bool init(int width, int height, int fps, int64_t bitRate);
  // True when the encoder returned an error.
  bool encode(const SharedFrame& picture);
  void setPacketCallback(VideoPacketCallback callback) { packetCallback_ = std::move(callback); }
  AVCodecContext* getCodecContext();

 private:
  VideoPacketCallback packetCallback_;
  std::unique_ptr<ktc::VideoEncoder> encoder_;
};
