#ifndef QUIC_WRITER_H
#define QUIC_WRITER_H

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

class CRtSocketDgram;

namespace quic {

// Owns the buffer a connection writes each packet into and puts packets on the endpoint's socket;
// remembers the connections that met a full socket so the endpoint can wake them.
class WriterBase {
 public:
  class BlockedWriterAgent {
   public:
    virtual ~BlockedWriterAgent() = default;
    // The socket is writable again.
    virtual int SendPendingPackets() = 0;
  };

  enum Status { WRITE_SENT = 0, WRITE_BLOCKED = 1, WRITE_ERROR = 2, WRITE_BATCHED = 3 };
  static constexpr uint32_t kPacketSize = 1200;
  static constexpr int kMaxPacketsPerPass = 54;

  explicit WriterBase(CRtSocketDgram* aSocket);
  virtual ~WriterBase();
  WriterBase(const WriterBase&) = delete;
  WriterBase& operator=(const WriterBase&) = delete;

  virtual int Write(uint32_t aLength, const sockaddr* aPeer, socklen_t aPeerLen) = 0;
  virtual uint8_t* GetBuffer() = 0;
  virtual bool IsFull() const { return m_nPacketCount > kMaxPacketsPerPass - 1; }

  void AddBlockedAgent(BlockedWriterAgent* aAgent) { m_blockedAgents.insert(aAgent); }
  void RemoveBlockedAgent(BlockedWriterAgent* aAgent) { m_blockedAgents.erase(aAgent); }
  // From the endpoint's OnOutput: wakes the blocked connections until the socket blocks again.
  void OnSocketWritable();

  bool IsBlocked() const { return m_bBlocked; }
  void ResetPacketCount() { m_nPacketCount = 0; }
  int32_t GetPacketCount() const { return m_nPacketCount; }
  size_t GetBlockedAgentCount() const { return m_blockedAgents.size(); }
  // Told when a send would block and when the wake-up has run, so the endpoint watches for
  // writability only while someone waits for it.
  void SetBlockedHook(std::function<void(bool aBlocked)> aHook) { m_blockedHook = std::move(aHook); }

 protected:
  int SendBuffer(const uint8_t* aData, uint32_t aLength, const sockaddr* aPeer, socklen_t aPeerLen,
                 uint32_t aSegmentSize);

  CRtSocketDgram* m_pSocket;
  bool m_bBlocked = false;
  std::unordered_set<BlockedWriterAgent*> m_blockedAgents;
  int32_t m_nPacketCount = 0;
  std::function<void(bool)> m_blockedHook;
};

// Sends every packet at once.
class DefaultWriter : public WriterBase {
 public:
  explicit DefaultWriter(CRtSocketDgram* aSocket);
  int Write(uint32_t aLength, const sockaddr* aPeer, socklen_t aPeerLen) override;
  uint8_t* GetBuffer() override { return m_packet.data(); }

 protected:
  std::vector<uint8_t> m_packet;
};

// Collects consecutive full-size packets and sends them in one call, for sockets with
// segmentation offload.
class GSOWriter : public DefaultWriter {
 public:
  explicit GSOWriter(CRtSocketDgram* aSocket);
  int Write(uint32_t aLength, const sockaddr* aPeer, socklen_t aPeerLen) override;
  uint8_t* GetBuffer() override { return m_batch.data() + m_nBatchLength; }
  uint32_t GetBatchLength() const { return m_nBatchLength; }

 private:
  std::vector<uint8_t> m_batch;
  uint32_t m_nBatchLength = 0;
};

}  // namespace quic

#endif  // QUIC_WRITER_H
