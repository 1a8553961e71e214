// The meeting application's road, in one process as the program runs it: the start-up opens the
// start page in "OutMeetingWindow"; a click on its join button starts the meeting SDK
// (libQevSdk.so) and joins a meeting of the simulated signalling and media servers; the SDK's join
// hides the window and answers the page; the page's leave (the SDK's leave dialog confirmed) brings
// "leaveMeetingNotify" and the window back; the start page opens the energy-saving page, which closes
// itself; the tray icon's exit ends the program. Screenshots of every page open at each step are
// written to the folder given as the argument, else to a new one the output names (left out when
// run by the suite's tests), and so are pictures of the whole screen as the SDK's windows paint it
// at the meeting's main steps (two more members joined: the meeting window with their tiles, the
// member panel open, the screen shared with the sharer's toolbar and its border, the leave dialog).
// Exits non-zero when a step fails.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/run_main.h"
#include "meeting_pictures.h"
#include "orvortc/rtc_sim.h"
#include "browser_shell.h"
#include "cef/cef_test.h"
#include "win32/crossproc_test.h"
#include "qev/jobargs.h"
#include "qevsdk/qev_sdk.h"
#include "sessionkit/sk_sim.h"
#include "shared/browser/main_message_loop.h"
#include "win32/tray_test.h"

namespace {

// The results; standard output itself carries the libraries' lines to standard error.
std::FILE* g_out = stdout;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int g_failures = 0;
bool Check(bool ok, const char* what) {
  std::fprintf(g_out, "%s %s\n", ok ? "  ok  " : "  FAIL", what);
  std::fflush(g_out);
  if (!ok) ++g_failures;
  return ok;
}

// Bounds a wait; never measures speed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Shot(CefRefPtr<CefBrowser> browser, const fs::path& file) {
  std::vector<unsigned char> png;
  if (Check(cef_test::Screenshot(browser, &png) && !png.empty(), ("screenshot " + file.filename().string()).c_str()))
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

// Every page open now: "<step>-<n>-<page file>.png".
void ShotAll(const fs::path& shots, const std::string& step) {
  int n = 0;
  for (CefRefPtr<CefBrowser> browser : cef_test::Browsers()) {
    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    std::string url = frame ? frame->GetURL().ToString() : std::string();
    url = url.substr(0, url.find_first_of("?#"));
    std::string page = url.substr(url.find_last_of('/') + 1);
    if (page.empty()) page = "page";
    Shot(browser, shots / (step + "-" + std::to_string(++n) + "-" + page + ".png"));
  }
}

// The browser whose page address holds the text; null when none does.
CefRefPtr<CefBrowser> BrowserShowing(const std::string& text) {
  for (CefRefPtr<CefBrowser> browser : cef_test::Browsers()) {
    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    if (frame && frame->GetURL().ToString().find(text) != std::string::npos) return browser;
  }
  return nullptr;
}

// Runs fn on the application's main thread (the SDK's UI thread).
void OnMain(std::function<void()> fn) { client::MainMessageLoop::Get()->PostClosure(std::move(fn)); }

// Runs fn on the main thread and waits until it returned. A step that never returns ends the
// program: fn holds this thread's state.
void OnMainAndWait(std::function<void()> fn) {
  std::atomic<bool> done{false};
  OnMain([&] {
    fn();
    done = true;
  });
  if (!WaitUntil([&] { return done.load(); }, std::chrono::seconds(180))) {
    std::fprintf(g_out, "  FAIL a step on the main thread did not end\nmeeting app road: FAILED\n");
    std::fflush(g_out);
    std::_Exit(1);
  }
}

// The pictures of the SDK's windows: the folder, and what the steps on the main thread hold.
struct MeetingPictures {
  fs::path folder;
  std::vector<std::unique_ptr<shareroad::Viewer>> members;
};
MeetingPictures g_pictures;

constexpr const char* kRoom = "7001002003";  // the start page's meeting number

// A picture of the screen into the folder, its path printed.
void Picture(const std::string& file, const std::string& what) {
  const fs::path path = g_pictures.folder / file;
  const int painted = meetingpictures::WriteScreenPicture(path.string());
  if (Check(painted > 0, ("picture of the screen " + file + " (" + std::to_string(painted) + " windows)").c_str()))
    std::fprintf(g_out, "       picture %s (%s)\n", path.c_str(), what.c_str());
}

// On the main thread: two more members join; the meeting, then its member panel, pictured.
void PictureTheMeeting() {
  for (uint64_t id : {2002u, 3003u}) g_pictures.members.push_back(std::make_unique<shareroad::Viewer>(kRoom, id, 1001));
  Check(shareroad::Pump([] { return sessionkit::sim::membersOf(kRoom).size() == 3; }), "two more members joined the room");
  // What their arrival brought is shown before the picture.
  shareroad::PumpFor(std::chrono::milliseconds(500));
  // The children of the meeting window are placed when it changes size.
  Check(meetingpictures::Maximise(), "the meeting window maximised");
  meetingpictures::AcknowledgeNotes();
  Check(meetingpictures::ShowToolbar() != nullptr, "the meeting's toolbar shows under the cursor");
  Picture("2a-meeting.png", "the meeting window with the members' tiles, its title bar and toolbar");
  // The start page joins a meeting of digits, scheduled for an hour: its number shows, grouped,
  // and no end-of-meeting notice.
  std::ifstream tree(g_pictures.folder / "2a-meeting.txt");
  const std::string painted((std::istreambuf_iterator<char>(tree)), std::istreambuf_iterator<char>());
  Check(painted.find("700 1002 003") != std::string::npos, "the meeting's number shows as digits");
  Check(painted.find("ends in") == std::string::npos && painted.find("\u4f1a\u8bae\u5c06\u5728") == std::string::npos,
        "no end-of-meeting notice shows");
  if (!Check(meetingpictures::ToggleMemberPanel(true), "the member panel opened by the toolbar's members button")) return;
  meetingpictures::AcknowledgeNotes();
  Picture("2b-members.png", "the member panel open beside the tiles");
  Check(meetingpictures::ToggleMemberPanel(false), "the member panel closed by the same button");
}

// On the main thread: the screen shared through the toolbar's share button and the chooser (the
// chooser lists no window of this program, and this road has no other program's windows),
// pictured with the sharer's toolbar and the border round the screen, then stopped with the
// toolbar's stop button.
void PictureAShare() {
  // The engine lists the screen as the source to share.
  orvortc::sim::ScreenSources sources;
  sources.displays = {{reinterpret_cast<intptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)), "Screen 1"}};
  orvortc::sim::setScreenSources(sources);
  std::string how;
  HWND chooser = shareroad::OpenChooser(&how);
  if (!Check(chooser != nullptr, ("the share chooser opened (" + how + ")").c_str())) return;
  const auto tiles = shareroad::Tiles(chooser, L"share_desklist");
  if (!Check(!tiles.empty(), "the chooser lists the screen") ||
      !Check(shareroad::Click(chooser, tiles.front().element) &&
                 shareroad::Click(chooser, shareroad::Control(chooser, L"btn_start_share")),
             "its tile picked and start pressed"))
    return;
  HWND toolbar = nullptr;
  if (!Check(shareroad::Pump([&] { return (toolbar = shareroad::SharerToolbar()) != nullptr; }), "the sharer's toolbar shows"))
    return;
  meetingpictures::AcknowledgeNotes();
  Picture("2c-share.png", "the screen shared: the sharer's toolbar at the top, the border round the screen");
  std::string stop;
  const bool stopped = shareroad::PressStopOnTheToolbar(toolbar, &stop) && shareroad::Pump([&] { return !IsWindow(toolbar); });
  Check(stopped, ("the share stopped (" + stop + ")").c_str());
}

// The SDK's leave dialog, pictured, then confirmed as a user would: its confirm button sits
// right-aligned in the bottom row, whose height depends on what the dialog shows, so walk up the
// right column.
bool ConfirmLeave() {
  HWND dialog = nullptr;
  if (!WaitUntil([&] { return (dialog = FindWindowW(nullptr, L"end_meeting")) && IsWindowVisible(dialog); })) return false;
  OnMainAndWait([] { Picture("2d-leave.png", "the leave dialog over the meeting"); });
  RECT client{};
  GetClientRect(dialog, &client);
  for (int y = client.bottom - 28; y > 100 && IsWindowVisible(dialog); y -= 8) {
    const LPARAM at = MAKELPARAM(client.right - 56, y);
    SendMessageW(dialog, WM_MOUSEMOVE, 0, at);
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(dialog, WM_LBUTTONUP, 0, at);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  qev::jobargs::CommandLine cl("job_meeting_app",
                               "usage: job_meeting_app [FOLDER]\n"
                               "  The meeting application in one process: joins and leaves a simulated\n"
                               "  meeting from its start page; screenshots go to FOLDER (made if missing),\n"
                               "  else to a new folder the output names.\n");
  cl.operand("FOLDER", &folder, qev::jobargs::PathKind::kFolder);
  if (auto code = cl.parse(argc, argv)) return *code;
  g_out = qev::jobargs::TakeStdoutForResults();
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path tmp = fs::temp_directory_path();
  std::string tmpl = (tmp / "qev_meeting_app_XXXXXX").string();
  std::string shots_tmpl = (tmp / "qev_meeting_app_shots_XXXXXX").string();
  const bool own_shots = folder.empty();
  if (::mkdtemp(tmpl.data()) == nullptr || (own_shots && ::mkdtemp(shots_tmpl.data()) == nullptr)) {
    std::fprintf(g_out, "meeting app road: FAIL no temporary folder in %s: %s\n", tmp.c_str(), std::strerror(errno));
    return 1;
  }
  const fs::path dir = tmpl;
  // Absolute: the job works in a folder of its own.
  const fs::path shots = own_shots ? fs::path(shots_tmpl) : fs::absolute(folder);
  const char* no_setup = std::getenv("QEV_RUN_NO_SETUP");
  const bool keep_shots = !own_shots || !(no_setup && std::string(no_setup) == "1");
  fs::create_directories(dir / "prog");
  fs::create_directories(dir / "local");
  fs::create_directories(shots);
  // The program folder holds the local web application and the configuration.
  fs::copy(bin / "dist", dir / "prog/dist", fs::copy_options::recursive);
  ::setenv("QEV_MODULE_DIR", (dir / "prog/").c_str(), 1);
  // A name space of its own unless the caller gave one (./run.sh does, and removes it).
  if (const char* given = std::getenv("QEV_WIN32_NAMESPACE"); given == nullptr || *given == 0)
    ::setenv("QEV_WIN32_NAMESPACE", ("meeting-app-" + std::to_string(::getpid())).c_str(), 1);
  ::setenv("QEV_FOLDER_LOCAL_APPDATA", (dir / "local").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("EGL_PLATFORM", "surfaceless", 0);
  // The network detection of the start page's window resolves only loopback names.
  std::ofstream(dir / "prog/config_app.ini") << "use_pak_skin = 0;\nlogLevel = 4;\n"
                                                "reachabilityHosts = \"localhost\";\n";
  // A user who has shared before: the one-time warning of the first share (ten seconds before it
  // can be acknowledged) is not shown again.
  std::ofstream(dir / "prog/config_anti_fraud.ini") << "LastShareInfoLeakWarning = \"1\";\n";
  fs::current_path(dir);
  std::fprintf(g_out, "meeting app road: screenshots in %s\n", shots.c_str());
  sessionkit::sim::setHost(kRoom, 1001);
  client::SetBrowserShellFactory(&client::MakeBrowserShell);

  const DWORD main_thread = GetCurrentThreadId();
  bool tray_ready = false;
  std::thread driver([&] {
    HWND window = nullptr;
    CefRefPtr<CefBrowser> page;
    auto steps = [&] {
      if (!Check(WaitUntil([&] { return (window = FindWindowW(L"briskomeeting", nullptr)) != nullptr; }),
                 "OutMeetingWindow opened"))
        return;
      if (!Check(WaitUntil([&] {
                   auto all = cef_test::Browsers();
                   if (!all.empty()) page = all.front();
                   return page != nullptr;
                 }),
                 "its browser exists"))
        return;
      if (!Check(cef_test::WaitForScript(page, "document.getElementById('state').textContent === 'Ready'", 90000),
                 "start page ready"))
        return;
      ShotAll(shots, "1-start");
      if (!Check(cef_test::Click(page, "#join"), "join button clicked")) return;
      if (!Check(cef_test::WaitForScript(page, "window.joined === true", 90000),
                 "h5.sdkinit, h5.joinmeeting: the SDK joined the simulated room and answered the page"))
        return;
      Check(!IsWindowVisible(window), "OutMeetingWindow hidden during the meeting");
      Check(WaitUntil([] { return sessionkit::sim::membersOf(kRoom).size() == 1; }),
            "one member in the simulated room");
      ShotAll(shots, "2-joined");
      g_pictures.folder = shots;
      OnMainAndWait(PictureTheMeeting);
      OnMainAndWait(PictureAShare);
      int asked = -2;
      OnMain([&asked] {
        meetingpictures::AcknowledgeNotes();
        asked = InvokeNativeCmd("notify_leave_meeting", nullptr, false);
      });
      if (!Check(WaitUntil([&] { return asked != -2; }) && asked == 0, "the page's leave asked of the SDK")) return;
      Check(ConfirmLeave(), "leave dialog confirmed");
      Check(cef_test::WaitForScript(page, "window.heard.includes('leaveMeetingNotify')", 90000),
            "leaveMeetingNotify reached the start page");
      Check(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }), "OutMeetingWindow shown again");
      // The other members leave.
      OnMainAndWait([] { g_pictures.members.clear(); });
      ShotAll(shots, "3-left");
      // The start page opens the energy-saving page in a window of its own; its close button ends it.
      if (!Check(cef_test::RunScript(page, "CefWebInstance.call('h5OpenGreenEnergy', "
                                           "{url: 'qev://localhost/dist/energy.html?wh=12'}); 0"),
                 "h5OpenGreenEnergy asked"))
        return;
      CefRefPtr<CefBrowser> energy;
      if (!Check(WaitUntil([&] { return (energy = BrowserShowing("/dist/energy.html")) != nullptr; }) &&
                     cef_test::WaitForScript(energy, "document.getElementById('saved').textContent === '12'", 90000),
                 "energy-saving page shown"))
        return;
      ShotAll(shots, "4-energy");
      Check(cef_test::Click(energy, "#close") && WaitUntil([] { return BrowserShowing("/dist/energy.html") == nullptr; }),
            "energy-saving page closed by its own button (h5ClosePage)");
      tray_ready = true;
    };
    steps();
    // The tray icon's menu ends the program outside a meeting.
    bool tray_exit = false;
    if (window && tray_ready) {
      const auto icons = qev::win32::tray::icons();
      const bool has_icon = std::any_of(icons.begin(), icons.end(), [&](const auto& i) { return i.hwnd == window; });
      if (Check(has_icon, "the tray icon of OutMeetingWindow")) {
        qev::win32::tray::chooseMenuCommand(2525);
        // The press opens the menu; the icon may be gone before a release could follow.
        tray_exit = Check(qev::win32::tray::notify(window, 0, WM_RBUTTONDOWN), "tray icon right-clicked, its exit item chosen");
      }
    }
    if (!tray_exit) {
      if (window) PostMessageW(window, WM_CLOSE, 0, 0);
      else PostThreadMessageW(main_thread, WM_QUIT, 1, 0);
    }
  });
  const int result = client::RunMain(nullptr, SW_SHOW);
  driver.join();
  Check(result == 0, "the program ended with 0 once the tray's exit closed its window");
  Check(qev::win32::tray::icons().empty(), "the tray icon is gone");
  client::SetBrowserShellFactory(nullptr);
  fs::current_path(bin);
  fs::remove_all(dir);
  // The run's name space ends with it: its window registry goes, and nothing else of it is left.
  qev::win32::desktop::removeWindowRegistry();
  const std::string names = std::string(std::getenv("QEV_WIN32_NAMESPACE")) + ".";
  for (const auto& e : fs::directory_iterator("/dev/shm"))
    if (e.path().filename().string().rfind(names, 0) == 0) Check(false, ("the run left " + e.path().string()).c_str());
  if (!keep_shots) fs::remove_all(shots);
  std::fprintf(g_out, "meeting app road: %s\n", g_failures ? "FAILED" : "done");
  return g_failures ? 1 : 0;
}
