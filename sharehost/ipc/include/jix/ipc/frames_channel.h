// The frame channel of a host: 3 slots of 1920x1080x4 bytes (K = 0) or 2 slots of 3840x2160x4
// bytes (K = 1). The host writes with overwrite (a slow reader loses the oldest unread frame).
//
// Threading: putFrame from any thread of the writing process; startReading calls the handler on
// the reader's own thread; close() from any thread but that one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ipc/channel.h"
#include "jix/ipc/frame_base.h"

namespace jix::ipc {

// Copies pixel data into a slot. A slot is written once and read by another process, and the
// ring of slots is larger than the caches: from kStreamingCopyMin bytes on, the copy writes
// whole lines past the caches instead of first reading every line of the slot into them.
inline constexpr std::size_t kStreamingCopyMin = 1u << 20;
void copyFrameData(uint8_t* dst, const uint8_t* src, std::size_t n);

namespace testing {
// TEST API: a frame reader calls the hook with its slot's record once the record passed the
// reader's check and before the handler runs, as a host that rewrites the slot then would.
using FrameCheckedHook = void (*)(FrameBase& slot);
void setFrameCheckedHook(FrameCheckedHook hook);
FrameCheckedHook frameCheckedHook();
}  // namespace testing

class IFramesIpcChannel {
 public:
  using Fill = std::function<void(FrameBase&)>;
  // record: the reader's own copy of the slot's record, taken once and checked; pixels: the slot's
  // pixel area, record.size bytes of which lie inside the slot. The host may rewrite the slot at
  // any time: a handler never reads the record from the slot.
  using Handler = std::function<void(const FrameBase& record, const uint8_t* pixels)>;
  virtual ~IFramesIpcChannel() = default;
  // Publishes one frame; fill receives the slot's record with size = capacity. The name is not
  // stored. False without a channel or when no slot came free within a 1000 ms wait.
  virtual bool putFrame(const std::string& name, Fill fill) = 0;
  // Reads frames on a thread of its own; records whose size exceeds the capacity are skipped.
  virtual bool startReading(Handler handler) = 0;
  virtual void close() = 0;
  // Capacity of the pixel area of one slot.
  [[nodiscard]] virtual uint32_t capacity() const = 0;
};

// A copy of a record that another process may be writing, taken once: the compiler may not read
// the record again in the copy's place.
inline FrameBase copyRecord(const FrameBase& shared) {
  FrameBase copy;
  std::memcpy(&copy, &shared, sizeof copy);
  asm volatile("" : : "r"(&copy) : "memory");
  copy.address = kFrameDataOffset;
  return copy;
}

template <int K>
class CFramesIpcChannel final : public IFramesIpcChannel {
 public:
  static constexpr std::size_t kCapacity = K == 0 ? kFrameCapacity1080p : kFrameCapacity4k;
  static constexpr int kSlots = K == 0 ? kFrameSlots1080p : kFrameSlots4k;
  using Channel = ::ipc::channel<FrameHolder<kCapacity>, kSlots>;

  ~CFramesIpcChannel() override { close(); }

  // Writing end (the host).
  bool open(const std::string& name) { return openAs(name, 1); }
  // Reading end (the parent).
  bool openReading(const std::string& name) { return openAs(name, 0); }

  bool putFrame(const std::string& /*name*/, Fill fill) override {
    auto ch = channel_;
    if (!ch) return false;
    return ch->wait_for(
        [&fill](typename Channel::Packet& p) {
          p.payload.base.size = static_cast<uint32_t>(kCapacity);
          p.payload.base.address = kFrameDataOffset;
          if (fill) fill(p.payload.base);
        },
        true, 1000);
  }

  bool startReading(Handler handler) override {
    if (!channel_) return false;
    reader_.start<FrameHolder<kCapacity>, kSlots>(
        channel_, [h = std::move(handler)](typename Channel::Packet& p) {
          FrameBase& slot = p.payload.base;
          const FrameBase record = copyRecord(slot);
          if (record.size > kCapacity) return;
          if (auto hook = testing::frameCheckedHook()) hook(slot);
          if (h) h(record, frameData(slot));
        });
    return true;
  }

  void close() override {
    reader_.stop();
    if (channel_ && !channel_->closed()) channel_->wake();
    channel_.reset();
  }

  [[nodiscard]] uint32_t capacity() const override { return static_cast<uint32_t>(kCapacity); }
  std::shared_ptr<Channel> channel() const { return channel_; }

 private:
  bool openAs(const std::string& name, int role) {
    auto ch = std::make_shared<Channel>(role);
    if (!ch->open(name)) return false;
    channel_ = std::move(ch);
    return true;
  }
  std::shared_ptr<Channel> channel_;
  ::ipc::ChannelReader reader_;
};

}  // namespace jix::ipc
