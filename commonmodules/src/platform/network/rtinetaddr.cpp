#include "rtinetaddr.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rtdnsmanager.h"
#include "rtlog.h"

namespace {
// Reads a port text like atoi; refuses values outside 1..65535 (a cut to 16 bits would connect to
// an unintended port).
bool ParsePort(const char* aText, uint16_t& aPort) {
  long v = strtol(aText, nullptr, 10);
  if (v < 0 || v > 65535) return false;
  aPort = static_cast<uint16_t>(v);
  return true;
}
}  // namespace

CRtInetAddr::CRtInetAddr() : CRtInetAddr(static_cast<short>(AF_INET)) {}

CRtInetAddr::CRtInetAddr(short aFamily) {
  memset(&m_SockAddr, 0, sizeof(m_SockAddr));
  m_SockAddr.in4.sin_family = static_cast<sa_family_t>(aFamily);
  m_strHostName.reserve(64);
}

CRtInetAddr::CRtInetAddr(const char* aHostName, uint16_t aPort) : CRtInetAddr() {
  Set(aHostName, aPort);
}

CRtInetAddr::CRtInetAddr(const char* aIpAddrAndPort) : CRtInetAddr() {
  if (!aIpAddrAndPort) return;
  if (aIpAddrAndPort[0] == '[')
    SetV6(aIpAddrAndPort);
  else
    Set(aIpAddrAndPort);
}

RtResult CRtInetAddr::Set(const char* aHostName, uint16_t aPort) {
  if (!aHostName || !*aHostName || aPort == 0) return RT_ERROR_INVALID_ARG;
  memset(&m_SockAddr, 0, sizeof(m_SockAddr));
  m_SockAddr.in4.sin_family = AF_INET;
  SetPort(aPort);
  if (RT_SUCCEEDED(SetIpAddr(aHostName))) return RT_OK;
  m_strHostName = aHostName;
  m_bResolved = false;
  return TryResolve();
}

RtResult CRtInetAddr::SetHostName(const char* aHostName, uint16_t aPort) {
  if (!aHostName || !*aHostName || aPort == 0) return RT_ERROR_INVALID_ARG;
  memset(&m_SockAddr, 0, sizeof(m_SockAddr));
  m_SockAddr.in4.sin_family = AF_INET;
  SetPort(aPort);
  m_strHostName = aHostName;
  m_bResolved = false;
  return RT_OK;
}

RtResult CRtInetAddr::Set(const char* aIpAddrAndPort) {
  RT_ASSERTE_RETURN(aIpAddrAndPort, RT_ERROR_INVALID_ARG);
  const char* colon = strchr(aIpAddrAndPort, ':');
  size_t hostLen;
  uint16_t port = 0;
  if (colon) {
    hostLen = static_cast<size_t>(colon - aIpAddrAndPort);
    if (!ParsePort(colon + 1, port)) return RT_ERROR_INVALID_ARG;
  } else {
    hostLen = strlen(aIpAddrAndPort);
    RT_WARNING_TRACE("CRtInetAddr::Set, unknow aIpAddrAndPort=" << aIpAddrAndPort);
  }
  char szBuf[256];
  RT_ASSERTE_RETURN(hostLen < sizeof(szBuf), RT_ERROR_NOT_AVAILABLE);
  memcpy(szBuf, aIpAddrAndPort, hostLen);
  szBuf[hostLen] = '\0';
  return Set(szBuf, port);
}

RtResult CRtInetAddr::SetV6(const char* aIpAddrAndPort) {
  RT_ASSERTE_RETURN(aIpAddrAndPort, RT_ERROR_INVALID_ARG);
  RT_ASSERTE_RETURN(aIpAddrAndPort[0] == '[', RT_ERROR_INVALID_ARG);
  const char* close = strchr(aIpAddrAndPort, ']');
  if (!close) {
    RT_WARNING_TRACE("CRtInetAddr::SetV6, unknow aIpAddrAndPort=" << aIpAddrAndPort);
    return RT_ERROR_INVALID_ARG;
  }
  size_t hostLen = static_cast<size_t>(close - aIpAddrAndPort - 1);
  char szBuf[256];
  RT_ASSERTE_RETURN(hostLen < sizeof(szBuf), RT_ERROR_NOT_AVAILABLE);
  if (close[1] != ':' || close[2] == '\0') return RT_ERROR_INVALID_ARG;
  uint16_t port = 0;
  if (!ParsePort(close + 2, port)) return RT_ERROR_INVALID_ARG;
  memcpy(szBuf, aIpAddrAndPort + 1, hostLen);
  szBuf[hostLen] = '\0';
  return Set(szBuf, port);
}

RtResult CRtInetAddr::SetIpAddr(const char* aIpAddr) {
  unsigned char raw[16];
  if (aIpAddr && RtInetPton(AF_INET, aIpAddr, raw) == 1) return SetIpAddr(AF_INET, raw);
  if (aIpAddr && RtInetPton(AF_INET6, aIpAddr, raw) == 1) return SetIpAddr(AF_INET6, raw);
  RT_DEBUG_TRACE("CRtInetAddr::SetIpAddr, wrong aIpAddr=" << aIpAddr);
  return RT_ERROR_FAILURE;
}

RtResult CRtInetAddr::SetIpAddr(short aFamily, const void* aAddr) {
  if (aFamily != AF_INET && aFamily != AF_INET6) return RT_ERROR_INVALID_ARG;
  RT_ASSERTE_RETURN(aAddr && "addr", RT_ERROR_INVALID_ARG);
  m_strHostName.clear();
  m_bResolved = true;
  m_SockAddr.in4.sin_family = static_cast<sa_family_t>(aFamily);
  if (aFamily == AF_INET)
    memcpy(&m_SockAddr.in4.sin_addr, aAddr, 4);
  else
    memcpy(&m_SockAddr.in6.sin6_addr, aAddr, 16);
  return RT_OK;
}

void CRtInetAddr::SetSockAddr(const sockaddr* aAddr) {
  RT_ASSERTE_RETURN_VOID(NULL != aAddr);
  m_strHostName.clear();
  m_bResolved = true;
  memcpy(&m_SockAddr, aAddr, aAddr->sa_family == AF_INET6 ? 28 : 16);
}

void CRtInetAddr::SetPort(uint16_t aPort) { m_SockAddr.in4.sin_port = htons(aPort); }
uint16_t CRtInetAddr::GetPort() const { return ntohs(m_SockAddr.in4.sin_port); }
uint32_t CRtInetAddr::GetSize() const { return GetFamily() == AF_INET ? 16 : 28; }

const sockaddr* CRtInetAddr::GetPtr() const {
  if (!IsResolved()) return nullptr;
  return reinterpret_cast<const sockaddr*>(&m_SockAddr);
}

std::string CRtInetAddr::GetIpDisplayName() const {
  if (!IsResolved()) return m_strHostName;
  char buf[64];
  if (GetFamily() == AF_INET) {
    return RtInetNtop(AF_INET, &m_SockAddr.in4.sin_addr, buf, sizeof(buf)) ? buf : "";
  }
  if (GetFamily() == AF_INET6) {
    return RtInetNtop(AF_INET6, &m_SockAddr.in6.sin6_addr, buf, sizeof(buf)) ? buf : "";
  }
  return std::string();
}

std::string CRtInetAddr::GetIpAndPortString() const {
  char buf[64];
  if (GetFamily() == AF_INET)
    snprintf(buf, sizeof(buf), "%s:%d", GetIpDisplayName().c_str(), GetPort());
  else if (GetFamily() == AF_INET6)
    snprintf(buf, sizeof(buf), "[%s]:%d", GetIpDisplayName().c_str(), GetPort());
  else
    return std::string();
  return buf;
}

RtResult CRtInetAddr::TryResolve() {
  if (IsResolved()) {
    RT_ERROR_TRACE("CRtInetAddr::TryResolve, IsResolved");
    return RT_OK;
  }
  CRtAutoPtr<CRtDnsRecord> pRecord;
  RtResult rv = CRtDnsManager::Instance()->AsyncResolve(pRecord, m_strHostName, nullptr, false,
                                                        nullptr);
  if (rv != RT_OK) return rv;
  RT_ASSERTE_RETURN(pRecord.Get() && "m_pRawPtr", RT_ERROR_FAILURE);
  RT_ASSERTE(pRecord->GetState() == CRtDnsRecord::RSV_SUCCESS);
  sockaddr_storage copy{};
  RT_ASSERTE_RETURN(pRecord->GetAddress(0, copy), RT_ERROR_FAILURE);
  reinterpret_cast<sockaddr_in*>(&copy)->sin_port = m_SockAddr.in4.sin_port;
  // The host text stays: a TLS peer is checked against the name the caller asked for.
  memcpy(&m_SockAddr, &copy, copy.ss_family == AF_INET6 ? 28 : 16);
  m_bResolved = true;
  return RT_OK;
}

bool CRtInetAddr::operator==(const CRtInetAddr& aRight) const {
  RT_ASSERTE(IsResolved());
  if (GetFamily() == AF_INET) return memcmp(&m_SockAddr, &aRight.m_SockAddr, 8) == 0;
  return memcmp(&m_SockAddr.in6.sin6_addr, &aRight.m_SockAddr.in6.sin6_addr, 16) == 0 &&
         m_SockAddr.in6.sin6_port == aRight.m_SockAddr.in6.sin6_port &&
         m_SockAddr.in6.sin6_scope_id == aRight.m_SockAddr.in6.sin6_scope_id;
}

bool CRtInetAddr::operator<(const CRtInetAddr& aRight) const {
  RT_ASSERTE(IsResolved());
  if (GetFamily() == AF_INET) {
    uint32_t a, b;
    memcpy(&a, &m_SockAddr.in4.sin_addr, 4);
    memcpy(&b, &aRight.m_SockAddr.in4.sin_addr, 4);
    if (a != b) return a < b;
    return m_SockAddr.in4.sin_port < aRight.m_SockAddr.in4.sin_port;
  }
  int c = memcmp(&m_SockAddr.in6.sin6_addr, &aRight.m_SockAddr.in6.sin6_addr, 16);
  if (c != 0) return c < 0;
  return m_SockAddr.in6.sin6_port < aRight.m_SockAddr.in6.sin6_port;
}

bool CRtInetAddr::IsDottedQuad(const char* aText) {
  if (!aText || !*aText) return false;
  int dots = 0;
  for (const char* p = aText; *p; ++p) {
    if (*p == '.')
      ++dots;
    else if (*p < '0' || *p > '9')
      return false;
  }
  return dots == 3;
}

// glibc's converters follow the reference algorithms: no leading zeros in IPv4 parts, "::" for
// the longest (first) zero run, the dotted tail for compatible and mapped addresses.
int RtInetPton(int aFamily, const char* aText, void* aOut) {
  if (aFamily != AF_INET && aFamily != AF_INET6) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  if (!aText || !aOut) return 0;
  return inet_pton(aFamily, aText, aOut);
}

const char* RtInetNtop(int aFamily, const void* aAddr, char* aOut, size_t aSize) {
  if (aFamily != AF_INET && aFamily != AF_INET6) {
    RT_ASSERTE(false);
    return nullptr;
  }
  if (aFamily == AF_INET) RT_ASSERTE(aSize >= 16);
  if (!aAddr || !aOut) return nullptr;
  const char* r = inet_ntop(aFamily, aAddr, aOut, static_cast<socklen_t>(aSize));
  if (!r) errno = ENOSPC;
  return r;
}

void GetIpWithHostName(const char* aHostName, std::vector<std::string>& aIps) {
  struct addrinfo hints {};
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int rc = getaddrinfo(aHostName, "", &hints, &res);
  if (rc != 0) {
    RT_ERROR_TRACE("GetIpWithHostName  getaddrinfo Errinfo: " << gai_strerror(rc));
    return;
  }
  for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
    char buf[32];
    const void* src = ai->ai_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
    if (!inet_ntop(ai->ai_family == AF_INET6 ? AF_INET6 : AF_INET, src, buf, sizeof(buf))) buf[0] = '\0';
    aIps.push_back(buf);
  }
  freeaddrinfo(res);
}
