// Browser runtime stand-in: command line, settings, the app object, threads and tasks, and the
// start of the runtime.
//
// Threads: TID_UI is the thread that called CefInitialize under the standard loop (its tasks run
// inside CefRunMessageLoop or CefDoMessageLoopWork), a thread of the stand-in's own under
// multi_threaded_message_loop. TID_IO and TID_RENDERER are threads of their own. Every thread
// that runs tasks has a Win32 stand-in message queue, so windows can live on it.
#pragma once

#include "cef/cef_base.h"
#include "cef/cef_values.h"

#include <map>
#include <vector>

#pragma GCC visibility push(default)

// ---------------------------------------------------------------------------------------------
// Command line

class CefCommandLine : public CefBaseRefCounted {
 public:
  typedef std::vector<CefString> ArgumentList;
  typedef std::map<CefString, CefString> SwitchMap;
  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The process's line (empty until InitFromArgv on it or CefInitialize).
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();
  bool IsValid() const { return true; }
  bool IsReadOnly() const { return false; }
  CefRefPtr<CefCommandLine> Copy() const;
  void InitFromArgv(int argc, const char* const* argv);
  void InitFromString(const CefString& command_line);
  void Reset();
  void GetArgv(std::vector<CefString>& argv) const;
  CefString GetCommandLineString() const;
  CefString GetProgram() const { return program_; }
  void SetProgram(const CefString& program) { program_ = program; }
  bool HasSwitches() const { return !switches_.empty(); }
  // Names without their leading dashes, lower case, as the runtime keeps them.
  bool HasSwitch(const CefString& name) const;
  CefString GetSwitchValue(const CefString& name) const;
  void GetSwitches(SwitchMap& switches) const;
  void AppendSwitch(const CefString& name) { AppendSwitchWithValue(name, CefString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value);
  bool HasArguments() const { return !args_.empty(); }
  void GetArguments(ArgumentList& arguments) const { arguments = args_; }
  void AppendArgument(const CefString& argument) { args_.push_back(argument); }

 private:
  static std::string Key(const std::string& name);
  CefString program_;
  std::vector<std::pair<std::string, std::string>> order_;  // switches as appended (argv order)
  SwitchMap switches_;
  ArgumentList args_;
  IMPLEMENT_REFCOUNTING(CefCommandLine);
};

// ---------------------------------------------------------------------------------------------
// Settings

typedef uint32_t cef_color_t;
#define CefColorGetA(color) (((color) >> 24) & 0xFF)
#define CefColorGetR(color) (((color) >> 16) & 0xFF)
#define CefColorGetG(color) (((color) >> 8) & 0xFF)
#define CefColorGetB(color) (((color) >> 0) & 0xFF)
#define CefColorSetARGB(a, r, g, b) \
  static_cast<cef_color_t>((unsigned(a) << 24) | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b))

enum cef_state_t { STATE_DEFAULT = 0, STATE_ENABLED, STATE_DISABLED };

struct CefSettings {
  size_t size = sizeof(CefSettings);
  int no_sandbox = 0;
  CefString browser_subprocess_path;
  int multi_threaded_message_loop = 0;
  int external_message_pump = 0;
  int windowless_rendering_enabled = 0;
  int command_line_args_disabled = 0;
  int chrome_runtime = 0;
  CefString cache_path;
  CefString root_cache_path;
  CefString user_data_path;
  int persist_session_cookies = 0;
  CefString user_agent;
  CefString locale;
  CefString log_file;
  int log_severity = LOGSEVERITY_DEFAULT;
  CefString javascript_flags;
  CefString resources_dir_path;
  CefString locales_dir_path;
  int pack_loading_disabled = 0;
  // Recorded only: the stand-in speaks to its browser over a pipe and never opens this port.
  int remote_debugging_port = 0;
  int uncaught_exception_stack_size = 0;
  cef_color_t background_color = 0;
  CefString accept_language_list;
  CefString cookieable_schemes_list;
  int cookieable_schemes_exclude_defaults = 0;
};

struct CefBrowserSettings {
  size_t size = sizeof(CefBrowserSettings);
  int windowless_frame_rate = 30;
  cef_state_t chrome_status_bubble = STATE_DEFAULT;
  cef_state_t javascript = STATE_DEFAULT;
  cef_state_t web_security = STATE_DEFAULT;
  cef_color_t background_color = 0;
  CefString accept_language_list;
};

struct CefRequestContextSettings {
  size_t size = sizeof(CefRequestContextSettings);
  CefString cache_path;
  int persist_session_cookies = 0;
  CefString accept_language_list;
};

// ---------------------------------------------------------------------------------------------
// Tasks and threads

enum cef_thread_id_t {
  TID_UI = 0,
  TID_FILE_BACKGROUND,
  TID_FILE_USER_VISIBLE,
  TID_FILE_USER_BLOCKING,
  TID_PROCESS_LAUNCHER,
  TID_IO,
  TID_RENDERER,
};
typedef cef_thread_id_t CefThreadId;

class CefTask : public virtual CefBaseRefCounted {
 public:
  virtual void Execute() = 0;
};

// False when the thread does not run (before CefInitialize, after CefShutdown).
bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms);
bool CefCurrentlyOn(CefThreadId thread_id);
CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure);

// ---------------------------------------------------------------------------------------------
// App object

enum cef_scheme_options_t {
  CEF_SCHEME_OPTION_NONE = 0,
  CEF_SCHEME_OPTION_STANDARD = 1 << 0,
  CEF_SCHEME_OPTION_LOCAL = 1 << 1,
  CEF_SCHEME_OPTION_DISPLAY_ISOLATED = 1 << 2,
  CEF_SCHEME_OPTION_SECURE = 1 << 3,
  CEF_SCHEME_OPTION_CORS_ENABLED = 1 << 4,
  CEF_SCHEME_OPTION_CSP_BYPASSING = 1 << 5,
  CEF_SCHEME_OPTION_FETCH_ENABLED = 1 << 6,
};

class CefSchemeRegistrar {
 public:
  // False for a name registered before or a built-in scheme.
  bool AddCustomScheme(const CefString& scheme_name, int options);
  CefSchemeRegistrar() = default;
  CefSchemeRegistrar(const CefSchemeRegistrar&) = delete;
  CefSchemeRegistrar& operator=(const CefSchemeRegistrar&) = delete;
};

class CefResourceBundleHandler : public virtual CefBaseRefCounted {};
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnContextInitialized() {}
  // Under external_message_pump: the UI thread has work in delay_ms.
  virtual void OnScheduleMessagePumpWork(int64_t delay_ms) { (void)delay_ms; }
};
class CefRenderProcessHandler;

class CefApp : public virtual CefBaseRefCounted {
 public:
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                             CefRefPtr<CefCommandLine> command_line) {
    (void)process_type;
    (void)command_line;
  }
  virtual void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) { (void)registrar; }
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler();  // null
};

struct CefMainArgs {
  CefMainArgs() = default;
  CefMainArgs(int c, char** v) : argc(c), argv(v) {}
  int argc = 0;
  char** argv = nullptr;
};

// The stand-in runs every process kind inside this one: always -1.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info);
// Calls the app's OnBeforeCommandLineProcessing ("" and the global line) and
// OnRegisterCustomSchemes, starts the runtime's threads, and calls OnWebKitInitialized once on
// the renderer thread. The browser program starts with the first browser or request context.
// False when already initialised.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);
// Closes the browsers, ends the browser program and the threads. Never called by the application;
// tests and the end of the process use it (the browser program is also ended at exit).
void CefShutdown();
void CefRunMessageLoop();
void CefQuitMessageLoop();
void CefDoMessageLoopWork();
void CefSetOSModalLoop(bool osModalLoop);

// The MIME type of a file extension (without the dot), from the stand-in's own table; empty when
// unknown.
CefString CefGetMimeType(const CefString& extension);

#pragma GCC visibility pop
