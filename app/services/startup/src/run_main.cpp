#include "app/run_main.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <thread>

#include <duilib/UIManager.h>

#include "app/app_base_info.h"
#include "app/app_log.h"
#include "app/client_app_config.h"
#include "app/crash_handler.h"
#include "app/crash_report.h"
#include "app/outside_meeting_setting.h"
#include "app/page_events.h"
#include "app/proxy_setting.h"
#include "app/single_instance.h"
#include "app/window_setup.h"
#include "helpers/log.h"
#include "helpers/text.h"
#include "helpers/window.h"

namespace client {
namespace {

std::atomic<BrowserShellFactory> g_factory{nullptr};

void Info(const char* where, const std::string& text) { qevlog::Write(qevlog::info, where, __LINE__, text); }

class PlainWindowShell : public BrowserShell {
 public:
  void EnableHighDpiSupport() override {}
  int ExecuteProcess(HINSTANCE) override { return -1; }
  void PopulateSettings(BrowserSettings&) override {}
  bool Initialize(HINSTANCE instance, const BrowserSettings&, MessageLoopKind) override {
    instance_ = instance;
    return true;
  }
  void RegisterSchemeHandlers() override {}
  bool HasSwitch(const std::string&) override { return false; }
  HWND CreateRootWindow(const ShellWindowConfig& config) override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.hInstance = instance_;
    wc.lpszClassName = L"QevPlainRootWindow";
    RegisterClassExW(&wc);
    DWORD ex = config.always_on_top ? WS_EX_TOPMOST : 0;
    DWORD style = WS_OVERLAPPEDWINDOW | (config.initially_hidden ? 0 : WS_VISIBLE);
    return CreateWindowExW(ex, wc.lpszClassName, config.window_name.c_str(), style, config.bounds.left,
                           config.bounds.top, config.bounds.right - config.bounds.left,
                           config.bounds.bottom - config.bounds.top, config.parent_window, nullptr, instance_, nullptr);
  }
  int RunMessageLoop() override {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
  }
  void ShutdownContext() override {}
  void DestroyMessageLoop() override {}
  void DestroyContext() override {}

 private:
  // Without pages a later start's hand-over goes to the plain sink (standard output); the network
  // counts as usable.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    static PlainPageSink sink;
    switch (msg) {
      case kMsgBringToFront:
        ForceForegroundWindow(hwnd, true);
        std::printf("brought to front\n");
        std::fflush(stdout);
        return 0;
      case WM_COPYDATA:
        DeliverHandOverLink(reinterpret_cast<const COPYDATASTRUCT*>(lParam), 1, sink);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
  }
  HINSTANCE instance_ = nullptr;
};

void SetUpKit(HINSTANCE instance) {
  using DuiLib::CPaintManagerUI;
  const std::wstring folder = AppBaseInfo::GetInstance().GetModuleDirW();
  CPaintManagerUI::SetInstance(instance);
  CPaintManagerUI::SetCurrentPath(folder.c_str());
  CPaintManagerUI::SetResourcePath(folder.c_str());
  CPaintManagerUI shared;
  for (int id = 2; id <= 60; ++id) shared.AddFont(id, L"微软雅黑", id, false, false, false, true);
  shared.AddDefaultAttributeList(L"defaultImageShadow",
                                 L"showshadow=\"true\" shadowimage=\"skin/images/shadow1.png\" shadowdarkness=\"150\" "
                                 L"shadowsharpness=\"150\" shadowcorner=\"10,10,10,10\" shadowsize=\"10\"",
                                 true);
}

// The first root window: its settings, creation, publishing and the message loop; the loop's result,
// or 1 when no window could be made.
int RunFirstWindow(BrowserShell& shell, const BrowserSettings& settings) {
  ShellWindowConfig window;
  window.always_on_top = shell.HasSwitch("always-on-top");
  window.with_controls = false;
  window.with_osr = settings.windowless_rendering_enabled;
  window.initially_hidden = false;
  window.window_name = L"OutMeetingWindow";
  window.border_width = 2;
  window.border_height = 2;
  int width = 0, height = 0;
  ComputeInitialWindowSize(width, height, window.border_width, window.border_height);
  window.bounds = PlaceInitialWindow(width, height);
  window.url = "qev://localhost/dist/index.html";
  const HWND root = shell.CreateRootWindow(window);
  if (root == nullptr) return 1;
  PublishInstance(root);
  return shell.RunMessageLoop();
}

}  // namespace

void SetBrowserShellFactory(BrowserShellFactory factory) { g_factory.store(factory); }

std::unique_ptr<BrowserShell> MakePlainWindowShell() { return std::make_unique<PlainWindowShell>(); }

int RunMain(HINSTANCE instance, int) {
  const char* where = "int client::RunMain(HINSTANCE, int)";
  ClientAppConfig& config = ClientAppConfig::GetInstance();
  const bool debugMode = config.GetInt("debugMode") == 1;
  // The watcher from the program's own folder, started directly: no shell, no search path.
  if (debugMode && config.GetInt("runProcdump") == 1)
    ShellExecuteW(nullptr, L"open", (AppBaseInfo::GetInstance().GetModuleDirW() + L"procdump").c_str(),
                  L"-mp -e BriskoMeeting", nullptr, SW_HIDE);
  if (CheckIfGpuDoNotSupportWhiteBoard()) config.SetGpuDoNotSupportWhiteBoard(true);

  BrowserShellFactory factory = g_factory.load();
  std::unique_ptr<BrowserShell> shell = factory != nullptr ? factory() : MakePlainWindowShell();
  shell->EnableHighDpiSupport();
  InitLogging();
  qevProxySetting::GetInstance();
  std::thread(&DeleteExpiredLogFiles).detach();
  InstallCrashReport();
  InitExceptionHandler(ShareMemoryHandle());
  Info(where, " APP VERSION:" + AppBaseInfo::GetInstance().GetVersionJson());

  const int pak = config.GetInt("use_pak_skin");
  Info(where, "use pak skin:" + std::to_string(pak));
  if (pak != 0) {
    const std::string pakPath = AppBaseInfo::GetInstance().GetModuleDir() + "skin.pak";
    if (!ExtractZipArchive(pakPath, AppBaseInfo::GetInstance().GetModuleDir())) {
      struct stat st {};
      const bool exists = ::stat(pakPath.c_str(), &st) == 0;
      const int error = errno;
      qevlog::Write(qevlog::error, where, __LINE__,
                    "unzip skin pak file failed:" + std::to_string(error) + ", pak file exists:" + (exists ? "1" : "0"));
    }
  }
  SetUpKit(instance);

  const int code = shell->ExecuteProcess(instance);
  if (code >= 0) return code;

  BrowserSettings settings;
  settings.no_sandbox = 1;
  // An open debugging port lets any local process drive the pages (and through them the SDK and
  // the uploads): only in debug mode.
  settings.remote_debugging_port = debugMode ? 1890 : 0;
  settings.background_color = 0x000000FF;
  settings.log_severity = 99;
  shell->PopulateSettings(settings);
  const MessageLoopKind loop = settings.multi_threaded_message_loop ? MessageLoopKind::MultiThreaded
                               : settings.external_message_pump     ? MessageLoopKind::ExternalPump
                                                                    : MessageLoopKind::Standard;
  const bool initialized = shell->Initialize(instance, settings, loop);
  shell->RegisterSchemeHandlers();
  int result = -1;
  if (initialized) {
    result = RunFirstWindow(*shell, settings);
  } else {
    // Without the browser library there is no root window manager: no window and no loop, only
    // the release order.
    qevlog::Write(qevlog::error, where, __LINE__, "browser library initialization failed");
  }
  Info(where, "message_loop run finish");
  qevProxySetting::GetInstance()->CloseDataBase();
  qevOutsideMeetingSetting::GetInstance()->CloseDataBase();
  UninitExceptionHandler();
  Info(where, "UninitExceptionHandler");
  shell->ShutdownContext();
  CloseShareMemory();
  Info(where, "CloseHandle(hMapFile);");
  shell->DestroyMessageLoop();
  Info(where, "message_loop.reset();");
  shell->DestroyContext();
  Info(where, "context.reset();");
  return result;
}

}  // namespace client
