// A named thread running one voz event loop: tasks posted to loop() run on it in posting order
// (a task posted from the thread itself runs at once). Tasks posted while no thread runs wait in
// the loop's queue; tasks queued when stop() is called still run before the thread ends.
//
// Threading: start, stop and setStartCallback are called by the owner's thread, never
// concurrently with each other; posting to loop() is safe from any thread. stop() called on the
// thread itself does not join it (it ends once the current task returns).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "voz/event_loop.h"

class VozEventThread {
 public:
  VozEventThread() = default;
  virtual ~VozEventThread();
  VozEventThread(const VozEventThread&) = delete;
  VozEventThread& operator=(const VozEventThread&) = delete;

  // Runs once on the thread, after the loop is ready and before it runs.
  void setStartCallback(std::function<void()> callback) { startCallback_ = std::move(callback); }
  // Starts a thread named `name` unless one runs already; always true.
  bool start(const std::string& name);
  void stop();
  voz::EventLoop& loop() { return loop_; }
  bool running() const { return running_.load(); }

 private:
  voz::EventLoop loop_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::function<void()> startCallback_;
};
