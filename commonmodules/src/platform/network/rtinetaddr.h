// The framework's socket address: IPv4 or IPv6 with a port, laid out for the socket calls, plus a
// host name still waiting for resolution. A value type: distinct objects safe, shared objects unsafe.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rtdefines.h"

class CRtInetAddr {
 public:
  CRtInetAddr();
  explicit CRtInetAddr(short aFamily);
  CRtInetAddr(const char* aHostName, uint16_t aPort);
  // "host:port", or "[host]:port" for IPv6.
  explicit CRtInetAddr(const char* aIpAddrAndPort);
  ~CRtInetAddr() = default;

  RtResult Set(const char* aHostName, uint16_t aPort);
  // Keeps a name without resolving it here: a destination that a proxy resolves.
  RtResult SetHostName(const char* aHostName, uint16_t aPort);
  RtResult Set(const char* aIpAddrAndPort);
  RtResult SetV6(const char* aIpAddrAndPort);
  RtResult SetIpAddr(const char* aIpAddr);
  RtResult SetIpAddr(short aFamily, const void* aAddr);
  void SetSockAddr(const sockaddr* aAddr);
  void SetPort(uint16_t aPort);
  uint16_t GetPort() const;
  short GetFamily() const { return static_cast<short>(m_SockAddr.in4.sin_family); }
  uint32_t GetSize() const;
  // Null while a host name is pending.
  const sockaddr* GetPtr() const;
  sockaddr* GetMutablePtr() { return reinterpret_cast<sockaddr*>(&m_SockAddr); }
  std::string GetIpDisplayName() const;
  std::string GetIpAndPortString() const;
  bool IsResolved() const { return m_bResolved; }
  // The host text given to Set(host, port) or "host:port", kept after resolution; empty for
  // numeric addresses and after SetSockAddr.
  const std::string& GetHostName() const { return m_strHostName; }
  RtResult TryResolve();

  // Both sides must be resolved. IPv6 addresses compare address, port and scope id.
  bool operator==(const CRtInetAddr& aRight) const;
  bool operator!=(const CRtInetAddr& aRight) const { return !(*this == aRight); }
  bool operator<(const CRtInetAddr& aRight) const;

  static bool IsDottedQuad(const char* aText);

 private:
  union {
    sockaddr_in in4;
    sockaddr_in6 in6;
  } m_SockAddr;
  std::string m_strHostName;
  bool m_bResolved = true;
};

static_assert(sizeof(sockaddr_in6) == 28, "the socket address is 28 bytes");

// 1 converted, 0 not a valid text of that family, -1 (errno EAFNOSUPPORT) for another family.
int RtInetPton(int aFamily, const char* aText, void* aOut);
// aOut on success; null on failure (errno ENOSPC when it does not fit).
const char* RtInetNtop(int aFamily, const void* aAddr, char* aOut, size_t aSize);
// Appends the numeric texts of every address of aHostName (duplicates kept).
void GetIpWithHostName(const char* aHostName, std::vector<std::string>& aIps);
