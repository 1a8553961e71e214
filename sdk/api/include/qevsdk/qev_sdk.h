/* What libQevSdk.so exports: fifteen plain functions by their unmangled names, usable from C and
 * C++. Texts are NUL-terminated UTF-8 and copied before use (null counts as empty). The API-object
 * functions return -1 when InitSDK has not run (or ReleaseSDK has). No locking: call them on the
 * thread that called InitSDK, and pump that thread's message queue (GetMessageW/PeekMessageW,
 * TranslateMessage, DispatchMessageW of the platform, C linkage): the SDK's windows, timers and
 * reports run from it, and without it a join is never reported. No export throws or aborts on
 * its input: a text of the wrong shape gets the call's error answer and a line in the SDK's log.
 *
 * Resources: the "skin" folder (layouts, images, language packages) is looked up beside
 * libQevSdk.so first, then beside the host program; the SDK's log goes to "log/qevsdk" beside the
 * host program.
 *
 * Calls from inside a callback of the sink: see qev_sdk_event.h (kQevSdkInCallback). */
#ifndef QEVSDK_QEV_SDK_H
#define QEVSDK_QEV_SDK_H

#include "qevsdk/qev_sdk_event.h"

#ifdef __cplusplus
#define QEVSDK_API extern "C" __attribute__((visibility("default")))
#else
#include <stdbool.h>
#define QEVSDK_API __attribute__((visibility("default")))
#endif

/* 0: the SDK is ready. -1: it is already initialised (the first sink stays). kQevSdkNoResources:
   the skin folder was found neither beside the library nor beside the program; nothing was made.
   kQevSdkInCallback: called from a callback. `sink` may be null (nothing is reported). */
QEVSDK_API int InitSDK(qevSdkEventCallBack* sink, const char* appId, const char* serverUrl);
/* 0: released (or nothing to release); InitSDK may follow. -1: a meeting is connecting, joined or
   being left (leave first, wait for OnLeaveMeeting), or a modal command runs. kQevSdkInCallback:
   called from a callback. After 0 the sink is never called again and nothing of the SDK runs,
   also not at the process's exit. */
QEVSDK_API int ReleaseSDK(void);
/* 0: the join description (JSON) was taken; its outcome comes through the sink (OnError 1058 for
   a description of the wrong shape; event 0, then OnJoinedMeeting, for a meeting). */
QEVSDK_API int JoinMeeting(const char* joinJson);
/* A named command `cmd` with its parameter (mostly a JSON text); the result is the command's.
   "save_local_file_info" takes no text but the address of the application's C++ record of two
   std::string members, the file description JSON first and the saved file's path second, read
   during the call only (a text there is read as such a record). `flag` is not read.
   "notify_leave_meeting" opens the leave dialog of the meeting window; 0 also when no meeting
   window exists (nothing to leave). */
QEVSDK_API int InvokeNativeCmd(const char* cmd, void* param, bool flag);
/* A settings command: `command` is its name ("deviceList", "open.camera", ...), `param` its input:
   a JSON text for most, a decimal text for "deviceList", the address of an int32_t that receives
   the level for "get.playoutLevel" and "get.recordLevel". Answers that are not numbers arrive as
   events. -1 for an unknown name, a null argument, a text that does not parse or a field of the
   wrong type (a missing field reads as false, 0 or empty; "setting.isMirroring" reads a text that
   does not parse as false and answers 0). */
QEVSDK_API int RunSettingCommond(const char* command, void* param);
QEVSDK_API int SetLanguage(const char* language);
QEVSDK_API int PopupMeetingWidget(void);
/* Joins as a wireless screen-projection receiver: -1 when no meeting window was made. */
QEVSDK_API int WirelessScreen(const char* joinJson);
QEVSDK_API int EnableAtomSdkMode(void);
/* These six work without InitSDK. */
QEVSDK_API int FlushLog(void);
QEVSDK_API void InitStatsLog(const char* config);
QEVSDK_API void EnableConfigStatsLog(bool enable);
QEVSDK_API void OnStatsEvent(const char* eventJson);
QEVSDK_API void SetStatsEvent(const char* event, const char* field, int value);
QEVSDK_API void ShutdownStatsEvent(void);

/* Function types for hosts that resolve the exports with dlsym. */
typedef int (*QevInitSDKFn)(qevSdkEventCallBack*, const char*, const char*);
typedef int (*QevReleaseSDKFn)(void);
typedef int (*QevJoinMeetingFn)(const char*);
typedef int (*QevInvokeNativeCmdFn)(const char*, void*, bool);
typedef int (*QevRunSettingCommondFn)(const char*, void*);
typedef int (*QevSetLanguageFn)(const char*);
typedef int (*QevNoArgIntFn)(void);
typedef void (*QevTextVoidFn)(const char*);
typedef void (*QevEnableConfigStatsLogFn)(bool);
typedef void (*QevSetStatsEventFn)(const char*, const char*, int);
typedef void (*QevShutdownStatsEventFn)(void);

#endif
