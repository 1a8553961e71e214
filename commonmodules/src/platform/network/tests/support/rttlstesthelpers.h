// Certificates made at test start (a CA, server certificates, a rogue CA) and plain OpenSSL peers
// for the TLS transport tests.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

class TestPki {
 public:
  explicit TestPki(const std::string& aDir) : m_dir(aDir) {
    m_caKey = EVP_EC_gen("P-256");
    m_caCert = Make(m_caKey, "Qev Test CA", "", 0, 86400, nullptr, nullptr, true);
    WriteCert("ca.pem", m_caCert);
    m_rogueKey = EVP_EC_gen("P-256");
    m_rogueCert = Make(m_rogueKey, "Rogue CA", "", 0, 86400, nullptr, nullptr, true);
    WriteCert("rogue-ca.pem", m_rogueCert);
  }
  ~TestPki() {
    X509_free(m_caCert);
    EVP_PKEY_free(m_caKey);
    X509_free(m_rogueCert);
    EVP_PKEY_free(m_rogueKey);
  }
  // Writes <name>.pem (certificate) and <name>.key for a new key signed by the CA (or the rogue).
  void Issue(const std::string& aName, const std::string& aCn, const std::string& aSan, long aFromSec = -60,
             long aToSec = 86400, bool aRogue = false) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = Make(key, aCn.c_str(), aSan, aFromSec, aToSec, aRogue ? m_rogueKey : m_caKey,
                      aRogue ? m_rogueCert : m_caCert, false);
    WriteCert(aName + ".pem", cert);
    FILE* f = fopen(Path(aName + ".key").c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  std::string Path(const std::string& aFile) const { return m_dir + "/" + aFile; }

 private:
  X509* Make(EVP_PKEY* aKey, const char* aCn, const std::string& aSan, long aFrom, long aTo, EVP_PKEY* aSignKey,
             X509* aIssuer, bool aCa) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(++m_serial));
    X509_gmtime_adj(X509_getm_notBefore(x), aFrom);
    X509_gmtime_adj(X509_getm_notAfter(x), aTo);
    X509_set_pubkey(x, aKey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(aCn), -1, -1, 0);
    X509_set_issuer_name(x, aIssuer ? X509_get_subject_name(aIssuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, aIssuer ? aIssuer : x, x, nullptr, nullptr, 0);
    AddExt(x, &ctx, NID_basic_constraints, aCa ? "critical,CA:TRUE" : "CA:FALSE");
    if (aCa) AddExt(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!aSan.empty()) AddExt(x, &ctx, NID_subject_alt_name, aSan.c_str());
    X509_sign(x, aSignKey ? aSignKey : aKey, EVP_sha256());
    return x;
  }
  static void AddExt(X509* aX, X509V3_CTX* aCtx, int aNid, const char* aValue) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, aCtx, aNid, aValue);
    X509_add_ext(aX, ext, -1);
    X509_EXTENSION_free(ext);
  }
  void WriteCert(const std::string& aFile, X509* aCert) {
    FILE* f = fopen(Path(aFile).c_str(), "w");
    PEM_write_X509(f, aCert);
    fclose(f);
  }

  std::string m_dir;
  EVP_PKEY* m_caKey;
  X509* m_caCert;
  EVP_PKEY* m_rogueKey;
  X509* m_rogueCert;
  long m_serial = 0;
};

// The common name of the certificate a TLS session's peer presented.
inline std::string PeerCommonName(SSL* aSsl) {
  X509* cert = SSL_get1_peer_certificate(aSsl);
  if (!cert) return std::string();
  char cn[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof(cn));
  X509_free(cert);
  return cn;
}

inline std::string MakeTempDir(const char* aTag) {
  std::string tmpl = std::string("/tmp/qev_") + aTag + "_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  return buf.data();
}

inline void RemoveTree(const std::string& aDir) {
  std::error_code ec;
  std::filesystem::remove_all(aDir, ec);
}

// A filter BIO over a socket BIO, for the client side of a session under test. While holding, a
// write the socket cannot take whole is kept here and reported written, as a larger send buffer
// would: the socket is then full at a record boundary and the session keeps nothing of its own
// to send. Once holding ends, every write first sends what is kept; while the socket cannot take
// it all, the write is refused with a retry, a real would-block of the socket, so the socket's
// write event follows once the peer reads.
class HoldingBio {
 public:
  // The chain (this filter over a socket BIO that leaves aFd open), for SSL_set_bio. The chain
  // must be freed before this object.
  BIO* Make(int aFd) {
    BIO* filter = BIO_new(Method());
    BIO_set_data(filter, this);
    BIO_set_init(filter, 1);
    return BIO_push(filter, BIO_new_socket(aFd, BIO_NOCLOSE));
  }
  void Hold(bool aOn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = aOn;
  }
  size_t Held() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
  }
  // Waits until a write was refused (false after aTimeoutMs without one).
  bool WaitForRefusal(int aTimeoutMs = 20000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_refused.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [this] { return m_refusals > 0; });
  }

 private:
  static BIO_METHOD* Method() {
    static BIO_METHOD* s_method = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_FILTER, "holding filter");
      BIO_meth_set_write(m, [](BIO* b, const char* aData, int aLen) {
        return static_cast<HoldingBio*>(BIO_get_data(b))->Write(b, aData, aLen);
      });
      BIO_meth_set_read(m, [](BIO* b, char* aBuf, int aLen) {
        BIO_clear_retry_flags(b);
        int n = BIO_read(BIO_next(b), aBuf, aLen);
        BIO_copy_next_retry(b);
        return n;
      });
      BIO_meth_set_ctrl(m, [](BIO* b, int aCmd, long aNum, void* aPtr) {
        return static_cast<HoldingBio*>(BIO_get_data(b))->Ctrl(b, aCmd, aNum, aPtr);
      });
      return m;
    }();
    return s_method;
  }
  // Sends what is kept; true when nothing is left. Under m_mutex.
  bool Drain(BIO* aBio) {
    while (!m_held.empty()) {
      int n = BIO_write(BIO_next(aBio), m_held.data(), static_cast<int>(m_held.size()));
      if (n <= 0) return false;
      m_held.erase(0, static_cast<size_t>(n));
    }
    return true;
  }
  int Refuse(BIO* aBio) {
    ++m_refusals;
    m_refused.notify_all();
    BIO_set_retry_write(aBio);
    return -1;
  }
  int Write(BIO* aBio, const char* aData, int aLen) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BIO_clear_retry_flags(aBio);
    if (!Drain(aBio) && !m_holding) return Refuse(aBio);
    if (m_holding && !m_held.empty()) {
      m_held.append(aData, static_cast<size_t>(aLen));
      return aLen;
    }
    int n = BIO_write(BIO_next(aBio), aData, aLen);
    if (n == aLen) return n;
    if (n < 0 && !BIO_should_retry(BIO_next(aBio))) return n;
    size_t taken = n > 0 ? static_cast<size_t>(n) : 0;
    if (m_holding) {
      m_held.append(aData + taken, static_cast<size_t>(aLen) - taken);
      return aLen;
    }
    if (n > 0) return n;
    return Refuse(aBio);
  }
  long Ctrl(BIO* aBio, int aCmd, long aNum, void* aPtr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (aCmd == BIO_CTRL_FLUSH) {
      BIO_clear_retry_flags(aBio);
      if (!Drain(aBio)) return Refuse(aBio);
    }
    if (aCmd == BIO_CTRL_WPENDING) return static_cast<long>(m_held.size()) + BIO_ctrl(BIO_next(aBio), aCmd, aNum, aPtr);
    return BIO_ctrl(BIO_next(aBio), aCmd, aNum, aPtr);
  }

  std::mutex m_mutex;
  std::condition_variable m_refused;
  bool m_holding = false;
  std::string m_held;
  int m_refusals = 0;
};
