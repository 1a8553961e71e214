// The interim video unit: one picture of the canvas colour at the start and at every further whole
// second of video, screen or whiteboard block time, encoded by the real encoder on "trans-encode".
// Streams, layouts, pause and speakers are not composed yet: their events are taken and dropped.
#include <algorithm>
#include <atomic>

#include "transc/transcoder_log.h"
#include "transc/video_codec.h"
#include "transc/video_transcoding.h"
#include "transc/voz_event_thread.h"

namespace ktc {

namespace {

int64_t bitRateFor(int32_t width, int32_t height) {
  const int32_t side = std::min(width, height);
  if (side >= 1080) return 2800000;
  if (side >= 720) return 1800000;
  if (side >= 540) return 1500000;
  if (side >= 240) return 900000;
  return 300000;
}

constexpr Colour kCanvasColour{0, 0, 0};  // the default layout's "#000000"
constexpr int64_t kPictureInterval = 90000;  // one second in 1/90000 s

}  // namespace

struct VideoTranscoding::Impl {
  std::unique_ptr<VideoStreamEncoder> encoder;
  int32_t width = 0;
  int32_t height = 0;
  int32_t startTimestamp = 0;
  int64_t nextSecond = 0;  // the next whole second of block time that gets a picture
  int layoutMode = 0;
  std::atomic<bool> stopping{false};
  PacketCallback packetCallback;
  VozEventThread encodeWorker;

  void paintUpTo(int64_t second) {
    for (; nextSecond <= second; ++nextSecond) {
      SharedFrame picture = makeSolidFrame(width, height, kCanvasColour);
      if (!picture) return;
      picture->pts = nextSecond * kPictureInterval;
      encodeWorker.loop().post([this, picture] {
        if (stopping.load() || !encoder) return;
        if (encoder->encode(picture)) {
          TRANSC_LOG(transc::kLogError, "VideoTranscoding, encode failed, pts=" << picture->pts);
        }
      });
    }
  }
};

VideoTranscoding::VideoTranscoding() : impl_(std::make_unique<Impl>()) {}

VideoTranscoding::~VideoTranscoding() {
  stop();
  stopWorkers();
  release();
}

bool VideoTranscoding::init(const CanvasSize& canvasSize) {
  impl_->width = canvasSize.width ? canvasSize.width : 1280;
  impl_->height = canvasSize.height ? canvasSize.height : 720;
  impl_->encoder = std::make_unique<VideoStreamEncoder>();
  return impl_->encoder->init(impl_->width, impl_->height, 30,
                              bitRateFor(impl_->width, impl_->height));
}

AVCodecContext* VideoTranscoding::getEncoderContext() {
  return impl_->encoder ? impl_->encoder->getCodecContext() : nullptr;
}

void VideoTranscoding::setStartTimestamp(int32_t ts) { impl_->startTimestamp = ts; }

bool VideoTranscoding::start(PacketCallback packetCallback) {
  impl_->stopping = false;
  impl_->nextSecond = 0;
  impl_->packetCallback = std::move(packetCallback);
  if (impl_->encoder) {
    impl_->encoder->setPacketCallback([this](std::vector<SharedPacket>&& packets, bool key) {
      // A picture lasts until the next one; without a duration the container would end the
      // track at the last picture's start and players would drop that picture.
      for (SharedPacket& packet : packets) packet->duration = kPictureInterval;
      if (impl_->packetCallback) impl_->packetCallback(std::move(packets), key);
    });
  }
  impl_->encodeWorker.start("trans-encode");
  impl_->paintUpTo(0);
  return true;
}

bool VideoTranscoding::handleBlock(const orvortc::RecordingBlock& block) {
  if (block.type < orvortc::kBlockVideo || block.type > orvortc::kBlockWhiteboard) return true;
  // Without a started worker (the output never opened) nothing may wait for a later job's worker.
  if (impl_->stopping.load() || !impl_->encodeWorker.running()) return true;
  const auto sinceStart = static_cast<int32_t>(block.timestamp - static_cast<uint32_t>(impl_->startTimestamp));
  if (sinceStart >= 0) impl_->paintUpTo(sinceStart / 1000);
  return true;
}

void VideoTranscoding::onRecordingLayoutUpdated(int mode) { impl_->layoutMode = mode; }
void VideoTranscoding::onActiveSpeakersUpdated(std::vector<uint64_t>&&) {}
void VideoTranscoding::onSpeakerUpdated(uint64_t) {}
void VideoTranscoding::onPaused(int32_t) {}
void VideoTranscoding::onResumed(int32_t) {}

void VideoTranscoding::flush(std::function<void()> done) {
  if (!impl_->encodeWorker.running()) {
    if (done) done();
    return;
  }
  impl_->encodeWorker.loop().post([this, done = std::move(done)] {
    if (impl_->encoder && !impl_->stopping.load()) impl_->encoder->encode(nullptr);
    if (done) done();
  });
}

void VideoTranscoding::stop() { impl_->stopping = true; }

void VideoTranscoding::stopWorkers() { impl_->encodeWorker.stop(); }

void VideoTranscoding::release() {
  impl_->encoder.reset();
  impl_->packetCallback = nullptr;
  impl_->nextSecond = 0;
  impl_->layoutMode = 0;
}

}  // namespace ktc
