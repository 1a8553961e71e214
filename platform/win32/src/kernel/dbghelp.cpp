#include "win32/dbghelp.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "win32/pipe.h"

namespace {

constexpr int kMaxFrames = 100;
constexpr int kMaxModules = 256;

struct Module {
  char name[128];
  uintptr_t base;
  uintptr_t size;
};

// Prepared before a fault: nothing is allocated while one is handled.
Module g_modules[kMaxModules];
int g_moduleCount = 0;
std::mutex g_modulesMu;  // refresh only; readers in a handler take no lock

struct Buf {
  char* p;
  std::size_t cap;
  std::size_t len;
  void add(const char* s) {
    while (*s && len + 1 < cap) p[len++] = *s++;
    if (cap) p[len] = 0;
  }
  void addDec(uint64_t v) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n && len + 1 < cap) p[len++] = tmp[--n];
    if (cap) p[len] = 0;
  }
  void addHex(uint64_t v) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (n && len + 1 < cap) p[len++] = tmp[--n];
    if (cap) p[len] = 0;
  }
};

int onModule(struct dl_phdr_info* info, size_t, void*) {
  if (g_moduleCount >= kMaxModules) return 1;
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (start < lo) lo = start;
    if (start + ph.p_memsz > hi) hi = start + ph.p_memsz;
  }
  if (hi <= lo) return 0;
  Module& m = g_modules[g_moduleCount];
  const char* full = info->dlpi_name;
  char exe[512];
  if (full == nullptr || full[0] == 0) {  // the program itself
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    exe[n > 0 ? n : 0] = 0;
    full = exe;
  }
  const char* slash = std::strrchr(full, '/');
  Buf b{m.name, sizeof m.name, 0};
  b.add(slash ? slash + 1 : full);
  m.base = lo;
  m.size = hi - lo;
  ++g_moduleCount;
  return 0;
}

const Module* findModule(uintptr_t addr) {
  for (int i = 0; i < g_moduleCount; ++i)
    if (addr >= g_modules[i].base && addr < g_modules[i].base + g_modules[i].size) return &g_modules[i];
  return nullptr;
}

void writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void writeText(int fd, const char* s) { writeAll(fd, s, std::strlen(s)); }

}  // namespace

namespace qev::win32::crash {

void refreshModules() {
  std::lock_guard lock(g_modulesMu);
  g_moduleCount = 0;
  dl_iterate_phdr(&onModule, nullptr);
  // The unwinder loads its library on first use: done now, not inside a handler.
  void* warm[2];
  (void)backtrace(warm, 2);
}

std::size_t formatStack(const void* ctx, char* out, std::size_t cap) {
  const auto* uc = static_cast<const ucontext_t*>(ctx);
  const uintptr_t pc = uc ? static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
  void* raw[kMaxFrames + 32];
  const int got = backtrace(raw, kMaxFrames + 32);
  // From the interrupted instruction on; this function's own frames are skipped.
  int start = uc ? 0 : 1;
  if (uc)
    while (start < got && reinterpret_cast<uintptr_t>(raw[start]) != pc) ++start;
  uintptr_t frames[kMaxFrames];
  int n = 0;
  if (uc && start == got) {  // the unwinder did not cross the signal frame: the faulting pc alone
    if (pc) frames[n++] = pc;
  } else {
    for (int i = start; i < got && n < kMaxFrames; ++i) frames[n++] = reinterpret_cast<uintptr_t>(raw[i]);
  }
  Buf st{out, cap, 0};
  if (cap) out[0] = 0;
  for (int i = 0; i < n; ++i) {
    const Module* m = findModule(frames[i]);
    if (!m) continue;
    st.add(m->name);
    st.add("+0x");
    st.addHex(frames[i] - m->base);
    st.add(";");
  }
  if (st.len == 0) st.add("[Could not determine stacktrace]");
  return st.len;
}

}  // namespace qev::win32::crash

BOOL MiniDumpWriteDump(HANDLE, DWORD processId, HANDLE hFile, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION exc,
                       PVOID, PVOID) {
  const int fd = qev::win32::fileDescriptor(hFile);
  if (fd < 0) return FALSE;
  char line[512];
  Buf b{line, sizeof line, 0};
  b.add("QEVDUMP 1\nprocess ");
  b.addDec(processId);
  b.add("\nthread ");
  b.addDec(exc ? exc->ThreadId : static_cast<uint64_t>(syscall(SYS_gettid)));
  b.add("\n");
  writeAll(fd, line, b.len);
  const PEXCEPTION_POINTERS ptrs = exc ? exc->ExceptionPointers : nullptr;
  const PCONTEXT ctx = ptrs ? ptrs->ContextRecord : nullptr;
  if (ptrs && ptrs->ExceptionRecord) {
    b = Buf{line, sizeof line, 0};
    b.add("exception 0x");
    b.addHex(ptrs->ExceptionRecord->ExceptionCode);
    b.add(" flags ");
    b.addDec(ptrs->ExceptionRecord->ExceptionFlags);
    b.add("\n");
    writeAll(fd, line, b.len);
  }
  if (ctx && ctx->ucontext) {
    static const char* const names[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi",
                                        "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip"};
    const auto* uc = static_cast<const ucontext_t*>(ctx->ucontext);
    b = Buf{line, sizeof line, 0};
    b.add("registers");
    for (int i = 0; i < 17; ++i) {
      b.add(" ");
      b.add(names[i]);
      b.add("=0x");
      b.addHex(static_cast<uint64_t>(uc->uc_mcontext.gregs[i]));
    }
    b.add("\n");
    writeAll(fd, line, b.len);
  }
  writeText(fd, "stack ");
  if (ctx && ctx->Stack) {
    writeText(fd, ctx->Stack);
  } else {
    char stack[4096];
    const std::size_t n = qev::win32::crash::formatStack(nullptr, stack, sizeof stack);
    writeAll(fd, stack, n);
  }
  writeText(fd, "\nmaps\n");
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char chunk[4096];
    for (;;) {
      const ssize_t r = ::read(maps, chunk, sizeof chunk);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      writeAll(fd, chunk, static_cast<std::size_t>(r));
    }
    ::close(maps);
  }
  return TRUE;
}
