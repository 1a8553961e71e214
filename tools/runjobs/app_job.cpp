// The application road: BriskoMeeting starts as the first instance in a program folder of its own
// and opens its start page in its native window, a second start hands it a meeting link and ends,
// then the first is closed through its published window and ends with 0. (What the page hears is
// checked in-process by the program's tests: only WM_CLOSE and WM_COPYDATA cross processes here.)
// Prints each step; non-zero when one fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& out) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, a.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The first instance's published window, waited for at most a minute.
HWND PublishedWindow() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end) {
    if (HANDLE m = OpenFileMappingW(FILE_MAP_READ, FALSE, L"ShareMemory")) {
      unsigned char record[8] = {};
      if (void* view = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 8)) {
        std::memcpy(record, view, 8);
        UnmapViewOfFile(view);
      }
      CloseHandle(m);
      std::uint32_t window = 0;
      std::memcpy(&window, record + 4, 4);
      if (record[0] == 1) return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The application log files of the folder, joined.
std::string ApplicationLog(const fs::path& folder) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".log") all += ReadAll(e.path());
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: job_app [LINK]\n"
                      "  BriskoMeeting starts, a second start hands it LINK (default\n"
                      "  meeting/20240501), it closes.\n",
                      stdout) < 0;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  char tmpl[] = "/tmp/qev_app_road_XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  fs::create_directories(dir / "prog");
  fs::create_directories(dir / "local");  // the settings stores go there, not into the working folder
  ::setenv("QEV_MODULE_DIR", (dir / "prog").c_str(), 1);
  ::setenv("QEV_WIN32_NAMESPACE", ("app-road-" + std::to_string(::getpid())).c_str(), 1);
  ::setenv("QEV_FOLDER_LOCAL_APPDATA", (dir / "local").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  std::ofstream(dir / "prog/config_app.ini") << "use_pak_skin = 0;\nlogLevel = 4;\n";
  const std::string program = (bin / "BriskoMeeting").string();
  const std::string link = argc > 1 ? argv[1] : "meeting/20240501";
  int failed = 0;

  const pid_t first = Spawn(program, {}, dir / "first.out");
  std::printf("app road: first start (pid %d)\n", first);
  const HWND window = first > 0 ? PublishedWindow() : nullptr;
  if (window == nullptr) {
    std::printf("app road: the first instance published no window\n");
    failed = 1;
  } else {
    std::printf("app road: first instance published its window\n");
    const pid_t second = Spawn(program, {"halvora2.0://" + link}, dir / "second.out");
    const int code = Wait(second);
    std::printf("app road: second start handed over and ended with %d\n", code);
    if (code != 0) failed = 1;
    SendMessageW(window, WM_CLOSE, 0, 0);
  }
  if (first > 0) {
    if (window == nullptr) kill(first, SIGTERM);
    const int code = Wait(first);
    std::printf("app road: first instance ended with %d\n", code);
    if (code != 0 && window != nullptr) failed = 1;
  }
  const std::string out = ReadAll(dir / "first.out");
  std::printf("%s", out.c_str());
  if (window != nullptr) {
    // The first instance's window took the later start's record (the page hears it; the page's
    // side is checked by the program's own tests).
    const std::string log = ApplicationLog(dir / "prog/log/meeting");
    if (log.find("WM_COPYDATA") == std::string::npos) {
      std::printf("app road: the first instance's window did not take the hand-over record\n");
      failed = 1;
    }
    // The root window of the browser shell took the close (its browser, when it was up by then,
    // closed first).
    if (log.find("close root wnd") == std::string::npos) {
      std::printf("app road: the first instance's root window did not take the close\n");
      failed = 1;
    }
    // The shutdown order in the application log, and the link never in it.
    std::size_t at = 0;
    for (const char* line : {"message_loop run finish", "UninitExceptionHandler", "CloseHandle(hMapFile);",
                             "message_loop.reset();", "context.reset();"}) {
      at = log.find(line, at);
      if (at == std::string::npos) {
        std::printf("app road: the application log lacks \"%s\" in the shutdown order\n", line);
        failed = 1;
        break;
      }
    }
    if (log.find(link) != std::string::npos) {
      std::printf("app road: the application log holds the meeting link\n");
      failed = 1;
    }
  }
  fs::remove_all(dir);
  std::printf("app road: %s\n", failed ? "FAILED" : "done");
  return failed;
}
