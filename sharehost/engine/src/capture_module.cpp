#include "jix/capture_module.h"

#include <cstring>
#include <string>

#include "jix/host_log.h"

namespace {
std::atomic<CaptureLogCallback> g_logCallback{nullptr};
std::atomic<jix::HookLogSink> g_hookSink{nullptr};
std::atomic<int64_t> g_hookIntervalMs{15};
}  // namespace

void setCaptureLogCallback(CaptureLogCallback callback) { g_logCallback.store(callback); }

void captureLogHook(int level, const char* text) {
  if (CaptureLogCallback cb = g_logCallback.load()) cb(level, text, static_cast<int32_t>(std::strlen(text)));
}

namespace jix {

std::atomic<bool> stopRequested{true};

void logHookMessage(const char* text, int length) {
  if (hostLogEnabled(3)) voz::trace(3, "[hlog] " + std::string(text, static_cast<std::size_t>(std::max(length, 0))));
}

void setHookLogSink(HookLogSink sink) { g_hookSink.store(sink); }
HookLogSink hookLogSink() { return g_hookSink.load(); }
void setHookFrameRate(int32_t fps) { g_hookIntervalMs.store(fps > 0 ? 1000 / fps : 15); }
int64_t hookFrameIntervalMs() { return g_hookIntervalMs.load(); }

}  // namespace jix
