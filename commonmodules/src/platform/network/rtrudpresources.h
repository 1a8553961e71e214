// The per-thread records of the reliable connections that the network-thread manager keeps: the
// reliable UDP's packet record, a named free list of reusable records, and the reliable UDP's
// per-thread flow control.
//
// Threading: each pool and flow control is used only on its own network thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "rtlog.h"
#include "rtmessageblock.h"
#include "rtpairinetaddr.h"
#include "rttimerqueue.h"

class CRtThread;

struct RtRudpPacket {
  RtRudpPacket() = default;
  ~RtRudpPacket();
  RtRudpPacket(const RtRudpPacket&) = delete;
  RtRudpPacket& operator=(const RtRudpPacket&) = delete;
  // Every field back to its reset value; the data chain is destroyed.
  void Reset();

  uint16_t packetNo = 0;
  int32_t priority = 2;
  int32_t reliability = 0;
  uint8_t channelID = 0;
  uint16_t orderingID = 0;
  uint16_t splitPacketID = 0, splitPacketIndex = 0, splitPacketCount = 0;
  int64_t creationTime = 0;
  int64_t sendTime = 0;
  int32_t resendLimit = 0;
  uint8_t pduType = 0;
  CRtMessageBlock* data = nullptr;
};

// A growable array of pointers: capacity 16, then doubling.
class CRtRudpPointerList {
 public:
  CRtRudpPointerList() = default;
  ~CRtRudpPointerList() { free(m_items); }
  CRtRudpPointerList(const CRtRudpPointerList&) = delete;
  CRtRudpPointerList& operator=(const CRtRudpPointerList&) = delete;
  void Insert(void* aItem) {
    if (m_count == m_capacity) Grow(m_capacity ? m_capacity * 2 : 16);
    m_items[m_count++] = aItem;
  }
  void Reserve(uint32_t aCount) {
    uint32_t target = m_capacity ? m_capacity : 16;
    while (target < aCount) target *= 2;
    if (target > m_capacity) Grow(target);
  }
  void* PopBack() { return m_count ? m_items[--m_count] : nullptr; }
  uint32_t Count() const { return m_count; }
  uint32_t Capacity() const { return m_capacity; }
  void* At(uint32_t aIndex) const { return m_items[aIndex]; }

 private:
  void Grow(uint32_t aCapacity) {
    void** items = static_cast<void**>(malloc(sizeof(void*) * aCapacity));
    if (m_count) memcpy(items, m_items, sizeof(void*) * m_count);
    free(m_items);
    m_items = items;
    m_capacity = aCapacity;
  }
  void** m_items = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
};

template <class T>
class CRtMemoryPoolT {
 public:
  explicit CRtMemoryPoolT(const std::string& aName) : m_name(aName) {
    RT_DEBUG_TRACE("CRtMemoryPoolT, name = " << m_name << " this=" << static_cast<const void*>(this));
  }
  ~CRtMemoryPoolT() {
    RT_DEBUG_TRACE("~CRtMemoryPoolT, name = " << m_name << " size=" << m_free.Count()
                   << " this=" << static_cast<const void*>(this));
    Trim(0);
  }
  CRtMemoryPoolT(const CRtMemoryPoolT&) = delete;
  CRtMemoryPoolT& operator=(const CRtMemoryPoolT&) = delete;
  // The last free object, or a new one.
  T* Allocate() {
    void* p = m_free.PopBack();
    return p ? static_cast<T*>(p) : new T();
  }
  void Release(T* aObject) { m_free.Insert(aObject); }
  void Reserve(uint32_t aCount) { m_free.Reserve(aCount); }
  // Deletes free objects from the end while more than aCount remain.
  void Trim(uint32_t aCount) {
    while (m_free.Count() > aCount) delete static_cast<T*>(m_free.PopBack());
  }
  uint32_t GetFreeCount() const { return m_free.Count(); }
  const std::string& GetName() const { return m_name; }
  T* PeekFree(uint32_t aIndex) const { return static_cast<T*>(m_free.At(aIndex)); }

 private:
  CRtRudpPointerList m_free;
  std::string m_name;
};

class CRtRudpConn;

// Drives the reliable UDP connections of one network thread: a 30 ms timer calls each one's send
// cycle in turn, removes closed ones, and replaces a connection by a newer one with the same
// address pair. It limits no rate.
class CRtRudpFlowControl : public CRtTimerWrapperSink {
 public:
  static constexpr uint32_t kInitialCapacity = 1024;
  explicit CRtRudpFlowControl(CRtThread* aThread);
  ~CRtRudpFlowControl() override;
  CRtRudpFlowControl(const CRtRudpFlowControl&) = delete;
  CRtRudpFlowControl& operator=(const CRtRudpFlowControl&) = delete;
  CRtThread* GetThread() const { return m_pThreadNetwork; }

  // Network thread only.
  RtResult InsertConn(CRtRudpConn* aConn);
  void RemoveConn(CRtRudpConn* aConn);
  void OnTimer(CRtTimerWrapper* aId) override;
  // Empties it (at shutdown).
  void Release();

  uint32_t GetConnCount() const { return m_connArraySize; }
  uint32_t GetCapacity() const { return m_connArrayCapacity; }
  bool IsTimerScheduled() const { return m_bTimerScheduled; }

 private:
  bool CheckThread() const;

  CRtThread* m_pThreadNetwork;
  bool m_bTimerScheduled = false;
  std::unordered_map<CRtPairInetAddr, uint32_t, CRtPairInetAddr::Hasher> m_connIndex;
  CRtRudpConn** m_connArray = nullptr;
  uint32_t m_connArraySize = 0;
  uint32_t m_connArrayCapacity = 0;
  uint32_t m_cursor = 0;
  CRtTimerWrapper m_timer;
};
