#include "shared/common/client_app.h"

#include "shared/common/pump_hook.h"

#include <atomic>

namespace client {

namespace {
std::atomic<PumpWorkHook> g_hook{nullptr};
}

void SetPumpWorkHook(PumpWorkHook hook) { g_hook = hook; }

void RunPumpWorkHook(int64_t delay_ms) {
  if (PumpWorkHook hook = g_hook.load()) hook(delay_ms);
}

}  // namespace client
