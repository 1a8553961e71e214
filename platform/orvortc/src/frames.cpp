#include <cstring>

#include "sim_internal.h"

namespace orvortc::simimpl {

constexpr uint8_t kTagMagic[4] = {'O', 'R', 'V', 'O'};
constexpr int kTagSize = 4 + 8 + 4 + 4 + 8;

namespace {

void describe(int width, int height, VideoFrameDesc* d) {
  *d = {};
  d->type = kVideoFrameTypeI420;
  d->width = width;
  d->height = height;
  d->planeCount = 3;
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  d->strides[0] = width;
  d->strides[1] = cw;
  d->strides[2] = cw;
  d->offsets[0] = 0;
  d->offsets[1] = width * height;
  d->offsets[2] = width * height + cw * ch;
}

size_t frameBytes(const VideoFrameDesc& d) {
  return static_cast<size_t>(d.offsets[2]) + static_cast<size_t>(d.strides[2]) * ((d.height + 1) / 2);
}
}  // namespace

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void profileSize(int profileType, int* width, int* height) {
  switch (profileType) {
    case Low: *width = 320, *height = 180; break;
    case High: *width = 1280, *height = 720; break;
    case HD1080P: *width = 1920, *height = 1080; break;
    default: *width = 640, *height = 360; break;
  }
}

std::shared_ptr<FramePool::Shelf> FramePool::commonShelf() {
  static const std::shared_ptr<Shelf> shelf = std::make_shared<Shelf>();
  return shelf;
}

FramePool::Frame FramePool::take(size_t bytes) {
  std::unique_ptr<std::vector<uint8_t>> buf;
  {
    std::lock_guard lock(shelf_->mu);
    auto& free = shelf_->free;
    // The newest first: the likeliest still in the caches.
    for (auto it = free.rbegin(); it != free.rend(); ++it) {
      if ((*it)->size() != bytes) continue;
      buf = std::move(*it);
      free.erase(std::next(it).base());
      shelf_->bytes -= bytes;
      break;
    }
  }
  if (!buf) buf = std::make_unique<std::vector<uint8_t>>(bytes);
  std::weak_ptr<Shelf> home = shelf_;
  return Frame(buf.release(), [home](std::vector<uint8_t>* v) {
    std::unique_ptr<std::vector<uint8_t>> owned(v);
    auto shelf = home.lock();
    if (!shelf) return;
    std::lock_guard lock(shelf->mu);
    // The newest stay: a size no longer asked for leaves the shelf as new frames come back.
    auto& free = shelf->free;
    while (!free.empty() && (free.size() >= kKept || shelf->bytes + owned->size() > kKeptBytes)) {
      shelf->bytes -= free.front()->size();
      free.erase(free.begin());
    }
    if (owned->size() > kKeptBytes) return;
    shelf->bytes += owned->size();
    free.push_back(std::move(owned));
  });
}

FramePool::Frame makeFrame(FramePool& pool, int width, int height, uint64_t userId, int32_t streamId,
                           VideoFrameDesc* desc) {
  describe(width, height, desc);
  const uint8_t luma = sim::memberLuma(userId, streamId);
  const uint8_t u = static_cast<uint8_t>(userId * 7 + static_cast<uint32_t>(streamId));
  const size_t total = frameBytes(*desc);
  FramePool::Frame frame = pool.take(total);
  uint8_t* p = frame->data();
  std::memset(p, luma, static_cast<size_t>(desc->offsets[1]));
  std::memset(p + desc->offsets[1], u, static_cast<size_t>(desc->offsets[2] - desc->offsets[1]));
  std::memset(p + desc->offsets[2], 255 - u, total - static_cast<size_t>(desc->offsets[2]));
  return frame;
}

FramePool::Frame scaleFrame(FramePool& pool, const uint8_t* src, const VideoFrameDesc& sd, int width,
                            int height, VideoFrameDesc* desc) {
  describe(width, height, desc);
  FramePool::Frame frame = pool.take(frameBytes(*desc));
  std::vector<int> column;  // source column of each destination column
  for (int p = 0; p < 3; ++p) {
    const int dw = p == 0 ? width : (width + 1) / 2;
    const int dh = p == 0 ? height : (height + 1) / 2;
    const int sw = p == 0 ? sd.width : (sd.width + 1) / 2;
    const int sh = p == 0 ? sd.height : (sd.height + 1) / 2;
    column.resize(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x) column[static_cast<size_t>(x)] = x * sw / dw;
    const int* cols = column.data();
    const uint8_t* last = nullptr;  // the source row the previous destination row came from
    for (int y = 0; y < dh; ++y) {
      const uint8_t* srow = src + sd.offsets[p] + static_cast<size_t>(y * sh / dh) * sd.strides[p];
      uint8_t* drow = frame->data() + desc->offsets[p] + static_cast<size_t>(y) * desc->strides[p];
      if (srow == last) {
        std::memcpy(drow, drow - desc->strides[p], static_cast<size_t>(dw));
      } else {
        for (int x = 0; x < dw; ++x) drow[x] = srow[cols[x]];
      }
      last = srow;
    }
  }
  return frame;
}

std::vector<uint8_t> packI420(const uint8_t* const planes[3], const int strides[3], int width, int height,
                              VideoFrameDesc* desc) {
  describe(width, height, desc);
  std::vector<uint8_t> buf(frameBytes(*desc));
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? width : (width + 1) / 2;
    const int h = p == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < h; ++y)
      std::memcpy(buf.data() + desc->offsets[p] + static_cast<size_t>(y) * desc->strides[p],
                  planes[p] + static_cast<size_t>(y) * strides[p], static_cast<size_t>(w));
  }
  return buf;
}

void stampTag(uint8_t* data, const VideoFrameDesc& desc, const sim::FrameTag& tag) {
  if (desc.width < kTagSize) return;
  uint8_t* p = data + desc.offsets[0];
  std::memcpy(p, kTagMagic, 4);
  std::memcpy(p + 4, &tag.userId, 8);
  std::memcpy(p + 12, &tag.streamId, 4);
  std::memcpy(p + 16, &tag.sequence, 4);
  std::memcpy(p + 20, &tag.captureNs, 8);
}

}  // namespace orvortc::simimpl

namespace orvortc::sim {

using simimpl::kTagMagic;
using simimpl::kTagSize;

uint8_t memberLuma(uint64_t userId, int32_t streamId) {
  const uint64_t h = (userId ^ (userId >> 29)) * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(streamId) * 40503u;
  return static_cast<uint8_t>(16 + (h >> 40) % 220);
}

bool readFrameTag(const uint8_t* data, int length, const VideoFrameDesc* desc, FrameTag* out) {
  if (!data || !desc || !out || desc->type != kVideoFrameTypeI420 || desc->width < kTagSize ||
      desc->offsets[0] < 0 || desc->offsets[0] + kTagSize > length)
    return false;
  const uint8_t* p = data + desc->offsets[0];
  if (std::memcmp(p, kTagMagic, 4) != 0) return false;
  std::memcpy(&out->userId, p + 4, 8);
  std::memcpy(&out->streamId, p + 12, 4);
  std::memcpy(&out->sequence, p + 16, 4);
  std::memcpy(&out->captureNs, p + 20, 8);
  return true;
}

void profileSize(int profileType, int* width, int* height) {
  simimpl::profileSize(profileType, width, height);
}

}  // namespace orvortc::sim
