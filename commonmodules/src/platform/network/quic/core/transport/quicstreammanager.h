#ifndef QUIC_STREAM_MANAGER_H
#define QUIC_STREAM_MANAGER_H

#include <ngtcp2/ngtcp2.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CRtMessageBlock;

namespace quic {

class StreamManager;

// The outgoing data of one QUIC stream, held as references into the senders' message blocks
// until the peer acknowledges it.
class Stream {
 public:
  enum Flag : uint8_t { BLOCKED = 1 << 0, SHUT = 1 << 1 };

  Stream(uint64_t aId, StreamManager* aOwner);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Mode 0 takes the chain, mode 1 a duplicate of it; any other mode does nothing.
  void Append(CRtMessageBlock* aChain, int aMode);
  size_t Collect(ngtcp2_vec* aVec, size_t aMax) const;
  void Advance(uint64_t aBytes);
  void Acknowledge(uint64_t aBytes);
  void Unblock() { m_flags &= uint8_t(~BLOCKED); }
  bool Empty() const { return m_count == 0; }

  uint64_t GetId() const { return m_id; }
  uint64_t GetBuffered() const { return m_buffered; }
  uint8_t GetFlags() const { return m_flags; }
  void SetFlag(Flag aFlag) { m_flags |= aFlag; }
  size_t GetEntryCount() const { return size_t(m_count); }
  size_t GetCapacity() const { return m_entries.size(); }
  uint32_t GetSendIndex() const { return m_sendIndex; }
  uint64_t GetSendOffset() const { return m_sendOffset; }

 private:
  struct Entry {
    CRtMessageBlock* chain = nullptr;  // set on the entry of a chain's last block only
    const char* read = nullptr;
    uint32_t length = 0;
  };
  Entry& At(uint64_t aIndex) { return m_entries[(m_head + aIndex) & (m_entries.size() - 1)]; }
  const Entry& At(uint64_t aIndex) const {
    return m_entries[(m_head + aIndex) & (m_entries.size() - 1)];
  }
  void Push(const Entry& aEntry);

  std::vector<Entry> m_entries;
  uint64_t m_head = 0;
  uint64_t m_count = 0;
  uint32_t m_sendIndex = 0;
  uint64_t m_sendOffset = 0;
  uint64_t m_ackCarry = 0;
  uint64_t m_buffered = 0;
  uint64_t m_id;
  StreamManager* m_owner;
  uint8_t m_flags = 0;
};

// Every stream of one connection, with the sum of their queued bytes.
class StreamManager {
 public:
  StreamManager();
  virtual ~StreamManager();
  StreamManager(const StreamManager&) = delete;
  StreamManager& operator=(const StreamManager&) = delete;

  // Keeps the buffered total; every append and acknowledgement reports its delta here.
  virtual void OnBufferedChanged(int64_t aDelta) { m_bufferedTotal += aDelta; }

  Stream* Find(uint64_t aId) const;
  Stream* Add(uint64_t aId);
  // Destroys the stream's chains and takes its queued bytes off the total, so a removed stream
  // never counts against the send-buffer limit.
  void Remove(uint64_t aId);
  size_t Collect(int64_t* aStreamId, ngtcp2_vec* aVec, size_t aMax = 16) const;
  void MarkBlocked(uint64_t aId);
  void MarkShut(uint64_t aId);
  void Advance(uint64_t aId, uint64_t aBytes);
  bool AllEmpty() const;
  int64_t GetBufferedTotal() const { return m_bufferedTotal; }

 private:
  std::unordered_map<uint64_t, Stream*> m_streams;
  int64_t m_bufferedTotal = 0;
};

}  // namespace quic

#endif  // QUIC_STREAM_MANAGER_H
