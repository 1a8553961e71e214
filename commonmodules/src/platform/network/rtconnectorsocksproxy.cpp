#include <arpa/inet.h>

#include "rtconnectorsocksproxyt.h"

namespace {
const size_t kMaxField = 255;
}

CRtSocksMessages::Dest CRtSocksMessages::DestOf(const CRtInetAddr& aAddr) {
  Dest d;
  d.port = htons(aAddr.GetPort());
  const sockaddr* sa = aAddr.IsResolved() ? aAddr.GetPtr() : nullptr;
  if (!sa) {
    d.family = AF_UNSPEC;
    d.name = aAddr.GetHostName();
  } else if (sa->sa_family == AF_INET6) {
    d.family = AF_INET6;
    memcpy(d.addr6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
  } else {
    d.family = AF_INET;
    d.addr4 = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr;
  }
  return d;
}

int CRtSocksMessages::AnswerLength(int aState, bool aSocks4, const uint8_t* aBuf, size_t aLen) {
  switch (aState) {
    case STATE_METHOD:
      if (aLen >= 1 && aBuf[0] != 0x05) return -1;
      return 2;
    case STATE_AUTH:
      return 2;
    case STATE_REQUEST:
      if (aSocks4) {
        if ((aLen >= 1 && aBuf[0] != 0x00) || (aLen >= 2 && aBuf[1] != 90)) return -1;
        return 8;
      }
      // A refusal is known from the first two bytes; a success is as long as its bound address.
      if ((aLen >= 1 && aBuf[0] != 0x05) || (aLen >= 2 && aBuf[1] != 0x00)) return -1;
      if (aLen < 5) return 0;
      switch (aBuf[3]) {
        case 0x01:
          return 10;
        case 0x04:
          return 22;
        case 0x03:
          return 7 + aBuf[4];
        default:
          return -1;
      }
    default:
      return -1;
  }
}

bool CRtSocksMessages::Accepted(int aState, bool aSocks4, const uint8_t* aBuf, size_t aLen) {
  switch (aState) {
    case STATE_METHOD:
      return aLen >= 2 && aBuf[0] == 0x05 && aBuf[1] == 0x02;
    case STATE_AUTH:
      return aLen == 2 && aBuf[1] == 0x00;
    case STATE_REQUEST:
      if (aSocks4) return aLen >= 8 && aBuf[0] == 0x00 && aBuf[1] == 90;
      return aLen >= 7 && aBuf[0] == 0x05 && aBuf[1] == 0x00;
    default:
      return false;
  }
}

std::string CRtSocksMessages::Socks4Request(const Dest& aDest) {
  std::string msg("\x04\x01", 2);
  msg.append(reinterpret_cast<const char*>(&aDest.port), 2);
  if (aDest.family == AF_INET) {
    msg.append(reinterpret_cast<const char*>(&aDest.addr4), 4);
    msg.append("qtz", 4);  // with its terminating zero
    return msg;
  }
  // SOCKS4a: address 0.0.0.x with x non-zero, the name after the user id.
  if (aDest.family != AF_UNSPEC || aDest.name.empty() || aDest.name.size() > kMaxField) return std::string();
  msg.append("\0\0\0\x01", 4);
  msg.append("qtz", 4);
  msg.append(aDest.name.c_str(), aDest.name.size() + 1);
  return msg;
}

std::string CRtSocksMessages::Socks5Request(const Dest& aDest) {
  std::string msg("\x05\x01\x00", 3);
  if (aDest.family == AF_INET) {
    msg += '\x01';
    msg.append(reinterpret_cast<const char*>(&aDest.addr4), 4);
  } else if (aDest.family == AF_INET6) {
    msg += '\x04';
    msg.append(reinterpret_cast<const char*>(aDest.addr6), 16);
  } else {
    if (aDest.name.empty() || aDest.name.size() > kMaxField) return std::string();
    msg += '\x03';
    msg += static_cast<char>(aDest.name.size());
    msg += aDest.name;
  }
  msg.append(reinterpret_cast<const char*>(&aDest.port), 2);
  return msg;
}

std::string CRtSocksMessages::LoginRequest(const std::string& aUser, const std::string& aPassword) {
  if (aUser.size() > kMaxField || aPassword.size() > kMaxField) return std::string();
  if (aUser.empty() || aPassword.empty()) return std::string("\x01\x00\x00", 3);
  std::string msg("\x01", 1);
  msg += static_cast<char>(aUser.size());
  msg += aUser;
  msg += static_cast<char>(aPassword.size());
  msg += aPassword;
  return msg;
}
