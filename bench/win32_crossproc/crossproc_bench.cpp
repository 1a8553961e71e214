// Round trips per second from this process to a child process:
// - SendMessageW to the child's window (the request crosses the user's window socket, the child's
//   window thread runs the procedure, the answer comes back);
// - the limit: a bare ping-pong over one connected Unix socket between the same two processes,
//   with the same record sizes (a 56-byte request, a 16-byte answer), served by a child thread.
// Prints both rates and their ratio. The child is this program started again with "--child".
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qev/testsupport/temp_folder.h"
#include "win32/user.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr std::size_t kRequest = 56, kAnswer = 16;

bool ReadAll(int fd, void* p, std::size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = ::read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* p, std::size_t n) {
  const auto* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = ::write(fd, c, n);
    if (w <= 0) return false;
    c += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

LRESULT CALLBACK ChildProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kPing) return static_cast<LRESULT>(w + 1);
  if (m == WM_CLOSE) {
    DestroyWindow(h);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// The child: a window on its main thread, its handle written to the pipe, and the socket's
// echo on a thread of its own.
int Child(int socketFd, int pipeFd) {
  std::thread([socketFd] {
    char request[kRequest], answer[kAnswer] = {};
    while (ReadAll(socketFd, request, sizeof request)) {
      answer[0] = static_cast<char>(request[0] + 1);
      if (!WriteAll(socketFd, answer, sizeof answer)) break;
    }
  }).detach();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = L"QevBenchRemote";
  wc.lpfnWndProc = ChildProc;
  RegisterClassExW(&wc);
  const HWND h = CreateWindowExW(0, L"QevBenchRemote", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  const auto handle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h));
  WriteAll(pipeFd, &handle, sizeof handle);
  ::close(pipeFd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

struct Remote {
  HWND window = nullptr;
  int socket = -1;
};
Remote g_remote;

void BM_CrossProcessSendMessage(benchmark::State& state) {
  WPARAM i = 0;
  for (auto _ : state) {
    if (SendMessageW(g_remote.window, kPing, i, 0) != static_cast<LRESULT>(i + 1)) {
      state.SkipWithError("the child's window did not answer");
      break;
    }
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossProcessSendMessage)->UseRealTime();

void BM_UnixSocketPingPong(benchmark::State& state) {
  char request[kRequest] = {}, answer[kAnswer];
  for (auto _ : state) {
    request[0] = static_cast<char>(state.iterations());
    if (!WriteAll(g_remote.socket, request, sizeof request) || !ReadAll(g_remote.socket, answer, sizeof answer) ||
        answer[0] != static_cast<char>(request[0] + 1)) {
      state.SkipWithError("the child's socket did not answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnixSocketPingPong)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
  }
  void Finalize() override {
    Reporter::Finalize();
    const double ours = rates_["BM_CrossProcessSendMessage/real_time"], limit = rates_["BM_UnixSocketPingPong/real_time"];
    if (ours > 0 && limit > 0)
      qev::bench::Ratio("round trips: cross-process SendMessageW %.0f/s, Unix-socket ping-pong %.0f/s, ratio %.2f\n", ours,
                  limit, ours / limit);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return Child(std::atoi(argv[2]), std::atoi(argv[3]));

  // The user's window registry and sockets in a folder of this run's own, shared with the child.
  const qev::testsupport::TempFolder runtime("qev_bench_crossproc_");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  int sv[2], pipeFds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || ::pipe(pipeFds) != 0) return 1;
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::string a1 = "--child", a2 = std::to_string(sv[1]), a3 = std::to_string(pipeFds[1]);
  char* childArgv[] = {const_cast<char*>(self.c_str()), a1.data(), a2.data(), a3.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, sv[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, childArgv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 1;
  ::close(sv[1]);
  ::close(pipeFds[1]);
  std::uint64_t handle = 0;
  const bool ready = ReadAll(pipeFds[0], &handle, sizeof handle);
  ::close(pipeFds[0]);
  g_remote = {reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)), sv[0]};

  int rc = 1;
  if (ready && g_remote.window != nullptr) {
    qev::bench::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    rc = 0;
  }
  SendMessageW(g_remote.window, WM_CLOSE, 0, 0);
  ::close(sv[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return rc;
}
