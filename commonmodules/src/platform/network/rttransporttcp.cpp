#include "rttransporttcp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <windows.h>

#include <cerrno>

#include "rteventqueue.h"
#include "rtlog.h"
#include "rtnetworkthreadmanager.h"
#include "rtthread.h"
#include "rtthreadmanager.h"

namespace {
bool WouldBlock(int aErr) { return aErr == 140 || aErr == WSAEWOULDBLOCK; }
const IRtEventHandler::MASK kReadWrite = IRtEventHandler::READ_MASK | IRtEventHandler::WRITE_MASK;
}  // namespace

CRtTransportTcp::CRtTransportTcp(CRtThread* aThread) : m_bindThread(aThread) {
  RT_DEBUG_TRACE_THIS("CRtTransportTcp");
  if (m_bindThread)
    CRtNetworkThreadManager::Instance()->GetThreadBuffer(m_bindThread->GetThreadId(), &m_pIov, &m_pRecvBuffer);
}

CRtTransportTcp::~CRtTransportTcp() {
  RT_DEBUG_TRACE_THIS("~CRtTransportTcp");
  Close_t(RT_OK);
}

CRtThread* CRtTransportTcp::GetBindThread() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_registerLock);
  return m_bindThread;
}

RtResult CRtTransportTcp::RegisterReadWrite() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_registerLock);
  if (!m_bindThread || !m_bindThread->GetReactor()) return RT_ERROR_NULL_POINTER;
  return m_bindThread->GetReactor()->RegisterHandler(this, kReadWrite);
}

RtResult CRtTransportTcp::Open_t() {
  // A thread the network thread manager does not know has no buffers to read and write with.
  if (!m_pIov || !m_pRecvBuffer) return RT_ERROR_NOT_FOUND;
  uint32_t on = 1;
  SetOption(RT_OPT_TRANSPORT_TCP_NODELAY, &on);
  RegisterReadWrite();
  if (!m_strEarlyData.empty() && m_bindThread) {
    CRtAutoPtr<CRtTransportTcp> self(this);
    m_bindThread->PostNetworkEvent([self]() {
      std::string data;
      data.swap(self->m_strEarlyData);
      if (data.empty() || !self->m_pSink || self->m_socket.GetHandle() == RT_INVALID_HANDLE) return;
      CRtMessageBlock mb(static_cast<uint32_t>(data.size()), data.data(),
                         CRtMessageBlock::DONT_DELETE | CRtMessageBlock::WRITE_LOCKED,
                         static_cast<uint32_t>(data.size()));
      self->m_pSink->OnReceive(mb, self.Get());
    });
  }
  return RT_OK;
}

RtResult CRtTransportTcp::Close_t(RtResult aReason) {
  if (m_socket.GetHandle() == RT_INVALID_HANDLE) return RT_OK;
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_registerLock);
    if (m_bindThread) {
      if (m_isLoadAdded) {
        CRtNetworkThreadManager::Instance()->DecreaseThreadLoad(m_bindThread->GetThreadId(), m_bindWeight, false);
        m_isLoadAdded = false;
      }
      if (m_bindThread->GetReactor()) m_bindThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
      m_bindThread = nullptr;
    }
  }
  m_socket.Close(aReason != RT_OK);
  return RT_OK;
}

RtResult CRtTransportTcp::SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t, bool, uint64_t) {
  if (m_socket.GetHandle() == RT_INVALID_HANDLE) return RT_ERROR_NOT_AVAILABLE;
  // Nothing goes out ahead of data that still waits for OnSend.
  if (m_bNeedOnSend) return RT_ERROR_PARTIAL_DATA;
  uint32_t total = 0;
  CRtMessageBlock* mb = &aData;
  while (mb) {
    uint32_t fillLen = 0;
    CRtMessageBlock* rest = nullptr;
    uint32_t n = mb->FillIov(m_pIov, CRtThreadInfo::kIovCount, fillLen, rest);
    if (n == 0) break;
    int rv = m_socket.SendV(m_pIov, n);
    if (rv < 0) {
      int err = errno;
      if (WouldBlock(err)) {
        m_bNeedOnSend = true;
        break;
      }
      RT_WARNING_TRACE_THIS("CRtTransportTcp::SendData, sendv failed!" << ", fd=" << static_cast<long long>(m_socket.GetHandle())
                            << ", err=" << err << ", rv=" << rv << ", fillLen=" << fillLen);
      return RT_ERROR_NETWORK_SOCKET_ERROR;
    }
    total += static_cast<uint32_t>(rv);
    if (static_cast<uint32_t>(rv) < fillLen) {
      m_bNeedOnSend = true;
      break;
    }
    mb = rest;
  }
  m_dwSendBytes += total;
  if (!m_bNeedOnSend) {
    if (aDestroy) aData.DestroyChained();
    return RT_OK;
  }
  aData.AdvanceChainedReadPtr(total);
  return RT_ERROR_PARTIAL_DATA;
}

int CRtTransportTcp::Recv_i(char* aBuf, uint32_t aLen) {
  if (!aBuf || aLen == 0) RT_ASSERT_LOG_("aBuf && aLen > 0");
  int n = m_socket.Recv(aBuf, aLen, 0);
  if (n > 0) {
    m_dwRecvBytes += static_cast<uint32_t>(n);
    return n;
  }
  CRtErrnoKeeper keep;
  if (n < 0) {
    if (WouldBlock(errno)) return -2;
    RT_WARNING_TRACE_THIS("CRtTransportTcp::Recv_i, recv() failed! fd=" << static_cast<long long>(m_socket.GetHandle())
                          << " err=" << errno);
    return -1;
  }
  RT_WARNING_TRACE_THIS("CRtTransportTcp::Recv_i, recv() 0! fd=" << static_cast<long long>(m_socket.GetHandle()));
  return -1;
}

int CRtTransportTcp::OnInput(RT_HANDLE) {
  int n = Recv_i(m_pRecvBuffer, CRtThreadInfo::kRecvBufferSize);
  if (n <= 0) return n;
  CRtMessageBlock mb(static_cast<uint32_t>(n), m_pRecvBuffer,
                     CRtMessageBlock::DONT_DELETE | CRtMessageBlock::WRITE_LOCKED, static_cast<uint32_t>(n));
  if (m_pSink) m_pSink->OnReceive(mb, this);
  return 0;
}

int CRtTransportTcp::OnOutput(RT_HANDLE) {
  if (!m_bNeedOnSend || m_socket.GetHandle() == RT_INVALID_HANDLE) return 0;
  m_bNeedOnSend = false;
  if (m_pSink) m_pSink->OnSend(this);
  return 0;
}

RtResult CRtTransportTcp::SetOption(uint32_t aCommand, void* aArg) {
  if (!aArg) {
    RT_ASSERT_LOG_("aArg");
    return RT_ERROR_INVALID_ARG;
  }
  switch (aCommand) {
    case RT_OPT_TRANSPORT_FD: {
      RT_HANDLE hdNew = *static_cast<RT_HANDLE*>(aArg);
      if (hdNew != RT_INVALID_HANDLE) {
        RT_ASSERT_LOG_("hdNew == RT_INVALID_HANDLE");
        return RT_ERROR_INVALID_ARG;
      }
      // The socket goes to another owner: this transport stops watching it as well.
      {
        CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_registerLock);
        if (m_bindThread && m_socket.GetHandle() != RT_INVALID_HANDLE) {
          if (m_isLoadAdded) {
            CRtNetworkThreadManager::Instance()->DecreaseThreadLoad(m_bindThread->GetThreadId(), m_bindWeight, false);
            m_isLoadAdded = false;
          }
          if (m_bindThread->GetReactor()) m_bindThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
        }
      }
      m_socket.SetHandle(RT_INVALID_HANDLE);
      return RT_OK;
    }
    case RT_OPT_TRANSPORT_PEER_ADDR:
      m_peerAddr = *static_cast<CRtInetAddr*>(aArg);
      return RT_OK;
    case RT_OPT_TRANSPORT_KEEPALIVE: {
      uint32_t seconds = *static_cast<uint32_t*>(aArg);
      int on = seconds ? 1 : 0;
      if (m_socket.SetOption(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) {
        RT_ERROR_TRACE_THIS("CRtTransportTcp::SetOption, SetOption(SO_KEEPALIVE) failed! dwTime=" << seconds
                            << " err=" << errno);
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      if (!seconds) return RT_OK;
      tcp_keepalive ka{1, seconds * 1000, 1000};
      DWORD returned = 0;
      if (::WSAIoctl(static_cast<SOCKET>(m_socket.GetHandle()), SIO_KEEPALIVE_VALS, &ka, sizeof(ka), nullptr, 0,
                     &returned, nullptr, nullptr) != 0) {
        RT_ERROR_TRACE_THIS("CRtTransportTcp::SetOption, SetOption(TCP_KEEPALIVE) failed!"
                            << " keepalivetime=" << ka.keepalivetime << ", keepaliveinterval=" << ka.keepaliveinterval
                            << ", errno=" << ::WSAGetLastError());
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      return RT_OK;
    }
    case RT_OPT_TRANSPORT_RCV_BUF_LEN:
    case RT_OPT_TRANSPORT_SND_BUF_LEN: {
      int opt = aCommand == RT_OPT_TRANSPORT_RCV_BUF_LEN ? SO_RCVBUF : SO_SNDBUF;
      return m_socket.SetOption(SOL_SOCKET, opt, aArg, sizeof(int32_t)) == 0 ? RT_OK : RT_ERROR_NETWORK_SOCKET_ERROR;
    }
    case RT_OPT_TRANSPORT_TOS:
      return SetTos2Socket(this, m_socket, static_cast<uint32_t*>(aArg));
    case RT_OPT_TRANSPORT_TCP_NODELAY: {
      int rv = m_socket.SetOption(IPPROTO_TCP, TCP_NODELAY, aArg, sizeof(int32_t));
      if (rv != 0)
        RT_WARNING_TRACE_THIS("CRtTransportTcp::SetOption, SetOption(TCP_NODELAY) failed! err=" << errno);
      return static_cast<RtResult>(rv);
    }
    case RT_OPT_TRANSPORT_IGNORED:
      return RT_OK;
    case RT_OPT_BIND_THREAD:
      return BindThread(static_cast<CRtBindThreadParam*>(aArg));
    case RT_OPT_TRANSPORT_UNSUPPORTED:
      return RT_ERROR_NOT_IMPLEMENTED;
    default:
      RT_WARNING_TRACE_THIS("CRtTransportTcp::SetOption, unknow aCommand=" << aCommand << " aArg=" << aArg);
      return RT_ERROR_INVALID_ARG;
  }
}

RtResult CRtTransportTcp::GetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_TRANSPORT_FIO_NREAD: {
      unsigned long n = 0;
      if (m_socket.Control(FIONREAD, &n) != 0) {
        RT_WARNING_TRACE_THIS("CRtTransportTcp::GetOption, (RT_OPT_TRANSPORT_FIO_NREAD) failed! err=" << errno);
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      *static_cast<uint32_t*>(aArg) = static_cast<uint32_t>(n);
      return RT_OK;
    }
    case RT_OPT_TRANSPORT_FD:
      *static_cast<RT_HANDLE*>(aArg) = m_socket.GetHandle();
      return RT_OK;
    case RT_OPT_TRANSPORT_LOCAL_ADDR: {
      CRtInetAddr addr(AF_INET6);
      if (m_socket.GetLocalAddr(addr) != 0) {
        RT_WARNING_TRACE_THIS("CRtTransportTcp::GetOption, (RT_OPT_TRANSPORT_LOCAL_ADDR) failed! err=" << errno);
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      *static_cast<CRtInetAddr*>(aArg) = addr;
      return RT_OK;
    }
    case RT_OPT_TRANSPORT_PEER_ADDR: {
      if (m_peerAddr.IsResolved() && m_peerAddr.GetPort() != 0) {
        *static_cast<CRtInetAddr*>(aArg) = m_peerAddr;
        return RT_OK;
      }
      CRtInetAddr addr(AF_INET6);
      if (m_socket.GetRemoteAddr(addr) != 0) {
        RT_WARNING_TRACE_THIS("CRtTransportTcp::GetOption, (RT_OPT_TRANSPORT_PEER_ADDR) failed! err=" << errno);
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      *static_cast<CRtInetAddr*>(aArg) = addr;
      return RT_OK;
    }
    case RT_OPT_TRANSPORT_SOCK_ALIVE: {
      if (m_socket.GetHandle() == RT_INVALID_HANDLE) {
        *static_cast<int32_t*>(aArg) = 0;
        return RT_ERROR_NOT_INITIALIZED;
      }
      char c;
      int n = m_socket.Recv(&c, 1, MSG_PEEK);
      *static_cast<int32_t*>(aArg) = (n > 0 || (n < 0 && WouldBlock(errno))) ? 1 : 0;
      return RT_OK;
    }
    case RT_OPT_TRANSPORT_KIND:
      *static_cast<uint32_t*>(aArg) = RT_TRANSPORT_KIND_TCP;
      return RT_OK;
    case RT_OPT_TRANSPORT_RCV_BUF_LEN:
    case RT_OPT_TRANSPORT_SND_BUF_LEN: {
      int opt = aCommand == RT_OPT_TRANSPORT_RCV_BUF_LEN ? SO_RCVBUF : SO_SNDBUF;
      int len = sizeof(int32_t);
      return m_socket.GetOption(SOL_SOCKET, opt, aArg, &len) == 0 ? RT_OK : RT_ERROR_NETWORK_SOCKET_ERROR;
    }
    case RT_OPT_BIND_THREAD: {
      CRtThread* t = GetBindThread();
      if (!t) return RT_ERROR_NOT_AVAILABLE;  // closed: no bound thread
      *static_cast<uint32_t*>(aArg) = t->GetThreadId();
      return RT_OK;
    }
    default:
      return CRtTransportBase::GetOption(aCommand, aArg);
  }
}

RtResult CRtTransportTcp::BindThread(CRtBindThreadParam* aParam) {
  if (m_socket.GetHandle() == RT_INVALID_HANDLE) {
    RT_WARNING_TRACE_THIS("CRtTransportTcp::SetOption, RT_OPT_BIND_THREAD, invalid fd!");
    return RT_ERROR_NOT_AVAILABLE;
  }
  CRtThread* newThread = aParam->m_thread;
  CRtThread* oldThread = nullptr;
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_registerLock);
    if (!m_bindThread) {
      RT_WARNING_TRACE_THIS("CRtTransportTcp::SetOption, RT_OPT_BIND_THREAD, m_bindThread is null!");
      return RT_ERROR_UNEXPECTED;
    }
    if (newThread == m_bindThread) return RT_OK;
    oldThread = m_bindThread;
    if (m_isLoadAdded) {
      CRtNetworkThreadManager::Instance()->DecreaseThreadLoad(oldThread->GetThreadId(), m_bindWeight, false);
      m_isLoadAdded = false;
    }
  }
  if (!newThread) return RT_ERROR_INVALID_ARG;
  RtResult rv = CRtNetworkThreadManager::Instance()->IncreaseThreadLoad(newThread->GetThreadId(), aParam->m_weight, false);
  if (RT_FAILED(rv)) {
    RT_ERROR_TRACE_THIS("CRtTransportTcp::SetOption, RT_OPT_BIND_THREAD, IncreaseThreadLoad failed! threadid="
                        << newThread->GetThreadId());
    return rv;
  }
  m_isLoadAdded = true;
  m_bindWeight = aParam->m_weight;
  if (oldThread->GetReactor()) oldThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_registerLock);
    m_bindThread = newThread;
  }
  CRtNetworkThreadManager::Instance()->GetThreadBuffer(newThread->GetThreadId(), &m_pIov, &m_pRecvBuffer);
  IRtEventQueue* queue = newThread->GetEventQueue();
  if (!queue) return RT_ERROR_NULL_POINTER;
  return queue->PostEvent(new CRtEventOnBindThread(this, aParam->m_waiter, aParam->m_events));
}

CRtEventOnBindThread::CRtEventOnBindThread(CRtTransportTcp* aTransport, CRtEventThread* aWaiter,
                                           const std::vector<IRtEvent*>& aEvents)
    : m_transport(aTransport), m_waiter(aWaiter), m_events(aEvents) {}

CRtEventOnBindThread::~CRtEventOnBindThread() = default;

RtResult CRtEventOnBindThread::OnEventFire() {
  if (!m_transport) {
    RT_ASSERT_LOG_("m_pRawPtr");
  } else {
    m_transport->RegisterReadWrite();
  }
  for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
    (*it)->OnEventFire();
    (*it)->OnDestorySelf();
  }
  m_events.clear();
  if (m_waiter) {
    CRtEventThread* waiter = m_waiter;
    m_waiter = nullptr;
    waiter->Wait();
    delete waiter;
  }
  return RT_OK;
}
