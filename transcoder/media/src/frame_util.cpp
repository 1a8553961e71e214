#include "transc/frame_util.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include <libyuv/planar_functions.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace {

void freeFrame(AVFrame* frame) { av_frame_free(&frame); }
void freePacket(AVPacket* packet) { av_packet_free(&packet); }

// Image buffers of freed frames, newest last, for the next frame of the same size.
class BufferShelf {
 public:
  uint8_t* take(size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->first != size) continue;
        uint8_t* buffer = it->second;
        kept_.erase(std::next(it).base());
        bytes_ -= size;
        return buffer;
      }
    }
    return static_cast<uint8_t*>(av_malloc(size));
  }
  // Keeps the buffer, the oldest ones going when the shelf is over its bounds.
  void give(uint8_t* buffer, size_t size) {
    std::vector<uint8_t*> gone;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept_.emplace_back(size, buffer);
      bytes_ += size;
      while (kept_.size() > kKeptBuffers || bytes_ > kKeptBytes) {
        gone.push_back(kept_.front().second);
        bytes_ -= kept_.front().first;
        kept_.erase(kept_.begin());
      }
    }
    for (uint8_t* b : gone) av_free(b);
  }

 private:
  // A composition's canvases in the encoder's queue, and the pictures of its tiles.
  static constexpr size_t kKeptBuffers = 24;
  static constexpr size_t kKeptBytes = size_t{48} << 20;
  std::mutex mutex_;
  std::vector<std::pair<size_t, uint8_t*>> kept_;
  size_t bytes_ = 0;
};

// Never destroyed: frames may be freed while the process exits.
BufferShelf& shelf() {
  static auto* s = new BufferShelf;
  return *s;
}

}  // namespace

SharedFrame makeAudioFrame(int sampleRate, uint64_t channelLayout, int sampleFormat, int samples) {
  if (samples < 0) return nullptr;
  AVFrame* frame = av_frame_alloc();
  if (!frame) return nullptr;
  frame->sample_rate = sampleRate;
  frame->channel_layout = channelLayout;
  frame->channels = av_get_channel_layout_nb_channels(channelLayout);
  frame->format = sampleFormat;
  frame->nb_samples = samples;
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  return SharedFrame(frame, freeFrame);
}

SharedFrame makeImageFrame(int pixelFormat, int width, int height) {
  auto format = static_cast<AVPixelFormat>(pixelFormat);
  int size = av_image_get_buffer_size(format, width, height, 32);
  if (size < 0) return nullptr;
  const auto bytes = static_cast<size_t>(size);
  uint8_t* buffer = shelf().take(bytes);
  AVFrame* frame = av_frame_alloc();
  if (!buffer || !frame) {
    if (buffer) shelf().give(buffer, bytes);
    av_frame_free(&frame);
    return nullptr;
  }
  frame->format = pixelFormat;
  frame->width = width;
  frame->height = height;
  av_image_fill_arrays(frame->data, frame->linesize, buffer, format, width, height, 32);
  return SharedFrame(frame, [buffer, bytes](AVFrame* f) {
    av_frame_free(&f);
    shelf().give(buffer, bytes);
  });
}

SharedFrame makeSolidFrame(int width, int height, Colour colour) {
  SharedFrame frame = makeImageFrame(AV_PIX_FMT_YUV420P, width, height);
  if (!frame) return nullptr;
  double r = colour.r, g = colour.g, b = colour.b;
  auto low = [](double v) { return static_cast<uint8_t>(static_cast<int>(v) & 0xff); };
  uint8_t y = low(0.299 * r + 0.587 * g + 0.114 * b);
  uint8_t u = low(128 - 0.169 * r - 0.331 * g + 0.5 * b);
  uint8_t v = low(0.5 * r + 128 - 0.419 * g - 0.081 * b);
  int chromaRows = (height + 1) / 2;
  std::memset(frame->data[0], y, static_cast<size_t>(frame->linesize[0]) * height);
  std::memset(frame->data[1], u, static_cast<size_t>(frame->linesize[1]) * chromaRows);
  std::memset(frame->data[2], v, static_cast<size_t>(frame->linesize[2]) * chromaRows);
  return frame;
}

SharedFrame makeEmptyFrame() { return SharedFrame(av_frame_alloc(), freeFrame); }

SharedPacket makePacket() { return SharedPacket(av_packet_alloc(), freePacket); }

SharedPacket makeSizedPacket(uint32_t size) {
  SharedPacket packet = makePacket();
  if (packet && av_new_packet(packet.get(), static_cast<int>(size)) < 0) return nullptr;
  return packet;
}

int RegionCopier::paste(const SharedFrame& canvas, const SharedFrame& picture, const Rect& rect) {
  if (!canvas || !picture) return -1;
  auto cw = static_cast<uint32_t>(canvas->width);
  auto ch = static_cast<uint32_t>(canvas->height);
  if (cw < rect.width || ch < rect.height || cw - rect.width < rect.x ||
      ch - rect.height < rect.y) {
    return -1;
  }
  uint8_t* target[4] = {};
  target[0] = canvas->data[0] + static_cast<size_t>(rect.y) * canvas->linesize[0] + rect.x;
  target[1] = canvas->data[1] + static_cast<size_t>(rect.y / 2) * canvas->linesize[1] + rect.x / 2;
  target[2] = canvas->data[2] + static_cast<size_t>(rect.y / 2) * canvas->linesize[2] + rect.x / 2;
  if (canvas->data[3]) {
    target[3] = canvas->data[3] + static_cast<size_t>(rect.y) * canvas->linesize[3] + rect.x;
  }
  av_image_copy(target, canvas->linesize, const_cast<const uint8_t**>(picture->data),
                picture->linesize, static_cast<AVPixelFormat>(picture->format), picture->width,
                picture->height);
  return 0;
}

int overlayFrame(const SharedFrame& base, const SharedFrame& overlay, SharedFrame& out) {
  if (!base || !overlay || base->width != overlay->width || base->height != overlay->height ||
      !overlay->data[3]) {
    return -1;
  }
  int width = base->width;
  int height = base->height;
  std::vector<uint8_t> mask(static_cast<size_t>(overlay->linesize[3]) * height);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(255 - overlay->data[3][i]);
  SharedFrame result = makeSolidFrame(width, height, Colour{0, 0, 0});
  if (!result) return -1;
  int rc = libyuv::I420Blend(base->data[0], base->linesize[0], base->data[1], base->linesize[1],
                             base->data[2], base->linesize[2], overlay->data[0],
                             overlay->linesize[0], overlay->data[1], overlay->linesize[1],
                             overlay->data[2], overlay->linesize[2], mask.data(),
                             overlay->linesize[3], result->data[0], result->linesize[0],
                             result->data[1], result->linesize[1], result->data[2],
                             result->linesize[2], width, height);
  out = result;
  return rc;
}
