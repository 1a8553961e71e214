// The main context of the application. Constructed, initialised, shut down and destroyed on the
// main thread; read afterwards from the main and UI threads without a lock.
#pragma once

#include "browser/main_context.h"

#include <memory>

namespace client {

// How the context makes and ends its root window manager (tests replace it; by default the
// manager of root windows).
struct RootWindowManagerFactory {
  RootWindowManager* (*create)(bool terminate_when_all_windows_closed) = nullptr;
  void (*destroy)(RootWindowManager* manager) = nullptr;
};
void SetRootWindowManagerFactory(RootWindowManagerFactory factory);

class MainContextImpl : public MainContext {
 public:
  // The fixed pages opened when nothing else is asked for.
  static const char kDefaultMainUrl[];
  static const char kDraggableRegionsUrl[];

  MainContextImpl(CefRefPtr<CefCommandLine> command_line, bool terminate_when_all_windows_closed);
  ~MainContextImpl() override;

  std::string GetConsoleLogPath() override;
  std::string GetDownloadPath(const std::string& file_name) override;
  std::string GetAppWorkingDirectory() override;
  std::string GetMainURL() override { return main_url_; }
  cef_color_t GetBackgroundColor() override { return background_color_; }
  bool UseChromeRuntime() override { return use_chrome_runtime_; }
  bool UseViews() override { return use_views_; }
  bool UseWindowlessRendering() override { return use_windowless_rendering_; }
  bool TouchEventsEnabled() override;
  bool UseDefaultPopup() override;
  void PopulateSettings(CefSettings* settings) override;
  void PopulateBrowserSettings(CefBrowserSettings* settings) override;
  void PopulateOsrSettings(OsrRendererSettings* settings) override;
  RootWindowManager* GetRootWindowManager() override;

  bool Initialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                  void* windows_sandbox_info);
  void Shutdown();

  static cef_color_t ParseColor(const std::string& color);
  // The cache folder beside the program: its folder (cut at the last '/'), ".." removed, "/cache".
  static std::string CachePathForProgram(const std::string& program_path);

 private:
  bool InValidState() const { return initialized_ && !shutdown_; }

  CefRefPtr<CefCommandLine> command_line_;
  const bool terminate_when_all_windows_closed_;
  bool initialized_ = false;
  bool shutdown_ = false;
  std::string main_url_;
  cef_color_t background_color_ = 0;
  cef_color_t browser_background_color_ = 0;
  bool use_windowless_rendering_ = false;
  int windowless_frame_rate_ = 0;
  bool use_chrome_runtime_ = false;
  bool use_views_ = false;
  RootWindowManager* root_window_manager_ = nullptr;
  bool shared_texture_enabled_ = false;
  bool external_begin_frame_enabled_ = false;
};

}  // namespace client
