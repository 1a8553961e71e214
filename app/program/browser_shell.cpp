#include "browser_shell.h"

#include "browser/main_context_impl.h"
#include "browser/main_message_loop_multithreaded_win.h"
#include "browser/qev_runner.h"
#include "browser/root_window_manager.h"
#include "shared/browser/main_message_loop_external_pump.h"
#include "shared/browser/main_message_loop_std.h"
#include "helpers/text.h"
#include "shared/renderer/client_app_renderer.h"

namespace client {
namespace {

class CefBrowserShell : public BrowserShell {
 public:
  void EnableHighDpiSupport() override {}  // the runtime reads the display scale itself

  int ExecuteProcess(HINSTANCE) override {
    // The runtime reads its switches from the global command line, as it does on Windows.
    const CefString line{std::wstring(GetCommandLineW())};
    command_line_ = CefCommandLine::CreateCommandLine();
    command_line_->InitFromString(line);
    CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
    if (!global->HasSwitches() && global->GetProgram().empty()) global->InitFromString(line);
    app_ = new ClientAppRenderer();
    return CefExecuteProcess(CefMainArgs(), app_, nullptr);
  }

  void PopulateSettings(BrowserSettings& settings) override {
    context_ = std::make_unique<MainContextImpl>(command_line_, true);
    cef_settings_.no_sandbox = settings.no_sandbox;
    cef_settings_.remote_debugging_port = settings.remote_debugging_port;
    cef_settings_.background_color = settings.background_color;
    cef_settings_.log_severity = static_cast<cef_log_severity_t>(settings.log_severity);
    context_->PopulateSettings(&cef_settings_);
    settings.background_color = cef_settings_.background_color;
    settings.multi_threaded_message_loop = cef_settings_.multi_threaded_message_loop != 0;
    settings.external_message_pump = cef_settings_.external_message_pump != 0;
    settings.windowless_rendering_enabled = cef_settings_.windowless_rendering_enabled != 0;
  }

  bool Initialize(HINSTANCE, const BrowserSettings&, MessageLoopKind loop) override {
    switch (loop) {
      case MessageLoopKind::MultiThreaded:
        message_loop_ = std::make_unique<MainMessageLoopMultithreadedWin>();
        break;
      case MessageLoopKind::ExternalPump:
        message_loop_ = MainMessageLoopExternalPump::Create();
        break;
      case MessageLoopKind::Standard:
        message_loop_ = std::make_unique<MainMessageLoopStd>();
        break;
    }
    initialized_ = context_->Initialize(CefMainArgs(), cef_settings_, app_, nullptr);
    return initialized_ && context_->GetRootWindowManager() != nullptr;
  }

  void RegisterSchemeHandlers() override {
    if (initialized_) qev_runner::RegisterSchemes();
  }

  bool HasSwitch(const std::string& name) override { return command_line_ && command_line_->HasSwitch(name); }

  HWND CreateRootWindow(const ShellWindowConfig& request) override {
    RootWindowManager* manager = context_ ? context_->GetRootWindowManager() : nullptr;
    if (!manager) return nullptr;
    auto config = std::make_unique<RootWindowConfig>();
    config->always_on_top = request.always_on_top;
    config->with_controls = request.with_controls;
    config->with_osr = request.with_osr;
    config->initially_hidden = request.initially_hidden;
    config->bounds = CefRect(request.bounds.left, request.bounds.top, request.bounds.right - request.bounds.left,
                             request.bounds.bottom - request.bounds.top);
    config->url = request.url;
    config->window_name = UnicodeToUtf8(request.window_name);
    config->owner_window = request.parent_window;
    config->border_width = request.border_width;
    config->border_height = request.border_height;
    manager->CreateRootWindow(std::move(config));
    std::shared_ptr<RootWindow> active = manager->GetActiveRootWindow();
    return active ? active->GetWindowHandle() : nullptr;
  }

  int RunMessageLoop() override { return message_loop_ ? message_loop_->Run() : 1; }

  void ShutdownContext() override {
    if (context_) context_->Shutdown();
  }
  void DestroyMessageLoop() override { message_loop_.reset(); }
  void DestroyContext() override {
    context_.reset();
    // The runtime's browser program and its profile folder end with the library; nothing else
    // would stop them when the process ends.
    if (initialized_) CefShutdown();
    initialized_ = false;
    app_ = nullptr;
  }

 private:
  CefRefPtr<CefCommandLine> command_line_;
  CefRefPtr<CefApp> app_;
  CefSettings cef_settings_;
  std::unique_ptr<MainContextImpl> context_;
  std::unique_ptr<MainMessageLoop> message_loop_;
  bool initialized_ = false;
};

}  // namespace

std::unique_ptr<BrowserShell> MakeBrowserShell() { return std::make_unique<CefBrowserShell>(); }

}  // namespace client
