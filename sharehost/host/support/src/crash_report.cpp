#include "jix/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace jix::crash {

namespace {

constexpr int kMaxFrames = 100;
constexpr int kMaxModules = 256;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

struct Module {
  char name[128];
  uintptr_t base;
  uintptr_t size;
};

// Everything the handler needs is prepared before a crash: no allocation inside it.
struct State {
  char dir[1024];
  char path[1400];
  char version[64];
  Module modules[kMaxModules];
  int moduleCount;
  bool dirOk;
  char prefix[64];
  char pid[32];
  char mid[32];
};
State g_state;
char* g_altStack = nullptr;

// --- async-signal-safe text helpers ---
struct Buf {
  char* p;
  std::size_t cap;
  std::size_t len;
  void add(const char* s) {
    while (*s && len + 1 < cap) p[len++] = *s++;
    p[len] = 0;
  }
  void addDec(uint64_t v) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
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

void copyText(char* dst, std::size_t cap, const char* src) {
  std::size_t i = 0;
  for (; src[i] && i + 1 < cap; ++i) dst[i] = src[i];
  dst[i] = 0;
}

void buildPath() {
  Buf b{g_state.path, sizeof(g_state.path), 0};
  b.add(g_state.dir);
  b.add("/");
  b.add(g_state.prefix);
  b.add(g_state.pid);
  b.add("_");
  b.add(g_state.mid);
  b.add("_");
  b.addDec(static_cast<uint64_t>(getpid()));
  b.add(".txt");
}

int onModule(struct dl_phdr_info* info, size_t, void*) {
  if (g_state.moduleCount >= kMaxModules) return 1;
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (start < lo) lo = start;
    if (start + ph.p_memsz > hi) hi = start + ph.p_memsz;
  }
  if (hi <= lo) return 0;
  Module& m = g_state.modules[g_state.moduleCount++];
  const char* full = info->dlpi_name;
  char exe[512];
  if (full == nullptr || full[0] == 0) {  // the program itself
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    exe[n > 0 ? n : 0] = 0;
    full = exe;
  }
  const char* slash = std::strrchr(full, '/');
  copyText(m.name, sizeof(m.name), slash ? slash + 1 : full);
  m.base = lo;
  m.size = hi - lo;
  return 0;
}

const Module* findModule(uintptr_t addr) {
  for (int i = 0; i < g_state.moduleCount; ++i) {
    const Module& m = g_state.modules[i];
    if (addr >= m.base && addr < m.base + m.size) return &m;
  }
  return nullptr;
}

bool isMainModule(const Module* m) { return m == &g_state.modules[0]; }

const char* knownName(uint32_t code) {
  switch (code) {
    case 0x80000002: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case 0x80000003: return "EXCEPTION_BREAKPOINT";
    case 0x80000004: return "EXCEPTION_SINGLE_STEP";
    case 0xC0000005: return "EXCEPTION_ACCESS_VIOLATION";
    case 0xC0000006: return "EXCEPTION_IN_PAGE_ERROR";
    case 0xC000001D: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "EXCEPTION_INVALID_DISPOSITION";
    case 0xC000008C: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D: return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case 0xC000008E: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case 0xC000008F: return "EXCEPTION_FLT_INEXACT_RESULT";
    case 0xC0000090: return "EXCEPTION_FLT_INVALID_OPERATION";
    case 0xC0000091: return "EXCEPTION_FLT_OVERFLOW";
    case 0xC0000092: return "EXCEPTION_FLT_STACK_CHECK";
    case 0xC0000093: return "EXCEPTION_FLT_UNDERFLOW";
    case 0xC0000094: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "EXCEPTION_INT_OVERFLOW";
    case 0xC0000096: return "EXCEPTION_PRIV_INSTRUCTION";
    case 0xC00000FD: return "EXCEPTION_STACK_OVERFLOW";
    default: return nullptr;
  }
}

void writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The module-relative stack of the interrupted context, "module+0xoffset;" per frame.
std::size_t formatStackImpl(const void* ctx, char* out, std::size_t cap, const Module** firstOut) {
  const auto* uc = static_cast<const ucontext_t*>(ctx);
  const uintptr_t pc = uc ? static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
  // The walk starts at the interrupted instruction; the handler's own frames are skipped.
  void* raw[kMaxFrames + 32];
  const int got = backtrace(raw, kMaxFrames + 32);
  int start = 0;
  while (start < got && reinterpret_cast<uintptr_t>(raw[start]) != pc) ++start;
  uintptr_t frames[kMaxFrames];
  int n = 0;
  if (start == got) {  // the unwinder did not cross the signal frame: report the faulting pc
    if (pc) frames[n++] = pc;
  } else {
    for (int i = start; i < got && n < kMaxFrames; ++i)
      frames[n++] = reinterpret_cast<uintptr_t>(raw[i]);
  }
  Buf st{out, cap, 0};
  if (cap) out[0] = 0;
  const Module* first = nullptr;
  for (int i = 0; i < n; ++i) {
    // Return addresses point behind the call; the first frame is the faulting pc itself.
    const Module* m = findModule(frames[i]);
    if (!m) continue;
    if (!first) first = m;
    st.add(m->name);
    st.add("+0x");
    st.addHex(frames[i] - m->base);
    st.add(";");
  }
  if (st.len == 0) st.add("[Could not determine stacktrace]");
  if (firstOut) *firstOut = first;
  return st.len;
}

void onFatalSignal(int sig, siginfo_t* info, void* ctx) {
  const int savedErrno = errno;
  const auto* uc = static_cast<const ucontext_t*>(ctx);
  const uintptr_t sp = uc ? static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]) : 0;
  const uint32_t code = exceptionCodeFromSignal(sig, info ? info->si_code : 0,
                                                info ? info->si_addr : nullptr,
                                                reinterpret_cast<const void*>(sp));

  static char stack[kMaxFrames * 160];
  const Module* first = nullptr;
  const std::size_t stackLen = formatStackImpl(ctx, stack, sizeof(stack), &first);
  Buf st{stack, sizeof(stack), stackLen};

  static char head[512];
  Buf h{head, sizeof(head), 0};
  h.add("Version: ");
  if (first && isMainModule(first)) h.add(g_state.version);
  h.add("\r\nException Type: ");
  const char* name = knownName(code);
  if (name) {
    h.add(name);
  } else {
    h.add("UNKNOWN EXCEPTION(");
    h.addDec(code);
    h.add(")");
  }
  h.add("\r\nCrashed Thread: ");
  h.addDec(static_cast<uint64_t>(syscall(SYS_gettid)));
  h.add("\r\n");

  if (g_state.dirOk) {
    unlink(g_state.path);
    const int fd = open(g_state.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      writeAll(fd, head, h.len);
      writeAll(fd, stack, st.len);
      close(fd);
    }
  }

  // End the process the way the signal would have.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  errno = savedErrno;
  if (info && info->si_code <= 0) raise(sig);  // sent by a process: the return would not repeat it
  if (sig == SIGABRT || sig == SIGTRAP) raise(sig);
}

bool makePrivateDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  // Someone else's folder or a link planted in its place is refused.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

uint32_t exceptionCodeFromSignal(int sig, int code, const void* fault, const void* sp) {
  switch (sig) {
    case SIGSEGV: {
      const auto a = reinterpret_cast<uintptr_t>(fault), s = reinterpret_cast<uintptr_t>(sp);
      const uintptr_t d = a > s ? a - s : s - a;
      if (fault && sp && d < 65536) return 0xC00000FD;  // the stack's guard page
      return 0xC0000005;
    }
    case SIGBUS:
      return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000094;
      }
    case SIGILL:
      return (code == ILL_PRVOPC || code == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
    case SIGTRAP:
      return code == TRAP_TRACE ? 0x80000004 : 0x80000003;
    case SIGABRT:
      return 0xC0000409;  // the runtime's fail-fast code for abort; it has no name in the table
    default:
      return 0;
  }
}

std::string exceptionCodeName(uint32_t code) {
  if (const char* n = knownName(code)) return n;
  return "UNKNOWN EXCEPTION(" + std::to_string(code) + ")";
}

std::string defaultCrashDir() {
  if (const char* d = std::getenv("JIX_CRASH_DIR"); d && *d) return d;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/jixhost";
  const char* t = std::getenv("TMPDIR");
  std::string tmp = (t && *t) ? t : "/tmp";
  return tmp + "/jixhost-" + std::to_string(geteuid());
}

bool install(const Config& config) {
  static bool installed = false;
  const std::string dir = defaultCrashDir();
  copyText(g_state.dir, sizeof(g_state.dir), dir.c_str());
  copyText(g_state.version, sizeof(g_state.version), config.version.c_str());
  copyText(g_state.prefix, sizeof(g_state.prefix), config.filePrefix.c_str());
  g_state.dirOk = makePrivateDir(dir);
  buildPath();
  refreshModules();
  if (!installed) {
    installed = true;
    void* warm[4];
    backtrace(warm, 4);  // loads the unwinder now, not inside a handler
    constexpr std::size_t kAltSize = 64 * 1024;
    g_altStack = static_cast<char*>(std::malloc(kAltSize));
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = kAltSize;
    sigaltstack(&ss, nullptr);
    for (int sig : kSignals) {
      struct sigaction sa {};
      sa.sa_sigaction = &onFatalSignal;
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
  }
  return g_state.dirOk;
}

void setIds(const std::string& parentPid, const std::string& masterId) {
  copyText(g_state.pid, sizeof(g_state.pid), parentPid.c_str());
  copyText(g_state.mid, sizeof(g_state.mid), masterId.c_str());
  buildPath();
}

void refreshModules() {
  g_state.moduleCount = 0;
  dl_iterate_phdr(&onModule, nullptr);
}

std::size_t formatStack(const void* ucontext, char* out, std::size_t cap) {
  return formatStackImpl(ucontext, out, cap, nullptr);
}

std::string crashDir() { return g_state.dir; }
std::string reportPath() { return g_state.path; }

}  // namespace jix::crash
