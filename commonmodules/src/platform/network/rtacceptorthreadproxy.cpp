#include "rtacceptorthreadproxy.h"

#include "rtlog.h"
#include "rtnetworkthreadmanager.h"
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

CRtAcceptorThreadProxy::CRtAcceptorThreadProxy(RtConnectionType aType, int aThreadMode, int aThreadChoice,
                                               IRtAcceptor* aAcceptor)
    : connType_(aType), threadMode_(aThreadMode),
      threadChoice_((aType & CRtConnectionManager::CTYPE_UDP) ? 0 : aThreadChoice), acceptor_(aAcceptor) {
  RT_DEBUG_TRACE("CRtAcceptorThreadProxy" << " this=" << Ptr(this));
}

CRtAcceptorThreadProxy::~CRtAcceptorThreadProxy() {
  // Let go while listening: the inner acceptor stops before it is released, since a reliable one
  // is held by its own sink and would go on listening for this freed proxy.
  if (stopInnerOnDelete_ && acceptor_ && pThreadNetwork_ &&
      CRtThreadManager::IsEqualCurrentThread(pThreadNetwork_->GetThreadId()))
    acceptor_->StopListen(RT_OK);
  RT_DEBUG_TRACE("~CRtAcceptorThreadProxy" << " this=" << Ptr(this));
}

namespace {
std::function<void(CRtAcceptorThreadProxy*)>& ListenedHook() {
  static auto* hook = new std::function<void(CRtAcceptorThreadProxy*)>;  // never destroyed
  return *hook;
}
}  // namespace

void CRtAcceptorThreadProxy::SetListenedHookForTest(std::function<void(CRtAcceptorThreadProxy*)> aHook) {
  ListenedHook() = std::move(aHook);
}

RtResult CRtAcceptorThreadProxy::StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrListen) {
  if (!stoppedflag_) {
    RT_ASSERT_LOG_("stoppedflag_");
    return RT_ERROR_ALREADY_INITIALIZED;
  }
  if (!aSink) RT_ASSERT_LOG_("inSink");
  CRtThread* user = CRtThreadManager::Instance()->GetCurrentThread();
  if (!user) return RT_ERROR_NOT_INITIALIZED;
  pThreadUser_ = user;
  // The proxy takes connections from the moment the inner acceptor listens: one accepted before
  // StartListen returns is delivered, not dropped.
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    sink_ = aSink;
    stoppedflag_ = false;
  }
  RtResult rv;
  if (IsNetworkThread(user)) {
    pThreadNetwork_ = user;
    rv = StartListen_i(aAddrListen);
  } else {
    pThreadNetwork_ = CRtThreadManager::Instance()->GetDefaultNetworkThread();
    if (!pThreadNetwork_) {
      rv = RT_ERROR_NOT_INITIALIZED;
    } else {
      CRtAutoPtr<CRtAcceptorThreadProxy> self(this);
      CRtInetAddr addr = aAddrListen;
      rv = RT_OK;
      RtResult sent = pThreadNetwork_->GetEventQueue()->SendEvent(
          new NetworkEvent([self, addr, &rv] { rv = self->StartListen_i(addr); }));
      if (sent != RT_OK) rv = sent;
    }
  }
  if (rv != RT_OK) {
    RT_WARNING_TRACE("CRtAcceptorThreadProxy::StartListen, listen failed. rv=" << rv << " this=" << Ptr(this));
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    sink_ = nullptr;
    stoppedflag_ = true;
    return rv;
  }
  if (ListenedHook()) ListenedHook()(this);
  return RT_OK;
}

RtResult CRtAcceptorThreadProxy::StartListen_i(const CRtInetAddr& aAddrListen) {
  return acceptor_ ? acceptor_->StartListen(this, aAddrListen) : RT_ERROR_NULL_POINTER;
}

RtResult CRtAcceptorThreadProxy::StopListen(RtResult aReason) {
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    if (stoppedflag_) return RT_OK;
    stoppedflag_ = true;
    sink_ = nullptr;
  }
  // Sink calls under way on another thread end before this returns. A call from a thread that
  // delivers (a network thread, or the user thread in thread mode 0) may be inside such a sink
  // call, and a sink call there cannot run concurrently anyway: it does not wait.
  CRtThread* current = CRtThreadManager::Instance()->GetCurrentThread();
  if (!IsNetworkThread(current) && !(threadMode_ == 0 && current == pThreadUser_)) {
    std::unique_lock<std::mutex> lock(deliveringLock_);
    deliveringDone_.wait(lock, [this] { return delivering_ == 0; });
  }
  CRtThread* net = pThreadNetwork_;
  if (!net) return RT_OK;
  if (CRtThreadManager::IsEqualCurrentThread(net->GetThreadId())) return StopListen_i(aReason);
  if (net->IsStopped()) return RT_OK;
  CRtAutoPtr<CRtAcceptorThreadProxy> self(this);
  return net->PostNetworkEvent([self, aReason] { self->StopListen_i(aReason); });
}

RtResult CRtAcceptorThreadProxy::StopListen_i(RtResult aReason) {
  return acceptor_ ? acceptor_->StopListen(aReason) : RT_OK;
}

void CRtAcceptorThreadProxy::OnConnectIndication(RtResult aResult, IRtTransport* aTransport, IRtAcceptorConnectorId*) {
  // The reference is taken only from a live count: after the last release the deletion is on its
  // way, and a reference taken from zero would not stop it.
  if (stoppedflag_ || !AddReferenceUnlessReleased()) {
    RT_INFO_TRACE("CRtAcceptorThreadProxy::OnConnectIndication, stoppedflag_ = true" << " this=" << Ptr(this));
    if (aResult == RT_OK && aTransport) aTransport->Disconnect(RT_OK);
    return;
  }
  CRtAutoPtr<CRtAcceptorThreadProxy> self(this);
  ReleaseReference();  // the one taken above; self holds the proxy from here
  if (!RT_SUCCEEDED(aResult) || !aTransport) {
    RT_ASSERT_LOG_("RT_SUCCEEDED(inResult)");
    return;
  }
  CRtThread* target = pThreadNetwork_;
  if (threadMode_ == 1 && !(connType_ & CRtConnectionManager::CTYPE_UDP)) {
    CRtThread* chosen = nullptr;
    RtResult rv = CRtNetworkThreadManager::Instance()->GetNetworkThread(chosen, threadChoice_);
    if (RT_SUCCEEDED(rv) && chosen)
      target = chosen;
    else
      RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
  }
  CRtAutoPtr<CRtTransportThreadProxy> proxy(
      new CRtTransportThreadProxy(aTransport, target, pThreadUser_, connType_, threadMode_));
  if (aTransport->OpenWithSink(proxy.Get()) != RT_OK) {
    RT_ERROR_TRACE("CRtAcceptorThreadProxy::OnConnectIndication, inTransport->OpenWithSink failed!"
                   << " this=" << Ptr(this));
    return;
  }
  CRtBindThreadParam param(target, nullptr, uint32_t(threadChoice_));
  if (!param.m_thread) RT_ASSERT_LOG_("m_thread");
  CRtAutoPtr<IRtTransport> trpt(proxy.Get());
  if (threadMode_ == 0 && !IsNetworkThread(pThreadUser_)) {
    aTransport->SetOption(RT_OPT_BIND_THREAD, &param);
    if (pThreadUser_->PostNetworkEvent([self, aResult, trpt] { self->Deliver(aResult, trpt.Get()); }) != RT_OK)
      proxy->Disconnect(RT_ERROR_NOT_INITIALIZED);
  } else if (target != pThreadNetwork_) {
    // The transport moves and fires the indication on its new thread.
    param.m_events.push_back(new NetworkEvent([self, aResult, trpt] { self->Deliver(aResult, trpt.Get()); }));
    aTransport->SetOption(RT_OPT_BIND_THREAD, &param);
  } else {
    aTransport->SetOption(RT_OPT_BIND_THREAD, &param);
    Deliver(aResult, proxy.Get());
  }
}

void CRtAcceptorThreadProxy::Deliver(RtResult aResult, IRtTransport* aTransport) {
  IRtAcceptorConnectorSink* sink = nullptr;
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    if (!stoppedflag_) sink = sink_;
    if (sink) {
      std::lock_guard<std::mutex> lock(deliveringLock_);
      ++delivering_;
    }
  }
  if (!sink) {
    RT_WARNING_TRACE("CRtEventOnConnectIndicationT::OnEventFire, stopped. m_threadProxy=" << Ptr(this));
    if (aTransport) aTransport->Disconnect(RT_ERROR_NOT_INITIALIZED);
    return;
  }
  sink->OnConnectIndication(aResult, aTransport, this);
  std::lock_guard<std::mutex> lock(deliveringLock_);
  if (--delivering_ == 0) deliveringDone_.notify_all();
}

// The count is zero for good (nothing takes a reference from zero): after the last release no
// connection reaches the sink, which the user may have freed with its reference. The deletion
// stops the inner acceptor if it still listens.
void CRtAcceptorThreadProxy::OnReferenceDestory() {
  if (!stoppedflag_) RT_ASSERT_LOG_("stoppedflag_");
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(mutex_);
    if (!stoppedflag_) stopInnerOnDelete_ = true;
    sink_ = nullptr;
    stoppedflag_ = true;
  }
  CRtThread* net = pThreadNetwork_;
  if (net && !CRtThreadManager::IsEqualCurrentThread(net->GetThreadId())) {
    (new CRtEventDeleteT<CRtAcceptorThreadProxy>(this))->Launch(net);
    return;
  }
  delete this;
}
