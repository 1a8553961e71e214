#include "crossproc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../kernel/objects.h"
#include "win32/crossproc_test.h"

namespace qev::win32::crossproc {
namespace {

// Handles: block b covers [b << 16, (b + 1) << 16); blocks 0 and 1 are every process's own (the
// desktop and other special windows), blocks 2 .. 0x7FFF are handed out, so handles stay below
// 2^31.
constexpr std::uint32_t kFirstBlock = 2;
constexpr std::uint32_t kBlocks = 0x8000;

struct Record {
  std::int32_t pid;
  std::int32_t pad;
  std::uint64_t start;  // the owner's start time, so that a reused pid is not taken for it
};

enum Op : std::uint32_t { kSend = 1, kIsWindow = 2 };

struct Request {
  std::uint32_t magic;
  std::uint32_t op;
  std::uint64_t hwnd;
  std::uint32_t msg;
  std::uint32_t pad;
  std::uint64_t wParam;
  std::int64_t lParam;
  std::uint64_t dwData;  // WM_COPYDATA: the record's fields; its bytes follow the request
  std::uint32_t cbData;
  std::uint32_t pad2;
};

struct Reply {
  std::uint32_t ok;
  std::uint32_t pad;
  std::int64_t result;
};

constexpr std::uint32_t kMagic = 0x51455657;  // "QEVW"
constexpr std::uint32_t kMaxCopyData = 64u << 20;  // the largest WM_COPYDATA record carried

std::mutex g_mu;
std::vector<std::uint32_t> g_ownBlocks;
bool g_listening = false;

// The per-user folder (0700, ours), or empty when there is none we can trust.
std::string folder() {
  static const std::string dir = [] {
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime != nullptr && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid())
      base = std::string(runtime) + "/qev-win32";
    else
      base = "/tmp/qev-win32-" + std::to_string(::getuid());
    ::mkdir(base.c_str(), 0700);
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
      return std::string();
    return base;
  }();
  return dir;
}

std::string socketPath(int pid) { return folder() + "/" + std::to_string(pid) + ".sock"; }

// The registry file, locked (exclusive or shared); -1 when unusable.
int openRegistry(int lockOp) {
  const std::string dir = folder();
  if (dir.empty()) return -1;
  const int fd = ::open((dir + "/windows").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, lockOp) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Record readRecord(int fd, std::uint32_t block) {
  Record r{};
  if (::pread(fd, &r, sizeof r, static_cast<off_t>(block) * sizeof r) != sizeof r) r = Record{};
  return r;
}

bool alive(const Record& r) {
  return r.pid > 0 && r.start != 0 && qev::win32::detail::processStartTime(r.pid) == r.start;
}

// Every record of the registry (those past its end empty).
std::vector<Record> readRegistry(int fd) {
  std::vector<Record> all(kBlocks);
  const ssize_t n = ::pread(fd, all.data(), all.size() * sizeof(Record), 0);
  const std::size_t whole = n > 0 ? static_cast<std::size_t>(n) / sizeof(Record) : 0;
  std::fill(all.begin() + static_cast<std::ptrdiff_t>(whole), all.end(), Record{});
  return all;
}

// Clears the record of block b, whose owner `r` is gone (killed, or ended without its exit
// handlers), and removes that owner's socket. The registry is locked exclusively.
void clearDead(int fd, const std::vector<Record>& all, std::uint32_t b, const Record& r) {
  const Record none{};
  if (::pwrite(fd, &none, sizeof none, static_cast<off_t>(b) * sizeof none) != sizeof none) return;
  if (r.pid == ::getpid()) return;
  // The pid may be a live process's again by now, listening on a socket of the same name.
  for (const Record& o : all)
    if (o.pid == r.pid && alive(o)) return;
  ::unlink(socketPath(r.pid).c_str());
}

bool readAll(int fd, void* p, std::size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = ::recv(fd, c, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    c += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const void* p, std::size_t n) {
  const auto* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = ::send(fd, c, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void serve(int c) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // Only the user's own processes reach its windows.
  if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return;
  Request q{};
  if (!readAll(c, &q, sizeof q) || q.magic != kMagic || q.cbData > kMaxCopyData) return;
  // System messages below WM_USER may carry pointers into the sender's memory, which mean nothing
  // here; only the ones without (and WM_COPYDATA, whose bytes travel) cross processes.
  if (q.op == kSend && q.msg < WM_USER && q.msg != WM_COPYDATA && q.msg != WM_NULL && q.msg != WM_CLOSE) {
    Reply refused{};
    writeAll(c, &refused, sizeof refused);
    return;
  }
  // The record's bytes are taken as they arrive: a sender that names a large record and sends less
  // costs no more than it sent.
  std::vector<char> data;
  for (std::size_t got = 0; got < q.cbData;) {
    const std::size_t step = std::min<std::size_t>(q.cbData - got, 1u << 16);
    if (got + step > data.capacity()) data.reserve(std::min<std::size_t>(q.cbData, 2 * (got + step)));
    data.resize(got + step);
    if (!readAll(c, data.data() + got, step)) return;
    got += step;
  }
  Reply r{};
  const HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(q.hwnd));
  if (q.op == kIsWindow) {
    r.ok = IsWindow(h) ? 1 : 0;
  } else if (q.op == kSend && IsWindow(h)) {
    r.ok = 1;
    if (q.msg == WM_COPYDATA) {
      COPYDATASTRUCT cds{static_cast<ULONG_PTR>(q.dwData), q.cbData, q.cbData ? data.data() : nullptr};
      r.result = SendMessageW(h, q.msg, static_cast<WPARAM>(q.wParam), reinterpret_cast<LPARAM>(&cds));
    } else {
      r.result = SendMessageW(h, q.msg, static_cast<WPARAM>(q.wParam), static_cast<LPARAM>(q.lParam));
    }
  }
  writeAll(c, &r, sizeof r);
}

void listen() {
  const std::string path = socketPath(::getpid());
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (s < 0 || path.size() >= sizeof a.sun_path) return;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
    ::close(s);
    return;
  }
  ::chmod(path.c_str(), 0600);
  // The socket goes with the process on a normal exit (not with a forked copy's); one left by a
  // process that was killed goes when a lookup finds its owner dead, or at the next block
  // handed out.
  static const pid_t owner = ::getpid();
  static const std::string own = path;
  std::atexit([] {
    if (::getpid() == owner) ::unlink(own.c_str());
  });
  std::thread([s] {
    for (;;) {
      const int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // Each request on a thread of its own: a send may wait for a window thread that is itself
      // sending to another process.
      std::thread([c] {
        serve(c);
        ::close(c);
      }).detach();
    }
  }).detach();
}

// The live owner of hwnd's block other than this process, or 0.
int ownerOf(HWND hwnd) {
  const auto v = reinterpret_cast<std::uintptr_t>(hwnd);
  const std::uint32_t block = static_cast<std::uint32_t>(v >> 16);
  if (block < kFirstBlock || block >= kBlocks) return 0;
  const int fd = openRegistry(LOCK_SH);
  if (fd < 0) return 0;
  const Record r = readRecord(fd, block);
  const bool live = alive(r);
  // A dead owner's entry goes now (the lock is let go in between: read again).
  if (!live && r.pid > 0 && ::flock(fd, LOCK_EX) == 0) {
    const Record again = readRecord(fd, block);
    if (again.pid == r.pid && again.start == r.start) clearDead(fd, readRegistry(fd), block, r);
  }
  ::close(fd);
  return live && r.pid != ::getpid() ? r.pid : 0;
}

bool ask(HWND hwnd, const Request& q, const void* data, Reply* r) {
  const int pid = ownerOf(hwnd);
  if (pid == 0) return false;
  const std::string path = socketPath(pid);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (s < 0 || path.size() >= sizeof a.sun_path) {
    if (s >= 0) ::close(s);
    return false;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && writeAll(s, &q, sizeof q) &&
            (q.cbData == 0 || writeAll(s, data, q.cbData)) && readAll(s, r, sizeof *r);
  ::close(s);
  return ok;
}

}  // namespace

std::uintptr_t reserveBlock() {
  std::lock_guard lock(g_mu);
  const int fd = openRegistry(LOCK_EX);
  if (fd < 0) return 0;
  const Record me{static_cast<std::int32_t>(::getpid()), 0, qev::win32::detail::processStartTime(::getpid())};
  // The search starts after the block handed out last (record 0 keeps it), so a gone process's
  // handles are not at once another process's: a late send to them finds no window.
  Record cursor = readRecord(fd, 0);
  std::uint32_t from = static_cast<std::uint32_t>(cursor.start);
  if (from < kFirstBlock || from >= kBlocks) from = kFirstBlock;
  // Every dead owner's entry and socket go on the way, those of blocks nobody asks about too.
  const std::vector<Record> all = readRegistry(fd);
  std::uint32_t chosen = 0;
  for (std::uint32_t i = 0; i < kBlocks - kFirstBlock; ++i) {
    const std::uint32_t b = kFirstBlock + (from - kFirstBlock + i) % (kBlocks - kFirstBlock);
    const Record& r = all[b];
    if (alive(r)) continue;
    if (chosen == 0) chosen = b;
    if (r.pid > 0) clearDead(fd, all, b, r);
  }
  if (chosen != 0 && ::pwrite(fd, &me, sizeof me, static_cast<off_t>(chosen) * sizeof me) != sizeof me) chosen = 0;
  if (chosen != 0) {
    cursor = Record{0, 0, chosen + 1};
    if (::pwrite(fd, &cursor, sizeof cursor, 0) != sizeof cursor) {
      // Only a hint: the next search then starts at the first block.
    }
  }
  ::close(fd);
  if (chosen == 0) return 0;
  g_ownBlocks.push_back(chosen);
  if (!g_listening) {
    g_listening = true;
    listen();
  }
  return static_cast<std::uintptr_t>(chosen) << 16;
}

bool mayBeForeign(HWND hwnd) {
  const auto v = reinterpret_cast<std::uintptr_t>(hwnd);
  const std::uint32_t block = static_cast<std::uint32_t>(v >> 16);
  if (block < kFirstBlock || block >= kBlocks || (v & 1) != 0) return false;
  std::lock_guard lock(g_mu);
  for (std::uint32_t own : g_ownBlocks)
    if (own == block) return false;
  return true;
}

bool send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Request q{};
  q.magic = kMagic;
  q.op = kSend;
  q.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
  q.msg = msg;
  q.wParam = wParam;
  const void* data = nullptr;
  if (msg == WM_COPYDATA) {
    // Exactly the record's bytes travel; the receiver gets its own copy.
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds != nullptr) {
      q.dwData = cds->dwData;
      q.cbData = cds->lpData != nullptr ? cds->cbData : 0;
      data = cds->lpData;
    }
  } else {
    q.lParam = lParam;
  }
  Reply r{};
  if (!ask(hwnd, q, data, &r) || r.ok == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *result = static_cast<LRESULT>(r.result);
  return true;
}

bool isWindow(HWND hwnd) {
  Request q{};
  q.magic = kMagic;
  q.op = kIsWindow;
  q.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
  Reply r{};
  return ask(hwnd, q, nullptr, &r) && r.ok != 0;
}

}  // namespace qev::win32::crossproc

void qev::win32::desktop::serveCrossProcessRequest(int fd) { qev::win32::crossproc::serve(fd); }
