// Frames: a pixel format (jix::FrameFormat), a byte buffer that owns a reference-counted heap
// block or wraps memory owned by someone else, the capture time and the desktop area shown.
//
// Thread safety: a frame and a buffer are used by one thread at a time (finished frames change
// threads by swap); only a block's reference count is changed atomically, so buffers on different
// threads may share a block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "jix/ipc/frame_base.h"
#include "jix/rect.h"

namespace zaro {

// Abstract shared block.
class _SharedBase {
 public:
  virtual ~_SharedBase() = default;
  virtual uint8_t* data() = 0;
  virtual uint8_t* begin() = 0;
  virtual std::size_t size() const = 0;
  virtual int32_t addRef() = 0;
  // At zero the block destroys itself and frees its whole heap allocation.
  virtual int32_t release() = 0;
};

// Header and data bytes in one heap allocation, the data right behind the header.
class _SharedData final : public _SharedBase {
 public:
  // A block of exactly `size` data bytes with reference count 1.
  static _SharedData* create(std::size_t size);

  ~_SharedData() override;
  uint8_t* data() override { return data_; }
  uint8_t* begin() override { return data_; }
  std::size_t size() const override { return size_; }
  int32_t addRef() override;
  int32_t release() override;

  // Blocks alive in the process (tests check that a last release frees exactly once).
  static int64_t liveBlocks();

 private:
  explicit _SharedData(std::size_t size);
  uint8_t* data_;
  std::size_t size_;
  std::atomic<int32_t> refs_{1};
  [[maybe_unused]] std::size_t allocSize_;
};

}  // namespace zaro

namespace jix {

// One buffer of a possible circular chain; a lone buffer links to itself. Valid data runs from
// readPos to writePos; appends go to writePos.
class FrameBuffer {
 public:
  FrameBuffer();
  // Wraps memory the caller keeps alive; writePos at data + min(capacity, length).
  FrameBuffer(uint8_t* data, std::size_t capacity, std::size_t length);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;
  // Takes the memory, the block and the source's place in its chain; the source is left empty
  // and self-linked. chainNode and ownsChain stay with each object.
  FrameBuffer& operator=(FrameBuffer&& other) noexcept;

  // Releases the current block and owns a new one of exactly `size` bytes (old bytes not kept).
  bool allocate(std::size_t size);
  // With ownsChain: empties every other buffer of the chain and deletes those the chain created.
  // Then unlinks itself and releases its block.
  void reset();
  // Creates a heap buffer of `size` bytes owned by the chain and links it behind this one.
  FrameBuffer* appendChainNode(std::size_t size);

  [[nodiscard]] std::size_t capacity() const { return end > begin ? static_cast<std::size_t>(end - begin) : 0; }
  [[nodiscard]] std::size_t freeSpace() const { return end > writePos ? static_cast<std::size_t>(end - writePos) : 0; }
  [[nodiscard]] std::size_t length() const { return writePos > readPos ? static_cast<std::size_t>(writePos - readPos) : 0; }
  [[nodiscard]] bool linked() const { return next != this; }

  uint32_t chainNode = 0;
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
  uint8_t* readPos = nullptr;
  uint8_t* writePos = nullptr;
  bool ownsChain = true;
  zaro::_SharedBase* shared = nullptr;
  FrameBuffer* prev;
  FrameBuffer* next;

 private:
  void unlink();
  void releaseBlock();
};

// A format and a buffer.
struct FrameData {
  FrameData() = default;
  ~FrameData() { buffer.reset(); }
  FrameData(const FrameData&) = delete;
  FrameData& operator=(const FrameData&) = delete;

  FrameFormat format;
  FrameBuffer buffer;
};

// The unit that travels from a capturer to the host's frame channel. Frame operations answer 0 or
// -3 (invalid type). Created by makeScreenFrame and held by shared pointers.
class ScreenFrame {
 public:
  ScreenFrame() = default;
  virtual ~ScreenFrame();
  ScreenFrame(const ScreenFrame&) = delete;
  ScreenFrame& operator=(const ScreenFrame&) = delete;

  // Type, size and strides (a stride counts when above 0, else the type's default); empties the
  // frame and grows its block when the data no longer fits (a smaller frame keeps its block).
  virtual int setFormat(int32_t type, int32_t width, int32_t height, int32_t stride0 = 0,
                        int32_t stride1 = 0, int32_t stride2 = 0);
  // The default layout of FrameFormat::init with an optional first-plane stride, then as setFormat.
  virtual int allocate(int32_t type, int32_t width, int32_t height, int32_t stride = 0);
  // Takes the format and moves the buffer in (the frame's previous buffer is reset first).
  virtual int assign(FrameData& other);
  // Resets the buffer: the frame becomes empty.
  virtual void release();
  // Gives `dest` this frame's format and a copy of its planes, capture time and rectangle.
  virtual int copyTo(ScreenFrame& dest);
  // Exchanges formats, buffers (no pixel is copied), capture times and rectangles.
  virtual int swap(ScreenFrame& other);

  // Appends min(length, free space) bytes; nothing when length exceeds the format's data size.
  void appendData(const uint8_t* bytes, std::size_t length);

  [[nodiscard]] const FrameFormat& format() const { return data.format; }
  [[nodiscard]] uint8_t* pixels() const { return data.buffer.readPos; }
  [[nodiscard]] int32_t width() const { return data.format.width; }
  [[nodiscard]] int32_t height() const { return data.format.height; }

  FrameData data;
  int64_t captureTimeMs = 0;  // steady-clock ms (nowMs)
  Rect rect;                  // the desktop area the frame shows

 private:
  int prepare();
};

// The frame and its shared-pointer control block in one allocation.
std::shared_ptr<ScreenFrame> makeScreenFrame();

}  // namespace jix
