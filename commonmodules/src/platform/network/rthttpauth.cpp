#include "rthttpauth.h"

#include <windows.h>

#include <mutex>

#include <openssl/rand.h>
#include <strings.h>

#include <cstdio>

#include "rtbase.h"
#include "rthttpchannel.h"
#include "rthttpurl.h"
#include "rtlog.h"

IRtHttpAuthenticator* IRtHttpAuthenticator::GetAuthenticatorFromScheme(const std::string& aScheme) {
  if (strcasecmp(aScheme.c_str(), "Basic") == 0) {
    RT_INFO_TRACE("IRtHttpAuthenticator::GetAuthenticatorFromScheme, Basic");
    return new CRtHttpBasicAuth();
  }
  if (strcasecmp(aScheme.c_str(), "Digest") == 0) {
    RT_INFO_TRACE("IRtHttpAuthenticator::GetAuthenticatorFromScheme, Digest");
    return new CRtHttpDigestAuth();
  }
  if (strcasecmp(aScheme.c_str(), "NTLM") == 0) {
    RT_INFO_TRACE("IRtHttpAuthenticator::GetAuthenticatorFromScheme, NTLM");
    return new CRtHttpNTLMAuth();
  }
  return nullptr;
}

std::string IRtHttpAuthenticator::GetSchemeFromChallenge(const std::string& aChallenge) {
  size_t sp = aChallenge.find(' ');
  return sp == std::string::npos ? aChallenge : aChallenge.substr(0, sp);
}

std::string CRtHttpAuthSteps::GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge,
                                                  const char* aUsername, const char* aPassword) {
  if (HaveAuthenticateComplete()) {
    RT_ASSERT_LOG_("!HaveAuthenticateComplete()");
    return std::string();
  }
  std::string value = do_GenerateCredentials(aChannel, aChallenge, aUsername, aPassword);
  --m_dwStepsLeft;
  return value;
}

std::string CRtHttpBasicAuth::do_GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge,
                                                     const char* aUsername, const char* aPassword) {
  if (!aChannel || !aChallenge) {
    RT_ASSERT_LOG_("aChannel && aChallenge");
    return std::string();
  }
  RT_DEBUG_TRACE_THIS("CRtHttpBasicAuth::do_GenerateCredentials, Username=" << (aUsername ? aUsername : ""));
  if (!aUsername || !*aUsername) return std::string();
  if (strncasecmp(aChallenge, "Basic", 5) != 0) return std::string();
  std::string token = std::string(aUsername) + ":" + (aPassword ? aPassword : "");
  std::string encoded;
  Base64EncodeToString(reinterpret_cast<const unsigned char*>(token.data()), static_cast<int>(token.size()), encoded);
  return "Basic " + encoded;
}

namespace {

const char* g_pszTestClientNonce = nullptr;

std::string ToLowerHex(const unsigned char* aBytes, size_t aLen) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < aLen; ++i) {
    s += kHex[aBytes[i] >> 4];
    s += kHex[aBytes[i] & 0x0F];
  }
  return s;
}

void Md5(const std::string& aText, unsigned char aOut[16]) {
  MD5Digest(reinterpret_cast<const unsigned char*>(aText.data()), static_cast<int>(aText.size()), aOut);
}

std::string Md5Hex(const std::string& aText) {
  unsigned char d[16];
  Md5(aText, d);
  return ToLowerHex(d, 16);
}

// Sixteen hex characters from the system's random source.
std::string ClientNonce() {
  if (g_pszTestClientNonce) return g_pszTestClientNonce;
  unsigned char r[8] = {};
  if (RAND_bytes(r, sizeof(r)) != 1) return std::string();
  return ToLowerHex(r, sizeof(r));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool EqualWord(const std::string& aText, const char* aWord) { return strcasecmp(aText.c_str(), aWord) == 0; }

}  // namespace

void CRtHttpDigestAuth::SetClientNonceForTest(const char* aNonce) { g_pszTestClientNonce = aNonce; }

bool CRtHttpDigestAuth::ParseChallenge(const char* aChallenge, std::string& aRealm, std::string& aNonce,
                                       std::string& aOpaque, uint16_t& aAlgorithm, uint16_t& aQop) {
  aAlgorithm = ALGO_MD5;
  aQop = 0;
  if (!aChallenge) return false;
  const std::string c(aChallenge);
  if (c.size() > kMaxChallenge) return false;
  // The scheme word and one separator; a bare word has nothing to read.
  size_t p = 7;
  if (c.size() < p) return false;
  const size_t n = c.size();
  while (true) {
    while (p < n && (c[p] == ',' || IsSpace(c[p]))) ++p;
    if (p >= n) return true;
    size_t nameStart = p;
    while (p < n && !IsSpace(c[p]) && c[p] != '=') ++p;
    if (p >= n) return false;
    std::string name = c.substr(nameStart, p - nameStart);
    while (p < n && (IsSpace(c[p]) || c[p] == '=')) ++p;
    if (p >= n) return false;
    std::string value;
    if (c[p] == '"') {
      size_t q = c.find('"', p + 1);
      if (q == std::string::npos) return false;
      value = c.substr(p + 1, q - p - 1);
      p = q + 1;
    } else {
      size_t v = p;
      while (p < n && !IsSpace(c[p]) && c[p] != ',') ++p;
      value = c.substr(v, p - v);
    }
    if (EqualWord(name, "realm")) {
      aRealm += value;
    } else if (EqualWord(name, "nonce")) {
      aNonce += value;
    } else if (EqualWord(name, "opaque")) {
      aOpaque += value;
    } else if (EqualWord(name, "algorithm")) {
      aAlgorithm = ALGO_SPECIFIED;
      if (EqualWord(value, "MD5")) aAlgorithm |= ALGO_MD5;
      if (EqualWord(value, "MD5-sess")) aAlgorithm |= ALGO_MD5_SESS;
    } else if (EqualWord(name, "qop")) {
      size_t i = 0;
      while (i < value.size()) {
        while (i < value.size() && (IsSpace(value[i]) || value[i] == ',')) ++i;
        size_t s = i;
        while (i < value.size() && !IsSpace(value[i]) && value[i] != ',') ++i;
        std::string item = value.substr(s, i - s);
        if (EqualWord(item, "auth")) aQop |= QOP_AUTH;
        if (EqualWord(item, "auth-int")) aQop |= QOP_AUTH_INT;
      }
    }
  }
}

std::string CRtHttpDigestAuth::do_GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge,
                                                      const char* aUsername, const char* aPassword) {
  if (!aChannel || !aChallenge) {
    RT_ASSERT_LOG_("aChannel && aChallenge");
    return std::string();
  }
  RT_DEBUG_TRACE_THIS("CRtHttpDigestAuth::do_GenerateCredentials, Username=" << (aUsername ? aUsername : ""));
  if (!aUsername || !*aUsername) return std::string();
  if (strncasecmp(aChallenge, "Digest", 6) != 0) return std::string();
  CRtHttpUrl* url = nullptr;
  if (aChannel->GetUrl(url) != RT_OK || !url) return std::string();
  std::string uri = url->GetPath();
  url->ReleaseReference();
  std::string method;
  if (aChannel->GetRequestMethod(method) != RT_OK) return std::string();
  std::string realm, nonce, opaque;
  uint16_t algorithm = 0, qop = 0;
  if (!ParseChallenge(aChallenge, realm, nonce, opaque, algorithm, qop)) {
    RT_ERROR_TRACE_THIS("CRtHttpDigestAuth::::do_GenerateCredentials, ParseChallenge() failed!");
    return std::string();
  }
  qop &= ~QOP_AUTH_INT;
  if (!(algorithm & (ALGO_MD5 | ALGO_MD5_SESS))) {
    RT_ERROR_TRACE_THIS(
        "CRtHttpDigestAuth::::do_GenerateCredentials, unsupported algorithm requested by Digest authentication");
    return std::string();
  }
  ++m_nNonceCount;
  char nc[9];
  snprintf(nc, sizeof(nc), "%08x", m_nNonceCount);
  std::string cnonce = ClientNonce();
  if (cnonce.empty()) return std::string();
  std::string password = aPassword ? aPassword : "";
  unsigned char ha1[16];
  Md5(std::string(aUsername) + ":" + realm + ":" + password, ha1);
  bool sess = (algorithm & ALGO_MD5_SESS) && !(algorithm & ALGO_MD5);
  if (sess) Md5(std::string(reinterpret_cast<const char*>(ha1), 16) + ":" + nonce + ":" + cnonce, ha1);
  std::string hexA1 = ToLowerHex(ha1, 16);
  std::string hexA2 = Md5Hex(method + ":" + uri);
  std::string response = (qop & QOP_AUTH)
                             ? Md5Hex(hexA1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + hexA2)
                             : Md5Hex(hexA1 + ":" + nonce + ":" + hexA2);
  std::string v = "Digest username=\"" + std::string(aUsername) + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
                  "\", uri=\"" + uri + "\"";
  if (algorithm & ALGO_SPECIFIED) v += std::string(", algorithm=") + ((algorithm & ALGO_MD5_SESS) ? "MD5-sess" : "MD5");
  v += ", response=\"" + response + "\"";
  if (!opaque.empty()) v += ", opaque=\"" + opaque + "\"";
  if (qop & QOP_AUTH) v += std::string(", qop=auth, nc=") + nc + ", cnonce=\"" + cnonce + "\"";
  return v;
}

// ---- CRtHttpNTLMAuth ----

namespace {
typedef SECURITY_STATUS(WINAPI* FreeCredentialsHandleFn)(PCredHandle);
typedef SECURITY_STATUS(WINAPI* QuerySecurityPackageInfoAFn)(SEC_CHAR*, PSecPkgInfoA*);
typedef SECURITY_STATUS(WINAPI* AcquireCredentialsHandleAFn)(SEC_CHAR*, SEC_CHAR*, ULONG, void*, void*, SEC_GET_KEY_FN,
                                                             void*, PCredHandle, PTimeStamp);
typedef SECURITY_STATUS(WINAPI* FreeContextBufferFn)(void*);
typedef SECURITY_STATUS(WINAPI* InitializeSecurityContextAFn)(PCredHandle, PCtxtHandle, SEC_CHAR*, ULONG, ULONG, ULONG,
                                                              PSecBufferDesc, ULONG, PCtxtHandle, PSecBufferDesc,
                                                              ULONG*, PTimeStamp);
typedef SECURITY_STATUS(WINAPI* CompleteAuthTokenFn)(PCtxtHandle, PSecBufferDesc);
typedef SECURITY_STATUS(WINAPI* EnumerateSecurityPackagesAFn)(ULONG*, PSecPkgInfoA*);
typedef SECURITY_STATUS(WINAPI* DeleteSecurityContextFn)(PCtxtHandle);

struct SecurityLib {
  std::mutex mutex;
  HMODULE s_hSecurityLib = nullptr;
  FreeCredentialsHandleFn FreeCredentialsHandle = nullptr;
  QuerySecurityPackageInfoAFn QuerySecurityPackageInfoA = nullptr;
  AcquireCredentialsHandleAFn AcquireCredentialsHandleA = nullptr;
  FreeContextBufferFn FreeContextBuffer = nullptr;
  InitializeSecurityContextAFn InitializeSecurityContextA = nullptr;
  CompleteAuthTokenFn CompleteAuthToken = nullptr;
  EnumerateSecurityPackagesAFn EnumerateSecurityPackagesA = nullptr;
  DeleteSecurityContextFn DeleteSecurityContext = nullptr;
  uint32_t s_cbMaxToken = 0;
  char s_szComputerName[16] = {};
};

SecurityLib& Lib() {
  static SecurityLib* s_lib = new SecurityLib;  // the library stays loaded for the process
  return *s_lib;
}

template <class Fn>
Fn Resolve(HMODULE aLib, const char* aName) {
  return reinterpret_cast<Fn>(GetProcAddress(aLib, aName));
}
}  // namespace

bool CRtHttpNTLMAuth::InitAuthorizationHeader(const void* aWho) {
  SecurityLib& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (lib.s_hSecurityLib) return true;
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = 148;
  if (!GetVersionExA(&version)) return false;
  const char* lpszDLL;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    lpszDLL = "security.dll";
  } else if (version.dwPlatformId == 1) {  // the 9x family
    lpszDLL = "secur32.dll";
  } else {
    return false;
  }
  qev::sspi::registerModule();
  HMODULE h = LoadLibraryA(lpszDLL);
  if (!h) {
    RT_ERROR_TRACE("CRtHttpNTLMAuth::InitAuthorizationHeader, LoadLibrary failed! lpszDLL=" << lpszDLL
                   << " this=" << aWho);
    return false;
  }
  lib.FreeCredentialsHandle = Resolve<FreeCredentialsHandleFn>(h, "FreeCredentialsHandle");
  lib.QuerySecurityPackageInfoA = Resolve<QuerySecurityPackageInfoAFn>(h, "QuerySecurityPackageInfoA");
  lib.AcquireCredentialsHandleA = Resolve<AcquireCredentialsHandleAFn>(h, "AcquireCredentialsHandleA");
  lib.FreeContextBuffer = Resolve<FreeContextBufferFn>(h, "FreeContextBuffer");
  lib.InitializeSecurityContextA = Resolve<InitializeSecurityContextAFn>(h, "InitializeSecurityContextA");
  lib.CompleteAuthToken = Resolve<CompleteAuthTokenFn>(h, "CompleteAuthToken");
  lib.EnumerateSecurityPackagesA = Resolve<EnumerateSecurityPackagesAFn>(h, "EnumerateSecurityPackagesA");
  lib.DeleteSecurityContext = Resolve<DeleteSecurityContextFn>(h, "DeleteSecurityContext");
  if (!lib.FreeCredentialsHandle || !lib.QuerySecurityPackageInfoA || !lib.AcquireCredentialsHandleA ||
      !lib.FreeContextBuffer || !lib.InitializeSecurityContextA || !lib.EnumerateSecurityPackagesA) {
    RT_ERROR_TRACE("CRtHttpNTLMAuth::InitAuthorizationHeader, LoadLibrary failed! lpszDLL=" << lpszDLL
                   << " this=" << aWho);
    FreeLibrary(h);
    return false;
  }
  PSecPkgInfoA info = nullptr;
  char package[] = "NTLM";
  SECURITY_STATUS ss = lib.QuerySecurityPackageInfoA(package, &info);
  if (ss != SEC_E_OK) {
    RT_ERROR_TRACE("CRtHttpNTLMAuth::InitAuthorizationHeader, QuerySecurityPackageInfo failed! ss=" << ss
                   << " this=" << aWho);
    FreeLibrary(h);
    return false;
  }
  lib.s_cbMaxToken = info->cbMaxToken;
  lib.FreeContextBuffer(info);
  lib.s_hSecurityLib = h;
  return true;
}

void CRtHttpNTLMAuth::UnloadForTest() {
  SecurityLib& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (lib.s_hSecurityLib) FreeLibrary(lib.s_hSecurityLib);
  lib.s_hSecurityLib = nullptr;
}

CRtHttpNTLMAuth::~CRtHttpNTLMAuth() {
  SecurityLib& lib = Lib();
  // The context goes with the authenticator, as the credentials do.
  if (m_bHaveCtxt && lib.DeleteSecurityContext) lib.DeleteSecurityContext(&m_hCtxt);
  m_bHaveCtxt = false;
  if (m_bHaveCred && lib.FreeCredentialsHandle) lib.FreeCredentialsHandle(&m_hCred);
  m_bHaveCred = false;
}

std::string CRtHttpNTLMAuth::do_GenerateCredentials(IRtChannelHttpClient* aChannel, const char* aChallenge,
                                                    const char* aUsername, const char* aPassword) {
  if (!aChannel || !aChallenge || !aUsername) {
    RT_ASSERT_LOG_("aChannel && aChallenge && aUsername");
    return std::string();
  }
  RT_DEBUG_TRACE_THIS("CRtHttpNTLMAuth::do_GenerateCredentials, aUsername=" << aUsername
                      << " aChallenge=" << aChallenge);
  if (strncasecmp(aChallenge, "NTLM", 4) != 0) return std::string();
  if (!InitAuthorizationHeader(this)) return std::string();
  SecurityLib& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.s_szComputerName[0]) {
      DWORD size = sizeof(lib.s_szComputerName);
      GetComputerNameA(lib.s_szComputerName, &size);
    }
  }
  const char* token = aChallenge + 4;
  while (*token == ' ') ++token;
  std::string input;
  if (*token) Base64DecodeToString(token, input);

  if (m_bFirstStep) {
    std::string user = aUsername, domain, password = aPassword ? aPassword : "";
    SEC_WINNT_AUTH_IDENTITY_A identity{};
    bool haveIdentity = !user.empty();
    if (haveIdentity) {
      size_t slash = user.find('\\');
      if (slash != std::string::npos) {
        domain = user.substr(0, slash);
        user = user.substr(slash + 1);
      } else {
        domain = lib.s_szComputerName;
      }
      identity.User = reinterpret_cast<unsigned char*>(&user[0]);
      identity.UserLength = static_cast<ULONG>(user.size());
      identity.Domain = reinterpret_cast<unsigned char*>(&domain[0]);
      identity.DomainLength = static_cast<ULONG>(domain.size());
      if (aPassword) {
        identity.Password = reinterpret_cast<unsigned char*>(&password[0]);
        identity.PasswordLength = static_cast<ULONG>(password.size());
      }
      identity.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    }
    char package[] = "NTLM";
    TimeStamp expiry;
    SECURITY_STATUS ss = lib.AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                                       haveIdentity ? &identity : nullptr, nullptr, nullptr,
                                                       &m_hCred, &expiry);
    password.assign(password.size(), '\0');
    if (ss != SEC_E_OK) {
      RT_ERROR_TRACE_THIS("CRtHttpNTLMAuth::do_GenerateCredentials, AcquireCredentialsHandle failed! ss=" << ss);
      return std::string();
    }
    m_bHaveCred = true;
    m_cbMaxToken = lib.s_cbMaxToken;
  } else if (input.empty()) {
    return std::string();
  }

  std::string out(m_cbMaxToken, '\0');
  SecBuffer outBuf{m_cbMaxToken, SECBUFFER_TOKEN, &out[0]};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuf};
  SecBuffer inBuf{static_cast<ULONG>(input.size()), SECBUFFER_TOKEN, &input[0]};
  SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuf};
  ULONG attrs = 0;
  TimeStamp expiry;
  char target[] = "InetSvcs";
  SECURITY_STATUS ss = lib.InitializeSecurityContextA(&m_hCred, m_bFirstStep ? nullptr : &m_hCtxt, target, 0, 0,
                                                      SECURITY_NATIVE_DREP, m_bFirstStep ? nullptr : &inDesc, 0,
                                                      &m_hCtxt, &outDesc, &attrs, &expiry);
  if (ss < 0) {
    RT_ERROR_TRACE_THIS("CRtHttpNTLMAuth::do_GenerateCredentials, InitializeSecurityContext failed! ss="
                        << (ss == SEC_E_LOGON_DENIED ? 1326 : ss));
    return std::string();
  }
  m_bHaveCtxt = true;
  if (ss == SEC_I_COMPLETE_NEEDED || ss == SEC_I_COMPLETE_AND_CONTINUE) {
    if (!lib.CompleteAuthToken) return std::string();
    ss = lib.CompleteAuthToken(&m_hCtxt, &outDesc);
    if (ss < 0) {
      RT_ERROR_TRACE_THIS("CRtHttpNTLMAuth::do_GenerateCredentials, CompleteAuthToken failed! ss=" << ss);
      return std::string();
    }
  }
  std::string value = "NTLM ";
  if (outBuf.cbBuffer) {
    std::string encoded;
    Base64EncodeToString(reinterpret_cast<const unsigned char*>(out.data()), static_cast<int>(outBuf.cbBuffer),
                         encoded);
    value += encoded;
  }
  m_bFirstStep = false;
  return value;
}
