#include "rthttpauth.h"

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
