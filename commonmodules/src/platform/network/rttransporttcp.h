// The TCP transport: one connected, non-blocking socket registered with the reactor of one network
// thread, with gather writes of message-block chains, zero-copy reads into the thread's receive
// buffer and moves between network threads (RT_OPT_BIND_THREAD). Also the acceptor base.
//
// Threading: every operation runs on the bound network thread; the registration lock makes the
// reactor registration and the change of the bound thread atomic against each other.
#pragma once

#include <string>

#include <vector>

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rtmutex.h"
#include "rtsocket.h"
#include "rttransportbase.h"

class CRtThread;

class CRtTransportTcp : public CRtTransportBase {
 public:
  explicit CRtTransportTcp(CRtThread* aThread);
  ~CRtTransportTcp() override;

  RT_HANDLE GetHandle() const override { return m_socket.GetHandle(); }
  int OnInput(RT_HANDLE aFd = RT_INVALID_HANDLE) override;
  int OnOutput(RT_HANDLE aFd = RT_INVALID_HANDLE) override;

  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false, uint32_t aPriority = 0,
                    bool aFlag2 = false, uint64_t aStreamId = 0) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;

  // The socket, for the creator to hand over the connected handle.
  CRtSocketStream& GetPeer() { return m_socket; }
  CRtThread* GetBindThread();
  // Bytes of the stream that were read before this transport took the socket (behind a proxy's
  // answer): delivered to the sink, from the transport's thread, once it is opened.
  void SetEarlyData(std::string aData) { m_strEarlyData = std::move(aData); }

 protected:
  friend class CRtEventOnBindThread;
  RtResult Open_t() override;
  RtResult Close_t(RtResult aReason) override;
  // One receive: the count, -2 would block, -1 closed or failed.
  int Recv_i(char* aBuf, uint32_t aLen);
  RtResult BindThread(CRtBindThreadParam* aParam);
  RtResult RegisterReadWrite();

  CRtThread* m_bindThread;
  RtIovec* m_pIov = nullptr;
  char* m_pRecvBuffer = nullptr;
  CRtSocketStream m_socket;
  bool m_bNeedOnSend = false;
  CRtInetAddr m_peerAddr;
  uint32_t m_bindWeight = 0;
  CRtMutexThreadRecursive m_registerLock;
  std::string m_strEarlyData;
};

// Finishes a thread move on the new network thread: registers the transport there, runs the
// listed events (last first) and waits for the optional waiter.
class CRtEventOnBindThread : public IRtEvent {
 public:
  CRtEventOnBindThread(CRtTransportTcp* aTransport, CRtEventThread* aWaiter, const std::vector<IRtEvent*>& aEvents);
  ~CRtEventOnBindThread() override;
  RtResult OnEventFire() override;

 private:
  CRtAutoPtr<CRtTransportTcp> m_transport;
  CRtEventThread* m_waiter;
  std::vector<IRtEvent*> m_events;
};

// The base of the TCP and UDP acceptors of the connection layer.
class CRtAcceptorBase : public IRtAcceptor, public CRtReferenceControlT<CRtMutexThread> {
 public:
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return false; }

 protected:
  IRtAcceptorConnectorSink* m_pSink = nullptr;
};
