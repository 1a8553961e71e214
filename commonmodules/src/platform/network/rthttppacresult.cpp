#include "rthttppacresult.h"

#include <strings.h>

#include <cstring>

#include "rthttpproxy.h"
#include "rtlog.h"

namespace {
bool IsPacSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

CPacResultAnaly::CPacResultAnaly(char* aResult) : m_pBuffer(aResult), m_pCur(aResult) {}

CPacResultAnaly::~CPacResultAnaly() = default;

bool CPacResultAnaly::GetAProxy(std::string& aProxy, int& aType) {
  while (m_pCur && *m_pCur) {
    while (*m_pCur && (IsPacSpace(*m_pCur) || *m_pCur == ';')) ++m_pCur;
    if (!*m_pCur) return false;
    const char* end = strchr(m_pCur, ';');
    if (!end) end = m_pCur + strlen(m_pCur);

    bool found = false;
    if (strncasecmp(m_pCur, "DIRECT", 6) == 0) {
      const char* p = m_pCur + 6;
      while (p < end && IsPacSpace(*p)) ++p;
      if (p == end) {
        RT_DEBUG_TRACE("CPacResultAnaly::GetAProxy, got \"DIRECT\"... this=" << static_cast<const void*>(this));
        aProxy.clear();
        aType = CRtHttpProxyInfo::HTTP_PROXY;
        found = true;
      }
    } else if ((strncasecmp(m_pCur, "PROXY", 5) == 0 || strncasecmp(m_pCur, "SOCKS", 5) == 0) &&
               IsPacSpace(m_pCur[5])) {
      aType = (m_pCur[0] == 'S' || m_pCur[0] == 's') ? CRtHttpProxyInfo::SOCK4_PROXY : CRtHttpProxyInfo::HTTP_PROXY;
      const char* p = m_pCur + 5;
      while (p < end && IsPacSpace(*p)) ++p;
      if (p < end) {
        aProxy.assign(p, end);
        found = true;
      }
    }
    m_pCur = end;
    if (found) return true;
  }
  return false;
}
