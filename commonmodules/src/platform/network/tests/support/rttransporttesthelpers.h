// Helpers of the transport tests: the network threads, loopback socket pairs, a recording sink
// and a user task thread that lives for one test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "rtconnectionmanager.h"
#include "rtmessageblock.h"
#include "rttesthelpers.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransportbase.h"

namespace {

// A socket bound to [::1]:aPort, or -1: the machine has no IPv6 loopback (IPv6 off, or lo
// without ::1), or the port is taken there.
[[maybe_unused]] int BindV6Loopback(uint16_t aPort) {
  int s = socket(AF_INET6, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  a.sin6_port = htons(aPort);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(s);
    return -1;
  }
  return s;
}

[[maybe_unused]] bool HasV6Loopback() {
  const int s = BindV6Loopback(0);
  if (s < 0) return false;
  close(s);
  return true;
}

// A port of 127.0.0.1 that the system has just handed out for aSocketType (SOCK_STREAM or
// SOCK_DGRAM); 0 when it hands out none.
[[maybe_unused]] uint16_t FreeLoopbackPort(int aSocketType) {
  const int fd = socket(AF_INET, aSocketType, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

}  // namespace

// The framework's log callback may be called from any framework thread at any moment, so these
// tests install one collector for the whole run (replacing the callback while a thread calls it
// would race) and each test looks at the lines logged since it began.
class SharedLog {
 public:
  static SharedLog& Instance() {
    static SharedLog* s_log = new SharedLog();  // lives until the process ends
    return *s_log;
  }
  void Install() {
    CRTClientLog::Instance().m_LogFunc = [this](int32_t aLevel, uint32_t, const char* aText) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.emplace_back(aLevel, aText);
    };
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }
  int Count(const std::string& aText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (auto& l : m_lines) n += l.second.find(aText) != std::string::npos;
    return n;
  }
  // The lines holding aText, one a line (for failure messages).
  std::string Lines(const std::string& aText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    for (auto& l : m_lines)
      if (l.second.find(aText) != std::string::npos) out += l.second + "\n";
    return out;
  }
  // How many objects whose making logs a line holding aMade (with its " this=") have no later
  // line holding aGone with the same " this=": those made since the last Clear and not yet gone.
  // aGone is looked for first, since a destructor's line may also hold aMade.
  int Live(const std::string& aMade, const std::string& aGone) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::set<std::string> live;
    for (auto& l : m_lines) {
      const std::string& t = l.second;
      const size_t at = t.find(" this=");
      if (at == std::string::npos) continue;
      std::string self = t.substr(at + 6, t.find_first_of(" ,", at + 6) - (at + 6));
      if (t.find(aGone) != std::string::npos) {
        live.erase(self);
      } else if (t.find(aMade) != std::string::npos) {
        live.insert(std::move(self));
      }
    }
    return static_cast<int>(live.size());
  }
  int LevelOf(const std::string& aText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& l : m_lines)
      if (l.second.find(aText) != std::string::npos) return l.first;
    return -1;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<int, std::string>> m_lines;
};

// The lines of one test (or one part of it).
class TestLog {
 public:
  TestLog() { SharedLog::Instance().Clear(); }
  int Count(const std::string& aText) { return SharedLog::Instance().Count(aText); }
  int LevelOf(const std::string& aText) { return SharedLog::Instance().LevelOf(aText); }
  std::string Lines(const std::string& aText) { return SharedLog::Instance().Lines(aText); }
  void Clear() { SharedLog::Instance().Clear(); }
};

inline std::vector<CRtThread*> NetworkThreads() {
  std::list<CRtThread*> l;
  CRtThreadManager::Instance()->GetNetworkThreads(l);
  std::vector<CRtThread*> v(l.begin(), l.end());
  return v;
}

// A connected loopback TCP pair (blocking sockets): `a` is given to a transport, `b` is the peer.
struct TcpPair {
  int a = -1;
  int b = -1;
  explicit TcpPair(int aFamily = AF_INET) {
    int l = ::socket(aFamily, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (aFamily == AF_INET) {
      auto* s = reinterpret_cast<sockaddr_in*>(&ss);
      s->sin_family = AF_INET;
      s->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(*s);
    } else {
      auto* s = reinterpret_cast<sockaddr_in6*>(&ss);
      s->sin6_family = AF_INET6;
      s->sin6_addr = in6addr_loopback;
      len = sizeof(*s);
    }
    ::bind(l, reinterpret_cast<sockaddr*>(&ss), len);
    ::listen(l, 4);
    ::getsockname(l, reinterpret_cast<sockaddr*>(&ss), &len);
    a = ::socket(aFamily, SOCK_STREAM, 0);
    ::connect(a, reinterpret_cast<sockaddr*>(&ss), len);
    b = ::accept(l, nullptr, nullptr);
    ::close(l);
  }
  ~TcpPair() {
    if (b >= 0) ::close(b);
  }
  // Reads exactly aCount bytes from the peer (blocking, bounded by a receive time-out).
  std::string ReadPeer(size_t aCount, int aTimeoutSec = 20) {
    timeval tv{aTimeoutSec, 0};
    ::setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string out;
    std::vector<char> buf(1 << 16);
    while (out.size() < aCount) {
      ssize_t n = ::recv(b, buf.data(), std::min(buf.size(), aCount - out.size()), 0);
      if (n <= 0) break;
      out.append(buf.data(), static_cast<size_t>(n));
    }
    return out;
  }
};

// Records what a transport reports, with the thread of each call.
class RecordingSink : public IRtTransportSink {
 public:
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrpt) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_data += aData.FlattenChainedToString();
      ++m_receives;
      m_recvThreads.push_back(::GetCurrentThreadId());
    }
    if (onReceive) onReceive(aData, aTrpt);
  }
  void OnSend(IRtTransport* aTrpt) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_sends;
      m_sendThreads.push_back(::GetCurrentThreadId());
    }
    if (onSend) onSend(aTrpt);
  }
  void OnDisconnect(RtResult aReason, IRtTransport* aTrpt) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_disconnects.push_back(aReason);
      m_discThreads.push_back(::GetCurrentThreadId());
    }
    if (onDisconnect) onDisconnect(aReason, aTrpt);
  }
  std::string Data() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
  }
  size_t DataSize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data.size();
  }
  int Receives() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receives;
  }
  int Sends() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sends;
  }
  std::vector<RtResult> Disconnects() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disconnects;
  }
  std::vector<uint32_t> RecvThreads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recvThreads;
  }
  std::vector<uint32_t> SendThreads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sendThreads;
  }
  std::vector<uint32_t> DiscThreads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_discThreads;
  }

  std::function<void(CRtMessageBlock&, IRtTransport*)> onReceive;
  std::function<void(IRtTransport*)> onSend;
  std::function<void(RtResult, IRtTransport*)> onDisconnect;

 private:
  std::mutex m_mutex;
  std::string m_data;
  int m_receives = 0;
  int m_sends = 0;
  std::vector<RtResult> m_disconnects;
  std::vector<uint32_t> m_recvThreads, m_sendThreads, m_discThreads;
};

// A heap chain of aBlocks blocks holding aText split evenly (the last takes the rest), as a
// sender hands over with the destroy flag.
inline CRtMessageBlock* MakeChain(const std::string& aText, size_t aBlocks) {
  CRtMessageBlock* first = nullptr;
  size_t per = aBlocks ? aText.size() / aBlocks : aText.size();
  size_t pos = 0;
  for (size_t i = 0; i < aBlocks; ++i) {
    size_t len = (i + 1 == aBlocks) ? aText.size() - pos : per;
    CRtMessageBlock local(static_cast<uint32_t>(len), aText.data() + pos, CRtMessageBlock::MALLOC_AND_COPY,
                          static_cast<uint32_t>(len));
    CRtMessageBlock* dup = local.DuplicateTopLevel();  // a heap block the destroy flag may free
    pos += len;
    if (first) first->Append(dup);
    else first = dup;
  }
  return first;
}

// Text of aSize bytes whose content shows any reordering.
inline std::string Pattern(size_t aSize, unsigned aSeed = 1) {
  std::string s(aSize, '\0');
  uint32_t x = aSeed * 2654435761u + 1;
  for (size_t i = 0; i < aSize; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// A base acceptor that a test drives by hand: it keeps the sink it is given (until it is stopped),
// so that the test hands it connections when it chooses, and counts its stops.
class HandAcceptor : public IRtAcceptor, public CRtReferenceControlT<CRtMutexThread> {
 public:
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return false; }
  RtResult StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr&) override {
    sink = aSink;
    return RT_OK;
  }
  RtResult StopListen(RtResult) override {
    sink = nullptr;
    ++stops;
    return stopResult;
  }
  std::atomic<IRtAcceptorConnectorSink*> sink{nullptr};
  std::atomic<int> stops{0};
  RtResult stopResult = RT_OK;  // what StopListen answers
};

// A user task thread with a timer queue, stopped and destroyed with the object.
class UserThread {
 public:
  UserThread() { CRtThreadManager::Instance()->CreateUserTaskThread(m_thread, true); }
  ~UserThread() {
    if (!m_thread) return;
    m_thread->Stop();
    m_thread->Join(5000);
    m_thread->Destory(0);
  }
  CRtThread* Get() const { return m_thread; }

 private:
  CRtThread* m_thread = nullptr;
};

// Releases a reference on a framework thread (deferred deletion needs that thread's timers).
template <class T>
void ReleaseOn(CRtThread* aThread, T* aObj) {
  RunOn(aThread, [aObj] { aObj->ReleaseReference(); });
}

// True once every transport thread proxy and TCP transport made since the log was cleared is
// gone (their deletion is deferred to their network threads); call before destroying a user
// thread that they name.
inline bool WaitTransportsGone(int aTimeoutMs = 20000) {
  return WaitUntil([] {
    // Each by its address: a deletion of an object made before the log was cleared stands in for
    // none made since.
    SharedLog& log = SharedLog::Instance();
    return log.Live("CRtTransportThreadProxy, transport:", "~CRtTransportThreadProxy this=") == 0 &&
           log.Live("CRtTransportTcp this=", "~CRtTransportTcp this=") == 0;
  }, aTimeoutMs);
}
