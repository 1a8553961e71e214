#include "rtconnectionbase.h"

CRtConnBase::~CRtConnBase() {
  m_sink = nullptr;
  if (m_lowerTransport) {
    m_lowerTransport->Disconnect(RT_OK);
    m_lowerTransport = nullptr;
  }
  m_timer.Cancel();
}

void CRtConnBase::SetStatus(uint16_t aStatus) {
  RT_DEBUG_TRACE("CRtConnBase::SetStatus, inStatus=" << aStatus << " , last=" << m_status
                                                     << " this=" << static_cast<const void*>(this));
  m_status = aStatus;
}
