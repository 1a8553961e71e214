#include <condition_variable>
#include <mutex>
#include <thread>

#include "dispatch_double.h"

DispatchDouble& dispatchDouble() {
  static DispatchDouble d;
  return d;
}

struct MediaTranscoding::Impl {
  std::mutex lock;
  std::condition_variable woken;
  bool wake = false;
  bool opened = false;
  bool complete = false;
  int index = 0;
  std::thread finisher;
};

MediaTranscoding::MediaTranscoding() : impl_(std::make_unique<Impl>()) { ++dispatchDouble().constructed; }
MediaTranscoding::~MediaTranscoding() { stop(); }

bool MediaTranscoding::init(const OutputParameters& parameters, bool) {
  if (parameters.outputPath.empty()) return false;
  ++dispatchDouble().inits;
  dispatchDouble().lastOutputPath = parameters.outputPath;
  std::lock_guard<std::mutex> lock(impl_->lock);
  impl_->wake = false;
  impl_->opened = impl_->complete = false;
  impl_->index = 0;
  return true;
}

bool MediaTranscoding::pushBlock(orvortc::RecordingBlock& block) {
  DispatchDouble& d = dispatchDouble();
  const int index = impl_->index++;
  ++d.blocks;
  if (d.blockInPush) {
    std::unique_lock<std::mutex> lock(impl_->lock);
    d.insidePush = true;
    impl_->woken.wait(lock, [&] { return impl_->wake; });
  }
  if (index == d.refuseAtBlock) return false;
  if (block.type <= orvortc::kBlockWhiteboard) impl_->opened = true;  // a media block opens the output
  return true;
}

void MediaTranscoding::finish(std::function<void()> finishTask) {
  impl_->complete = impl_->opened && !dispatchDouble().writeFails;
  if (dispatchDouble().finishOnOwnThread && impl_->opened) {
    impl_->finisher = std::thread(std::move(finishTask));
  } else {
    finishTask();
  }
}

void MediaTranscoding::wakeUp() {
  std::lock_guard<std::mutex> lock(impl_->lock);
  impl_->wake = true;
  impl_->woken.notify_all();
}

void MediaTranscoding::stop() {
  // As the real dispatch: a stop from inside the finish task does not wait for itself.
  if (impl_->finisher.joinable()) {
    if (impl_->finisher.get_id() == std::this_thread::get_id())
      impl_->finisher.detach();
    else
      impl_->finisher.join();
  }
  ++dispatchDouble().stops;
}

bool MediaTranscoding::outputOpened() const { return impl_->opened; }
bool MediaTranscoding::outputComplete() const { return impl_->complete; }
