#include "rtrudpresources.h"

RtRudpPacket::~RtRudpPacket() {
  if (data) {
    RT_DEBUG_TRACE("RtRudpPacket::~RtRudpPacket, data not null! len=" << data->GetChainedLength()
                   << " this=" << static_cast<const void*>(this));
    data->DestroyChained();
    data = nullptr;
  }
}

void RtRudpPacket::Reset() {
  if (data) data->DestroyChained();
  data = nullptr;
  packetNo = 0;
  priority = 2;
  reliability = 0;
  channelID = 0;
  orderingID = 0;
  splitPacketID = splitPacketIndex = splitPacketCount = 0;
  creationTime = sendTime = 0;
  resendLimit = 0;
  pduType = 0;
}
