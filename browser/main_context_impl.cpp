#include "browser/main_context_impl.h"

#include "browser/root_window_manager.h"
#include "shared/browser/client_app_browser.h"
#include "win32/folders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unistd.h>

namespace client {

namespace {
const RootWindowManagerFactory kManagerOfRootWindows = {
    [](bool terminate) { return new RootWindowManager(terminate); },
    [](RootWindowManager* manager) { delete manager; }};
RootWindowManagerFactory g_factory = kManagerOfRootWindows;
}  // namespace

// An empty factory brings back the root window manager of this library.
void SetRootWindowManagerFactory(RootWindowManagerFactory factory) {
  g_factory = factory.create ? factory : kManagerOfRootWindows;
}

const char MainContextImpl::kDefaultMainUrl[] = "https://www.wikipedia.org/";
const char MainContextImpl::kDraggableRegionsUrl[] = "http://tests/draggable";

MainContextImpl::MainContextImpl(CefRefPtr<CefCommandLine> command_line, bool terminate_when_all_windows_closed)
    : command_line_(command_line), terminate_when_all_windows_closed_(terminate_when_all_windows_closed) {
  if (command_line_->HasSwitch("url")) main_url_ = command_line_->GetSwitchValue("url").ToString();
  if (main_url_.empty()) main_url_ = kDefaultMainUrl;

  use_windowless_rendering_ = command_line_->HasSwitch("off-screen-rendering-enabled");
  if (use_windowless_rendering_ && command_line_->HasSwitch("off-screen-frame-rate"))
    windowless_frame_rate_ = std::atoi(command_line_->GetSwitchValue("off-screen-frame-rate").c_str());

  const bool transparent = use_windowless_rendering_ && command_line_->HasSwitch("transparent-painting-enabled");
  shared_texture_enabled_ = use_windowless_rendering_ && command_line_->HasSwitch("shared-texture-enabled");
  external_begin_frame_enabled_ = use_windowless_rendering_ && command_line_->HasSwitch("external-begin-frame-enabled");

  if (windowless_frame_rate_ <= 0) windowless_frame_rate_ = shared_texture_enabled_ ? 60 : 30;

  use_chrome_runtime_ = command_line_->HasSwitch("enable-chrome-runtime");
  if (use_chrome_runtime_ && use_windowless_rendering_) {
    CEF_LOG_ERROR << "Windowless rendering is not supported with the Chrome runtime.";
    use_chrome_runtime_ = false;
  }
  use_views_ = command_line_->HasSwitch("use-views");
  if (use_views_ && use_windowless_rendering_) {
    CEF_LOG_ERROR << "Windowless rendering is not supported by the Views framework.";
    use_views_ = false;
  }
  if (use_chrome_runtime_ && !use_views_ && !command_line_->HasSwitch("use-native")) {
    CEF_LOG_WARNING << "Chrome runtime defaults to the Views framework.";
    use_views_ = true;
  }
  if (use_views_ && command_line_->HasSwitch("hide-frame") && !command_line_->HasSwitch("url"))
    main_url_ = kDraggableRegionsUrl;

  if (command_line_->HasSwitch("background-color"))
    background_color_ = ParseColor(command_line_->GetSwitchValue("background-color").ToString());
  if (background_color_ == 0 && !use_views_) background_color_ = CefColorSetARGB(1, 1, 1, 1);
  if (!transparent) browser_background_color_ = background_color_;
}

MainContextImpl::~MainContextImpl() {
  if (root_window_manager_ && g_factory.destroy) g_factory.destroy(root_window_manager_);
  root_window_manager_ = nullptr;
}

std::string MainContextImpl::GetAppWorkingDirectory() {
  char dir[260];
  if (!getcwd(dir, sizeof dir)) return std::string();
  return std::string(dir) + "/";
}

std::string MainContextImpl::GetConsoleLogPath() { return GetAppWorkingDirectory() + "console.log"; }

std::string MainContextImpl::GetDownloadPath(const std::string& file_name) {
  char folder[MAX_PATH] = {};
  if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder) != S_OK) return std::string();
  return std::string(folder) + "/" + file_name;
}

bool MainContextImpl::TouchEventsEnabled() { return command_line_->GetSwitchValue("touch-events") == "enabled"; }

bool MainContextImpl::UseDefaultPopup() {
  return !use_windowless_rendering_ && command_line_->HasSwitch("use-default-popup");
}

cef_color_t MainContextImpl::ParseColor(const std::string& color) {
  std::string c = color;
  std::transform(c.begin(), c.end(), c.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  if (c == "black") return CefColorSetARGB(255, 0, 0, 0);
  if (c == "blue") return CefColorSetARGB(255, 0, 0, 255);
  if (c == "green") return CefColorSetARGB(255, 0, 255, 0);
  if (c == "red") return CefColorSetARGB(255, 255, 0, 0);
  if (c == "white") return CefColorSetARGB(255, 255, 255, 255);
  return 0;
}

std::string MainContextImpl::CachePathForProgram(const std::string& program_path) {
  std::string folder = program_path.substr(0, program_path.rfind('/') == std::string::npos ? 0 : program_path.rfind('/'));
  for (size_t p = folder.find(".."); p != std::string::npos; p = folder.find("..")) folder.erase(p, 2);
  return folder + "/cache";
}

void MainContextImpl::PopulateSettings(CefSettings* settings) {
  ClientAppBrowser::PopulateSettings(command_line_, *settings);
  if (use_chrome_runtime_) settings->chrome_runtime = 1;
  if (use_windowless_rendering_) settings->windowless_rendering_enabled = 1;
  if (browser_background_color_ != 0) settings->background_color = browser_background_color_;
  if (command_line_->HasSwitch("lang")) settings->accept_language_list = command_line_->GetSwitchValue("lang");
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  settings->cache_path = CachePathForProgram(module);
}

void MainContextImpl::PopulateBrowserSettings(CefBrowserSettings* settings) {
  settings->windowless_frame_rate = windowless_frame_rate_;
  if (browser_background_color_ != 0) settings->background_color = browser_background_color_;
  if (use_chrome_runtime_ && command_line_->HasSwitch("hide-chrome-status-bubble"))
    settings->chrome_status_bubble = STATE_DISABLED;
}

void MainContextImpl::PopulateOsrSettings(OsrRendererSettings* settings) {
  settings->show_update_rect = command_line_->HasSwitch("show-update-rect");
  settings->shared_texture_enabled = shared_texture_enabled_;
  settings->external_begin_frame_enabled = external_begin_frame_enabled_;
  settings->begin_frame_rate = windowless_frame_rate_;
  if (browser_background_color_ != 0) settings->background_color = browser_background_color_;
}

RootWindowManager* MainContextImpl::GetRootWindowManager() {
  return InValidState() ? root_window_manager_ : nullptr;
}

bool MainContextImpl::Initialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                                 void* windows_sandbox_info) {
  if (!CefInitialize(args, settings, application, windows_sandbox_info)) return false;
  if (g_factory.create) root_window_manager_ = g_factory.create(terminate_when_all_windows_closed_);
  initialized_ = true;
  return true;
}

void MainContextImpl::Shutdown() {
  if (root_window_manager_ && g_factory.destroy) g_factory.destroy(root_window_manager_);
  root_window_manager_ = nullptr;
  shutdown_ = true;
}

}  // namespace client
