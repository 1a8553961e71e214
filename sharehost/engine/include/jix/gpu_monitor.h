// Samples how busy the graphics processor is for one process and logs the busiest engine's
// utilisation at a fixed interval (diagnosis only).
#pragma once

#include <cstdint>

namespace GPUMonitor {

// Starts the monitor thread for pid unless one runs; always true.
bool start(int32_t pid, int32_t intervalMs);
// Tells the running monitor to end at its next wake-up.
void stop();

}  // namespace GPUMonitor
