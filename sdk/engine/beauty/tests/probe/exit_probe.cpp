// Exits while callers wait on the beauty worker that CommonInfo owns: the exit must stop the
// worker, release them and end with status 0.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "qevbeauty/beauty_effect_worker.h"
#include "qevsdk/common_info.h"
#include "qevsdk/gl_api.h"
#include "qevsdk/sdk_hooks.h"

namespace {
decltype(qev::gl::gles.glReadPixels) realReadPixels = nullptr;
std::atomic<BeautyEffectWorker*> g_worker{nullptr};
// The first frame's read-back lasts until the exit stops the worker, so the other callers are
// still queued behind it then, however slowly their threads start.
void GL_APIENTRY heldReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t,
                                void* p) {
  while (g_worker.load()->isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  realReadPixels(x, y, w, h, f, t, p);
}
}  // namespace

int main() {
  qev::sdk::Hooks hooks;
  InstallBeautyWorkerHooks(hooks);
  qev::sdk::SetHooks(hooks);
  BeautyEffectWorker* worker = CommonInfo::GetInstance()->GetBeautyEffectWorker();
  if (!worker) return 2;
  worker->start(640, 360);
  if (!worker->stats().graphicsReady) {
    std::printf("no graphics\n");
    return 0;
  }
  worker->setBeautyLevel(0.5f);
  g_worker = worker;
  realReadPixels = qev::gl::gles.glReadPixels;
  qev::gl::gles.glReadPixels = heldReadPixels;
  for (int i = 0; i < 3; ++i) {
    std::thread([worker] {
      std::vector<uint8_t> frame(640 * 360 * 3 / 2, 128);
      worker->resize(640, 360);
      worker->processFrame(frame.data(), int(frame.size()));
      // Released (processed or drained at exit); the worker is not touched again.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
  }
  // Exit while callers are still queued behind the held frame (the time-out only bounds a hang).
  int queued = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((queued = worker->pendingCommands()) < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("callers queued at exit: %d\n", queued);
  std::fflush(stdout);
  return 0;  // CommonInfo's destructor stops and deletes the worker
}
