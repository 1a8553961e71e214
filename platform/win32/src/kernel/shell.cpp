#include "win32/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell_assoc.h"
#include "win32/process.h"
#include "win32/shell_test.h"
#include "win32/text.h"

extern char** environ;

namespace {

std::mutex& ObserverMutex() {
  static std::mutex mu;
  return mu;
}
shell_test::LaunchObserver& Observer() {
  static shell_test::LaunchObserver observer;
  return observer;
}
void Observe(const std::string& file, pid_t pid) {
  shell_test::LaunchObserver observer;
  {
    std::lock_guard lock(ObserverMutex());
    observer = Observer();
  }
  if (observer) observer(file, static_cast<DWORD>(pid));
}

std::string Utf8(LPCWSTR w) { return w ? qev::text::toUtf8(w) : std::string(); }

HINSTANCE Result(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

bool Record(const std::string& line) {
  const char* file = std::getenv("QEV_WIN32_SHELL_RECORD");
  if (!file || !*file) return false;
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // One write per line: lines of several processes never interleave.
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
  }
  return true;
}

// The started process's id in *started when asked.
bool Spawn(const std::vector<std::string>& args, const std::string& dir, pid_t* started = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  int rc = args[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ)
               : posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  if (started) *started = pid;
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

HINSTANCE Launch(LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory, INT nShowCmd,
                 pid_t* startedPid) {
  std::string verb = lpOperation ? Utf8(lpOperation) : "open";
  std::string file = Utf8(lpFile);
  std::string params = Utf8(lpParameters);
  if (Record(verb + "\t" + file + "\t" + params + "\t" + std::to_string(nShowCmd) + "\n")) {
    Observe(file, 0);
    return Result(42);
  }
  if (file.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return Result(ERROR_FILE_NOT_FOUND);
  }
  std::string path = file;
  const bool address = qev::win32::shellassoc::SchemeOf(file, nullptr);
  if (!address) {
    for (char& c : path)
      if (c == '\\') c = '/';
  }
  struct stat st {};
  bool program = !address && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                 ::access(path.c_str(), X_OK) == 0;
  std::vector<std::string> args;
  pid_t started = 0;
  if (program) {
    args.push_back(path);
    if (!params.empty()) {
      std::wstring line = L"x " + std::wstring(lpParameters);
      int argc = 0;
      LPWSTR* argvW = CommandLineToArgvW(line.c_str(), &argc);
      for (int i = 1; argvW && i < argc; ++i) args.push_back(qev::text::toUtf8(argvW[i]));
      if (argvW) LocalFree(reinterpret_cast<HLOCAL>(argvW));
    }
  } else {
    // Only "open" has a default program.
    DWORD error = ERROR_NO_ASSOCIATION;
    if ((verb != "open" && !verb.empty()) || !qev::win32::shellassoc::CommandForTarget(path, &args, &error)) {
      SetLastError(error);
      return Result(error == ERROR_FILE_NOT_FOUND ? ERROR_FILE_NOT_FOUND : SE_ERR_NOASSOC);
    }
  }
  if (!Spawn(args, Utf8(lpDirectory), startedPid ? &started : nullptr)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return Result(ERROR_FILE_NOT_FOUND);
  }
  if (startedPid && started > 0) *startedPid = started;
  Observe(file, started);
  return Result(42);
}

}  // namespace

void shell_test::setLaunchObserver(LaunchObserver observer) {
  std::lock_guard lock(ObserverMutex());
  Observer() = std::move(observer);
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
  return Launch(lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd, nullptr);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  pid_t pid = 0;
  info->hInstApp = Launch(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, info->nShow, &pid);
  if (reinterpret_cast<INT_PTR>(info->hInstApp) <= 32) return FALSE;
  if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) && pid > 0)
    info->hProcess = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
  return TRUE;
}
