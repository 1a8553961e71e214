#include <arpa/inet.h>

#include "rtconnectorproxyprotocolt.h"

std::string RtProxyProtocolHeader(const CRtInetAddr& aDest) {
  const sockaddr* sa = aDest.IsResolved() ? aDest.GetPtr() : nullptr;
  if (!sa || (sa->sa_family != AF_INET && sa->sa_family != AF_INET6)) return std::string();
  static const char kSignature[12] = {'\x0D', '\x0A', '\x0D', '\x0A', '\x00', '\x0D',
                                      '\x0A', 'Q',    'U',    'I',    'T',    '\x0A'};
  std::string h(kSignature, sizeof(kSignature));
  h += '\x21';  // version 2, PROXY
  const uint16_t port = htons(aDest.GetPort());
  if (sa->sa_family == AF_INET) {
    h.append("\x11\x00\x0C", 3);  // TCP over IPv4, 12 address bytes
    h.append(4, '\0');
    h.append(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr), 4);
  } else {
    h.append("\x21\x00\x24", 3);  // TCP over IPv6, 36 address bytes
    h.append(16, '\0');
    h.append(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr), 16);
  }
  h.append(2, '\0');
  h.append(reinterpret_cast<const char*>(&port), 2);
  return h;
}
