#include "rtsocket.h"

#include <netinet/in.h>
#include <sys/uio.h>

#include <cerrno>
#include <vector>

#include "rtlog.h"
#include "rtwinsock.h"

namespace {
// The framework's convention: a failed call leaves the Windows Sockets code in errno.
int Fail() {
  errno = ::WSAGetLastError();
  return -1;
}
int Checked(long aResult) { return aResult < 0 ? Fail() : static_cast<int>(aResult); }
int Fd(RT_HANDLE aHandle) { return static_cast<int>(aHandle); }
}  // namespace

void RT_IPC_SAP::SetHandle(RT_HANDLE aNew) {
  RT_ASSERTE(m_Handle == RT_INVALID_HANDLE || aNew == RT_INVALID_HANDLE);
  m_Handle = aNew;
}

int RT_IPC_SAP::Enable(int aValue) const {
  if (aValue != NON_BLOCK) {
    RT_ERROR_TRACE("RT_IPC_SAP::Enable, aValue=" << aValue);
    return -1;
  }
  unsigned long on = 1;
  return ::ioctlsocket(Fd(m_Handle), FIONBIO, &on) == 0 ? 0 : Fail();
}

int RT_IPC_SAP::Disable(int aValue) const {
  if (aValue != NON_BLOCK) {
    RT_ERROR_TRACE("RT_IPC_SAP::Disable, aValue=" << aValue);
    return -1;
  }
  unsigned long off = 0;
  return ::ioctlsocket(Fd(m_Handle), FIONBIO, &off) == 0 ? 0 : Fail();
}

CRtSocketBase::~CRtSocketBase() { Close(false); }

int CRtSocketBase::Open(int aFamily, int aType, int aProtocol, bool aReuseAddr) {
  Close(false);
  int fd = ::socket(aFamily, aType, aProtocol);
  if (fd < 0) {
    int rv = Fail();
    RT_DEBUG_TRACE_THIS("CRtSocketBase::Open failed m_Handle=" << static_cast<long long>(m_Handle));
    CRtErrnoKeeper keep;
    Close(false);
    return rv;
  }
  m_Handle = fd;
  if (aFamily == AF_UNIX || !aReuseAddr) return 0;
  int one = 1;
  int rv = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (rv != 0) {
    rv = Fail();
    RT_DEBUG_TRACE_THIS("CRtSocketBase::Open set reuse addr failed fd=" << fd);
  }
  struct linger lg {};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
  if (rv != 0) {
    CRtErrnoKeeper keep;
    Close(false);
    return -1;
  }
  return 0;
}

int CRtSocketBase::Close(bool aSkipShutdown) {
  if (m_Handle == RT_INVALID_HANDLE) return 0;
  if (!aSkipShutdown) CloseWriter();
  int rv = ::closesocket(Fd(m_Handle));
  m_Handle = RT_INVALID_HANDLE;
  return rv == 0 ? 0 : Fail();
}

int CRtSocketBase::Control(long aCmd, void* aArg) const {
  return ::ioctlsocket(Fd(m_Handle), aCmd, static_cast<unsigned long*>(aArg)) == 0 ? 0 : Fail();
}

int CRtSocketBase::SetOption(int aLevel, int aOption, const void* aOptval, int aOptlen) const {
  return Checked(::setsockopt(Fd(m_Handle), aLevel, aOption, aOptval, static_cast<socklen_t>(aOptlen)));
}

int CRtSocketBase::GetOption(int aLevel, int aOption, void* aOptval, int* aOptlen) const {
  socklen_t len = aOptlen ? static_cast<socklen_t>(*aOptlen) : 0;
  int rv = ::getsockopt(Fd(m_Handle), aLevel, aOption, aOptval, &len);
  if (rv < 0) return Fail();
  if (aOptlen) *aOptlen = static_cast<int>(len);
  return rv;
}

int CRtSocketBase::GetLocalAddr(CRtInetAddr& aAddr) const {
  socklen_t len = aAddr.GetSize();
  return Checked(::getsockname(Fd(m_Handle), aAddr.GetMutablePtr(), &len));
}

int CRtSocketBase::GetRemoteAddr(CRtInetAddr& aAddr) const {
  socklen_t len = aAddr.GetSize();
  return Checked(::getpeername(Fd(m_Handle), aAddr.GetMutablePtr(), &len));
}

int CRtSocketBase::Recv(char* aBuf, uint32_t aLen, int aFlag) const {
  RT_ASSERTE(aBuf);
  return Checked(::recv(Fd(m_Handle), aBuf, aLen, aFlag));
}

int CRtSocketBase::RecvV(RtIovec aIov[], uint32_t aCount) const {
  RT_ASSERTE(aIov);
  std::vector<iovec> v(aCount);
  for (uint32_t i = 0; i < aCount; ++i) v[i] = iovec{aIov[i].buf, aIov[i].len};
  return Checked(::readv(Fd(m_Handle), v.data(), static_cast<int>(aCount)));
}

int CRtSocketBase::Send(const char* aBuf, uint32_t aLen, int aFlag) const {
  RT_ASSERTE(aBuf);
  return Checked(::send(Fd(m_Handle), aBuf, aLen, aFlag | MSG_NOSIGNAL));
}

int CRtSocketBase::SendV(const RtIovec aIov[], uint32_t aCount) const {
  RT_ASSERTE(aIov);
  std::vector<iovec> v(aCount);
  for (uint32_t i = 0; i < aCount; ++i) v[i] = iovec{aIov[i].buf, aIov[i].len};
  struct msghdr msg {};
  msg.msg_iov = v.data();
  msg.msg_iovlen = aCount;
  return Checked(::sendmsg(Fd(m_Handle), &msg, MSG_NOSIGNAL));
}

int CRtSocketBase::CloseWriter() { return Checked(::shutdown(Fd(m_Handle), SD_SEND)); }
int CRtSocketBase::CloseReader() { return Checked(::shutdown(Fd(m_Handle), SD_RECEIVE)); }

int CRtSocketStream::Open(bool aReuseAddr, short aFamily) {
  return CRtSocketBase::Open(aFamily, SOCK_STREAM, 0, aReuseAddr);
}

int CRtSocketStream::OpenAndBind(bool aReuseAddr, const CRtInetAddr& aLocal) {
  if (Open(aReuseAddr, aLocal.GetFamily()) != 0) return -1;
  const sockaddr* sa = aLocal.GetPtr();
  if (!sa || ::bind(Fd(m_Handle), sa, aLocal.GetSize()) != 0) {
    if (!sa) ::WSASetLastError(WSAEINVAL);
    Fail();
    CRtErrnoKeeper keep;
    Close(false);
    return -1;
  }
  return 0;
}

CRtSocketDgram::CRtSocketDgram(CRtSocketDgram&& aOther) noexcept : m_nGsoSegment(aOther.m_nGsoSegment) {
  m_Handle = aOther.m_Handle;
  aOther.m_Handle = RT_INVALID_HANDLE;
  aOther.m_nGsoSegment.reset();
}

std::atomic<int> CRtSocketDgramFaults::s_sendFault{0};
std::atomic<bool> CRtSocketDgramFaults::s_openFails{false};
std::atomic<int64_t> CRtSocketDgramFaults::s_refused{0};

int CRtSocketDgramFaults::CheckSend() {
  SendFault fault = GetSendFault();
  if (fault == SEND_NORMAL) return 0;
  ++s_refused;
  ::WSASetLastError(fault == SEND_WOULD_BLOCK ? WSAEWOULDBLOCK : WSAENETUNREACH);
  return Fail();
}

int CRtSocketDgram::Open(const CRtInetAddr& aLocal, bool) {
  if (CRtSocketDgramFaults::OpenFails()) {
    Close(false);
    ::WSASetLastError(WSAEADDRNOTAVAIL);
    return Fail();
  }
  if (CRtSocketBase::Open(aLocal.GetFamily(), SOCK_DGRAM, 0, false) != 0) return -1;
  // Unreachable reports reach the reader for every destination, as Windows' recvfrom reports them.
  int on = 1;
  if (aLocal.GetFamily() == AF_INET6)
    ::setsockopt(Fd(m_Handle), IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
  else
    ::setsockopt(Fd(m_Handle), IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
  const sockaddr* sa = aLocal.GetPtr();
  if (!sa || ::bind(Fd(m_Handle), sa, aLocal.GetSize()) != 0) {
    if (!sa) ::WSASetLastError(WSAEINVAL);
    Fail();
    CRtErrnoKeeper keep;
    Close(false);
    return -1;
  }
  return 0;
}

int CRtSocketDgram::RecvFrom(char* aBuf, uint32_t aLen, CRtInetAddr& aAddr, int aFlag) const {
  return RecvFrom(aBuf, aLen, aAddr.GetMutablePtr(), static_cast<int>(sizeof(sockaddr_in6)), aFlag);
}

int CRtSocketDgram::RecvFrom(char* aBuf, uint32_t aLen, sockaddr* aAddr, int aAddrLen,
                             int aFlag) const {
  socklen_t len = static_cast<socklen_t>(aAddrLen);
  ssize_t n = ::recvfrom(Fd(m_Handle), aBuf, aLen, aFlag, aAddr, &len);
  if (n >= 0) return static_cast<int>(n);
  if (errno != ECONNREFUSED && errno != EHOSTUNREACH && errno != ENETUNREACH) return Fail();
  // An unreachable report: name the peer it concerns (the destination of the datagram that
  // bounced, kept in the error queue), as Windows reports a port-unreachable with WSAECONNRESET.
  char payload[1];
  char control[512];
  iovec v{payload, sizeof(payload)};
  struct msghdr msg {};
  msg.msg_name = aAddr;
  msg.msg_namelen = static_cast<socklen_t>(aAddrLen);
  msg.msg_iov = &v;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ::recvmsg(Fd(m_Handle), &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
  errno = WSAECONNRESET;
  return -1;
}

int CRtSocketDgram::RecvMsg(struct msghdr* aMsg) const {
  ssize_t n = ::recvmsg(Fd(m_Handle), aMsg, 0);
  if (n >= 0) return static_cast<int>(n);
  int err = ::WSAGetLastError();
  errno = err == WSAEWOULDBLOCK ? 11 : err;
  return -1;
}

int CRtSocketDgram::SendMsg(const struct msghdr* aMsg) const {
  if (CRtSocketDgramFaults::CheckSend() != 0) return -1;
  int total = 0;
  for (size_t i = 0; i < aMsg->msg_iovlen; ++i) {
    const iovec& v = aMsg->msg_iov[i];
    ssize_t n = aMsg->msg_name
                    ? ::sendto(Fd(m_Handle), v.iov_base, v.iov_len, aMsg->msg_flags | MSG_NOSIGNAL,
                               static_cast<const sockaddr*>(aMsg->msg_name), aMsg->msg_namelen)
                    : ::send(Fd(m_Handle), v.iov_base, v.iov_len, aMsg->msg_flags | MSG_NOSIGNAL);
    if (n < 0 || static_cast<size_t>(n) < v.iov_len) {
      int err = ::WSAGetLastError();
      errno = err;
      if (n > 0) total += static_cast<int>(n);
      if (err == WSAEWOULDBLOCK && total > 0) return total;
      return -1;
    }
    total += static_cast<int>(n);
  }
  return total;
}

int CRtSocketDgram::SendTo(const char* aBuf, uint32_t aLen, const CRtInetAddr& aAddr) const {
  iovec v{const_cast<char*>(aBuf), aLen};
  struct msghdr msg {};
  msg.msg_name = const_cast<sockaddr*>(aAddr.GetPtr());
  msg.msg_namelen = aAddr.GetSize();
  msg.msg_iov = &v;
  msg.msg_iovlen = 1;
  return SendMsg(&msg);
}

int CRtSocketDgram::SendTo(const char* aBuf, uint32_t aLen, const CRtInetAddr& aAddr,
                           int aFlag) const {
  if (CRtSocketDgramFaults::CheckSend() != 0) return -1;
  return Checked(::sendto(Fd(m_Handle), aBuf, aLen, aFlag | MSG_NOSIGNAL, aAddr.GetPtr(),
                          aAddr.GetSize()));
}

int CRtSocketDgram::SendVTo(const RtIovec aIov[], uint32_t aCount, const CRtInetAddr& aAddr) const {
  RT_ASSERTE(aIov);
  std::vector<iovec> v(aCount);
  for (uint32_t i = 0; i < aCount; ++i) v[i] = iovec{aIov[i].buf, aIov[i].len};
  struct msghdr msg {};
  msg.msg_name = const_cast<sockaddr*>(aAddr.GetPtr());
  msg.msg_namelen = aAddr.GetSize();
  msg.msg_iov = v.data();
  msg.msg_iovlen = aCount;
  return Checked(::sendmsg(Fd(m_Handle), &msg, MSG_NOSIGNAL));
}

int CRtSocketDgram::GetGSO() {
  if (!m_nGsoSegment) m_nGsoSegment = -1;
  return *m_nGsoSegment;
}

// ---- CRtUdpEndpointManagerFactory ----

namespace {
CRtUdpEndpointManagerFactory::Creator& CreatorOf(int aKind) {
  static CRtUdpEndpointManagerFactory::Creator s_creators[2];
  return s_creators[aKind];
}
}  // namespace

CRtUdpEndpointManagerFactory* CRtUdpEndpointManagerFactory::Instance() {
  return CRtSingletonT<CRtUdpEndpointManagerFactory>::Instance();
}

void CRtUdpEndpointManagerFactory::SetCreator(int aKind, Creator aCreator) {
  if (aKind == 0 || aKind == 1) CreatorOf(aKind) = std::move(aCreator);
}

IRtUdpEndpointManagerBase* CRtUdpEndpointManagerFactory::GetOrCreate(int aKind) {
  if (aKind != 0 && aKind != 1) return nullptr;
  if (IRtUdpEndpointManagerBase* m = m_pManagers[aKind].load()) return m;
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  if (!m_pManagers[aKind].load() && CreatorOf(aKind)) {
    IRtUdpEndpointManagerBase* created = CreatorOf(aKind)();
    if (created && aKind == 1 && !created->StartUpCheck()) {
      delete created;
      created = nullptr;
    }
    m_pManagers[aKind] = created;
  }
  return m_pManagers[aKind].load();
}

CRtUdpEndpointManagerFactory::~CRtUdpEndpointManagerFactory() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  for (auto& m : m_pManagers) delete m.exchange(nullptr);
}
