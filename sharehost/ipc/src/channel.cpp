#include "ipc/channel.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "voz/trace.h"

namespace ipc {

namespace {

// Names are formatted into 1024 bytes with truncation.
std::string formatName(const char* fmt, const std::string& base) {
  char buf[1024];
  std::snprintf(buf, sizeof(buf), fmt, base.c_str());
  return buf;
}

bool validHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Header fields of the mapping.
constexpr std::size_t kFreeHead = 0, kFreeTail = 4, kFreeFlag = 8;
constexpr std::size_t kFilledHead = 12, kFilledTail = 16, kFilledFlag = 20;
constexpr std::size_t kLinks = 24;

std::atomic_ref<int32_t> field32(uint8_t* base, std::size_t off) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(base + off));
}
void clearFlag(uint8_t* base, std::size_t off) {
  std::atomic_ref<uint8_t>(base[off]).exchange(0);
}

}  // namespace

// ---- NamedEvent ----

bool NamedEvent::create(const std::string& name) {
  close();
  name_ = name;
  handle_ = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  if (!validHandle(handle_)) {
    handle_ = nullptr;
    return false;
  }
  return true;
}

void NamedEvent::close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
  name_.clear();
}

void NamedEvent::set() {
  if (handle_) SetEvent(handle_);
}

uint32_t NamedEvent::wait(uint32_t timeoutMs) {
  if (!handle_) return WAIT_FAILED;
  return WaitForSingleObject(handle_, timeoutMs);
}

// ---- SharedMemory ----

void* SharedMemory::create(const std::string& name, std::size_t size) {
  size_ = size;
  createdNew_ = false;
  handle_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                               static_cast<DWORD>(size), name.c_str());
  if (!validHandle(handle_)) {
    handle_ = nullptr;
    return nullptr;
  }
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  view_ = MapViewOfFile(handle_, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (!view_) {
    close();
    return nullptr;
  }
  // A mapping that someone else created is live: wiping it would lose its lists and packets. One
  // created here is backed by the paging file and reads as zeros already; writing them again would
  // touch every page of a frame channel (tens of megabytes) at each start.
  if (!existed) createdNew_ = true;
  return view_;
}

void* SharedMemory::open(const std::string& name, std::size_t size) {
  size_ = size;
  createdNew_ = false;
  handle_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  if (!validHandle(handle_)) {
    handle_ = nullptr;
    return nullptr;
  }
  view_ = MapViewOfFile(handle_, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (!view_) {
    close();
    return nullptr;
  }
  return view_;
}

void SharedMemory::close() {
  if (view_) UnmapViewOfFile(view_);
  if (handle_) CloseHandle(handle_);
  view_ = nullptr;
  handle_ = nullptr;
  size_ = 0;
}

// ---- ChannelCore ----

struct ChannelCore::ListRef {
  std::size_t head, tail, flag;
};
namespace {
constexpr std::size_t kFreeList[3] = {kFreeHead, kFreeTail, kFreeFlag};
constexpr std::size_t kFilledList[3] = {kFilledHead, kFilledTail, kFilledFlag};
}  // namespace

ChannelCore::ChannelCore(int role, int slots, std::size_t slotSize)
    : role_(role), slots_(slots), slotSize_(slotSize) {}

ChannelCore::~ChannelCore() {
  close();
  if (bool* flag = destroyed_.load()) *flag = true;
}

int32_t* ChannelCore::link(int i) const {
  return reinterpret_cast<int32_t*>(header_ + kLinks + 12 * std::size_t(i));
}

uint8_t* ChannelCore::slot(int i) const {
  return header_ + slotsOffset(slots_) + slotSize_ * std::size_t(i);
}

bool ChannelCore::lock() {
  const DWORD r = WaitForSingleObject(listLock_, INFINITE);
  // An abandoned lock (its holder died) is ours now; the index checks catch a half-done change.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void ChannelCore::unlock() { ReleaseMutex(listLock_); }

void ChannelCore::corrupted() {
  // Indices outside the table: never follow them; the channel is unusable from here on.
  wake();
}

int ChannelCore::takeHead(const ListRef& l) {
  const int32_t h = field32(header_, l.head).load();
  if (h == -1) {
    clearFlag(header_, l.flag);
    return -1;
  }
  if (h < 0 || h >= slots_) return -2;
  const int32_t next = std::atomic_ref<int32_t>(link(h)[0]).load();
  if (next < -1 || next >= slots_ || next == h) return -2;
  int32_t expected = h;
  field32(header_, l.tail).compare_exchange_strong(expected, -1);
  expected = h;
  const bool taken = field32(header_, l.head).compare_exchange_strong(expected, next);
  clearFlag(header_, l.flag);
  return taken ? h : -1;
}

bool ChannelCore::append(const ListRef& l, int x) {
  int32_t* lx = link(x);
  std::atomic_ref<int32_t>(lx[1]).store(-1);
  std::atomic_ref<int32_t>(lx[0]).store(-1);
  const int32_t t = field32(header_, l.tail).load();
  if (t < -1 || t >= slots_ || t == x) return false;
  std::atomic_ref<int32_t>(lx[1]).store(t);
  int32_t expected = -1;
  field32(header_, l.head).compare_exchange_strong(expected, x);
  expected = t;
  if (field32(header_, l.tail).compare_exchange_strong(expected, x) && t >= 0)
    std::atomic_ref<int32_t>(link(t)[0]).store(x);
  clearFlag(header_, l.flag);
  return true;
}

bool ChannelCore::open(const std::string& name) {
  if (!available_.create(formatName("%s_evt_avl", name)) ||
      !filled_.create(formatName("%s_evt_fld", name))) {
    close();
    return false;
  }
  listLock_ = CreateMutexA(nullptr, FALSE, formatName("%s_mtx", name).c_str());
  if (!validHandle(listLock_)) {
    listLock_ = nullptr;
    close();
    return false;
  }
  // Holding the list lock while opening or creating means a second opener always finds the
  // mapping initialised.
  if (!lock()) {
    close();
    return false;
  }
  const std::string shm = formatName("%s_shm", name);
  const std::size_t size = mappingSize(slots_, slotSize_);
  void* view = memory_.open(shm, size);
  if (!view) {
    // The first end to open a channel finds no mapping and creates it: that is the usual case,
    // worth a line only when looking closely. Any other error is worth a warning.
    const DWORD err = GetLastError();
    const int level = err == ERROR_FILE_NOT_FOUND ? 4 : 2;
    if (voz::traceEnabled(level))
      voz::trace(level, "[screen] ipc::channel::open, no mapping to open, err=" + std::to_string(err) +
                            ", name=" + shm + ", creating it");
    view = memory_.create(shm, size);
  }
  if (!view) {
    unlock();
    close();
    return false;
  }
  header_ = static_cast<uint8_t*>(view);
  if (memory_.createdNew()) {
    for (int i = 0; i < slots_; ++i) {
      int32_t* l = link(i);
      l[0] = i + 1;
      l[1] = i - 1;
      l[2] = i;
    }
    link(slots_ - 1)[0] = -1;
    field32(header_, kFreeHead).exchange(0);
    field32(header_, kFreeTail).exchange(slots_ - 1);
    clearFlag(header_, kFreeFlag);
    field32(header_, kFilledHead).exchange(-1);
    field32(header_, kFilledTail).exchange(-1);
    clearFlag(header_, kFilledFlag);
  }
  unlock();
  return true;
}

bool ChannelCore::put(const Fill& fill, bool overwrite) {
  if (role_ != 1 || header_ == nullptr) return false;
  const ListRef freeList{kFreeList[0], kFreeList[1], kFreeList[2]};
  const ListRef filledList{kFilledList[0], kFilledList[1], kFilledList[2]};
  if (!lock()) return false;
  int x = takeHead(freeList);
  if (x == -1 && overwrite) x = takeHead(filledList);  // the oldest unread packet is dropped
  unlock();
  if (x == -2) {
    corrupted();
    return false;
  }
  if (x < 0) return false;
  if (fill) fill(slot(x));
  if (!lock()) return false;
  const bool ok = append(filledList, x);
  unlock();
  if (!ok) {
    corrupted();
    return false;
  }
  filled_.set();
  return true;
}

bool ChannelCore::wait_for(const Fill& fill, bool overwrite, int timeoutMs) {
  for (;;) {
    if (closed_.load()) {
      waiters_.store(0);
      // The events wake one waiter each: the signal goes on to this object's next one.
      available_.set();
      return false;
    }
    if (put(fill, overwrite)) {
      waiters_.store(0);
      return true;
    }
    if (closed_.load()) {
      waiters_.store(0);
      available_.set();
      return false;
    }
    int32_t seen = kWaiterLimit;
    waiters_.compare_exchange_strong(seen, 0);
    waiters_.fetch_add(1);
    if (available_.handle() && available_.wait(static_cast<uint32_t>(timeoutMs)) == WAIT_OBJECT_0)
      continue;
    if (timeoutMs != -1) return false;
  }
}

bool ChannelCore::get(const Handler& handler, int timeoutMs) {
  if (role_ != 0 || header_ == nullptr) return false;
  const ListRef freeList{kFreeList[0], kFreeList[1], kFreeList[2]};
  const ListRef filledList{kFilledList[0], kFilledList[1], kFilledList[2]};
  for (;;) {
    if (!lock()) return false;
    const int x = takeHead(filledList);
    unlock();
    if (x == -2) {
      corrupted();
      return false;
    }
    if (x >= 0) {
      if (handler) {
        bool destroyed = false;
        destroyed_.store(&destroyed);
        handler(slot(x));
        if (destroyed) return true;  // the object went away inside the handler
        destroyed_.store(nullptr);
      }
      if (header_ == nullptr || !lock()) return true;
      const bool ok = append(freeList, x);
      unlock();
      if (!ok) {
        corrupted();
        return true;
      }
      available_.set();
      return true;
    }
    if (!filled_.handle()) return false;
    if (filled_.wait(static_cast<uint32_t>(timeoutMs)) != WAIT_OBJECT_0) return false;
    if (closed_.load()) {
      filled_.set();  // for the next waiter, as in wait_for
      return false;
    }
  }
}

void ChannelCore::wake() {
  if (!closed_.exchange(true)) {
    filled_.set();
    available_.set();
  }
}

void ChannelCore::close() {
  wake();
  filled_.close();
  available_.close();
  memory_.close();
  header_ = nullptr;
  if (listLock_) CloseHandle(listLock_);
  listLock_ = nullptr;
}

// ---- ChannelReader ----

void ChannelReader::startCore(std::shared_ptr<ChannelCore> core, ChannelCore::Handler handler) {
  core_ = std::move(core);
  thread_ = std::thread([this, c = core_, h = std::move(handler)] {
    while (!stop_.load()) {
      if (!c->get(h, -1) && c->closed()) break;
    }
  });
}

void ChannelReader::stop() {
  stop_.store(true);
  if (core_ && !core_->closed()) core_->wake();
  if (thread_.joinable()) {
    try {
      thread_.join();
    } catch (...) {
    }
  }
  core_.reset();
}

}  // namespace ipc
