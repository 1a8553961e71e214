// What the capture host's entry uses of the capture library besides the engine: the log hook that
// carries the library's "[screen] " lines to the host's log channel, and the present hooks of HDX
// mode (built with the Direct3D capturers: jix/present_hooks.h).
#pragma once

#include <atomic>
#include <cstdint>

// Process-wide log callback (level, text, length); read on every line.
using CaptureLogCallback = void (*)(int32_t level, const char* text, int32_t length);
void setCaptureLogCallback(CaptureLogCallback callback);
// The library's trace function for the voz kit: forwards to the log callback when one is set.
void captureLogHook(int level, const char* text);

namespace jix {

// The hooks' log sink: "[hlog] " and the text at level 3.
void logHookMessage(const char* text, int length);
using HookLogSink = void (*)(const char* text, int length);
void setHookLogSink(HookLogSink sink);
HookLogSink hookLogSink();
// Registers the probes' window class and probes the Direct3D 9 entries, and the DXGI swap chain's
// entries too unless `dxgiWhenNeeded`: then they are probed (making a Direct3D 10 device) only if
// installPresentHooks falls back to DXGI, which a process whose Direct3D 9 hooks go in never does.
// The class goes with the probes: a process may initialise again.
bool initPresentHooks(bool dxgiWhenNeeded = false);
bool installPresentHooks();
void enableHdx();
// The hooks' frame interval: 1000 / fps, or 15 ms for fps of 0 or less.
void setHookFrameRate(int32_t fps);
int64_t hookFrameIntervalMs();
// Set when the host tears its engine down, cleared when a share starts.
extern std::atomic<bool> stopRequested;

}  // namespace jix
