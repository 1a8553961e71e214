#include "rtconnectorthreadproxy.h"

#include <windows.h>

#include <memory>

#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransportbase.h"
#include "rttransportthreadproxy.h"
#include "rtutiltemplates.h"

namespace {
const void* Ptr(const void* aPtr) { return aPtr; }
bool IsNetworkThread(CRtThread* aThread) {
  return aThread && aThread->GetThreadType() == CRtThreadManager::TT_NETWORK;
}
}  // namespace

CRtConnectorThreadProxy::CRtConnectorThreadProxy(RtConnectionType aType, int aThreadMode, IRtConnector* aConnector)
    : threadMode_(aThreadMode), connector_(aConnector), connType_(aType) {
  RT_DEBUG_TRACE("CRtConnectorThreadProxy" << " this=" << Ptr(this));
}

std::atomic<uint32_t> CRtConnectorThreadProxy::s_lastDestroyThread{0};

CRtConnectorThreadProxy::~CRtConnectorThreadProxy() {
  // A user that let go without a cancel: the inner connector must not report to the freed proxy.
  // (Not from another thread: a deletion that a stopped network thread refused has no connect left.)
  if (connector_ && (!pThreadNetwork_ || CRtThreadManager::IsEqualCurrentThread(pThreadNetwork_->GetThreadId())))
    connector_->CancelConnect();
  // Stored before the line is logged: a test that waits for the line then reads the id.
  s_lastDestroyThread = ::GetCurrentThreadId();
  RT_DEBUG_TRACE("~CRtConnectorThreadProxy" << " this=" << Ptr(this));
}

int CRtConnectorThreadProxy::AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrPeer,
                                         CRtTimeValue* aTimeout, CRtInetAddr* aAddrLocal) {
  if (!aSink) RT_ASSERT_LOG_("inSink");
  if (!stoppedflag_) RT_ASSERT_LOG_("stoppedflag_");
  CRtThread* user = CRtThreadManager::Instance()->GetCurrentThread();
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    // After a cancel the inner connector is gone: refuse instead of touching it.
    if (!connector_) return RT_ERROR_NOT_INITIALIZED;
    if (!user) return RT_ERROR_NOT_INITIALIZED;
    sink_ = aSink;
    stoppedflag_ = false;
  }
  pThreadUser_ = user;
  if (IsNetworkThread(user)) {
    pThreadNetwork_ = user;
    return AsycConnect_i(aAddrPeer, aTimeout, aAddrLocal);
  }
  pThreadNetwork_ = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  if (!pThreadNetwork_) return RT_ERROR_NOT_INITIALIZED;
  CRtAutoPtr<CRtConnectorThreadProxy> self(this);
  std::shared_ptr<CRtTimeValue> timeout = aTimeout ? std::make_shared<CRtTimeValue>(*aTimeout) : nullptr;
  CRtInetAddr local = aAddrLocal ? *aAddrLocal : CRtInetAddr();
  CRtInetAddr peer = aAddrPeer;
  return pThreadNetwork_->PostNetworkEvent([self, peer, timeout, local]() mutable {
    self->AsycConnect_i(peer, timeout.get(), &local);
  });
}

int CRtConnectorThreadProxy::AsycConnect_i(const CRtInetAddr& aAddrPeer, CRtTimeValue* aTimeout,
                                           CRtInetAddr* aAddrLocal) {
  if (!CRtThreadManager::IsEqualCurrentThread(pThreadNetwork_->GetThreadId()))
    RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(pThreadNetwork_->GetThreadId())");
  // A cancel that came first has released the connector.
  if (!connector_) return RT_ERROR_NOT_INITIALIZED;
  return connector_->AsycConnect(this, aAddrPeer, aTimeout, aAddrLocal);
}

void CRtConnectorThreadProxy::CancelConnect() {
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    sink_ = nullptr;
    if (stoppedflag_) return;
    RT_INFO_TRACE("CancelConnect" << " this=" << Ptr(this));
    stoppedflag_ = true;
  }
  CRtThread* net = pThreadNetwork_;
  if (!net) return;
  if (CRtThreadManager::IsEqualCurrentThread(net->GetThreadId())) {
    CancelConnect_i();
    return;
  }
  CRtAutoPtr<CRtConnectorThreadProxy> self(this);
  net->PostNetworkEvent([self] { self->CancelConnect_i(); });
}

void CRtConnectorThreadProxy::CancelConnect_i() {
  CRtAutoPtr<IRtConnector> inner;
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    inner = connector_;
    connector_ = nullptr;
  }
  if (inner) inner->CancelConnect();
}

void CRtConnectorThreadProxy::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) {
  // The reference is taken only from a live count: after the last release the deletion is on its
  // way, and a reference taken from zero would not stop it.
  if (stoppedflag_ || !AddReferenceUnlessReleased()) {
    RT_INFO_TRACE("CRtConnectorThreadProxy::OnConnectIndication, stoppedflag_ = true" << " this=" << Ptr(this));
    if (aReason == RT_OK && aTrpt) aTrpt->Disconnect(RT_OK);
    return;
  }
  CRtAutoPtr<CRtConnectorThreadProxy> self(this);
  ReleaseReference();  // the one taken above; self holds the proxy from here
  CRtAutoPtr<CRtTransportThreadProxy> proxy;
  RtResult result = aReason;
  if (aReason == RT_OK && aTrpt) {
    proxy = new CRtTransportThreadProxy(aTrpt, pThreadNetwork_, pThreadUser_, connType_, threadMode_);
    RtResult rv = aTrpt->OpenWithSink(proxy.Get());
    if (rv != RT_OK) {
      proxy = nullptr;
      result = rv;
    } else {
      CRtBindThreadParam param(pThreadNetwork_);
      if (!param.m_thread) RT_ASSERT_LOG_("m_thread");
      aTrpt->SetOption(RT_OPT_BIND_THREAD, &param);
    }
  }
  if (threadMode_ == 0 && !IsNetworkThread(pThreadUser_)) {
    CRtAutoPtr<IRtTransport> trpt(proxy.Get());
    RtResult rv = pThreadUser_->PostNetworkEvent([self, result, trpt] { self->Deliver(result, trpt.Get(), true); });
    if (rv != RT_OK && proxy) proxy->Disconnect(RT_ERROR_NOT_INITIALIZED);
    return;
  }
  Deliver(result, proxy.Get(), false);
}

void CRtConnectorThreadProxy::Deliver(RtResult aReason, IRtTransport* aTrpt, bool aFromEvent) {
  IRtAcceptorConnectorSink* sink = nullptr;
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    if (aFromEvent && stoppedflag_) {
      RT_WARNING_TRACE("CRtEventOnConnectIndicationT::OnEventFire, stopped. m_threadProxy=" << Ptr(this));
      if (aTrpt) aTrpt->Disconnect(RT_ERROR_NOT_INITIALIZED);
      return;
    }
    stoppedflag_ = true;
    sink = sink_;
    if (!aFromEvent) sink_ = nullptr;
    if (aFromEvent && !sink) RT_ASSERT_LOG_("sink");
  }
  // Outside the lock: a sink that waits for another thread needing this proxy cannot deadlock.
  if (sink) {
    sink->OnConnectIndication(aReason, aTrpt, this);
  } else if (aTrpt) {
    aTrpt->Disconnect(RT_OK);
  }
}

// The count is zero for good (nothing takes a reference from zero): after the last release no
// indication reaches the sink, which the user may have freed with its reference.
void CRtConnectorThreadProxy::OnReferenceDestory() {
  if (!stoppedflag_) RT_ASSERT_LOG_("stoppedflag_");
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    sink_ = nullptr;
    stoppedflag_ = true;
  }
  CRtThread* net = pThreadNetwork_;
  if (net && !CRtThreadManager::IsEqualCurrentThread(net->GetThreadId())) {
    (new CRtEventDeleteT<CRtConnectorThreadProxy>(this))->Launch(net);
    return;
  }
  delete this;  // the destructor cancels the inner connector
}
