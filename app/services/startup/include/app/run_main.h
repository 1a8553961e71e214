// The first instance's whole life: the services, the browser shell and its first root window, the
// message loop and the release order at exit.
//
// The browser host shell is reached only through BrowserShell; the program hands in its factory
// (the embedded browser's shell, or PlainWindowShell, a native window without pages).
//
// Threading: main thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace client {

// What the start-up asks of the shell for its first window; a browser shell turns it into the
// root window manager's RootWindowConfig (a different record, so a different name).
struct ShellWindowConfig {
  bool always_on_top = false;
  bool with_controls = true;
  bool with_osr = false;
  bool initially_hidden = false;
  RECT bounds{0, 0, 0, 0};
  std::string url;
  std::wstring window_name;
  HWND parent_window = nullptr;
  int border_width = 0;
  int border_height = 0;
};

// The browser library's settings the start-up sets or reads.
struct BrowserSettings {
  int no_sandbox = 0;
  int remote_debugging_port = 0;
  std::uint32_t background_color = 0;
  int log_severity = 0;
  bool multi_threaded_message_loop = false;
  bool external_message_pump = false;
  bool windowless_rendering_enabled = false;
};

enum class MessageLoopKind { Standard, ExternalPump, MultiThreaded };

class BrowserShell {
 public:
  virtual ~BrowserShell() = default;
  virtual void EnableHighDpiSupport() = 0;
  // A sub-process's exit code (0 or more), or below 0 in the browser process.
  virtual int ExecuteProcess(HINSTANCE instance) = 0;
  // The main context (ending the application when all windows are closed); fills the rest.
  virtual void PopulateSettings(BrowserSettings& settings) = 0;
  // False when the browser library did not initialise (there is then no root window manager).
  virtual bool Initialize(HINSTANCE instance, const BrowserSettings& settings, MessageLoopKind loop) = 0;
  virtual void RegisterSchemeHandlers() = 0;
  virtual bool HasSwitch(const std::string& name) = 0;
  // Creates the root window; the native handle of the manager's active root window.
  virtual HWND CreateRootWindow(const ShellWindowConfig& config) = 0;
  virtual int RunMessageLoop() = 0;
  virtual void ShutdownContext() = 0;
  virtual void DestroyMessageLoop() = 0;
  virtual void DestroyContext() = 0;
};

using BrowserShellFactory = std::unique_ptr<BrowserShell> (*)();
void SetBrowserShellFactory(BrowserShellFactory factory);

// A native window for the first root window and a plain message loop that ends when it is
// destroyed; no pages. The shell used when no browser shell is handed in.
std::unique_ptr<BrowserShell> MakePlainWindowShell();

// The first instance (its mapping from the entry); the exit code.
int RunMain(HINSTANCE instance, int showCommand);

}  // namespace client
