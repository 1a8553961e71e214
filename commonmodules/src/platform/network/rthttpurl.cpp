#include "rthttpurl.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

const char* const CRtHttpUrl::s_pszSchemeHttp = "http";
const char* const CRtHttpUrl::s_pszSchemeHttps = "https";
const char* const CRtHttpUrl::s_pszSchemeFile = "file";

namespace {
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool CRtHttpUrl::Parse(const std::string& aUrl) {
  size_t start = aUrl.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  std::string rest = aUrl.substr(start);
  struct Prefix {
    const char* text;
    const char* scheme;
  };
  static const Prefix prefixes[] = {{"http://", s_pszSchemeHttp},
                                    {"https://", s_pszSchemeHttps},
                                    {"file://", s_pszSchemeFile}};
  const Prefix* found = nullptr;
  for (const auto& p : prefixes) {
    size_t n = strlen(p.text);
    if (rest.size() >= n && strncasecmp(rest.c_str(), p.text, n) == 0) {
      found = &p;
      rest.erase(0, n);
      break;
    }
  }
  if (!found) return false;
  m_strScheme = found->scheme;
  m_strUrlText.clear();
  size_t slash = rest.find('/');
  if (m_strScheme == s_pszSchemeFile) {
    size_t from = 0;
    if (slash == std::string::npos) {
      from = 0;
    } else if (slash >= 2 && rest[slash - 1] == ':' && IsLetter(rest[slash - 2])) {
      from = slash - 2;
    } else if (slash + 1 < rest.size() && IsLetter(rest[slash + 1])) {
      from = slash + 1;
    } else {
      from = slash;
    }
    std::string path = rest.substr(from);
    for (char& c : path)
      if (c == '/') c = '\\';
    m_strPath = path;
    return true;
  }
  std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
  if (!SetHostAndPort(authority)) return false;
  SetPath(slash == std::string::npos ? std::string() : rest.substr(slash));
  return true;
}

bool CRtHttpUrl::SetHostAndPort(const std::string& aHostPort) {
  if (aHostPort.empty()) return false;
  size_t colon = aHostPort.find(':');
  uint16_t port = 0;
  if (colon == std::string::npos) {
    m_strHost = aHostPort;
  } else {
    m_strHost = aHostPort.substr(0, colon);
    port = static_cast<uint16_t>(atoi(aHostPort.c_str() + colon + 1));
  }
  SetPort(port);
  m_strUrlText.clear();
  return !m_strHost.empty();
}

void CRtHttpUrl::SetPort(uint16_t aPort) {
  m_wPort = aPort ? aPort : GetDefaultPort();
  m_strUrlText.clear();
}

void CRtHttpUrl::SetPath(const std::string& aPath) {
  m_strPath = aPath.empty() ? std::string("/") : aPath;
  m_strUrlText.clear();
}

uint16_t CRtHttpUrl::GetDefaultPort() const {
  if (m_strScheme == s_pszSchemeHttp) return 80;
  if (m_strScheme == s_pszSchemeHttps) return 443;
  return 0;
}

std::string CRtHttpUrl::GetHostAndPort(bool aAlwaysPort) const {
  std::string s = m_strHost;
  if (aAlwaysPort || m_wPort != GetDefaultPort()) s += ":" + std::to_string(m_wPort);
  return s;
}

std::string CRtHttpUrl::GetUrlText() {
  if (m_strUrlText.empty()) {
    m_strUrlText = m_strScheme + "://" + GetHostAndPort(false);
    if (m_strPath.empty()) {
      m_strUrlText += "/";
    } else {
      if (m_strPath[0] != '/') m_strUrlText += "/";
      m_strUrlText += m_strPath;
    }
  }
  return m_strUrlText;
}

std::string CRtHttpUrl::Escape(const std::string& aText) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(aText.size() * 3 + 1);
  for (unsigned char c : aText) {
    if (c == 0) break;  // the result ends at the first zero byte
    if (isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int CRtHttpUrl::Unescape(char* aBuf, int aLen) {
  if (!aBuf || aLen < 0) return 0;
  int w = 0;
  for (int r = 0; r < aLen; ++r) {
    char c = aBuf[r];
    if (c == '+') {
      aBuf[w++] = ' ';
    } else if (c == '%' && r + 2 < aLen && HexValue(aBuf[r + 1]) >= 0 && HexValue(aBuf[r + 2]) >= 0) {
      aBuf[w++] = static_cast<char>(HexValue(aBuf[r + 1]) * 16 + HexValue(aBuf[r + 2]));
      r += 2;
    } else {
      aBuf[w++] = c;
    }
  }
  aBuf[w] = 0;
  return w;
}
