// The registry is one segment "/<namespace>.windows" of fixed entries written under a sequence
// count by the entry's owner; each window's pixels live in "/<namespace>.win.<handle>". Every
// segment is created 0600 and a segment that is not the user's own, or that others may read or
// write, is refused. Entries of processes that are gone are ignored and reused.
#include "window_registry.h"

#include "win32/crossproc_test.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <chrono>

namespace qev::win32::registry {
namespace {

constexpr uint32_t kMagic = 0x51455753;  // "QEWS": entries owned by one 64-bit word
constexpr int kEntries = 512;

struct Entry {
  std::atomic<uint32_t> seq;     // odd while the owner writes
  std::atomic<uint64_t> owner;   // process id << 32 | handle, taken and given back whole; 0: free
  int32_t left, top, right, bottom;
  int32_t width, height;
};

uint64_t ownerWord(int32_t pid, uint32_t handle) { return (uint64_t{static_cast<uint32_t>(pid)} << 32) | handle; }
int32_t pidOf(uint64_t owner) { return static_cast<int32_t>(owner >> 32); }
uint32_t handleOf(uint64_t owner) { return static_cast<uint32_t>(owner); }

struct Table {
  std::atomic<uint32_t> magic;
  std::atomic<uint32_t> unused;
  Entry entries[kEntries];
};

struct PixelsHeader {
  std::atomic<uint32_t> seq;
  int32_t width;
  int32_t height;
  int32_t pad;
};

std::string prefix() {
  const char* ns = std::getenv("QEV_WIN32_NAMESPACE");
  std::string out = "/";
  if (ns != nullptr && *ns != '\0') {
    out += ns;
  } else {
    out += "qev-w32-";
    out += std::to_string(getuid());
  }
  return out;
}

// Named by owner and handle: a handle value may come back in a later process, whose picture must
// not share a name with a dead one's that is being removed.
std::string pixelsName(int32_t pid, uint32_t handle) {
  char name[32];
  std::snprintf(name, sizeof name, "%d.%x", pid, handle);
  return prefix() + ".win." + name;
}

// Only the user's own segment, closed to everyone else.
bool ownedPrivately(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool alive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

Table* table() {
  static Table* t = [] () -> Table* {
    const int fd = shm_open((prefix() + ".windows").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (!ownedPrivately(fd) || fstat(fd, &st) != 0 ||
        (st.st_size < static_cast<off_t>(sizeof(Table)) && ftruncate(fd, sizeof(Table)) != 0)) {
      close(fd);
      return nullptr;
    }
    void* p = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    auto* table = static_cast<Table*>(p);
    uint32_t zero = 0;
    table->magic.compare_exchange_strong(zero, kMagic);  // a new segment is all zero
    return table->magic.load() == kMagic ? table : nullptr;
  }();
  return t;
}

// This process's published windows: their entries and pixel segments.
struct Mine {
  Entry* entry = nullptr;
  void* map = nullptr;
  std::size_t size = 0;
};

struct Local {
  std::mutex mu;
  std::map<uint32_t, Mine> windows;
};

Local& local() {
  static auto* l = new Local;
  return *l;
}

uint32_t value(HWND w) { return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(w)); }

void dropLocked(uint32_t handle, Mine& m) {
  uint64_t mine = ownerWord(getpid(), handle);
  if (m.entry != nullptr) m.entry->owner.compare_exchange_strong(mine, 0);
  if (m.map != nullptr) munmap(m.map, m.size);
  shm_unlink(pixelsName(getpid(), handle).c_str());
}

void withdrawAll() {
  Local& l = local();
  std::lock_guard hold(l.mu);
  for (auto& [h, m] : l.windows) dropLocked(h, m);
  l.windows.clear();
}

// Takes a free entry; on the way, entries of processes that are gone are freed and their pictures
// removed (a killed process could not withdraw them).
Entry* claim(Table* t, uint32_t handle) {
  const uint64_t mine = ownerWord(getpid(), handle);
  Entry* got = nullptr;
  for (Entry& e : t->entries) {
    uint64_t o = e.owner.load();
    if (o != 0 && !alive(pidOf(o))) {
      if (e.owner.compare_exchange_strong(o, 0)) shm_unlink(pixelsName(pidOf(o), handleOf(o)).c_str());
      o = e.owner.load();
    }
    if (got == nullptr && o == 0 && e.owner.compare_exchange_strong(o, mine)) got = &e;
  }
  return got;
}

}  // namespace

void publish(HWND window, const RECT& rect, const qev::win32::surface::Picture& picture) {
  Table* t = table();
  if (t == nullptr || picture.width <= 0 || picture.height <= 0) return;
  const uint32_t handle = value(window);
  Local& l = local();
  std::lock_guard hold(l.mu);
  static const bool cleanup = [] { return std::atexit(withdrawAll) == 0; }();
  (void)cleanup;
  Mine& m = l.windows[handle];
  // The segment only grows: a reader that mapped it earlier never reads past its end.
  const std::size_t size = sizeof(PixelsHeader) + static_cast<std::size_t>(picture.width) * picture.height * 4;
  if (m.map == nullptr || m.size < size) {
    if (m.map != nullptr) munmap(m.map, m.size);
    m.map = nullptr;
    const int fd = shm_open(pixelsName(getpid(), handle).c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return;
    if (!ownedPrivately(fd) || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      close(fd);
      return;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return;
    m.map = p;
    m.size = size;
  }
  auto* head = static_cast<PixelsHeader*>(m.map);
  head->seq.fetch_add(1);
  head->width = picture.width;
  head->height = picture.height;
  std::memcpy(reinterpret_cast<unsigned char*>(head + 1), picture.px.data(), picture.px.size() * 4);
  head->seq.fetch_add(1);

  if (m.entry == nullptr || m.entry->owner.load() != ownerWord(getpid(), handle)) m.entry = claim(t, handle);
  if (m.entry == nullptr) return;
  Entry& e = *m.entry;
  e.seq.fetch_add(1);
  e.left = rect.left, e.top = rect.top, e.right = rect.right, e.bottom = rect.bottom;
  e.width = picture.width, e.height = picture.height;
  e.seq.fetch_add(1);
}

void withdraw(HWND window) {
  Local& l = local();
  std::lock_guard hold(l.mu);
  auto it = l.windows.find(value(window));
  if (it == l.windows.end()) return;
  dropLocked(it->first, it->second);
  l.windows.erase(it);
}

bool lookup(HWND window, DWORD* pid, RECT* rect) {
  Table* t = table();
  const uint32_t handle = value(window);
  if (t == nullptr || handle == 0) return false;
  for (Entry& e : t->entries) {
    const uint64_t o = e.owner.load();
    if (o == 0 || handleOf(o) != handle) continue;
    const int32_t owner = pidOf(o);
    if (owner == getpid() || !alive(owner)) return false;
    for (int tries = 0; tries < 100; ++tries) {
      const uint32_t s0 = e.seq.load();
      const RECT r{e.left, e.top, e.right, e.bottom};
      if ((s0 & 1) != 0 || e.seq.load() != s0) {
        std::this_thread::yield();  // the owner is writing: a moment later
        continue;
      }
      if (e.owner.load() != o) return false;
      if (pid != nullptr) *pid = static_cast<DWORD>(owner);
      if (rect != nullptr) *rect = r;
      return true;
    }
    return false;
  }
  return false;
}

bool read(HWND window, qev::win32::surface::Picture& out) {
  DWORD pid = 0;
  if (!lookup(window, &pid, nullptr)) return false;
  const int fd = shm_open(pixelsName(static_cast<int32_t>(pid), value(window)).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat st {};
  if (!ownedPrivately(fd) || fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(PixelsHeader))) {
    close(fd);
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return false;
  const auto* head = static_cast<const PixelsHeader*>(p);
  bool ok = false;
  // A picture being written is read again a moment later (bounded: about 0.2 s).
  for (int tries = 0; tries < 1000 && !ok; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const uint32_t s0 = head->seq.load();
    if ((s0 & 1) != 0) continue;
    const int w = head->width, h = head->height;
    if (w <= 0 || h <= 0 || sizeof(PixelsHeader) + static_cast<std::size_t>(w) * h * 4 > size) break;
    out.width = w;
    out.height = h;
    out.px.resize(static_cast<std::size_t>(w) * h);
    std::memcpy(out.px.data(), head + 1, out.px.size() * 4);
    ok = head->seq.load() == s0;
  }
  munmap(p, size);
  return ok;
}

}  // namespace qev::win32::registry

void qev::win32::desktop::removeWindowRegistry() {
  shm_unlink((qev::win32::registry::prefix() + ".windows").c_str());
}
