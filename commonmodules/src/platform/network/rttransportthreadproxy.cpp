#include "rttransportthreadproxy.h"

#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtutiltemplates.h"
#include "threadswitchwrapper.h"

namespace {
const uint32_t kFirstRingCapacity = 16;
const void* Ptr(const void* p) { return p; }
}  // namespace

// ---- events ----

class CRtEventSendData : public IRtEvent {
 public:
  CRtEventSendData(CRtTransportThreadProxy* aProxy, CRtMessageBlock* aData, uint8_t aFlag1, uint32_t aPriority,
                   bool aFlag2, uint64_t aStreamId)
      : m_proxy(aProxy), m_pData(aData), m_flag1(aFlag1), m_priority(aPriority), m_flag2(aFlag2), m_streamId(aStreamId) {}
  ~CRtEventSendData() override {
    if (m_pData) m_pData->DestroyChained();
  }
  RtResult OnEventFire() override {
    CRtTransportThreadProxy* p = m_proxy.Get();
    if (!p->IsOn(p->GetNetworkThread()))
      RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_threadProxy->m_networkThread->GetThreadId())");
    CRtAutoPtr<IRtTransport> lower = p->GetLower();
    if (!lower) return RT_ERROR_NOT_AVAILABLE;
    RtResult rv = RT_ERROR_PARTIAL_DATA;
    if (p->RingEmpty()) {
      rv = lower->SendData(*m_pData, m_flag1, true, m_priority, m_flag2, m_streamId);
      if (rv == RT_OK) {
        m_pData = nullptr;
        return RT_OK;
      }
      if (rv != RT_ERROR_PARTIAL_DATA) {
        RT_ERROR_TRACE_THIS("CRtEventSendData::OnEventFire, send data failed! rv=" << rv << " proxy=" << Ptr(p)
                            << " trpt=" << Ptr(lower.Get()));
        return rv;
      }
    }
    CRtTransportThreadProxy::SendRecord rec;
    rec.m_pData = m_pData;
    rec.m_flag1 = m_flag1;
    rec.m_priority = m_priority;
    rec.m_flag2 = m_flag2;
    rec.m_streamId = m_streamId;
    m_pData = nullptr;
    p->PushRecord(rec);
    return RT_ERROR_PARTIAL_DATA;
  }

 private:
  CRtAutoPtr<CRtTransportThreadProxy> m_proxy;
  CRtMessageBlock* m_pData;
  uint8_t m_flag1;
  uint32_t m_priority;
  bool m_flag2;
  uint64_t m_streamId;
};

class CRtEventSendUdpData : public IRtEvent {
 public:
  CRtEventSendUdpData(CRtTransportThreadProxy* aProxy, CRtMessageBlock* aData, uint8_t aFlag1, uint32_t aPriority,
                      bool aFlag2)
      : m_proxy(aProxy), m_pData(aData), m_flag1(aFlag1), m_priority(aPriority), m_flag2(aFlag2) {}
  ~CRtEventSendUdpData() override {
    if (m_pData) m_pData->DestroyChained();
  }
  RtResult OnEventFire() override {
    CRtTransportThreadProxy* p = m_proxy.Get();
    if (!p->IsOn(p->GetNetworkThread()))
      RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_threadProxy->m_networkThread->GetThreadId())");
    CRtAutoPtr<IRtTransport> lower = p->GetLower();
    if (!lower) return RT_ERROR_NOT_AVAILABLE;
    RtResult rv = lower->SendData(*m_pData, m_flag1, true, m_priority, m_flag2, 0);
    if (rv == RT_OK) m_pData = nullptr;
    return rv;
  }

 private:
  CRtAutoPtr<CRtTransportThreadProxy> m_proxy;
  CRtMessageBlock* m_pData;
  uint8_t m_flag1;
  uint32_t m_priority;
  bool m_flag2;
};

class CRtEventDisconnect : public IRtEvent {
 public:
  CRtEventDisconnect(CRtTransportThreadProxy* aProxy, RtResult aReason) : m_proxy(aProxy), m_reason(aReason) {}
  RtResult OnEventFire() override {
    CRtAutoPtr<IRtTransport> lower = m_proxy->GetLower();
    if (!lower) return RT_ERROR_NULL_POINTER;
    return lower->Disconnect(m_reason);
  }

 private:
  CRtAutoPtr<CRtTransportThreadProxy> m_proxy;
  RtResult m_reason;
};

class CRtEventOnReceive : public IRtEvent {
 public:
  CRtEventOnReceive(CRtTransportThreadProxy* aProxy, CRtMessageBlock* aData) : m_proxy(aProxy), m_pData(aData) {}
  ~CRtEventOnReceive() override {
    if (m_pData) m_pData->DestroyChained();
  }
  RtResult OnEventFire() override {
    CRtTransportThreadProxy* p = m_proxy.Get();
    CRtThread* user = p->GetUserThread();
    if (!p->IsOn(user)) {
      RT_DEBUG_TRACE_THIS("CRtEventOnReceive::OnEventFire user thread changed, post to new thread, proxy="
                          << Ptr(p) << " tid=" << (user ? user->GetThreadId() : 0));
      CRtMessageBlock* copy = m_pData ? m_pData->DuplicateChained() : nullptr;
      return p->PostToUser(new CRtEventOnReceive(p, copy));
    }
    if (p->stoppedflag_ || !m_pData) return RT_OK;
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(p->m_sinkLock);
    if (p->m_pSink) p->m_pSink->OnReceive(*m_pData, p);
    return RT_OK;
  }

 private:
  CRtAutoPtr<CRtTransportThreadProxy> m_proxy;
  CRtMessageBlock* m_pData;
};

class CRtEventOnSend : public IRtEvent {
 public:
  explicit CRtEventOnSend(CRtTransportThreadProxy* aProxy) : m_proxy(aProxy) {}
  RtResult OnEventFire() override {
    CRtTransportThreadProxy* p = m_proxy.Get();
    CRtThread* user = p->GetUserThread();
    if (!p->IsOn(user)) {
      RT_DEBUG_TRACE_THIS("CRtEventOnSend::OnEventFire user thread changed, post to new thread, proxy="
                          << Ptr(p) << " tid=" << (user ? user->GetThreadId() : 0));
      return p->PostToUser(new CRtEventOnSend(p));
    }
    if (p->stoppedflag_ || !p->m_bNeedOnSend || !p->RingEmpty()) return RT_OK;
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(p->m_sinkLock);
    if (p->m_pSink) {
      p->m_bNeedOnSend = false;
      p->m_pSink->OnSend(p);
    }
    return RT_OK;
  }

 private:
  CRtAutoPtr<CRtTransportThreadProxy> m_proxy;
};

class CRtEventOnDisconnect : public IRtEvent {
 public:
  CRtEventOnDisconnect(CRtTransportThreadProxy* aProxy, RtResult aReason) : m_proxy(aProxy), m_reason(aReason) {}
  RtResult OnEventFire() override {
    CRtTransportThreadProxy* p = m_proxy.Get();
    if (!p->IsOn(p->GetUserThread()))
      RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_threadProxy->m_userThread->GetThreadId())");
    RT_DEBUG_TRACE_THIS("CEventOnDisconnect::OnEventFire, proxy=" << Ptr(p) << " sink=" << Ptr(p->m_pSink));
    if (p->stoppedflag_) {
      RT_WARNING_TRACE_THIS("CEventOnDisconnect::OnEventFire, stopped. proxy=" << Ptr(p));
      return RT_OK;
    }
    p->stoppedflag_ = true;
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(p->m_sinkLock);
    if (p->m_pSink) p->m_pSink->OnDisconnect(m_reason, p);
    return RT_OK;
  }

 private:
  CRtAutoPtr<CRtTransportThreadProxy> m_proxy;
  RtResult m_reason;
};

class CRtEventBindThread : public IRtEvent {
 public:
  CRtEventBindThread(CRtTransportThreadProxy* aProxy, CRtThread* aThread) : m_proxy(aProxy), m_pThread(aThread) {}
  RtResult OnEventFire() override {
    m_proxy->SwitchThread(m_pThread);
    return RT_OK;
  }

 private:
  CRtAutoPtr<CRtTransportThreadProxy> m_proxy;
  CRtThread* m_pThread;
};

// ---- the proxy ----

CRtTransportThreadProxy::CRtTransportThreadProxy(IRtTransport* aLower, CRtThread* aNetworkThread,
                                                 CRtThread* aUserThread, RtConnectionType aType, int aMode)
    : m_lowerTransport(aLower), m_networkThread(aNetworkThread), m_userThread(aUserThread), m_type(aType),
      m_mode(aMode) {
  RT_DEBUG_TRACE_THIS("CRtTransportThreadProxy, transport:" << Ptr(aLower));
  if (!aLower) RT_ASSERT_LOG_("m_lowerTransport");
  if (!aUserThread) RT_ASSERT_LOG_("m_userThread");
  if (!aNetworkThread) RT_ASSERT_LOG_("m_networkThread");
  if (m_mode == 1) m_userThread = aNetworkThread;
}

CRtTransportThreadProxy::~CRtTransportThreadProxy() {
  RT_DEBUG_TRACE_THIS("~CRtTransportThreadProxy");
  if (!IsOn(GetNetworkThread()))
    RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())");
  if (m_lowerTransport) m_lowerTransport->Disconnect(RT_OK);
  m_lowerTransport = nullptr;
  m_disconnectedTransport = nullptr;
  for (uint32_t i = m_readIdx; m_capacity && i != m_writeIdx; i = (i + 1) % m_capacity)
    if (m_sendBuffer[i].m_pData) m_sendBuffer[i].m_pData->DestroyChained();
}

bool CRtTransportThreadProxy::IsOn(CRtThread* aThread) const {
  return aThread && CRtThreadManager::IsEqualCurrentThread(aThread->GetThreadId());
}

bool CRtTransportThreadProxy::IsRudp() const {
  return (m_type & CRtConnectionManager::CTYPE_RUDP) == CRtConnectionManager::CTYPE_RUDP;
}

bool CRtTransportThreadProxy::IsUserThreadStopped() const {
  CRtThread* user = GetUserThread();
  return !user || user->IsStopped();
}

CRtAutoPtr<IRtTransport> CRtTransportThreadProxy::GetLower() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_transportLock);
  return m_lowerTransport;
}

RtResult CRtTransportThreadProxy::PostToNetwork(IRtEvent* aEvent) {
  CRtThread* t = GetNetworkThread();
  IRtEventQueue* q = t ? t->GetEventQueue() : nullptr;
  if (!q) {
    aEvent->OnDestorySelf();
    return RT_ERROR_NULL_POINTER;
  }
  return q->PostEvent(aEvent);
}

RtResult CRtTransportThreadProxy::PostToUser(IRtEvent* aEvent) {
  CRtThread* t = GetUserThread();
  IRtEventQueue* q = t ? t->GetEventQueue() : nullptr;
  if (!q) {
    aEvent->OnDestorySelf();
    return RT_ERROR_NULL_POINTER;
  }
  return q->PostEvent(aEvent);
}

void CRtTransportThreadProxy::PushRecord(const SendRecord& aRecord) {
  if (m_capacity == 0) {
    m_sendBuffer.assign(kFirstRingCapacity, SendRecord());
    m_capacity = kFirstRingCapacity;
  }
  uint32_t w = m_writeIdx;
  m_sendBuffer[w] = aRecord;
  w = (w + 1) % m_capacity;
  uint32_t r = m_readIdx;
  if (w != r) {
    m_writeIdx = w;
    return;
  }
  // Full: grow at once, keeping the records in order from the read index.
  std::vector<SendRecord> bigger(m_capacity * 2);
  for (uint32_t i = 0; i < m_capacity; ++i) bigger[i] = m_sendBuffer[(r + i) % m_capacity];
  m_sendBuffer.swap(bigger);
  // The write index moves first, so that another thread never sees the indexes equal meanwhile.
  m_writeIdx = m_capacity;
  m_readIdx = 0;
  m_capacity *= 2;
}

RtResult CRtTransportThreadProxy::OpenWithSink(IRtTransportSink* aSink) {
  if (!aSink) {
    RT_ASSERT_LOG_("aSink");
    return RT_ERROR_INVALID_ARG;
  }
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_sinkLock);
  m_pSink = aSink;
  return RT_OK;
}

void CRtTransportThreadProxy::SetObserver(IRtObserver* aObserver) {
  CRtAutoPtr<IRtTransport> lower = GetLower();
  if (lower) lower->SetObserver(aObserver);
}

RtResult CRtTransportThreadProxy::SendData(CRtMessageBlock& aData, uint8_t aFlag1, bool aDestroy, uint32_t aPriority,
                                           bool aFlag2, uint64_t aStreamId) {
  // Hung up, or told of the loss: the lower transport may not have heard yet, but nothing goes.
  if (stoppedflag_) return RT_ERROR_NOT_AVAILABLE;
  CRtAutoPtr<IRtTransport> lower = GetLower();
  if (!lower) return RT_ERROR_NOT_AVAILABLE;
  if (m_bNeedOnSend || !RingEmpty()) {
    m_bNeedOnSend = true;
    return RT_ERROR_PARTIAL_DATA;
  }
  bool onNetwork = IsOn(GetNetworkThread());
  if (m_type == CRtConnectionManager::CTYPE_UDP) {
    if (onNetwork) {
      RtResult rv = lower->SendData(aData, aFlag1, aDestroy, aPriority, aFlag2, aStreamId);
      if (rv != RT_OK && rv != RT_ERROR_PARTIAL_DATA)
        RT_ERROR_TRACE_THIS("CRtTransportThreadProxy::SendData, send data failed! rv=" << rv
                            << " trpt=" << Ptr(lower.Get()));
      return rv;
    }
    // The event always carries its own duplicate, so that a refused post leaves the caller's chain
    // whole, as a failed send must.
    CRtMessageBlock* copy = aData.DuplicateChained();
    if (!copy) return RT_ERROR_OUT_OF_MEMORY;
    RtResult rv = PostToNetwork(new CRtEventSendUdpData(this, copy, aFlag1, aPriority, aFlag2));
    if (rv == RT_OK && aDestroy) aData.DestroyChained();
    return rv;
  }
  if (onNetwork) {
    if (IsRudp()) return lower->SendDataEx(aData, 4, -1, aFlag1, aDestroy, 2, 0);
    RtResult rv = lower->SendData(aData, aFlag1, aDestroy, aPriority, aFlag2, aStreamId);
    if (rv == RT_OK) return RT_OK;
    if (rv != RT_ERROR_PARTIAL_DATA) {
      RT_ERROR_TRACE_THIS("CRtTransportThreadProxy::SendData, send data failed! rv=" << rv
                          << " trpt=" << Ptr(lower.Get()));
      return rv;
    }
    // The unsent rest waits in the ring; the caller's chain, when it stays the caller's, is left
    // advanced past what was written.
    SendRecord rec;
    rec.m_pData = aDestroy ? &aData : aData.DuplicateChained();
    rec.m_flag1 = aFlag1;
    rec.m_priority = aPriority;
    rec.m_flag2 = aFlag2;
    rec.m_streamId = aStreamId;
    PushRecord(rec);
    return RT_OK;
  }
  CRtMessageBlock* copy = aData.DuplicateChained();
  if (!copy) return RT_ERROR_OUT_OF_MEMORY;
  RtResult rv = PostToNetwork(new CRtEventSendData(this, copy, aFlag1, aPriority, aFlag2, aStreamId));
  if (rv == RT_OK && aDestroy) aData.DestroyChained();
  return rv;
}

RtResult CRtTransportThreadProxy::SendDataEx(CRtMessageBlock& aData, uint32_t aReliability, int32_t aLifetime,
                                             uint8_t aFlag1, bool aDestroy, uint32_t aPriority, uint8_t aChannel) {
  if (!IsRudp()) return SendData(aData, aFlag1, aDestroy, aPriority, false, 0);
  if (stoppedflag_) return RT_ERROR_NOT_AVAILABLE;
  CRtAutoPtr<IRtTransport> lower = GetLower();
  if (!lower) return RT_ERROR_NOT_AVAILABLE;
  RtResult rv = lower->SendDataEx(aData, aReliability, aLifetime, aFlag1, aDestroy, aPriority, aChannel);
  if (rv == RT_ERROR_PARTIAL_DATA) m_bNeedOnSend = true;
  return rv;
}

RtResult CRtTransportThreadProxy::Disconnect(RtResult aReason) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_sinkLock);
  m_pSink = nullptr;
  if (stoppedflag_) return RT_OK;
  stoppedflag_ = true;
  RT_DEBUG_TRACE_THIS("CRtTransportThreadProxy::Disconnect, aReason=" << aReason << " trpt="
                      << Ptr(m_lowerTransport.Get()));
  return PostToNetwork(new CRtEventDisconnect(this, aReason));
}

RtResult CRtTransportThreadProxy::CreateStream(bool aBidirectional, uint64_t& aStreamId) {
  CRtAutoPtr<IRtTransport> lower = GetLower();
  if (!lower) return RT_ERROR_NOT_AVAILABLE;
  // Hung up or told of the loss: no stream is made, and the caller hears so.
  if (stoppedflag_ || IsUserThreadStopped()) return RT_ERROR_NOT_AVAILABLE;
  if (IsOn(GetNetworkThread())) return lower->CreateStream(aBidirectional, aStreamId);
  CRtAutoPtr<CRtTransportThreadProxy> self(this);
  CRtThread* t = GetNetworkThread();
  RtResult rv = t->PostNetworkEvent([self, lower, aBidirectional] {
    uint64_t id = 0;
    RtResult r = lower->CreateStream(aBidirectional, id);
    self->OnStreamOpen(r, self.Get(), id, aBidirectional, true);
  });
  return RT_SUCCEEDED(rv) ? RT_ERROR_ASYNC_POSTED : rv;
}

RtResult CRtTransportThreadProxy::SetOptionOnNetwork(uint32_t aCommand, void* aArg) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_transportLock);
  if (!m_lowerTransport) return RT_ERROR_NULL_POINTER;
  return m_lowerTransport->SetOption(aCommand, aArg);
}

RtResult CRtTransportThreadProxy::GetOptionOnNetwork(uint32_t aCommand, void* aArg) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_transportLock);
  if (!m_lowerTransport) return RT_ERROR_NULL_POINTER;
  return m_lowerTransport->GetOption(aCommand, aArg);
}

RtResult CRtTransportThreadProxy::SetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_PROXY_USER_THREAD: {
      uint32_t tid = aArg ? *static_cast<uint32_t*>(aArg) : 0;
      CRtThread* t = CRtThreadManager::Instance()->GetUserTaskThread(tid);
      if (!t) {
        RT_ERROR_TRACE_THIS("CRtTransportThreadProxy::SetOption get thread failed tid=" << tid);
        return RT_ERROR_UNEXPECTED;
      }
      m_userThread = t;
      RT_INFO_TRACE_THIS("CRtTransportThreadProxy::SetOption switch user thread tid=" << tid);
      return RT_OK;
    }
    case RT_OPT_TRANSPORT_LOWER:
      return RT_OK;
    case RT_OPT_BIND_THREAD:
      return BindThread(static_cast<CRtBindThreadParam*>(aArg));
    default:
      break;
  }
  CRtThread* network = GetNetworkThread();
  if (IsOn(network) || !network) return SetOptionOnNetwork(aCommand, aArg);
  // A transport is single-threaded: its options are set where it runs, like everything else.
  return CThreadSwitch::SwitchToThreadSyn(
      new Function::Functor<CRtTransportThreadProxy, uint32_t, void*>(
          this, &CRtTransportThreadProxy::SetOptionOnNetwork, aCommand, aArg),
      network->GetThreadId());
}

RtResult CRtTransportThreadProxy::GetOption(uint32_t aCommand, void* aArg) {
  if (aCommand == RT_OPT_TRANSPORT_LOWER) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_transportLock);
    if (!m_lowerTransport) return RT_ERROR_NULL_POINTER;
    *static_cast<IRtTransport**>(aArg) = m_lowerTransport.Get();
    return RT_OK;
  }
  CRtThread* network = GetNetworkThread();
  if (IsOn(network) || !network) return GetOptionOnNetwork(aCommand, aArg);
  return CThreadSwitch::SwitchToThreadSyn(
      new Function::Functor<CRtTransportThreadProxy, uint32_t, void*>(
          this, &CRtTransportThreadProxy::GetOptionOnNetwork, aCommand, aArg),
      network->GetThreadId());
}

RtResult CRtTransportThreadProxy::BindThread(CRtBindThreadParam* aParam) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_transportLock);
  if (!m_lowerTransport) {
    RT_ERROR_TRACE_THIS("CRtTransportThreadProxy::SetOption RT_OPT_BIND_THREAD lowerTransport is null");
    return RT_OK;
  }
  if (!aParam) return RT_ERROR_INVALID_ARG;
  if (m_type & CRtConnectionManager::CTYPE_QUIC) {
    m_userThread = aParam->m_userThread;
    RT_INFO_TRACE_THIS("CRtTransportThreadProxy::SetOption RT_OPT_BIND_THREAD quic only support switch cb thread");
    return RT_OK;
  }
  if (!(m_type & CRtConnectionManager::CTYPE_TCP)) {
    RT_WARNING_TRACE_THIS("CRtTransportThreadProxy::SetOption RT_OPT_BIND_THREAD only tcp option");
    return RT_ERROR_UNEXPECTED;
  }
  if (m_bPendingDestroy) {
    RT_WARNING_TRACE_THIS("CRtTransportThreadProxy::RT_OPT_BIND_THREAD delete timer is scheduled");
    return RT_ERROR_UNEXPECTED;
  }
  CRtThread* oldUser = GetUserThread();
  m_userThread = aParam->m_userThread;
  CRtThread* oldNetwork = GetNetworkThread();
  if (aParam->m_thread == oldNetwork) {
    RT_WARNING_TRACE_THIS("CRtTransportThreadProxy::RT_OPT_BIND_THREAD same thread");
    return RT_ERROR_UNEXPECTED;
  }
  RtResult rv = PostToNetwork(new CRtEventBindThread(this, aParam->m_thread));
  RT_INFO_TRACE_THIS("CRtTransportThreadProxy::SetOption switch threads old network tid="
                     << (oldNetwork ? oldNetwork->GetThreadId() : 0) << " new network tid="
                     << (aParam->m_thread ? aParam->m_thread->GetThreadId() : 0) << " old user tid="
                     << (oldUser ? oldUser->GetThreadId() : 0) << " new user tid="
                     << (aParam->m_userThread ? aParam->m_userThread->GetThreadId() : 0));
  m_networkThread = aParam->m_thread;
  return rv;
}

void CRtTransportThreadProxy::SwitchThread(CRtThread* aThread) {
  CRtAutoPtr<IRtTransport> lower = GetLower();
  RT_INFO_TRACE_THIS("CRtTransportThreadProxy::SwitchThread bind_thread_ptr=" << Ptr(aThread)
                     << " m_lowerTransport=" << Ptr(lower.Get()));
  if (!aThread || !lower) return;
  CRtBindThreadParam param(aThread);
  RtResult rv = lower->SetOption(RT_OPT_BIND_THREAD, &param);
  if (rv == RT_ERROR_INVALID_STATUS) {
    lower->Disconnect(RT_OK);
    m_networkThread = CRtThreadManager::Instance()->GetCurrentThread();
    OnDisconnect(RT_ERROR_NETWORK_SOCKET_CLOSE, lower.Get());
  }
}

void CRtTransportThreadProxy::OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) {
  CRtThread* network = GetNetworkThread();
  if (!IsOn(network)) {
    RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())");
    CRtThread* user = GetUserThread();
    RT_DEBUG_TRACE_THIS("CRtTransportThreadProxy::OnReceive,assert failed,aTrptId:" << Ptr(aTrptId) << ",tid1:"
                        << (network ? network->GetThreadId() : 0) << ",tid2:" << (user ? user->GetThreadId() : 0));
  }
  if (aTrptId != m_lowerTransport.Get()) RT_ASSERT_LOG_("aTrptId == m_lowerTransport.Get()");
  if (stoppedflag_ || m_bPendingDestroy || IsUserThreadStopped()) return;
  if (IsOn(GetUserThread())) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_sinkLock);
    if (m_pSink) m_pSink->OnReceive(aData, this);
    return;
  }
  CRtMessageBlock* copy = aData.DuplicateChained();
  if (copy) PostToUser(new CRtEventOnReceive(this, copy));
}

void CRtTransportThreadProxy::OnSend(IRtTransport* aTrptId) {
  if (!IsOn(GetNetworkThread()))
    RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())");
  if (aTrptId != m_lowerTransport.Get()) RT_ASSERT_LOG_("aTrptId == m_lowerTransport.Get()");
  CRtAutoPtr<IRtTransport> lower = GetLower();
  while (lower && !RingEmpty()) {
    uint32_t r = m_readIdx;
    SendRecord& rec = m_sendBuffer[r];
    RtResult rv = lower->SendData(*rec.m_pData, rec.m_flag1, true, rec.m_priority, rec.m_flag2, rec.m_streamId);
    if (rv == RT_OK) {
      rec.m_pData = nullptr;
      m_readIdx = (r + 1) % m_capacity;
      continue;
    }
    if (rv != RT_ERROR_PARTIAL_DATA) {
      RT_ASSERT_LOG_("false");
      RT_ERROR_TRACE_THIS("CRtTransportThreadProxy::OnSend, send data failed! rv=" << rv << " trpt=" << Ptr(lower.Get()));
    }
    return;
  }
  if (!RingEmpty()) return;
  if (m_bPendingDestroy || IsUserThreadStopped()) return;
  if (IsOn(GetUserThread())) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_sinkLock);
    if (m_pSink) {
      m_bNeedOnSend = false;
      m_pSink->OnSend(this);
    }
    return;
  }
  PostToUser(new CRtEventOnSend(this));
}

void CRtTransportThreadProxy::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  if (!IsOn(GetNetworkThread()))
    RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())");
  if (!aTrptId || aTrptId != m_lowerTransport.Get()) return;
  if (stoppedflag_ || m_bPendingDestroy || IsUserThreadStopped()) {
    RT_INFO_TRACE_THIS("CRtTransportThreadProxy::OnDisconnect, stoppedflag_=" << static_cast<bool>(stoppedflag_)
                       << " m_userThread->IsStopped()=" << IsUserThreadStopped() << ", reason=" << aReason
                       << " trpt=" << Ptr(aTrptId));
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_transportLock);
    m_disconnectedTransport = m_lowerTransport;
    m_lowerTransport = nullptr;
    return;
  }
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_transportLock);
    m_disconnectedTransport = m_lowerTransport;
    m_lowerTransport = nullptr;
  }
  RT_INFO_TRACE_THIS("CRtTransportThreadProxy::OnDisconnect, reason=" << aReason << " trpt=" << Ptr(aTrptId));
  if (IsOn(GetUserThread())) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_sinkLock);
    if (m_pSink) m_pSink->OnDisconnect(aReason, this);
    return;
  }
  PostToUser(new CRtEventOnDisconnect(this, aReason));
}

void CRtTransportThreadProxy::OnStreamOpen(RtResult aReason, IRtTransport*, uint64_t aStreamId, bool aBidirectional,
                                           bool aLocal) {
  if (stoppedflag_ || m_bPendingDestroy || IsUserThreadStopped()) return;
  if (IsOn(GetUserThread())) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_sinkLock);
    if (m_pSink) m_pSink->OnStreamOpen(aReason, this, aStreamId, aBidirectional, aLocal);
    return;
  }
  CRtAutoPtr<CRtTransportThreadProxy> self(this);
  GetUserThread()->PostNetworkEvent([self, aReason, aStreamId, aBidirectional, aLocal] {
    self->OnStreamOpen(aReason, self.Get(), aStreamId, aBidirectional, aLocal);
  });
}

void CRtTransportThreadProxy::OnStreamReceive(uint64_t aStreamId, CRtMessageBlock& aData, IRtTransport*) {
  if (stoppedflag_ || m_bPendingDestroy || IsUserThreadStopped()) return;
  if (IsOn(GetUserThread())) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_sinkLock);
    if (m_pSink) m_pSink->OnStreamReceive(aStreamId, aData, this);
    return;
  }
  CRtMessageBlock* copy = aData.DuplicateChained();
  if (!copy) return;
  CRtAutoPtr<CRtTransportThreadProxy> self(this);
  RtResult rv = GetUserThread()->PostNetworkEvent([self, aStreamId, copy] {
    if (!self->stoppedflag_) {
      CRtMutexGuardT<CRtMutexThreadRecursive> guard(self->m_sinkLock);
      if (self->m_pSink) self->m_pSink->OnStreamReceive(aStreamId, *copy, self.Get());
    }
    copy->DestroyChained();
  });
  (void)rv;
}

// The last reference is gone: nothing is posted for this proxy any more (the network side checks
// the pending flag), and the network thread deletes it once no event still holds it. An event
// posted just before the flag was set takes a reference again and drops it when it has run: each
// drop to zero asks for the deletion once more, counted in the step that drops the count, and only
// the last request outstanding deletes, so no request, and no drop still on its way to post one,
// finds the proxy freed.
uint32_t CRtTransportThreadProxy::ReleaseReference() {
  uint64_t was = m_refsAndRequests.load();
  uint64_t now;
  do {
    now = was - 1;
    if (static_cast<uint32_t>(now) == 0) now += kDeleteRequest;
  } while (!m_refsAndRequests.compare_exchange_weak(was, now));
  const uint32_t refs = static_cast<uint32_t>(now);
  if (refs == 0) OnReferenceDestory();  // posts the request counted here
  return refs;
}

namespace {
std::function<void(CRtTransportThreadProxy*)>& DropHook() {
  static auto* hook = new std::function<void(CRtTransportThreadProxy*)>;  // never destroyed
  return *hook;
}
}  // namespace

void CRtTransportThreadProxy::SetDropHookForTest(std::function<void(CRtTransportThreadProxy*)> aHook) {
  DropHook() = std::move(aHook);
}

void CRtTransportThreadProxy::OnReferenceDestory() {
  if (DropHook()) DropHook()(this);
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_sinkLock);
    m_pSink = nullptr;
    if (m_bPendingDestroy) {
      RT_INFO_TRACE_THIS("CRtTransportThreadProxy::OnReferenceDestory pending destroy");
    } else {
      RT_INFO_TRACE_THIS("CRtTransportThreadProxy::OnReferenceDestory");
      m_bPendingDestroy = true;
    }
  }
  RequestDeletion();
}

// The request is counted already (ReleaseReference).
void CRtTransportThreadProxy::RequestDeletion() {
  CRtThread* network = GetNetworkThread();
  // Always posted, also on the network thread: the caller's chain may still use the proxy.
  if (!network || RT_FAILED(network->PostNetworkEvent([this] { OnDeleteRequest(); })))
    m_refsAndRequests -= kDeleteRequest;
}

void CRtTransportThreadProxy::OnDeleteRequest() {
  CRtThread* network = GetNetworkThread();
  if (network && !IsOn(network)) {
    // The network thread moved meanwhile: the request follows it.
    if (RT_SUCCEEDED(network->PostNetworkEvent([this] { OnDeleteRequest(); }))) return;
  }
  // References are taken from zero only on the network thread, so the count read here stays.
  const uint64_t left = m_refsAndRequests -= kDeleteRequest;
  if (left >= kDeleteRequest) return;  // a later request decides
  if (uint32_t held = static_cast<uint32_t>(left)) {
    RT_INFO_TRACE_THIS("CRtTransportThreadProxy::OnDeleteRequest, kept for the events holding it, references=" << held);
    return;
  }
  delete this;
}
