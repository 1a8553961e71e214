#include "transc/crash_report.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "jix/crash_report.h"

namespace transc::crash {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Prepared before a crash: the handler allocates nothing.
char g_folder[1024];
long g_utcOffset = 0;
char* g_altStack = nullptr;

struct Text {
  char* p;
  std::size_t cap;
  std::size_t len = 0;
  void add(const char* s) {
    while (*s && len + 1 < cap) p[len++] = *s++;
    p[len] = 0;
  }
  void addDec(uint64_t v, int width = 0) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n < width) tmp[n++] = '0';
    while (n && len + 1 < cap) p[len++] = tmp[--n];
    p[len] = 0;
  }
  void addHex(uint64_t v) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (n && len + 1 < cap) p[len++] = tmp[--n];
    p[len] = 0;
  }
};

void writeAll(int fd, const char* p, std::size_t n, bool* ok = nullptr) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (ok) *ok = false;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void toStderr(const char* text) { writeAll(2, text, std::strlen(text)); }

// TracerPid of /proc/self/status: a debugger attached.
bool traced() {
  static char buf[4096];
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  const char* t = std::strstr(buf, "TracerPid:");
  if (!t) return false;
  t += 10;
  while (*t == ' ' || *t == '\t') ++t;
  return *t != '0';
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
  }
}

void endWithSignal(int sig, siginfo_t* info) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // A fault repeats on return; a signal that was sent or raised must be raised again.
  if ((info && info->si_code <= 0) || sig == SIGABRT) raise(sig);
}

void onFatalSignal(int sig, siginfo_t* info, void* ctx) {
  const int savedErrno = errno;
  if (traced()) {  // leave the fault to the debugger
    endWithSignal(sig, info);
    errno = savedErrno;
    return;
  }
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  static char path[1400];
  Text p{path, sizeof(path)};
  p.add(g_folder);
  p.add("/");
  char name[40];
  dumpFileName(static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000, g_utcOffset, name);
  p.add(name);

  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    static char line[1500];
    Text l{line, sizeof(line)};
    l.add("+++++ transc failed to create dump file, err=");
    l.addDec(static_cast<uint64_t>(errno));
    l.add(", file=");
    l.add(path);
    l.add("\n");
    toStderr(line);
  } else {
    static char head[256];
    Text h{head, sizeof(head)};
    h.add("Signal: ");
    h.add(signalName(sig));
    h.add(" (");
    h.addDec(static_cast<uint64_t>(sig));
    h.add(")\nAddress: 0x");
    h.addHex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    h.add("\nStack: ");
    static char stack[16384];
    const std::size_t n = jix::crash::formatStack(ctx, stack, sizeof(stack));
    bool ok = true;
    writeAll(fd, head, h.len, &ok);
    writeAll(fd, stack, n, &ok);
    writeAll(fd, "\n", 1, &ok);
    if (!ok) toStderr("+++++ transc failed to write dump file\n");
    close(fd);
  }
  endWithSignal(sig, info);
  errno = savedErrno;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

void dumpFileName(int64_t epochMs, long utcOffsetSeconds, char* out) {
  const int64_t local = epochMs + static_cast<int64_t>(utcOffsetSeconds) * 1000;
  int64_t days = local / 86400000;
  int64_t msOfDay = local % 86400000;
  if (msOfDay < 0) {
    msOfDay += 86400000;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  const auto secs = static_cast<uint64_t>(msOfDay / 1000);
  Text t{out, 40};
  t.addDec(static_cast<uint64_t>(y), 4);
  t.add("-");
  t.addDec(m, 2);
  t.add("-");
  t.addDec(d, 2);
  t.add("T");
  t.addDec(secs / 3600, 2);
  t.add("_");
  t.addDec(secs / 60 % 60, 2);
  t.add("_");
  t.addDec(secs % 60, 2);
  t.add(".");
  t.addDec(static_cast<uint64_t>(msOfDay % 1000), 3);
  t.add(".dmp");
}

std::string programFolder() {
  char exe[1024];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return ".";
  exe[n] = 0;
  std::string path(exe);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool install(const std::string& folder) {
  std::strncpy(g_folder, folder.c_str(), sizeof(g_folder) - 1);
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  g_utcOffset = local.tm_gmtoff;  // a change of daylight saving after start is not followed
  jix::crash::refreshModules();
  static bool installed = false;
  if (installed) return true;
  installed = true;
  char warm[64];
  jix::crash::formatStack(nullptr, warm, sizeof(warm));  // loads the unwinder now, not in a handler
  constexpr std::size_t kAltSize = 64 * 1024;
  g_altStack = static_cast<char*>(std::malloc(kAltSize));
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = kAltSize;
  if (sigaltstack(&ss, nullptr) != 0) return false;
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = &onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    if (sigaction(sig, &sa, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace transc::crash
