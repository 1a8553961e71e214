// The video unit of a job as the media dispatch drives it: opened at the canvas size, handed the
// camera, screen and whiteboard blocks and the picture events, it decodes the streams a layout can
// show (no more than a layout has places), composes their latest pictures by the layout in force
// and delivers the encoded packets to a callback on its encode worker (transcoder/video/unit).
//
// Threading: init, getEncoderContext, setStartTimestamp, start, handleBlock, the event operations
// and flush on the thread that handles blocks; stop from any thread; stopWorkers and release after
// the block thread has ended. The packet callback and flush's done run on the encode worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "transc/frame_util.h"
#include "transc/recording_file.h"

struct AVCodecContext;

namespace ktc {

struct CanvasSize {
  int32_t width = 0;  // 0: the unit chooses
  int32_t height = 0;
};

class VideoTranscoding {
 public:
  using PacketCallback = std::function<void(std::vector<SharedPacket>&&, bool keyFrame)>;

  VideoTranscoding();
  ~VideoTranscoding();
  VideoTranscoding(const VideoTranscoding&) = delete;
  VideoTranscoding& operator=(const VideoTranscoding&) = delete;

  // False when the encoder cannot be opened.
  bool init(const CanvasSize& canvasSize);
  AVCodecContext* getEncoderContext();
  void setStartTimestamp(int32_t ts);
  bool start(PacketCallback packetCallback);
  bool handleBlock(const orvortc::RecordingBlock& block);
  void onRecordingLayoutUpdated(int mode);
  void onActiveSpeakersUpdated(std::vector<uint64_t>&& userIds);
  void onSpeakerUpdated(uint64_t userId);
  void onPaused(int32_t ts);
  void onResumed(int32_t ts);
  // Flushes the encoder on the encode worker, then calls done there.
  void flush(std::function<void()> done);
  // Stops taking pictures and releases any thread waiting for the unit.
  void stop();
  void stopWorkers();
  void release();

  // Seams for tests: beforeEncode runs on the encode worker before each picture is encoded;
  // onQueueFull on the composing thread when it is about to wait for the encode worker.
  struct TestHooks {
    std::function<void()> beforeEncode;
    std::function<void(std::size_t)> onQueueFull;
  };
  void setTestHooks(TestHooks hooks);
  // The camera and screen streams that hold a decoder, and the whiteboards that hold an engine.
  struct LiveCounts {
    std::size_t streamDecoders = 0;
    std::size_t whiteboardDecoders = 0;
  };
  LiveCounts liveCounts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ktc
