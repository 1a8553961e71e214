#include "rtconnectionmanager.h"

#include <mutex>

#include "rtacceptor.h"
#include "rtacceptorthreadproxy.h"
#include "rtbase.h"
#include "rtconnectorthreadproxy.h"
#include "rtconnectorwrapper.h"
#include "rtconnrlbtcp.h"
#include "rtdetectionconnector.h"
#include "rtlog.h"
#include "rtnetworkthreadmanager.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransportbase.h"

namespace {
CRtNetworkOptions& Options() {
  static CRtNetworkOptions s_options;
  return s_options;
}

struct Creators {
  std::mutex lock;
  CRtConnectionManager::ReliableConnectorCreator connectors[2];
  CRtConnectionManager::ReliableAcceptorCreator acceptors[2];
};
Creators& GetCreators() {
  static Creators* s_creators = new Creators();  // used until the process ends
  return *s_creators;
}

const void* Ptr(const void* aPtr) { return aPtr; }
}  // namespace

CRtNetworkOptions* CRtConnectionManager::GetGlobalOptions() { return &Options(); }

void CRtConnectionManager::SetGlobalOptions(const CRtNetworkOptions& aOptions) { Options() = aOptions; }

void CRtConnectionManager::SetReliableConnectorCreator(ReliableKind aKind, ReliableConnectorCreator aCreator) {
  Creators& c = GetCreators();
  std::lock_guard<std::mutex> guard(c.lock);
  c.connectors[aKind] = std::move(aCreator);
}

void CRtConnectionManager::SetReliableAcceptorCreator(ReliableKind aKind, ReliableAcceptorCreator aCreator) {
  Creators& c = GetCreators();
  std::lock_guard<std::mutex> guard(c.lock);
  c.acceptors[aKind] = std::move(aCreator);
}

CRtConnectionManager::CRtConnectionManager() {
  RT_DEBUG_TRACE("CRtConnectionManager" << " this=" << Ptr(this));
  // Registered from here, not by a static initialiser of their own file: a program links this
  // library statically, and the linker drops a file that nothing refers to.
  RtConnRlbTcpRegister();
}

CRtConnectionManager::~CRtConnectionManager() {
  RT_DEBUG_TRACE("~CRtConnectionManager" << " this=" << Ptr(this));
}

CRtConnectionManager* CRtConnectionManager::Instance() {
  // The network-thread manager exists before the first connection.
  CRtNetworkThreadManager::Instance();
  static CRtConnectionManager* s_pInstance = new CRtConnectionManager();  // stateless; lives on
  return s_pInstance;
}

RtResult CRtConnectionManager::CreateConnClient(RtConnectionType aType, IRtConnector*& aConClient, int aThreadMode) {
  if (aConClient) RT_ASSERT_LOG_("!aConClient");
  IRtConnector* inner = nullptr;
  RtResult rv = (aType & 0xFFFF0000u) ? CreateConnConnector(aType, inner) : CreateBaseConnector(aType, inner);
  if (rv != RT_OK) return rv;
  auto* proxy = new CRtConnectorThreadProxy(aType, aThreadMode, inner);
  proxy->AddReference();
  inner->ReleaseReference();
  aConClient = proxy;
  return RT_OK;
}

RtResult CRtConnectionManager::CreateBaseConnector(RtConnectionType aType, IRtConnector*& aConnector) {
  switch (aType) {
    case CTYPE_TCP:
    case CTYPE_UDP:
    case CTYPE_SSL_DIRECT:
    case CTYPE_SSL_DIRECT | CTYPE_TCP:
    case CTYPE_SSL_WITH_BROWER_PROXY:
    case CTYPE_SSL_DIRECT | CTYPE_SSL_WITH_BROWER_PROXY:
    case CTYPE_QUIC:
    case CTYPE_PROXY: {
      auto* front = new CRtConnectorWrapper();
      RtResult rv = front->Init(aType);
      if (rv != RT_OK) {
        delete front;
        return rv;
      }
      front->AddReference();
      aConnector = front;
      return RT_OK;
    }
    case CTYPE_DETECTION: {
      auto* detection = new CRtDetectionConnector();
      for (RtConnectionType candidate : {RtConnectionType(CTYPE_PROXY), RtConnectionType(CTYPE_TCP)}) {
        RtResult rv = detection->AddConnection(candidate, CRtInetAddr());
        if (rv != RT_OK) {
          delete detection;
          return rv;
        }
      }
      detection->AddReference();
      aConnector = detection;
      return RT_OK;
    }
    default:
      RT_ERROR_TRACE("CRtConnectionManager::CreateBaseConnector, wrong type=" << aType);
      return RT_ERROR_INVALID_ARG;
  }
}

RtResult CRtConnectionManager::CreateConnConnector(RtConnectionType aType, IRtConnector*& aConnector) {
  IRtConnector* base = nullptr;
  RtResult rv = CreateBaseConnector(aType & 0xFFFFu, base);
  if (rv != RT_OK) return rv;
  int kind = -1;
  const char* name = "";
  if ((aType & 0x68000u) == 0x68000u || (aType & 0x20001u) == 0x20001u) {
    kind = RELIABLE_TCP;
    name = "reliable TCP";
  } else if ((aType & 0x120002u) == 0x120002u) {
    kind = RELIABLE_UDP;
    name = "reliable UDP";
  }
  if (kind < 0) {
    RT_ERROR_TRACE("CRtConnectionManager::CreateConnConnector, invalid type=" << aType);
    base->ReleaseReference();
    return RT_ERROR_INVALID_ARG;
  }
  ReliableConnectorCreator create;
  {
    Creators& c = GetCreators();
    std::lock_guard<std::mutex> guard(c.lock);
    create = c.connectors[kind];
  }
  IRtConnector* conn = create ? create(base, aType) : nullptr;
  if (!conn) {
    RT_WARNING_TRACE("CRtConnectionManager::CreateConnConnector, " << name
                     << " connector not available in this build, type=" << aType);
    base->ReleaseReference();
    return RT_ERROR_NOT_IMPLEMENTED;
  }
  conn->AddReference();
  base->ReleaseReference();
  aConnector = conn;
  return RT_OK;
}

RtResult CRtConnectionManager::CreateDetectionClient(IRtConnector*& aConClient) {
  if (aConClient) RT_ASSERT_LOG_("!aConClient");
  auto* detection = new CRtDetectionConnector();
  detection->AddReference();
  aConClient = detection;
  return RT_OK;
}

RtResult CRtConnectionManager::CreateConnServer(RtConnectionType aType, IRtAcceptor*& aAcceptor, int aThreadMode,
                                                int aThreadChoice) {
  if (aAcceptor) RT_ASSERT_LOG_("!aAcceptor");
  IRtAcceptor* inner = nullptr;
  RtResult rv = (aType & 0xFFFF0000u) ? CreateConnAcceptor(aType, inner, aThreadChoice)
                                      : CreateConnectionServer(aType, inner);
  if (rv != RT_OK) return rv;
  auto* proxy = new CRtAcceptorThreadProxy(aType, aThreadMode, aThreadChoice, inner);
  proxy->AddReference();
  inner->ReleaseReference();
  aAcceptor = proxy;
  return RT_OK;
}

RtResult CRtConnectionManager::CreateConnectionServer(RtConnectionType aType, IRtAcceptor*& aAcceptor) {
  IRtAcceptor* acceptor = nullptr;
  if (aType == CTYPE_TCP) {
    acceptor = new CRtAcceptorTcp();
  } else if (aType == CTYPE_UDP || aType == CTYPE_QUIC) {
    acceptor = new CRtAcceptorUdp(aType);
  } else {
    RT_ERROR_TRACE("CRtConnectionManager::CreateConnectionServer, wrong type=" << aType);
    return RT_ERROR_INVALID_ARG;
  }
  acceptor->AddReference();
  aAcceptor = acceptor;
  return RT_OK;
}

RtResult CRtConnectionManager::CreateConnAcceptor(RtConnectionType aType, IRtAcceptor*& aAcceptor, int aThreadChoice) {
  IRtAcceptor* base = nullptr;
  RtResult rv = CreateConnectionServer(aType & 0xFFFFu, base);
  if (rv != RT_OK) return rv;
  int kind = -1;
  const char* name = "";
  if ((aType & 0x20001u) == 0x20001u) {
    kind = RELIABLE_TCP;
    name = "reliable TCP";
  } else if ((aType & 0x120002u) == 0x120002u) {
    kind = RELIABLE_UDP;
    name = "reliable UDP";
    static_cast<CRtAcceptorUdp*>(base)->SetRudp(true);
  }
  if (kind < 0) {
    RT_ERROR_TRACE("CRtConnectionManager::CreateConnAcceptor, invalid type=" << aType);
    base->ReleaseReference();
    return RT_ERROR_INVALID_ARG;
  }
  ReliableAcceptorCreator create;
  {
    Creators& c = GetCreators();
    std::lock_guard<std::mutex> guard(c.lock);
    create = c.acceptors[kind];
  }
  IRtAcceptor* acc = create ? create(base, aType, aThreadChoice) : nullptr;
  if (!acc) {
    RT_WARNING_TRACE("CRtConnectionManager::CreateConnAcceptor, " << name
                     << " acceptor not available in this build, type=" << aType);
    base->ReleaseReference();
    return RT_ERROR_NOT_IMPLEMENTED;
  }
  acc->AddReference();
  base->ReleaseReference();
  aAcceptor = acc;
  return RT_OK;
}

RtResult CRtConnectionManager::RebindTransportWithThread(IRtTransport* aTransport, uint32_t aThreadId) {
  uint32_t bound = 0;
  RtResult rv = aTransport->GetOption(RT_OPT_BIND_THREAD, &bound);
  if (rv != RT_OK) {
    RT_WARNING_TRACE("CRtConnectionManager::RebindTransportWithThread, GetBindThreadId failed! rv=" << rv
                     << " trpt=" << Ptr(aTransport));
    return rv;
  }
  if (!CRtThreadManager::IsEqualCurrentThread(bound)) {
    RT_WARNING_TRACE("CRtConnectionManager::RebindTransportWithThread, current thread is not the bound thread of "
                     "the transport! ThreadId=" << bound << " trpt=" << Ptr(aTransport));
    return RT_ERROR_UNEXPECTED;
  }
  if (bound == aThreadId) return RT_OK;
  uint32_t choice = 0;
  if (aTransport->GetOption(RT_OPT_THREAD_CHOICE, &choice) != RT_OK) choice = 0;
  CRtThread* target = CRtThreadManager::Instance()->GetNetworkThread(aThreadId);
  if (!target) {
    RT_WARNING_TRACE("CRtConnectionManager::RebindTransportWithThread, network thread not found! threadid="
                     << aThreadId);
    return RT_ERROR_NOT_FOUND;
  }
  CRtBindThreadParam param(target, nullptr, choice);
  return aTransport->SetOption(RT_OPT_BIND_THREAD, &param);
}

RtResult CRtConnectionManager::GetThreadLoad(uint32_t aThreadId, int& aLoad) {
  return CRtNetworkThreadManager::Instance()->GetThreadLoad(aThreadId, aLoad);
}

void CRtConnectionManager::GetMinLoadThread(uint32_t& aThreadId, int* aLoad) {
  CRtNetworkThreadManager::Instance()->GetMinLoadThread(aThreadId, aLoad);
}

void CRtConnectionManager::OnNetworkChanged() { NetworkStatus::Instance()->OnNetworkChanged(); }
