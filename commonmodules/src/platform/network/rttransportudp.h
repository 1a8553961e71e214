// The transport of one UDP peer. It owns no socket: its endpoint's socket carries it, and the
// endpoint hands it each datagram of its peer.
//
// Threading: every operation runs on the endpoint's network thread.
#pragma once

#include "rtinetaddr.h"
#include "rttransportbase.h"

class CRtUdpEndpoint;

class CRtTransportUdp : public CRtTransportBase {
 public:
  CRtTransportUdp(CRtUdpEndpoint* aEndpoint, const CRtInetAddr& aPeer, bool aAccepted);
  ~CRtTransportUdp() override;

  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false, uint32_t aPriority = 0,
                    bool aFlag2 = false, uint64_t aStreamId = 0) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;

  void OnEndpointData(const char* aBuf, uint32_t aLen) override;
  bool IsAcceptedByEndpoint() override { return m_bAccepted; }
  const CRtInetAddr& GetPeerAddr() const { return m_peerAddr; }

 protected:
  friend class CRtUdpEndpoint;
  RtResult Open_t() override { return RT_OK; }
  RtResult Close_t(RtResult aReason) override;
  // The endpoint goes away without telling the transport's sink.
  void DetachEndpoint();

  CRtUdpEndpoint* m_endpoint;
  CRtInetAddr m_peerAddr;
  bool m_bAccepted;
};
