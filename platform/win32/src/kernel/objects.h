// Kernel objects behind handles: the handle table, the waitable state and named objects in shared
// memory.
#pragma once

#include "win32/base.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>

namespace qev::win32::detail {

enum class Kind : std::uint32_t { Event = 1, Mutex, Semaphore, Mapping, Process, Thread, Job, Snapshot, ThreadRef, Pipe, File };

// Waitable state. Lives in a shared-memory segment (named objects) or on the heap; every field is
// a lock-free atomic so that processes and threads change it without a lock. seq is the futex word:
// every change of the state bumps it.
struct SyncState {
  std::atomic<std::uint32_t> seq{0};
  std::atomic<std::uint32_t> waiters{0};
  std::atomic<std::uint32_t> signalled{0};  // event, process, thread
  std::atomic<std::uint32_t> manualReset{0};
  std::atomic<std::int32_t> count{0};  // semaphore
  std::atomic<std::int32_t> maxCount{0};
  std::atomic<std::uint64_t> owner{0};  // mutex: pid << 32 | tid of the owning thread, 0 = free
  std::atomic<std::uint32_t> recursion{0};
  std::atomic<std::uint32_t> multiWaiters{0};  // waiters in WaitForMultipleObjects
};

// Wakes the waiters of s after its state changed.
void notify(SyncState& s);

// The object behind a handle.
class KObject {
 public:
  explicit KObject(Kind k) : kind(k) {}
  virtual ~KObject() = default;
  KObject(const KObject&) = delete;
  KObject& operator=(const KObject&) = delete;

  const Kind kind;
  // Null for objects that cannot be waited on.
  virtual SyncState* sync() { return nullptr; }
};

// A named object's shared-memory segment, mapped by this process and counted as one handle.
class NamedSegment {
 public:
  ~NamedSegment();  // drops this process's count; the last close removes the name
  NamedSegment(const NamedSegment&) = delete;
  NamedSegment& operator=(const NamedSegment&) = delete;

  SyncState& sync();
  Kind kind() const;
  std::uint64_t dataSize() const;  // mappings: bytes after the header page
  int fd() const { return fd_; }

  struct Params {
    Kind kind;
    bool create;
    std::uint64_t dataSize = 0;                // mappings
    std::function<void(SyncState&)> init;      // initial state of a new object
  };
  // Creates or opens name. existed tells whether a live object of that name was found. On failure
  // returns null with the last error set.
  static std::shared_ptr<NamedSegment> open(const std::string& name, const Params& p, bool* existed);

  static constexpr std::size_t kHeaderSize = 4096;

 private:
  NamedSegment() = default;
  std::string shmName_;
  void* base_ = nullptr;
  std::size_t mapped_ = 0;
  int fd_ = -1;
  struct Header* header_ = nullptr;
  friend struct SegmentAccess;
};

// The shm name that a Windows object name maps to, or empty (last error set) when the name is
// invalid.
std::string shmNameFor(const std::string& utf8Name);

// Handle table.
HANDLE addHandle(std::shared_ptr<KObject> obj);
std::shared_ptr<KObject> lookup(HANDLE h);  // null when not open
std::shared_ptr<KObject> lookup(HANDLE h, Kind k);  // null (ERROR_INVALID_HANDLE set) when not open or of another kind
bool removeHandle(HANDLE h);

// Liveness of a process (by pid and start time) and of a thread.
std::uint64_t processStartTime(int pid);  // 0 when the process is gone or a zombie
bool threadAlive(int pid, int tid);
int currentTid();

// Waits on up to MAXIMUM_WAIT_OBJECTS objects.
DWORD waitFor(KObject* const* objs, DWORD n, bool waitAll, DWORD ms);

}  // namespace qev::win32::detail

namespace qev::win32::detail {
// The descriptor of an inheritable pipe end, or -1 when h is not one (standard handles of a child).
int inheritablePipeFd(HANDLE h);
}  // namespace qev::win32::detail
