#include "webprocess/copydata_link.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace qev::webprocess {
namespace {

struct Header {
  std::uint32_t kind;  // 0 send, 1 ack
  std::uint32_t size;
  std::uint64_t sender;
  std::int64_t dwData;
  std::int64_t result;
};
static_assert(sizeof(Header) == 32);

sockaddr_un address(std::uint64_t window, socklen_t* len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = socketName(window);
  std::memcpy(addr.sun_path, name.data(), name.size());
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  return addr;
}

std::int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

std::uint64_t crossProcessWindow(std::uint64_t localHandle) {
  return (static_cast<std::uint64_t>(getpid()) << 32) | (localHandle & 0xFFFFFFFFull);
}

std::string socketName(std::uint64_t window) {
  return std::string(1, '\0') + "qev-copydata-" + std::to_string(getuid()) + "-" + std::to_string(window);
}

int listenAs(std::uint64_t window) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  socklen_t len;
  const sockaddr_un addr = address(window, &len);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int connectTo(std::uint64_t window) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  socklen_t len;
  const sockaddr_un addr = address(window, &len);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

pid_t peerProcess(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return cred.pid;
}

ReadResult readFrame(int fd, CopyDataFrame* out) {
  std::vector<std::uint8_t> buf(sizeof(Header) + kMaxCopyData);
  ssize_t n;
  do {
    n = recv(fd, buf.data(), buf.size(), MSG_TRUNC | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return ReadResult::kClosed;
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? ReadResult::kNothing : ReadResult::kClosed;
  if (static_cast<std::size_t>(n) > buf.size() || static_cast<std::size_t>(n) < sizeof(Header)) return ReadResult::kBad;
  Header h;
  std::memcpy(&h, buf.data(), sizeof h);
  if (h.kind > 1 || h.size != static_cast<std::size_t>(n) - sizeof(Header)) return ReadResult::kBad;
  out->ack = h.kind == 1;
  out->sender = h.sender;
  out->dwData = h.dwData;
  out->result = h.result;
  out->data.assign(buf.begin() + sizeof(Header), buf.begin() + n);
  return ReadResult::kFrame;
}

bool writeFrame(int fd, const CopyDataFrame& frame) {
  if (frame.data.size() > kMaxCopyData) return false;
  const Header h{frame.ack ? 1u : 0u, static_cast<std::uint32_t>(frame.data.size()), frame.sender, frame.dwData,
                 frame.result};
  std::vector<std::uint8_t> buf(sizeof h + frame.data.size());
  std::memcpy(buf.data(), &h, sizeof h);
  if (!frame.data.empty()) std::memcpy(buf.data() + sizeof h, frame.data.data(), frame.data.size());
  for (;;) {
    const ssize_t n = send(fd, buf.data(), buf.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(buf.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, 5000)) continue;
    return false;
  }
}

static bool answer(int fd, const CopyDataFrame& in, const CopyDataHandler& handler) {
  CopyDataFrame ack;
  ack.ack = true;
  ack.result = handler ? handler(in) : 0;
  return writeFrame(fd, ack);
}

SendResult sendAndServe(int fd, std::uint64_t sender, std::int64_t dwData, const void* data, std::size_t size,
                        const CopyDataHandler& handler, int timeoutMs, std::int64_t* result) {
  CopyDataFrame frame;
  frame.sender = sender;
  frame.dwData = dwData;
  if (size > 0) frame.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  if (!writeFrame(fd, frame)) return SendResult::kClosed;
  const std::int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    CopyDataFrame in;
    const ReadResult r = readFrame(fd, &in);
    if (r == ReadResult::kClosed) return SendResult::kClosed;
    if (r == ReadResult::kFrame) {
      if (in.ack) {
        if (result != nullptr) *result = in.result;
        return SendResult::kAcked;
      }
      if (!answer(fd, in, handler)) return SendResult::kClosed;
      continue;
    }
    if (r == ReadResult::kBad) continue;
    const std::int64_t left = deadline - nowMs();
    if (left <= 0) return SendResult::kTimedOut;
    waitFor(fd, POLLIN, static_cast<int>(left));
  }
}

bool serveWaiting(int fd, const CopyDataHandler& handler) {
  for (;;) {
    CopyDataFrame in;
    const ReadResult r = readFrame(fd, &in);
    if (r == ReadResult::kClosed) return false;
    if (r == ReadResult::kNothing) return true;
    if (r == ReadResult::kFrame && !in.ack && !answer(fd, in, handler)) return false;
  }
}

pid_t spawnProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

bool waitForExit(pid_t pid, int timeoutMs) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    waitFor(pidfd, POLLIN, timeoutMs);
    close(pidfd);
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == pid || (r < 0 && errno == ECHILD);
}

void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace qev::webprocess
