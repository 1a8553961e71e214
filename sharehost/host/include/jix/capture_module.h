// What the capture host uses of the capture module besides the engine object: the module's log
// hook, its start and stop, the display lookups, the driver-profile check and the values shared
// with the present hooks. Provided by the capture module library (until it exists, by the
// scripted stand-in in sharehost/host/scripted).
#pragma once

#include <atomic>
#include <cstdint>

#include "jix/capture_options.h"
#include "jix/rect.h"

// Process-wide log callback of the capture module (level, text, length); read on every line.
using CaptureLogCallback = void (*)(int32_t level, const char* text, int32_t length);
void setCaptureLogCallback(CaptureLogCallback callback);
// The module's trace function for the voz kit: forwards to the log callback when one is set.
void captureLogHook(int level, const char* text);

bool initCaptureModule();
void uninitCaptureModule();

// Driver-profile check; the action code it leaves is read right after the call.
void checkNvapiSettings();
int32_t nvapiActionCode();

// 0 and the display's rectangle or scale; -3 for display -1; another error for an unknown one.
int32_t getDisplayRect(int32_t displayId, jix::Rect& rect);
int32_t getDisplayScale(int32_t displayId, float& scale);
bool isDxgiSupported();

// Values the present hooks read; the bridge writes them.
extern std::atomic<int64_t> hookFrameIntervalMs;
extern std::atomic<bool> hookShareStopped;
// Present hooks: false where no graphics library can be hooked.
using PresentHookLogFunction = void (*)(const char* text, int length);
void setPresentHookLogFunction(PresentHookLogFunction fn);
bool initHookAddresses();
bool attachPresentHooks();
void enableHdx();
