// What the network benchmarks share: the framework started (two network threads unless told
// otherwise) with its exit's wait, work run on a given thread, a connected loopback socket pair,
// and a sender that pushes one shared block through a transport as fast as it takes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "qev/bench/bench.h"
#include "rtmessageblock.h"
#include "rtthread.h"
#include "rttransportbase.h"

namespace qev::bench {

using Clock = std::chrono::steady_clock;

// The transports started, `networkThreads` network threads, this thread the framework's main
// thread, and the exit's wait for the framework's threads long enough for a loaded machine.
void StartNetwork(uint16_t networkThreads = 2);

// Runs `work` on `thread` and waits for it.
RtResult RunOn(CRtThread* thread, std::function<void()> work);

// Disconnects the transport (with `reason`) and drops this side's reference to it, on `thread`.
template <class Transport>
void CloseOn(CRtThread* thread, Transport* transport, RtResult reason = 1) {
  RunOn(thread, [&] {
    transport->Disconnect(reason);
    transport->ReleaseReference();
  });
}

// The framework's network threads, the default one (where a user thread's connects go) first and
// the others after it in the order of their thread ids, so that an index names the same thread in
// every run.
std::vector<CRtThread*> NetworkThreads();

// A loopback port that was free a moment ago.
uint16_t FreePort();

// Two connected loopback TCP sockets (blocking); the caller owns both.
struct TcpPair {
  TcpPair();
  int a = -1, b = -1;
};

// Two timed paths run in turn, `rounds` times, the one that goes first alternating, so that a
// change of the machine's load falls on both of them rather than on one.
struct Paired {
  double ours = 0;             // summed seconds of our path
  double peer = 0;             // summed seconds of the peer
  std::vector<double> ratios;  // per round: peer seconds / our seconds (above 1: ours faster)
  bool ok = true;              // false once a path failed (the runs end there)
  // The median of the rounds' ratios: a round disturbed by the machine does not move it.
  double Median() const;
};
// Each path returns its seconds, or a negative value when it failed.
Paired RunPaired(int rounds, const std::function<double()>& ours, const std::function<double()>& peer);

// The bare socket loop: `total` bytes in writes of `chunk` through a non-blocking loopback pair
// with writev, read and epoll, the writer on this thread and the reader on another. Seconds.
double BareSocketLoop(uint64_t total, uint32_t chunk);

// A bulk benchmark's rounds: state.range(0) bytes in 64 KiB chunks through `ours` (given the network
// threads; seconds of one transfer, negative when it failed) beside the bare socket loop,
// state.range(1) paired rounds. A failed transfer ends the run with an error and `ok` false.
// Otherwise sets the counters `ours_rate` and `peer_rate` (bytes per second) and `ratio` (the median
// of the rounds' ratios).
using BulkTransfer = double (*)(const std::vector<CRtThread*>& nets, uint64_t total, uint32_t chunk);
Paired BulkBesideBareLoop(benchmark::State& state, BulkTransfer ours, const char* ours_rate, const char* peer_rate,
                          const char* ratio);

// One data block of `size` bytes that every chain handed out shares.
class SharedPayload {
 public:
  explicit SharedPayload(uint32_t size);
  CRtMessageBlock* Next() const { return m_block.DuplicateChained(); }

 private:
  CRtMessageBlock m_block;
};

// Sends `total` bytes in chains of `chunk` through a transport on its network thread, resuming on
// each OnSend. `reliable` asks for acknowledged records (a plain transport ignores it). A refused
// send or a disconnect sets `failed`.
class Pump : public IRtTransportSink {
 public:
  Pump(uint32_t chunk, uint64_t total, bool reliable = false, IRtTransport* transport = nullptr);
  ~Pump() override;
  void SetTransport(IRtTransport* transport) { m_trpt = transport; }
  void Start() { Send(); }
  uint64_t Sent() const { return m_sent; }

  void OnReceive(CRtMessageBlock&, IRtTransport*) override {}
  void OnSend(IRtTransport*) override { Send(); }
  void OnDisconnect(RtResult, IRtTransport*) override { failed = true; }

  std::atomic<bool> failed{false};

 private:
  void Send();
  IRtTransport* m_trpt;
  SharedPayload m_payload;
  uint64_t m_total;
  bool m_reliable;
  uint64_t m_sent = 0;
  CRtMessageBlock* m_current = nullptr;
};

}  // namespace qev::bench
