// The reliable connection layers over a base connector or acceptor: CConnConnectorT starts the
// base connector with a fresh reliable client as its sink (the client runs its handshake and
// reports to the caller), CConnAcceptorT listens through the base acceptor with a sink that makes
// one reliable server per accepted transport, and ServerListT is the table of channel slots in
// which reconnecting clients find their old servers.
//
// What Client offers: construction with (full type, network thread), reference counting, an
// IRtAcceptorConnectorSink part, SetConnector (its back reference to the connector, counted or
// not as the client needs), SetClientOption (the connector's flag; a client may ignore it) and
// CancelHandShake. What Server offers: construction with (full type, network thread), reference
// counting, an IRtAcceptorConnectorSink part, SetAcceptor (a back reference it keeps in a
// CConnAcceptorHoldT), and an IRtTransportSink part with GetLowerTransport for ServerListT's clean-up.
//
// An acceptor's reference count is its users' alone; the servers hold it by a count of their own.
// So the users' last release is seen while servers still run: it stops the listening (the user's
// sink hears nothing after it, as after StopListen), and the acceptor goes once its servers let go.
//
// Threading: every instance runs on one network thread (the thread proxies call it there); the
// assertions only report a breach. ServerListT's mutex guards its slots in the servers' use.
#pragma once

#include <atomic>
#include <vector>

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rtlog.h"
#include "rtmutex.h"
#include "rtreferencecontrol.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttimevalue.h"
#include "rttransportbase.h"
#include "rtutiltemplates.h"

template <class Client>
class CConnConnectorT : public IRtConnector, public CRtReferenceControlT<CRtMutexThread> {
 public:
  CConnConnectorT(IRtConnector* pConnector, RtConnectionType aType, bool aClientOption)
      : m_pConnector(pConnector), m_Type(aType), m_bClientOption(aClientOption) {
    if (!pConnector) RT_ASSERT_LOG_("pConnector");
    RT_DEBUG_TRACE("CConnConnectorT" << " this=" << static_cast<const void*>(this));
  }
  ~CConnConnectorT() override { RT_DEBUG_TRACE("~CConnConnectorT" << " this=" << static_cast<const void*>(this)); }

  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return true; }

  int AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrPeer, CRtTimeValue* aTimeout = nullptr,
                  CRtInetAddr* aAddrLocal = nullptr) override {
    m_networkThread = CRtThreadManager::Instance()->GetCurrentThread();
    if (!m_networkThread || m_networkThread->GetThreadType() != CRtThreadManager::TT_NETWORK)
      RT_ASSERT_LOG_("m_networkThread->GetThreadType()==CRtThreadManager::TT_NETWORK");
    m_pSink = aSink;
    m_addrPeer = aAddrPeer;
    m_pClient = new Client(m_Type, m_networkThread);
    m_pClient->SetClientOption(m_bClientOption);
    m_pClient->SetConnector(this);
    if (!m_pConnector) return RT_ERROR_NULL_POINTER;
    return m_pConnector->AsycConnect(static_cast<IRtAcceptorConnectorSink*>(m_pClient.Get()), m_addrPeer, aTimeout,
                                     aAddrLocal);
  }

  void CancelConnect() override {
    if (m_networkThread && !CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId()))
      RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())");
    if (m_pClient) {
      m_pClient->CancelHandShake();
      m_pClient = nullptr;
    }
    if (m_pConnector) m_pConnector->CancelConnect();
  }

  // The caller's sink, to which the client reports.
  IRtAcceptorConnectorSink* GetSink() const { return m_pSink; }
  IRtConnector* GetBaseConnector() const { return m_pConnector.Get(); }
  Client* GetClient() const { return m_pClient.Get(); }
  RtConnectionType GetType() const { return m_Type; }
  const CRtInetAddr& GetPeerAddr() const { return m_addrPeer; }

 private:
  IRtAcceptorConnectorSink* m_pSink = nullptr;
  CRtAutoPtr<Client> m_pClient;
  CRtAutoPtr<IRtConnector> m_pConnector;
  CRtInetAddr m_addrPeer;
  RtConnectionType m_Type;
  CRtThread* m_networkThread = nullptr;
  bool m_bClientOption;
};

template <class Server>
class ServerListT {
 public:
  static constexpr size_t kSlots = 65535;
  ServerListT() : m_svrList(kSlots) {
    if (m_svrList.size() != kSlots) RT_ASSERT_LOG_("m_svrList.size() == 65535");
  }
  virtual ~ServerListT() {
    // Every live server sees its transport go, as if it had.
    for (auto& slot : m_svrList) {
      if (!slot) continue;
      CRtAutoPtr<Server> server = slot;
      slot = nullptr;
      server->OnDisconnect(RT_ERROR_NETWORK_SOCKET_CLOSE, server->GetLowerTransport());
    }
  }
  // The next free channel after the last one handed out (1 follows 65535), holding a reference in
  // its slot; 0 when every channel is taken.
  uint16_t AddServer(Server* aServer) {
    CRtMutexGuardT<CRtMutexThread> guard(m_mutex);
    uint16_t start = m_channel;
    for (;;) {
      uint16_t candidate = m_channel == kSlots ? 1 : static_cast<uint16_t>(m_channel + 1);
      m_channel = candidate;
      if (candidate == start) {
        RT_ERROR_TRACE("ServerListT::AddServer server list full!" << " this=" << static_cast<const void*>(this));
        return 0;
      }
      if (!m_svrList[candidate - 1]) {
        m_svrList[candidate - 1] = aServer;
        RT_INFO_TRACE("ServerListT::AddServer channel=" << candidate << " this=" << static_cast<const void*>(this));
        return candidate;
      }
      if (start == 0) start = candidate;  // the first search starts at channel 1
    }
  }
  void RemoveServer(uint16_t aChannel) {
    CRtAutoPtr<Server> gone;  // released after the lock
    {
      CRtMutexGuardT<CRtMutexThread> guard(m_mutex);
      if (aChannel == 0 || !m_svrList[aChannel - 1]) return;
      RT_INFO_TRACE("ServerListT::RemoveServer channel=" << aChannel << " trpt="
                    << static_cast<const void*>(m_svrList[aChannel - 1].Get()) << " this=" << static_cast<const void*>(this));
      gone = m_svrList[aChannel - 1];
      m_svrList[aChannel - 1] = nullptr;
    }
  }
  CRtAutoPtr<Server> GetServer(uint16_t aChannel) {
    CRtMutexGuardT<CRtMutexThread> guard(m_mutex);
    if (aChannel == 0) return nullptr;
    return m_svrList[aChannel - 1];
  }

  std::vector<CRtAutoPtr<Server>> m_svrList;  // slot i: the server of channel i + 1
  uint16_t m_channel = 0;
  CRtMutexThread m_mutex;
};

template <class Server>
class CConnAcceptorT;

// A server's hold on its acceptor: counted apart from the acceptor's references, which are its
// users' (see CConnAcceptorT). Used like a CRtAutoPtr.
template <class Server>
class CConnAcceptorHoldT {
 public:
  using Acceptor = CConnAcceptorT<Server>;
  CConnAcceptorHoldT(Acceptor* aAcceptor = nullptr) : m_pAcceptor(aAcceptor) {
    if (m_pAcceptor) m_pAcceptor->AddServerHold();
  }
  CConnAcceptorHoldT(const CConnAcceptorHoldT& aOther) : CConnAcceptorHoldT(aOther.m_pAcceptor) {}
  ~CConnAcceptorHoldT() {
    if (m_pAcceptor) m_pAcceptor->ReleaseServerHold();
  }
  CConnAcceptorHoldT& operator=(const CConnAcceptorHoldT& aOther) { return *this = aOther.m_pAcceptor; }
  CConnAcceptorHoldT& operator=(Acceptor* aAcceptor) {
    if (m_pAcceptor == aAcceptor) return *this;
    if (aAcceptor) aAcceptor->AddServerHold();
    Acceptor* old = m_pAcceptor;
    m_pAcceptor = aAcceptor;
    if (old) old->ReleaseServerHold();
    return *this;
  }
  Acceptor* operator->() const { return m_pAcceptor; }
  Acceptor* Get() const { return m_pAcceptor; }
  explicit operator bool() const { return m_pAcceptor != nullptr; }

 private:
  Acceptor* m_pAcceptor;
};

template <class Server>
class CConnAcceptorSinkT : public IRtAcceptorConnectorSink, public CRtReferenceControlT<CRtMutexThread> {
 public:
  CConnAcceptorSinkT() { RT_DEBUG_TRACE("CConnAcceptorSinkT" << " this=" << static_cast<const void*>(this)); }
  ~CConnAcceptorSinkT() override {
    RT_DEBUG_TRACE("~CConnAcceptorSinkT" << " this=" << static_cast<const void*>(this));
  }
  uint32_t AddReference() { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }

  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;
  // Not counted: the acceptor holds this sink, and sets it back to null when it stops or ends.
  void SetConnAcceptor(CConnAcceptorT<Server>* aAcceptor) { m_pConnAcceptor = aAcceptor; }

 private:
  CConnAcceptorT<Server>* m_pConnAcceptor = nullptr;
};

template <class Server>
class CConnAcceptorT : public IRtAcceptor, public CRtReferenceControlT<CRtMutexThread> {
 public:
  CConnAcceptorT(IRtAcceptor* aAcceptor, CConnAcceptorSinkT<Server>* aSink, RtConnectionType aType, int aThreadChoice)
      : m_pAcceptorSink(aSink), m_Type(aType), m_pAcceptor(aAcceptor), m_threadChoice(aThreadChoice) {
    if (aType & CRtConnectionManager::CTYPE_CONN_RECONNECT) m_pServerList = new ServerListT<Server>();
    RT_DEBUG_TRACE("CConnAcceptorT" << " this=" << static_cast<const void*>(this));
  }
  ~CConnAcceptorT() override {
    // Let go while listening: stops first, so that no connection reaches the sink of a gone
    // acceptor (whose user may have freed its own sink with its reference).
    if (m_pAcceptorSink) {
      m_pAcceptorSink->SetConnAcceptor(nullptr);
      if (m_bListening && m_pAcceptor) m_pAcceptor->StopListen(RT_OK);
    }
    RT_DEBUG_TRACE("~CConnAcceptorT" << " this=" << static_cast<const void*>(this));
    delete m_pServerList;
    m_pServerList = nullptr;
  }

  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return false; }

  RtResult StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrListen) override {
    RT_DEBUG_TRACE("CConnAcceptor::StartListen()" << " this=" << static_cast<const void*>(this));
    m_networkThread = CRtThreadManager::Instance()->GetCurrentThread();
    if (!m_networkThread || m_networkThread->GetThreadType() != CRtThreadManager::TT_NETWORK)
      RT_ASSERT_LOG_("m_networkThread->GetThreadType()==CRtThreadManager::TT_NETWORK");
    m_pSink = aSink;
    if (!m_pAcceptor) return RT_ERROR_NULL_POINTER;
    RtResult rv = m_pAcceptor->StartListen(m_pAcceptorSink.Get(), aAddrListen);
    if (rv != RT_OK) return rv;
    m_bListening = true;
    if (m_pAcceptorSink) m_pAcceptorSink->SetConnAcceptor(this);
    return RT_OK;
  }

  // From its return the user's sink hears nothing more, also from servers whose handshake ends
  // later (they are not reported; the user may free its sink).
  RtResult StopListen(RtResult aReason) override {
    if (m_networkThread && !CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId()))
      RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())");
    CRtAutoPtr<CConnAcceptorT<Server>> self(this);
    return Stop(aReason);
  }

  RtResult GetType(int& aType) override {
    aType = int(m_Type);
    return RT_OK;
  }

  IRtAcceptor* GetTPAcceptor() const { return m_pAcceptor.Get(); }
  IRtAcceptorConnectorSink* GetSink() const { return m_pSink; }
  ServerListT<Server>* GetServerList() const { return m_pServerList; }
  RtConnectionType GetConnType() const { return m_Type; }
  CRtThread* GetNetworkThread() const { return m_networkThread; }
  int GetThreadChoice() const { return m_threadChoice; }

  // The servers' count (CConnAcceptorHoldT): the acceptor is deleted when it and the users'
  // references are both gone, on the thread of the last to go.
  void AddServerHold() { ++m_holds; }
  void ReleaseServerHold() {
    if (--m_holds == 0) delete this;
  }

 private:
  // Runs the users' last release on the network thread; a refused post runs it where it is.
  class UsersGoneEvent : public IRtEvent {
   public:
    explicit UsersGoneEvent(CConnAcceptorT* aAcceptor) : m_pAcceptor(aAcceptor) {}
    ~UsersGoneEvent() override {
      if (m_pAcceptor) m_pAcceptor->OnUsersGone();
    }
    RtResult OnEventFire() override {
      CConnAcceptorT* acceptor = m_pAcceptor;
      m_pAcceptor = nullptr;
      acceptor->OnUsersGone();
      return RT_OK;
    }

   private:
    CConnAcceptorT* m_pAcceptor;
  };

  RtResult Stop(RtResult aReason) {
    m_pSink = nullptr;
    if (m_pAcceptorSink) m_pAcceptorSink->SetConnAcceptor(nullptr);
    m_pAcceptorSink = nullptr;
    m_bListening = false;
    if (!m_pAcceptor) return RT_OK;
    return m_pAcceptor->StopListen(aReason);
  }
  void OnUsersGone() {
    if (m_bListening) Stop(RT_OK);
    m_pSink = nullptr;
    ReleaseServerHold();
  }

  IRtAcceptorConnectorSink* m_pSink = nullptr;
  CRtAutoPtr<CConnAcceptorSinkT<Server>> m_pAcceptorSink;
  RtConnectionType m_Type;
  CRtAutoPtr<IRtAcceptor> m_pAcceptor;
  ServerListT<Server>* m_pServerList = nullptr;
  int m_threadChoice;
  CRtThread* m_networkThread = nullptr;
  bool m_bListening = false;
  // One for all the users' references together, one per server hold.
  std::atomic<int32_t> m_holds{1};

  // The users' last release: a listening acceptor stops on its network thread, where the base
  // acceptor runs; the acceptor goes then, or with the last server hold.
  void OnReferenceDestory() override {
    CRtThread* net = m_networkThread;
    if (m_bListening && net && !CRtThreadManager::IsEqualCurrentThread(net->GetThreadId())) {
      auto* gone = new UsersGoneEvent(this);
      if (IRtEventQueue* queue = net->GetEventQueue()) {
        queue->PostEvent(gone);  // a refused post destroys the event
      } else {
        delete gone;
      }
      return;
    }
    OnUsersGone();
  }
};

template <class Server>
void CConnAcceptorSinkT<Server>::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt,
                                                     IRtAcceptorConnectorId* aRequestId) {
  if (!RT_SUCCEEDED(aReason)) RT_ASSERT_LOG_("RT_SUCCEEDED(aReason)");
  // An acceptor whose last reference went (its deletion posted to this thread) takes no more.
  if (!m_pConnAcceptor || !m_pConnAcceptor->AddReferenceUnlessReleased()) return;
  CRtAutoPtr<CConnAcceptorT<Server>> acceptor(m_pConnAcceptor);
  m_pConnAcceptor->ReleaseReference();  // the reference taken above; acceptor holds it from here
  CRtAutoPtr<Server> server(new Server(acceptor->GetConnType(), acceptor->GetNetworkThread()));
  server->SetAcceptor(acceptor.Get());
  static_cast<IRtAcceptorConnectorSink*>(server.Get())->OnConnectIndication(aReason, aTrpt, aRequestId);
}
