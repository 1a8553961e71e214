// Protocol client of the browser program, threads, base64 and URL translation.
#include "runtime_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool Protocol::Start(const std::vector<std::string>& argv, const std::string& log_file) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]), close(to_child[1]);
    return false;
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int log_fd = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(log_fd >= 0 ? log_fd : devnull, 1);
    dup2(log_fd >= 0 ? log_fd : devnull, 2);
    // Moved out of the way first: a pipe end may already sit on 3 or 4.
    int in = fcntl(to_child[0], F_DUPFD, 10);
    int out = fcntl(from_child[1], F_DUPFD, 10);
    dup2(in, 3);
    dup2(out, 4);
    for (int fd = 5; fd < 1024; ++fd) close(fd);
    execv(args[0], args.data());
    _exit(127);
  }
  if (log_fd >= 0) close(log_fd);
  close(to_child[0]);
  close(from_child[1]);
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

void Protocol::Stop() {
  if (pid_ <= 0) return;
  if (!dead_) {
    json r;
    Call("Browser.close", json::object(), "", &r, 5000);
  }
  // The program and its helpers share its process group.
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -pid_;
      break;
    }
    usleep(50 * 1000);
  }
  int group = pid_ > 0 ? pid_ : -pid_;
  kill(-group, SIGKILL);
  if (pid_ > 0) waitpid(pid_, &status, 0);
  pid_ = 0;
  if (wfd_ >= 0) close(wfd_), wfd_ = -1;
  if (reader_.joinable()) reader_.join();
  if (rfd_ >= 0) close(rfd_), rfd_ = -1;
}

}  // namespace cefsi
