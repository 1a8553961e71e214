// What libQevSdk.so exports: fifteen plain functions by their unmangled names. Texts are
// NUL-terminated UTF-8 and copied before use (null counts as empty). The API-object functions
// return -1 when InitSDK has not run (or ReleaseSDK has). No locking: call them on the thread that
// called InitSDK.
#pragma once

#include "qevsdk/qev_sdk_event.h"

#define QEVSDK_API extern "C" __attribute__((visibility("default")))

QEVSDK_API int InitSDK(qevSdkEventCallBack* sink, const char* appId, const char* serverUrl);
QEVSDK_API int ReleaseSDK();
QEVSDK_API int JoinMeeting(const char* joinJson);
QEVSDK_API int InvokeNativeCmd(const char* cmd, void* param, bool flag);
QEVSDK_API int RunSettingCommond(const char* cmdJson, void* out);
QEVSDK_API int SetLanguage(const char* language);
QEVSDK_API int PopupMeetingWidget();
QEVSDK_API int WirelessScreen(const char* joinJson);
QEVSDK_API int EnableAtomSdkMode();
QEVSDK_API int FlushLog();
QEVSDK_API void InitStatsLog(const char* config);
QEVSDK_API void EnableConfigStatsLog(bool enable);
QEVSDK_API void OnStatsEvent(const char* eventJson);
QEVSDK_API void SetStatsEvent(const char* event, const char* field, int value);
QEVSDK_API void ShutdownStatsEvent();

// Function types for hosts that resolve the exports with dlsym.
using QevInitSDKFn = int (*)(qevSdkEventCallBack*, const char*, const char*);
using QevReleaseSDKFn = int (*)();
using QevJoinMeetingFn = int (*)(const char*);
using QevInvokeNativeCmdFn = int (*)(const char*, void*, bool);
using QevRunSettingCommondFn = int (*)(const char*, void*);
using QevSetLanguageFn = int (*)(const char*);
using QevNoArgIntFn = int (*)();
using QevTextVoidFn = void (*)(const char*);
using QevEnableConfigStatsLogFn = void (*)(bool);
using QevSetStatsEventFn = void (*)(const char*, const char*, int);
using QevShutdownStatsEventFn = void (*)();
