#include "jix/testing/host_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

namespace jix::testing {

namespace {

// In the child: output to /dev/null, then the program. Nothing here allocates.
[[noreturn]] void execPrepared(char* const* argv, char* const* envp) {
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  dup2(devnull, 2);
  execve(argv[0], argv, envp);
  _exit(127);
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

pid_t spawnQuiet(char* const* argv, char* const* envp) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

pid_t spawnProgram(const std::vector<std::string>& args, const ChildOptions& child) {
  if (args.empty()) return -1;
  std::vector<std::string> a = args, e;
  for (char** v = environ; *v; ++v) {
    const char* eq = std::strchr(*v, '=');
    const std::size_t nameLength = eq ? static_cast<std::size_t>(eq - *v) : std::strlen(*v);
    bool replaced = false;
    for (const auto& [name, value] : child.env)
      replaced = replaced || (name.size() == nameLength && std::strncmp(*v, name.c_str(), nameLength) == 0);
    if (!replaced) e.emplace_back(*v);
  }
  for (const auto& [name, value] : child.env) e.push_back(name + "=" + value);
  std::vector<char*> argv = pointers(a), envp = pointers(e);
  if (!child.trimLastForPid) return spawnQuiet(argv.data(), envp.data());
  char* last = argv[a.size() - 1];
  const std::size_t lastLength = a.back().size();
  const pid_t pid = fork();
  if (pid == 0) {
    std::size_t digits = 0;
    for (pid_t p = getpid(); p > 0; p /= 10) ++digits;
    last[lastLength >= 2 * digits ? lastLength - 2 * digits : 0] = '\0';
    execPrepared(argv.data(), envp.data());
  }
  return pid;
}

std::optional<int> waitExit(pid_t& pid, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + timeout;
  while (pid > 0 && Clock::now() < end) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      pid = -1;
      if (WIFSIGNALED(status)) return -1000 - WTERMSIG(status);
      return static_cast<int8_t>(WEXITSTATUS(status));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace jix::testing
