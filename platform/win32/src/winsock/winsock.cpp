// Winsock calls Linux lacks, and the socket watch behind WSAAsyncSelect (one epoll thread).
//
// Two epoll sets, each with a thread: `main_` watches each socket for input, peer close and errors
// (edge-triggered), `out_` watches it for write space (edge-triggered). An EPOLLOUT entry alone is
// woken only by write-space and state changes, never by arriving data, so FD_WRITE follows
// Windows' rule: once when connected, then only after a send found the buffer full.
#include "win32/winsock.h"
#include "win32/winsock_test.h"

#include "../user/state.h"

#include <fcntl.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qev::win32 {

int wsaErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    default: return WSAEINVAL;
  }
}

}  // namespace qev::win32

namespace {

using qev::win32::wsaErrorFromErrno;

// WSASetLastError stores the code in errno as its negative, a value libc never sets, so that
// WSAGetLastError answers it until the next failing Linux call replaces errno.
void setWsaError(int code) { errno = -code; }

int tcpState(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;  // not TCP
  return info.tcpi_state;
}

int socketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

bool isListener(int fd) {
  int v = 0;
  socklen_t len = sizeof v;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &v, &len) == 0 && v != 0;
}

// A test's hook inside the counter reads (win32/winsock_test.h); used with the watch's lock held.
std::function<void(SOCKET)> g_counterReadHook;

// The kernel's tcp_info of a TCP socket (past glibc's struct), with the test hook between the
// kernel's load of the state and that of the counters.
bool readTcpInfo(int fd, unsigned char (&info)[256], socklen_t& len) {
  len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &len) != 0) return false;
  if (g_counterReadHook) {
    const unsigned char state = info[0];
    g_counterReadHook(fd);
    len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &len) != 0) return false;
    info[0] = state;
  }
  return true;
}

// Whether the socket's input has ended: the peer's FIN came (or a reset, or shutdown(SHUT_RD)).
// Once so, it stays so.
bool inputEnded(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLRDHUP);
}

// The kernel's tcpi_bytes_received (at offset 128, past glibc's tcp_info); false when the socket is
// not TCP or the kernel has no such count.
bool bytesReceived(int fd, std::uint64_t* received) {
  unsigned char info[256] = {};
  socklen_t len = 0;
  if (!readTcpInfo(fd, info, len) || len < 136) return false;
  std::memcpy(received, info + 128, sizeof *received);
  return true;
}

// What is waiting to be read, and a value that changes whenever the reader takes something.
struct Fingerprint {
  long avail = 0;
  std::uint64_t mark = 0;
  bool counts = false;  // mark is the count of data bytes received, which only arrivals raise

  // The reader took something, or something arrived, since `before`.
  bool changedSince(const Fingerprint& before) const {
    if (avail != before.avail) return true;
    return counts && before.counts ? mark > before.mark : mark != before.mark;
  }
};

Fingerprint fingerprint(int fd, bool listener) {
  Fingerprint f;
  if (listener) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0) f.avail = info.tcpi_unacked;  // accept queue
    f.mark = static_cast<std::uint64_t>(f.avail);
    return f;
  }
  // TCP: the bytes received grow with every arrival, so a reader that took some bytes while as many
  // new ones came still sees a change. The count takes in the peer's FIN too, one sequence number
  // that is no data: it is taken out when the input had ended before the count was read. The
  // connection's state cannot tell that: the kernel loads it before the counters, so a FIN landing
  // during the read is counted on a connection that still reads as established (and a connection
  // that shut its sending side reads as closed once the FIN came). Whether the input has ended is
  // read before and after instead, and the count before and after FIONREAD: a sample in which
  // either moved is taken again (the end comes once, so that settles; a stream that never pauses
  // makes the last try stand). A reset ends the input without a FIN, so the count may read one less
  // after it; it never reads as an arrival.
  constexpr int kTries = 8;
  for (int attempt = 1;; ++attempt) {
    const bool endedBefore = inputEnded(fd);
    std::uint64_t received = 0, receivedAfter = 0;
    if (!bytesReceived(fd, &received)) break;
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) n = 0;
    if (!bytesReceived(fd, &receivedAfter)) break;
    const bool endedAfter = inputEnded(fd);
    if ((endedBefore == endedAfter && received == receivedAfter) || attempt == kTries) {
      f.avail = n;
      f.mark = receivedAfter - (endedAfter && receivedAfter > 0 ? 1 : 0);
      f.counts = true;
      return f;
    }
  }
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) == 0) f.avail = n;
  f.mark = static_cast<std::uint64_t>(f.avail);
  if (tcpState(fd) < 0) {
    // Datagrams: FIONREAD is the size of the next one only; receive memory tells them apart.
    std::uint32_t mem[16] = {};
    socklen_t len = sizeof mem;
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, mem, &len) == 0) f.mark ^= static_cast<std::uint64_t>(mem[0]) << 32;
  }
  return f;
}

struct Reg {
  std::uint32_t id = 0;
  int fd = -1;
  HWND hwnd = nullptr;
  UINT msg = 0;
  long mask = 0;
  bool listener = false;
  bool dgram = false;  // datagram socket: errors are read, never the end of the watch
  bool expectConnect = false;
  bool writeOnRegister = false;  // a connected socket registered for FD_WRITE hears it once
  bool connected = false;
  bool finished = false;  // FD_CLOSE posted or connect failed: no more notes
  std::uint64_t ackedAtWrite = 0;  // bytes the peer had acknowledged at the last FD_WRITE
  bool readPending = false;
  bool arrivedWhilePending = false;
  Fingerprint atPost;
  bool closeSeen = false;
  int closeError = 0;
};

class SocketWatch {
 public:
  static SocketWatch& instance() {
    static SocketWatch* w = new SocketWatch();  // the thread runs until the process ends
    return *w;
  }

  int add(int fd, HWND hwnd, UINT msg, long mask) {
    std::lock_guard lock(mu_);
    start();
    bool replaced = removeLocked(fd);
    auto r = std::make_shared<Reg>();
    r->id = nextId_++;
    if (nextId_ == 0) nextId_ = 1;
    r->fd = fd;
    r->hwnd = hwnd;
    r->msg = msg;
    r->mask = mask;
    r->listener = isListener(fd);
    int type = 0;
    socklen_t typeLen = sizeof type;
    r->dgram = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) == 0 && type == SOCK_DGRAM;
    int state = tcpState(fd);
    if (!r->listener && state >= 0) {
      if (state == TCP_CLOSE || state == TCP_SYN_SENT) r->expectConnect = true;
      else if (state == TCP_ESTABLISHED && (mask & FD_CONNECT) && !replaced) r->expectConnect = true;
      else r->connected = true;
      // As WSAAsyncSelect: a connected, writable socket hears FD_WRITE once on registration, whatever
      // it sent before (the EPOLLOUT edge of the add below brings it).
      if (r->connected && (mask & FD_WRITE)) r->writeOnRegister = true;
    } else {
      r->connected = !r->listener;  // datagram sockets count as connected
    }
    byFd_[fd] = r;
    byId_[r->id] = r;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = r->id;
    if (epoll_ctl(main_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      int e = errno;
      byFd_.erase(fd);
      byId_.erase(r->id);
      return e;
    }
    ev.events = EPOLLOUT | EPOLLET;
    epoll_ctl(out_, EPOLL_CTL_ADD, fd, &ev);
    return 0;
  }

  void remove(int fd) {
    std::lock_guard lock(mu_);
    removeLocked(fd);
  }

  void setCounterReadHook(std::function<void(SOCKET)> hook) {
    std::lock_guard lock(mu_);
    g_counterReadHook = std::move(hook);
  }

  // A note the owner thread retrieved has been handled: re-arm FD_READ / FD_ACCEPT when the
  // reader took something and more waits, and deliver a pending FD_CLOSE.
  void finish(std::uint32_t id) {
    std::lock_guard lock(mu_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    Reg& r = *it->second;
    if (r.finished || !r.readPending) return;
    r.readPending = false;
    Fingerprint now = fingerprint(r.fd, r.listener);
    if (now.avail > 0 && (now.changedSince(r.atPost) || r.arrivedWhilePending)) {
      postRead(r);
      return;
    }
    if (r.dgram && r.arrivedWhilePending && hasPendingError(r.fd)) {
      postRead(r);
      return;
    }
    r.atPost = now;  // what is left has been announced
    if (r.closeSeen) postClose(r);
  }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    main_ = epoll_create1(EPOLL_CLOEXEC);
    out_ = epoll_create1(EPOLL_CLOEXEC);
    std::thread([this] { run(main_, false); }).detach();
    std::thread([this] { run(out_, true); }).detach();
  }

  bool removeLocked(int fd) {
    auto it = byFd_.find(fd);
    if (it == byFd_.end()) return false;
    epoll_ctl(main_, EPOLL_CTL_DEL, fd, nullptr);
    epoll_ctl(out_, EPOLL_CTL_DEL, fd, nullptr);
    it->second->finished = true;
    byId_.erase(it->second->id);
    byFd_.erase(it);
    return true;
  }

  // The kernel's tcpi_bytes_acked: glibc's tcp_info stops before it, at the kernel's offset 120.
  static std::uint64_t bytesAcked(int fd) {
    unsigned char info[256] = {};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &len) != 0 || len < 128) return 0;
    std::uint64_t v;
    std::memcpy(&v, info + 120, sizeof v);
    return v;
  }

  void post(Reg& r, long event, int error) {
    if (event == FD_WRITE) r.ackedAtWrite = bytesAcked(r.fd);
    std::uint32_t note = (event == FD_READ || event == FD_ACCEPT) ? r.id : 0;
    qev::win32::user::postMessage(r.hwnd, r.msg, static_cast<WPARAM>(r.fd),
                                  WSAMAKESELECTREPLY(event, error), note);
  }

  static bool hasPendingError(int fd) {
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLERR);
  }

  bool hasNewData(Reg& r) {
    Fingerprint now = fingerprint(r.fd, false);
    return now.avail > 0 && now.changedSince(r.atPost);
  }

  void postRead(Reg& r) {
    long event = r.listener ? FD_ACCEPT : FD_READ;
    if (!(r.mask & event)) return;
    if (r.readPending) {
      // Called for an arrival edge. A stream's fingerprint counts every byte received; datagrams
      // and listeners have no such count (a connection arriving as the owner accepts one leaves
      // the queue as long as before), so for them any edge counts.
      Fingerprint now = fingerprint(r.fd, r.listener);
      if (r.dgram || r.listener || now.changedSince(r.atPost)) {
        r.arrivedWhilePending = true;
        r.atPost = now;
      }
      return;
    }
    r.readPending = true;
    r.arrivedWhilePending = false;
    r.atPost = fingerprint(r.fd, r.listener);
    post(r, event, 0);
  }

  void postClose(Reg& r) {
    if (r.finished) return;
    r.finished = true;
    if (r.mask & FD_CLOSE) post(r, FD_CLOSE, r.closeError);
    epoll_ctl(main_, EPOLL_CTL_DEL, r.fd, nullptr);
    epoll_ctl(out_, EPOLL_CTL_DEL, r.fd, nullptr);
  }

  // Settles a pending connect; false while it is still pending (or the socket is fresh).
  bool settleConnect(Reg& r) {
    if (!r.expectConnect || r.connected) return true;
    int state = tcpState(r.fd);
    if (state == TCP_SYN_SENT) return false;
    if (state == TCP_CLOSE) {
      int err = socketError(r.fd);
      if (err == 0) return false;  // not connecting yet
      if (err != ECONNRESET && err != ECONNABORTED && err != EPIPE) {
        r.finished = true;
        if (r.mask & FD_CONNECT) post(r, FD_CONNECT, wsaErrorFromErrno(err));
        epoll_ctl(main_, EPOLL_CTL_DEL, r.fd, nullptr);
        epoll_ctl(out_, EPOLL_CTL_DEL, r.fd, nullptr);
        return false;
      }
      // Connected, then reset before this thread saw it: announce both.
      r.closeSeen = true;
      r.closeError = wsaErrorFromErrno(err);
    }
    r.connected = true;
    if (r.mask & FD_CONNECT) post(r, FD_CONNECT, 0);
    if ((r.mask & FD_WRITE) && !r.closeSeen) post(r, FD_WRITE, 0);
    return true;
  }

  void onMain(Reg& r, std::uint32_t events) {
    if (r.finished) return;
    // An edge may report the state of an earlier moment (a fresh socket reads as hung up); the
    // socket's present state decides.
    pollfd p{r.fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) >= 0) events = (events & EPOLLIN) | (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    if (r.dgram) {
      // A pending error (ICMP unreachable) is for the reader to take, like data; the watch goes on.
      // Every edge is an arrival: a datagram of the same size as the one already announced looks
      // alike, so an edge handled after the reader finished its note must still announce it.
      if ((events & EPOLLIN) && (r.readPending || fingerprint(r.fd, false).avail > 0)) postRead(r);
      else if (events & EPOLLERR) postRead(r);
      return;
    }
    const bool wasConnected = r.connected;
    if (!r.listener && !settleConnect(r)) return;
    if (r.finished) return;
    // A connect that settled just now may have completed after the poll above, which then saw the
    // fresh socket's hang-up: the present state decides again.
    if (!wasConnected && r.connected && poll(&p, 1, 0) >= 0)
      events = (events & EPOLLIN) | (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    // End of stream or a reset also reads as EPOLLIN; only data not yet announced makes an FD_READ.
    if ((events & EPOLLIN) && (r.listener || r.readPending || hasNewData(r))) postRead(r);
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
      if (r.listener) return;
      r.closeSeen = true;
      int err = socketError(r.fd);
      if (err != 0) r.closeError = wsaErrorFromErrno(err);
      else if ((events & EPOLLERR) && r.closeError == 0) r.closeError = WSAECONNRESET;
      if (r.readPending) return;  // FD_CLOSE follows that FD_READ
      if ((r.mask & FD_READ) && hasNewData(r)) {
        postRead(r);
        return;
      }
      postClose(r);
    }
  }

  void onOut(Reg& r, std::uint32_t events) {
    (void)events;
    if (r.finished || r.listener) return;
    bool wasConnected = r.connected;
    if (!settleConnect(r) || r.finished) return;
    if (!wasConnected && r.expectConnect) return;  // settleConnect announced FD_WRITE already
    if (r.closeSeen) return;
    pollfd p{r.fd, POLLOUT | POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0 || !(p.revents & POLLOUT) || (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
    int state = tcpState(r.fd);
    if (state == TCP_CLOSE || state == TCP_SYN_SENT) return;
    // Space can only come back after the peer acknowledged data; other edges (a late first
    // report, state changes) repeat what FD_WRITE already said.
    if (state >= 0 && !r.writeOnRegister && bytesAcked(r.fd) <= r.ackedAtWrite) return;
    r.writeOnRegister = false;
    if (r.mask & FD_WRITE) post(r, FD_WRITE, 0);
  }

  void run(int ep, bool writeSpace) {
    epoll_event evs[64];
    for (;;) {
      int n = epoll_wait(ep, evs, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::lock_guard lock(mu_);
      for (int i = 0; i < n; ++i) {
        auto it = byId_.find(static_cast<std::uint32_t>(evs[i].data.u64));
        if (it == byId_.end()) continue;
        if (writeSpace) onOut(*it->second, evs[i].events);
        else onMain(*it->second, evs[i].events);
      }
    }
  }

  std::mutex mu_;
  bool started_ = false;
  int main_ = -1;
  int out_ = -1;
  std::uint32_t nextId_ = 1;
  std::map<int, std::shared_ptr<Reg>> byFd_;
  std::map<std::uint32_t, std::shared_ptr<Reg>> byId_;
};

int g_startups = 0;
std::mutex g_startupMu;

}  // namespace

namespace qev::win32::user {

void finishSocketNotes(ThreadState& ts) {
  if (ts.sockNotes.empty()) return;
  std::vector<std::uint32_t> notes;
  {
    std::lock_guard lock(mgr().mu);
    notes.swap(ts.sockNotes);
  }
  for (auto id : notes) SocketWatch::instance().finish(id);
}

}  // namespace qev::win32::user

namespace qev::win32::winsock {

void setCounterReadHook(std::function<void(SOCKET)> hook) {
  SocketWatch::instance().setCounterReadHook(std::move(hook));
}

}  // namespace qev::win32::winsock

int WSAStartup(WORD wVersionRequested, LPWSADATA data) {
  BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (data == nullptr) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wHighVersion = MAKEWORD(2, 2);
  data->wVersion = (major > 2 || (major == 2 && minor >= 2)) ? MAKEWORD(2, 2) : wVersionRequested;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  std::lock_guard lock(g_startupMu);
  ++g_startups;
  return 0;
}

int WSACleanup() {
  std::lock_guard lock(g_startupMu);
  if (g_startups == 0) {
    setWsaError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  --g_startups;
  return 0;
}

int WSAGetLastError() {
  int e = errno;
  if (e < 0) return -e;
  return wsaErrorFromErrno(e);
}

void WSASetLastError(int iError) { setWsaError(iError); }

namespace {

// A closed socket's number is held on /dev/null for a while before it is given back. Windows does
// not hand a closed socket's handle out again at once, and a note still queued for the closed
// socket names it by number: were the number reused at once, the note would reach the new socket
// (a stale FD_CLOSE ending a fresh connection). Calls on a held number fail as on a closed handle.
class ClosedSockets {
 public:
  static ClosedSockets& instance() {
    static ClosedSockets* c = new ClosedSockets();  // numbers stay held until the process ends
    return *c;
  }

  // 0, or the errno of a failed close.
  int close(int fd) {
    std::lock_guard lock(mu_);
    for (int held : held_)
      if (held == fd) return EBADF;  // closed already
    if (null_ < 0) {
      null_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      struct stat st{};
      if (null_ >= 0 && fstat(null_, &st) == 0) {
        nullDev_ = st.st_dev;
        nullIno_ = st.st_ino;
      }
    }
    if (null_ < 0 || fd == null_ || fcntl(fd, F_GETFD) < 0) return ::close(fd) == 0 ? 0 : errno;
    // dup3 closes the socket (as close would) and leaves the number on /dev/null.
    if (dup3(null_, fd, O_CLOEXEC) < 0) return ::close(fd) == 0 ? 0 : errno;
    held_.push_back(fd);
    if (held_.size() > kHeld) {
      releaseLocked(held_.front());
      held_.pop_front();
    }
    return 0;
  }

 private:
  static constexpr std::size_t kHeld = 64;

  // Gives the number back only if it is still ours (not closed and reused by mistake meanwhile).
  void releaseLocked(int fd) {
    struct stat st{};
    if (fstat(fd, &st) == 0 && st.st_dev == nullDev_ && st.st_ino == nullIno_) ::close(fd);
  }

  std::mutex mu_;
  std::deque<int> held_;
  int null_ = -1;
  dev_t nullDev_ = 0;
  ino_t nullIno_ = 0;
};

}  // namespace

int closesocket(SOCKET s) {
  SocketWatch::instance().remove(s);
  if (int err = ClosedSockets::instance().close(s); err != 0) {
    setWsaError(err == EBADF ? WSAENOTSOCK : wsaErrorFromErrno(err));
    return SOCKET_ERROR;
  }
  return 0;
}

int ioctlsocket(SOCKET s, long cmd, unsigned long* argp) {
  if (argp == nullptr) {
    setWsaError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  if (cmd == static_cast<long>(FIONBIO)) {
    int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0) {
      setWsaError(errno == EBADF ? WSAENOTSOCK : wsaErrorFromErrno(errno));
      return SOCKET_ERROR;
    }
    return 0;
  }
  if (cmd == static_cast<long>(FIONREAD)) {
    int n = 0;
    if (ioctl(s, FIONREAD, &n) != 0) {
      setWsaError(errno == EBADF ? WSAENOTSOCK : wsaErrorFromErrno(errno));
      return SOCKET_ERROR;
    }
    *argp = static_cast<unsigned long>(n);
    return 0;
  }
  setWsaError(WSAEINVAL);
  return SOCKET_ERROR;
}

int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent) {
  int type = 0;
  socklen_t len = sizeof type;
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
    setWsaError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  if (lEvent == 0) {
    SocketWatch::instance().remove(s);
    return 0;
  }
  if (!IsWindow(hWnd)) {
    setWsaError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  int flags = fcntl(s, F_GETFL);
  if (flags >= 0) fcntl(s, F_SETFL, flags | O_NONBLOCK);
  int err = SocketWatch::instance().add(s, hWnd, wMsg, lEvent);
  if (err != 0) {
    setWsaError(wsaErrorFromErrno(err));
    return SOCKET_ERROR;
  }
  return 0;
}

int WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inSize, LPVOID, DWORD, LPDWORD returned, void* overlapped,
             void*) {
  if (code != SIO_KEEPALIVE_VALS || overlapped != nullptr) {
    setWsaError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  if (in == nullptr || inSize < sizeof(tcp_keepalive)) {
    setWsaError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  tcp_keepalive ka;
  std::memcpy(&ka, in, sizeof ka);
  auto toSeconds = [](ULONG ms) {
    int sec = static_cast<int>(ms / 1000 + (ms % 1000 ? 1 : 0));
    return sec > 0 ? sec : 1;
  };
  int on = ka.onoff ? 1 : 0;
  if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    setWsaError(errno == EBADF ? WSAENOTSOCK : wsaErrorFromErrno(errno));
    return SOCKET_ERROR;
  }
  if (on) {
    int idle = toSeconds(ka.keepalivetime), intvl = toSeconds(ka.keepaliveinterval);
    if (setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl) != 0) {
      setWsaError(wsaErrorFromErrno(errno));
      return SOCKET_ERROR;
    }
  }
  if (returned) *returned = 0;
  return 0;
}
