#include "rthttphead.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "rtlog.h"

bool RtAtomLess::operator()(const char* a, const char* b) const { return strcasecmp(a, b) < 0; }

namespace {
bool SameAtom(const char* a, const char* b) { return a == b || (a && b && strcasecmp(a, b) == 0); }

std::string Trimmed(const std::string& aText) {
  size_t b = aText.find_first_not_of(' ');
  if (b == std::string::npos) return aText;  // only spaces (or empty): unchanged
  size_t e = aText.find_last_not_of(' ');
  return aText.substr(b, e - b + 1);
}
}  // namespace

void RtLeftTrimSpaces(std::string& aText) {
  size_t b = aText.find_first_not_of(' ');
  aText.erase(0, b == std::string::npos ? aText.size() : b);
}

#define RT_ATOM(name, text) const char* CRtHttpAtomList::name = text;
RT_ATOM(Accept, "Accept")
RT_ATOM(Accept_Charset, "Accept-Charset")
RT_ATOM(Accept_Encoding, "Accept-Encoding")
RT_ATOM(Accept_Language, "Accept-Language")
RT_ATOM(Accept_Ranges, "Accept-Ranges")
RT_ATOM(Age, "Age")
RT_ATOM(Allow, "Allow")
RT_ATOM(Authentication, "Authentication")
RT_ATOM(Authorization, "Authorization")
RT_ATOM(Cache_Control, "Cache-Control")
RT_ATOM(Connection, "Connection")
RT_ATOM(Content_Base, "Content-Base")
RT_ATOM(Content_Encoding, "Content-Encoding")
RT_ATOM(Content_Language, "Content-Language")
RT_ATOM(Content_Length, "Content-Length")
RT_ATOM(Content_Location, "Content-Location")
RT_ATOM(Content_MD5, "Content-MD5")
RT_ATOM(Content_Range, "Content-Range")
RT_ATOM(Content_Transfer_Encoding, "Content-Transfer-Encoding")
RT_ATOM(Content_Type, "Content-Type")
RT_ATOM(Date, "Date")
RT_ATOM(Derived_From, "Derived-From")
RT_ATOM(Etag, "Etag")
RT_ATOM(Expect, "Expect")
RT_ATOM(Expires, "Expires")
RT_ATOM(From, "From")
RT_ATOM(Forwarded, "Forwarded")
RT_ATOM(Host, "Host")
RT_ATOM(If_Match, "If-Match")
RT_ATOM(If_Match_Any, "If-Match-Any")
RT_ATOM(If_Modified_Since, "If-Modified-Since")
RT_ATOM(If_None_Match, "If-None-Match")
RT_ATOM(If_None_Match_Any, "If-None-Match-Any")
RT_ATOM(If_Range, "If-Range")
RT_ATOM(If_Unmodified_Since, "If-Unmodified-Since")
RT_ATOM(Keep_Alive, "Keep-Alive")
RT_ATOM(Last_Modified, "Last-Modified")
RT_ATOM(Link, "Link")
RT_ATOM(Location, "Location")
RT_ATOM(Max_Forwards, "Max-Forwards")
RT_ATOM(Message_Id, "Message-Id")
RT_ATOM(Mime, "Mime")
RT_ATOM(Pragma, "Pragma")
RT_ATOM(Vary, "Vary")
RT_ATOM(Proxy_Authenticate, "Proxy-Authenticate")
RT_ATOM(Proxy_Authorization, "Proxy-Authorization")
RT_ATOM(Proxy_Connection, "Proxy-Connection")
RT_ATOM(Range, "Range")
RT_ATOM(Referer, "Referer")
RT_ATOM(Retry_After, "Retry-After")
RT_ATOM(Server, "Server")
RT_ATOM(TE, "TE")
RT_ATOM(Title, "Title")
RT_ATOM(Trailer, "Trailer")
RT_ATOM(Transfer_Encoding, "Transfer-Encoding")
RT_ATOM(Upgrade, "Upgrade")
RT_ATOM(URI, "URI")
RT_ATOM(User_Agent, "User-Agent")
RT_ATOM(Version, "Version")
RT_ATOM(Warning, "Warning")
RT_ATOM(WWW_Authenticate, "WWW-Authenticate")
RT_ATOM(Set_Cookie, "Set-Cookie")
RT_ATOM(Cookie, "Cookie")
RT_ATOM(Content_Disposition, "Content-Disposition")
RT_ATOM(Sec_WebSocket_Key, "Sec-WebSocket-Key")
RT_ATOM(Origin, "Origin")
RT_ATOM(Sec_WebSocket_Version, "Sec-WebSocket-Version")
RT_ATOM(Sec_WebSocket_Protocol, "Sec-WebSocket-Protocol")
RT_ATOM(Options, "OPTIONS")
RT_ATOM(Head, "HEAD")
RT_ATOM(Post, "POST")
RT_ATOM(Put, "PUT")
RT_ATOM(Get, "GET")
RT_ATOM(Index, "INDEX")
RT_ATOM(Delete, "DELETE")
RT_ATOM(Trace, "TRACE")
RT_ATOM(Connect, "CONNECT")
RT_ATOM(M_Post, "M-POST")
#undef RT_ATOM

namespace {
const char* const* PredefinedAtoms(size_t& aCount) {
  static const char* const* atoms[] = {
      &CRtHttpAtomList::Accept, &CRtHttpAtomList::Accept_Charset, &CRtHttpAtomList::Accept_Encoding,
      &CRtHttpAtomList::Accept_Language, &CRtHttpAtomList::Accept_Ranges, &CRtHttpAtomList::Age,
      &CRtHttpAtomList::Allow, &CRtHttpAtomList::Authentication, &CRtHttpAtomList::Authorization,
      &CRtHttpAtomList::Cache_Control, &CRtHttpAtomList::Connection, &CRtHttpAtomList::Content_Base,
      &CRtHttpAtomList::Content_Encoding, &CRtHttpAtomList::Content_Language,
      &CRtHttpAtomList::Content_Length, &CRtHttpAtomList::Content_Location, &CRtHttpAtomList::Content_MD5,
      &CRtHttpAtomList::Content_Range, &CRtHttpAtomList::Content_Transfer_Encoding,
      &CRtHttpAtomList::Content_Type, &CRtHttpAtomList::Date, &CRtHttpAtomList::Derived_From,
      &CRtHttpAtomList::Etag, &CRtHttpAtomList::Expect, &CRtHttpAtomList::Expires, &CRtHttpAtomList::From,
      &CRtHttpAtomList::Forwarded, &CRtHttpAtomList::Host, &CRtHttpAtomList::If_Match,
      &CRtHttpAtomList::If_Match_Any, &CRtHttpAtomList::If_Modified_Since, &CRtHttpAtomList::If_None_Match,
      &CRtHttpAtomList::If_None_Match_Any, &CRtHttpAtomList::If_Range, &CRtHttpAtomList::If_Unmodified_Since,
      &CRtHttpAtomList::Keep_Alive, &CRtHttpAtomList::Last_Modified, &CRtHttpAtomList::Link,
      &CRtHttpAtomList::Location, &CRtHttpAtomList::Max_Forwards, &CRtHttpAtomList::Message_Id,
      &CRtHttpAtomList::Mime, &CRtHttpAtomList::Pragma, &CRtHttpAtomList::Vary,
      &CRtHttpAtomList::Proxy_Authenticate, &CRtHttpAtomList::Proxy_Authorization,
      &CRtHttpAtomList::Proxy_Connection, &CRtHttpAtomList::Range, &CRtHttpAtomList::Referer,
      &CRtHttpAtomList::Retry_After, &CRtHttpAtomList::Server, &CRtHttpAtomList::TE, &CRtHttpAtomList::Title,
      &CRtHttpAtomList::Trailer, &CRtHttpAtomList::Transfer_Encoding, &CRtHttpAtomList::Upgrade,
      &CRtHttpAtomList::URI, &CRtHttpAtomList::User_Agent, &CRtHttpAtomList::Version,
      &CRtHttpAtomList::Warning, &CRtHttpAtomList::WWW_Authenticate, &CRtHttpAtomList::Set_Cookie,
      &CRtHttpAtomList::Cookie, &CRtHttpAtomList::Content_Disposition, &CRtHttpAtomList::Sec_WebSocket_Key,
      &CRtHttpAtomList::Origin, &CRtHttpAtomList::Sec_WebSocket_Version,
      &CRtHttpAtomList::Sec_WebSocket_Protocol, &CRtHttpAtomList::Options, &CRtHttpAtomList::Head,
      &CRtHttpAtomList::Post, &CRtHttpAtomList::Put, &CRtHttpAtomList::Get, &CRtHttpAtomList::Index,
      &CRtHttpAtomList::Delete, &CRtHttpAtomList::Trace, &CRtHttpAtomList::Connect, &CRtHttpAtomList::M_Post};
  static const char* texts[sizeof(atoms) / sizeof(atoms[0])];
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < sizeof(atoms) / sizeof(atoms[0]); ++i) texts[i] = *atoms[i];
  });
  aCount = sizeof(atoms) / sizeof(atoms[0]);
  return texts;
}

bool IsMethodAtom(const char* aAtom) {
  const char* const methods[] = {CRtHttpAtomList::Options, CRtHttpAtomList::Head, CRtHttpAtomList::Post,
                                 CRtHttpAtomList::Put,     CRtHttpAtomList::Get,  CRtHttpAtomList::Index,
                                 CRtHttpAtomList::Delete,  CRtHttpAtomList::Trace,
                                 CRtHttpAtomList::Connect, CRtHttpAtomList::M_Post};
  for (const char* m : methods)
    if (m == aAtom) return true;
  return false;
}

bool IsSingleValued(const char* aAtom) {
  const char* const single[] = {
      CRtHttpAtomList::Accept_Charset,    CRtHttpAtomList::Content_Type,        CRtHttpAtomList::Content_Length,
      CRtHttpAtomList::User_Agent,        CRtHttpAtomList::Referer,             CRtHttpAtomList::Host,
      CRtHttpAtomList::Authorization,     CRtHttpAtomList::Proxy_Authorization, CRtHttpAtomList::If_Modified_Since,
      CRtHttpAtomList::If_Unmodified_Since, CRtHttpAtomList::From,              CRtHttpAtomList::Location,
      CRtHttpAtomList::Max_Forwards};
  for (const char* s : single)
    if (s == aAtom) return true;
  return false;
}
}  // namespace

CRtHttpAtomList* CRtHttpAtomList::Instance() {
  // Atoms stay valid for the life of the process.
  static CRtHttpAtomList* s_pInstance = new CRtHttpAtomList();
  if (!s_pInstance) RT_ASSERT_LOG_("s_pInstance");
  return s_pInstance;
}

CRtHttpAtomList::CRtHttpAtomList() { RT_DEBUG_TRACE_THIS("CRtHttpAtomList::CRtHttpAtomList"); }

CRtHttpAtomList::~CRtHttpAtomList() {
  for (char* p : m_OwnedTexts) free(p);
}

void CRtHttpAtomList::ResolveString(const char*& aAtom, const std::string& strValue, bool aCreate) {
  std::string name = Trimmed(strValue);
  if (name.empty()) {
    RT_ASSERT_LOG_("!strValue.empty()");
    aAtom = nullptr;
    return;
  }
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  if (!m_bInitialized) {
    size_t n = 0;
    const char* const* texts = PredefinedAtoms(n);
    for (size_t i = 0; i < n; ++i) m_Atoms.insert(texts[i]);
    m_bInitialized = true;
  }
  auto it = m_Atoms.find(name.c_str());
  if (it != m_Atoms.end()) {
    aAtom = *it;
    return;
  }
  aAtom = nullptr;
  if (!aCreate) return;
  char* copy = strdup(name.c_str());
  if (!copy) return;
  m_Atoms.insert(copy);
  m_OwnedTexts.push_back(copy);
  aAtom = copy;
}

const char* CRtHttpHeaderArray::ResolveLocal(const std::string& aName) {
  const char* atom = nullptr;
  std::string name = Trimmed(aName);
  if (name.empty()) return nullptr;
  CRtHttpAtomList::Instance()->ResolveString(atom, name, false);
  if (atom) return atom;
  return m_LocalNames.insert(name).first->c_str();
}

bool CRtHttpHeaderArray::Clear() {
  m_bHaveAllHeaders = false;
  m_bHaveFirstLine = false;
  m_Headers.clear();
  m_LocalNames.clear();
  m_nLines = 0;
  m_bLengthConflict = false;
  return true;
}

bool CRtHttpHeaderArray::ParseFirstLine_t(const char*) {
  RT_ASSERT_LOG_("!\"CRtHttpHeaderArray::ParseFirstLine_t\"");
  return false;
}

bool CRtHttpHeaderArray::SetHeader(const char* aAtom, const std::string& aValue) {
  std::string value = Trimmed(aValue);
  auto it = m_Headers.begin();
  for (; it != m_Headers.end(); ++it)
    if (SameAtom(it->atom, aAtom)) break;
  if (value.empty()) {
    if (it != m_Headers.end()) m_Headers.erase(it);
    return true;
  }
  if (it != m_Headers.end()) {
    if (IsSingleValued(aAtom)) {
      it->value = value;
    } else if (aAtom == CRtHttpAtomList::Set_Cookie || aAtom == CRtHttpAtomList::WWW_Authenticate ||
               aAtom == CRtHttpAtomList::Proxy_Authenticate) {
      it->value += "\n" + value;
    } else {
      it->value += ", " + value;
    }
    return true;
  }
  m_Headers.push_back(Entry{aAtom, value});
  return true;
}

void CRtHttpHeaderArray::ReplaceHeader(const char* aAtom, const std::string& aValue) {
  for (auto& e : m_Headers) {
    if (SameAtom(e.atom, aAtom)) {
      e.value = Trimmed(aValue);
      return;
    }
  }
  SetHeader(aAtom, aValue);
}

bool CRtHttpHeaderArray::GetHeader(const char* aAtom, std::string& aValue) const {
  for (const auto& e : m_Headers) {
    if (SameAtom(e.atom, aAtom)) {
      aValue = e.value;
      return true;
    }
  }
  return false;
}

bool CRtHttpHeaderArray::HasHeader(const char* aAtom) const {
  std::string v;
  return GetHeader(aAtom, v);
}

bool CRtHttpHeaderArray::ListsToken(const char* aAtom, const char* aToken) const {
  for (const auto& h : m_Headers) {
    if (!SameAtom(h.atom, aAtom)) continue;
    std::stringstream items(h.value);
    std::string item;
    while (std::getline(items, item, ',')) {
      const size_t b = item.find_first_not_of(" \t");
      if (b == std::string::npos) continue;
      const size_t e = item.find_last_not_of(" \t");
      if (strcasecmp(item.substr(b, e - b + 1).c_str(), aToken) == 0) return true;
    }
  }
  return false;
}

int CRtHttpHeaderArray::GetContentLength() const {
  std::string v;
  if (!GetHeader(CRtHttpAtomList::Content_Length, v)) return -1;
  return atoi(v.c_str());
}

bool CRtHttpHeaderArray::GetFramingContentLength(int64_t& aLength) const {
  aLength = -1;
  if (m_bLengthConflict) return false;
  std::string v;
  if (!GetHeader(CRtHttpAtomList::Content_Length, v)) return true;
  // Repeated lines were joined with ", "; they must all agree.
  int64_t result = -1;
  size_t pos = 0;
  while (pos <= v.size()) {
    size_t comma = v.find(',', pos);
    std::string item = Trimmed(v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (item.empty() || item.size() > 10) return false;
    int64_t n = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    if (n > 0x7FFFFFFF) return false;
    if (result >= 0 && n != result) return false;
    result = n;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  aLength = result;
  return true;
}

void CRtHttpHeaderArray::AppendHeaderLines(std::string& aText) const {
  for (const auto& e : m_Headers) {
    aText += e.atom;
    aText += ": ";
    aText += e.value;
    aText += "\r\n";
  }
}

bool CRtHttpHeaderArray::ParseHeaderLine(const char* aLine, const char** aAtom, std::string* aValue) {
  std::string line = aLine ? aLine : "";
  size_t sep = line.find(':');
  if (sep == std::string::npos) sep = line.find(' ');
  if (sep == std::string::npos) sep = line.find('\t');
  if (sep == std::string::npos) sep = line.find('=');
  if (sep == std::string::npos || sep == 0) return true;
  const char* atom = ResolveLocal(line.substr(0, sep));
  std::string value = line.substr(sep + 1);
  bool rv = true;
  std::string before;
  if (atom == CRtHttpAtomList::Content_Length && GetHeader(atom, before) && before != Trimmed(value))
    m_bLengthConflict = true;
  if (atom) rv = SetHeader(atom, value);
  if (aAtom) *aAtom = atom;
  if (aValue) *aValue = value;
  return rv;
}

bool CRtHttpHeaderArray::ParseLine(const std::string& aLine) {
  if (m_bHaveAllHeaders) {
    RT_ASSERT_LOG_("!m_bHaveAllHeaders");
    return true;
  }
  if (aLine.size() < 2 || aLine[aLine.size() - 2] != '\r' || aLine[aLine.size() - 1] != '\n') {
    RT_ERROR_TRACE_THIS("CRtHttpHeaderArray::ParseLine, not a line. aLine=" << aLine);
    return false;
  }
  std::string line = aLine.substr(0, aLine.size() - 2);
  if (!line.empty()) {
    if (++m_nLines > kMaxHeaderLines + 1) {
      RT_ERROR_TRACE_THIS("CRtHttpHeaderArray::ParseLine, too many lines. count=" << m_nLines);
      return false;
    }
    if (m_bHaveFirstLine) return ParseHeaderLine(line.c_str(), nullptr, nullptr);
    if (!ParseFirstLine_t(line.c_str())) return false;
    m_bHaveFirstLine = true;
    return true;
  }
  if (!m_bHaveFirstLine) {
    RT_ERROR_TRACE_THIS("CRtHttpHeaderArray::ParseLine, no first line!");
    return false;
  }
  int64_t length = -1;
  if (m_bCheckContentLength && GetFramingContentLength(length) && length > m_nMaxContentLength) {
    RT_WARNING_TRACE_THIS("CRtHttpHeaderArray::ParseLine, content too long! length="
                          << length << " max=" << m_nMaxContentLength);
    return false;
  }
  m_bHaveAllHeaders = true;
  return true;
}

bool CRtHttpRequestHead::Clear() {
  m_bCheckContentLength = false;
  m_pMethod = nullptr;
  m_nVersion = 0;
  m_strPath.clear();
  return CRtHttpHeaderArray::Clear();
}

bool CRtHttpRequestHead::ParseFirstLine_t(const char* aLine) {
  std::string line = aLine ? aLine : "";
  size_t sp = line.find(' ');
  if (sp == std::string::npos) {
    m_pMethod = nullptr;
    RT_ERROR_TRACE_THIS("CRtHttpRequestHead::ParseFirstLine_t, unknow method. aLine=" << line);
    return false;
  }
  m_pMethod = ResolveLocal(line.substr(0, sp));
  // Every received request's body is bounded, whatever its method: the server keeps it whole.
  m_bCheckContentLength = true;
  if (!m_pMethod) {
    RT_ERROR_TRACE_THIS("CRtHttpRequestHead::ParseFirstLine_t, unknow method. aLine=" << line);
    return false;
  }
  size_t sp2 = line.find(' ', sp + 1);
  if (sp2 == std::string::npos || sp2 == sp + 1) {
    RT_ERROR_TRACE_THIS("CRtHttpRequestHead::ParseFirstLine_t, aLine=" << line);
    return false;
  }
  m_strPath = line.substr(sp + 1, sp2 - sp - 1);
  std::string version = line.substr(sp2 + 1);
  if (strcasecmp(version.c_str(), "HTTP/1.1") == 0) {
    m_nVersion = 11;
  } else if (strcasecmp(version.c_str(), "HTTP/1.0") == 0) {
    m_nVersion = 10;
  } else {
    RT_ERROR_TRACE_THIS("CRtHttpRequestHead::ParseFirstLine_t, unknow HTTP version. aLine=" << line);
    return false;
  }
  return true;
}

bool CRtHttpRequestHead::SetMethod(const char* aMethodAtom) {
  if (!IsMethodAtom(aMethodAtom)) return false;
  m_pMethod = aMethodAtom;
  return true;
}

std::string CRtHttpRequestHead::GetHeadText() const {
  std::string s;
  s.reserve(256);
  s += m_pMethod ? m_pMethod : "";
  s += " ";
  s += m_strPath;
  s += " HTTP/";
  if (m_nVersion == 10) {
    s += "1.0";
  } else if (m_nVersion == 11) {
    s += "1.1";
  } else {
    RT_ASSERT_LOG_("false");
  }
  s += "\r\n";
  AppendHeaderLines(s);
  return s;
}

bool CRtHttpResponseHead::Clear() {
  m_nVersion = 0;
  m_nStatus = -1;
  m_strReason.clear();
  return CRtHttpHeaderArray::Clear();
}

bool CRtHttpResponseHead::ParseFirstLine_t(const char* aLine) {
  std::string line = aLine ? aLine : "";
  if (line.size() < 4 || strncasecmp(line.c_str(), "HTTP", 4) != 0) {
    RT_ERROR_TRACE_THIS("CRtHttpResponseHead::ParseFirstLine_t, no HTTP ahead. aLine=" << line);
    return false;
  }
  size_t statusAt = 5;
  if (line.size() > 4 && line[4] == '/') {
    std::string v = line.substr(5, 3);
    if (v == "1.0") {
      m_nVersion = 10;
    } else if (v == "1.1") {
      m_nVersion = 11;
    } else {
      RT_ERROR_TRACE_THIS("CRtHttpResponseHead::ParseFirstLine_t, unknow HTTP version. aLine=" << line.substr(5));
      return false;
    }
    statusAt = 9;
  } else {
    m_nVersion = 10;
  }
  // A line that ends before its status gets status 0 and an empty reason.
  if (statusAt >= line.size()) {
    m_nStatus = 0;
    m_strReason.clear();
    return true;
  }
  std::string status = line.substr(statusAt);
  m_nStatus = atoi(status.c_str());
  size_t sp = status.find(' ');
  // Mended: a status line without a reason gets an empty one.
  m_strReason = sp == std::string::npos ? std::string() : status.substr(sp + 1);
  return true;
}

int CRtHttpResponseHead::GetContentLength() const {
  if (m_nStatus == 204 || m_nStatus == 205 || m_nStatus == 304) return 0;
  return CRtHttpHeaderArray::GetContentLength();
}

std::string CRtHttpResponseHead::GetHeadText() const {
  std::string s;
  s.reserve(256);
  s += "HTTP/";
  if (m_nVersion == 10) {
    s += "1.0 ";
  } else if (m_nVersion == 11) {
    s += "1.1 ";
  } else {
    RT_ASSERT_LOG_("false");
  }
  s += std::to_string(m_nStatus);
  s += " ";
  s += m_strReason;
  s += "\r\n";
  AppendHeaderLines(s);
  return s;
}
