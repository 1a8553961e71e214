#include "quira/HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>

#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbControllerHelper.h"  // getQuiraDownloadMaxBytes
#include "rtevent.h"
#include "rteventqueue.h"
#include "rthttpchannel.h"
#include "rtthread.h"
#include "rtthreadmanager.h"

namespace quira {

namespace {

constexpr std::size_t kChunk = 8192;
constexpr RtResult kPartialData = 10013;
constexpr RtResult kDnsFailure = 20007;

// Process-wide domain-switch table (pairs live for the whole process).
std::mutex g_domainMutex;
std::map<std::pair<std::string, std::string>, bool> g_useBackDomain;

bool getOrAddPair(const std::string& d, const std::string& b) {
  std::lock_guard<std::mutex> lock(g_domainMutex);
  return g_useBackDomain.emplace(std::make_pair(d, b), false).first->second;
}

void setPair(const std::string& d, const std::string& b, bool v) {
  std::lock_guard<std::mutex> lock(g_domainMutex);
  g_useBackDomain[std::make_pair(d, b)] = v;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

template <class F>
class RunEvent final : public IRtEvent {
public:
  explicit RunEvent(F f) : m_f(std::move(f)) {}
  RtResult OnEventFire() override {
    m_f();
    return 0;
  }

private:
  F m_f;
};

template <class F>
IRtEvent* makeEvent(F f) {
  return new RunEvent<F>(std::move(f));
}

}  // namespace

bool UrlParts::parse(const std::string& url) {
  *this = UrlParts{};
  if (url.empty()) return false;
  std::size_t pos = 0;
  std::size_t colon = url.find("://");
  if (colon != std::string::npos && colon != 0) {
    scheme = url.substr(0, colon);
    pos = colon + 3;
  }
  while (pos < url.size() && url[pos] == ' ') ++pos;
  if (pos >= url.size()) return false;
  if (url[pos] == '[') {
    std::size_t close = url.find(']', pos);
    if (close == std::string::npos) return false;
    host = url.substr(pos + 1, close - pos - 1);
    pos = close + 1;
  } else {
    std::size_t end = url.find_first_of(":/?#", pos);
    if (end == std::string::npos) end = url.size();
    host = url.substr(pos, end - pos);
    pos = end;
  }
  if (pos < url.size() && url[pos] == ':') {
    std::size_t end = url.find_first_of("/?#", pos + 1);
    if (end == std::string::npos) end = url.size();
    port = url.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  if (pos < url.size() && url[pos] == '/') {
    std::size_t end = url.find_first_of("?#", pos);
    if (end == std::string::npos) end = url.size();
    path = url.substr(pos, end - pos);
    pos = end;
  }
  if (pos < url.size() && url[pos] == '?') {
    std::size_t end = url.find('#', pos);
    if (end == std::string::npos) end = url.size();
    query = url.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  if (pos < url.size() && url[pos] == '#') fragment = url.substr(pos + 1);
  return true;
}

const char* httpRedirectRefusal(const std::string& from, const std::string& location, int followed) {
  if (followed >= HttpRequest::kMaxRedirects) return "too many redirects";
  UrlParts to;
  UrlParts origin;
  const std::string toScheme = to.parse(location) ? lower(to.scheme) : std::string();
  const std::string fromScheme = origin.parse(from) ? lower(origin.scheme) : std::string();
  if (toScheme != "http" && toScheme != "https") return "not http or https";
  if (fromScheme == "https" && toScheme == "http") return "https to http";
  return nullptr;
}

bool httpUseBackDomain(const std::string& domain, const std::string& backDomain) {
  std::lock_guard<std::mutex> lock(g_domainMutex);
  auto it = g_useBackDomain.find(std::make_pair(domain, backDomain));
  return it != g_useBackDomain.end() && it->second;
}

class HttpRequest::Impl final : public IRtChannelSink, public std::enable_shared_from_this<HttpRequest::Impl> {
public:
  ~Impl() override {
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      m_onComplete = nullptr;
      m_onError = nullptr;
    }
    cleanup();
  }

  // IRtTransportSink / IRtChannelSink
  void OnReceive(CRtMessageBlock& data, IRtTransport*) override;
  void OnSend(IRtTransport*) override { sendBody(); }
  void OnDisconnect(RtResult reason, IRtTransport*) override;
  void OnConnect(RtResult result, IRtChannel*) override;

  bool request(const std::string& method, const std::string& url, std::string&& body);
  bool download(const std::string& method, const std::string& url, const std::string& body, const std::string& path);
  bool upload(const std::string& method, const std::string& url, const std::string& path);
  void close();
  void addHeader(const std::string& n, const std::string& v) { m_headers.emplace_back(n, v); }
  bool getResponseHeader(const std::string& name, std::string& value) {
    return m_client && m_client->GetResponseHeader(name, value) == 0;
  }
  void setOnComplete(OnComplete cb) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_onComplete = std::move(cb);
  }
  void setOnError(OnError cb) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_onError = std::move(cb);
  }
  void setDomain(const std::string& d, const std::string& b) {
    m_domain = d;
    m_backDomain = b;
    getOrAddPair(d, b);
  }
  bool isDomainSwitched() const { return m_domainSwitched; }
  void setMaxResponseBytes(std::uint32_t bytes) { m_maxResponseBytes = bytes; }

private:
  std::string checkRequestUrl(const std::string& url);
  bool ensureTaskThread();
  bool runOrPostOpen(const std::string& method, const std::string& url);
  bool open(const std::string& method, const std::string& url);
  void sendBody();
  void onRequestComplete();
  void onError(int code, const std::string& message);
  void close_i();
  void cleanup();
  void removePartialDownload();
  void flushNetworkThreads();
  bool redirectAllowed(const std::string& location);
  void followRedirect(const std::string& location);

  CRtAutoPtr<IRtChannelHttpClient> m_client;
  int m_status = 0;
  std::string m_responseBody;
  OnComplete m_onComplete;
  OnError m_onError;
  Headers m_headers;
  std::string m_method;
  std::string m_body;
  std::string m_url;
  std::uint64_t m_sent = 0;
  std::string m_filePath;
  std::ifstream m_uploadFile;
  std::ofstream m_downloadFile;
  std::int64_t m_contentLength = 0;
  bool m_streamBody = false;
  bool m_domainSwitched = false;
  std::string m_domain;
  std::string m_backDomain;
  int m_mode = 0;
  CRtThread* m_taskThread = nullptr;
  std::recursive_mutex m_mutex;
  // Redirects followed since the caller's last request.
  int m_redirects = 0;
  // Bound of one answer's body; the channel ends a longer one (RT_ERROR_TOO_LARGE).
  std::uint32_t m_maxResponseBytes = getQuiraDownloadMaxBytes();
};

std::string HttpRequest::Impl::checkRequestUrl(const std::string& url) {
  if (getOrAddPair(m_domain, m_backDomain)) {
    UrlParts parts;
    std::size_t p = std::string::npos;
    if (parts.parse(url) && (p = parts.host.find(m_domain)) != std::string::npos) {
      std::string newUrl = parts.scheme + "://" + parts.host.substr(0, p) + m_backDomain + parts.path;
      if (!parts.query.empty()) newUrl += "?" + parts.query;
      if (!parts.fragment.empty()) newUrl += "#" + parts.fragment;
      m_domainSwitched = true;
      m_url = newUrl;
      QUIRA_LOG(3, "HttpRequest::Impl::checkRequestUrl, switch domain, new_url=" << urlForLog(newUrl)
                                                                                 << ", old_url=" << urlForLog(url));
      return newUrl;
    }
  }
  m_domainSwitched = false;
  m_url = url;
  return url;
}

bool HttpRequest::Impl::ensureTaskThread() {
  if (m_taskThread) return true;
  CRtThread* thread = nullptr;
  if (CRtThreadManager::Instance()->CreateUserTaskThread(thread, true, 1) != 0 || !thread) return false;
  m_taskThread = thread;
  return true;
}

bool HttpRequest::Impl::runOrPostOpen(const std::string& method, const std::string& url) {
  if (m_taskThread->IsStopped()) {
    open(method, url);
    return true;
  }
  IRtEventQueue* queue = m_taskThread->GetEventQueue();
  if (!queue) return false;
  auto self = shared_from_this();
  return queue->PostEvent(makeEvent([self, method, url] { self->open(method, url); }), 1) == 0;
}

bool HttpRequest::Impl::request(const std::string& method, const std::string& url, std::string&& body) {
  const std::string target = checkRequestUrl(url);
  if (!ensureTaskThread()) return false;
  m_contentLength = static_cast<std::int64_t>(body.size());
  m_streamBody = false;
  m_body = std::move(body);
  m_method = method;
  m_filePath.clear();
  m_mode = 0;
  m_redirects = 0;
  return runOrPostOpen(method, target);
}

bool HttpRequest::Impl::download(const std::string& method, const std::string& url, const std::string& body,
                                 const std::string& path) {
  if (!ensureTaskThread()) return false;
  m_url = url;
  m_contentLength = static_cast<std::int64_t>(body.size());
  m_streamBody = false;
  m_body = body;
  m_method = method;
  m_filePath = path;
  m_mode = 2;
  m_redirects = 0;
  return runOrPostOpen(method, url);
}

bool HttpRequest::Impl::upload(const std::string& method, const std::string& url, const std::string& path) {
  if (!ensureTaskThread()) return false;
  if (m_uploadFile.is_open()) m_uploadFile.close();
  m_uploadFile.clear();
  m_uploadFile.open(path, std::ios::binary);
  if (!m_uploadFile.is_open()) return false;
  m_uploadFile.seekg(0, std::ios::end);
  const std::streamoff size = m_uploadFile.tellg();
  m_uploadFile.seekg(0, std::ios::beg);
  m_contentLength = size < 0 ? 0 : static_cast<std::int64_t>(size);
  m_streamBody = true;
  m_headers.emplace_back("Content-Length", std::to_string(m_contentLength));
  m_url = url;
  m_method = method;
  m_filePath = path;
  m_body.clear();
  m_body.reserve(kChunk);
  m_mode = 1;
  return runOrPostOpen(method, url);
}

bool HttpRequest::Impl::open(const std::string& method, const std::string& url) {
  if (m_client) {
    m_client->Disconnect(0);
    m_client = nullptr;
  }
  m_url = url;
  CRtHttpUrl* urlObj = nullptr;
  IRtChannelHttpClient* channel = nullptr;
  RtResult rv = CRtChannelManager::Instance()->CreateUrl(urlObj, url);
  if (rv == 0) {
    rv = CRtChannelManager::Instance()->CreateChannelHttpClient(channel, urlObj, 0);
    urlObj->ReleaseReference();
  }
  if (rv != 0 || !channel) {
    onError(-1, "failed to create HTTP client");
    return false;
  }
  m_client = channel;
  channel->ReleaseReference();  // m_client holds it now
  QUIRA_LOG(3, "HttpRequest::open, client=" << static_cast<void*>(channel) << ", this=" << this);
  m_sent = 0;
  m_status = 0;
  m_responseBody.clear();
  m_client->SetRequestMethod(method);
  for (const auto& h : m_headers) m_client->SetOrAddRequestHeader(h.first, h.second);
  m_headers.clear();
  if (m_streamBody) {
    bool on = true;
    m_client->SetOption(RT_OPT_CHANNEL_HEAD_ONCE, &on);
    m_client->SetOption(RT_OPT_CHANNEL_NO_CONTENT_LENGTH, &on);
  }
  std::uint32_t maxBody = m_maxResponseBytes;
  m_client->SetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &maxBody);
  if (m_client->AsyncOpen(this) != 0) {
    onError(-1, "failed to open HTTP client");
    return false;
  }
  return true;
}

void HttpRequest::Impl::OnConnect(RtResult result, IRtChannel*) {
  QUIRA_LOG(3, "HttpRequest::OnConnect, err=" << result << ", this=" << this);
  if (result != 0) {
    onError(static_cast<int>(result), "connect failed: " + std::to_string(result));
    return;
  }
  if (!m_body.empty() || m_mode == 1) {
    sendBody();
    return;
  }
  if (!m_client) return;
  CRtMessageBlock empty(0u);
  const RtResult rv = m_client->SendData(empty);
  if (rv != 0) onError(static_cast<int>(rv), "send data error1: " + std::to_string(rv));
}

void HttpRequest::Impl::sendBody() {
  while (m_client) {
    if (m_mode == 1 && m_sent >= m_body.size() && m_uploadFile.is_open() && !m_uploadFile.eof()) {
      m_body.resize(kChunk);
      m_sent = 0;
      m_uploadFile.read(&m_body[0], static_cast<std::streamsize>(kChunk));
      const std::streamsize got = m_uploadFile.gcount();
      if (got < static_cast<std::streamsize>(kChunk)) m_body.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    }
    if (m_sent >= m_body.size()) return;
    const auto len = static_cast<std::uint32_t>(m_body.size() - m_sent);
    CRtMessageBlock mb(len, m_body.data() + m_sent, CRtMessageBlock::DONT_DELETE, len);
    const RtResult rv = m_client->SendData(mb);
    if (rv == kPartialData) {
      m_sent += len - mb.GetChainedLength();
    } else if (rv != 0) {
      m_body.clear();
      onError(static_cast<int>(rv), "send data error: " + std::to_string(rv));
      return;
    } else {
      m_sent += len;
    }
    if (!(m_sent >= m_body.size() && m_uploadFile.is_open() && !m_uploadFile.eof())) return;
  }
}

void HttpRequest::Impl::OnReceive(CRtMessageBlock& data, IRtTransport*) {
  // The whole chain: a body may arrive in more than one buffer.
  std::string bytes = data.FlattenChainedToString();
  if (m_mode == 2) {
    if (!m_downloadFile.is_open()) {
      m_downloadFile.clear();
      m_downloadFile.open(m_filePath, std::ios::binary | std::ios::trunc);
      if (!m_downloadFile.is_open()) {
        cleanup();
        onError(-1, "could not open download file");
        return;
      }
    }
    // Each delivery is the whole response; the buffered rest goes out at the close, where a full
    // disk or a failing device shows.
    m_downloadFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    m_downloadFile.close();
    if (m_downloadFile.fail()) {
      removePartialDownload();
      cleanup();
      onError(-1, "could not write download file");
      return;
    }
  } else {
    m_responseBody = std::move(bytes);
  }
  onRequestComplete();
}

bool HttpRequest::Impl::redirectAllowed(const std::string& location) {
  const char* refusal = httpRedirectRefusal(m_url, location, m_redirects);
  if (refusal == nullptr) return true;
  QUIRA_LOG(2, "HttpRequest::onRequestComplete, redirect refused, " << refusal << ", this=" << this);
  return false;
}

void HttpRequest::Impl::followRedirect(const std::string& location) {
  ++m_redirects;
  if (m_mode == 1) {
    const int redirects = m_redirects;
    cleanup();
    upload(m_method, location, m_filePath);
    m_redirects = redirects;
    return;
  }
  if (m_downloadFile.is_open()) m_downloadFile.close();
  open(m_method, location);
}

void HttpRequest::Impl::onRequestComplete() {
  int status = 0;
  if (m_client) m_client->GetResponseStatus(status);
  QUIRA_LOG(3, "HttpRequest::onRequestComplete, request complete, status=" << status << ", CL=" << m_contentLength
                                                                           << ", this=" << this);
  if (status != 200) {
    // The body is not written out: an object store's refusal echoes the signed link, and a 2xx
    // other than 200 is the resource itself.
    QUIRA_LOG(2, "HttpRequest::onRequestComplete, status=" << status << ", body bytes=" << m_responseBody.size()
                                                            << ", this=" << this);
    std::string location;
    if (status >= 300 && status <= 399 && m_client && m_client->GetResponseHeader("Location", location) == 0 &&
        !location.empty() && redirectAllowed(location)) {
      if (m_taskThread && !m_taskThread->IsStopped() && m_taskThread->GetEventQueue()) {
        auto self = shared_from_this();
        m_taskThread->GetEventQueue()->PostEvent(makeEvent([self, location] { self->followRedirect(location); }), 1);
      } else {
        followRedirect(location);
      }
      return;
    }
  }
  m_body.clear();
  if (m_uploadFile.is_open()) m_uploadFile.close();
  if (m_downloadFile.is_open()) m_downloadFile.close();
  m_status = status;
  // Moved out: the answer is held no longer than its callback.
  const std::string body = std::move(m_responseBody);
  m_responseBody.clear();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_onComplete) m_onComplete(status, Headers{}, body);
}

void HttpRequest::Impl::onError(int code, const std::string& message) {
  QUIRA_LOG(3, "HttpRequest::onError, err=" << code << ", msg=" << message << ", this=" << this);
  if (code == static_cast<int>(kDnsFailure)) {
    if (!m_domain.empty() && m_url.find(m_domain) != std::string::npos) {
      setPair(m_domain, m_backDomain, true);
    } else if (!m_backDomain.empty() && m_url.find(m_backDomain) != std::string::npos) {
      setPair(m_domain, m_backDomain, false);
    }
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_onError) m_onError(code, message);
}

void HttpRequest::Impl::OnDisconnect(RtResult reason, IRtTransport*) {
  QUIRA_LOG(3, "HttpRequest::OnDisconnect, err=" << reason << ", this=" << this);
  if (m_status != 0) return;
  if (reason == RT_ERROR_TOO_LARGE) {
    onError(static_cast<int>(reason), "answer larger than " + std::to_string(m_maxResponseBytes) + " bytes");
    return;
  }
  onError(static_cast<int>(reason), "connection disconnected: " + std::to_string(reason));
}

void HttpRequest::Impl::close() {
  QUIRA_LOG(3, "HttpRequest::close, client=" << static_cast<void*>(m_client.Get()) << ", this=" << this);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_onComplete = nullptr;
    m_onError = nullptr;
  }
  if (m_taskThread) {
    IRtEventQueue* queue = m_taskThread->GetEventQueue();
    if (m_taskThread->IsStopped() || !queue) {
      close_i();
    } else {
      auto self = shared_from_this();
      queue->SendEvent(makeEvent([self] { self->close_i(); }));
      // The channel's deletion waits for a zero-delay timer of this thread, and its connection's
      // parts go back and forth between this thread and the network threads: passes of both loops
      // let them go before the thread stops.
      for (int pass = 0; pass < 3; ++pass) {
        queue->SendEvent(makeEvent([] {}));
        flushNetworkThreads();
      }
    }
    if (!m_taskThread->IsStopped()) {
      m_taskThread->Stop();
      m_taskThread->Join();
    }
    m_taskThread->Destory(0);
    m_taskThread = nullptr;
  }
  m_headers.clear();
  m_body.clear();
}

void HttpRequest::Impl::flushNetworkThreads() {
  // The connection's parts are released on the network threads from events and zero-delay timers
  // posted there; two passes of each loop let them go before the caller moves on (at process exit
  // the framework stops those threads right after the downloader is gone).
  std::list<CRtThread*> threads;
  CRtThreadManager::Instance()->GetNetworkThreads(threads);
  for (int pass = 0; pass < 2; ++pass) {
    for (CRtThread* t : threads) {
      IRtEventQueue* queue = t ? t->GetEventQueue() : nullptr;
      if (queue && !t->IsStopped() && !CRtThreadManager::IsEqualCurrentThread(t->GetThreadId())) {
        queue->SendEvent(makeEvent([] {}));
      }
    }
  }
}

void HttpRequest::Impl::removePartialDownload() {
  // Only a regular file: a device or a link at the target is left as it is.
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(m_filePath, ec))) {
    std::filesystem::remove(m_filePath, ec);
  }
}

void HttpRequest::Impl::close_i() {
  QUIRA_LOG(3, "HttpRequest::close_i, client=" << static_cast<void*>(m_client.Get()) << ", this=" << this);
  cleanup();
}

void HttpRequest::Impl::cleanup() {
  if (m_client) {
    m_client->Disconnect(0);
    m_client = nullptr;
  }
  if (m_uploadFile.is_open()) m_uploadFile.close();
  if (m_downloadFile.is_open()) m_downloadFile.close();
}

HttpRequest::HttpRequest() : m_impl(std::make_shared<Impl>()) {}
HttpRequest::~HttpRequest() {
  close();
  m_impl.reset();
}

bool HttpRequest::request(const std::string& method, const std::string& url, std::string&& body) {
  return m_impl->request(method, url, std::move(body));
}
bool HttpRequest::request(const std::string& method, const std::string& url, const std::string& body) {
  std::string copy = body;
  return m_impl->request(method, url, std::move(copy));
}
bool HttpRequest::download(const std::string& method, const std::string& url, const std::string& body,
                           const std::string& filePath) {
  return m_impl->download(method, url, body, filePath);
}
bool HttpRequest::download(const std::string& method, const std::string& url, const std::string& body,
                           const std::string& filePath, bool) {
  return m_impl->download(method, url, body, filePath);
}
bool HttpRequest::upload(const std::string& method, const std::string& url, const std::string& filePath) {
  return m_impl->upload(method, url, filePath);
}
void HttpRequest::close() { m_impl->close(); }
void HttpRequest::addHeader(const std::string& name, const std::string& value) { m_impl->addHeader(name, value); }
bool HttpRequest::getResponseHeader(const std::string& name, std::string& value) {
  return m_impl->getResponseHeader(name, value);
}
void HttpRequest::setOnComplete(OnComplete cb) { m_impl->setOnComplete(std::move(cb)); }
void HttpRequest::setOnError(OnError cb) { m_impl->setOnError(std::move(cb)); }
void HttpRequest::setDomain(const std::string& domain, const std::string& backDomain) {
  m_impl->setDomain(domain, backDomain);
}
bool HttpRequest::isDomainSwitched() const { return m_impl->isDomainSwitched(); }
void HttpRequest::setMaxResponseBytes(std::uint32_t bytes) { m_impl->setMaxResponseBytes(bytes); }

}  // namespace quira
