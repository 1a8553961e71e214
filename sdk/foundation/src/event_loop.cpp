#include "qevsdk/event_loop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace comm {

struct EventLoop::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> threads;
  std::mutex mu;
  bool released = false;
};

EventLoop::EventLoop(std::string name, int threads) : name_(std::move(name)), impl_(std::make_shared<Impl>()) {
  for (int i = 0; i < std::max(threads, 1); ++i)
    impl_->threads.emplace_back([impl = impl_] { impl->io.run(); });
}

EventLoop::~EventLoop() { Release(); }

void EventLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->released) return;
  }
  asio::post(impl_->io, std::move(task));
}

void EventLoop::PostDelayed(std::function<void()> task, int ms) {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->released) return;
  }
  auto timer = std::make_shared<asio::steady_timer>(impl_->io, std::chrono::milliseconds(ms));
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) task();
  });
}

void EventLoop::Release() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(impl_->mu);
    impl_->released = true;
    impl_->guard.reset();
    impl_->io.stop();
    threads.swap(impl_->threads);
  }
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

std::shared_ptr<EventLoop> EventLoop::Create(std::string name, int threads) {
  return std::shared_ptr<EventLoop>(new EventLoop(std::move(name), threads), [](EventLoop* l) {
    l->Release();
    delete l;
  });
}

}  // namespace comm
