// Where the runtime's requests for work passes go under "external-message-pump": the external
// pump installs itself while it lives.
#pragma once

#include <cstdint>

namespace client {

using PumpWorkHook = void (*)(int64_t delay_ms);
void SetPumpWorkHook(PumpWorkHook hook);  // null removes it
// Any thread; nothing when no pump is installed.
void RunPumpWorkHook(int64_t delay_ms);

}  // namespace client
