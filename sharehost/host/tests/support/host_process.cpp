#include "jix/testing/host_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace jix::testing {

pid_t spawnProgram(std::vector<std::string> args, const std::function<void(std::vector<std::string>&)>& inChild) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (inChild) inChild(args);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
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
