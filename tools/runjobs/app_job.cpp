// The application road: BriskoMeeting's start-up runs in this process as the program's main runs it
// (the first instance, in a program folder of its own), so that the job can read its start page; a
// second start of the BriskoMeeting program hands it a meeting link and ends; the first is closed
// through its window and ends with 0. Prints what the start page showed, the second start, the link
// the page received and what it showed then, and the shutdown; non-zero when a step fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>
#include <windows.h>

#include "app/run_main.h"
#include "app/single_instance.h"
#include "browser_shell.h"
#include "cef/cef_test.h"
#include "win32/crossproc_test.h"
#include "helpers/log.h"
#include "qev/jobargs.h"
#include "sdk_link.h"

extern char** environ;

namespace {

// The results; standard output itself carries the libraries' lines to standard error.
std::FILE* g_out = stdout;

namespace fs = std::filesystem;

int g_failures = 0;
void Fail(const std::string& what) {
  std::fprintf(g_out, "app road: FAIL %s\n", what.c_str());
  std::fflush(g_out);
  ++g_failures;
}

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

// Bounds a wait; never measures speed.
bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A script's value on the page, as text; empty when it cannot be read.
std::string PageValue(CefRefPtr<CefBrowser> page, const std::string& expression) {
  std::string json;
  if (!cef_test::RunScript(page, "String(" + expression + ")", &json)) return {};
  Json::Value value;
  Json::Reader reader;
  if (!reader.parse(json, value) || !value.isString()) return {};
  return value.asString();
}

// What a user sees of the page, a line per element: the title bar, the texts, each field with its
// value, the buttons, the list of heard events.
const char kVisibleText[] =
    "Array.from(document.body.querySelectorAll('.bar, p, label, button, li')).map(e => "
    "e.tagName === 'LABEL' ? e.textContent.trim() + ' [' + (e.querySelector('input') || {value: ''}).value + ']' : "
    "e.tagName === 'BUTTON' ? '[' + e.textContent.trim() + ']' : e.textContent.trim())"
    ".filter(t => t !== '').join('\\n')";

void PrintPage(CefRefPtr<CefBrowser> page) {
  std::istringstream lines(PageValue(page, kVisibleText));
  for (std::string line; std::getline(lines, line);) std::fprintf(g_out, "    %s\n", line.c_str());
  std::fflush(g_out);
}

// The application log's lines, as written.
std::mutex g_log_lock;
std::string g_log;
std::string ApplicationLog() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  return g_log;
}

}  // namespace

int main(int argc, char** argv) {
  std::string link = "meeting/20240501";
  qev::jobargs::CommandLine cl("job_app",
                               "usage: job_app [LINK]\n"
                               "  BriskoMeeting's start-up opens its start page, a second start hands it LINK\n"
                               "  (default meeting/20240501), it closes; prints what the page showed.\n");
  cl.operand("LINK", &link);
  if (auto code = cl.parse(argc, argv)) return *code;
  g_out = qev::jobargs::TakeStdoutForResults();
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  std::string tmpl = (fs::temp_directory_path() / "qev_app_road_XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::fprintf(g_out, "app road: FAIL no temporary folder in %s: %s\n", fs::temp_directory_path().c_str(), std::strerror(errno));
    return 1;
  }
  const fs::path dir = tmpl;
  fs::create_directories(dir / "prog");
  fs::create_directories(dir / "local");  // the settings stores go there, not into the working folder
  // The program folder holds the local web application and the configuration.
  fs::copy(bin / "dist", dir / "prog/dist", fs::copy_options::recursive);
  ::setenv("QEV_MODULE_DIR", (dir / "prog/").c_str(), 1);
  // A name space of its own unless the caller gave one (./run.sh does, and removes it).
  if (const char* given = std::getenv("QEV_WIN32_NAMESPACE"); given == nullptr || *given == 0)
    ::setenv("QEV_WIN32_NAMESPACE", ("app-road-" + std::to_string(::getpid())).c_str(), 1);
  ::setenv("QEV_FOLDER_LOCAL_APPDATA", (dir / "local").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("EGL_PLATFORM", "surfaceless", 0);
  // The network detection of the start page's window resolves only loopback names.
  std::ofstream(dir / "prog/config_app.ini") << "use_pak_skin = 0;\nlogLevel = 4;\n"
                                                "reachabilityHosts = \"localhost\";\n";
  fs::current_path(dir);
  const std::string program = (bin / "BriskoMeeting").string();

  const DWORD main_thread = GetCurrentThreadId();
  HWND window = nullptr;
  std::thread driver([&] {
    CefRefPtr<CefBrowser> page;
    auto steps = [&] {
      if (!WaitUntil([&] { return (window = FindWindowW(L"briskomeeting", nullptr)) != nullptr; }))
        return Fail("the start-up opened no window");
      if (!WaitUntil([&] {
            auto all = cef_test::Browsers();
            if (!all.empty()) page = all.front();
            return page != nullptr;
          }))
        return Fail("the window holds no browser");
      if (!cef_test::WaitForScript(page, "document.getElementById('state').textContent === 'Ready'", 90000))
        return Fail("the start page never became ready");
      std::fprintf(g_out, "app road: the start page %s (\"%s\") shows:\n", page->GetMainFrame()->GetURL().ToString().c_str(),
                  PageValue(page, "document.title").c_str());
      PrintPage(page);

      const std::string argument = "halvora2.0://" + link;
      const int code = Wait(Spawn(program, {argument}, dir / "second.out"));
      std::fprintf(g_out, "app road: a second start, BriskoMeeting %s, handed over and ended with %d\n", argument.c_str(),
                  code);
      if (code != 0) Fail("the second start did not end with 0");
      // The link first, then the network state.
      if (!cef_test::WaitForScript(page,
                                   "window.meetingLink === " + Json::valueToQuotedString(link.c_str()) +
                                       " && document.getElementById('network').textContent !== ''",
                                   90000)) {
        const std::string got = PageValue(page, "window.meetingLink");
        return Fail("the page did not receive the link (it holds \"" + got + "\")");
      }
      std::fprintf(g_out, "app road: the page received the meeting link \"%s\" and shows:\n",
                  PageValue(page, "window.meetingLink").c_str());
      PrintPage(page);
    };
    steps();
    // Closing the window runs the close handshake; the loop ends, then the runtime with it.
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    else PostThreadMessageW(main_thread, WM_QUIT, 1, 0);
  });
  qevlog::SetCapture([](qevlog::Severity, const std::string& line) {
    std::lock_guard<std::mutex> lock(g_log_lock);
    g_log += line + "\n";
  });
  // As the program's main: the first start of the user runs the start-up.
  client::ConnectMeetingSdk();
  client::SetBrowserShellFactory(&client::MakeBrowserShell);
  const int result = client::SingleInstanceEntry(nullptr, L"BriskoMeeting", SW_SHOWNORMAL, &client::RunMain);
  driver.join();
  client::SetBrowserShellFactory(nullptr);
  std::fprintf(g_out, "app road: closed through its window, the start-up ended with %d\n", result);
  if (result != 0) Fail("the start-up did not end with 0");
  if (IsWindow(window)) Fail("the window outlived the start-up");

  qevlog::SetCapture(nullptr);
  const std::string log = ApplicationLog();
  if (window != nullptr) {
    if (log.find("WM_COPYDATA") == std::string::npos) Fail("the window did not take the hand-over record");
    // The root window of the browser shell took the close (its browser, when it was up by then,
    // closed first).
    if (log.find("close root wnd") == std::string::npos) Fail("the root window did not take the close");
  }
  // The shutdown order in the application log, and the link never in it.
  std::size_t at = 0;
  for (const char* line : {"message_loop run finish", "UninitExceptionHandler", "CloseHandle(hMapFile);",
                           "message_loop.reset();", "context.reset();"}) {
    at = log.find(line, at);
    if (at == std::string::npos) {
      Fail(std::string("the application log lacks \"") + line + "\" in the shutdown order");
      break;
    }
  }
  if (log.find(link) != std::string::npos) Fail("the application log holds the meeting link");
  fs::current_path(bin);
  fs::remove_all(dir);
  // The run's name space ends with it: its window registry goes, and nothing else of it is left.
  qev::win32::desktop::removeWindowRegistry();
  const std::string names = std::string(std::getenv("QEV_WIN32_NAMESPACE")) + ".";
  for (const auto& e : fs::directory_iterator("/dev/shm"))
    if (e.path().filename().string().rfind(names, 0) == 0) Fail("the run left " + e.path().string());
  std::fprintf(g_out, "app road: %s\n", g_failures ? "FAILED" : "done");
  return g_failures ? 1 : 0;
}
