#include "rtconnectorwrapper.h"

#include <cerrno>

#include "rtconnectoropensslt.h"
#include "rtconnectorproxyt.h"
#include "rtconnectorudpt.h"
#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransporttcp.h"

namespace {
const void* Ptr(const void* aPtr) { return aPtr; }
void* ReasonArg(intptr_t aReason) { return reinterpret_cast<void*>(aReason); }
}  // namespace

CRtConnectorWrapper::CRtConnectorWrapper() {
  RT_DEBUG_TRACE("CRtConnectorWrapper" << " this=" << Ptr(this));
}

CRtConnectorWrapper::~CRtConnectorWrapper() {
  RT_DEBUG_TRACE("~CRtConnectorWrapper" << " this=" << Ptr(this));
  Close();
  delete m_pConnector;
  m_pConnector = nullptr;
}

RtResult CRtConnectorWrapper::Init(RtConnectionType aType) {
  if (m_pConnector) {
    RT_ASSERT_LOG_("!m_pConnector");
    return RT_ERROR_ALREADY_INITIALIZED;
  }
  m_Type = aType;
  switch (aType) {
    case CRtConnectionManager::CTYPE_TCP:
      m_pConnector = new (std::nothrow) CRtConnectorTcpT<CRtConnectorWrapper, CRtTransportTcp, CRtSocketStream>(*this);
      break;
    case CRtConnectionManager::CTYPE_SSL_DIRECT:
    case CRtConnectionManager::CTYPE_SSL_DIRECT | CRtConnectionManager::CTYPE_TCP:
    case CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY:
    case CRtConnectionManager::CTYPE_SSL_DIRECT | CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY: {
      CRtThread* thread = CRtConnectionManager::GetGlobalOptions()->m_bSslConnectorOnCallingThread
                              ? CRtThreadManager::Instance()->GetCurrentThread()
                              : CRtThreadManager::Instance()->GetDefaultNetworkThread();
      if (!thread) {
        RT_ERROR_TRACE("CRtConnectorWrapper::Init network thread is" << " null error type=" << aType
                       << " this=" << Ptr(this));
        return RT_ERROR_UNEXPECTED;
      }
      IRtReactor* reactor = thread->GetReactor();
      if (!reactor) {
        RT_ERROR_TRACE("CRtConnectorWrapper::Init reactor is" << " null error type=" << aType
                       << " pNetworkThread=" << Ptr(thread) << " this=" << Ptr(this));
        return RT_ERROR_UNEXPECTED;
      }
      m_pConnector = new (std::nothrow) CRtConnectorOpenSslT<CRtConnectorWrapper>(reactor, *this, int(aType));
      break;
    }
    case CRtConnectionManager::CTYPE_UDP:
    case CRtConnectionManager::CTYPE_QUIC: {
      auto* manager = static_cast<CRtUdpEndpointManager*>(
          CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(aType == CRtConnectionManager::CTYPE_UDP ? 0 : 1));
      m_pConnector = new (std::nothrow)
          CRtConnectorUdpT<CRtConnectorWrapper, CRtTransportBase, CRtSocketDgram>(*this, manager, int(aType));
      break;
    }
    case CRtConnectionManager::CTYPE_PROXY:
      m_pConnector = new (std::nothrow) CRtConnectorProxyT<CRtConnectorWrapper, CRtTransportTcp, CRtSocketStream>(*this);
      break;
    default:
      RT_ERROR_TRACE("CRtConnectorWrapper::Init, error type=" << aType << " this=" << Ptr(this));
      Close();
      return RT_ERROR_INVALID_ARG;
  }
  if (!m_pConnector) {
    Close();
    return RT_ERROR_OUT_OF_MEMORY;
  }
  return RT_OK;
}

void CRtConnectorWrapper::SetInternalConnectorForTest(IRtConnectorInternal* aConnector) {
  delete m_pConnector;
  m_pConnector = aConnector;
}

int CRtConnectorWrapper::AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrPeer,
                                     CRtTimeValue* aTimeout, CRtInetAddr* aAddrLocal) {
  if (!m_bClosed) {
    // A second sink would never hear anything: refuse it instead of ignoring it.
    RT_WARNING_TRACE("CRtConnectorWrapper::AsycConnect, a connect is already running. this=" << Ptr(this));
    return RT_ERROR_ALREADY_INITIALIZED;
  }
  if (!m_pConnector) RT_ASSERT_LOG_("m_pConnector");
  m_pSink = aSink;
  if (!m_pSink) RT_ASSERT_LOG_("m_pSink");
  m_bClosed = false;
  m_pThread = CRtThreadManager::Instance()->GetCurrentThread();
  IRtTimerQueue* queue = m_pThread ? m_pThread->GetTimerQueue() : nullptr;
  if (m_pConnector && m_pSink) {
    if (m_pConnector->Connect(aAddrPeer, aAddrLocal) != -1) {
      if (aTimeout && queue)
        queue->ScheduleTimer(this, ReasonArg(RT_ERROR_NETWORK_CONNECT_TIMEOUT), *aTimeout, 1);
      return 0;
    }
  }
  int err = errno;
  RT_WARNING_TRACE("CRtConnectorWrapper::AsycConnect, connect failed. addr="
                   << (aAddrPeer.IsResolved() ? aAddrPeer.GetIpDisplayName() : aAddrPeer.GetHostName())
                   << " err=" << RtFormatSystemError(err) << " this=" << Ptr(this));
  if (queue) queue->ScheduleTimer(this, ReasonArg(RT_ERROR_NETWORK_CONNECT_ERROR), CRtTimeValue::s_tvZero, 1);
  return 0;
}

void CRtConnectorWrapper::CancelConnect() {
  Close();
  m_pSink = nullptr;
}

int CRtConnectorWrapper::OnConnectIndication(int aReason, IRtTransport* aTrpt, IRtConnectorInternal* aId) {
  if (!m_pConnector) RT_ASSERT_LOG_("m_pConnector");
  if (aId != m_pConnector) RT_ASSERT_LOG_("aId == m_pConnector");
  // The internal connector hands over the reference it held: this call owns it.
  CRtAutoPtr<IRtTransport> hold(aTrpt);
  if (aTrpt) aTrpt->ReleaseReference();
  if (!m_pSink) {
    RT_ASSERT_LOG_("m_pSink");
    return 0;
  }
  IRtAcceptorConnectorSink* sink = m_pSink;
  if (aReason != 0) {
    Close();
    sink->OnConnectIndication(aReason, nullptr, this);
    return 0;
  }
  if ((m_Type == CRtConnectionManager::CTYPE_UDP || m_Type == CRtConnectionManager::CTYPE_QUIC) && m_pConnector)
    m_pConnector->DetachTransport();
  Close();
  sink->OnConnectIndication(RT_OK, aTrpt, this);
  return 0;
}

void CRtConnectorWrapper::OnTimeout(const CRtTimeValue&, void* aArg) {
  if (!m_pSink) RT_ASSERT_LOG_("m_pSink");
  intptr_t reason = reinterpret_cast<intptr_t>(aArg);
  if (reason == RT_ERROR_NETWORK_CONNECT_ERROR) {
    RT_DEBUG_TRACE("CRtConnectorWrapper::OnTimeout, connect failed." << " this=" << Ptr(this));
  } else if (reason == RT_ERROR_NETWORK_CONNECT_TIMEOUT) {
    RT_DEBUG_TRACE("CRtConnectorWrapper::OnTimeout, connect timeout." << " this=" << Ptr(this));
  } else {
    RT_ERROR_TRACE("CRtConnectorWrapper::OnTimeout, unkown nReason=" << reason << " this=" << Ptr(this));
    RT_ASSERT_LOG_("false");
    return;
  }
  IRtAcceptorConnectorSink* sink = m_pSink;
  Close();
  if (sink) sink->OnConnectIndication(RtResult(reason), nullptr, this);
}

void CRtConnectorWrapper::Close() {
  if (m_bClosed) return;
  m_bClosed = true;
  if (m_pConnector) m_pConnector->CancelConnect();
  if (m_pThread && m_pThread->GetTimerQueue()) m_pThread->GetTimerQueue()->CancelTimer(this);
}
