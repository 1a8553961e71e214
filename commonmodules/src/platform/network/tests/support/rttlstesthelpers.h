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
#include <cstdio>
#include <filesystem>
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
