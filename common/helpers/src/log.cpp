#include "helpers/log.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <windows.h>

#include "helpers/rolling_file.h"
#include "helpers/text.h"

namespace qevlog {
namespace {

struct LogState {
  std::mutex mu;
  std::shared_ptr<RollingFile> logger;
  std::string eol = "\n";
  std::function<void(Severity, const std::string&)> capture;
  std::function<std::string()> tail;
};
LogState& st() {
  static LogState s;
  return s;
}
std::atomic<int> g_max{info};

const char* SevName(Severity s) {
  switch (s) {
    case fatal: return "FATAL";
    case error: return "ERROR";
    case warning: return "WARN";
    case info: return "INFO";
    case debug: return "DEBUG";
    case verbose: return "VERB";
    default: return "NONE";
  }
}

std::string Stamp(const char* fmt, bool millis) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  std::string out(buf, n);
  if (millis) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    char m[8];
    std::snprintf(m, sizeof m, ".%03d", static_cast<int>(ms.count()));
    out += m;
  }
  return out;
}

std::atomic<std::time_t (*)()> g_nameClock{nullptr};

std::string NameStamp() {
  const auto clock = g_nameClock.load();
  const std::time_t t = clock ? clock() : std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm));
}

}  // namespace

void SetNameClockForTesting(std::time_t (*now)()) { g_nameClock = now; }

std::string ClaimNewFile(const std::string& dir, const std::string& stem, const std::string& ext) {
  constexpr int kMaxSuffix = 999;
  for (int n = 0; n <= kMaxSuffix; ++n) {
    const std::string path = dir + stem + (n ? "_" + std::to_string(n) : std::string()) + ext;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return dir + stem + ext;
}

int InitFile(const std::string& path, Severity maxSeverity, std::size_t maxBytes,
             std::size_t rolledFiles, bool bom, bool crlf) {
  auto logger = std::make_shared<RollingFile>(path, maxBytes, rolledFiles, bom);
  if (!logger->IsOpen()) return -1;
  std::lock_guard lk(st().mu);
  if (st().logger) st().logger->Flush();
  st().logger = std::move(logger);
  st().eol = crlf ? "\r\n" : "\n";
  g_max = maxSeverity;
  return 0;
}

int Init(const std::string& folder, const std::string& prefix, Severity maxSeverity,
         std::size_t maxBytes, std::size_t maxFiles) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string file = folder;
  if (!file.empty() && file.back() != '/') file += '/';
  return InitFile(ClaimNewFile(file, prefix + "_" + NameStamp(), ".log"), maxSeverity, maxBytes, maxFiles, false, false);
}

int StartSdkLog() {
  return Init(GetModuleDirectory(false) + "log/qevsdk", "qevsdk", info, 6000000, 5);
}

void Shutdown() {
  std::lock_guard lk(st().mu);
  if (st().logger) st().logger->Flush();
  st().logger.reset();
}

std::string CurrentFile() {
  std::lock_guard lk(st().mu);
  return st().logger ? st().logger->Path() : std::string();
}

int FlushAndBackup() {
  std::shared_ptr<RollingFile> logger;
  {
    std::lock_guard lk(st().mu);
    logger = st().logger;
  }
  return logger ? logger->Backup() : -1;
}

bool IsEnabled(Severity s) { return s != none && s <= g_max.load(std::memory_order_relaxed); }
void SetMaxSeverity(Severity s) { g_max = s; }

void SetCapture(std::function<void(Severity, const std::string&)> capture) {
  std::lock_guard lk(st().mu);
  st().capture = std::move(capture);
}

void SetTailProvider(std::function<std::string()> tail) {
  std::lock_guard lk(st().mu);
  st().tail = std::move(tail);
}

std::string QualifiedName(std::string_view text) {
  // clang writes an anonymous namespace as "(anonymous namespace)", GCC as "{anonymous}": the
  // same name in every build, and no '(' or blank inside it for the cuts below.
  std::string spelled(text);
  static constexpr std::string_view kClang = "(anonymous namespace)";
  for (std::size_t at = spelled.find(kClang); at != std::string::npos; at = spelled.find(kClang, at))
    spelled.replace(at, kClang.size(), "{anonymous}");
  const std::string_view pf = spelled;
  // Cut the parameter list (the first '(' at template depth 0), then the return type (text up
  // to the last blank at depth 0).
  int depth = 0;
  std::size_t end = pf.size();
  for (std::size_t i = 0; i < pf.size(); ++i) {
    char c = pf[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (c == '(' && depth == 0) {
      end = i;
      break;
    }
  }
  std::string_view head = pf.substr(0, end);
  depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (c == ' ' && depth == 0) start = i + 1;
  }
  std::string out(head.substr(start));
  while (!out.empty() && (out[0] == '*' || out[0] == '&')) out.erase(0, 1);
  return out;
}

static void Emit(Severity s, const std::string& body) {
  std::string line = Stamp("%Y-%m-%d %H:%M:%S", true) + " " + SevName(s);
  line.append(6 - std::string_view(SevName(s)).size(), ' ');
  line += "[" + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "] " + body;
  std::function<void(Severity, const std::string&)> capture;
  std::shared_ptr<RollingFile> logger;
  std::string eol;
  {
    std::lock_guard lk(st().mu);
    capture = st().capture;
    logger = st().logger;
    eol = st().eol;
  }
  if (logger) {
    logger->Write(line + eol);
    // Warnings and errors go out at once: the crash handler's lines come just before the process ends.
    if (s <= warning) logger->Flush();
  }
  if (capture) capture(s, line);
}

void Write(Severity s, std::string_view pf, int line, const std::string& text) {
  if (!IsEnabled(s)) return;
  Emit(s, "[" + QualifiedName(pf) + "@" + std::to_string(line) + "] " + text);
}

void WriteStructured(Severity s, std::string_view pf, int line, std::string text) {
  if (!IsEnabled(s)) return;
  std::function<std::string()> tail;
  {
    std::lock_guard lk(st().mu);
    tail = st().tail;
  }
  if (tail && text.size() >= 2 && text.compare(text.size() - 2, 2, " }") == 0)
    text.insert(text.size() - 2, tail());
  Emit(s, "[" + QualifiedName(pf) + "]line:" + std::to_string(line) + text);
}

Record& Record::operator<<(const std::wstring& v) {
  os_ << qev::text::toUtf8(v);
  return *this;
}
Record& Record::operator<<(const wchar_t* v) {
  if (v) os_ << qev::text::toUtf8(v);
  return *this;
}

}  // namespace qevlog
