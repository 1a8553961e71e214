// Processes, threads and job objects.
#include "objects.h"
#include "futex.h"
#include "win32/folders.h"
#include "win32/kernel.h"
#include "win32/process.h"
#include "win32/text.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qev::win32 {

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto space = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (i < n && space(line[i])) ++i;
  if (i >= n) return args;
  // The program name: quotes group, no escapes.
  std::wstring first;
  if (line[i] == L'"') {
    ++i;
    while (i < n && line[i] != L'"') first += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !space(line[i])) first += line[i++];
  }
  args.push_back(std::move(first));
  for (;;) {
    while (i < n && space(line[i])) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n && (quoted || !space(line[i]))) {
      if (line[i] == L'\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == L'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == L'"') {
          arg.append(slashes / 2, L'\\');
          if (slashes % 2) {
            arg += L'"';
            ++i;
          }
          // an even count leaves the quote to the code below
        } else {
          arg.append(slashes, L'\\');
        }
      } else if (line[i] == L'"') {
        if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::wstring quoteArgument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
    } else {
      out.append(slashes, L'\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace qev::win32

namespace qev::win32::detail {
namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSignal(int pidfd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

DWORD codeOfSignal(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: return EXCEPTION_ACCESS_VIOLATION;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE: return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case SIGTRAP: return EXCEPTION_BREAKPOINT;
    case SIGABRT: return 3;
    default: return 128 + static_cast<DWORD>(sig);
  }
}

// Shared by a process's handles and the thread that waits for its end.
struct ProcState {
  SyncState sync;
  pid_t pid = 0;
  bool child = false;
  int pidfd = -1;        // processes opened by id
  int cancelFd = -1;     // wakes the watcher of an opened process when its handle goes
  std::mutex mutex;
  bool ended = false;    // guarded by mutex; after this the pid may belong to someone else
  bool terminated = false;
  DWORD termCode = 0;
  std::atomic<DWORD> exitCode{STILL_ACTIVE};

  ~ProcState() {
    if (pidfd >= 0) close(pidfd);
    if (cancelFd >= 0) close(cancelFd);
  }

  void finish(DWORD code) {
    exitCode.store(code);
    sync.signalled.store(1);
    notify(sync);
  }
};

// Our children by pid, so that a handle opened by id shares the child's state and exit code.
struct Children {
  std::mutex mutex;
  std::map<pid_t, std::weak_ptr<ProcState>> byPid;
};

Children& children() {
  static Children* c = new Children;
  return *c;
}

class ProcessObject : public KObject {
 public:
  ProcessObject(Kind k, std::shared_ptr<ProcState> st) : KObject(k), state(std::move(st)) {}
  ~ProcessObject() override {
    if (state->cancelFd >= 0) {  // only a process opened by id has one, with one handle
      const std::uint64_t one = 1;
      (void)!write(state->cancelFd, &one, sizeof one);
    }
  }
  SyncState* sync() override { return &state->sync; }
  std::shared_ptr<ProcState> state;
};

// Reaps a child: waits without reaping, marks the end under the lock (so TerminateProcess never
// signals a recycled pid), then reaps.
void watchChild(std::shared_ptr<ProcState> st) {
  std::thread([st] {
    siginfo_t info{};
    int rc;
    do {
      rc = waitid(P_PID, static_cast<id_t>(st->pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    DWORD code = 0;
    {
      std::lock_guard lock(st->mutex);
      st->ended = true;
      if (rc == 0) {
        if (info.si_code == CLD_EXITED) {
          code = static_cast<DWORD>(info.si_status);
        } else if (st->terminated) {
          code = st->termCode;
        } else {
          code = codeOfSignal(info.si_status);
        }
      }
      int status = 0;
      while (waitpid(st->pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    {
      Children& c = children();
      std::lock_guard lock(c.mutex);
      auto it = c.byPid.find(st->pid);
      if (it != c.byPid.end() && it->second.lock() == st) c.byPid.erase(it);  // not a newer child's
    }
    st->finish(code);
  }).detach();
}

void watchOpened(std::shared_ptr<ProcState> st) {
  std::thread([st] {
    pollfd fds[2] = {{st->pidfd, POLLIN, 0}, {st->cancelFd, POLLIN, 0}};
    for (;;) {
      const int rc = poll(fds, 2, -1);
      if (rc < 0 && errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      DWORD code = 0;
      {
        std::lock_guard lock(st->mutex);
        st->ended = true;
        if (st->terminated) code = st->termCode;
      }
      st->finish(code);
    }
  }).detach();
}

std::shared_ptr<ProcState> processOf(HANDLE h) {
  auto obj = lookup(h);
  if (!obj || (obj->kind != Kind::Process && obj->kind != Kind::Thread)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* p = dynamic_cast<ProcessObject*>(obj.get());
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p->state;
}

bool executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool endsWithExe(const std::string& s) {
  return s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".exe") == 0;
}

// The file to run for a Windows program name.
std::string resolveProgram(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> names{name};
  if (endsWithExe(name)) names.push_back(name.substr(0, name.size() - 4));
  if (name.find('/') != std::string::npos) {
    for (const auto& n : names) {
      if (executable(n)) return n;
    }
    return {};
  }
  std::vector<std::string> dirs{programFolder()};
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) dirs.push_back(std::string(cwd) + "/");
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    std::size_t start = 0;
    while (start <= p.size()) {
      const std::size_t end = p.find(':', start);
      const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!dir.empty()) dirs.push_back(dir + "/");
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const auto& d : dirs) {
    for (const auto& n : names) {
      if (executable(d + n)) return d + n;
    }
  }
  return {};
}

// Starts the program; fills pi. args are UTF-8.
// stdFds: descriptors for the child's standard input, output and error, -1 to share the parent's.
BOOL spawn(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>* env, const char* cwd, DWORD flags, const int stdFds[3],
           LPPROCESS_INFORMATION pi) {
  if (flags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!pi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = resolveProgram(program);
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (cwd && *cwd) {
    struct stat st {};
    if (stat(cwd, &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, s);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cwd && *cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd);
  for (int i = 0; i < 3; ++i) {
    if (stdFds[i] >= 0) posix_spawn_file_actions_adddup2(&actions, stdFds[i], i);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(),
                             env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    SetLastError(rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : errorFromErrno(rc));
    return FALSE;
  }
  auto st = std::make_shared<ProcState>();
  st->pid = pid;
  st->child = true;
  {
    Children& c = children();
    std::lock_guard lock(c.mutex);
    c.byPid[pid] = st;
  }
  watchChild(st);
  pi->hProcess = addHandle(std::make_shared<ProcessObject>(Kind::Process, st));
  pi->hThread = addHandle(std::make_shared<ProcessObject>(Kind::Thread, st));
  pi->dwProcessId = static_cast<DWORD>(pid);
  pi->dwThreadId = static_cast<DWORD>(pid);  // the main thread's id is the process id
  return TRUE;
}

// Reads an environment block ("A=1\0B=2\0\0").
template <typename Ch>
std::vector<std::string> readEnvBlock(const Ch* block) {
  std::vector<std::string> env;
  while (*block) {
    std::basic_string<Ch> entry(block);
    block += entry.size() + 1;
    if constexpr (sizeof(Ch) == 1) {
      env.push_back(entry);
    } else {
      env.push_back(qev::text::toUtf8(entry));
    }
  }
  return env;
}

}  // namespace
}  // namespace qev::win32::detail

using namespace qev::win32::detail;

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                    LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW si, LPPROCESS_INFORMATION pi) {
  if ((!lpApplicationName || !*lpApplicationName) && (!lpCommandLine || !*lpCommandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> args;
  if (lpCommandLine) {
    for (const auto& a : qev::win32::splitCommandLine(lpCommandLine)) args.push_back(qev::text::toUtf8(a));
  }
  std::string program;
  if (lpApplicationName && *lpApplicationName) {
    program = qev::text::toUtf8(lpApplicationName);
    if (args.empty()) args.push_back(program);
  } else {
    program = args.front();
  }
  std::vector<std::string> env;
  if (lpEnvironment) {
    env = (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT)
              ? readEnvBlock(static_cast<const wchar_t*>(lpEnvironment))
              : readEnvBlock(static_cast<const char*>(lpEnvironment));
  }
  const std::string cwd = lpCurrentDirectory ? qev::text::toUtf8(lpCurrentDirectory) : std::string();
  int stdFds[3] = {-1, -1, -1};
  if (bInheritHandles && si != nullptr && (si->dwFlags & STARTF_USESTDHANDLES)) {
    stdFds[0] = inheritablePipeFd(si->hStdInput);
    stdFds[1] = inheritablePipeFd(si->hStdOutput);
    stdFds[2] = inheritablePipeFd(si->hStdError);
  }
  return spawn(program, args, lpEnvironment ? &env : nullptr,
               lpCurrentDirectory ? cwd.c_str() : nullptr, dwCreationFlags, stdFds, pi);
}

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES pa,
                    LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA siA,
                    LPPROCESS_INFORMATION pi) {
  std::wstring app = lpApplicationName ? qev::text::toWide(lpApplicationName) : std::wstring();
  std::wstring line = lpCommandLine ? qev::text::toWide(lpCommandLine) : std::wstring();
  std::wstring cwd = lpCurrentDirectory ? qev::text::toWide(lpCurrentDirectory) : std::wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (siA != nullptr) {
    si.dwFlags = siA->dwFlags;
    si.wShowWindow = siA->wShowWindow;
    si.hStdInput = siA->hStdInput;
    si.hStdOutput = siA->hStdOutput;
    si.hStdError = siA->hStdError;
  }
  return CreateProcessW(lpApplicationName ? app.c_str() : nullptr,
                        lpCommandLine ? line.data() : nullptr, pa, ta, inherit,
                        dwCreationFlags & ~static_cast<DWORD>(CREATE_UNICODE_ENVIRONMENT),
                        lpEnvironment, lpCurrentDirectory ? cwd.c_str() : nullptr, &si, pi);
}

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  {
    Children& c = children();
    std::lock_guard lock(c.mutex);
    auto it = c.byPid.find(static_cast<pid_t>(dwProcessId));
    if (it != c.byPid.end()) {
      if (auto st = it->second.lock()) return addHandle(std::make_shared<ProcessObject>(Kind::Process, st));
    }
  }
  const int fd = pidfdOpen(static_cast<pid_t>(dwProcessId));
  if (fd < 0) {
    SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto st = std::make_shared<ProcState>();
  st->pid = static_cast<pid_t>(dwProcessId);
  st->pidfd = fd;
  st->cancelFd = eventfd(0, EFD_CLOEXEC);
  watchOpened(st);
  return addHandle(std::make_shared<ProcessObject>(Kind::Process, st));
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(currentTid()); }

DWORD GetProcessId(HANDLE Process) {
  if (Process == kCurrentProcess) return GetCurrentProcessId();
  auto st = processOf(Process);
  return st ? static_cast<DWORD>(st->pid) : 0;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == kCurrentProcess) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto st = processOf(hProcess);
  if (!st) return FALSE;
  *lpExitCode = st->exitCode.load();
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == kCurrentProcess) ExitProcess(uExitCode);
  auto st = processOf(hProcess);
  if (!st) return FALSE;
  std::lock_guard lock(st->mutex);
  if (st->ended) {
    SetLastError(ERROR_ACCESS_DENIED);  // what Windows answers for a process that has ended
    return FALSE;
  }
  const int rc = st->pidfd >= 0 ? pidfdSignal(st->pidfd, SIGKILL) : kill(st->pid, SIGKILL);
  if (rc != 0) {
    qev::win32::setLastErrorFromErrno();
    return FALSE;
  }
  if (!st->terminated) {
    st->terminated = true;
    st->termCode = uExitCode;
  }
  return TRUE;
}

void ExitProcess(UINT uExitCode) { std::exit(static_cast<int>(uExitCode)); }

// ---- threads -------------------------------------------------------------------------------

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dwCreationFlags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto st = std::make_shared<ProcState>();
  std::promise<pid_t> started;
  auto tid = started.get_future();
  try {
    std::thread([st, lpStartAddress, lpParameter, &started] {
      started.set_value(static_cast<pid_t>(currentTid()));
      const DWORD code = lpStartAddress(lpParameter);
      st->finish(code);
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  st->pid = tid.get();
  if (lpThreadId) *lpThreadId = static_cast<DWORD>(st->pid);
  return addHandle(std::make_shared<ProcessObject>(Kind::Thread, st));
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto st = processOf(hThread);
  if (!st) return FALSE;
  *lpExitCode = st->exitCode.load();
  return TRUE;
}
