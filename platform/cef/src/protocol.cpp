// Protocol client of the browser program, threads, base64 and URL translation.
#include "runtime_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string_view>

namespace cefsi {

namespace {
// QEV_CEF_TRACE=1 writes the protocol's messages to stderr.
bool Trace() {
  static const bool on = [] {
    const char* e = std::getenv("QEV_CEF_TRACE");
    return e && *e == '1';
  }();
  return on;
}
}  // namespace

std::string Base64Encode(const void* data, size_t n) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < n; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += t[v & 63];
  }
  if (i + 1 == n) {
    uint32_t v = p[i] << 16;
    out += t[v >> 18], out += t[(v >> 12) & 63], out += "==";
  } else if (i + 2 == n) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += '=';
  }
  return out;
}

std::string Base64Decode(const std::string& s) {
  static int8_t map[256];
  static bool init = [] {
    std::memset(map, -1, sizeof map);
    const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) map[static_cast<unsigned char>(t[i])] = int8_t(i);
    return true;
  }();
  (void)init;
  std::string out;
  out.reserve(s.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : s) {
    if (map[c] < 0) continue;
    acc = (acc << 6) | uint32_t(map[c]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string SchemeOf(const std::string& url) {
  size_t c = url.find(':');
  if (c == std::string::npos) return {};
  std::string s = url.substr(0, c);
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string HostOf(const std::string& url) {
  size_t p = url.find("://");
  if (p == std::string::npos) return {};
  p += 3;
  size_t e = url.find_first_of("/?#", p);
  std::string host = url.substr(p, e == std::string::npos ? std::string::npos : e - p);
  size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']') == std::string::npos) host = host.substr(0, colon);
  for (char& ch : host) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return host;
}

// "qev://localhost/a" <-> "http://localhost.qev.localhost/a": custom schemes are served under a
// host of the loopback name space, which the browser program never resolves outside.
std::string ToInternalUrl(const std::string& url) {
  std::string scheme = SchemeOf(url);
  if (scheme.empty() || !IsCustomScheme(scheme) || url.compare(scheme.size(), 3, "://") != 0) return url;
  size_t p = scheme.size() + 3;
  size_t e = url.find_first_of("/?#", p);
  std::string host = url.substr(p, e == std::string::npos ? std::string::npos : e - p);
  std::string rest = e == std::string::npos ? "/" : url.substr(e);
  if (rest[0] != '/') rest = "/" + rest;
  for (char& ch : host) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return "http://" + (host.empty() ? std::string("_") : host) + "." + scheme + ".localhost" + rest;
}

std::string FromInternalUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0) return url;
  size_t p = 7;
  size_t e = url.find_first_of("/?#", p);
  std::string host = url.substr(p, e == std::string::npos ? std::string::npos : e - p);
  const std::string tail = ".localhost";
  if (host.size() <= tail.size() || host.compare(host.size() - tail.size(), tail.size(), tail) != 0) return url;
  std::string inner = host.substr(0, host.size() - tail.size());
  size_t dot = inner.rfind('.');
  if (dot == std::string::npos) return url;
  std::string scheme = inner.substr(dot + 1);
  if (!IsCustomScheme(scheme)) return url;
  std::string h = inner.substr(0, dot);
  if (h == "_") h.clear();
  return scheme + "://" + h + (e == std::string::npos ? std::string("/") : url.substr(e));
}

// ---------------------------------------------------------------------------------------------

TaskThread::TaskThread(const char* name) {
  std::promise<void> started;
  t_ = std::thread([this, name, &started] {
    pthread_setname_np(pthread_self(), name);
    id_ = std::this_thread::get_id();
    started.set_value();
    Run();
  });
  started.get_future().wait();
}

void TaskThread::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(m_);
    q_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void TaskThread::Run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [&] { return stop_ || !q_.empty(); });
      if (q_.empty()) return;
      fn = std::move(q_.front());
      q_.pop_front();
    }
    fn();
  }
}

void TaskThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  cv_.notify_one();
  if (t_.joinable() && !IsCurrent()) t_.join();
}

// ---------------------------------------------------------------------------------------------

namespace {

// What the started program's side needs, all prepared before it starts.
struct ChildSetup {
  char* const* argv;
  char* const* envp;
  int in, out;   // pipe ends, which become 3 and 4
  int devnull;   // standard input
  int log;       // standard output and error
  pid_t parent;
  sigset_t mask;  // the caller's signal mask, back in place for the program
};

// The program's side from its start to exec. It runs like posix_spawn's child: in the caller's
// memory while the calling thread waits (a fork of a large, sanitized process would copy its page
// tables and make every page the caller writes afterwards fault), so it makes raw system calls
// only: no library state, no allocation, no sanitizer hooks.
__attribute__((no_sanitize("address", "undefined"))) int ChildMain(void* arg) {
  const auto* s = static_cast<const ChildSetup*>(arg);
  // Every signal is blocked here; the caller's handlers must not run in its memory once they are
  // not, so caught signals go back to their defaults (ignored ones stay ignored, as across exec).
  struct KernelAction {
    void* handler;
    unsigned long flags;
    void* restorer;
    uint64_t mask;
  };
  for (int sig = 1; sig < 65; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    KernelAction old{};
    if (syscall(SYS_rt_sigaction, sig, nullptr, &old, sizeof(uint64_t)) != 0) continue;
    if (old.handler == reinterpret_cast<void*>(SIG_DFL) || old.handler == reinterpret_cast<void*>(SIG_IGN)) continue;
    const KernelAction dfl{};  // SIG_DFL
    syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof(uint64_t));
  }
  syscall(SYS_setpgid, 0, 0);
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (syscall(SYS_getppid) != s->parent) syscall(SYS_exit, 127);
  // Each descriptor moved sits above 9 (see Start).
  auto move_to = [](int from, int to) { syscall(SYS_dup3, from, to, 0); };
  move_to(s->devnull, 0);
  move_to(s->log, 1);
  move_to(s->log, 2);
  move_to(s->in, 3);
  move_to(s->out, 4);
  if (syscall(SYS_close_range, 5, ~0U, 0) != 0)
    for (int fd = 5; fd < 1024; ++fd) syscall(SYS_close, fd);
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &s->mask, nullptr, sizeof(uint64_t));
  syscall(SYS_execve, s->argv[0], s->argv, s->envp);
  syscall(SYS_exit, 127);
  return 127;
}

// Starts argv in a process group of its own, killed when the calling thread ends; its pid, or -1.
pid_t SpawnProgram(ChildSetup& setup) {
  constexpr size_t kStack = 64 << 10;
  std::unique_ptr<char[]> stack(new char[kStack]);
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &setup.mask);
  setup.parent = getpid();
  // The calling thread resumes once the program has replaced the child (or failed to).
  const pid_t pid = clone(ChildMain, stack.get() + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  pthread_sigmask(SIG_SETMASK, &setup.mask, nullptr);
  return pid;
}

}  // namespace

bool Protocol::Start(const std::vector<std::string>& argv, const std::string& log_file, const std::string& tmpdir) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]), close(to_child[1]);
    return false;
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  std::vector<char*> env;
  if (!tmpdir.empty()) {
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env_text.emplace_back(*e);
    env_text.push_back("TMPDIR=" + tmpdir);
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
  }
  // Every descriptor the program's side moves sits above 9, out of the way of those it moves to.
  auto above9 = [](int fd) {
    if (fd < 0 || fd > 9) return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
  };
  const int devnull = above9(open("/dev/null", O_RDWR | O_CLOEXEC));
  const int log_fd = above9(open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const int in = above9(to_child[0]);
  const int out = above9(from_child[1]);
  pid_t pid = -1;
  if (devnull >= 0 && in >= 0 && out >= 0) {
    ChildSetup setup{args.data(), env.empty() ? environ : env.data(), in, out, devnull, log_fd >= 0 ? log_fd : devnull, 0, {}};
    pid = SpawnProgram(setup);
  }
  for (int fd : {devnull, log_fd, in, out})
    if (fd >= 0) close(fd);
  if (pid < 0) {
    close(to_child[1]), close(from_child[0]);
    return false;
  }
  setpgid(pid, pid);
  pid_ = pid;
  wfd_ = to_child[1];
  rfd_ = from_child[0];
  dead_ = false;
  reader_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "cef-protocol");
    ReadLoop();
  });
  return true;
}

namespace {
// A paused or announced request carries its body twice: as "postData", a JSON string in which each
// byte that is no printable character takes six ("\u0000"), and as base64 "postDataEntries". Only
// the entries are read; parsing the escaped copy of a large upload costs seconds, so that string is
// emptied before the message is parsed. (Inside a JSON string a quote is escaped, so an unescaped
// "postData":" is the key itself.)
std::string_view WithoutInlinePostData(std::string_view msg, std::string& scratch) {
  if (msg.size() < (64u << 10)) return msg;
  if (msg.rfind("{\"method\":\"Fetch.requestPaused\"", 0) != 0 &&
      msg.rfind("{\"method\":\"Network.requestWillBeSent\"", 0) != 0)
    return msg;
  static constexpr std::string_view key = "\"postData\":\"";
  const size_t at = msg.find(key);
  if (at == std::string_view::npos) return msg;
  const size_t begin = at + key.size();
  size_t i = begin;
  while (i < msg.size() && msg[i] != '"') i += msg[i] == '\\' ? 2 : 1;
  if (i >= msg.size()) return msg;  // unterminated: the parser reports it
  scratch.assign(msg.substr(0, begin));
  scratch.append(msg.substr(i));
  return scratch;
}
}  // namespace

void Protocol::ReadLoop() {
  std::string buf, scratch;
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = read(rfd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t start = buf.size();
    buf.append(chunk, size_t(n));
    size_t from = 0;
    for (size_t z = buf.find('\0', start); z != std::string::npos; z = buf.find('\0', z + 1)) {
      const std::string_view text = WithoutInlinePostData(std::string_view(buf).substr(from, z - from), scratch);
      json msg = json::parse(text.begin(), text.end(), nullptr, false);
      from = z + 1;
      if (msg.is_discarded()) continue;
      if (Trace()) std::fprintf(stderr, "cef<< %.400s\n", msg.dump().c_str());
      if (msg.contains("id")) {
        Reply reply;
        {
          std::lock_guard<std::mutex> lock(pending_mutex_);
          auto it = pending_.find(msg["id"].get<int>());
          if (it != pending_.end()) reply = std::move(it->second.reply), pending_.erase(it);
        }
        if (reply) reply(msg);
      } else {
        if (msg.value("method", "") == "Target.detachedFromTarget" && msg.contains("params"))
          FailSession(msg["params"].value("sessionId", ""));
        if (on_event) on_event(msg);
      }
    }
    buf.erase(0, from);
  }
  dead_ = true;
  std::map<int, Pending> left;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    left.swap(pending_);
  }
  json gone = {{"error", {{"message", "browser program ended"}}}};
  for (auto& kv : left)
    if (kv.second.reply) kv.second.reply(gone);
}

void Protocol::FailSession(const std::string& session) {
  if (session.empty()) return;
  std::vector<Reply> left;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.session == session) {
        if (it->second.reply) left.push_back(std::move(it->second.reply));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  const json detached = {{"error", {{"message", "session detached"}}}};
  for (auto& reply : left) reply(detached);
}

void Protocol::Send(const std::string& method, const json& params, const std::string& session, Reply reply) {
  if (dead_ || wfd_ < 0) {
    if (reply) reply(json{{"error", {{"message", "browser program not running"}}}});
    return;
  }
  std::lock_guard<std::mutex> wlock(write_mutex_);
  int id;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    id = next_id_++;
    if (reply) pending_[id] = Pending{std::move(reply), session};
  }
  json msg = {{"id", id}, {"method", method}, {"params", params.is_null() ? json::object() : params}};
  if (!session.empty()) msg["sessionId"] = session;
  std::string text = msg.dump(-1, ' ', false, json::error_handler_t::replace);
  if (Trace()) std::fprintf(stderr, "cef>> %.400s\n", text.c_str());
  text.push_back('\0');
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(wfd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n, left -= size_t(n);
  }
}

bool Protocol::Call(const std::string& method, const json& params, const std::string& session, json* result,
                    int timeout_ms) {
  auto done = std::make_shared<std::promise<json>>();
  auto f = done->get_future();
  Send(method, params, session, [done](const json& m) { done->set_value(m); });
  if (f.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) return false;
  json m = f.get();
  if (m.contains("error")) {
    if (result) *result = m["error"];
    return false;
  }
  if (result) *result = m.value("result", json::object());
  return true;
}

namespace {

// Waits until every process of the group has ended (a zombie has), at most timeout_ms.
void WaitForGroup(pid_t group, int timeout_ms) {
  std::vector<pollfd> left;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = pid_t(std::atoi(e->d_name));
      if (pid <= 0 || getpgid(pid) != group) continue;
      const int fd = int(syscall(SYS_pidfd_open, pid, 0));
      if (fd >= 0) left.push_back({fd, POLLIN, 0});
    }
    closedir(d);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!left.empty()) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (wait.count() <= 0) break;
    if (poll(left.data(), left.size(), int(wait.count())) < 0 && errno != EINTR) break;
    for (auto it = left.begin(); it != left.end();) {
      if (it->revents != 0) {
        close(it->fd);
        it = left.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& p : left) close(p.fd);
}

}  // namespace

void Protocol::Stop() {
  if (pid_ <= 0) return;
  // The program keeps nothing that a clean close would save (its profile is temporary and goes
  // after it), and a clean close takes it seconds: the program and its helpers, which share its
  // process group, are ended at once, and Stop returns when the last of them has.
  const pid_t group = pid_;
  kill(-group, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  WaitForGroup(group, 10000);
  pid_ = 0;
  if (wfd_ >= 0) close(wfd_), wfd_ = -1;
  if (reader_.joinable()) reader_.join();
  if (rfd_ >= 0) close(rfd_), rfd_ = -1;
}

}  // namespace cefsi
