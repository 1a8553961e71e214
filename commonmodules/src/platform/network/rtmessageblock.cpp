#include "rtmessageblock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>
#include <bit>
#include <mutex>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "rtlog.h"

namespace {
// The process's memory use (working set and committed memory, bytes); false when unknown.
bool QueryProcessMemory(uint64_t& aWorkingSet, uint64_t& aPagefile) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  aWorkingSet = aPagefile = 0;
  while (fgets(line, sizeof(line), f)) {
    unsigned long long kb = 0;
    if (sscanf(line, "VmRSS: %llu kB", &kb) == 1) aWorkingSet = kb * 1024;
    if (sscanf(line, "VmSize: %llu kB", &kb) == 1) aPagefile = kb * 1024;
  }
  fclose(f);
  return true;
}

void DumpCurrentMemory() {
  uint64_t ws = 0, pf = 0;
  if (QueryProcessMemory(ws, pf))
    RT_INFO_TRACE("DumpCurrentMemory, mem = " << ws / 1024 << " KB, virtual mem = " << pf / 1024
                  << " KB");
}

// Data blocks of packet sizes are recycled per thread: a chain of MTU-sized blocks would otherwise
// cost two trips through the general allocator per block, more than copying its bytes. A block
// goes back to the cache of the thread that releases it; each cache keeps a few blocks per size.
namespace block_cache {
constexpr size_t kMinShift = 8;   // 256 bytes
constexpr size_t kMaxShift = 14;  // 16 KiB
constexpr size_t kKeepBytes = 256 * 1024;  // kept per size: a burst of packets
constexpr int kClasses = 2 * static_cast<int>(kMaxShift - kMinShift) + 1;

// The size class of an allocation of aBytes, or -1 when it is not cached. Two classes per
// doubling (256, 384, 512, 768, ...): a packet's block (1,500 bytes and the header) takes 1,536
// bytes, not 2,048, so that the blocks of a chain lie closer together.
inline int ClassOf(size_t aBytes) {
  if (aBytes > (size_t{1} << kMaxShift)) return -1;
  if (aBytes <= (size_t{1} << kMinShift)) return 0;
  const int p = static_cast<int>(std::bit_width(aBytes - 1));  // 2^(p-1) < aBytes <= 2^p
  const int k = p - static_cast<int>(kMinShift);
  return aBytes <= (size_t{3} << (p - 2)) ? 2 * k - 1 : 2 * k;
}
inline size_t BytesOf(int aClass) { return (aClass & 1 ? size_t{384} : size_t{256}) << (aClass >> 1); }
inline uint32_t KeepOf(int aClass) { return static_cast<uint32_t>(kKeepBytes / BytesOf(aClass)); }

// One thread's free blocks of one class. Plain data, so that reaching it costs the thread no
// initialisation check: the array is made on the thread's first release of a block of the class,
// and the owner below, made at the same moment, hands every kept block back when the thread ends.
struct FreeList {
  void** items;
  uint32_t count;
  uint32_t room;
};
thread_local FreeList t_free[kClasses];
thread_local bool t_cacheGone = false;  // trivially destructible: readable after the owner ended

struct CacheOwner {
  ~CacheOwner() {
    for (int c = 0; c < kClasses; ++c) {
      FreeList& list = t_free[c];
      for (uint32_t i = 0; i < list.count; ++i) {
        ASAN_UNPOISON_MEMORY_REGION(list.items[i], BytesOf(c));
        ::operator delete(list.items[i]);
      }
      free(list.items);
      list = FreeList{};
    }
    t_cacheGone = true;
  }
};
thread_local CacheOwner t_cacheOwner;

inline void* Take(int aClass) {
  FreeList& list = t_free[aClass];
  if (list.count == 0) return nullptr;
  void* mem = list.items[--list.count];
  ASAN_UNPOISON_MEMORY_REGION(mem, BytesOf(aClass));
  return mem;
}

// The first release of the class on this thread, or a full list, or a thread that is ending.
__attribute__((noinline)) bool GiveRare(int aClass, void* aMem) {
  FreeList& list = t_free[aClass];
  if (t_cacheGone || list.items) return false;
  (void)&t_cacheOwner;  // made here, on first use
  list.items = static_cast<void**>(malloc(sizeof(void*) * KeepOf(aClass)));
  if (!list.items) return false;
  list.room = KeepOf(aClass);
  ASAN_POISON_MEMORY_REGION(aMem, BytesOf(aClass));  // a use after release still shows
  list.items[list.count++] = aMem;
  return true;
}

inline bool Give(int aClass, void* aMem) {
  FreeList& list = t_free[aClass];
  if (__builtin_expect(list.count < list.room, 1)) {
    ASAN_POISON_MEMORY_REGION(aMem, BytesOf(aClass));  // a use after release still shows
    list.items[list.count++] = aMem;
    return true;
  }
  return GiveRare(aClass, aMem);
}

// Memory for aBytes: a kept allocation of its class or a new one; null when none is left.
inline void* Allocate(size_t aBytes) {
  const int sizeClass = ClassOf(aBytes);
  if (sizeClass < 0) return ::operator new(aBytes, std::nothrow);
  if (void* mem = Take(sizeClass)) return mem;
  return ::operator new(BytesOf(sizeClass), std::nothrow);
}

inline void Release(void* aMem, size_t aBytes) {
  const int sizeClass = ClassOf(aBytes);
  if (sizeClass >= 0 && Give(sizeClass, aMem)) return;
  ::operator delete(aMem);
}
}  // namespace block_cache

// Counts of created and destroyed blocks, per thread: each thread writes only its own counters,
// so a block costs no locked instruction on a line that every thread writes. A reader sums them.
struct BlockCounts {
  std::atomic<int64_t> created{0};
  std::atomic<int64_t> destroyed{0};
};
struct CountRegistry {
  std::mutex mu;
  std::vector<BlockCounts*> live;
  int64_t retiredCreated = 0;  // of threads that ended, and of calls after a thread's counts ended
  int64_t retiredDestroyed = 0;
};
CountRegistry& Registry() {
  static CountRegistry* r = new CountRegistry();  // never destroyed: threads count during exit
  return *r;
}
// This thread's counts: constant-initialised and trivially destructible, so that a count reaches
// them with no initialisation check; the registration that lets a reader find them is made on the
// thread's first count.
thread_local BlockCounts t_counts;
enum CountsState : unsigned char { kUnregistered, kRegistered, kRetired };
thread_local CountsState t_countsState = kUnregistered;  // readable after the registration ended
struct CountsRegistration {
  CountsRegistration() {
    std::lock_guard<std::mutex> lock(Registry().mu);
    Registry().live.push_back(&t_counts);
  }
  ~CountsRegistration() {
    CountRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.retiredCreated += t_counts.created.load(std::memory_order_relaxed);
    r.retiredDestroyed += t_counts.destroyed.load(std::memory_order_relaxed);
    r.live.erase(std::find(r.live.begin(), r.live.end(), &t_counts));
    t_countsState = kRetired;
  }
};
thread_local CountsRegistration t_registration;

void Bump(std::atomic<int64_t>& aCount) {
  aCount.store(aCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// A thread's first count, and counts made while it ends.
__attribute__((noinline)) void CountRare(bool aCreated) {
  if (t_countsState == kUnregistered) {
    (void)&t_registration;  // made here, on first use
    t_countsState = kRegistered;
    Bump(aCreated ? t_counts.created : t_counts.destroyed);
    return;
  }
  std::lock_guard<std::mutex> lock(Registry().mu);
  ++(aCreated ? Registry().retiredCreated : Registry().retiredDestroyed);
}

inline void Count(bool aCreated) {
  if (__builtin_expect(t_countsState == kRegistered, 1)) {
    Bump(aCreated ? t_counts.created : t_counts.destroyed);
    return;
  }
  CountRare(aCreated);
}

int64_t Sum(bool aCreated) {
  CountRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mu);
  int64_t n = aCreated ? r.retiredCreated : r.retiredDestroyed;
  for (BlockCounts* c : r.live) n += (aCreated ? c->created : c->destroyed).load(std::memory_order_relaxed);
  return n;
}

}  // namespace

int64_t CRtMessageBlock::GetCreatedCount() { return Sum(true); }
int64_t CRtMessageBlock::GetDestroyedCount() { return Sum(false); }

// ---- CRtDataBlock ----

RtResult CRtDataBlock::CreateInstance(CRtDataBlock*& aDb, uint32_t aSize, const char* aData) {
  RT_ASSERTE(!aDb);
  RT_ASSERTE_RETURN(aSize > 0, RT_ERROR_INVALID_ARG);
  aDb = CreateUnreferenced(aSize, aData);
  if (!aDb) return RT_ERROR_OUT_OF_MEMORY;
  aDb->AddReference();
  return RT_OK;
}

namespace {
__attribute__((noinline)) void ReportAllocationFailure(uint32_t aSize) {
  RT_ERROR_TRACE("CRtDataBlock::CreateInstance, allocate failed! aSize=" << aSize);
  DumpCurrentMemory();
}
}  // namespace

CRtDataBlock* CRtDataBlock::CreateUnreferenced(uint32_t aSize, const char* aData) {
  // The object and its payload are one allocation.
  void* mem = block_cache::Allocate(sizeof(CRtDataBlock) + aSize);
  if (!mem) {
    ReportAllocationFailure(aSize);
    return nullptr;
  }
  char* payload = static_cast<char*>(mem) + sizeof(CRtDataBlock);
  if (aData) memcpy(payload, aData, aSize);
  return new (mem) CRtDataBlock(aSize, payload);
}

void CRtDataBlock::OnReferenceDestory() {
  const size_t bytes = sizeof(CRtDataBlock) + m_dwSize;
  this->~CRtDataBlock();
  block_cache::Release(static_cast<void*>(this), bytes);
}

// ---- CRtMessageBlock ----

CRtMessageBlock::CRtMessageBlock(uint32_t aSize, const char* aData, uint32_t aFlag,
                                 uint32_t aAdvanceWritePtrSize)
    : m_pNext(nullptr), m_pReadPtr(nullptr), m_pWritePtr(nullptr), m_pSaveReadPtr(nullptr),
      m_pBeginPtr(nullptr), m_pEndPtr(nullptr), m_Flag(0), m_pSaveWritePtr(nullptr) {
  Count(true);
  uint32_t flag = aFlag;
  bool copy = RT_BIT_ENABLED(flag, MALLOC_AND_COPY);
  RT_CLR_BITS(flag, MALLOC_AND_COPY | 0xFF00u);
  if (!aData || copy) {
    if (aSize > 0) {
      if (CRtDataBlock* db = CRtDataBlock::CreateUnreferenced(aSize, aData)) {
        m_pDataBlock = db;  // the one reference
        m_pBeginPtr = m_pReadPtr = m_pWritePtr = db->GetBasePtr();
        m_pEndPtr = m_pBeginPtr + aSize;
      }
    }
    RT_CLR_BITS(flag, DONT_DELETE);
  } else {
    m_pBeginPtr = m_pReadPtr = m_pWritePtr = const_cast<char*>(aData);
    m_pEndPtr = m_pBeginPtr + aSize;
    RT_SET_BITS(flag, DONT_DELETE);
  }
  m_Flag = flag;
  if (aAdvanceWritePtrSize) AdvanceTopLevelWritePtr(aAdvanceWritePtrSize);
}

CRtMessageBlock::CRtMessageBlock(CRtDataBlock* aDb, uint32_t aFlag)
    : m_pNext(nullptr), m_pReadPtr(nullptr), m_pWritePtr(nullptr), m_pSaveReadPtr(nullptr),
      m_pBeginPtr(nullptr), m_pEndPtr(nullptr), m_Flag(0), m_pSaveWritePtr(nullptr) {
  RT_ASSERTE(RT_BIT_DISABLED(aFlag, CRtMessageBlock::DONT_DELETE));
  Count(true);
  SetDataBlock(aDb);
  uint32_t flag = aFlag;
  RT_CLR_BITS(flag, MALLOC_AND_COPY | 0xFF00u | DONT_DELETE);
  m_Flag = flag;
}

CRtMessageBlock::CRtMessageBlock(const CRtMessageBlock& aSrc, DuplicateTag)
    : m_pNext(nullptr), m_pDataBlock(aSrc.m_pDataBlock), m_pSaveReadPtr(nullptr),
      m_pBeginPtr(aSrc.m_pBeginPtr), m_pEndPtr(aSrc.m_pEndPtr), m_Flag(aSrc.m_Flag | DUPLICATED),
      m_pSaveWritePtr(nullptr) {
  // The source's write pointer was most often stored just now, behind the stores of the copy that
  // filled the block. The compiler would read the two pointers as one 16-byte load, which the
  // processor cannot serve from the pending 8-byte store: it would wait until every store of the
  // copy has reached the cache. Held in registers, they are read as two 8-byte loads.
  char* read = aSrc.m_pReadPtr;
  char* write = aSrc.m_pWritePtr;
  asm("" : "+r"(read), "+r"(write));
  m_pReadPtr = read;
  m_pWritePtr = write;
  Count(true);
}

CRtMessageBlock::~CRtMessageBlock() { Count(false); }

void* CRtMessageBlock::operator new(size_t aBytes, const std::nothrow_t&) noexcept {
  return block_cache::Allocate(aBytes);
}

void* CRtMessageBlock::operator new(size_t aBytes) {
  if (void* mem = operator new(aBytes, std::nothrow)) return mem;
  throw std::bad_alloc();
}

void CRtMessageBlock::operator delete(void* aMem, size_t aBytes) noexcept {
  if (!aMem) return;
  block_cache::Release(aMem, aBytes);
}

// For a constructor that throws after the nothrow form allocated.
void CRtMessageBlock::operator delete(void* aMem, const std::nothrow_t&) noexcept {
  operator delete(aMem, sizeof(CRtMessageBlock));
}

void CRtMessageBlock::SetDataBlock(CRtDataBlock* aDb) {
  m_pDataBlock = aDb;
  if (aDb) {
    m_pBeginPtr = m_pReadPtr = m_pWritePtr = aDb->GetBasePtr();
    m_pEndPtr = m_pBeginPtr + aDb->GetLength();
  } else {
    m_pBeginPtr = m_pReadPtr = m_pWritePtr = m_pEndPtr = nullptr;
  }
}

const char* CRtMessageBlock::GetTopLevelReadPtr() const {
  RT_ASSERTE(RT_BIT_DISABLED(m_Flag, READ_LOCKED));
  return m_pReadPtr;
}

char* CRtMessageBlock::GetTopLevelWritePtr() const {
  RT_ASSERTE(RT_BIT_DISABLED(m_Flag, WRITE_LOCKED));
  return m_pWritePtr;
}

uint32_t CRtMessageBlock::GetTopLevelLength() const {
  RT_ASSERTE(m_pWritePtr >= m_pReadPtr);
  return static_cast<uint32_t>(m_pWritePtr - m_pReadPtr);
}

uint32_t CRtMessageBlock::GetTopLevelSpace() const {
  RT_ASSERTE(m_pEndPtr >= m_pWritePtr);
  return static_cast<uint32_t>(m_pEndPtr - m_pWritePtr);
}

RtResult CRtMessageBlock::AdvanceTopLevelReadPtr(uint32_t aStep) {
  RT_ASSERTE(RT_BIT_DISABLED(m_Flag, READ_LOCKED));
  if (aStep > static_cast<uint32_t>(m_pWritePtr - m_pReadPtr)) {
    RT_ASSERT_LOG_("m_pWritePtr >= m_pReadPtr + aStep");
    return RT_ERROR_NOT_AVAILABLE;
  }
  m_pReadPtr += aStep;
  return RT_OK;
}

RtResult CRtMessageBlock::AdvanceTopLevelWritePtr(uint32_t aStep) {
  RT_ASSERTE(RT_BIT_DISABLED(m_Flag, WRITE_LOCKED));
  if (aStep > static_cast<uint32_t>(m_pEndPtr - m_pWritePtr)) {
    RT_ASSERT_LOG_("m_pWritePtr + aStep <= m_pEndPtr");
    return RT_ERROR_NOT_AVAILABLE;
  }
  m_pWritePtr += aStep;
  return RT_OK;
}

RtResult CRtMessageBlock::Write(const void* aSrc, uint32_t aCount, uint32_t* aBytesWritten) {
  RT_ASSERTE(RT_BIT_DISABLED(m_Flag, WRITE_LOCKED));
  uint32_t space = static_cast<uint32_t>(m_pEndPtr - m_pWritePtr);
  if (aCount <= space) {
    if (aSrc && aCount) memcpy(m_pWritePtr, aSrc, aCount);
    m_pWritePtr += aCount;
    if (aBytesWritten) *aBytesWritten = aCount;
    return RT_OK;
  }
  if (aSrc && space) memcpy(m_pWritePtr, aSrc, space);
  m_pWritePtr += space;
  RT_ASSERTE(m_pWritePtr == m_pEndPtr);
  if (aBytesWritten) *aBytesWritten = space;
  return RT_ERROR_PARTIAL_DATA;
}

RtResult CRtMessageBlock::Append(CRtMessageBlock* aMb) {
  RT_ASSERTE_RETURN(aMb, RT_ERROR_INVALID_ARG);
  CRtMessageBlock* pMbMove = this;
  for (;;) {
    if (aMb == pMbMove) {
      RT_ASSERT_LOG_("aMb != pMbMove");
      return RT_ERROR_FOUND;
    }
    if (!pMbMove->m_pNext) break;
    pMbMove = pMbMove->m_pNext;
  }
  pMbMove->m_pNext = aMb;
  return RT_OK;
}

uint32_t CRtMessageBlock::GetChainedLength() const {
  uint32_t len = 0;
  for (const CRtMessageBlock* i = this; i; i = i->m_pNext) len += i->GetTopLevelLength();
  return len;
}

uint32_t CRtMessageBlock::GetChainedSpace() const {
  uint32_t space = 0;
  for (const CRtMessageBlock* i = this; i; i = i->m_pNext) space += i->GetTopLevelSpace();
  return space;
}

RtResult CRtMessageBlock::Read(void* aDst, uint32_t aCount, uint32_t* aBytesRead, bool aAdvance) {
  uint32_t wanted = aCount;
  char* dst = static_cast<char*>(aDst);
  for (CRtMessageBlock* pMbMove = this; pMbMove && wanted > 0; pMbMove = pMbMove->m_pNext) {
    RT_ASSERTE(RT_BIT_DISABLED(pMbMove->m_Flag, READ_LOCKED));
    RT_ASSERTE(pMbMove->m_pWritePtr >= pMbMove->m_pReadPtr);
    uint32_t len = pMbMove->GetTopLevelLength();
    uint32_t n = len < wanted ? len : wanted;
    if (n == 0) continue;
    if (dst) {
      memcpy(dst, pMbMove->m_pReadPtr, n);
      dst += n;
    }
    if (aAdvance) pMbMove->m_pReadPtr += n;
    wanted -= n;
  }
  if (aBytesRead) *aBytesRead = aCount - wanted;
  return wanted == 0 ? RT_OK : RT_ERROR_PARTIAL_DATA;
}

RtResult CRtMessageBlock::AdvanceChainedReadPtr(uint32_t aCount, uint32_t* aBytesRead) {
  if (aCount == 0) return RT_OK;
  return Read(nullptr, aCount, aBytesRead, true);
}

RtResult CRtMessageBlock::AdvanceChainedWritePtr(uint32_t aCount, uint32_t* aBytesWritten) {
  if (aCount == 0) return RT_OK;
  RT_ASSERTE(RT_BIT_DISABLED(m_Flag, WRITE_LOCKED));
  uint32_t remaining = aCount;
  for (CRtMessageBlock* pCurrent = this; pCurrent; pCurrent = pCurrent->m_pNext) {
    if (pCurrent->m_pBeginPtr != pCurrent->m_pReadPtr) {
      RT_ASSERT_LOG_("pCurrent->m_pBeginPtr == pCurrent->m_pReadPtr");
      RT_ERROR_TRACE("CRtMessageBlock::AdvanceChainedWritePtr, can't advance. m_pBeginPtr="
                     << static_cast<const void*>(pCurrent->m_pBeginPtr)
                     << " m_pReadPtr=" << static_cast<const void*>(pCurrent->m_pReadPtr));
      if (aBytesWritten) *aBytesWritten = aCount - remaining;
      return RT_ERROR_PARTIAL_DATA;
    }
    uint32_t space = pCurrent->GetTopLevelSpace();
    if (space >= remaining) {
      pCurrent->m_pWritePtr += remaining;
      if (aBytesWritten) *aBytesWritten = aCount;
      return RT_OK;
    }
    pCurrent->m_pWritePtr = pCurrent->m_pEndPtr;
    remaining -= space;
  }
  if (remaining == aCount) RT_ASSERT_LOG_("aCount > dwNeedWrite");
  if (aBytesWritten) *aBytesWritten = aCount - remaining;
  return RT_ERROR_PARTIAL_DATA;
}

RtResult CRtMessageBlock::ReadAtOffset(void* aDst, uint32_t aCount, uint32_t aOffset,
                                       uint32_t* aBytesRead) {
  CRtMessageBlock* pMb = this;
  uint32_t skip = aOffset;
  while (pMb) {
    uint32_t len = pMb->GetTopLevelLength();
    if (skip < len) break;
    skip -= len;
    pMb = pMb->m_pNext;
  }
  if (!pMb) return RT_ERROR_PARTIAL_DATA;
  // Read the rest from a temporary view that starts inside this block, without moving anything.
  char* dst = static_cast<char*>(aDst);
  uint32_t first = pMb->GetTopLevelLength() - skip;
  uint32_t n = first < aCount ? first : aCount;
  if (dst) memcpy(dst, pMb->m_pReadPtr + skip, n);
  uint32_t got = n;
  RtResult rv = RT_OK;
  if (got < aCount) {
    if (pMb->m_pNext) {
      uint32_t more = 0;
      rv = pMb->m_pNext->Read(dst ? dst + n : nullptr, aCount - got, &more, false);
      got += more;
    } else {
      rv = RT_ERROR_PARTIAL_DATA;
    }
  }
  if (aBytesRead) *aBytesRead = got;
  return rv;
}

CRtMessageBlock* CRtMessageBlock::DuplicateTopLevel() const {
  // Another view of the same data block: the same pointers and one more reference.
  if (RT_BIT_DISABLED(m_Flag, DONT_DELETE)) return new (std::nothrow) CRtMessageBlock(*this, DuplicateTag{});
  return CopyTopLevel();
}

// A block over memory it does not own is duplicated into a data block of its own.
__attribute__((noinline)) CRtMessageBlock* CRtMessageBlock::CopyTopLevel() const {
  RT_ASSERTE(!m_pDataBlock);
  uint32_t len = static_cast<uint32_t>(m_pEndPtr - m_pBeginPtr);
  uint32_t flag = m_Flag;
  RT_CLR_BITS(flag, DONT_DELETE);
  RT_SET_BITS(flag, MALLOC_AND_COPY);
  CRtMessageBlock* pMb = new (std::nothrow) CRtMessageBlock(len, m_pBeginPtr, flag);
  if (!pMb) return nullptr;
  if (len > 0 && !pMb->m_pDataBlock) {
    RT_ERROR_TRACE_THIS("CRtMessageBlock::DuplicateTopLevel, catch exception! len="
                        << len << " m_pBeginPtr=" << static_cast<const void*>(m_pBeginPtr));
    delete pMb;
    return nullptr;
  }
  pMb->m_pReadPtr = pMb->m_pBeginPtr + (m_pReadPtr - m_pBeginPtr);
  pMb->m_pWritePtr = pMb->m_pBeginPtr + (m_pWritePtr - m_pBeginPtr);
  RT_SET_BITS(pMb->m_Flag, DUPLICATED);
  return pMb;
}

CRtMessageBlock* CRtMessageBlock::DuplicateChained() const {
  CRtMessageBlock* head = nullptr;
  CRtMessageBlock* tail = nullptr;
  for (const CRtMessageBlock* i = this; i; i = i->m_pNext) {
    CRtMessageBlock* copy = i->DuplicateTopLevel();
    if (!copy) {
      RT_WARNING_TRACE_THIS("CRtMessageBlock::DuplicateChained, return NULL from DuplicateTopLevel!");
      if (head) head->DestroyChained();
      return nullptr;
    }
    if (tail)
      tail->m_pNext = copy;
    else
      head = copy;
    tail = copy;
  }
  return head;
}

CRtMessageBlock* CRtMessageBlock::Disjoint(uint32_t aStart) {
  uint32_t total = GetChainedLength();
  if (aStart > total) {
    RT_WARNING_TRACE_THIS("CRtMessageBlock::Disjoint, start=" << aStart << " len=" << total);
    return nullptr;
  }
  CRtMessageBlock* tail = nullptr;
  uint32_t start = aStart;
  for (CRtMessageBlock* pMb = this; pMb; pMb = pMb->m_pNext) {
    uint32_t c = pMb->GetTopLevelLength();
    if (start != 0 && start == c) {
      tail = pMb->m_pNext;
      pMb->m_pNext = nullptr;
      break;
    }
    if (start >= c) {
      start -= c;
      continue;
    }
    CRtMessageBlock* copy = pMb->DuplicateTopLevel();
    if (!copy) {
      RT_WARNING_TRACE_THIS("CRtMessageBlock::Disjoint, return NULL from DuplicateTopLevel!");
      return nullptr;
    }
    copy->m_pReadPtr += start;
    copy->m_pNext = pMb->m_pNext;
    pMb->m_pWritePtr -= (c - start);
    pMb->m_pNext = nullptr;
    tail = copy;
    break;
  }
  if (!tail) return nullptr;
  // Every block of the tail must be the caller's to destroy: replace the others by duplicates.
  CRtMessageBlock* pPrevious = nullptr;
  for (CRtMessageBlock* pMove = tail; pMove;) {
    if (RT_BIT_ENABLED(pMove->m_Flag, DUPLICATED)) {
      pPrevious = pMove;
      pMove = pMove->m_pNext;
      continue;
    }
    RT_WARNING_TRACE_THIS("CRtMessageBlock::Disjoint, there are not DUPLICATED blocks behind the disjointed block.");
    CRtMessageBlock* copy = pMove->DuplicateTopLevel();
    if (!copy) {
      if (tail && tail != pMove) tail->DestroyChained();
      return nullptr;
    }
    copy->m_pNext = pMove->m_pNext;
    pMove->m_pNext = nullptr;
    if (pPrevious) {
      RT_ASSERTE(pPrevious->m_pNext == pMove);
      pPrevious->m_pNext = copy;
    } else {
      tail = copy;
    }
    pPrevious = copy;
    pMove = copy->m_pNext;
  }
  return tail;
}

RtResult CRtMessageBlock::DestroyChained() {
  CRtMessageBlock* pMbMove = this;
  while (pMbMove) {
    CRtMessageBlock* next = pMbMove->m_pNext;
    if (RT_BIT_ENABLED(pMbMove->m_Flag, DUPLICATED))
      delete pMbMove;
    else
      RT_ASSERT_LOG_("RT_BIT_ENABLED(pMbMove->m_Flag, DUPLICATED)");
    pMbMove = next;
  }
  return RT_OK;
}

CRtMessageBlock* CRtMessageBlock::ReclaimGarbage() {
  CRtMessageBlock* pMb = this;
  while (pMb) {
    if (pMb->GetTopLevelLength() != 0) return pMb;
    CRtMessageBlock* next = pMb->m_pNext;
    if (RT_BIT_ENABLED(pMb->m_Flag, DUPLICATED)) delete pMb;
    pMb = next;
  }
  return nullptr;
}

CRtMessageBlock* CRtMessageBlock::FlattenChained() {
  uint32_t total = GetChainedLength();
  if (total == GetTopLevelLength()) return DuplicateChained();
  CRtMessageBlock temp(total);
  if (total > 0 && !temp.m_pDataBlock) return nullptr;
  for (CRtMessageBlock* i = this; i; i = i->m_pNext) {
    uint32_t len = i->GetTopLevelLength();
    if (len) temp.Write(i->m_pReadPtr, len);
  }
  return temp.DuplicateTopLevel();
}

std::string CRtMessageBlock::FlattenChainedToString() const {
  std::string out;
  out.reserve(GetChainedLength() + 1);
  for (const CRtMessageBlock* i = this; i; i = i->m_pNext)
    out.append(i->m_pReadPtr, i->GetTopLevelLength());
  return out;
}

bool CRtMessageBlock::IsContentEqual(const CRtMessageBlock& aRight) const {
  if (GetChainedLength() != aRight.GetChainedLength()) return false;
  return FlattenChainedToString() == aRight.FlattenChainedToString();
}

uint32_t CRtMessageBlock::FillIov(RtIovec* aIov, uint32_t aMax, uint32_t& aFillLength,
                                  CRtMessageBlock*& aRemainder) const {
  uint32_t filled = 0;
  aFillLength = 0;
  const CRtMessageBlock* i = this;
  for (; i && filled < aMax; i = i->m_pNext) {
    uint32_t len = i->GetTopLevelLength();
    if (len == 0) continue;
    aIov[filled].len = len;
    aIov[filled].buf = i->m_pReadPtr;
    aFillLength += len;
    ++filled;
  }
  // Skip trailing empty blocks so that an all-taken chain reports no remainder.
  while (i && i->GetTopLevelLength() == 0) i = i->m_pNext;
  aRemainder = const_cast<CRtMessageBlock*>(i);
  return filled;
}

void CRtMessageBlock::SaveChainedReadPtr() {
  for (CRtMessageBlock* i = this; i; i = i->m_pNext) {
    i->m_pSaveReadPtr = i->m_pReadPtr;
    i->m_pSaveWritePtr = i->m_pWritePtr;
  }
}

void CRtMessageBlock::RewindChained(bool aRead) {
  for (CRtMessageBlock* i = this; i; i = i->m_pNext) {
    if (aRead) {
      if (i->m_pSaveReadPtr)
        i->m_pReadPtr = i->m_pSaveReadPtr;
      else
        RT_ASSERT_LOG_("i->m_pSaveReadPtr");
    } else if (i->m_pSaveWritePtr) {
      i->m_pWritePtr = i->m_pSaveWritePtr;
    }
  }
}

std::string CRtMessageBlock::GetBlockStatisticsText() {
  char text[96];
  snprintf(text, sizeof(text), " [msgblock c-%lld d-%lld]",
           static_cast<long long>(GetCreatedCount()), static_cast<long long>(GetDestroyedCount()));
  return text;
}

// ---- CRtFixedBuffer ----

CRtFixedBuffer::CRtFixedBuffer(char* aBuf, uint32_t aSize)
    : m_pBegin(aBuf), m_pEnd(aBuf ? aBuf + aSize : nullptr), m_pCurrentRead(aBuf),
      m_pCurrentWrite(aBuf) {
  RT_ASSERTE(m_pBegin);
}

RtResult CRtFixedBuffer::Read(void* aDst, uint32_t aCount, uint32_t* aBytesRead) {
  RT_ASSERTE_RETURN(aDst, RT_ERROR_INVALID_ARG);
  RT_ASSERTE_RETURN(m_pCurrentRead, RT_ERROR_NOT_INITIALIZED);
  RT_ASSERTE(m_pCurrentRead <= m_pEnd);
  uint32_t left = m_pCurrentRead <= m_pEnd ? static_cast<uint32_t>(m_pEnd - m_pCurrentRead) : 0;
  uint32_t n = left < aCount ? left : aCount;
  memcpy(aDst, m_pCurrentRead, n);
  m_pCurrentRead += n;
  if (aBytesRead) *aBytesRead = n;
  return n == aCount ? RT_OK : RT_ERROR_PARTIAL_DATA;
}

RtResult CRtFixedBuffer::Write(const void* aSrc, uint32_t aCount, uint32_t* aBytesWritten) {
  RT_ASSERTE_RETURN(aSrc, RT_ERROR_INVALID_ARG);
  RT_ASSERTE_RETURN(m_pCurrentWrite, RT_ERROR_NOT_INITIALIZED);
  RT_ASSERTE(m_pCurrentWrite <= m_pEnd);
  uint32_t left = m_pCurrentWrite <= m_pEnd ? static_cast<uint32_t>(m_pEnd - m_pCurrentWrite) : 0;
  uint32_t n = left < aCount ? left : aCount;
  memcpy(m_pCurrentWrite, aSrc, n);
  m_pCurrentWrite += n;
  if (aBytesWritten) *aBytesWritten = n;
  return n == aCount ? RT_OK : RT_ERROR_PARTIAL_DATA;
}
