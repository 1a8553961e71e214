#include "quicstreammanager.h"

#include "rtmessageblock.h"

namespace quic {

Stream::Stream(uint64_t aId, StreamManager* aOwner) : m_entries(16), m_id(aId), m_owner(aOwner) {}

Stream::~Stream() {
  for (uint64_t i = 0; i < m_count; ++i)
    if (At(i).chain) At(i).chain->DestroyChained();
}

void Stream::Push(const Entry& aEntry) {
  if (m_count == m_entries.size()) {
    std::vector<Entry> grown(m_entries.size() * 2);
    for (uint64_t i = 0; i < m_count; ++i) grown[i] = At(i);
    m_entries.swap(grown);
    m_head = 0;
  }
  m_entries[(m_head + m_count) & (m_entries.size() - 1)] = aEntry;
  ++m_count;
}

void Stream::Append(CRtMessageBlock* aChain, int aMode) {
  if (!aChain || (aMode != 0 && aMode != 1)) return;
  CRtMessageBlock* chain = aMode == 0 ? aChain : aChain->DuplicateChained();
  if (!chain) return;
  uint64_t total = 0;
  for (CRtMessageBlock* mb = chain; mb; mb = mb->GetNext()) {
    Entry e;
    e.read = mb->GetTopLevelReadPtr();
    e.length = mb->GetTopLevelLength();
    if (!mb->GetNext()) e.chain = chain;
    total += e.length;
    Push(e);
  }
  m_buffered += total;
  if (m_owner) m_owner->OnBufferedChanged(int64_t(total));
}

size_t Stream::Collect(ngtcp2_vec* aVec, size_t aMax) const {
  uint64_t idx = m_sendIndex, off = m_sendOffset;
  while (idx < m_count && off >= At(idx).length) {
    off -= At(idx).length;
    ++idx;
  }
  size_t n = 0;
  for (; idx < m_count && n < aMax; ++idx, off = 0) {
    const Entry& e = At(idx);
    if (e.length == off) continue;  // an empty block carries nothing
    aVec[n].base = reinterpret_cast<uint8_t*>(const_cast<char*>(e.read)) + off;
    aVec[n].len = e.length - off;
    ++n;
  }
  return n;
}

void Stream::Advance(uint64_t aBytes) {
  m_sendOffset += aBytes;
  while (m_sendIndex < m_count && m_sendOffset >= At(m_sendIndex).length) {
    m_sendOffset -= At(m_sendIndex).length;
    ++m_sendIndex;
  }
}

void Stream::Acknowledge(uint64_t aBytes) {
  m_ackCarry += aBytes;
  uint64_t removed = 0, freed = 0;
  while (m_count > 0 && m_ackCarry >= At(0).length) {
    Entry e = At(0);
    bool heldSendPosition = removed == m_sendIndex;
    m_head = (m_head + 1) & (m_entries.size() - 1);
    --m_count;
    ++removed;
    m_ackCarry -= e.length;
    freed += e.length;
    if (e.chain) e.chain->DestroyChained();
    if (heldSendPosition) {
      m_sendOffset = 0;
      break;
    }
  }
  m_sendIndex = removed > m_sendIndex ? 0 : uint32_t(m_sendIndex - removed);
  m_buffered -= freed;
  if (freed && m_owner) m_owner->OnBufferedChanged(-int64_t(freed));
}

StreamManager::StreamManager() : m_streams(8) { m_streams.max_load_factor(1.0f); }

StreamManager::~StreamManager() {
  for (auto& kv : m_streams) delete kv.second;
}

Stream* StreamManager::Find(uint64_t aId) const {
  auto it = m_streams.find(aId);
  return it == m_streams.end() ? nullptr : it->second;
}

Stream* StreamManager::Add(uint64_t aId) {
  Stream*& s = m_streams[aId];
  if (!s) s = new Stream(aId, this);
  return s;
}

void StreamManager::Remove(uint64_t aId) {
  auto it = m_streams.find(aId);
  if (it == m_streams.end()) return;
  Stream* s = it->second;
  m_streams.erase(it);
  if (s->GetBuffered()) OnBufferedChanged(-int64_t(s->GetBuffered()));
  delete s;
}

size_t StreamManager::Collect(int64_t* aStreamId, ngtcp2_vec* aVec, size_t aMax) const {
  *aStreamId = -1;
  if (m_bufferedTotal == 0) return 0;
  for (auto& kv : m_streams) {
    const Stream* s = kv.second;
    if (s->GetFlags() || s->GetBuffered() == 0) continue;
    size_t n = s->Collect(aVec, aMax);
    if (n) {
      *aStreamId = int64_t(kv.first);
      return n;
    }
  }
  return 0;
}

void StreamManager::MarkBlocked(uint64_t aId) {
  if (Stream* s = Find(aId)) s->SetFlag(Stream::BLOCKED);
}

void StreamManager::MarkShut(uint64_t aId) {
  if (Stream* s = Find(aId)) s->SetFlag(Stream::SHUT);
}

void StreamManager::Advance(uint64_t aId, uint64_t aBytes) {
  if (Stream* s = Find(aId)) s->Advance(aBytes);
}

bool StreamManager::AllEmpty() const {
  for (auto& kv : m_streams)
    if (!kv.second->Empty()) return false;
  return true;
}

}  // namespace quic
