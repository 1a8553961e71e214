// Registers the reliable TCP layers with the connection manager (its constructor calls this), so
// that the reliable TCP connection types build them.
#include "rtconnrlbtcpclient.h"
#include "rtconnrlbtcpserver.h"

void RtConnRlbTcpRegister() {
  CRtConnectionManager::SetReliableConnectorCreator(
      CRtConnectionManager::RELIABLE_TCP, [](IRtConnector* aBase, RtConnectionType aType) -> IRtConnector* {
        return new CConnConnectorT<CRtConnRlbTcpClient>(aBase, aType, false);
      });
  CRtConnectionManager::SetReliableAcceptorCreator(
      CRtConnectionManager::RELIABLE_TCP,
      [](IRtAcceptor* aBase, RtConnectionType aType, int aThreadChoice) -> IRtAcceptor* {
        return new CConnAcceptorT<CRtConnRlbTcpServer>(aBase, new CConnAcceptorSinkT<CRtConnRlbTcpServer>(), aType,
                                                       aThreadChoice);
      });
}
