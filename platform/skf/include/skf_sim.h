// Test controls of the vendor SKF library stand-in (libSKF_usb.so), reached with dlsym.
//
// SKFSIM_Reset            forget devices' applications and files, forced results and records
// SKFSIM_SetResult        every later call of the function answers rv without doing anything
//                         (rv 0xFFFFFFFF clears it)
// SKFSIM_CallCount        calls of the function so far
// SKFSIM_LastArgs         the arguments of its last call as 64-bit values (pointers as addresses,
//                         a record passed by value as its IVLen); returns their number
// SKFSIM_PostDevEvent     queues a device event for SKF_WaitForDevEvent
// SKFSIM_SetBlockingWait  when set, SKF_WaitForDevEvent waits until an event or a cancel
#pragma once

#include <cstdint>

extern "C" {
typedef void (*PFN_SKFSIM_Reset)();
typedef void (*PFN_SKFSIM_SetResult)(const char* function, uint32_t rv);
typedef int (*PFN_SKFSIM_CallCount)(const char* function);
typedef int (*PFN_SKFSIM_LastArgs)(const char* function, uint64_t* out, int max);
typedef void (*PFN_SKFSIM_PostDevEvent)(const char* device, uint32_t event);
}
