// The process-wide main context: start-up choices, runtime settings, paths and the root window
// manager.
#pragma once

#include "cef/cef_app.h"

#include <string>

namespace client {

class RootWindowManager;

// Settings of an off-screen browser window.
struct OsrRendererSettings {
  bool show_update_rect = false;
  cef_color_t background_color = 0;
  bool shared_texture_enabled = false;
  bool external_begin_frame_enabled = false;
  int begin_frame_rate = 0;
};

class MainContext {
 public:
  // The context while it lives.
  static MainContext* Get();

  virtual std::string GetConsoleLogPath() = 0;
  virtual std::string GetDownloadPath(const std::string& file_name) = 0;
  virtual std::string GetAppWorkingDirectory() = 0;
  virtual std::string GetMainURL() = 0;
  virtual cef_color_t GetBackgroundColor() = 0;
  virtual bool UseChromeRuntime() = 0;
  virtual bool UseViews() = 0;
  virtual bool UseWindowlessRendering() = 0;
  virtual bool TouchEventsEnabled() = 0;
  virtual bool UseDefaultPopup() = 0;
  virtual void PopulateSettings(CefSettings* settings) = 0;
  virtual void PopulateBrowserSettings(CefBrowserSettings* settings) = 0;
  virtual void PopulateOsrSettings(OsrRendererSettings* settings) = 0;
  virtual RootWindowManager* GetRootWindowManager() = 0;

 protected:
  MainContext();
  virtual ~MainContext();

 private:
  MainContext(const MainContext&) = delete;
  MainContext& operator=(const MainContext&) = delete;
};

}  // namespace client
