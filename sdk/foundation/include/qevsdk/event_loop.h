// A worker loop: an asio io_context run by a fixed number of threads.
//
// Threading: Post and PostDelayed from any thread; tasks run on the loop's threads (in posting
// order when the loop has one thread). Release stops the loop, drops pending tasks and joins the
// threads (a task that calls Release only stops the loop; its own thread is joined by the
// destructor or detached when that also runs on the loop). Release may be called twice.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace comm {

class EventLoop {
 public:
  EventLoop(std::string name, int threads);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void Post(std::function<void()> task);
  void PostDelayed(std::function<void()> task, int ms);
  void Release();
  const std::string& Name() const { return name_; }

  // A shared pointer whose deleter releases the loop.
  static std::shared_ptr<EventLoop> Create(std::string name, int threads);

 private:
  struct Impl;
  std::string name_;
  std::shared_ptr<Impl> impl_;  // shared with the threads, so a detached one outlives us
};

}  // namespace comm
