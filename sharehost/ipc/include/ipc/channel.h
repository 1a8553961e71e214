// One-way packet channel between two processes over a named shared mapping: N equal slots, a free
// list and a filled list, and two named auto-reset events ("a slot was freed", "a slot was
// filled"). Whichever process opens a name first creates and initialises the mapping.
//
// Mapping layout (fixed, little-endian): free head/tail int32 at 0/4, free flag byte at 8,
// filled head/tail at 12/16, filled flag at 20, link table of N {next, prev, index} int32 at 24,
// slots from L = round8(24 + 12N), each a whole packet (40-byte header + payload).
//
// List changes are serialised by a named mutex ("<name>_mtx") shared by both processes and all
// threads, so a take and an append on a one-element list, or two writer threads, never lose a
// slot; every index read from the mapping is range-checked and a bad one closes the channel.
//
// Threading: distinct objects safe, shared objects safe for put/wait_for from several threads of
// the writing process and for one get caller in the reading process. close() must not run while
// another thread is inside put, wait_for or get of the same object: set the closed flag and signal
// (wake()) first. Handlers run on the caller's thread, inside get.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "jix/ipc/packet.h"

namespace ipc {

using Handle = void*;

// A named auto-reset event; destruction closes the handle and clears the name.
class NamedEvent {
 public:
  NamedEvent() = default;
  ~NamedEvent() { close(); }
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  bool create(const std::string& name);
  void close();
  void set();
  // WAIT_OBJECT_0 (0) when signalled, another code otherwise.
  uint32_t wait(uint32_t timeoutMs);
  [[nodiscard]] Handle handle() const { return handle_; }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  Handle handle_ = nullptr;
  std::string name_;
};

// A named page-file mapping and its view.
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory() { close(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the mapping or joins an existing one; createdNew() tells which. Returns the view or
  // null. Only a really new mapping is zero-filled.
  void* create(const std::string& name, std::size_t size);
  void* open(const std::string& name, std::size_t size);
  void close();
  [[nodiscard]] void* view() const { return view_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool createdNew() const { return createdNew_; }

 private:
  Handle handle_ = nullptr;
  void* view_ = nullptr;
  std::size_t size_ = 0;
  bool createdNew_ = false;
};

// The untyped channel: slots are raw bytes. ipc::channel<T, N> is its typed face.
class ChannelCore {
 public:
  using Fill = std::function<void(uint8_t* slot)>;
  using Handler = std::function<void(uint8_t* slot)>;

  static constexpr std::size_t slotsOffset(int n) { return (24 + 12 * std::size_t(n) + 7) & ~std::size_t{7}; }
  static constexpr std::size_t mappingSize(int n, std::size_t slotSize) {
    return slotsOffset(n) + slotSize * std::size_t(n);
  }

  ChannelCore(int role, int slots, std::size_t slotSize);
  ~ChannelCore();
  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;

  [[nodiscard]] bool open(const std::string& name);
  [[nodiscard]] bool put(const Fill& fill, bool overwrite);
  // Blocking put: retries after each freed slot, at most timeoutMs per wait (-1: until the channel
  // closes). Every failed try counts one waiter (reset at kWaiterLimit, and to 0 when the call ends
  // by a put or the closed flag).
  [[nodiscard]] bool wait_for(const Fill& fill, bool overwrite, int timeoutMs);
  static constexpr int32_t kWaiterLimit = 500000;
  [[nodiscard]] int32_t waiters() const { return waiters_.load(); }
  void setWaitersForTest(int32_t n) { waiters_.store(n); }
  [[nodiscard]] bool get(const Handler& handler, int timeoutMs);
  void close();
  // Sets the closed flag and signals both events, without releasing anything. The events are
  // auto-reset: each waiter of this object that wakes to the closed flag signals again, so the
  // waits of every thread end.
  void wake();
  [[nodiscard]] bool closed() const { return closed_.load(); }
  [[nodiscard]] bool mapped() const { return header_ != nullptr; }
  [[nodiscard]] int role() const { return role_; }
  [[nodiscard]] int slots() const { return slots_; }
  [[nodiscard]] std::size_t slotSize() const { return slotSize_; }
  [[nodiscard]] uint8_t* mappingBase() const { return header_; }  // for tests and diagnostics

 private:
  struct ListRef;
  int takeHead(const ListRef& list);           // -1 nothing taken, -2 corrupted mapping
  bool append(const ListRef& list, int link);  // false on a corrupted mapping
  bool lock();
  void unlock();
  void corrupted();
  int32_t* link(int i) const;
  uint8_t* slot(int i) const;

  const int role_;
  const int slots_;
  const std::size_t slotSize_;
  SharedMemory memory_;
  uint8_t* header_ = nullptr;
  NamedEvent filled_;
  NamedEvent available_;
  Handle listLock_ = nullptr;
  std::atomic<bool> closed_{false};
  std::atomic<int32_t> waiters_{0};
  std::atomic<bool*> destroyed_{nullptr};
};

// Typed channel of packets jix::ipc::packet<T> with N slots. role 1: writing end, 0: reading end.
template <class T, int N>
class channel {
 public:
  using Packet = jix::ipc::packet<T>;
  using Fill = std::function<void(Packet&)>;
  using Handler = std::function<void(Packet&)>;
  static constexpr std::size_t kSlotSize = sizeof(Packet);
  static constexpr std::size_t kSlotsOffset = ChannelCore::slotsOffset(N);
  static constexpr std::size_t kMappingSize = ChannelCore::mappingSize(N, kSlotSize);

  explicit channel(int role) : core_(role, N, kSlotSize) {}

  [[nodiscard]] bool open(const std::string& name) { return core_.open(name); }
  [[nodiscard]] bool put(Fill fill, bool overwrite) { return core_.put(wrap(std::move(fill)), overwrite); }
  [[nodiscard]] bool wait_for(Fill fill, bool overwrite, int timeoutMs) {
    return core_.wait_for(wrap(std::move(fill)), overwrite, timeoutMs);
  }
  [[nodiscard]] bool get(Handler handler, int timeoutMs) {
    ChannelCore::Handler h;
    if (handler) h = [hd = std::move(handler)](uint8_t* s) { hd(*reinterpret_cast<Packet*>(s)); };
    return core_.get(h, timeoutMs);
  }
  void close() { core_.close(); }
  void wake() { core_.wake(); }
  [[nodiscard]] bool closed() const { return core_.closed(); }
  ChannelCore& core() { return core_; }

 private:
  static ChannelCore::Fill wrap(Fill fill) {
    if (!fill) return {};
    return [f = std::move(fill)](uint8_t* s) { f(*reinterpret_cast<Packet*>(s)); };
  }
  ChannelCore core_;
};

// Reads one channel on a thread of its own until stopped. stop() must not be called from inside
// the handler. Destroy only from a thread other than the reading one.
class ChannelReader {
 public:
  ChannelReader() = default;
  ~ChannelReader() { stop(); }
  ChannelReader(const ChannelReader&) = delete;
  ChannelReader& operator=(const ChannelReader&) = delete;

  template <class T, int N>
  void start(std::shared_ptr<channel<T, N>> ch, typename channel<T, N>::Handler handler) {
    stop();
    stop_.store(false);
    if (!ch) return;
    std::shared_ptr<ChannelCore> core(ch, &ch->core());
    ChannelCore::Handler h = [hd = std::move(handler)](uint8_t* s) {
      hd(*reinterpret_cast<typename channel<T, N>::Packet*>(s));
    };
    startCore(std::move(core), std::move(h));
  }
  void stop();

 private:
  void startCore(std::shared_ptr<ChannelCore> core, ChannelCore::Handler handler);
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::shared_ptr<ChannelCore> core_;
};

// The five channels of a host.
using CommandChannel = channel<jix::ipc::Command, jix::ipc::kCommandSlots>;
using EventChannel = channel<jix::ipc::Event, jix::ipc::kEventSlots>;
using LogChannel = channel<jix::ipc::Chunk<512>, jix::ipc::kLogSlots>;
using FrameChannel1080p =
    channel<jix::ipc::FrameHolder<jix::ipc::kFrameCapacity1080p>, jix::ipc::kFrameSlots1080p>;
using FrameChannel4k =
    channel<jix::ipc::FrameHolder<jix::ipc::kFrameCapacity4k>, jix::ipc::kFrameSlots4k>;

static_assert(CommandChannel::kSlotsOffset == 408 && CommandChannel::kMappingSize == 34712);
static_assert(LogChannel::kSlotsOffset == 3624 && LogChannel::kMappingSize == 169224);
static_assert(FrameChannel1080p::kSlotsOffset == 64 && FrameChannel1080p::kMappingSize == 24883624);
static_assert(FrameChannel4k::kSlotsOffset == 48 && FrameChannel4k::kMappingSize == 66355488);

}  // namespace ipc
