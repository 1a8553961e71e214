#include "rtdetectionconnector.h"

#include "rtlog.h"
#include "rttransportbase.h"

namespace {
const void* Ptr(const void* aPtr) { return aPtr; }
}  // namespace

CRtDetectionConnector::CRtDetectionConnector() {
  RT_DEBUG_TRACE("CRtDetectionConnector" << " this=" << Ptr(this));
}

CRtDetectionConnector::~CRtDetectionConnector() {
  RT_DEBUG_TRACE("~CRtDetectionConnector" << " this=" << Ptr(this));
  m_pSink = nullptr;
  CancelConnect();
  m_conn_list.clear();
}

RtResult CRtDetectionConnector::AddConnection(RtConnectionType aType, const CRtInetAddr& aAddr) {
  IRtConnector* conn = nullptr;
  RtResult rv = CRtConnectionManager::Instance()->CreateConnClient(aType, conn, 0);
  if (rv != RT_OK) return rv;
  m_conn_list.push_back(CRtAutoPtr<CConnectorItem>(new CConnectorItem(this, conn, aAddr, aType)));
  conn->ReleaseReference();  // the item holds its own
  return RT_OK;
}

void CRtDetectionConnector::AddConnector(IRtConnector* aConnector, const CRtInetAddr& aAddr) {
  m_conn_list.push_back(CRtAutoPtr<CConnectorItem>(new CConnectorItem(this, aConnector, aAddr, 0)));
}

RtConnectionType CRtDetectionConnector::GetCandidateType(size_t aIndex) const {
  auto it = m_conn_list.begin();
  std::advance(it, aIndex);
  return it == m_conn_list.end() ? 0 : (*it)->m_type;
}

int CRtDetectionConnector::AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrPeer,
                                       CRtTimeValue* aTimeout, CRtInetAddr* aAddrLocal) {
  for (auto& item : m_conn_list) item->m_addrPeer = aAddrPeer;
  return StartDetectionConnect(aSink, aTimeout, 1, aAddrLocal);
}

int CRtDetectionConnector::StartDetectionConnect(IRtAcceptorConnectorSink* aSink, CRtTimeValue* aTimeout,
                                                 int aStartMode, CRtInetAddr* aAddrLocal) {
  if (m_conn_list.empty()) RT_ASSERT_LOG_("!m_conn_list.empty()");
  // The candidates' connectors are spent after one detection.
  if (m_bUsed) return RT_ERROR_NOT_INITIALIZED;
  m_bUsed = true;
  if (aTimeout) m_tvTimeout = *aTimeout;
  if (aAddrLocal) m_addrLocal = *aAddrLocal;
  m_nTotal = int(m_conn_list.size());
  m_pSink = aSink;
  m_nFailed = 0;
  int rv = 0;
  for (auto& item : m_conn_list) {
    rv = Start(item.Get(), false);
    if (aStartMode == 1) {
      if (m_nTotal > 1) return m_timer.Schedule(this, CRtTimeValue(int64_t(1)), uint32_t(m_nTotal - 1));
      return rv;
    }
  }
  return rv;
}

int CRtDetectionConnector::Start(CConnectorItem* aItem, bool aFromTimer) {
  CRtTimeValue* timeout = m_tvTimeout == CRtTimeValue::s_tvZero ? nullptr : &m_tvTimeout;
  CRtAutoPtr<CConnectorItem> keep(aItem);
  int rv = aItem->AsycConnect(timeout, &m_addrLocal);
  if (rv != 0 && aFromTimer) {
    RT_WARNING_TRACE("CRtDetectionConnector::OnTimer, a candidate refused to start, rv=" << rv
                     << " this=" << Ptr(this));
    aItem->OnConnectFailed(RT_ERROR_NETWORK_CONNECT_ERROR);
  }
  return rv;
}

void CRtDetectionConnector::OnTimer(CRtTimerWrapper*) {
  for (auto& item : m_conn_list) {
    if (!item->m_bConnecting) {
      Start(item.Get(), true);
      return;
    }
  }
}

void CRtDetectionConnector::CancelConnect() {
  m_timer.Cancel();
  auto list = m_conn_list;  // a cancel may end in a callback that touches the list
  for (auto& item : list) item->CancelConnect();
}

void CRtDetectionConnector::CancelOthers(CConnectorItem* aWinner) {
  m_timer.Cancel();
  auto list = m_conn_list;
  for (auto& item : list)
    if (item.Get() != aWinner) item->CancelConnect();
}

int CRtDetectionConnector::CConnectorItem::AsycConnect(CRtTimeValue* aTimeout, CRtInetAddr* aAddrLocal) {
  int rv = m_pConnector ? m_pConnector->AsycConnect(this, m_addrPeer, aTimeout, aAddrLocal)
                        : static_cast<int>(RT_ERROR_NULL_POINTER);
  m_bConnecting = true;
  return rv;
}

void CRtDetectionConnector::CConnectorItem::CancelConnect() {
  m_transport = nullptr;
  if (m_pConnector) m_pConnector->CancelConnect();
  m_bConnecting = false;
}

void CRtDetectionConnector::CConnectorItem::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt,
                                                                 IRtAcceptorConnectorId* aRequestId) {
  m_result = aReason;
  m_transport = aTrpt;
  if (m_pConnector.Get() != aRequestId) RT_ASSERT_LOG_("m_pConnector.Get() == aRequestId");
  if (aReason != 0) {
    OnConnectFailed(aReason);
    return;
  }
  CRtAutoPtr<CConnectorItem> keep(this);
  if (m_pOwner->m_pSink) m_pOwner->m_pSink->OnConnectIndication(m_result, m_transport.Get(), m_pOwner);
  m_pOwner->CancelOthers(this);
}

void CRtDetectionConnector::CConnectorItem::OnConnectFailed(RtResult aResult) {
  CRtDetectionConnector* owner = m_pOwner;
  if (++owner->m_nFailed != owner->m_nTotal) return;
  CRtAutoPtr<CConnectorItem> keep(this);
  owner->CancelConnect();
  if (owner->m_pSink) owner->m_pSink->OnConnectIndication(aResult, nullptr, owner);
}
