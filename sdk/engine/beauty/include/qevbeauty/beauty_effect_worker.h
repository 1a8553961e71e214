// The process's beauty-effect worker: one thread that owns an OpenGL ES context, two colour
// converters and the effect, and applies the beauty level and background replacement to I420
// frames in place.
//
// Threading: every operation may be called from any thread. Each one queues a command and blocks
// its caller until the worker thread has carried it out (or `stop` released it). A frame is
// processed at the size its own calling thread last gave `resize`, so callers at different sizes
// (the capture thread, a render sink, the UI's `start`) do not disturb each other. After `stop`
// every operation returns at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qev::sdk {
struct Hooks;
}
namespace BEF {
class BEFColorConverter;
}
class BeautyEffect;

struct EffectParam {
  int kind = 0;  // 3 background image, 4 beauty level
  bool enabled = false;
  float value = 0.f;
  std::string path;  // UTF-8
};

// A caller's completion: set under the worker's mutex, so the caller waits for the flag, never
// for a bare wake-up.
struct EffectCompletion {
  bool done = false;
  std::condition_variable cv;
};

struct EffectCommand {
  int type = 0;  // 0 frame, 1 resize, 2 parameters
  uint8_t* data = nullptr;
  int length = 0;
  int width = 0, height = 0;
  EffectCompletion* done = nullptr;
  std::vector<EffectParam> params;
};

class BeautyEffectWorker {
 public:
  // Starts the worker thread, which loads the graphics libraries and makes its context.
  BeautyEffectWorker();
  ~BeautyEffectWorker();
  BeautyEffectWorker(const BeautyEffectWorker&) = delete;
  BeautyEffectWorker& operator=(const BeautyEffectWorker&) = delete;

  void start(int width, int height);  // first call only: active, then resizeIfChanged
  bool isActive();
  bool isRunning();  // false once stop has begun
  void resizeIfChanged(int width, int height);
  void resize(int width, int height);
  // Returns at once, untouched, while neither effect is on. A buffer shorter than w*h*3/2 or a
  // frame of odd width or height is left untouched.
  void processFrame(uint8_t* data, int length);
  void setBeautyLevel(float level);  // on above 0.0001
  void setBackgroundImage(std::string path);  // "" removes it
  void stop();
  // Blocks until the worker thread has loaded the graphics libraries and made its context, or
  // failed to. The driver registers exit handlers while it loads and goes on using what they free
  // until it is done, so a process must not begin to exit during that time.
  void waitUntilStarted();

  // What the worker thread has done so far, for tests and benchmarks.
  struct Stats {
    bool started = false;        // past loading the libraries and making the context
    bool graphicsReady = false;  // libraries loaded, handed over, context made
    int convertersCreated = 0;
    int texturesCreated = 0;
    int storageSpecified = 0;  // texture storage re-specifications by the resize step
    int framesProcessed = 0;   // frames that went through the pipeline
    int commandsRun = 0;
  };
  Stats stats();
  int pendingCommands();  // queued, not yet taken by the worker thread
  // Wakes every waiting caller without completing its command, as a spurious wake-up would;
  // a caller must go on waiting. For tests.
  void wakeWaitingCallersForTest();
  // Times a waiting caller has looked whether its command is done. For tests.
  int callerChecksForTest();
  bool beautyOn();
  bool backgroundOn();
  std::pair<int, int> size();

 private:
  void threadMain();
  // Queues `cmd` and waits for it; `lk` holds mu_.
  void post(EffectCommand cmd, std::unique_lock<std::mutex>& lk);
  void signal(EffectCompletion* done);
  void resizeStep(int width, int height);
  void framePipeline(uint8_t* data, int length, int width, int height);

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable startedCv_;
  std::deque<EffectCommand> queue_;
  std::thread thread_;
  std::unique_ptr<BeautyEffect> effect_;
  std::unique_ptr<BEF::BEFColorConverter> toRgba_;
  std::unique_ptr<BEF::BEFColorConverter> toI420_;
  bool resourcesReady_ = false;
  uint32_t i420Input_ = 0, i420Output_ = 0, rgbaInput_ = 0, rgbaOutput_ = 0;
  bool running_ = false;
  bool active_ = false;
  bool beautyOn_ = false;
  bool backgroundOn_ = false;
  int width_ = 0, height_ = 0;
  std::unordered_map<std::thread::id, std::pair<int, int>> callerSizes_;
  EffectCompletion* inProgress_ = nullptr;  // the command the worker thread is carrying out
  Stats stats_;
  int callerChecks_ = 0;  // under mu_
};

// Makes the worker CommonInfo's: fills the hook pair that CommonInfo::GetBeautyEffectWorker and
// CommonInfo's destructor call. Register before anything asks for the worker.
void InstallBeautyWorkerHooks(qev::sdk::Hooks& hooks);
