#include "qevbeauty/beauty_effect_worker.h"

#include <GLES3/gl32.h>

#include <cstdlib>
#include <set>

#include "qevbeauty/beauty_effect.h"
#include "qevbeauty/color_converter.h"
#include "qevbeauty/gl_context.h"
#include "qevsdk/common_info.h"
#include "qevsdk/gl_api.h"
#include "qevsdk/helpers.h"
#include "qevsdk/sdk_hooks.h"

namespace {

// Workers alive in the process. Never freed: read by an exit handler.
std::mutex& liveMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::set<BeautyEffectWorker*>& liveWorkers() {
  static auto* s = new std::set<BeautyEffectWorker*>;
  return *s;
}

// The graphics driver and its shader compiler register their own exit-time destructors when they
// are loaded and first compile, which is after the worker's owner was made: at exit they would be
// torn down under a worker still drawing. This handler, registered after them, stops every worker
// first.
void stopLiveWorkers() {
  std::lock_guard lk(liveMutex());
  for (BeautyEffectWorker* w : liveWorkers()) w->stop();
}
void stopWorkersBeforeTheDriverAtExit() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(stopLiveWorkers); });
}

}  // namespace

BeautyEffectWorker::BeautyEffectWorker() {
  {
    std::lock_guard lk(liveMutex());
    liveWorkers().insert(this);
  }
  std::lock_guard lk(mu_);
  running_ = true;
  thread_ = std::thread([this] { threadMain(); });
}

BeautyEffectWorker::~BeautyEffectWorker() {
  {
    std::lock_guard lk(liveMutex());
    liveWorkers().erase(this);
  }
  stop();
}

void BeautyEffectWorker::start(int width, int height) {
  {
    std::lock_guard lk(mu_);
    if (active_) return;
    active_ = true;
  }
  resizeIfChanged(width, height);
}

bool BeautyEffectWorker::isActive() {
  std::lock_guard lk(mu_);
  return active_;
}

bool BeautyEffectWorker::isRunning() {
  std::lock_guard lk(mu_);
  return running_;
}

void BeautyEffectWorker::resizeIfChanged(int width, int height) {
  {
    std::lock_guard lk(mu_);
    if (width == width_ && height == height_) return;
  }
  resize(width, height);
}

void BeautyEffectWorker::resize(int width, int height) {
  std::unique_lock lk(mu_);
  if (!active_ || !running_) return;
  callerSizes_[std::this_thread::get_id()] = {width, height};
  EffectCommand cmd;
  cmd.type = 1;
  cmd.width = width;
  cmd.height = height;
  post(std::move(cmd), lk);
}

void BeautyEffectWorker::processFrame(uint8_t* data, int length) {
  std::unique_lock lk(mu_);
  if (!active_ || !running_) return;
  if (!beautyOn_ && !backgroundOn_) return;
  EffectCommand cmd;
  cmd.type = 0;
  cmd.data = data;
  cmd.length = length;
  auto it = callerSizes_.find(std::this_thread::get_id());
  cmd.width = it != callerSizes_.end() ? it->second.first : width_;
  cmd.height = it != callerSizes_.end() ? it->second.second : height_;
  post(std::move(cmd), lk);
}

void BeautyEffectWorker::setBeautyLevel(float level) {
  std::unique_lock lk(mu_);
  if (!active_ || !running_) return;
  EffectCommand cmd;
  cmd.type = 2;
  cmd.params.push_back({4, static_cast<double>(level) > 0.0001, level, {}});
  post(std::move(cmd), lk);
}

void BeautyEffectWorker::setBackgroundImage(std::string path) {
  std::unique_lock lk(mu_);
  if (!active_ || !running_) return;
  EffectCommand cmd;
  cmd.type = 2;
  bool enabled = !path.empty();
  cmd.params.push_back({3, enabled, 1.0f, std::move(path)});
  post(std::move(cmd), lk);
}

void BeautyEffectWorker::post(EffectCommand cmd, std::unique_lock<std::mutex>& lk) {
  if (!running_) return;  // nobody would ever take it
  EffectCompletion completion;
  cmd.done = &completion;
  queue_.push_back(std::move(cmd));
  wake_.notify_one();
  completion.cv.wait(lk, [&] {
    ++callerChecks_;
    return completion.done;
  });
}

void BeautyEffectWorker::signal(EffectCompletion* done) {
  // Under the mutex: the caller cannot see the flag, return and destroy the signal before the
  // notification is made.
  std::lock_guard lk(mu_);
  inProgress_ = nullptr;
  done->done = true;
  done->cv.notify_one();
}

void BeautyEffectWorker::stop() {
  std::unique_lock lk(mu_);
  if (!running_) return;
  running_ = false;
  lk.unlock();
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  lk.lock();
  while (!queue_.empty()) {
    EffectCompletion* done = queue_.front().done;
    queue_.pop_front();
    done->done = true;
    done->cv.notify_all();
  }
}

void BeautyEffectWorker::waitUntilStarted() {
  std::unique_lock lk(mu_);
  startedCv_.wait(lk, [&] { return stats_.started; });
}

BeautyEffectWorker::Stats BeautyEffectWorker::stats() {
  std::lock_guard lk(mu_);
  return stats_;
}
int BeautyEffectWorker::pendingCommands() {
  std::lock_guard lk(mu_);
  return static_cast<int>(queue_.size());
}
int BeautyEffectWorker::callerChecksForTest() {
  std::lock_guard lk(mu_);
  return callerChecks_;
}
void BeautyEffectWorker::wakeWaitingCallersForTest() {
  std::lock_guard lk(mu_);
  if (inProgress_) inProgress_->cv.notify_all();
  for (EffectCommand& c : queue_) c.done->cv.notify_all();
}

bool BeautyEffectWorker::beautyOn() {
  std::lock_guard lk(mu_);
  return beautyOn_;
}
bool BeautyEffectWorker::backgroundOn() {
  std::lock_guard lk(mu_);
  return backgroundOn_;
}
std::pair<int, int> BeautyEffectWorker::size() {
  std::lock_guard lk(mu_);
  return {width_, height_};
}

void BeautyEffectWorker::threadMain() {
  bool loaded = CommonInfo::GetInstance()->LoadGLLibraries();
  auto context = std::make_unique<GLContext>();
  bool made = loaded && context->initGLContext();
  if (made) context->makeCurrent();
  {
    std::lock_guard lk(mu_);
    // Without the libraries, their hand-over or a context, no GL entry point is called and
    // frames pass untouched; every command is still answered.
    stats_.graphicsReady = made && qev::gl::GlesComplete();
    stats_.started = true;
  }
  startedCv_.notify_all();
  effect_ = std::make_unique<BeautyEffect>(GetModuleDirectory(false));

  for (;;) {
    std::unique_lock lk(mu_);
    wake_.wait(lk, [&] { return !running_ || !queue_.empty(); });
    // Current whenever the converters and the effect run; re-made only if something took it.
    if (made && qev::gl::egl.eglGetCurrentContext() != context->state().context)
      context->makeCurrent();
    if (!running_) break;
    EffectCommand cmd = std::move(queue_.front());
    queue_.pop_front();
    inProgress_ = cmd.done;
    ++stats_.commandsRun;
    switch (cmd.type) {
      case 0:
        lk.unlock();
        if (cmd.data && cmd.length != 0) framePipeline(cmd.data, cmd.length, cmd.width, cmd.height);
        break;
      case 1:
        lk.unlock();
        resizeStep(cmd.width, cmd.height);
        break;
      case 2: {
        bool beauty = beautyOn_, background = backgroundOn_;
        lk.unlock();
        for (const EffectParam& p : cmd.params) {
          if (p.kind == 4) {
            effect_->setBeauty(p.enabled, p.value);
            beauty = p.enabled;
          } else if (p.kind == 3) {
            effect_->setBackground(p.path);
            background = !p.path.empty();
          }
        }
        lk.lock();
        // Stored before the caller is released, so its next frame sees the new flags.
        beautyOn_ = beauty;
        backgroundOn_ = background;
        lk.unlock();
        break;
      }
      default:
        lk.unlock();
        break;
    }
    signal(cmd.done);
  }

  if (resourcesReady_) {
    for (uint32_t t : {i420Input_, i420Output_, rgbaInput_, rgbaOutput_}) toRgba_->deleteTexture(t);
    toRgba_->releaseProgram();
    toRgba_.reset();
    toI420_->releaseProgram();
    toI420_.reset();
    resourcesReady_ = false;
  }
  {
    std::lock_guard lk(mu_);
    width_ = height_ = 0;
  }
  if (made) {
    context->releaseCurrent();
    context->releaseGLContext();
  }
  // The context is gone: the library frees only its own memory.
  effect_.reset();
  context.reset();
  // The thread ends here: give back the EGL state the library keeps for it.
  if (qev::gl::egl.eglReleaseThread) qev::gl::egl.eglReleaseThread();
}

void BeautyEffectWorker::resizeStep(int width, int height) {
  if (width == width_ && height == height_) return;
  {
    std::lock_guard lk(mu_);
    width_ = width;
    height_ = height;
  }
  effect_->setSize(width, height);
  bool graphics;
  {
    std::lock_guard lk(mu_);
    graphics = stats_.graphicsReady;
  }
  if (!graphics) return;
  int converters = 0, textures = 0;
  if (!resourcesReady_) {
    toRgba_.reset(BEF::createColorConverter(BEF::kPixelI420, BEF::kPixelRGBA));
    toRgba_->buildProgram();
    toI420_.reset(BEF::createColorConverter(BEF::kPixelRGBA, BEF::kPixelI420));
    toI420_->buildProgram();
    converters = 2;
    // The packed I420 planes are read texel by texel: filtering would blend rows and halves.
    // The RGBA picture is filtered: a chroma sample is the mean of a 2 x 2 block.
    i420Input_ = toRgba_->createTexture(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    i420Output_ = toRgba_->createTexture(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    rgbaInput_ = toRgba_->createTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    rgbaOutput_ = toRgba_->createTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    textures = 4;
    effect_->initResources();
    resourcesReady_ = true;
    // One conversion now, so the driver's shader compiler is fully set up before the exit
    // handler is registered after it.
    toRgba_->uploadTexture(i420Input_, nullptr, width, height, BEF::kPixelI420);
    toRgba_->uploadTexture(rgbaInput_, nullptr, width, height, BEF::kPixelRGBA);
    toRgba_->convert(i420Input_, rgbaInput_, width, height);
    qev::gl::gles.glFinish();
    stopWorkersBeforeTheDriverAtExit();
  }
  toRgba_->uploadTexture(i420Input_, nullptr, width, height, BEF::kPixelI420);
  toRgba_->uploadTexture(i420Output_, nullptr, width, height, BEF::kPixelI420);
  toRgba_->uploadTexture(rgbaInput_, nullptr, width, height, BEF::kPixelRGBA);
  toRgba_->uploadTexture(rgbaOutput_, nullptr, width, height, BEF::kPixelRGBA);
  std::lock_guard lk(mu_);
  stats_.convertersCreated += converters;
  stats_.texturesCreated += textures;
  stats_.storageSpecified += 4;
}

void BeautyEffectWorker::framePipeline(uint8_t* data, int length, int w, int h) {
  // Odd sizes have no whole chroma planes in this layout; a short buffer cannot take the
  // read-back. Both pass untouched.
  if (w < 2 || h < 2 || w % 2 || h % 2) return;
  if (static_cast<int64_t>(length) < static_cast<int64_t>(w) * h * 3 / 2) return;
  resizeStep(w, h);  // the frame's own size, whatever another caller asked for since
  if (!resourcesReady_) return;
  toRgba_->uploadTexture(i420Input_, data, w, h, BEF::kPixelI420);
  toRgba_->convert(i420Input_, rgbaInput_, w, h);
  // An effect that cannot draw (its models missing, say) leaves the output empty: the frame keeps
  // its own picture rather than turning black.
  if (effect_->process(rgbaInput_, rgbaOutput_, w, h) != 0) return;
  toI420_->convert(rgbaOutput_, i420Output_, w, h);
  toRgba_->uploadTexture(i420Input_, nullptr, w, h, BEF::kPixelI420);
  toI420_->readPixels(i420Output_, data, w, h, BEF::kPixelI420);
  std::lock_guard lk(mu_);
  ++stats_.framesProcessed;
}

void InstallBeautyWorkerHooks(qev::sdk::Hooks& hooks) {
  hooks.createBeautyWorker = [] { return new BeautyEffectWorker; };
  hooks.destroyBeautyWorker = [](BeautyEffectWorker* w) {
    w->stop();
    delete w;
  };
}
