#include "transc/voz_event_thread.h"

#include <future>

#include "transc/orvo_transcoding.h"

VozEventThread::~VozEventThread() { stop(); }

bool VozEventThread::start(const std::string& name) {
  if (running_.load()) return true;
  running_.store(true);
  if (thread_.joinable()) thread_.join();  // an earlier thread that ended by itself
  // start returns once the loop is bound: a stop that follows at once is then never undone by
  // the new thread's init.
  std::promise<void> bound;
  std::future<void> boundFuture = bound.get_future();
  thread_ = std::thread([this, name, &bound] {
    setCurrentThreadName(name);
    const bool ready = loop_.init();
    bound.set_value();
    if (ready) {
      if (startCallback_) startCallback_();
      loop_.run(-1);
    }
    running_.store(false);
  });
  boundFuture.wait();
  return true;
}

void VozEventThread::stop() {
  // Without a thread nothing runs the loop: a stop request left there would end the next start.
  if (!thread_.joinable()) {
    running_.store(false);
    return;
  }
  loop_.stop();
  if (thread_.joinable()) {
    if (thread_.get_id() != std::this_thread::get_id()) {
      thread_.join();
    }
  }
  running_.store(false);
}
