// The containers of the reliable UDP connection: a B+ tree of packets by number, the range list
// of acknowledgements (which writes its own wire block), a circular queue, a sorted array, the
// out-of-order list of a channel and the send ring between SendData callers and the network
// thread.
//
// Threading: everything but RudpSendRing belongs to the network thread. The send ring has any
// number of producers, which take its mutex one at a time, and one consumer (the network thread),
// which takes no lock: positions, counters and ready flags are atomics with acquire/release.
// The ring also decides the wake-ups: Publish says when the consumer must be woken, and the
// consumer calls BeginDrain before it reads, so an entry is never left without a wake-up on its
// way (counts read across threads cannot decide that: each side may see the other's old value).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtlog.h"
#include "rtrudpbitstream.h"
#include "rtrudpresources.h"

// A circular array queue: 16 slots on the first push, doubling when a push fills it.
template <class T>
class RudpQueue {
 public:
  RudpQueue() = default;
  ~RudpQueue() { free(m_array); }
  RudpQueue(const RudpQueue&) = delete;
  RudpQueue& operator=(const RudpQueue&) = delete;

  void Push(const T& aItem) {
    if (!m_array) Allocate(16);
    m_array[m_tail] = aItem;
    m_tail = (m_tail + 1) % m_capacity;
    if (m_tail == m_head) Reallocate(m_capacity * 2, m_capacity);
  }
  void PushAtHead(const T& aItem) {
    if (!m_array) Allocate(16);
    m_head = (m_head + m_capacity - 1) % m_capacity;
    m_array[m_head] = aItem;
    if (m_tail == m_head) Reallocate(m_capacity * 2, m_capacity);
  }
  T Pop() {
    T item = m_array[m_head];
    m_head = (m_head + 1) % m_capacity;
    return item;
  }
  T& Peek() { return m_array[m_head]; }
  T& operator[](uint32_t aIndex) { return m_array[(m_head + aIndex) % m_capacity]; }
  uint32_t Size() const {
    if (!m_array) return 0;
    return m_tail >= m_head ? m_tail - m_head : m_capacity - m_head + m_tail;
  }
  bool IsEmpty() const { return Size() == 0; }
  uint32_t AllocationSize() const { return m_capacity; }
  // Room for aCount items before the next growth.
  void Reserve(uint32_t aCount) {
    uint32_t cap = 16;
    while (cap <= aCount) cap *= 2;
    if (cap > m_capacity) Reallocate(cap, Size());
  }
  // Shrinks to the smallest power of two above the item count, keeping the order.
  void Compress() {
    uint32_t n = Size();
    uint32_t cap = 1;
    while (cap <= n) cap *= 2;
    if (cap < 16 && m_capacity >= 16) cap = 16;
    Reallocate(cap, n);
  }
  void Clear() { m_head = m_tail = 0; }
  // Empties it and frees storage above 32 slots.
  void ClearAndFreeLarge() {
    Clear();
    if (m_capacity > 32) {
      free(m_array);
      m_array = nullptr;
      m_capacity = 0;
    }
  }

 private:
  void Allocate(uint32_t aCapacity) {
    m_array = static_cast<T*>(calloc(aCapacity, sizeof(T)));
    m_capacity = aCapacity;
    m_head = m_tail = 0;
  }
  void Reallocate(uint32_t aCapacity, uint32_t aCount) {
    T* items = static_cast<T*>(calloc(aCapacity, sizeof(T)));
    for (uint32_t i = 0; i < aCount; ++i) items[i] = m_array[(m_head + i) % m_capacity];
    free(m_array);
    m_array = items;
    m_capacity = aCapacity;
    m_head = 0;
    m_tail = aCount % aCapacity;
  }
  T* m_array = nullptr;
  uint32_t m_head = 0, m_tail = 0, m_capacity = 0;
};

// Acknowledged packet numbers as sorted, disjoint, never adjacent ranges.
class RangeList {
 public:
  struct Range {
    uint16_t minIndex, maxIndex;
  };
  RangeList() { ranges.reserve(16); }
  void Insert(uint16_t aIndex);
  // Writes the acknowledgement block within aBitLimit: compressed count, then the ranges;
  // returns the bits written.
  int Serialize(CRtBitStream& aStream, int aBitLimit, bool aRemoveWritten);
  // Reads a block written by Serialize; false when short or a range runs backwards.
  bool Deserialize(CRtBitStream& aStream);
  uint32_t Size() const { return static_cast<uint32_t>(ranges.size()); }
  bool IsEmpty() const { return ranges.empty(); }
  void Clear() { ranges.clear(); }

  std::vector<Range> ranges;
};

// A sorted array keyed by a 16-bit number.
template <class V>
class OrderedList {
 public:
  // Position of aKey, or where it would go; aFound tells which.
  uint32_t Find(uint16_t aKey, bool* aFound) const {
    uint32_t lo = 0, hi = static_cast<uint32_t>(m_items.size());
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (m_items[mid].first < aKey) lo = mid + 1;
      else hi = mid;
    }
    *aFound = lo < m_items.size() && m_items[lo].first == aKey;
    return lo;
  }
  // The new position, or -1 (nothing inserted) when the key is present.
  int Insert(uint16_t aKey, const V& aValue) {
    bool found;
    uint32_t pos = Find(aKey, &found);
    if (found) return -1;
    m_items.insert(m_items.begin() + pos, std::make_pair(aKey, aValue));
    return static_cast<int>(pos);
  }
  void RemoveAtIndex(uint32_t aPos) { m_items.erase(m_items.begin() + aPos); }
  V& operator[](uint32_t aPos) { return m_items[aPos].second; }
  uint16_t KeyAt(uint32_t aPos) const { return m_items[aPos].first; }
  uint32_t Size() const { return static_cast<uint32_t>(m_items.size()); }
  void Clear() { m_items.clear(); }

 private:
  std::vector<std::pair<uint16_t, V>> m_items;
};

// Packets in arrival order with a current position, for one ordering channel.
class CircularList {
 public:
  void Add(RtRudpPacket* aPacket) {
    m_items.push_back(aPacket);
    if (m_items.size() == 1) m_current = m_items.begin();
  }
  RtRudpPacket* Current() const { return m_items.empty() ? nullptr : *m_current; }
  // Removes the current item; the next one (or the head) becomes current.
  RtRudpPacket* PopCurrent() {
    RtRudpPacket* p = *m_current;
    m_current = m_items.erase(m_current);
    if (m_current == m_items.end()) m_current = m_items.begin();
    return p;
  }
  // Moves to the next item unless that is the head; false when it would wrap.
  bool Next() {
    auto n = std::next(m_current);
    if (n == m_items.end()) return false;
    m_current = n;
    return true;
  }
  void Rewind() { m_current = m_items.begin(); }
  uint32_t Size() const { return static_cast<uint32_t>(m_items.size()); }
  void Clear() {
    m_items.clear();
    m_current = m_items.begin();
  }
  std::list<RtRudpPacket*>& Items() { return m_items; }

 private:
  std::list<RtRudpPacket*> m_items;
  std::list<RtRudpPacket*>::iterator m_current = m_items.begin();
};

// A B+ tree of order 32 from packet number to packet.
class BPlusTree {
 public:
  static constexpr int kOrder = 32;
  struct Page {
    bool isLeaf = true;
    int size = 0;
    uint16_t keys[kOrder + 1];          // one spare while a page overflows
    RtRudpPacket* data[kOrder + 1];     // leaves
    Page* children[kOrder + 2];         // inner pages
    Page* next = nullptr;
    Page* previous = nullptr;
  };

  BPlusTree() : m_pagePool("BPlusTree") {}
  ~BPlusTree() { Clear(); }
  BPlusTree(const BPlusTree&) = delete;
  BPlusTree& operator=(const BPlusTree&) = delete;

  // False when the key is already present.
  bool Insert(uint16_t aKey, RtRudpPacket* aData);
  // True with the data when the key was there (and is now removed).
  bool Delete(uint16_t aKey, RtRudpPacket*& aOut);
  bool Get(uint16_t aKey, RtRudpPacket*& aOut) const;
  void Clear();
  bool IsEmpty() const { return m_root == nullptr; }
  uint32_t Size() const { return m_count; }

  // Test aids: the structure's invariants (sorted keys, 16-32 keys below the root, one depth for
  // all leaves, a leaf chain in order that matches the tree); "" when they hold.
  std::string CheckInvariants() const;
  std::vector<uint16_t> KeysInLeafOrder() const;
  const Page* Root() const { return m_root; }
  const Page* LeftmostLeaf() const { return m_leftmostLeaf; }

 private:
  Page* NewPage(bool aLeaf);
  void FreePage(Page* aPage);
  // True when aPage overflowed (33 keys) after the insert.
  bool InsertInto(Page* aPage, uint16_t aKey, RtRudpPacket* aData, bool& aDuplicate);
  void FixOverflow(Page* aParent, int aChild);
  bool DeleteFrom(Page* aPage, uint16_t aKey, RtRudpPacket*& aOut);
  void FixUnderflow(Page* aParent, int aChild);
  std::string CheckPage(const Page* aPage, int aDepth, int& aLeafDepth, bool aRoot, const uint16_t* aLow,
                        const uint16_t* aHigh, std::vector<const Page*>& aLeaves) const;

  Page* m_root = nullptr;
  Page* m_leftmostLeaf = nullptr;
  uint32_t m_count = 0;
  CRtMemoryPoolT<Page> m_pagePool;
};

// One send request handed from a SendData caller to the network thread.
struct RudpSendEntry {
  uint8_t pduType = 0;
  CRtMessageBlock* data = nullptr;
  int32_t priority = 0;
  int32_t reliability = 0;
  uint8_t channel = 0;
  int32_t resendLimit = -1;
  std::atomic<bool> ready{false};
  std::atomic<RudpSendEntry*> next{nullptr};
};

class RudpSendRing {
 public:
  static constexpr uint32_t kEntries = 8;
  RudpSendRing();
  ~RudpSendRing();
  RudpSendRing(const RudpSendRing&) = delete;
  RudpSendRing& operator=(const RudpSendRing&) = delete;

  // Producer side, under ProducerLock(). Publish is true when no wake-up is pending: the caller
  // must then wake the consumer (post its event); otherwise one is already on its way.
  RudpSendEntry* Reserve();
  [[nodiscard]] bool Publish();
  std::mutex& ProducerLock() { return m_producerMutex; }

  // Consumer side (the network thread). BeginDrain takes the pending wake-up; every entry
  // published before it is then visible to Read, and every later one wakes the consumer again.
  void BeginDrain();
  RudpSendEntry* Read();
  void Release();

  uint32_t Size() const { return m_writeCount.load(std::memory_order_acquire) - m_readCount.load(std::memory_order_acquire); }
  uint32_t EntryCount() const { return m_entryCount; }
  // Destroys every chain still in it and trims it to 8 entries; takes the producer lock.
  void Clear();

 private:
  std::mutex m_producerMutex;
  RudpSendEntry* m_writeAhead;
  std::atomic<RudpSendEntry*> m_write;
  std::atomic<uint32_t> m_writeCount{0};
  RudpSendEntry* m_readAhead;
  std::atomic<RudpSendEntry*> m_read;
  std::atomic<uint32_t> m_readCount{0};
  std::atomic<bool> m_wakePending{false};
  uint32_t m_entryCount = 0;
};
