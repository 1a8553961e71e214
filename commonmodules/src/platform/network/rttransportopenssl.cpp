#include "rttransportopenssl.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "rtlog.h"
#include "rtthread.h"
#include "rttrace.h"

namespace {

std::recursive_mutex& CertMutex() {
  static std::recursive_mutex s_mutex;
  return s_mutex;
}
std::map<std::string, std::pair<std::string, std::string>>& CertMap() {
  static std::map<std::string, std::pair<std::string, std::string>> s_map;
  return s_map;
}
std::string& DefaultServerName() {
  static std::string s_name;
  return s_name;
}
std::string& ProgramDirOverride() {
  static std::string s_dir;
  return s_dir;
}

struct CertEntry {
  std::string serverName, cert, key;
};

std::string IndexedKey(const char* aBase, int aIndex) {
  return aIndex == 0 ? std::string(aBase) : std::string(aBase) + std::to_string(aIndex);
}

bool GetCertPath(std::vector<CertEntry>& aEntries) {
  int count = GetConfigInt("SSL", "certCount");
  if (count < 1) count = 1;
  for (int i = 0; i < count; ++i) {
    char name[1024] = {}, cert[1024] = {}, key[1024] = {};
    std::string k = IndexedKey("servername", i);
    if (!GetConfigString("SSL", k.c_str(), name, sizeof(name))) {
      RT_ERROR_TRACE("GetCertPath, get SSL servername failed,key:" << k);
      return false;
    }
    k = IndexedKey("cert", i);
    if (!GetConfigString("SSL", k.c_str(), cert, sizeof(cert))) {
      RT_ERROR_TRACE("GetCertPath, get SSL cert file path failed,key:" << k);
      return false;
    }
    k = IndexedKey("key", i);
    if (!GetConfigString("SSL", k.c_str(), key, sizeof(key))) {
      RT_ERROR_TRACE("GetCertPath, get SSL key file path failed,key:" << k);
      return false;
    }
    if (!*name || !*cert || !*key) {
      RT_ERROR_TRACE("GetCertPath, cert:" << cert << ",key:" << key << ",serverName:" << name);
      return false;
    }
    aEntries.push_back({name, cert, key});
    if (i == 0) DefaultServerName() = name;
  }
  return true;
}

// Copies a file; the target is never followed through a link and gets aMode (owner-only for keys).
bool CopyFile(const std::string& aSource, const std::string& aTarget, mode_t aMode) {
  int in = ::open(aSource.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    RT_ERROR_TRACE("copyFile, Fail to open source:" << aSource);
    return false;
  }
  int out = ::open(aTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, aMode);
  if (out < 0) {
    RT_ERROR_TRACE("copyFile, Fail to open target:" << aTarget);
    ::close(in);
    return false;
  }
  bool ok = ::fchmod(out, aMode) == 0;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof(buf));
    if (n == 0) break;
    if (n < 0 || ::write(out, buf, static_cast<size_t>(n)) != n) {
      RT_ERROR_TRACE("copyFile, exception:" << strerror(errno));
      ok = false;
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  return ok;
}

bool IsIpLiteral(const std::string& aHost) {
  unsigned char buf[16];
  return RtInetPton(AF_INET, aHost.c_str(), buf) == 1 || RtInetPton(AF_INET6, aHost.c_str(), buf) == 1;
}

void IgnoreSigpipeOnce() {
  // The library writes to the socket with write(): a peer that is gone must give EPIPE, not a signal.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  });
}


// Client contexts, one per trust configuration. The default verify paths follow SSL_CERT_FILE and
// SSL_CERT_DIR; loading that store costs far more than a handshake, so each configuration's
// context is built once and every client transport takes a reference to it. A configuration is
// the two paths together with what identifies their content (size, modification time and file
// identity of the trust file; the folder's modification time, which changes when a file is added
// or removed): a trust file rewritten in place gets a fresh context at the next connection, while
// transports made before keep the context they took. Nothing changes a client context after it is
// built, so sharing it across threads is safe.
class ClientContexts {
 public:
  ~ClientContexts() {
    for (auto& kv : m_contexts) SSL_CTX_free(kv.second.ctx);
  }
  // A new reference to the context of the current configuration, or null.
  SSL_CTX* Take(const void* aLogThis) {
    const char* file = getenv("SSL_CERT_FILE");
    const char* dir = getenv("SSL_CERT_DIR");
    std::string filePath = file ? file : X509_get_default_cert_file();
    std::string dirPath = dir ? dir : X509_get_default_cert_dir();
    std::string key = filePath + '\n' + dirPath;
    std::string content = Identity(filePath, true) + '\n' + Identity(dirPath, false);
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& e = m_contexts[key];
    if (!e.ctx || e.content != content) {
      SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
      if (!ctx) return nullptr;
      SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
      SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
      SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
      if (SSL_CTX_set_default_verify_paths(ctx) != 1)
        RtLogSslError("CRtTransportOpenSsl::InitSsl_i, SSL_CTX_set_default_verify_paths() failed!", aLogThis);
      if (e.ctx) SSL_CTX_free(e.ctx);  // transports that took it keep their own reference
      e.ctx = ctx;
      e.content = content;
    }
    SSL_CTX_up_ref(e.ctx);
    return e.ctx;
  }

 private:
  struct Entry {
    SSL_CTX* ctx = nullptr;
    std::string content;
  };
  // What tells one content of the path from another; empty when it does not exist.
  static std::string Identity(const std::string& aPath, bool aWithSize) {
    struct stat st {};
    if (aPath.empty() || ::stat(aPath.c_str(), &st) != 0) return std::string();
    std::string id = std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
                     std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
    if (aWithSize) id += ':' + std::to_string(st.st_size);
    return id;
  }
  std::mutex m_mutex;
  std::map<std::string, Entry> m_contexts;
};

ClientContexts& SharedClientContexts() {
  static ClientContexts s_contexts;
  return s_contexts;
}

}  // namespace

void RtLogSslError(const char* aFuncName, const void* aTransport) {
  if (!aFuncName) {
    RT_ASSERT_LOG_("aFuncName");
    aFuncName = "";
  }
  const char* file = nullptr;
  int line = 0;
  unsigned long err = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr);
  if (err) {
    char text[512];
    ERR_error_string_n(err, text, sizeof(text));
    RT_ERROR_TRACE(aFuncName << " ssl err_str=" << text << ",file:" << (file ? file : "") << ":" << line
                             << " this=" << aTransport);
  } else {
    RT_ERROR_TRACE(aFuncName << " this=" << aTransport);
  }
}

CRtTransportOpenSsl::CRtTransportOpenSsl(CRtThread* aThread) : CRtTransportTcp(aThread) {}

CRtTransportOpenSsl::~CRtTransportOpenSsl() {
  Close_t(RT_OK);
  RT_DEBUG_TRACE_THIS("CRtTransportOpenSsl::~CRtTransportOpenSsl");
}

void CRtTransportOpenSsl::SetProgramDir(const std::string& aDir) {
  std::lock_guard<std::recursive_mutex> lock(CertMutex());
  ProgramDirOverride() = aDir;
  if (!aDir.empty() && aDir.back() != '/') ProgramDirOverride() += '/';
}

std::string CRtTransportOpenSsl::GetProgramDir() {
  std::lock_guard<std::recursive_mutex> lock(CertMutex());
  if (!ProgramDirOverride().empty()) return ProgramDirOverride();
  std::string dir = GetModuleDir();
  if (dir.empty()) dir = ".";
  return dir + "/";
}

int CRtTransportOpenSsl::InitSsl(uint32_t aType, int aRole) {
  if (m_pSsl) RT_ASSERT_LOG_("!m_pSsl");
  m_Type = aType;
  if (m_Type != CRtConnectionManager::CTYPE_SSL_DIRECT && m_Type != CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY)
    RT_ASSERT_LOG_("m_Type == CRtConnectionManager::CTYPE_SSL_DIRECT || m_Type == "
                   "CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY");
  m_role = aRole;
  if (InitSsl_i(aRole) != 0) {
    RT_ERROR_TRACE_THIS("CRtTransportOpenSsl::InitSsl InitSsl_i failed!");
    return -1;
  }
  if (!VerifyCert(aRole, std::string())) {
    RT_ERROR_TRACE_THIS("CRtTransportOpenSsl::InitSsl VerifyCert failed!");
    return -1;
  }
  if (CreateSsl() != 0) {
    RT_ERROR_TRACE_THIS("CRtTransportOpenSsl::InitSsl CreateSsl failed!");
    return -1;
  }
  return 0;
}

int CRtTransportOpenSsl::InitSsl_i(int aRole) {
  if (m_pSsl) RT_ASSERT_LOG_("!m_pSsl");
  if (m_pSslCtx) return 0;
  IgnoreSigpipeOnce();
  if (aRole == ROLE_CLIENT) {
    m_pSslCtx = SharedClientContexts().Take(this);
    return m_pSslCtx ? 0 : -1;
  }
  m_pSslCtx = SSL_CTX_new(TLS_server_method());
  if (!m_pSslCtx) return -1;
  SSL_CTX_set_mode(m_pSslCtx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_mode(m_pSslCtx, SSL_MODE_ENABLE_PARTIAL_WRITE);
  SSL_CTX_set_min_proto_version(m_pSslCtx, TLS1_2_VERSION);
  return 0;
}

int CRtTransportOpenSsl::CreateSsl() {
  m_pSsl = SSL_new(m_pSslCtx);
  if (!m_pSsl) return -1;
  if (m_role != ROLE_CLIENT) return 0;
  std::string host = m_expectedHost;
  if (host.empty()) {
    // No name was asked for: the certificate must name the address connected to.
    CRtInetAddr peer;
    if (RT_SUCCEEDED(CRtTransportTcp::GetOption(RT_OPT_TRANSPORT_PEER_ADDR, &peer))) host = peer.GetIpDisplayName();
  }
  if (host.empty()) {
    RT_ERROR_TRACE_THIS("CRtTransportOpenSsl::CreateSsl, no host to verify");
    SSL_free(m_pSsl);
    m_pSsl = nullptr;
    return -1;
  }
  bool ok;
  if (IsIpLiteral(host)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSsl), host.c_str()) == 1;
  } else {
    ok = SSL_set1_host(m_pSsl, host.c_str()) == 1 && SSL_set_tlsext_host_name(m_pSsl, host.c_str()) == 1;
  }
  if (!ok) {
    RtLogSslError("CRtTransportOpenSsl::CreateSsl, setting the expected host failed!", this);
    SSL_free(m_pSsl);
    m_pSsl = nullptr;
    return -1;
  }
  return 0;
}

bool CRtTransportOpenSsl::LoadCert(const std::string& aCert, const std::string& aKey) {
  if (SSL_CTX_use_certificate_chain_file(m_pSslCtx, aCert.c_str()) != 1) {
    RtLogSslError(("CRtTransportOpenSsl::LoadCert, SSL_CTX_use_certificate_file failed!" + aCert).c_str(), this);
    return false;
  }
  if (SSL_CTX_use_PrivateKey_file(m_pSslCtx, aKey.c_str(), SSL_FILETYPE_PEM) != 1) {
    RtLogSslError(("CRtTransportOpenSsl::LoadCert,SSL_CTX_use_PrivateKey_file failed!" + aKey).c_str(), this);
    return false;
  }
  return true;
}

bool CRtTransportOpenSsl::VerifyCert(int aRole, const std::string& aName) {
  if (aRole == ROLE_CLIENT || !m_pSslCtx) return true;
  SSL_CTX* oldCtx = m_pSslCtx;
  size_t mapSize;
  {
    std::lock_guard<std::recursive_mutex> lock(CertMutex());
    auto& map = CertMap();
    mapSize = map.size();
    std::string dir = GetProgramDir();
    if (mapSize > 1) {
      std::string name = aName.empty() ? DefaultServerName() : aName;
      if (name != m_curServerName) {
        auto it = map.find(name);
        if (it != map.end()) {
          if (!m_curServerName.empty()) {
            RT_INFO_TRACE_THIS("CRtTransportOpenSsl::VerifyCert switch cert from " << m_curServerName << " to:" << name);
            // The session keeps its own reference to the old context.
            SSL_CTX_free(m_pSslCtx);
            m_pSslCtx = nullptr;
            if (InitSsl_i(ROLE_SERVER) != 0) {
              RT_ERROR_TRACE_THIS("CRtTransportOpenSsl::VerifyCert re-create ssl ctx failed");
              return false;
            }
          }
          m_curServerName = name;
          if (!LoadCert(it->second.first, it->second.second)) return false;
        } else {
          RT_WARNING_TRACE_THIS("CRtTransportOpenSsl::VerifyCert not found certs for name" << name
                                << ",using default certs");
          if (!LoadCert(dir + "server.pem", dir + "server.key")) return false;
        }
      }
    } else {
      m_curServerName = aName;
      if (!LoadCert(dir + "server.pem", dir + "server.key")) return false;
    }
  }
  if (SSL_CTX_check_private_key(m_pSslCtx) != 1) {
    RtLogSslError("CRtTransportOpenSsl::VerifyCert, SSL_CTX_check_private_key() failed!", this);
    return false;
  }
  if (mapSize > 1) {
    SSL_CTX_set_tlsext_servername_callback(m_pSslCtx, &CRtTransportOpenSsl::ServerNameCallback);
    SSL_CTX_set_tlsext_servername_arg(m_pSslCtx, this);
    if (m_pSsl && m_pSslCtx != oldCtx) {
      RT_INFO_TRACE_THIS("CRtTransportOpenSsl::VerifyCert,old ssl ctx(" << static_cast<const void*>(oldCtx)
                         << "), set new Ssl Ctx(" << static_cast<const void*>(m_pSslCtx) << ") to SSL("
                         << static_cast<const void*>(m_pSsl) << ")");
      SSL_set_SSL_CTX(m_pSsl, m_pSslCtx);
    }
  }
  return true;
}

int CRtTransportOpenSsl::ServerNameCallback(SSL* aSsl, int*, void* aArg) {
  if (!aSsl) {
    RT_WARNING_TRACE("CRtTransportOpenSsl::ServerNameCallback, sll == null,arg:" << aArg);
    return SSL_TLSEXT_ERR_NOACK;
  }
  const char* name = SSL_get_servername(aSsl, TLSEXT_NAMETYPE_host_name);
  if (name && *name) {
    RT_INFO_TRACE("CRtTransportOpenSsl::ServerNameCallback, serverName:" << name << ",transport:" << aArg);
    if (aArg) static_cast<CRtTransportOpenSsl*>(aArg)->VerifyCert(ROLE_SERVER, name);
  }
  return SSL_TLSEXT_ERR_NOACK;
}

RtResult CRtTransportOpenSsl::RefreshCerts() {
  std::vector<CertEntry> entries;
  std::lock_guard<std::recursive_mutex> lock(CertMutex());
  if (!GetCertPath(entries)) return RT_ERROR_FAILURE;
  auto& map = CertMap();
  map.clear();
  std::string dir = GetProgramDir();
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string base = dir + (i == 0 ? std::string("server") : "server" + std::to_string(i));
    std::string pem = base + ".pem", key = base + ".key";
    if (!CopyFile(entries[i].cert, pem, 0644)) {
      RT_ERROR_TRACE("RefreshCerts failed, " << entries[i].cert << " to " << pem);
      return RT_ERROR_FAILURE;
    }
    if (!CopyFile(entries[i].key, key, 0600)) {
      RT_ERROR_TRACE("RefreshCerts failed, " << entries[i].key << " to " << key);
      return RT_ERROR_FAILURE;
    }
    RT_INFO_TRACE("RefreshCerts, serverName:" << entries[i].serverName << ",cert:" << pem << ",key:" << key);
    map[entries[i].serverName] = {pem, key};
  }
  return RT_OK;
}

RtResult CRtTransportOpenSsl::OpenWithSink(IRtTransportSink* aSink) {
  RT_INFO_TRACE_THIS("CRtTransportOpenSsl::OpenWithSink called, begin");
  return CRtTransportTcp::OpenWithSink(aSink);
}

int CRtTransportOpenSsl::TryAccept(RT_HANDLE aFd) {
  if (!m_bSessionAttached) {
    SSL_set_fd(m_pSsl, static_cast<int>(aFd == RT_INVALID_HANDLE ? m_socket.GetHandle() : aFd));
    m_bSessionAttached = true;
  }
  ERR_clear_error();
  int rv = SSL_accept(m_pSsl);
  if (rv == 1) return 1;
  int err = SSL_get_error(m_pSsl, rv);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_X509_LOOKUP) {
    RT_DEBUG_TRACE_THIS("CRtTransportOpenSsl::OnInput ssl_accept retry");
    if (err == SSL_ERROR_WANT_WRITE) {
      // The answer did not fit the socket, and the client waits for it: no input comes before
      // it is sent. The handshake goes on once the socket can take more (OnOutput).
      m_bReadWantsWrite = true;
      RegisterReadWrite();
    }
    return -1;
  }
  RT_INFO_TRACE_THIS("CRtTransportOpenSsl::TryAccept , reterr:" << err);
  return 0;
}

int CRtTransportOpenSsl::OnInput(RT_HANDLE aFd) {
  if (!m_pSsl) return -1;
  if (m_pAcceptorSink && !m_bAccepted) {
    int ok = TryAccept(aFd);
    if (ok < 0) return 0;
    RT_DEBUG_TRACE_THIS("CRtTransportOpenSsl::OnInput ssl_accept rt=" << ok);
    if (ok) m_bAccepted = true;
    m_pAcceptorSink->OnConnectIndication(ok ? RT_OK : RT_ERROR_FAILURE, this, nullptr);
    if (!ok) return 0;
    if (!m_pSsl) return 0;
  }
  char buf[8192];
  for (;;) {
    std::memset(buf, 0, sizeof(buf));
    ERR_clear_error();
    int n = SSL_read(m_pSsl, buf, sizeof(buf));
    int err = SSL_get_error(m_pSsl, n);
    if (err == SSL_ERROR_NONE) {
      if (!m_pSink) {
        RT_ASSERT_LOG_("m_pSink");
      } else {
        CRtMessageBlock mb(static_cast<uint32_t>(n), buf, CRtMessageBlock::DONT_DELETE, static_cast<uint32_t>(n));
        m_pSink->OnReceive(mb, this);
      }
      if (!m_pSsl) return 0;  // the sink closed the transport
      continue;
    }
    if (err == SSL_ERROR_WANT_READ) {
      // A send that had to wait for the peer (a renegotiation under way) may go on once the
      // handshake is over: no write event tells the sender, as the socket never filled.
      if (m_bWriteWantsRead && !SSL_in_init(m_pSsl)) {
        m_bWriteWantsRead = false;
        CRtAutoPtr<CRtTransportOpenSsl> self(this);
        CRtTransportTcp::OnOutput(aFd);
      }
      return -2;
    }
    if (err == SSL_ERROR_WANT_WRITE) {
      // The session must send before it reads on, and the socket is full: read again once it
      // can take more.
      if (!m_bReadWantsWrite)
        RT_INFO_TRACE_THIS("CRtTransportOpenSsl::OnInput, SSL_read waits for the socket to take more");
      m_bReadWantsWrite = true;
      RegisterReadWrite();
      return -2;
    }
    std::string text = "CCRtTransportOpenSsl::OnInput,SSL_read,fd:" + std::to_string(SSL_get_fd(m_pSsl)) +
                       ",err:" + std::to_string(err) + ",status:" + std::to_string(n);
    RtLogSslError(text.c_str(), this);
    return -1;
  }
}

int CRtTransportOpenSsl::OnOutput(RT_HANDLE aFd) {
  if (m_bReadWantsWrite && m_pSsl) {
    m_bReadWantsWrite = false;
    CRtAutoPtr<CRtTransportOpenSsl> self(this);
    if (OnInput(aFd) == -1) return -1;  // the reactor ends the connection, as after a read
    if (!m_pSsl) return 0;
  }
  return CRtTransportTcp::OnOutput(aFd);
}

RtResult CRtTransportOpenSsl::SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t, bool, uint64_t) {
  if (m_socket.GetHandle() == RT_INVALID_HANDLE) return RT_ERROR_NOT_AVAILABLE;
  if (!m_pSsl) {
    RT_ASSERT_LOG_("NULL != m_pSsl");
    return RT_ERROR_NOT_INITIALIZED;
  }
  uint32_t dwSend = aData.GetChainedLength();
  const char* pszSend = nullptr;
  char local[8192];
  std::vector<char> heap;
  if (!aData.GetNext()) {
    pszSend = aData.GetTopLevelReadPtr();
  } else {
    char* dst = local;
    if (dwSend > sizeof(local) - 1) {
      heap.resize(dwSend + 1);
      dst = heap.data();
    }
    char* pszCopy = dst;
    for (CRtMessageBlock* mb = &aData; mb; mb = mb->GetNext()) {
      uint32_t len = mb->GetTopLevelLength();
      if (len) std::memcpy(pszCopy, mb->GetTopLevelReadPtr(), len);
      pszCopy += len;
    }
    if (dwSend != static_cast<uint32_t>(pszCopy - dst)) RT_ASSERT_LOG_("dwSend == (DWORD)(pszCopy - pszSend)");
    pszSend = dst;
  }
  ERR_clear_error();
  uint32_t written = 0;
  while (written < dwSend) {
    int n = SSL_write(m_pSsl, pszSend + written, static_cast<int>(dwSend - written));
    int err = SSL_get_error(m_pSsl, n);
    if (err == SSL_ERROR_NONE) {
      if (n < 0) return RT_ERROR_NETWORK_SOCKET_ERROR;
      if (n == 0) break;
      written += static_cast<uint32_t>(n);
      continue;
    }
    if (err == SSL_ERROR_WANT_READ) {
      m_bWriteWantsRead = true;  // OnSend follows the read that lets it go on
      break;
    }
    if (err == SSL_ERROR_WANT_WRITE) break;
    if (err == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EINTR)) break;
    std::string text = "CCRtTransportOpenSsl::SendData,SSL_write,fd:" + std::to_string(SSL_get_fd(m_pSsl)) +
                       ",err:" + std::to_string(err) + ",status:" + std::to_string(n);
    RtLogSslError(text.c_str(), this);
    return RT_ERROR_NETWORK_SOCKET_ERROR;
  }
  if (written == dwSend) {
    if (aDestroy) aData.DestroyChained();
    return RT_OK;
  }
  if (written) aData.AdvanceChainedReadPtr(written);
  RegisterReadWrite();
  m_bNeedOnSend = true;
  return RT_ERROR_PARTIAL_DATA;
}

RtResult CRtTransportOpenSsl::GetOption(uint32_t aCommand, void* aArg) {
  if (aCommand == RT_OPT_TRANSPORT_KIND) {
    *static_cast<uint32_t*>(aArg) = m_Type;
    return RT_OK;
  }
  return CRtTransportTcp::GetOption(aCommand, aArg);
}

RtResult CRtTransportOpenSsl::Close_t(RtResult aReason) {
  if (m_pSsl) {
    if (m_socket.GetHandle() != RT_INVALID_HANDLE) SSL_shutdown(m_pSsl);
    SSL_free(m_pSsl);
    m_pSsl = nullptr;
  }
  if (m_pSslCtx) {
    SSL_CTX_free(m_pSslCtx);
    m_pSslCtx = nullptr;
  }
  return CRtTransportTcp::Close_t(aReason);
}
