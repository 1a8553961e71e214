// UDP endpoints: one bound datagram socket on one network thread carrying the UDP transports of
// every peer of that local address, and the manager that keeps each network thread's endpoints by
// local address.
//
// Threading: an endpoint and its transports are used on the endpoint's network thread only; the
// manager is shared by all network threads and guards its tables with a recursive mutex.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rtmutex.h"
#include "rtpairinetaddr.h"
#include "rtreactorinterface.h"
#include "rtsocket.h"
#include "rtutiltemplates.h"

class CRtThread;
class CRtTransportUdp;
class CRtUdpEndpointManager;
class IRtTransport;

class CRtUdpEndpointBase : public IRtEventHandler, public CRtReferenceControlTimerDeleteT<CRtMutexThread> {
 public:
  explicit CRtUdpEndpointBase(CRtUdpEndpointManager* aManager);
  ~CRtUdpEndpointBase() override;

  RT_HANDLE GetHandle() const override { return m_socket.GetHandle(); }

  virtual RtResult StartListen(IRtAcceptorConnectorId* aAcceptor, IRtAcceptorConnectorSink* aSink,
                               const CRtInetAddr& aLocal, bool aAcceptOnMarker);
  virtual RtResult StopListen() { return RT_OK; }
  virtual RtResult Connect(const CRtInetAddr&, const CRtInetAddr*, CRtTransportUdp*&, void*) { return RT_OK; }
  virtual void RemoveTransport(const CRtInetAddr&) {}
  virtual MASK GetRegisterMask() { return READ_MASK; }

  CRtThread* GetNetworkThread() const { return m_networkThread; }
  CRtSocketDgram& GetSocket() { return m_socket; }
  const CRtInetAddr& GetLocalAddr() const { return m_localAddr; }
  bool IsListening() const { return m_pAcceptor != nullptr; }
  bool IsClosed() const { return m_bClosed; }

 protected:
  RtResult Open(const CRtInetAddr& aLocal);
  bool CheckThread() const;

  CRtUdpEndpointManager* m_pManager;
  CRtThread* m_networkThread;
  IRtAcceptorConnectorId* m_pAcceptor = nullptr;
  IRtAcceptorConnectorSink* m_pAcceptorSink = nullptr;
  CRtSocketDgram m_socket;
  CRtInetAddr m_localAddr;
  RtIovec* m_pIov = nullptr;
  char* m_pRecvBuffer = nullptr;
  int32_t m_addrLen = 16;
  bool m_bClosed = false;
};

class CRtUdpEndpoint : public CRtUdpEndpointBase {
 public:
  explicit CRtUdpEndpoint(CRtUdpEndpointManager* aManager);
  ~CRtUdpEndpoint() override;

  int OnInput(RT_HANDLE aFd = RT_INVALID_HANDLE) override;
  int OnClose(RT_HANDLE aFd, MASK aMask) override;

  RtResult StartListen(IRtAcceptorConnectorId* aAcceptor, IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aLocal,
                       bool aAcceptOnMarker) override;
  RtResult StopListen() override;
  RtResult Connect(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal, CRtTransportUdp*& aTransport,
                   void* aExtra) override;
  void RemoveTransport(const CRtInetAddr& aPeer) override;
  void Close();
  size_t GetTransportCount() const { return m_transports.size(); }

 private:
  typedef std::unordered_map<CRtPairInetAddr, CRtAutoPtr<CRtTransportUdp>, CRtPairInetAddr::Hasher> Transports;
  void RemoveFromManager();
  void ReportReceiveError(const sockaddr* aFrom, int aErr);
  Transports m_transports;
  bool m_bAcceptOnMarker = false;
};

// The key of a manager table: a local address and port.
struct CRtUdpLocalKey {
  explicit CRtUdpLocalKey(const CRtInetAddr& aAddr);
  bool operator==(const CRtUdpLocalKey& aRight) const;
  struct Hasher {
    size_t operator()(const CRtUdpLocalKey& aKey) const;
  };
  uint8_t m_bIPv6 = 0;
  uint16_t m_wPort = 0;
  uint8_t m_addr[16] = {};
};

class CRtUdpEndpointManager : public IRtUdpEndpointManagerBase {
 public:
  CRtUdpEndpointManager();
  ~CRtUdpEndpointManager() override;

  // On a network thread. Gives the new transport (the caller takes its own reference).
  virtual RtResult Connect(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal, CRtTransportUdp*& aTransport,
                           void* aExtra);
  virtual void RemoveEndpoint(CRtUdpEndpointBase* aEndpoint);
  virtual CRtUdpEndpointBase* CreateEndpoint(CRtThread* aThread, bool aForListen);
  virtual RtResult BeforeCreateTable(CRtThread*) { return RT_OK; }
  virtual RtResult Reserved() { return RT_OK; }

  RtResult StartListen(IRtAcceptorConnectorId* aAcceptor, IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aLocal,
                       bool aAcceptOnMarker);
  RtResult StopListen(const CRtInetAddr& aLocal);
  void MigrateEndpoint(const CRtInetAddr& aOldLocal, CRtUdpEndpointBase* aEndpoint);

  // Endpoints of a network thread and their bound addresses (tests and diagnostics).
  size_t GetEndpointCount(uint32_t aThreadId);
  std::vector<CRtInetAddr> GetLocalAddresses(uint32_t aThreadId);

 private:
  typedef std::unordered_map<CRtUdpLocalKey, CRtAutoPtr<CRtUdpEndpointBase>, CRtUdpLocalKey::Hasher> Table;
  Table& TableOf(uint32_t aThreadId) { return m_tables[aThreadId]; }
  std::map<uint32_t, Table> m_tables;
  CRtMutexThreadRecursive m_mutex;
};
