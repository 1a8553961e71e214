// Message and data blocks.
//
// A CRtMessageBlock is a window (begin <= read <= write <= end) onto bytes that belong to a
// reference-counted CRtDataBlock or to the caller. Blocks link into chains. Threading: a chain is
// used by one thread at a time and handed to another thread by duplication (the data blocks' counts
// are atomic). Ownership: blocks a caller builds stay the caller's; DUPLICATED blocks (made on the
// heap by duplication) are released with DestroyChained.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "rtdefines.h"
#include "rtreferencecontrol.h"

class CRtDataBlock final : public CRtReferenceControlT<CRtMutexThread> {
 public:
  // aData may be null; the payload then starts uninitialised.
  static RtResult CreateInstance(CRtDataBlock*& aDb, uint32_t aSize, const char* aData = nullptr);
  char* GetBasePtr() const { return m_pBegin; }
  uint32_t GetLength() const { return m_dwSize; }
  uint32_t GetCapacity() const { return m_dwSize; }

  // A data block is reached only through the references its holders own (no table finds it by
  // address): a fresh one is seen by no other thread, and a holder of the only reference is its
  // only user. Those two cases need no locked instruction, which after a block's copy waits for
  // all of the copy's stores. Adding to the only reference (a duplicate of a block just written)
  // reads the count with acquire: a release by another holder that left it at one comes before
  // everything this holder does next.
  uint32_t AddReference() {
    const int32_t n = m_Atomic.load(std::memory_order_acquire);
    if (n <= 1) {
      m_Atomic.store(n + 1, std::memory_order_relaxed);
      return static_cast<uint32_t>(n + 1);
    }
    return CRtReferenceControlT::AddReference();
  }
  uint32_t ReleaseReference() {
    if (m_Atomic.load(std::memory_order_acquire) == 1) {
      m_Atomic.store(0, std::memory_order_relaxed);
      OnReferenceDestory();
      return 0;
    }
    return CRtReferenceControlT::ReleaseReference();
  }

 protected:
  void OnReferenceDestory() override;

 private:
  friend class CRtMessageBlock;
  // CreateInstance without its reference, for a holder that takes the first one itself.
  static CRtDataBlock* CreateUnreferenced(uint32_t aSize, const char* aData);
  CRtDataBlock(uint32_t aSize, char* aPayload) : m_dwSize(aSize), m_pBegin(aPayload) {}
  ~CRtDataBlock() override = default;
  uint32_t m_dwSize;
  char* m_pBegin;
};

// Scatter/gather descriptor with Winsock's WSABUF layout.
struct RtIovec {
  uint32_t len;
  char* buf;
};

class CRtMessageBlock {
 public:
  enum MFlag : uint32_t {
    DONT_DELETE = 1 << 0,
    MALLOC_AND_COPY = 1 << 1,
    READ_LOCKED = 1 << 8,
    WRITE_LOCKED = 1 << 9,
    DUPLICATED = 1 << 17,
  };

  CRtMessageBlock(uint32_t aSize, const char* aData = nullptr, uint32_t aFlag = 0,
                  uint32_t aAdvanceWritePtrSize = 0);
  CRtMessageBlock(CRtDataBlock* aDb, uint32_t aFlag);
  ~CRtMessageBlock();
  CRtMessageBlock(const CRtMessageBlock&) = delete;
  CRtMessageBlock& operator=(const CRtMessageBlock&) = delete;
  // Blocks made on the heap (duplicates, one per block of a chain handed on) come from the same
  // per-thread cache as data blocks.
  static void* operator new(size_t aBytes);
  static void* operator new(size_t aBytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* aMem, size_t aBytes) noexcept;
  static void operator delete(void* aMem, const std::nothrow_t&) noexcept;

  void SetDataBlock(CRtDataBlock* aDb);
  CRtDataBlock* GetDataBlock() const { return m_pDataBlock.Get(); }

  // ---- this block only ----
  const char* GetTopLevelReadPtr() const;
  char* GetTopLevelWritePtr() const;
  uint32_t GetTopLevelLength() const;
  uint32_t GetTopLevelSpace() const;
  RtResult AdvanceTopLevelReadPtr(uint32_t aStep);
  RtResult AdvanceTopLevelWritePtr(uint32_t aStep);
  void LockReading() { RT_SET_BITS(m_Flag, READ_LOCKED); }
  void LockWriting() { RT_SET_BITS(m_Flag, WRITE_LOCKED); }
  RtResult Write(const void* aSrc, uint32_t aCount, uint32_t* aBytesWritten = nullptr);
  uint32_t GetFlag() const { return m_Flag; }
  char* GetBeginPtr() const { return m_pBeginPtr; }

  // ---- from this block to the end of the chain ----
  CRtMessageBlock* GetNext() const { return m_pNext; }
  // Refuses (RT_ERROR_FOUND) a block that is already in this chain: linking it would make a cycle.
  RtResult Append(CRtMessageBlock* aMb);
  uint32_t GetChainedLength() const;
  uint32_t GetChainedSpace() const;
  RtResult Read(void* aDst, uint32_t aCount, uint32_t* aBytesRead = nullptr, bool aAdvance = true);
  RtResult AdvanceChainedReadPtr(uint32_t aCount, uint32_t* aBytesRead = nullptr);
  RtResult AdvanceChainedWritePtr(uint32_t aCount, uint32_t* aBytesWritten = nullptr);
  RtResult ReadAtOffset(void* aDst, uint32_t aCount, uint32_t aOffset, uint32_t* aBytesRead = nullptr);
  CRtMessageBlock* DuplicateTopLevel() const;
  CRtMessageBlock* DuplicateChained() const;
  CRtMessageBlock* Disjoint(uint32_t aStart);
  RtResult DestroyChained();
  CRtMessageBlock* ReclaimGarbage();
  CRtMessageBlock* FlattenChained();
  std::string FlattenChainedToString() const;
  bool IsContentEqual(const CRtMessageBlock& aRight) const;
  uint32_t FillIov(RtIovec* aIov, uint32_t aMax, uint32_t& aFillLength,
                   CRtMessageBlock*& aRemainder) const;
  void SaveChainedReadPtr();
  void RewindChained(bool aRead);

  static std::string GetBlockStatisticsText();
  // Blocks created and destroyed so far, by every thread.
  static int64_t GetCreatedCount();
  static int64_t GetDestroyedCount();

 private:
  struct DuplicateTag {};
  CRtMessageBlock(const CRtMessageBlock& aSrc, DuplicateTag);
  CRtMessageBlock* CopyTopLevel() const;

  CRtMessageBlock* m_pNext;
  CRtAutoPtr<CRtDataBlock> m_pDataBlock;
  char* m_pReadPtr;
  char* m_pWritePtr;
  char* m_pSaveReadPtr;
  char* m_pBeginPtr;
  char* m_pEndPtr;
  uint32_t m_Flag;
  char* m_pSaveWritePtr;
};

// Cursor over caller-owned memory.
class CRtFixedBuffer {
 public:
  CRtFixedBuffer(char* aBuf, uint32_t aSize);
  RtResult Read(void* aDst, uint32_t aCount, uint32_t* aBytesRead = nullptr);
  RtResult Write(const void* aSrc, uint32_t aCount, uint32_t* aBytesWritten = nullptr);
  uint32_t GetReadable() const { return static_cast<uint32_t>(m_pCurrentWrite - m_pCurrentRead); }

 private:
  char* m_pBegin;
  char* m_pEnd;
  char* m_pCurrentRead;
  char* m_pCurrentWrite;
};
