// Command line, environment, modules, console control, error mode and the unhandled-exception
// filter.
#include "win32/folders.h"
#include "win32/process.h"
#include "win32/dbghelp.h"
#include "win32/system_test.h"
#include "win32/text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

// ---- command line --------------------------------------------------------------------------

namespace {

std::wstring buildCommandLine() {
  std::wstring line;
  FILE* f = std::fopen("/proc/self/cmdline", "re");
  if (!f) return line;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  std::fclose(f);
  std::size_t start = 0;
  bool first = true;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    const std::string arg = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!first) line += L' ';
    const std::wstring w = qev::text::toWide(arg);
    // The program name takes plain quotes only (no escapes apply to it).
    line += first ? (w.find_first_of(L" \t") != std::wstring::npos ? L"\"" + w + L"\"" : w)
                  : qev::win32::quoteArgument(w);
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return line;
}

}  // namespace

LPWSTR GetCommandLineW() {
  static std::wstring* line = new std::wstring(buildCommandLine());
  return line->data();
}

LPSTR GetCommandLineA() {
  static std::string* line = new std::string(qev::text::toUtf8(GetCommandLineW()));
  return line->data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> args;
  if (!lpCmdLine || !*lpCmdLine) {
    // An empty line gives the program's own path.
    args.push_back(qev::text::toWide(qev::win32::programFolder()));
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) args.back() = qev::text::toWide(std::string(exe, static_cast<size_t>(n)));
  } else {
    args = qev::win32::splitCommandLine(lpCmdLine);
  }
  // One block: the pointer array followed by the strings, freed by one LocalFree.
  std::size_t chars = 0;
  for (const auto& a : args) chars += a.size() + 1;
  const std::size_t bytes = (args.size() + 1) * sizeof(LPWSTR) + chars * sizeof(wchar_t);
  auto* block = static_cast<LPWSTR*>(std::malloc(bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* text = reinterpret_cast<wchar_t*>(block + args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    block[i] = text;
    std::copy(args[i].begin(), args[i].end(), text);
    text += args[i].size();
    *text++ = 0;
  }
  block[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return block;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

// ---- environment ---------------------------------------------------------------------------

DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  const char* v = lpName ? std::getenv(lpName) : nullptr;
  if (!v) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::size_t len = std::strlen(v);
  if (!lpBuffer || len >= nSize) return static_cast<DWORD>(len + 1);
  std::memcpy(lpBuffer, v, len + 1);
  return static_cast<DWORD>(len);
}

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  const std::string name = lpName ? qev::text::toUtf8(lpName) : std::string();
  const char* v = lpName ? std::getenv(name.c_str()) : nullptr;
  if (!v) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::wstring w = qev::text::toWide(v);
  if (!lpBuffer || w.size() >= nSize) return static_cast<DWORD>(w.size() + 1);
  std::copy(w.begin(), w.end(), lpBuffer);
  lpBuffer[w.size()] = 0;
  return static_cast<DWORD>(w.size());
}

BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!lpName || !*lpName || std::strchr(lpName, '=')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int rc = lpValue ? setenv(lpName, lpValue, 1) : unsetenv(lpName);
  if (rc != 0) {
    qev::win32::setLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  const std::string name = lpName ? qev::text::toUtf8(lpName) : std::string();
  const std::string value = lpValue ? qev::text::toUtf8(lpValue) : std::string();
  return SetEnvironmentVariableA(lpName ? name.c_str() : nullptr, lpValue ? value.c_str() : nullptr);
}

// ---- modules -------------------------------------------------------------------------------

namespace qev::win32::user {
// The system modules of the OS profile (user/system_info.cpp), added through add(ctx, ...).
void registerSystemModules(void (*add)(void* ctx, std::string_view name, qev::win32::ModuleResolver resolve,
                                       qev::win32::ModulePresence present),
                           void* ctx);
}

namespace {

struct Builtins {
  std::mutex mutex;
  std::map<std::string, qev::win32::ModuleResolver> byName;
  std::map<std::string, qev::win32::ModulePresence> presence;  // none: always loadable
  // Built-in modules get handles of their own: addresses of these markers.
  std::map<std::string, std::unique_ptr<char>> markers;
  std::map<std::uintptr_t, qev::win32::ModuleResolver> byHandle;
  // Modules and exports that tests hide (module key, module key + '\n' + export name).
  std::set<std::string> hidden;
  std::set<std::string> hiddenExports;
};

std::string moduleKey(std::string name);
void addBuiltin(Builtins& b, std::string_view name, qev::win32::ModuleResolver resolve,
                qev::win32::ModulePresence present);

Builtins& builtins() {
  // The system modules (ntdll, USER32, ...) are there from the start, as in every Windows process.
  static Builtins* b = [] {
    auto* made = new Builtins;
    qev::win32::user::registerSystemModules(
        [](void* ctx, std::string_view name, qev::win32::ModuleResolver resolve, qev::win32::ModulePresence present) {
          addBuiltin(*static_cast<Builtins*>(ctx), name, resolve, present);
        },
        made);
    return made;
  }();
  return *b;
}

std::string moduleKey(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
  return name;
}

// The base address of the image that holds addr.
HMODULE baseOf(const void* addr) {
  Dl_info info{};
  if (!dladdr(addr, &info) || !info.dli_fbase) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

// The base of the image that a dlopen handle stands for.
HMODULE baseOfHandle(void* h) {
  link_map* lm = nullptr;
  if (dlinfo(h, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return nullptr;
  return baseOf(lm->l_ld);
}

HMODULE programBase() {
  static HMODULE base = [] {
    void* h = dlopen(nullptr, RTLD_NOW);
    HMODULE b = h ? baseOfHandle(h) : nullptr;
    if (h) dlclose(h);
    return b;
  }();
  return base;
}

}  // namespace

namespace {
void addBuiltin(Builtins& b, std::string_view name, qev::win32::ModuleResolver resolve,
                qev::win32::ModulePresence present) {
  const std::string key = moduleKey(std::string(name));
  b.byName[key] = resolve;
  if (present != nullptr) b.presence[key] = present;
  else b.presence.erase(key);
  auto& marker = b.markers[key];
  if (!marker) marker = std::make_unique<char>(0);
  b.byHandle[reinterpret_cast<std::uintptr_t>(marker.get())] = resolve;
}

// The handle of a built-in module that is there now; null when none is known by that key or it is
// absent (e.g. a module of a later Windows release than the profile's).
HMODULE builtinHandle(const std::string& key, bool& known) {
  Builtins& b = builtins();
  qev::win32::ModulePresence present = nullptr;
  HMODULE h = nullptr;
  {
    std::lock_guard lock(b.mutex);
    auto it = b.markers.find(key);
    known = it != b.markers.end();
    if (!known) return nullptr;
    h = reinterpret_cast<HMODULE>(it->second.get());
    auto p = b.presence.find(key);
    if (p != b.presence.end()) present = p->second;
  }
  // Asked without the lock: the presence test may read other state of the stand-in.
  return present == nullptr || present() ? h : nullptr;
}
}  // namespace

void qev::win32::registerBuiltinModule(std::string_view name, ModuleResolver resolve, ModulePresence present) {
  Builtins& b = builtins();
  std::lock_guard lock(b.mutex);
  addBuiltin(b, name, resolve, present);
}

namespace {
// QEV_WIN32_HIDDEN_MODULES (names separated by commas) hides modules from the start, as on a
// system that lacks them; tests set it for programs they start.
void hideFromEnvironment(Builtins& b) {
  const char* list = std::getenv("QEV_WIN32_HIDDEN_MODULES");
  if (list == nullptr) return;
  std::string all(list);
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t comma = std::min(all.find(',', start), all.size());
    if (comma > start) b.hidden.insert(moduleKey(all.substr(start, comma - start)));
    start = comma + 1;
  }
}

bool isHidden(const std::string& key) {
  Builtins& b = builtins();
  std::lock_guard lock(b.mutex);
  static const bool fromEnvironment = (hideFromEnvironment(b), true);
  (void)fromEnvironment;
  return b.hidden.count(key) != 0;
}

// The key LoadLibrary gave the file of a loaded image ("libd3d11.so" -> "d3d11").
std::string keyOfFile(const char* path) {
  std::string key = moduleKey(path ? path : "");
  if (key.size() > 3 && key.compare(key.size() - 3, 3, ".so") == 0) key.resize(key.size() - 3);
  if (key.compare(0, 3, "lib") == 0) key.erase(0, 3);
  return key;
}
}  // namespace

void qev::win32::os::setModuleHidden(const std::string& module, bool hidden) {
  Builtins& b = builtins();
  std::lock_guard lock(b.mutex);
  if (hidden) b.hidden.insert(moduleKey(module));
  else b.hidden.erase(moduleKey(module));
}

void qev::win32::os::setExportHidden(const std::string& module, const std::string& proc, bool hidden) {
  Builtins& b = builtins();
  std::lock_guard lock(b.mutex);
  const std::string entry = moduleKey(module) + '\n' + proc;
  if (hidden) b.hiddenExports.insert(entry);
  else b.hiddenExports.erase(entry);
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string key = moduleKey(lpLibFileName);
  if (isHidden(key)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  bool known = false;
  if (HMODULE h = builtinHandle(key, known)) return h;
  if (known) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Other modules load only from an absolute path or from the program's folder, never through the
  // library search path or the working folder, where a planted library could answer the name.
  std::string path = lpLibFileName;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path.front() != '/') path = qev::win32::programFolder() + path;
  const std::size_t slash = path.rfind('/');
  const std::string dir = path.substr(0, slash + 1);
  const std::vector<std::string> tries{path, dir + "lib" + key + ".so", dir + key + ".so"};
  for (const auto& t : tries) {
    if (void* h = dlopen(t.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      // Hand out the image base, as Windows does; FreeLibrary finds the dlopen handle again with
      // RTLD_NOLOAD.
      if (HMODULE base = baseOfHandle(h)) return base;
      dlclose(h);
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  const std::string name = lpLibFileName ? qev::text::toUtf8(lpLibFileName) : std::string();
  return LoadLibraryA(lpLibFileName ? name.c_str() : nullptr);
}

namespace {
// The dlopen handle of a loaded image, found by its base address.
void* dlHandleOf(HMODULE module) {
  Dl_info info{};
  if (!dladdr(module, &info) || !info.dli_fname) return nullptr;
  if (info.dli_fbase == static_cast<void*>(programBase())) return dlopen(nullptr, RTLD_NOW);
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}
}  // namespace

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!hModule || !lpProcName) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  {
    Builtins& b = builtins();
    std::lock_guard lock(b.mutex);
    auto it = b.byHandle.find(reinterpret_cast<std::uintptr_t>(hModule));
    if (it != b.byHandle.end()) {
      void* p = it->second(lpProcName);
      if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
      return reinterpret_cast<FARPROC>(p);
    }
  }
  {
    Dl_info info{};
    const std::string entry =
        (dladdr(hModule, &info) ? keyOfFile(info.dli_fname) : std::string()) + '\n' + lpProcName;
    Builtins& b = builtins();
    std::lock_guard lock(b.mutex);
    if (b.hiddenExports.count(entry)) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
  }
  void* h = dlHandleOf(hModule);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* p = dlsym(h, lpProcName);
  dlclose(h);  // drops the reference taken by the look-up
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (!hLibModule) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    Builtins& b = builtins();
    std::lock_guard lock(b.mutex);
    if (b.byHandle.count(reinterpret_cast<std::uintptr_t>(hLibModule))) return TRUE;
  }
  void* h = dlHandleOf(hLibModule);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dlclose(h);  // the look-up's reference
  dlclose(h);  // LoadLibrary's reference
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return programBase();
  const std::string key = moduleKey(lpModuleName);
  if (isHidden(key)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  bool known = false;
  if (HMODULE h = builtinHandle(key, known)) return h;
  if (known) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  for (const std::string& t : {std::string(lpModuleName), "lib" + key + ".so", key + ".so"}) {
    if (void* h = dlopen(t.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      HMODULE base = baseOfHandle(h);
      dlclose(h);
      if (base) return base;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  const std::string name = lpModuleName ? qev::text::toUtf8(lpModuleName) : std::string();
  return GetModuleHandleA(lpModuleName ? name.c_str() : nullptr);
}

BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
  if (!phModule) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                  ? baseOf(lpModuleName ? static_cast<const void*>(lpModuleName)
                                        : reinterpret_cast<const void*>(&GetModuleHandleExA))
                  : GetModuleHandleA(lpModuleName);
  if (!*phModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    return GetModuleHandleExA(dwFlags, reinterpret_cast<LPCSTR>(lpModuleName), phModule);
  }
  const std::string name = lpModuleName ? qev::text::toUtf8(lpModuleName) : std::string();
  return GetModuleHandleExA(dwFlags, lpModuleName ? name.c_str() : nullptr, phModule);
}

// ---- console control -----------------------------------------------------------------------

namespace {

struct Console {
  std::mutex mutex;
  std::vector<PHANDLER_ROUTINE> handlers;
  bool installed = false;
  int pipe[2] = {-1, -1};
};

Console& console() {
  static Console* c = new Console;
  return *c;
}

void onConsoleSignal(int sig) {
  const int saved = errno;
  const unsigned char s = static_cast<unsigned char>(sig);
  (void)!write(console().pipe[1], &s, 1);
  errno = saved;
}

void dispatchConsole() {
  Console& c = console();
  for (;;) {
    unsigned char sig = 0;
    const ssize_t n = read(c.pipe[0], &sig, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    const DWORD type = sig == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
    std::vector<PHANDLER_ROUTINE> handlers;
    {
      std::lock_guard lock(c.mutex);
      handlers = c.handlers;
    }
    bool handled = false;
    for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it) handled = (*it)(type) != FALSE;
    if (!handled) {
      signal(sig, SIG_DFL);
      raise(sig);
    }
  }
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  if (!HandlerRoutine) {
    // Windows' "ignore Ctrl+C" form.
    signal(SIGINT, Add ? SIG_IGN : SIG_DFL);
    return TRUE;
  }
  Console& c = console();
  std::lock_guard lock(c.mutex);
  if (Add) {
    if (!c.installed) {
      if (pipe2(c.pipe, O_CLOEXEC) != 0) {
        qev::win32::setLastErrorFromErrno();
        return FALSE;
      }
      std::thread(dispatchConsole).detach();
      struct sigaction sa {};
      sa.sa_handler = onConsoleSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
      c.installed = true;
    }
    c.handlers.push_back(HandlerRoutine);
    return TRUE;
  }
  auto it = std::find(c.handlers.rbegin(), c.handlers.rend(), HandlerRoutine);
  if (it == c.handlers.rend()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  c.handlers.erase(std::next(it).base());
  return TRUE;
}

// ---- error mode ----------------------------------------------------------------------------

namespace {
std::atomic<UINT> g_errorMode{0};
}

UINT SetErrorMode(UINT uMode) { return g_errorMode.exchange(uMode); }
UINT GetErrorMode() { return g_errorMode.load(); }

// ---- unhandled exceptions ------------------------------------------------------------------

namespace {

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::once_flag g_faultHandlersOnce;

DWORD exceptionCodeOf(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: return EXCEPTION_ACCESS_VIOLATION;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE: return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case SIGTRAP: return EXCEPTION_BREAKPOINT;
    default: return EXCEPTION_ACCESS_VIOLATION;
  }
}

void onFault(int sig, siginfo_t* info, void* uc) {
  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  if (filter) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = exceptionCodeOf(sig);
    record.ExceptionAddress = info ? info->si_addr : nullptr;
    if (sig == SIGSEGV || sig == SIGBUS) {
      record.NumberParameters = 2;
      record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info ? info->si_addr : nullptr);
    }
    CONTEXT context{};
    context.ucontext = uc;
#if defined(__x86_64__)
    if (uc) {
      const auto* u = static_cast<ucontext_t*>(uc);
      context.Rip = static_cast<DWORD64>(u->uc_mcontext.gregs[REG_RIP]);
      context.Rsp = static_cast<DWORD64>(u->uc_mcontext.gregs[REG_RSP]);
      context.Rbp = static_cast<DWORD64>(u->uc_mcontext.gregs[REG_RBP]);
    }
#endif
    // The stack is taken here, on the failing thread, so that a dump written elsewhere names it.
    static char stack[8192];
    static std::atomic<bool> stackTaken{false};
    if (!stackTaken.exchange(true)) {
      qev::win32::crash::formatStack(uc, stack, sizeof stack);
      context.Stack = stack;
    }
    EXCEPTION_POINTERS pointers{&record, &context};
    if (filter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) return;
  }
  // Handled or not, the process ends by the fault, so that its parent sees the exception code.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  std::call_once(g_faultHandlersOnce, [] {
    qev::win32::crash::refreshModules();
    // Faults may come from a blown stack: run the handler on a stack of its own.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = onFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigaction(s, &sa, nullptr);
  });
  return g_filter.exchange(filter);
}

// ---- version -------------------------------------------------------------------------------

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The OS profile's version, as the wide form answers it.
  OSVERSIONINFOW wide{};
  wide.dwOSVersionInfoSize = sizeof wide;
  if (!GetVersionExW(&wide)) return FALSE;
  info->dwMajorVersion = wide.dwMajorVersion;
  info->dwMinorVersion = wide.dwMinorVersion;
  info->dwBuildNumber = wide.dwBuildNumber;
  info->dwPlatformId = wide.dwPlatformId;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  if (nSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  std::string name(host, strnlen(host, MAX_COMPUTERNAME_LENGTH));
  if (lpBuffer == nullptr || *nSize < name.size() + 1) {
    *nSize = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  memcpy(lpBuffer, name.c_str(), name.size() + 1);
  *nSize = static_cast<DWORD>(name.size());
  return TRUE;
}
