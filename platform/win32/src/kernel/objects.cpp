// Handle table, liveness checks, named objects in shared memory and the wait loop.
#include "objects.h"

#include "futex.h"
#include "win32/clock.h"
#include "win32/timed_waits.h"
#include "win32/kernel.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qev::win32::detail {

// ---- liveness ------------------------------------------------------------------------------

namespace {

// State letter and start time from a /proc/.../stat file; false when it cannot be read.
bool readStat(const char* path, char* state, std::uint64_t* start) {
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');  // the command name may hold spaces and parentheses
  if (!p) return false;
  ++p;
  unsigned long long st = 0;
  char s = 0;
  // Fields after the name: state(3) ... starttime(22).
  if (std::sscanf(p, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &s, &st) != 2) {
    return false;
  }
  *state = s;
  *start = st;
  return true;
}

}  // namespace

std::uint64_t processStartTime(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  char state = 0;
  std::uint64_t start = 0;
  if (!readStat(path, &state, &start) || state == 'Z' || state == 'X') return 0;
  return start ? start : 1;
}

bool threadAlive(int pid, int tid) {
  char path[96];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", pid, tid);
  char state = 0;
  std::uint64_t start = 0;
  return readStat(path, &state, &start) && state != 'Z' && state != 'X';
}

int currentTid() {
  thread_local const int tid = static_cast<int>(syscall(SYS_gettid));
  return tid;
}

// ---- handle table --------------------------------------------------------------------------

namespace {

struct HandleTable {
  std::mutex mutex;
  std::vector<std::shared_ptr<KObject>> slots;
  std::vector<std::uint32_t> free;
};

HandleTable& table() {
  static HandleTable* t = new HandleTable;  // handles may be closed by static destructors
  return *t;
}

// Handle values are multiples of 4 starting at 4, like Windows', and stay far below 2^31.
constexpr std::uintptr_t kMaxHandles = 1u << 24;

bool slotOf(HANDLE h, std::uint32_t* slot) {
  const auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v < 4 || v % 4 != 0 || v / 4 > kMaxHandles) return false;
  *slot = static_cast<std::uint32_t>(v / 4 - 1);
  return true;
}

// Windows closes every handle of a process when it exits; so do we on a normal exit, so that named
// objects go away at once (a killed process's counts are dropped by the next opener instead).
void closeAllHandles() {
  HandleTable& t = table();
  std::vector<std::shared_ptr<KObject>> all;
  {
    std::lock_guard lock(t.mutex);
    all.swap(t.slots);
    t.free.clear();
  }
  all.clear();  // calls in flight keep their own references
}

}  // namespace

HANDLE addHandle(std::shared_ptr<KObject> obj) {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(closeAllHandles); });
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  std::uint32_t slot;
  if (!t.free.empty()) {
    slot = t.free.back();
    t.free.pop_back();
    t.slots[slot] = std::move(obj);
  } else {
    if (t.slots.size() >= kMaxHandles) {
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return nullptr;
    }
    slot = static_cast<std::uint32_t>(t.slots.size());
    t.slots.push_back(std::move(obj));
  }
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(slot + 1) * 4);
}

std::shared_ptr<KObject> lookup(HANDLE h) {
  std::uint32_t slot;
  if (!slotOf(h, &slot)) return nullptr;
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  return slot < t.slots.size() ? t.slots[slot] : nullptr;
}

std::shared_ptr<KObject> lookup(HANDLE h, Kind k) {
  auto obj = lookup(h);
  if (!obj || obj->kind != k) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return obj;
}

bool removeHandle(HANDLE h) {
  std::uint32_t slot;
  std::shared_ptr<KObject> victim;  // destroyed outside the lock
  if (!slotOf(h, &slot)) return false;
  HandleTable& t = table();
  {
    std::lock_guard lock(t.mutex);
    if (slot >= t.slots.size() || !t.slots[slot]) return false;
    victim = std::move(t.slots[slot]);
    t.free.push_back(slot);
  }
  return true;
}

// ---- named objects -------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kStateInit = 0, kStateReady = 1, kStateDead = 2;
constexpr int kMaxRefs = 128;

struct Ref {
  std::int32_t pid;
  std::uint32_t count;
  std::uint64_t start;
};

}  // namespace

struct Header {
  std::atomic<std::uint32_t> state;
  std::uint32_t kind;
  std::uint64_t dataSize;
  pthread_mutex_t lock;  // robust and process-shared: a holder killed mid-update does not block others
  Ref refs[kMaxRefs];
  SyncState sync;
};
static_assert(sizeof(Header) <= NamedSegment::kHeaderSize);

namespace {

std::uint64_t selfStart() {
  static const std::uint64_t start = processStartTime(getpid());
  return start;
}

void lockHeader(Header* h) {
  const int rc = pthread_mutex_lock(&h->lock);
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&h->lock);
}

// Drops the counts of processes that are gone; returns the handles still counted.
std::uint64_t pruneRefs(Header* h) {
  std::uint64_t total = 0;
  for (Ref& r : h->refs) {
    if (r.count == 0) continue;
    if (r.pid != getpid() && processStartTime(r.pid) != r.start) {
      r = Ref{};
      continue;
    }
    total += r.count;
  }
  return total;
}

bool addRef(Header* h) {
  Ref* empty = nullptr;
  for (Ref& r : h->refs) {
    if (r.count && r.pid == getpid()) {
      ++r.count;
      return true;
    }
    if (!r.count && !empty) empty = &r;
  }
  if (!empty) return false;
  *empty = Ref{getpid(), 1, selfStart()};
  return true;
}

std::string nameSpace() {
  const char* ns = std::getenv("QEV_WIN32_NAMESPACE");
  if (ns && *ns) return ns;
  return "qev-w32-" + std::to_string(getuid());
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

std::string shmNameFor(const std::string& utf8Name) {
  std::string name = utf8Name;
  if (name.rfind("Local\\", 0) == 0) name.erase(0, 6);
  std::string prefix = "L.";
  if (name.rfind("Global\\", 0) == 0) {
    name.erase(0, 7);
    prefix = "G.";
  }
  if (utf8Name.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  if (name.find('\\') != std::string::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  std::string out = "/";
  out += nameSpace();
  out += ".";
  out += prefix;
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() > 200) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "#%016llx", static_cast<unsigned long long>(fnv1a(out)));
    out = out.substr(0, 180) + tail;
  }
  return out;
}

struct SegmentAccess {
  static Header* header(NamedSegment& s) { return s.header_; }
};

SyncState& NamedSegment::sync() { return header_->sync; }
Kind NamedSegment::kind() const { return static_cast<Kind>(header_->kind); }
std::uint64_t NamedSegment::dataSize() const { return header_->dataSize; }

NamedSegment::~NamedSegment() {
  if (header_) {
    lockHeader(header_);
    for (Ref& r : header_->refs) {
      if (r.count && r.pid == getpid()) {
        --r.count;
        if (!r.count) r = Ref{};
        break;
      }
    }
    if (pruneRefs(header_) == 0) {
      // Last handle anywhere: the name goes away. Openers that mapped it already see "dead".
      header_->state.store(kStateDead, std::memory_order_release);
      shm_unlink(shmName_.c_str());
    }
    pthread_mutex_unlock(&header_->lock);
  }
  if (base_) munmap(base_, mapped_);
  if (fd_ >= 0) close(fd_);
}

namespace {

// Windows closes a process's handles however it ends. A process here that was killed leaves its
// names behind until someone opens the same name again, which for names made of process ids is
// never: the first named object a process opens or makes therefore removes every name of its name
// space whose holders are all gone, as the opener of such a name would.
void removeAbandonedNames() {
  const std::string space = nameSpace();
  const std::string prefixes[] = {space + ".L.", space + ".G."};
  DIR* dir = opendir("/dev/shm");
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.rfind(prefixes[0], 0) != 0 && entry.rfind(prefixes[1], 0) != 0) continue;
    const std::string shm = "/" + entry;
    const int fd = shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    struct stat own {};
    if (fstat(fd, &own) != 0 || own.st_uid != geteuid() || (own.st_mode & 077) != 0 ||
        static_cast<std::size_t>(own.st_size) < NamedSegment::kHeaderSize) {
      close(fd);
      continue;
    }
    void* base = mmap(nullptr, NamedSegment::kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) continue;
    auto* h = static_cast<Header*>(base);
    // One still being made belongs to its maker (an opener removes it if the maker died).
    if (h->state.load(std::memory_order_acquire) != kStateInit) {
      lockHeader(h);
      if (h->state.load(std::memory_order_acquire) == kStateDead || pruneRefs(h) == 0) {
        h->state.store(kStateDead, std::memory_order_release);
        // Only the object looked at: the name may have gone to a new one meanwhile.
        struct stat now {};
        if (stat(("/dev/shm" + shm).c_str(), &now) == 0 && now.st_ino == own.st_ino && now.st_dev == own.st_dev)
          shm_unlink(shm.c_str());
      }
      pthread_mutex_unlock(&h->lock);
    }
    munmap(base, NamedSegment::kHeaderSize);
  }
  closedir(dir);
}

}  // namespace

std::shared_ptr<NamedSegment> NamedSegment::open(const std::string& name, const Params& p,
                                                 bool* existed) {
  const std::string shm = shmNameFor(name);
  if (shm.empty()) return nullptr;
  static std::once_flag swept;
  std::call_once(swept, removeAbandonedNames);
  const std::size_t total = kHeaderSize + ((p.dataSize + 4095) / 4096) * 4096;

  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = p.create ? shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
      // We made it: size, map, initialise, then publish "ready".
      if (ftruncate(fd, static_cast<off_t>(total)) != 0) {
        setLastErrorFromErrno();
        shm_unlink(shm.c_str());
        close(fd);
        return nullptr;
      }
      void* base = mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (base == MAP_FAILED) {
        setLastErrorFromErrno();
        shm_unlink(shm.c_str());
        close(fd);
        return nullptr;
      }
      auto* h = new (base) Header;
      h->kind = static_cast<std::uint32_t>(p.kind);
      h->dataSize = p.dataSize;
      pthread_mutexattr_t attr;
      pthread_mutexattr_init(&attr);
      pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
      pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_init(&h->lock, &attr);
      pthread_mutexattr_destroy(&attr);
      std::memset(h->refs, 0, sizeof h->refs);
      new (&h->sync) SyncState;
      if (p.init) p.init(h->sync);
      addRef(h);
      h->state.store(kStateReady, std::memory_order_release);
      std::shared_ptr<NamedSegment> seg(new NamedSegment);
      seg->shmName_ = shm;
      seg->base_ = base;
      seg->mapped_ = kHeaderSize;
      seg->fd_ = fd;
      seg->header_ = h;
      *existed = false;
      return seg;
    }
    if (p.create && errno != EEXIST) {
      setLastErrorFromErrno();
      return nullptr;
    }

    fd = shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == ENOENT && p.create) continue;  // removed meanwhile: try to create again
      setLastErrorFromErrno();
      return nullptr;
    }
    // Only a segment of this user that nobody else can reach is ours: one planted by another user
    // (or opened up to others) could hand us a state someone else controls.
    if (struct stat own {}; fstat(fd, &own) != 0 || own.st_uid != geteuid() || (own.st_mode & 077) != 0) {
      close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // Wait for the creator to finish; one that died half-way leaves a segment we remove.
    Header* h = nullptr;
    void* base = MAP_FAILED;
    bool stale = true;
    for (int i = 0; i < 5000; ++i) {
      struct stat st {};
      if (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= kHeaderSize) {
        if (base == MAP_FAILED) {
          base = mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
          if (base == MAP_FAILED) break;
          h = static_cast<Header*>(base);
        }
        if (h->state.load(std::memory_order_acquire) != kStateInit) {
          stale = false;
          break;
        }
      }
      usleep(1000);
    }
    if (stale) {
      if (base != MAP_FAILED) munmap(base, kHeaderSize);
      shm_unlink(shm.c_str());
      close(fd);
      continue;
    }
    lockHeader(h);
    if (h->state.load(std::memory_order_acquire) == kStateDead) {
      pthread_mutex_unlock(&h->lock);
      munmap(base, kHeaderSize);
      close(fd);
      if (!p.create) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
      continue;
    }
    if (pruneRefs(h) == 0) {
      // Every holder died without closing: the object is gone as far as Windows is concerned.
      h->state.store(kStateDead, std::memory_order_release);
      shm_unlink(shm.c_str());
      pthread_mutex_unlock(&h->lock);
      munmap(base, kHeaderSize);
      close(fd);
      if (!p.create) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
      continue;
    }
    if (h->kind != static_cast<std::uint32_t>(p.kind)) {
      pthread_mutex_unlock(&h->lock);
      munmap(base, kHeaderSize);
      close(fd);
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (!addRef(h)) {
      pthread_mutex_unlock(&h->lock);
      munmap(base, kHeaderSize);
      close(fd);
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return nullptr;
    }
    pthread_mutex_unlock(&h->lock);
    std::shared_ptr<NamedSegment> seg(new NamedSegment);
    seg->shmName_ = shm;
    seg->base_ = base;
    seg->mapped_ = kHeaderSize;
    seg->fd_ = fd;
    seg->header_ = h;
    *existed = true;
    return seg;
  }
  SetLastError(ERROR_GEN_FAILURE);
  return nullptr;
}

// ---- waiting -------------------------------------------------------------------------------

namespace {

// Woken when an object that a WaitForMultipleObjects caller of this process waits on changes.
std::atomic<std::uint32_t> g_multiWord{0};

enum class Take { No, Yes, Abandoned };

std::uint64_t selfOwnerId() {
  return (static_cast<std::uint64_t>(getpid()) << 32) | static_cast<std::uint32_t>(currentTid());
}

bool ownerAlive(std::uint64_t owner) {
  return threadAlive(static_cast<int>(owner >> 32), static_cast<int>(owner & 0xffffffffu));
}

Take tryTake(Kind kind, SyncState& s) {
  switch (kind) {
    case Kind::Event:
      if (s.manualReset.load()) return s.signalled.load() ? Take::Yes : Take::No;
      {
        std::uint32_t one = 1;
        return s.signalled.compare_exchange_strong(one, 0) ? Take::Yes : Take::No;
      }
    case Kind::Semaphore: {
      std::int32_t c = s.count.load();
      while (c > 0) {
        if (s.count.compare_exchange_weak(c, c - 1)) return Take::Yes;
      }
      return Take::No;
    }
    case Kind::Mutex: {
      const std::uint64_t me = selfOwnerId();
      for (;;) {
        std::uint64_t cur = s.owner.load();
        if (cur == me) {
          s.recursion.fetch_add(1);
          return Take::Yes;
        }
        if (cur == 0) {
          if (s.owner.compare_exchange_strong(cur, me)) {
            s.recursion.store(1);
            return Take::Yes;
          }
          continue;
        }
        if (ownerAlive(cur)) return Take::No;
        if (s.owner.compare_exchange_strong(cur, me)) {
          s.recursion.store(1);
          return Take::Abandoned;
        }
      }
    }
    case Kind::Process:
    case Kind::Thread:
      return s.signalled.load() ? Take::Yes : Take::No;
    default:
      return Take::No;
  }
}

// Would tryTake succeed now? (WaitAll checks before taking anything.)
bool available(Kind kind, SyncState& s) {
  switch (kind) {
    case Kind::Event:
    case Kind::Process:
    case Kind::Thread: return s.signalled.load() != 0;
    case Kind::Semaphore: return s.count.load() > 0;
    case Kind::Mutex: {
      const std::uint64_t cur = s.owner.load();
      return cur == 0 || cur == selfOwnerId() || !ownerAlive(cur);
    }
    default: return false;
  }
}

void giveBack(Kind kind, SyncState& s) {
  switch (kind) {
    case Kind::Event:
      if (!s.manualReset.load()) s.signalled.store(1);
      break;
    case Kind::Semaphore: s.count.fetch_add(1); break;
    case Kind::Mutex:
      if (s.recursion.fetch_sub(1) == 1) s.owner.store(0);
      break;
    default: break;
  }
  notify(s);
}

bool ownedByOther(Kind kind, SyncState& s) {
  if (kind != Kind::Mutex) return false;
  const std::uint64_t cur = s.owner.load();
  return cur != 0 && cur != selfOwnerId();
}

}  // namespace

void notify(SyncState& s) {
  s.seq.fetch_add(1);
  if (s.waiters.load()) futexWake(&s.seq, INT_MAX);
  if (s.multiWaiters.load()) {
    g_multiWord.fetch_add(1);
    futexWake(&g_multiWord, INT_MAX);
  }
}

DWORD waitFor(KObject* const* objs, DWORD n, bool waitAll, DWORD ms) {
  SyncState* s[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < n; ++i) {
    s[i] = objs[i]->sync();
    if (!s[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  const bool single = n == 1;
  std::atomic<std::uint32_t>* word = single ? &s[0]->seq : &g_multiWord;
  const clock::Duration deadline =
      ms == INFINITE ? clock::Duration::max() : clock::now() + std::chrono::milliseconds(ms);

  // Registered before the first look at the state, so that a change after it wakes us.
  if (single) {
    s[0]->waiters.fetch_add(1);
  } else {
    for (DWORD i = 0; i < n; ++i) s[i]->multiWaiters.fetch_add(1);
  }
  clock::ListenerId listener = 0;
  if (ms != INFINITE && ms != 0) {
    // A manual clock moving past the deadline must wake us.
    listener = clock::addWaitListener(deadline, [word] {
      word->fetch_add(1);
      futexWake(word, INT_MAX);
    });
  } else if (ms == INFINITE && clock::isManual()) {
    // No deadline, but the manual clock learns that this thread is blocked: an advance does not
    // wait for the thread's timers meanwhile.
    listener = clock::addWaitListener(clock::Duration::max(), nullptr);
  }

  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    const std::uint32_t gen = word->load();
    bool done = false;
    bool mutexHeld = false;
    if (waitAll) {
      bool all = true;
      for (DWORD i = 0; i < n && all; ++i) all = available(objs[i]->kind, *s[i]);
      if (all) {
        DWORD taken = 0;
        bool abandoned = false;
        for (; taken < n; ++taken) {
          const Take t = tryTake(objs[taken]->kind, *s[taken]);
          if (t == Take::No) break;
          abandoned = abandoned || t == Take::Abandoned;
        }
        if (taken == n) {
          result = abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
          done = true;
        } else {
          while (taken > 0) {
            --taken;
            giveBack(objs[taken]->kind, *s[taken]);
          }
        }
      }
      for (DWORD i = 0; i < n; ++i) mutexHeld = mutexHeld || ownedByOther(objs[i]->kind, *s[i]);
    } else {
      for (DWORD i = 0; i < n; ++i) {
        const Take t = tryTake(objs[i]->kind, *s[i]);
        if (t != Take::No) {
          result = (t == Take::Abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
          done = true;
          break;
        }
        mutexHeld = mutexHeld || ownedByOther(objs[i]->kind, *s[i]);
      }
    }
    if (done) break;
    if (ms == 0 || clock::now() >= deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    // Sleep until a change, the deadline on the real clock, or a slice after which we look again:
    // a mutex owner may die without anyone waking us, and objects of other processes do not wake
    // this process's multi-wait word.
    timespec abs{};
    bool limited = false;
    if (ms != INFINITE && !clock::isManual()) {
      abs = monotonicAt(deadline.count());
      limited = true;
    }
    std::int64_t slice = 0;
    if (!single) slice = 10'000'000;
    if (mutexHeld) slice = slice ? slice : 50'000'000;
    if (slice) {
      const timespec t = monotonicAfter(slice);
      if (!limited || t.tv_sec < abs.tv_sec || (t.tv_sec == abs.tv_sec && t.tv_nsec < abs.tv_nsec)) {
        abs = t;
      }
      limited = true;
    }
    futexWait(word, gen, limited ? &abs : nullptr);
  }

  if (listener) clock::removeListener(listener);
  if (single) {
    s[0]->waiters.fetch_sub(1);
  } else {
    for (DWORD i = 0; i < n; ++i) s[i]->multiWaiters.fetch_sub(1);
  }
  return result;
}

}  // namespace qev::win32::detail
