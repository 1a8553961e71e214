// Carries a user's listen onto a network thread and each accepted connection back to the user's
// thread, wrapped in a transport thread proxy. Destroyed on its network thread.
//
// Threading: StartListen on the user's thread (synchronous), StopListen on any thread, the inner
// acceptor and OnConnectIndication on the network thread. stoppedflag_ is atomic and sink_ is
// read under mutex_, and the flag is checked again at delivery; a StopListen from a thread that is
// not a network thread waits for sink calls in flight, so that no connection reaches a sink after
// StopListen has returned. The user's sink is called with no lock held.
#pragma once

#include <functional>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rtmutex.h"
#include "rtreferencecontrol.h"

class CRtThread;

class CRtAcceptorThreadProxy : public IRtAcceptor,
                               public IRtAcceptorConnectorSink,
                               public CRtReferenceControlT<CRtMutexThread> {
 public:
  CRtAcceptorThreadProxy(RtConnectionType aType, int aThreadMode, int aThreadChoice, IRtAcceptor* aAcceptor);

  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return false; }
  RtResult StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrListen) override;
  RtResult StopListen(RtResult aReason) override;
  RtResult GetType(int& aType) override {
    aType = int(connType_);
    return RT_OK;
  }

  void OnConnectIndication(RtResult aResult, IRtTransport* aTransport, IRtAcceptorConnectorId* aRequestId) override;

  RtResult StartListen_i(const CRtInetAddr& aAddrListen);
  RtResult StopListen_i(RtResult aReason);
  // The user side of one accepted connection.
  void Deliver(RtResult aResult, IRtTransport* aTransport);

  CRtThread* GetNetworkThread() const { return pThreadNetwork_; }
  // Tests: called on the listening thread once the inner acceptor listens, before StartListen
  // returns.
  static void SetListenedHookForTest(std::function<void(CRtAcceptorThreadProxy*)> aHook);
  IRtAcceptor* GetInnerAcceptor() const { return acceptor_.Get(); }
  int GetThreadChoice() const { return threadChoice_; }

 protected:
  ~CRtAcceptorThreadProxy() override;
  void OnReferenceDestory() override;

 private:
  template <class T>
  friend class CRtEventDeleteT;

  CRtMutexThreadRecursive mutex_;
  IRtAcceptorConnectorSink* sink_ = nullptr;
  RtConnectionType connType_;
  int threadMode_;
  int threadChoice_;
  CRtAutoPtr<IRtAcceptor> acceptor_;
  CRtThread* pThreadUser_ = nullptr;
  CRtThread* pThreadNetwork_ = nullptr;
  std::atomic<bool> stoppedflag_{true};
  bool stopInnerOnDelete_ = false;  // the last release came while listening
  // Sink calls in flight on network threads; StopListen from another thread waits for them.
  std::mutex deliveringLock_;
  std::condition_variable deliveringDone_;
  int delivering_ = 0;
};
