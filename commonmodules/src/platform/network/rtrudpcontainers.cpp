#include "rtrudpcontainers.h"

#include <sstream>

void RangeList::Insert(uint16_t aIndex) {
  if (ranges.empty()) {
    ranges.push_back({aIndex, aIndex});
    return;
  }
  // The first range whose minIndex is not below aIndex.
  size_t lo = 0, hi = ranges.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (ranges[mid].minIndex < aIndex) lo = mid + 1;
    else hi = mid;
  }
  size_t i = lo;
  if (i < ranges.size() && ranges[i].minIndex == aIndex) return;
  if (i > 0 && ranges[i - 1].maxIndex >= aIndex) return;
  int n = aIndex;
  if (i > 0 && ranges[i - 1].maxIndex + 1 == n) {
    ranges[i - 1].maxIndex = aIndex;
    if (i < ranges.size() && ranges[i].minIndex == n + 1) {
      ranges[i - 1].maxIndex = ranges[i].maxIndex;
      ranges.erase(ranges.begin() + static_cast<long>(i));
    }
    return;
  }
  if (i < ranges.size() && ranges[i].minIndex == n + 1) {
    ranges[i].minIndex = aIndex;
    return;
  }
  ranges.insert(ranges.begin() + static_cast<long>(i), Range{aIndex, aIndex});
}

int RangeList::Serialize(CRtBitStream& aStream, int aBitLimit, bool aRemoveWritten) {
  if (!(ranges.size() < static_cast<unsigned short>(-1))) RT_ASSERT_LOG_("ranges.Size() < (unsigned short)-1");
  CRtBitStream scratch;
  uint16_t count = 0;
  for (size_t i = 0; i < ranges.size() && count < 0xFFFE; ++i) {
    if (50 + scratch.GetNumberOfBitsUsed() > aBitLimit) break;
    const Range& r = ranges[i];
    if (r.minIndex == r.maxIndex) {
      scratch.Write1();
      scratch.WriteU16(r.minIndex);
    } else {
      scratch.Write0();
      scratch.WriteU16(r.minIndex);
      scratch.WriteU16(r.maxIndex);
    }
    ++count;
  }
  int before = aStream.GetNumberOfBitsUsed();
  aStream.WriteCompressedU16(count);
  aStream.WriteBitsFromStream(scratch, scratch.GetNumberOfBitsUsed());
  if (aRemoveWritten && count) ranges.erase(ranges.begin(), ranges.begin() + count);
  return aStream.GetNumberOfBitsUsed() - before;
}

bool RangeList::Deserialize(CRtBitStream& aStream) {
  ranges.clear();
  uint16_t count;
  if (!aStream.ReadCompressedU16(count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    if (aStream.GetNumberOfUnreadBits() < 1) return false;
    bool maxEqualToMin = aStream.ReadBit();
    Range r{};
    if (!aStream.ReadU16(r.minIndex)) return false;
    if (maxEqualToMin) {
      r.maxIndex = r.minIndex;
    } else {
      if (!aStream.ReadU16(r.maxIndex)) return false;
      if (r.maxIndex < r.minIndex) return false;
    }
    ranges.push_back(r);
  }
  return true;
}

// --- BPlusTree ---

BPlusTree::Page* BPlusTree::NewPage(bool aLeaf) {
  Page* p = m_pagePool.Allocate();
  p->isLeaf = aLeaf;
  p->size = 0;
  p->next = p->previous = nullptr;
  return p;
}

void BPlusTree::FreePage(Page* aPage) { m_pagePool.Release(aPage); }

namespace {
// The child that holds aKey: the number of separators not above it.
int ChildIndex(const BPlusTree::Page* aPage, uint16_t aKey) {
  int lo = 0, hi = aPage->size;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (aPage->keys[mid] <= aKey) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
// The first key not below aKey.
int KeyIndex(const BPlusTree::Page* aPage, uint16_t aKey) {
  int lo = 0, hi = aPage->size;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (aPage->keys[mid] < aKey) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
template <class T>
void InsertAt(T* aArray, int aCount, int aPos, const T& aValue) {
  memmove(aArray + aPos + 1, aArray + aPos, sizeof(T) * static_cast<size_t>(aCount - aPos));
  aArray[aPos] = aValue;
}
template <class T>
void RemoveAt(T* aArray, int aCount, int aPos) {
  memmove(aArray + aPos, aArray + aPos + 1, sizeof(T) * static_cast<size_t>(aCount - aPos - 1));
}
}  // namespace

bool BPlusTree::Insert(uint16_t aKey, RtRudpPacket* aData) {
  if (!m_root) {
    m_root = m_leftmostLeaf = NewPage(true);
    m_root->keys[0] = aKey;
    m_root->data[0] = aData;
    m_root->size = 1;
    ++m_count;
    return true;
  }
  bool duplicate = false;
  if (InsertInto(m_root, aKey, aData, duplicate)) {
    // The root split: a new root above it with one key and two children.
    Page* root = NewPage(false);
    root->children[0] = m_root;
    root->size = 0;
    m_root = root;
    FixOverflow(root, 0);
  }
  if (duplicate) return false;
  ++m_count;
  return true;
}

bool BPlusTree::InsertInto(Page* aPage, uint16_t aKey, RtRudpPacket* aData, bool& aDuplicate) {
  if (aPage->isLeaf) {
    int pos = KeyIndex(aPage, aKey);
    if (pos < aPage->size && aPage->keys[pos] == aKey) {
      aDuplicate = true;
      return false;
    }
    InsertAt(aPage->keys, aPage->size, pos, aKey);
    InsertAt(aPage->data, aPage->size, pos, aData);
    ++aPage->size;
    return aPage->size > kOrder;
  }
  int child = ChildIndex(aPage, aKey);
  if (InsertInto(aPage->children[child], aKey, aData, aDuplicate)) FixOverflow(aPage, child);
  return aPage->size > kOrder;
}

void BPlusTree::FixOverflow(Page* aParent, int aChild) {
  Page* page = aParent->children[aChild];
  if (page->isLeaf) {
    // A full leaf first passes a key to a neighbour of the same parent that has room.
    if (aChild > 0 && aParent->children[aChild - 1]->size < kOrder) {
      Page* left = aParent->children[aChild - 1];
      left->keys[left->size] = page->keys[0];
      left->data[left->size] = page->data[0];
      ++left->size;
      RemoveAt(page->keys, page->size, 0);
      RemoveAt(page->data, page->size, 0);
      --page->size;
      aParent->keys[aChild - 1] = page->keys[0];
      return;
    }
    if (aChild < aParent->size && aParent->children[aChild + 1]->size < kOrder) {
      Page* right = aParent->children[aChild + 1];
      InsertAt(right->keys, right->size, 0, page->keys[page->size - 1]);
      InsertAt(right->data, right->size, 0, page->data[page->size - 1]);
      ++right->size;
      --page->size;
      aParent->keys[aChild] = right->keys[0];
      return;
    }
    Page* right = NewPage(true);
    int keep = page->size / 2;
    right->size = page->size - keep;
    memcpy(right->keys, page->keys + keep, sizeof(uint16_t) * static_cast<size_t>(right->size));
    memcpy(right->data, page->data + keep, sizeof(RtRudpPacket*) * static_cast<size_t>(right->size));
    page->size = keep;
    right->next = page->next;
    if (right->next) right->next->previous = right;
    right->previous = page;
    page->next = right;
    InsertAt(aParent->keys, aParent->size, aChild, right->keys[0]);
    InsertAt(aParent->children, aParent->size + 1, aChild + 1, right);
    ++aParent->size;
    return;
  }
  // An inner page splits around its middle key, which moves up.
  Page* right = NewPage(false);
  int keep = page->size / 2;
  uint16_t up = page->keys[keep];
  right->size = page->size - keep - 1;
  memcpy(right->keys, page->keys + keep + 1, sizeof(uint16_t) * static_cast<size_t>(right->size));
  memcpy(right->children, page->children + keep + 1, sizeof(Page*) * static_cast<size_t>(right->size + 1));
  page->size = keep;
  InsertAt(aParent->keys, aParent->size, aChild, up);
  InsertAt(aParent->children, aParent->size + 1, aChild + 1, right);
  ++aParent->size;
}

bool BPlusTree::Delete(uint16_t aKey, RtRudpPacket*& aOut) {
  if (!m_root) return false;
  if (!DeleteFrom(m_root, aKey, aOut)) return false;
  --m_count;
  if (m_root->size == 0) {
    Page* old = m_root;
    if (m_root->isLeaf) {
      m_root = m_leftmostLeaf = nullptr;
    } else {
      m_root = m_root->children[0];
    }
    FreePage(old);
  }
  return true;
}

bool BPlusTree::DeleteFrom(Page* aPage, uint16_t aKey, RtRudpPacket*& aOut) {
  if (aPage->size <= 0 && aPage->isLeaf) {
    RT_ASSERT_LOG_("page->size>0");
    return false;
  }
  if (aPage->isLeaf) {
    int pos = KeyIndex(aPage, aKey);
    if (pos >= aPage->size || aPage->keys[pos] != aKey) return false;
    aOut = aPage->data[pos];
    RemoveAt(aPage->keys, aPage->size, pos);
    RemoveAt(aPage->data, aPage->size, pos);
    --aPage->size;
    return true;
  }
  int child = ChildIndex(aPage, aKey);
  if (!DeleteFrom(aPage->children[child], aKey, aOut)) return false;
  if (aPage->children[child]->size < kOrder / 2) FixUnderflow(aPage, child);
  return true;
}

void BPlusTree::FixUnderflow(Page* aParent, int aChild) {
  Page* page = aParent->children[aChild];
  Page* left = aChild > 0 ? aParent->children[aChild - 1] : nullptr;
  Page* right = aChild < aParent->size ? aParent->children[aChild + 1] : nullptr;
  const int half = kOrder / 2;
  if (page->isLeaf) {
    if (left && left->size > half) {
      InsertAt(page->keys, page->size, 0, left->keys[left->size - 1]);
      InsertAt(page->data, page->size, 0, left->data[left->size - 1]);
      ++page->size;
      --left->size;
      aParent->keys[aChild - 1] = page->keys[0];
      return;
    }
    if (right && right->size > half) {
      page->keys[page->size] = right->keys[0];
      page->data[page->size] = right->data[0];
      ++page->size;
      RemoveAt(right->keys, right->size, 0);
      RemoveAt(right->data, right->size, 0);
      --right->size;
      aParent->keys[aChild] = right->keys[0];
      return;
    }
    // Merge into the left page of the pair; the right one leaves the leaf chain.
    Page* into = left ? left : page;
    Page* from = left ? page : right;
    int sep = left ? aChild - 1 : aChild;
    if (!from) return;  // a lone child can only be below the root, which Delete handles
    memcpy(into->keys + into->size, from->keys, sizeof(uint16_t) * static_cast<size_t>(from->size));
    memcpy(into->data + into->size, from->data, sizeof(RtRudpPacket*) * static_cast<size_t>(from->size));
    into->size += from->size;
    into->next = from->next;
    if (from->next) from->next->previous = into;
    if (m_leftmostLeaf == from) m_leftmostLeaf = into;
    RemoveAt(aParent->keys, aParent->size, sep);
    RemoveAt(aParent->children, aParent->size + 1, sep + 1);
    --aParent->size;
    FreePage(from);
    return;
  }
  if (left && left->size > half) {
    InsertAt(page->keys, page->size, 0, aParent->keys[aChild - 1]);
    InsertAt(page->children, page->size + 1, 0, left->children[left->size]);
    ++page->size;
    aParent->keys[aChild - 1] = left->keys[left->size - 1];
    --left->size;
    return;
  }
  if (right && right->size > half) {
    page->keys[page->size] = aParent->keys[aChild];
    page->children[page->size + 1] = right->children[0];
    ++page->size;
    aParent->keys[aChild] = right->keys[0];
    RemoveAt(right->keys, right->size, 0);
    RemoveAt(right->children, right->size + 1, 0);
    --right->size;
    return;
  }
  Page* into = left ? left : page;
  Page* from = left ? page : right;
  int sep = left ? aChild - 1 : aChild;
  if (!from) return;
  into->keys[into->size] = aParent->keys[sep];
  memcpy(into->keys + into->size + 1, from->keys, sizeof(uint16_t) * static_cast<size_t>(from->size));
  memcpy(into->children + into->size + 1, from->children, sizeof(Page*) * static_cast<size_t>(from->size + 1));
  into->size += from->size + 1;
  RemoveAt(aParent->keys, aParent->size, sep);
  RemoveAt(aParent->children, aParent->size + 1, sep + 1);
  --aParent->size;
  FreePage(from);
}

bool BPlusTree::Get(uint16_t aKey, RtRudpPacket*& aOut) const {
  const Page* p = m_root;
  while (p && !p->isLeaf) p = p->children[ChildIndex(p, aKey)];
  if (!p) return false;
  int pos = KeyIndex(p, aKey);
  if (pos >= p->size || p->keys[pos] != aKey) return false;
  aOut = p->data[pos];
  return true;
}

void BPlusTree::Clear() {
  if (!m_root) return;
  RudpQueue<Page*> queue;
  queue.Push(m_root);
  while (!queue.IsEmpty()) {
    Page* p = queue.Pop();
    if (!p->isLeaf)
      for (int i = 0; i <= p->size; ++i) queue.Push(p->children[i]);
    FreePage(p);
  }
  m_root = m_leftmostLeaf = nullptr;
  m_count = 0;
}

std::vector<uint16_t> BPlusTree::KeysInLeafOrder() const {
  std::vector<uint16_t> keys;
  for (const Page* p = m_leftmostLeaf; p; p = p->next)
    for (int i = 0; i < p->size; ++i) keys.push_back(p->keys[i]);
  return keys;
}

std::string BPlusTree::CheckPage(const Page* aPage, int aDepth, int& aLeafDepth, bool aRoot, const uint16_t* aLow,
                                 const uint16_t* aHigh, std::vector<const Page*>& aLeaves) const {
  std::ostringstream why;
  if (aPage->size > kOrder || (!aRoot && aPage->size < kOrder / 2) || aPage->size < 1) {
    why << "page size " << aPage->size << " at depth " << aDepth;
    return why.str();
  }
  for (int i = 0; i < aPage->size; ++i) {
    if (i > 0 && aPage->keys[i - 1] >= aPage->keys[i]) return "keys out of order";
    if (aLow && aPage->keys[i] < *aLow) return "key below its separator";
    if (aHigh && aPage->keys[i] >= *aHigh) return "key not below its separator";
  }
  if (aPage->isLeaf) {
    if (aLeafDepth < 0) aLeafDepth = aDepth;
    if (aLeafDepth != aDepth) return "leaves at different depths";
    aLeaves.push_back(aPage);
    return "";
  }
  for (int i = 0; i <= aPage->size; ++i) {
    const uint16_t* low = i > 0 ? &aPage->keys[i - 1] : aLow;
    const uint16_t* high = i < aPage->size ? &aPage->keys[i] : aHigh;
    std::string r = CheckPage(aPage->children[i], aDepth + 1, aLeafDepth, false, low, high, aLeaves);
    if (!r.empty()) return r;
  }
  return "";
}

std::string BPlusTree::CheckInvariants() const {
  if (!m_root) return m_leftmostLeaf || m_count ? "empty root with leaves" : "";
  int leafDepth = -1;
  std::vector<const Page*> leaves;
  std::string r = CheckPage(m_root, 0, leafDepth, true, nullptr, nullptr, leaves);
  if (!r.empty()) return r;
  if (leaves.front() != m_leftmostLeaf) return "leftmost leaf is not the first leaf";
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (leaves[i]->next != (i + 1 < leaves.size() ? leaves[i + 1] : nullptr)) return "leaf chain broken (next)";
    if (leaves[i]->previous != (i > 0 ? leaves[i - 1] : nullptr)) return "leaf chain broken (previous)";
  }
  uint32_t n = 0;
  for (const Page* p : leaves) n += static_cast<uint32_t>(p->size);
  if (n != m_count) return "count differs from the leaves";
  return "";
}

// --- RudpSendRing ---

RudpSendRing::RudpSendRing() {
  RudpSendEntry* first = new RudpSendEntry();
  RudpSendEntry* last = first;
  for (uint32_t i = 1; i < kEntries; ++i) {
    RudpSendEntry* e = new RudpSendEntry();
    last->next.store(e, std::memory_order_relaxed);
    last = e;
  }
  last->next.store(first, std::memory_order_relaxed);
  m_entryCount = kEntries;
  m_writeAhead = m_readAhead = first;
  m_write.store(first);
  m_read.store(first);
}

RudpSendRing::~RudpSendRing() {
  Clear();
  RudpSendEntry* first = m_read.load();
  RudpSendEntry* e = first;
  do {
    RudpSendEntry* next = e->next.load();
    delete e;
    e = next;
  } while (e != first);
}

RudpSendEntry* RudpSendRing::Reserve() {
  RudpSendEntry* ahead = m_writeAhead;
  RudpSendEntry* next = ahead->next.load(std::memory_order_acquire);
  if (next == m_read.load(std::memory_order_acquire) || next->ready.load(std::memory_order_acquire)) {
    RudpSendEntry* e = new RudpSendEntry();
    e->next.store(next, std::memory_order_relaxed);
    ahead->next.store(e, std::memory_order_release);
    ++m_entryCount;
  }
  m_writeAhead = ahead->next.load(std::memory_order_relaxed);
  return ahead;
}

bool RudpSendRing::Publish() {
  RudpSendEntry* w = m_write.load(std::memory_order_relaxed);
  m_writeCount.fetch_add(1, std::memory_order_release);
  w->ready.store(true, std::memory_order_release);
  m_write.store(w->next.load(std::memory_order_acquire), std::memory_order_release);
  // Both sides use read-modify-writes on the flag, so whichever comes second sees the first: a
  // producer that finds it set is seen by the consumer's next BeginDrain, which reads after it.
  return !m_wakePending.exchange(true, std::memory_order_acq_rel);
}

void RudpSendRing::BeginDrain() { m_wakePending.exchange(false, std::memory_order_acq_rel); }

RudpSendEntry* RudpSendRing::Read() {
  RudpSendEntry* e = m_readAhead;
  if (e == m_write.load(std::memory_order_acquire) || !e->ready.load(std::memory_order_acquire)) return nullptr;
  m_readAhead = e->next.load(std::memory_order_acquire);
  return e;
}

void RudpSendRing::Release() {
  RudpSendEntry* r = m_read.load(std::memory_order_relaxed);
  m_readCount.fetch_add(1, std::memory_order_release);
  r->ready.store(false, std::memory_order_release);
  m_read.store(r->next.load(std::memory_order_acquire), std::memory_order_release);
}

void RudpSendRing::Clear() {
  std::lock_guard<std::mutex> lock(m_producerMutex);
  RudpSendEntry* first = m_read.load();
  RudpSendEntry* e = first;
  uint32_t kept = 0;
  RudpSendEntry* last = first;
  do {
    RudpSendEntry* next = e->next.load();
    if (e->data) {
      e->data->DestroyChained();
      e->data = nullptr;
    }
    e->ready.store(false);
    if (kept < kEntries) {
      ++kept;
      last = e;
      e = next;
    } else {
      delete e;
      e = next;
    }
  } while (e != first);
  last->next.store(first);
  m_entryCount = kept;
  m_writeAhead = m_readAhead = first;
  m_write.store(first);
  m_read.store(first);
  m_writeCount.store(0);
  m_readCount.store(0);
  m_wakePending.store(false);
}
