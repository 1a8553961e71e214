// Per-network-thread shared resources and load counters of the transports.
//
// Threading: the map is filled once when the manager is created and only looked up afterwards, so
// every operation may run on any thread; the load counters are atomic. The buffers of a thread are
// used only on that thread (it runs one handler at a time).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "rtdefines.h"
#include "rtmessageblock.h"
#include "rtconnrlbtcppdu.h"
#include "rtreferencecontrol.h"
#include "rtrudpresources.h"
#include "rtutilclasses.h"

class CRtThread;

struct CRtThreadLoad : public CRtReferenceControlT<CRtMutexThread> {
  CRtThread* m_pThread = nullptr;
  std::atomic<int32_t> m_load{0};
  std::atomic<int32_t> m_udpLoad{0};
};

struct CRtThreadInfo : public CRtThreadLoad {
  static constexpr uint32_t kIovCount = 64;
  static constexpr uint32_t kRecvBufferSize = 128 * 1024;
  static constexpr uint32_t kPoolRecords = 64;
  explicit CRtThreadInfo(CRtThread* aThread);
  ~CRtThreadInfo() override;
  RtIovec m_iov[kIovCount] = {};
  char m_recvBuffer[kRecvBufferSize];
  CRtMemoryPoolT<CRtConnRlbTcpPduData> m_pduPool{"RlbTcpPduData"};
  CRtMemoryPoolT<RtRudpPacket> m_packetPool{"RudpPacket"};
  CRtRudpFlowControl* m_pFlowControl = nullptr;
};

class CRtNetworkThreadManager {
 public:
  static CRtNetworkThreadManager* Instance();

  RtResult GetThreadLoad(uint32_t aThreadId, int& aLoad);
  RtResult GetThreadUdpLoad(uint32_t aThreadId, int& aLoad);
  RtResult IncreaseThreadLoad(uint32_t aThreadId, uint32_t aWeight, bool aUdp);
  RtResult DecreaseThreadLoad(uint32_t aThreadId, uint32_t aWeight, bool aUdp);
  // The thread's 64-entry gather array and 128 KiB receive buffer; 10011 (nothing logged) for a
  // thread that is not one of the network threads.
  RtResult GetThreadBuffer(uint32_t aThreadId, RtIovec** aIov, char** aRecvBuffer);
  // The least-loaded network thread (ties go to the lowest id); nothing is written without one.
  void GetMinLoadThread(uint32_t& aThreadId, int* aLoad = nullptr);
  // Choice 0: the calling thread; 1: the least-loaded network thread; else 10001.
  RtResult GetNetworkThread(CRtThread*& aThread, int aChoice);
  // The thread's PDU pool, or null.
  CRtMemoryPoolT<CRtConnRlbTcpPduData>* GetRlbTcpPduPool(uint32_t aThreadId);
  // 10011 (nothing logged) for a thread that is not a network thread.
  RtResult GetRudpResources(uint32_t aThreadId, CRtMemoryPoolT<RtRudpPacket>** aPool,
                            CRtRudpFlowControl** aFlowControl);
  // Called on a network thread whose loop has ended: its records let go of their connections.
  void OnNetworkThreadEnd(uint32_t aThreadId);

 private:
  friend class CRtSingletonT<CRtNetworkThreadManager>;
  CRtNetworkThreadManager();
  ~CRtNetworkThreadManager();
  CRtThreadInfo* Find(uint32_t aThreadId) const;
  CRtThreadInfo* MinLoad() const;

  std::map<uint32_t, CRtAutoPtr<CRtThreadInfo>> m_threads;
};

// Makes the transports' process-wide registrations (the UDP endpoint manager as kind 0) and starts
// the TLS library. Runs once; the thread manager calls it as it comes up (before it registers its
// exit handler), the network thread manager when it is created, and a program may call it first.
void RtTransportsStartUp();
