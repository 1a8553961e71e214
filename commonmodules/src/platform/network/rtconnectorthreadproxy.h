// Carries a user's connect onto a network thread and its outcome back to the user's thread, with
// the new transport wrapped in a transport thread proxy. Destroyed on its network thread.
//
// Threading: AsycConnect and CancelConnect run on the user's thread (CancelConnect on any thread);
// the inner connector and OnConnectIndication run on the network thread. mutex_ guards sink_
// against the direct delivery; the user's sink is always called with no lock held, so a sink that
// waits for another thread cannot deadlock against the proxy. stoppedflag_ is atomic because both
// sides read it.
#pragma once

#include <atomic>

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rtmutex.h"
#include "rtreferencecontrol.h"
#include "rttimevalue.h"

class CRtThread;

class CRtConnectorThreadProxy : public IRtConnector,
                                public IRtAcceptorConnectorSink,
                                public CRtReferenceControlT<CRtMutexThread> {
 public:
  CRtConnectorThreadProxy(RtConnectionType aType, int aThreadMode, IRtConnector* aConnector);

  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return true; }
  // 0 when handed to the network thread; the inline result on a network thread; 10002 after a
  // cancel (the inner connector is gone).
  int AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrPeer, CRtTimeValue* aTimeout = nullptr,
                  CRtInetAddr* aAddrLocal = nullptr) override;
  void CancelConnect() override;

  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;

  int AsycConnect_i(const CRtInetAddr& aAddrPeer, CRtTimeValue* aTimeout, CRtInetAddr* aAddrLocal);
  void CancelConnect_i();
  // The user side of an indication (on the user's thread, or at once on a network thread).
  void Deliver(RtResult aReason, IRtTransport* aTrpt, bool aFromEvent);

  CRtThread* GetUserThread() const { return pThreadUser_; }
  CRtThread* GetNetworkThread() const { return pThreadNetwork_; }
  bool IsStopped() const { return stoppedflag_; }
  IRtConnector* GetInnerConnector() const { return connector_.Get(); }
  // Test hook: the thread id of the last proxy destruction in this process.
  static uint32_t GetLastDestroyThreadIdForTest() { return s_lastDestroyThread.load(); }

 protected:
  ~CRtConnectorThreadProxy() override;
  void OnReferenceDestory() override;

 private:
  template <class T>
  friend class CRtEventDeleteT;

  CRtMutexThreadRecursive mutex_;
  IRtAcceptorConnectorSink* sink_ = nullptr;
  int threadMode_;
  CRtThread* pThreadUser_ = nullptr;
  CRtThread* pThreadNetwork_ = nullptr;
  CRtAutoPtr<IRtConnector> connector_;
  RtConnectionType connType_;
  std::atomic<bool> stoppedflag_{true};
  static std::atomic<uint32_t> s_lastDestroyThread;
};
