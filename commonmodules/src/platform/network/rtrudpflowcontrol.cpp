#include <cstdlib>

#include "rtbase.h"
#include "rtrudpclientserver.h"
#include "rtrudpconn.h"
#include "rtrudpresources.h"
#include "rtthread.h"
#include "rtthreadmanager.h"

CRtRudpFlowControl::CRtRudpFlowControl(CRtThread* aThread) : m_pThreadNetwork(aThread) {
  RT_DEBUG_TRACE_THIS("CRtRudpFlowControl");
  m_connIndex.reserve(kInitialCapacity);
  m_connArray = static_cast<CRtRudpConn**>(malloc(sizeof(CRtRudpConn*) * kInitialCapacity));
  if (!m_connArray) RT_ASSERT_LOG_("m_connArray");
  else m_connArrayCapacity = kInitialCapacity;
}

CRtRudpFlowControl::~CRtRudpFlowControl() {
  RT_DEBUG_TRACE_THIS("~CRtRudpFlowControl");
  // Released here on its own thread; from any other thread (its thread has ended) the connections
  // are left alone rather than waited for on a thread that can no longer answer.
  if (CheckThread()) Release();
  free(m_connArray);
  m_connArray = nullptr;
}

bool CRtRudpFlowControl::CheckThread() const {
  return m_pThreadNetwork && CRtThreadManager::IsEqualCurrentThread(m_pThreadNetwork->GetThreadId());
}

RtResult CRtRudpFlowControl::InsertConn(CRtRudpConn* aConn) {
  if (!CheckThread()) RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_pThreadNetwork->GetThreadId())");
  CRtPairInetAddr key(aConn->GetPeerAddr(), aConn->GetLocalAddr());
  auto found = m_connIndex.emplace(key, m_connArraySize);
  if (found.second) {
    if (m_connArraySize == m_connArrayCapacity) {
      uint32_t capacity = m_connArrayCapacity ? m_connArrayCapacity * 2 : kInitialCapacity;
      auto* grown = static_cast<CRtRudpConn**>(realloc(m_connArray, sizeof(CRtRudpConn*) * capacity));
      if (!grown) {
        RT_ASSERT_LOG_("m_connArray");
        m_connIndex.erase(key);
        return RT_ERROR_OUT_OF_MEMORY;
      }
      m_connArray = grown;
      m_connArrayCapacity = capacity;
    }
    m_connArray[m_connArraySize++] = aConn;
  } else {
    uint32_t pos = found.first->second;
    CRtRudpConn* old = m_connArray[pos];
    if (old == aConn) return RT_OK;
    m_connArray[pos] = aConn;
    if (old->GetRudpStatus() != RUDP_STATE_CLOSED) {
      RT_WARNING_TRACE("CRtRudpFlowControl::InsertConn, duplicated connection! conn1=" << static_cast<const void*>(old)
                       << " state=" << old->GetRudpStatus() << " conn2=" << static_cast<const void*>(aConn));
      old->OnDisconnect(RT_ERROR_RUDP_PEER_SILENT, nullptr);
    }
    old->ReleaseReference();
  }
  aConn->AddReference();
  if (!m_bTimerScheduled) {
    m_timer.Schedule(this, CRtTimeValue(static_cast<int64_t>(0), static_cast<int64_t>(30000)));
    m_bTimerScheduled = true;
  }
  return RT_OK;
}

void CRtRudpFlowControl::RemoveConn(CRtRudpConn* aConn) {
  if (!CheckThread()) RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_pThreadNetwork->GetThreadId())");
  CRtPairInetAddr key(aConn->GetPeerAddr(), aConn->GetLocalAddr());
  auto it = m_connIndex.find(key);
  if (it == m_connIndex.end()) return;
  uint32_t pos = it->second;
  if (m_connArray[pos] != aConn) return;  // replaced by a newer one meanwhile
  m_connIndex.erase(it);
  uint32_t last = m_connArraySize - 1;
  if (pos != last) {
    CRtRudpConn* moved = m_connArray[last];
    m_connArray[pos] = moved;
    m_connIndex[CRtPairInetAddr(moved->GetPeerAddr(), moved->GetLocalAddr())] = pos;
  }
  --m_connArraySize;
  if (m_connArraySize == 0 && m_bTimerScheduled) {
    m_timer.Cancel();
    m_bTimerScheduled = false;
  }
  aConn->ReleaseReference();
}

void CRtRudpFlowControl::OnTimer(CRtTimerWrapper*) {
  int64_t now = RtGetTickCountUs();
  if (m_cursor >= m_connArraySize) m_cursor = 0;
  uint32_t rounds = m_connArraySize;
  for (uint32_t i = 0; i < rounds && m_connArraySize > 0; ++i) {
    CRtAutoPtr<CRtRudpConn> conn(m_connArray[m_cursor]);
    if (conn->GetRudpStatus() == RUDP_STATE_CLOSED) {
      RemoveConn(conn.Get());
    } else {
      conn->RunSendCycle(now);
      ++m_cursor;
    }
    if (m_cursor >= m_connArraySize) m_cursor = 0;
  }
}

void CRtRudpFlowControl::Release() {
  RT_DEBUG_TRACE_THIS("CRtRudpFlowControl::Release, m_connArraySize=" << m_connArraySize);
  for (uint32_t i = 0; i < m_connArraySize; ++i) {
    m_connArray[i]->CloseForShutdown();
    m_connArray[i]->ReleaseReference();
  }
  m_connIndex.clear();
  free(m_connArray);
  m_connArray = nullptr;
  m_connArrayCapacity = 0;
  m_connArraySize = 0;
  m_cursor = 0;
  if (m_bTimerScheduled) {
    m_timer.Cancel();
    m_bTimerScheduled = false;
  }
}

namespace {
// The creators are registered from here: every program with network threads links this file (the
// thread records make the flow controls), so the registration cannot be left out of a static link.
const bool g_registered = (RtConnRudpRegister(), true);
}  // namespace
