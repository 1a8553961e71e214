#include "transc/frame_util.h"

#include <atomic>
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

namespace {

struct Yuv {
  uint8_t y, u, v;
};

Yuv yuvOf(Colour colour) {
  double r = colour.r, g = colour.g, b = colour.b;
  auto low = [](double v) { return static_cast<uint8_t>(static_cast<int>(v) & 0xff); };
  return {low(0.299 * r + 0.587 * g + 0.114 * b), low(128 - 0.169 * r - 0.331 * g + 0.5 * b),
          low(0.5 * r + 128 - 0.419 * g - 0.081 * b)};
}

}  // namespace

SharedFrame makeSolidFrame(int width, int height, Colour colour) {
  SharedFrame frame = makeImageFrame(AV_PIX_FMT_YUV420P, width, height);
  if (!frame) return nullptr;
  const Yuv yuv = yuvOf(colour);
  int chromaRows = (height + 1) / 2;
  std::memset(frame->data[0], yuv.y, static_cast<size_t>(frame->linesize[0]) * height);
  std::memset(frame->data[1], yuv.u, static_cast<size_t>(frame->linesize[1]) * chromaRows);
  std::memset(frame->data[2], yuv.v, static_cast<size_t>(frame->linesize[2]) * chromaRows);
  return frame;
}

SharedFrame makeEmptyFrame() { return SharedFrame(av_frame_alloc(), freeFrame); }

SharedPacket makePacket() { return SharedPacket(av_packet_alloc(), freePacket); }

SharedPacket makeSizedPacket(uint32_t size) {
  SharedPacket packet = makePacket();
  if (packet && av_new_packet(packet.get(), static_cast<int>(size)) < 0) return nullptr;
  return packet;
}

namespace {

bool fitsAt(uint32_t canvasSide, uint32_t side, uint32_t at) { return side <= canvasSide && canvasSide - side >= at; }

// The rectangle, and the picture at its place, lie in the canvas.
bool pasteFits(const AVFrame* canvas, const AVFrame* picture, const Rect& rect) {
  const auto cw = static_cast<uint32_t>(canvas->width);
  const auto ch = static_cast<uint32_t>(canvas->height);
  if (picture->width < 0 || picture->height < 0) return false;
  return fitsAt(cw, rect.width, rect.x) && fitsAt(ch, rect.height, rect.y) &&
         fitsAt(cw, static_cast<uint32_t>(picture->width), rect.x) &&
         fitsAt(ch, static_cast<uint32_t>(picture->height), rect.y);
}

// What a paste covers of a 4:2:0 canvas: [x0, x1) x [y0, y1) in luma and in chroma samples.
struct PaintedBox {
  int x0, y0, x1, y1;
  int cx0, cy0, cx1, cy1;

  bool contains(const PaintedBox& o) const {
    return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1 && cx0 <= o.cx0 && cy0 <= o.cy0 &&
           cx1 >= o.cx1 && cy1 >= o.cy1;
  }
};

PaintedBox paintedBox(const Rect& at, const AVFrame* picture) {
  const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
  return {x, y, x + picture->width, y + picture->height,
          x / 2, y / 2, x / 2 + (picture->width + 1) / 2, y / 2 + (picture->height + 1) / 2};
}

void fillBox(AVFrame* canvas, const PaintedBox& box, Yuv yuv) {
  for (int row = box.y0; row < box.y1; ++row) {
    std::memset(canvas->data[0] + static_cast<size_t>(row) * canvas->linesize[0] + box.x0, yuv.y,
                static_cast<size_t>(box.x1 - box.x0));
  }
  for (int row = box.cy0; row < box.cy1; ++row) {
    std::memset(canvas->data[1] + static_cast<size_t>(row) * canvas->linesize[1] + box.cx0, yuv.u,
                static_cast<size_t>(box.cx1 - box.cx0));
    std::memset(canvas->data[2] + static_cast<size_t>(row) * canvas->linesize[2] + box.cx0, yuv.v,
                static_cast<size_t>(box.cx1 - box.cx0));
  }
}

}  // namespace

int RegionCopier::paste(const SharedFrame& canvas, const SharedFrame& picture, const Rect& rect) {
  if (!canvas || !picture || !pasteFits(canvas.get(), picture.get(), rect)) return -1;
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

struct CanvasPool::State {
  struct Spare {
    SharedFrame frame;
    Colour colour;
    std::vector<PaintedBox> painted;  // by its last composition
  };
  // A composition's canvases in the encoder's queue, and the one being composed.
  static constexpr size_t kKeptSpares = 16;
  std::mutex mutex;
  std::vector<Spare> spares;

  void giveBack(Spare&& spare) {
    std::lock_guard<std::mutex> lock(mutex);
    if (spares.size() < kKeptSpares) spares.push_back(std::move(spare));
  }
};

CanvasPool::CanvasPool() : state_(std::make_shared<State>()) {}

CanvasPool::~CanvasPool() = default;

void CanvasPool::clear() {
  std::vector<State::Spare> gone;
  std::lock_guard<std::mutex> lock(state_->mutex);
  gone.swap(state_->spares);
}

SharedFrame CanvasPool::compose(int width, int height, Colour colour, const std::vector<Tile>& tiles) {
  State::Spare spare;
  std::vector<State::Spare> gone;  // of another size or colour: no later composition takes them
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<State::Spare> kept;
    for (State::Spare& s : state_->spares) {
      const bool same = s.frame->width == width && s.frame->height == height && s.colour.r == colour.r &&
                        s.colour.g == colour.g && s.colour.b == colour.b;
      if (!same) {
        gone.push_back(std::move(s));
      } else if (!spare.frame) {
        spare = std::move(s);
      } else {
        kept.push_back(std::move(s));
      }
    }
    state_->spares.swap(kept);
  }
  gone.clear();
  if (!spare.frame) {
    spare.frame = makeSolidFrame(width, height, colour);
    if (!spare.frame) return nullptr;
    spare.colour = colour;
  }
  AVFrame* canvas = spare.frame.get();
  std::vector<PaintedBox> painted;
  std::vector<const Tile*> placed;
  for (const Tile& tile : tiles) {
    if (!tile.picture || !pasteFits(canvas, tile.picture.get(), tile.at)) continue;
    painted.push_back(paintedBox(tile.at, tile.picture.get()));
    placed.push_back(&tile);
  }
  // The last composition's pictures, where none of this one's lies over them whole.
  const Yuv yuv = yuvOf(colour);
  for (const PaintedBox& old : spare.painted) {
    bool covered = false;
    for (const PaintedBox& now : painted) covered = covered || now.contains(old);
    if (!covered) fillBox(canvas, old, yuv);
  }
  RegionCopier copier;
  for (const Tile* tile : placed) copier.paste(spare.frame, tile->picture, tile->at);
  spare.painted = std::move(painted);
  // Handed out under a count of its own: its last holder's release brings it back.
  return SharedFrame(canvas, [pool = std::weak_ptr<State>(state_), spare = std::move(spare)](AVFrame*) mutable {
    if (auto state = pool.lock()) state->giveBack(std::move(spare));
  });
}

namespace {

// out[i] = 255 - in[i], eight bytes at a time (255 - a is a with every bit flipped).
void invertInto(uint8_t* out, const uint8_t* in, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    word = ~word;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < count; ++i) out[i] = static_cast<uint8_t>(255 - in[i]);
}

}  // namespace

int FrameBlender::blend(const SharedFrame& base, const SharedFrame& overlay, SharedFrame& out) {
  if (!base || !overlay || base->width != overlay->width || base->height != overlay->height ||
      !overlay->data[3]) {
    return -1;
  }
  int width = base->width;
  int height = base->height;
  // Held by this blender alone, or besides by the `out` it is about to replace.
  const long holders = out && out.get() == target_.get() ? 2 : 1;
  if (target_ && target_.use_count() == holders && target_->width == width && target_->height == height) {
    // The last holder may have let it go on another thread: what it read comes before these writes.
    std::atomic_thread_fence(std::memory_order_acquire);
  } else {
    // The blend writes every picture sample: no fill first.
    target_ = makeImageFrame(AV_PIX_FMT_YUV420P, width, height);
    if (!target_) return -1;
  }
  mask_.resize(static_cast<size_t>(overlay->linesize[3]) * height);
  uint8_t* mask = mask_.data();
  invertInto(mask, overlay->data[3], mask_.size());
  int rc = libyuv::I420Blend(base->data[0], base->linesize[0], base->data[1], base->linesize[1],
                             base->data[2], base->linesize[2], overlay->data[0],
                             overlay->linesize[0], overlay->data[1], overlay->linesize[1],
                             overlay->data[2], overlay->linesize[2], mask,
                             overlay->linesize[3], target_->data[0], target_->linesize[0],
                             target_->data[1], target_->linesize[1], target_->data[2],
                             target_->linesize[2], width, height);
  out = target_;
  return rc;
}

int overlayFrame(const SharedFrame& base, const SharedFrame& overlay, SharedFrame& out) {
  FrameBlender blender;
  return blender.blend(base, overlay, out);
}
