// SCRIPTED STAND-IN of the capture module's process-wide services (see capture_module.h).
#include <map>
#include <mutex>

#include "jix/capture_module.h"
#include "jix/host_log.h"
#include "jix/scripted_capture_engine.h"

namespace jix {

namespace {
struct Display {
  Rect rect;
  float scale;
};
std::mutex g_mutex;
std::map<int32_t, Display> g_displays = {{0, {{0, 0, 1920, 1080}, 1.0f}}};
std::atomic<int32_t> g_nvapiAction{0};
std::atomic<bool> g_dxgi{true};
std::atomic<CaptureLogCallback> g_logCallback{nullptr};
std::atomic<int> g_moduleUses{0};
}  // namespace

namespace scripted {
void setDisplay(int32_t id, const Rect& rect, float scale) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_displays[id] = {rect, scale};
}
void setNvapiActionCode(int32_t code) { g_nvapiAction.store(code); }
void setDxgiSupported(bool supported) { g_dxgi.store(supported); }
}  // namespace scripted

}  // namespace jix

std::atomic<int64_t> hookFrameIntervalMs{15};
std::atomic<bool> hookShareStopped{true};

void setCaptureLogCallback(CaptureLogCallback callback) { jix::g_logCallback.store(callback); }

void captureLogHook(int level, const char* text) {
  if (CaptureLogCallback cb = jix::g_logCallback.load()) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    cb(level, text, n);
  }
}

bool initCaptureModule() { return jix::g_moduleUses.fetch_add(1) >= 0; }
void uninitCaptureModule() {
  if (jix::g_moduleUses.load() > 0) jix::g_moduleUses.fetch_sub(1);
}

void checkNvapiSettings() {
  JIX_LOG(3, "[NVAPI] checking settings...");
  JIX_LOG(3, "[NVAPI] done to check settings, action=" + std::to_string(jix::g_nvapiAction.load()));
}
int32_t nvapiActionCode() { return jix::g_nvapiAction.load(); }

int32_t getDisplayRect(int32_t id, jix::Rect& rect) {
  if (id == -1) return -3;
  std::lock_guard<std::mutex> lock(jix::g_mutex);
  auto it = jix::g_displays.find(id);
  if (it == jix::g_displays.end()) return -1;
  rect = it->second.rect;
  return 0;
}

int32_t getDisplayScale(int32_t id, float& scale) {
  if (id == -1) return -3;
  std::lock_guard<std::mutex> lock(jix::g_mutex);
  auto it = jix::g_displays.find(id);
  if (it == jix::g_displays.end()) return -1;
  scale = it->second.scale;
  return 0;
}

bool isDxgiSupported() { return jix::g_dxgi.load(); }

namespace {
std::atomic<PresentHookLogFunction> g_hookLog{nullptr};
}
void setPresentHookLogFunction(PresentHookLogFunction fn) { g_hookLog.store(fn); }
// No graphics library of this platform can be hooked: HDX mode stays off.
bool initHookAddresses() { return false; }
bool attachPresentHooks() { return false; }
void enableHdx() { JIX_LOG(3, "hdx enabled"); }
