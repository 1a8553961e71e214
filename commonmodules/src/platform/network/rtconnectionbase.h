// CRtConnBase: what every layered reliable connection is at once: a transport to the layer above,
// the sink of the transport below, the sink of connect and accept indications, a timer sink and a
// reference-counted object whose deletion is deferred to a zero timer of the releasing thread, so
// that a connection released inside one of its own callbacks lives until the chain has returned.
//
// Threading: only the reference count is atomic; everything else belongs to the connection's
// network thread.
#pragma once

#include <cstdint>

#include "rtconnectionmanager.h"
#include "rttimerqueue.h"
#include "rttransportbase.h"
#include "rtutiltemplates.h"

class CRtConnBase : public IRtTransport,
                    public IRtTransportSink,
                    public IRtAcceptorConnectorSink,
                    public CRtTimerWrapperSink,
                    public CRtReferenceControlTimerDeleteT<CRtMutexThread> {
 public:
  CRtConnBase() = default;
  ~CRtConnBase() override;
  CRtConnBase(const CRtConnBase&) = delete;
  CRtConnBase& operator=(const CRtConnBase&) = delete;

  uint32_t AddReference() override { return CRtReferenceControlTimerDeleteT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override {
    return CRtReferenceControlTimerDeleteT<CRtMutexThread>::ReleaseReference();
  }
  RtResult OpenWithSink(IRtTransportSink* aSink) override {
    m_sink = aSink;
    return RT_OK;
  }
  void SetObserver(IRtObserver* aObserver) override { m_pTransportObserver = aObserver; }
  IRtTransportSink* GetSink() override { return m_sink; }

  uint16_t GetStatus() const { return m_status; }
  // Every state change goes through here, so the log shows each transition.
  void SetStatus(uint16_t aStatus);

 protected:
  IRtTransportSink* m_sink = nullptr;
  CRtAutoPtr<IRtTransport> m_lowerTransport;
  uint16_t m_status = 0;
  CRtTimerWrapper m_timer;
  IRtObserver* m_pTransportObserver = nullptr;
};
