#include "jix/screen_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zaro {

namespace {
std::atomic<int64_t> g_liveBlocks{0};
// The data starts on a cache line: the capturers' row copies use aligned streaming stores, and
// a block 8 bytes past a 16-byte boundary would send every row the slow way.
constexpr std::size_t kDataAlign = 64;
constexpr std::size_t kHeaderBytes = (sizeof(_SharedData) + kDataAlign - 1) / kDataAlign * kDataAlign;
}  // namespace

_SharedData::_SharedData(std::size_t size)
    : data_(reinterpret_cast<uint8_t*>(this) + kHeaderBytes),
      size_(size),
      allocSize_(kHeaderBytes + size) {
  g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
}

_SharedData::~_SharedData() {
  data_ = nullptr;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

_SharedData* _SharedData::create(std::size_t size) {
  void* block = ::operator new(kHeaderBytes + size, std::align_val_t{kDataAlign});
  return new (block) _SharedData(size);
}

int32_t _SharedData::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t _SharedData::release() {
  const int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    this->~_SharedData();
    ::operator delete(static_cast<void*>(this), std::align_val_t{kDataAlign});
  }
  return left;
}

int64_t _SharedData::liveBlocks() { return g_liveBlocks.load(std::memory_order_relaxed); }

}  // namespace zaro

namespace jix {

namespace {
int32_t half(int32_t v) { return (v + 1) / 2; }  // 4:2:0 chroma of odd sizes keeps the last row
}  // namespace

FrameBuffer::FrameBuffer() : prev(this), next(this) {}

FrameBuffer::FrameBuffer(uint8_t* data, std::size_t capacity, std::size_t length)
    : begin(data),
      end(data + capacity),
      readPos(data),
      writePos(data + std::min(capacity, length)),
      prev(this),
      next(this) {}

FrameBuffer::~FrameBuffer() { reset(); }

void FrameBuffer::unlink() {
  prev->next = next;
  next->prev = prev;
  prev = next = this;
}

void FrameBuffer::releaseBlock() {
  if (shared != nullptr) shared->release();
  shared = nullptr;
  begin = end = readPos = writePos = nullptr;
}

FrameBuffer& FrameBuffer::operator=(FrameBuffer&& other) noexcept {
  if (&other == this) return *this;
  reset();
  begin = other.begin;
  end = other.end;
  readPos = other.readPos;
  writePos = other.writePos;
  shared = other.shared;
  other.begin = other.end = other.readPos = other.writePos = nullptr;
  other.shared = nullptr;
  if (other.linked()) {
    prev = other.prev;
    next = other.next;
    prev->next = this;
    next->prev = this;
    other.prev = other.next = &other;
  }
  return *this;
}

bool FrameBuffer::allocate(std::size_t size) {
  if (shared != nullptr) shared->release();
  shared = zaro::_SharedData::create(size);
  begin = readPos = writePos = shared->data();
  end = begin + size;
  return true;
}

void FrameBuffer::reset() {
  if (ownsChain) {
    while (next != this) {
      FrameBuffer* node = next;
      node->unlink();
      node->releaseBlock();
      node->ownsChain = true;
      if (node->chainNode != 0) delete node;
    }
  }
  unlink();
  releaseBlock();
  ownsChain = true;
}

FrameBuffer* FrameBuffer::appendChainNode(std::size_t size) {
  auto* node = new FrameBuffer();
  node->chainNode = 1;
  node->allocate(size);
  // Behind this buffer: between it and its successor.
  node->prev = this;
  node->next = next;
  next->prev = node;
  next = node;
  return node;
}

ScreenFrame::~ScreenFrame() { data.buffer.reset(); }

// The block kept here is this frame's alone, so its bytes may be written over: a block has one
// reference for its whole life. Buffers hand blocks on only by moving them (move assignment, swap,
// assign), copies copy bytes (copyTo), and nothing takes a second reference (addRef has no caller;
// the window-capture library, which fills a frame's buffer through the same layout, only releases
// a block and makes a new one). A buffer that wraps memory of someone else's is never a frame's
// own: such buffers live only as the source of a scaling.
int ScreenFrame::prepare() {
  FrameBuffer& b = data.buffer;
  b.readPos = b.writePos = b.begin;
  const int64_t size = data.format.dataSize();
  if (size > 0 && b.capacity() < static_cast<std::size_t>(size)) b.allocate(static_cast<std::size_t>(size));
  return 0;
}

int ScreenFrame::setFormat(int32_t type, int32_t width, int32_t height, int32_t s0, int32_t s1, int32_t s2) {
  FrameFormat& f = data.format;
  f.type = type;
  f.width = width;
  f.height = height;
  const auto pick = [](int32_t given, int32_t fallback) { return given > 0 ? given : fallback; };
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      f.stride[0] = pick(s0, width * (type <= 2 ? 3 : 4));
      f.stride[1] = 0;
      f.offset[0] = 0;
      break;
    case 7:
    case 8:
      f.stride[0] = pick(s0, width);
      f.stride[1] = pick(s1, half(width));
      f.stride[2] = pick(s2, half(width));
      f.stride[3] = 0;
      f.offset[0] = 0;
      f.offset[1] = f.stride[0] * height;
      f.offset[2] = f.offset[1] + f.stride[1] * half(height);
      break;
    case 9:
    case 10:
      f.stride[0] = pick(s0, width);
      f.stride[1] = pick(s1, half(width) * 2);
      f.stride[2] = 0;
      f.offset[0] = 0;
      f.offset[1] = f.stride[0] * height;
      break;
    default:
      f.stride[0] = 0;
      return -3;
  }
  return prepare();
}

int ScreenFrame::allocate(int32_t type, int32_t width, int32_t height, int32_t stride) {
  if (!data.format.init(type, width, height, stride)) return -3;
  return prepare();
}

int ScreenFrame::assign(FrameData& other) {
  data.format = other.format;
  data.buffer = std::move(other.buffer);
  return 0;
}

void ScreenFrame::release() { data.buffer.reset(); }

void ScreenFrame::appendData(const uint8_t* bytes, std::size_t length) {
  const int64_t size = data.format.dataSize();
  if (bytes == nullptr || size <= 0 || length > static_cast<std::size_t>(size)) return;
  FrameBuffer& b = data.buffer;
  const std::size_t n = std::min(length, b.freeSpace());
  if (n == 0) return;
  std::memcpy(b.writePos, bytes, n);
  b.writePos += n;
}

int ScreenFrame::copyTo(ScreenFrame& dest) {
  const FrameFormat& f = data.format;
  dest.setFormat(f.type, f.width, f.height, f.stride[0], f.stride[1], f.stride[2]);
  const uint8_t* src = data.buffer.readPos;
  if (src != nullptr && f.width > 0 && f.height > 0) {
    dest.appendData(src + f.offset[0], static_cast<std::size_t>(f.stride[0]) * f.height);
    for (int p = 1; p < FrameFormat::planeCount(f.type); ++p)
      dest.appendData(src + f.offset[p], static_cast<std::size_t>(f.stride[p]) * half(f.height));
  }
  dest.captureTimeMs = captureTimeMs;
  dest.rect = rect;
  return 0;
}

int ScreenFrame::swap(ScreenFrame& other) {
  if (&other == this) return 0;
  std::swap(data.format, other.data.format);
  FrameBuffer tmp;
  tmp = std::move(data.buffer);
  data.buffer = std::move(other.data.buffer);
  other.data.buffer = std::move(tmp);
  std::swap(captureTimeMs, other.captureTimeMs);
  std::swap(rect, other.rect);
  return 0;
}

std::shared_ptr<ScreenFrame> makeScreenFrame() { return std::make_shared<ScreenFrame>(); }

}  // namespace jix
