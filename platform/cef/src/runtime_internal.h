// Internals of the runtime stand-in shared by its sources.
#pragma once

#include "cef/cef_test.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cefsi {

using json = nlohmann::json;

std::string Base64Encode(const void* data, size_t n);
std::string Base64Decode(const std::string& s);

// Custom-scheme URL <-> the internal URL the browser program loads.
std::string ToInternalUrl(const std::string& url);
std::string FromInternalUrl(const std::string& url);
bool IsCustomScheme(const std::string& scheme);
std::string SchemeOf(const std::string& url);
std::string HostOf(const std::string& url);

// The protocol client of the browser program (NUL-framed JSON over two pipes).
class Protocol {
 public:
  using Reply = std::function<void(const json& message)>;  // the whole reply (result or error)
  // tmpdir: the program's TMPDIR in place of this process's (empty: this process's).
  bool Start(const std::vector<std::string>& argv, const std::string& log_file, const std::string& tmpdir = {});
  void Stop();  // ends the program and its helpers, and waits for them
  bool running() const { return pid_ > 0 && !dead_; }
  int pid() const { return pid_; }
  void Send(const std::string& method, const json& params, const std::string& session, Reply reply = nullptr);
  // Waits for the reply; false on error, time-out or a dead program. Never on the reader thread.
  // A call on a session that detaches before its reply ends with the error "session detached":
  // the browser program answers nothing more on it.
  bool Call(const std::string& method, const json& params, const std::string& session, json* result,
            int timeout_ms = 30000);
  std::function<void(const json& event)> on_event;

 private:
  void ReadLoop();
  int pid_ = 0;
  int wfd_ = -1, rfd_ = -1;
  std::atomic<bool> dead_{false};
  std::mutex write_mutex_;
  std::mutex pending_mutex_;
  int next_id_ = 1;
  struct Pending {
    Reply reply;
    std::string session;
  };
  std::map<int, Pending> pending_;
  void FailSession(const std::string& session);
  std::thread reader_;
};

// A thread running tasks (IO, renderer and the stand-in's worker).
class TaskThread {
 public:
  explicit TaskThread(const char* name);
  void Post(std::function<void()> fn);
  void Stop();  // runs what is queued, then ends
  bool IsCurrent() const { return std::this_thread::get_id() == id_; }

 private:
  void Run();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stop_ = false;
  std::thread t_;
  std::thread::id id_;
};

class BrowserImpl;
class FrameImpl;
class ContextImpl;

ContextImpl* CurrentContextPush(ContextImpl* c);
void CurrentContextPop(ContextImpl* previous);

// ---- For the cookie manager (cookies.cpp) ----
// A task for the stand-in's worker thread (false before start or after the end) or the UI thread.
bool PostToWorker(std::function<void()> fn);
void PostToUi(std::function<void()> fn);
// A browser-level call to the browser program; false when it is not running or the call failed.
// Not on the UI, IO or reader threads.
bool ProgramCall(const std::string& method, const json& params, json* result);
// The browser program's context of the global request context ("" while the program is not running).
std::string GlobalBrowserContextId();

}  // namespace cefsi
