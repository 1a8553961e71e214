// Lets a user thread use a transport that lives on a network thread. Calls from the user travel to
// the network thread as events; notifications of the lower transport travel to the user thread as
// events with copies of the data; a caller already on the right thread is served directly.
//
// Threading: user calls may come from any thread; the network side runs on the network thread,
// which alone touches the send ring's records, the lower transport's sends, its disconnection and
// its thread moves. Option calls are carried to the network thread too. The sink lock serialises
// sink changes against every call into the user's sink; the transport lock serialises option calls
// against the disconnection (never held while waiting for another thread). The need-OnSend flag
// and the ring indexes are atomic because the user side reads them from its own thread.
//
// Lifetime: each posted event holds a reference. The last release (with or without Disconnect)
// clears the sink; from then on the network side posts nothing for the proxy, and the network
// thread deletes it once no event holds it any more. After Disconnect, or once the loss has been
// told, sends answer RT_ERROR_NOT_AVAILABLE.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "rtconnectionmanager.h"
#include "rtmutex.h"
#include "rttimerqueue.h"
#include "rttransportbase.h"

class CRtThread;

class CRtTransportThreadProxy : public IRtTransport,
                                public IRtTransportSink,
                                public CRtReferenceControlT<CRtMutexThread> {
 public:
  // aMode 1: the callbacks run on the network thread (the user thread becomes the network thread).
  CRtTransportThreadProxy(IRtTransport* aLower, CRtThread* aNetworkThread, CRtThread* aUserThread,
                          RtConnectionType aType, int aMode = 0);

  // ---- user side ----
  uint32_t AddReference() override { return static_cast<uint32_t>(++m_refsAndRequests); }
  uint32_t ReleaseReference() override;
  uint32_t GetReference() const { return static_cast<uint32_t>(m_refsAndRequests.load()); }
  RtResult OpenWithSink(IRtTransportSink* aSink) override;
  void SetObserver(IRtObserver* aObserver) override;
  IRtTransportSink* GetSink() override { return m_pSink; }
  RtResult SendDataEx(CRtMessageBlock& aData, uint32_t aReliability, int32_t aLifetime, uint8_t aFlag1, bool aDestroy,
                      uint32_t aPriority, uint8_t aChannel) override;
  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false, uint32_t aPriority = 0,
                    bool aFlag2 = false, uint64_t aStreamId = 0) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;
  RtResult Disconnect(RtResult aReason) override;
  RtResult CreateStream(bool aBidirectional, uint64_t& aStreamId) override;

  // ---- network side ----
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnSend(IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;
  void OnStreamOpen(RtResult aReason, IRtTransport* aTrpt, uint64_t aStreamId, bool aBidirectional,
                    bool aLocal) override;
  void OnStreamReceive(uint64_t aStreamId, CRtMessageBlock& aData, IRtTransport* aTrpt) override;

  CRtThread* GetNetworkThread() const { return m_networkThread.load(); }
  CRtThread* GetUserThread() const { return m_userThread.load(); }
  uint32_t GetRingCapacity() const { return m_capacity; }
  bool IsPendingDestroy() const { return m_bPendingDestroy; }
  // Called as each drop to zero begins its work, before it posts its deletion request (nullptr: none).
  static void SetDropHookForTest(std::function<void(CRtTransportThreadProxy*)> aHook);

 protected:
  void OnReferenceDestory() override;
  ~CRtTransportThreadProxy() override;

 private:
  friend class CRtEventSendData;
  friend class CRtEventSendUdpData;
  friend class CRtEventDisconnect;
  friend class CRtEventOnReceive;
  friend class CRtEventOnSend;
  friend class CRtEventOnDisconnect;
  friend class CRtEventBindThread;
  template <class T>
  friend class CRtEventDeleteT;

  struct SendRecord {
    CRtMessageBlock* m_pData = nullptr;
    uint8_t m_flag1 = 0;
    uint32_t m_priority = 0;
    bool m_flag2 = false;
    uint64_t m_streamId = 0;
  };

  bool IsOn(CRtThread* aThread) const;
  bool IsRudp() const;
  bool IsUserThreadStopped() const;
  bool RingEmpty() const { return m_readIdx.load() == m_writeIdx.load(); }
  void PushRecord(const SendRecord& aRecord);
  CRtAutoPtr<IRtTransport> GetLower();
  RtResult PostToNetwork(IRtEvent* aEvent);
  RtResult PostToUser(IRtEvent* aEvent);
  RtResult SetOptionOnNetwork(uint32_t aCommand, void* aArg);
  RtResult GetOptionOnNetwork(uint32_t aCommand, void* aArg);
  RtResult BindThread(CRtBindThreadParam* aParam);
  void SwitchThread(CRtThread* aThread);
  void RequestDeletion();
  void OnDeleteRequest();

  CRtAutoPtr<IRtTransport> m_lowerTransport;
  CRtAutoPtr<IRtTransport> m_disconnectedTransport;
  IRtTransportSink* m_pSink = nullptr;
  std::atomic<CRtThread*> m_networkThread;
  std::atomic<CRtThread*> m_userThread;
  RtConnectionType m_type;
  std::atomic<bool> m_bNeedOnSend{false};
  std::vector<SendRecord> m_sendBuffer;
  std::atomic<uint32_t> m_readIdx{0};
  std::atomic<uint32_t> m_writeIdx{0};
  uint32_t m_capacity = 0;
  std::atomic<bool> stoppedflag_{false};
  std::atomic<bool> m_bPendingDestroy{false};
  // The references (low 32 bits) and the deletion requests outstanding on the network thread (high
  // 32 bits) in one word, so that a drop to zero counts its request in the same step: a request
  // that another thread's drop posted never finds the count at zero with this one still to come.
  static constexpr uint64_t kDeleteRequest = uint64_t(1) << 32;
  std::atomic<uint64_t> m_refsAndRequests{0};
  int m_mode;
  CRtMutexThreadRecursive m_sinkLock;
  CRtMutexThreadRecursive m_transportLock;
};
