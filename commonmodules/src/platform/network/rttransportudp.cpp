#include "rttransportudp.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "rtlog.h"
#include "rtnetworkthreadmanager.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtudpendpoint.h"

namespace {
bool WouldBlock(int aErr) { return aErr == 140 || aErr == WSAEWOULDBLOCK; }
const uint32_t kMaxIov = 64;
}  // namespace

CRtTransportUdp::CRtTransportUdp(CRtUdpEndpoint* aEndpoint, const CRtInetAddr& aPeer, bool aAccepted)
    : m_endpoint(aEndpoint), m_peerAddr(aPeer), m_bAccepted(aAccepted) {
  RT_DEBUG_TRACE_THIS("CRtTransportUdp, fd=" << static_cast<long long>(aEndpoint ? aEndpoint->GetHandle() : -1));
}

CRtTransportUdp::~CRtTransportUdp() {
  RT_DEBUG_TRACE_THIS("~CRtTransportUdp");
  Close_t(RT_OK);
}

RtResult CRtTransportUdp::Close_t(RtResult) {
  if (!m_endpoint) return RT_OK;
  CRtUdpEndpoint* ep = m_endpoint;
  if (m_isLoadAdded) {
    m_isLoadAdded = false;
    if (ep->GetNetworkThread())
      CRtNetworkThreadManager::Instance()->DecreaseThreadLoad(ep->GetNetworkThread()->GetThreadId(), 0, true);
  }
  m_endpoint = nullptr;
  ep->RemoveTransport(m_peerAddr);
  return RT_OK;
}

void CRtTransportUdp::DetachEndpoint() {
  if (m_endpoint && m_isLoadAdded && m_endpoint->GetNetworkThread())
    CRtNetworkThreadManager::Instance()->DecreaseThreadLoad(m_endpoint->GetNetworkThread()->GetThreadId(), 0, true);
  m_isLoadAdded = false;
  m_endpoint = nullptr;
}

void CRtTransportUdp::OnEndpointData(const char* aBuf, uint32_t aLen) {
  CRtMessageBlock mb(aLen, aBuf, CRtMessageBlock::DONT_DELETE | CRtMessageBlock::WRITE_LOCKED, aLen);
  if (m_pSink) m_pSink->OnReceive(mb, this);
}

RtResult CRtTransportUdp::SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t, bool, uint64_t) {
  if (!m_endpoint || m_endpoint->GetSocket().GetHandle() == RT_INVALID_HANDLE) {
    RT_WARNING_TRACE_THIS("CRtTransportUdp::SendData, socket is invalid. endpoint=" << static_cast<const void*>(m_endpoint));
    return RT_ERROR_NOT_INITIALIZED;
  }
  RtIovec iov[kMaxIov];
  uint32_t fillLen = 0;
  CRtMessageBlock* rest = nullptr;
  uint32_t iovNum = aData.FillIov(iov, kMaxIov, fillLen, rest);
  if (iovNum == 0) {
    RT_ASSERT_LOG_("iovNum > 0");
    return RT_OK;
  }
  // A chain of more than 64 blocks still goes out whole: the tail is flattened into the last
  // descriptor instead of being dropped.
  std::string tail;
  if (rest) {
    tail.assign(iov[kMaxIov - 1].buf, iov[kMaxIov - 1].len);
    tail += rest->FlattenChainedToString();
    fillLen += static_cast<uint32_t>(tail.size()) - iov[kMaxIov - 1].len;
    iov[kMaxIov - 1].buf = &tail[0];
    iov[kMaxIov - 1].len = static_cast<uint32_t>(tail.size());
  }
  int rv = m_endpoint->GetSocket().SendVTo(iov, iovNum, m_peerAddr);
  if (rv >= 0) {
    if (aDestroy) aData.DestroyChained();
    return RT_OK;
  }
  int err = errno;
  if (WouldBlock(err)) return RT_ERROR_PARTIAL_DATA;
  RT_WARNING_TRACE_THIS("CRtTransportUdp::SendData, SendVTo() failed! fillLen=" << fillLen << " iovNum=" << iovNum
                        << " addr=" << m_peerAddr.GetIpDisplayName() << " port=" << m_peerAddr.GetPort()
                        << " errno=" << err);
  return RT_ERROR_NETWORK_SOCKET_ERROR;
}

RtResult CRtTransportUdp::SetOption(uint32_t aCommand, void* aArg) {
  if (!m_endpoint) return RT_ERROR_NETWORK_SOCKET_CLOSE;
  if (!aArg) {
    RT_ASSERT_LOG_("aArg");
    return RT_ERROR_INVALID_ARG;
  }
  CRtSocketDgram& sock = m_endpoint->GetSocket();
  switch (aCommand) {
    case RT_OPT_TRANSPORT_RCV_BUF_LEN:
      if (sock.SetOption(SOL_SOCKET, SO_RCVBUF, aArg, sizeof(int32_t)) != 0) {
        RT_ERROR_TRACE_THIS("CRtTransportUdp::SetOption, SetOption(SO_RCVBUF) failed! err=" << errno);
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      return RT_OK;
    case RT_OPT_TRANSPORT_SND_BUF_LEN:
      if (sock.SetOption(SOL_SOCKET, SO_SNDBUF, aArg, sizeof(int32_t)) != 0) {
        RT_ERROR_TRACE_THIS("CRtTransportUdp::SetOption, SetOption(SO_SNDBUF) failed! err=" << errno);
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      return RT_OK;
    case RT_OPT_TRANSPORT_TOS:
      return SetTos2Socket(this, sock, static_cast<uint32_t*>(aArg));
    case RT_OPT_BIND_THREAD: {
      auto* param = static_cast<CRtBindThreadParam*>(aArg);
      CRtThread* thread = m_endpoint->GetNetworkThread();
      if (!thread || !CRtThreadManager::IsEqualCurrentThread(thread->GetThreadId())) {
        RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread( m_endpoint->GetNetworkThread()->GetThreadId())");
        return RT_ERROR_UNEXPECTED;
      }
      if (thread != param->m_thread) {
        RT_ASSERT_LOG_("m_endpoint->GetNetworkThread()==optParam->m_thread");
        return RT_ERROR_UNEXPECTED;
      }
      if (m_isLoadAdded) {
        RT_ASSERT_LOG_("!m_isLoadAdded");
        return RT_OK;
      }
      RtResult rv = CRtNetworkThreadManager::Instance()->IncreaseThreadLoad(thread->GetThreadId(), param->m_weight, true);
      if (RT_FAILED(rv)) {
        RT_ERROR_TRACE_THIS("CRtTransportUdp::SetOption, RT_OPT_BIND_THREAD, IncreaseThreadLoad failed! threadid="
                            << thread->GetThreadId());
        return rv;
      }
      m_isLoadAdded = true;
      return RT_OK;
    }
    default:
      RT_WARNING_TRACE_THIS("CRtTransportUdp::SetOption, unknow aCommand=" << aCommand << " aArg=" << aArg);
      return RT_ERROR_INVALID_ARG;
  }
}

RtResult CRtTransportUdp::GetOption(uint32_t aCommand, void* aArg) {
  if (!m_endpoint) return RT_ERROR_NETWORK_SOCKET_CLOSE;
  if (!aArg) {
    RT_ASSERT_LOG_("aArg");
    return RT_ERROR_INVALID_ARG;
  }
  CRtSocketDgram& sock = m_endpoint->GetSocket();
  switch (aCommand) {
    case RT_OPT_TRANSPORT_FIO_NREAD: {
      unsigned long n = 0;
      if (sock.Control(FIONREAD, &n) != 0) {
        RT_WARNING_TRACE_THIS("CRtTransportUdp::GetOption, (RT_OPT_TRANSPORT_FIO_NREAD) failed! err=" << errno);
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      *static_cast<uint32_t*>(aArg) = static_cast<uint32_t>(n);
      return RT_OK;
    }
    case RT_OPT_TRANSPORT_FD:
      *static_cast<RT_HANDLE*>(aArg) = sock.GetHandle();
      return RT_OK;
    case RT_OPT_TRANSPORT_LOCAL_ADDR:
      *static_cast<CRtInetAddr*>(aArg) = m_endpoint->GetLocalAddr();
      return RT_OK;
    case RT_OPT_TRANSPORT_PEER_ADDR:
      *static_cast<CRtInetAddr*>(aArg) = m_peerAddr;
      return RT_OK;
    case RT_OPT_TRANSPORT_SOCK_ALIVE:
      if (sock.GetHandle() == RT_INVALID_HANDLE) {
        *static_cast<uint8_t*>(aArg) = 0;
        return RT_ERROR_NOT_INITIALIZED;
      }
      *static_cast<uint8_t*>(aArg) = 1;
      return RT_OK;
    case RT_OPT_TRANSPORT_KIND:
      *static_cast<uint32_t*>(aArg) = RT_TRANSPORT_KIND_UDP;
      return RT_OK;
    case RT_OPT_TRANSPORT_RCV_BUF_LEN:
    case RT_OPT_TRANSPORT_SND_BUF_LEN: {
      bool rcv = aCommand == RT_OPT_TRANSPORT_RCV_BUF_LEN;
      int len = sizeof(int32_t);
      if (sock.GetOption(SOL_SOCKET, rcv ? SO_RCVBUF : SO_SNDBUF, aArg, &len) != 0) {
        RT_ERROR_TRACE_THIS((rcv ? "CRtTransportUdp::GetOption, GetOption(SO_RCVBUF) failed! fd="
                                 : "CRtTransportUdp::GetOption, GetOption(SO_SNDBUF) failed! fd=")
                            << static_cast<long long>(sock.GetHandle()) << " err=" << errno);
        return RT_ERROR_NETWORK_SOCKET_ERROR;
      }
      return RT_OK;
    }
    case RT_OPT_BIND_THREAD:
      *static_cast<uint32_t*>(aArg) = m_endpoint->GetNetworkThread() ? m_endpoint->GetNetworkThread()->GetThreadId() : 0;
      return RT_OK;
    default:
      return CRtTransportBase::GetOption(aCommand, aArg);
  }
}
