// Exits while callers wait on the beauty worker that CommonInfo owns: the exit must stop the
// worker, release them and end with status 0.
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
// A slow read-back keeps one frame in flight while the others queue behind it.
void GL_APIENTRY slowReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t,
                                void* p) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
  realReadPixels = qev::gl::gles.glReadPixels;
  qev::gl::gles.glReadPixels = slowReadPixels;
  for (int i = 0; i < 3; ++i) {
    std::thread([worker] {
      std::vector<uint8_t> frame(640 * 360 * 3 / 2, 128);
      worker->resize(640, 360);
      worker->processFrame(frame.data(), int(frame.size()));
      // Released (processed or drained at exit); the worker is not touched again.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
  }
  // Exit while callers are still queued behind the worker (bounded wait).
  int queued = 0;
  for (int i = 0; i < 60000 && (queued = worker->pendingCommands()) < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("callers queued at exit: %d\n", queued);
  std::fflush(stdout);
  return 0;  // CommonInfo's destructor stops and deletes the worker
}
