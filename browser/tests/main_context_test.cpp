// The main context's switches, settings and paths, and the multithreaded main loop.
#include "browser/main_context_impl.h"
#include "browser/main_message_loop_multithreaded_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using client::MainContextImpl;

std::vector<std::string> g_log;

CefRefPtr<CefCommandLine> Line(const std::string& text) {
  auto line = CefCommandLine::CreateCommandLine();
  line->InitFromString("BriskoMeeting " + text);
  return line;
}

TEST(MainContext, SwitchTable) {
  cef_log::SetCapture([](int sev, const std::string& text) {
    g_log.push_back((sev == LOGSEVERITY_ERROR ? "E " : sev == LOGSEVERITY_WARNING ? "W " : "? ") + text);
  });
  const std::string home = MainContextImpl::kDefaultMainUrl;
  const cef_color_t dflt = 0x01010101, preset = 0xFF0000FF;
  const char* kOsrChrome = "E Windowless rendering is not supported with the Chrome runtime.";
  const char* kOsrViews = "E Windowless rendering is not supported by the Views framework.";
  const char* kViews = "W Chrome runtime defaults to the Views framework.";
  const struct Row {
    std::string line;
    std::string url;
    cef_color_t background;  // GetBackgroundColor
    cef_color_t runtime;     // settings.background_color after PopulateSettings (was preset)
    int frame_rate;
    bool chrome, views, osr, touch, popup;
    std::vector<std::string> log;
  } rows[] = {
      {"", home, dflt, dflt, 30, false, false, false, false, false, {}},
      {"--background-color=Red", home, 0xFFFF0000, 0xFFFF0000, 30, false, false, false, false, false, {}},
      {"--background-color=purple", home, dflt, dflt, 30, false, false, false, false, false, {}},
      {"--off-screen-rendering-enabled --transparent-painting-enabled", home, dflt, preset, 30, false, false, true,
       false, false, {}},
      {"--off-screen-rendering-enabled --off-screen-frame-rate=12x --use-default-popup", home, dflt, dflt, 12, false,
       false, true, false, false, {}},
      {"--off-screen-rendering-enabled --enable-chrome-runtime --use-views", home, dflt, dflt, 30, false, false, true,
       false, false, {kOsrChrome, kOsrViews}},
      {"--enable-chrome-runtime", home, 0, preset, 30, true, true, false, false, false, {kViews}},
      {"--enable-chrome-runtime --use-native", home, dflt, dflt, 30, true, false, false, false, false, {}},
      {"--use-views --hide-frame", MainContextImpl::kDraggableRegionsUrl, 0, preset, 30, false, true, false, false,
       false, {}},
      {"--url=qev://localhost/x.html --use-views --hide-frame", "qev://localhost/x.html", 0, preset, 30, false, true,
       false, false, false, {}},
      {"--touch-events=Enabled --use-default-popup", home, dflt, dflt, 30, false, false, false, false, true, {}},
      {"--touch-events=enabled --cache-path=/elsewhere", home, dflt, dflt, 30, false, false, false, true, false, {}},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.line);
    g_log.clear();
    MainContextImpl context(Line(r.line), true);
    EXPECT_EQ(client::MainContext::Get(), &context);
    EXPECT_EQ(context.GetMainURL(), r.url);
    EXPECT_EQ(context.GetBackgroundColor(), r.background);
    EXPECT_EQ(context.UseChromeRuntime(), r.chrome);
    EXPECT_EQ(context.UseViews(), r.views);
    EXPECT_EQ(context.UseWindowlessRendering(), r.osr);
    EXPECT_EQ(context.TouchEventsEnabled(), r.touch);
    EXPECT_EQ(context.UseDefaultPopup(), r.popup);
    EXPECT_EQ(g_log, r.log);
    CefSettings settings;
    settings.background_color = preset;
    context.PopulateSettings(&settings);
    EXPECT_EQ(settings.background_color, r.runtime);
    EXPECT_EQ(settings.windowless_rendering_enabled, r.osr ? 1 : 0);
    EXPECT_EQ(settings.chrome_runtime, r.chrome ? 1 : 0);
    EXPECT_TRUE(settings.accept_language_list.empty());
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(settings.cache_path.ToString(), MainContextImpl::CachePathForProgram(self));
    CefBrowserSettings browser;
    browser.background_color = preset;
    context.PopulateBrowserSettings(&browser);
    EXPECT_EQ(browser.background_color, r.runtime);
    EXPECT_EQ(browser.windowless_frame_rate, r.frame_rate);
    client::OsrRendererSettings osr;
    context.PopulateOsrSettings(&osr);
    EXPECT_EQ(osr.begin_frame_rate, r.frame_rate);
    EXPECT_EQ(osr.background_color, r.runtime == preset ? 0u : r.runtime);
  }
  cef_log::SetCapture(nullptr);
  EXPECT_EQ(client::MainContext::Get(), nullptr);
}

TEST(MainContext, LanguageStatusBubbleAndCacheFolder) {
  MainContextImpl context(Line("--lang=en-US --enable-chrome-runtime --hide-chrome-status-bubble"), true);
  CefSettings settings;
  context.PopulateSettings(&settings);
  EXPECT_EQ(settings.accept_language_list.ToString(), "en-US");
  CefBrowserSettings browser;
  context.PopulateBrowserSettings(&browser);
  EXPECT_EQ(browser.chrome_status_bubble, STATE_DISABLED);
  EXPECT_EQ(MainContextImpl::CachePathForProgram("/opt/a..b/app/BriskoMeeting"), "/opt/ab/app/cache");
  EXPECT_EQ(MainContextImpl::CachePathForProgram("/opt/app/BriskoMeeting"), "/opt/app/cache");
}

TEST(MainContext, PathsFromTheWorkingFolderAndLocalApplicationData) {
  setenv("QEV_FOLDER_LOCAL_APPDATA", "/tmp", 1);
  MainContextImpl context(Line(""), true);
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(context.GetAppWorkingDirectory(), std::string(cwd) + "/");
  EXPECT_EQ(context.GetConsoleLogPath(), std::string(cwd) + "/console.log");
  EXPECT_EQ(context.GetDownloadPath("setup.exe"), "/tmp/setup.exe");
}

int g_managers = 0;
// In a process of its own: the runtime starts once per process.
TEST(MainContext, RootWindowManagerLivesFromInitializeToShutdown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        [] {
          client::SetRootWindowManagerFactory(
              {[](bool terminate) {
                 EXPECT_TRUE(terminate);
                 ++g_managers;
                 return reinterpret_cast<client::RootWindowManager*>(&g_managers);
               },
               [](client::RootWindowManager*) { --g_managers; }});
          MainContextImpl context(Line(""), true);
          EXPECT_EQ(context.GetRootWindowManager(), nullptr);
          ASSERT_TRUE(context.Initialize(CefMainArgs(), CefSettings(), nullptr, nullptr));
          EXPECT_NE(context.GetRootWindowManager(), nullptr);
          EXPECT_EQ(g_managers, 1);
          MainContextImpl second(Line(""), true);  // the runtime starts once
          EXPECT_FALSE(second.Initialize(CefMainArgs(), CefSettings(), nullptr, nullptr));
          EXPECT_EQ(second.GetRootWindowManager(), nullptr);
          context.Shutdown();
          EXPECT_EQ(context.GetRootWindowManager(), nullptr);
          EXPECT_EQ(g_managers, 0);
          client::SetRootWindowManagerFactory({});
        }();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MultithreadedLoop, TasksKeepEachProducersOrderAndQueuedOnesRunFirst) {
  client::MainMessageLoopMultithreadedWin loop;
  std::vector<int> seen;
  loop.PostTask(CefCreateClosureTask([&] { seen.push_back(-1); }));  // before Run
  constexpr int kProducers = 8, kTasks = 1000;
  std::vector<std::vector<int>> per(kProducers);
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  bool off_main = true;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      if (loop.RunsTasksOnCurrentThread()) off_main = false;
      for (int i = 0; i < kTasks; ++i)
        loop.PostTask(CefCreateClosureTask([&, p, i] {
          EXPECT_TRUE(loop.RunsTasksOnCurrentThread());
          per[size_t(p)].push_back(i);
          if (seen.size() < 2) seen.push_back(p);
          if (++done == kProducers * kTasks) loop.Quit();
        }));
    });
  }
  EXPECT_EQ(loop.Run(), 0);
  for (auto& t : producers) t.join();
  EXPECT_TRUE(off_main);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), -1);
  for (auto& v : per) {
    ASSERT_EQ(v.size(), size_t(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(v[size_t(i)], i);
  }
}

// What the windows of the dialog test received, as "<window> <message> <wParam>".
std::vector<std::string> g_received;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_COMMAND) {
    wchar_t title[16] = {};
    GetWindowTextW(hwnd, title, 15);
    g_received.push_back(std::string(title[0] == L'd' ? "dialog" : "other") + " " + std::to_string(message) + " " +
                         std::to_string(LOWORD(wParam)));
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(MultithreadedLoop, ARecordedModelessDialogTakesItsKeysBeforeDispatch) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QevLoopTestWindow";
  RegisterClassExW(&wc);
  const std::string keyDown = std::to_string(WM_KEYDOWN), command = std::to_string(WM_COMMAND);
  struct Case {
    bool recorded;
    std::vector<std::string> received;
  } cases[] = {
      // Escape becomes the dialog's cancel command; keys of other windows are dispatched as usual.
      {true, {"dialog " + command + " " + std::to_string(IDCANCEL), "other " + keyDown + " 27"}},
      {false, {"dialog " + keyDown + " 27", "other " + keyDown + " 27"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    HWND dialog = CreateWindowExW(0, wc.lpszClassName, L"dialog", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    HWND other = CreateWindowExW(0, wc.lpszClassName, L"other", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_TRUE(dialog && other);
    g_received.clear();
    {
      client::MainMessageLoopMultithreadedWin loop;
      loop.SetCurrentModelessDialog(c.recorded ? dialog : nullptr);
      PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageW(other, WM_KEYDOWN, VK_ESCAPE, 0);
      loop.Quit();
      EXPECT_EQ(loop.Run(), 0);
    }
    EXPECT_EQ(g_received, c.received);
    DestroyWindow(dialog);
    DestroyWindow(other);
  }
}

TEST(MultithreadedLoop, QuitFromAnotherThreadRunsEarlierTasksFirst) {
  client::MainMessageLoopMultithreadedWin loop;
  EXPECT_EQ(client::MainMessageLoop::Get(), &loop);
  int ran = 0;
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) loop.PostTask(CefCreateClosureTask([&] { ++ran; }));
    loop.Quit();
  });
  EXPECT_EQ(loop.Run(), 0);
  other.join();
  EXPECT_EQ(ran, 50);
}

}  // namespace
