// A main message loop on a thread of its own beside the runtime's UI thread, for the browser
// host's tests.
#pragma once

#include "browser/main_message_loop_multithreaded_win.h"
#include "cef/cef_app.h"
#include "win32/user.h"

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace {

// A main message loop on a thread of its own; counts its ends.
class TestLoop : public client::MainMessageLoopMultithreadedWin {
 public:
  void Quit() override {
    ++quits;
    quit_on_ui = CefCurrentlyOn(TID_UI);
    MainMessageLoopMultithreadedWin::Quit();
  }
  std::atomic<int> quits{0};
  std::atomic<bool> quit_on_ui{false};
};

class MainThread {
 public:
  MainThread() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      TestLoop loop;
      {
        std::lock_guard lock(mu_);
        loop_ = &loop;
      }
      ready.set_value();
      loop.Run();
      // Before the loop goes: whoever holds the lock while using loop_ is done with it.
      std::lock_guard lock(mu_);
      quits_ = loop.quits, quit_on_ui_ = loop.quit_on_ui;
      loop_ = nullptr;
    });
    ready.get_future().wait();
  }
  ~MainThread() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mu_);
        if (loop_) loop_->PostClosure([] { PostQuitMessage(0); });
      }
      thread_.join();
    }
  }
  // Runs fn on the main thread and waits for it; what fn throws is thrown here.
  template <typename F>
  auto On(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    if constexpr (std::is_void_v<R>) {
      Run(std::move(fn));
    } else {
      std::optional<R> result;
      Run([&] { result.emplace(fn()); });
      return std::move(*result);
    }
  }
  // The posting and waiting of every On, compiled once rather than as a task type per call.
  void Run(std::function<void()> fn) {
    std::packaged_task<void()> task(std::move(fn));
    auto done = task.get_future();
    Post([&task] { task(); });
    done.get();
  }
  void Post(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    if (!loop_) throw std::logic_error("the main loop has ended");
    loop_->PostClosure(std::move(fn));
  }
  int quits() const {
    std::lock_guard lock(mu_);
    return loop_ ? loop_->quits.load() : quits_;
  }
  // Waits for the loop to end (the manager's quit); its count of quits.
  int Join() {
    thread_.join();
    std::lock_guard lock(mu_);
    return quits_;
  }
  bool quit_on_ui() const {
    std::lock_guard lock(mu_);
    return quit_on_ui_;
  }
  // False once Join has returned.
  bool Running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  // Guards the loop's pointer, set while the loop runs, and what its thread leaves when it ends.
  mutable std::mutex mu_;
  TestLoop* loop_ = nullptr;
  int quits_ = 0;
  bool quit_on_ui_ = false;
};

}  // namespace
