/* A host program of libQevSdk.so written in C from its header alone: loads the library with
 * dlopen, resolves the fifteen exports, runs the message loop of the platform on its InitSDK
 * thread and drives the SDK, calling it wrongly as well: fields of the wrong type, and the
 * exports that build or tear down the SDK from inside its callbacks. It touches no other library
 * first and returns from main after ReleaseSDK, so the sanitizers see the whole exit.
 *
 * sdk_host road <lib>          join a simulated meeting, leave through the dialog, release
 * sdk_host no-resources <lib>  the library loaded from a folder without the SDK's resources
 * Exit 0 when every check held. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "qevsdk/qev_sdk.h"
#include "win32/host_loop.h"

int qevtest_leave_dialog_visible(void);
void qevtest_confirm_leave(void);

static int failures = 0;

static void check(int ok, const char* what) {
  printf("%s %s\n", ok ? "  ok  " : "  FAIL", what);
  if (!ok) ++failures;
}

struct Sdk {
  QevInitSDKFn init;
  QevReleaseSDKFn release;
  QevJoinMeetingFn join;
  QevInvokeNativeCmdFn invoke;
  QevRunSettingCommondFn setting;
  QevSetLanguageFn language;
} sdk;

static int load(const char* path) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("dlopen: %s\n", dlerror());
    return 0;
  }
  static const char* const names[] = {"InitSDK", "ReleaseSDK", "JoinMeeting", "InvokeNativeCmd", "RunSettingCommond",
                                      "SetLanguage", "PopupMeetingWidget", "WirelessScreen", "EnableAtomSdkMode",
                                      "FlushLog", "InitStatsLog", "EnableConfigStatsLog", "OnStatsEvent",
                                      "SetStatsEvent", "ShutdownStatsEvent"};
  int all = 1;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) all = all && dlsym(lib, names[i]) != NULL;
  check(all, "the fifteen exports resolve by their plain names");
  *(void**)&sdk.init = dlsym(lib, "InitSDK");
  *(void**)&sdk.release = dlsym(lib, "ReleaseSDK");
  *(void**)&sdk.join = dlsym(lib, "JoinMeeting");
  *(void**)&sdk.invoke = dlsym(lib, "InvokeNativeCmd");
  *(void**)&sdk.setting = dlsym(lib, "RunSettingCommond");
  *(void**)&sdk.language = dlsym(lib, "SetLanguage");
  return all;
}

/* ---- the sink: a struct whose first member is the table of the seven operations ---- */

struct Sink {
  qevSdkEventCallBack base;
  int joined, left, inits, errors, lastError;
  char deviceList[4096];
  /* What the exports answered when called from inside a callback. */
  int releaseInError, releaseInInit, releaseInJoined, joinInJoined, leaveInJoined, releaseInLeft, initInLeft;
};

static struct Sink* self(qevSdkEventCallBack* s) { return (struct Sink*)s; }

static void onJoined(qevSdkEventCallBack* s) {
  struct Sink* k = self(s);
  ++k->joined;
  k->releaseInJoined = sdk.release();
  k->joinInJoined = sdk.join("{}");
  k->leaveInJoined = sdk.invoke("notify_leave_meeting", NULL, false);
}
static void onEvent(qevSdkEventCallBack* s, int code, void* data) {
  struct Sink* k = self(s);
  if (code == kQevEventDeviceList && data) snprintf(k->deviceList, sizeof k->deviceList, "%s", (const char*)data);
  if (code == kQevEventInit && data && strcmp((const char*)data, "init") == 0) {
    ++k->inits;
    k->releaseInInit = sdk.release();
  }
}
static void onLeft(qevSdkEventCallBack* s) {
  struct Sink* k = self(s);
  ++k->left;
  k->releaseInLeft = sdk.release();
  k->initInLeft = sdk.init(s, "", "");
}
static void onError(qevSdkEventCallBack* s, int code, const char* text) {
  struct Sink* k = self(s);
  (void)text;
  ++k->errors;
  k->lastError = code;
  k->releaseInError = sdk.release();
}
static void onVideo(qevSdkEventCallBack* s, int w, int h, int size, void* frame) {
  (void)s, (void)w, (void)h, (void)size, (void)frame;
}
static void onRequest(qevSdkEventCallBack* s) { (void)s; }

static const qevSdkEventCallBackVtbl kSinkTable = {onJoined, onEvent, onLeft, onError, onVideo, onRequest, onRequest};

/* ---- the message loop ---- */

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Runs the queue until *flag (or the predicate) holds; the limit only bounds a hang. */
static int pump_until(int (*done)(void*), void* arg) {
  const double end = now() + 60;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done(arg)) return 1;
    if (now() > end) return 0;
    MsgWaitForMultipleObjects(0, NULL, 0, 20, QS_ALLINPUT);
  }
}

static int flag_set(void* p) { return *(int*)p != 0; }
static int dialog_visible(void* p) {
  (void)p;
  return qevtest_leave_dialog_visible();
}

/* ---- the roads ---- */

static char folder[] = "/tmp/qev-sdk-c-host-XXXXXX";

static int remove_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st, (void)type, (void)ftw;
  return remove(path);
}

static void wrong_types(void) {
  /* Each command with a field of the wrong type: its error answer, no abort. */
  static const char* const settings[][2] = {
      {"open.camera", "{\"isMirroring\":\"yes\",\"deviceID\":\"default\"}"},
      {"setting.isMirroring", "{\"data\":\"yes\"}"},
      {"setting.uniformPicture", "{\"data\":{\"n\":1}}"},
      {"set.playoutVolume", "{\"value\":\"50\",\"deviceId\":\"default\"}"},
      {"get.recordVolume", "{\"deviceId\":[1]}"},
      {"setting.isAuto", "{\"data\":\"on\"}"},
      {"setting.enableDoubleScreen", "{\"enable\":\"no\"}"},
      {"setting.meetingAlert", "{\"voiceAlert\":\"x\",\"textAlert\":true}"},
      {"change.camera", "{\"beautyNum\":\"5\",\"backType\":1,\"img\":\"bokeh\"}"},
      {"start.playoutTest", "{\"deviceId\":{}}"},
      {"h5.userInfo", "{\"nid\":{},\"name\":\"x\",\"paytype\":1}"},
  };
  int all = 1;
  for (size_t i = 0; i < sizeof settings / sizeof settings[0]; ++i) {
    const int r = sdk.setting(settings[i][0], (void*)settings[i][1]);
    if (r != -1) printf("    %s answered %d\n", settings[i][0], r);
    all = all && r == -1;
  }
  check(all, "setting commands with a wrong-typed field answer -1");
  /* The named commands answer as for a text that does not parse. */
  check(sdk.invoke("notify_doc_configinfo", "{\"baseUrl\":[1]}", false) == 0 &&
            sdk.invoke("notify_doc_deleted", "{\"doc_code\":{}}", false) == 0 &&
            sdk.invoke("endQuestionFeedBack", "{\"code\":\"512\"}", false) == 0 &&
            sdk.invoke("setProxyInfo", "{\"ip\":[],\"port\":{}}", false) == 0 &&
            sdk.invoke("meeting_scheduling", "{\"hwnd\":\"1\",\"cid\":[]}", false) == 2,
        "named commands with a wrong-typed field give their error answers");
}

static const char* kJoin =
    "{\"userInfo\":{\"nid\":\"1001\",\"nickname\":\"Ada\",\"ctoken\":\"c\",\"token\":\"t\"},"
    "\"meetingServerOptions\":{\"appid\":\"app\",\"domain\":\"127.0.0.1\",\"meetingSDKWSUrl\":\"wss://127.0.0.1:1/ws\"},"
    "\"joinMeetingOptions\":{\"openCamera\":false},"
    "\"meetingOptions\":{\"id\":7001,\"cid\":\"c-7001\",\"meetingName\":\"C host\",\"host\":\"1001\"}}";

static int road(struct Sink* sink) {
  check(sdk.init(&sink->base, "app", "127.0.0.1") == 0, "InitSDK finds the resources beside the library");
  /* The language packages come from there too: the list's default entry has its text. */
  check(sdk.language("en-US") == 0 && sdk.setting("deviceList", "1") == 0 &&
            strstr(sink->deviceList, "\"System default\"") != NULL,
        "the language packages beside the library are read");
  wrong_types();

  /* A refused join: OnError 1058, and ReleaseSDK inside it is refused. */
  check(sdk.join("{not json") == 0 && sink->lastError == 1058, "a description that is not JSON: OnError 1058");
  check(sink->releaseInError == kQevSdkInCallback, "ReleaseSDK inside OnError: kQevSdkInCallback");
  check(sdk.release() == 0 && sdk.init(&sink->base, "app", "127.0.0.1") == 0,
        "after the callback: released, and initialised again");

  /* The meeting: "init", joined, left. */
  check(sdk.join(kJoin) == 0 && sink->inits == 1, "the join reports \"init\"");
  check(sink->releaseInInit == kQevSdkInCallback, "ReleaseSDK inside the \"init\" event: kQevSdkInCallback");
  check(pump_until(flag_set, &sink->joined), "OnJoinedMeeting arrives through the message loop");
  check(sink->releaseInJoined == kQevSdkInCallback && sink->joinInJoined == kQevSdkInCallback &&
            sink->leaveInJoined == kQevSdkInCallback,
        "ReleaseSDK, JoinMeeting and notify_leave_meeting inside OnJoinedMeeting: kQevSdkInCallback");
  check(sdk.release() == -1, "ReleaseSDK while joined: -1");
  /* Read only during a meeting. */
  check(sdk.invoke("endQuestionFeedBack", "{\"code\":\"512\"}", false) == 0 &&
            sdk.invoke("endQuestionFeedBack", "{\"code\":-1}", false) == 0,
        "endQuestionFeedBack in the meeting with a code that is no unsigned number: 0");
  check(sdk.invoke("notify_leave_meeting", NULL, false) == 0 && pump_until(dialog_visible, NULL),
        "notify_leave_meeting opens the leave dialog");
  qevtest_confirm_leave();
  check(pump_until(flag_set, &sink->left), "confirmed: OnLeaveMeeting");
  check(sink->releaseInLeft == kQevSdkInCallback && sink->initInLeft == kQevSdkInCallback,
        "ReleaseSDK and InitSDK inside OnLeaveMeeting: kQevSdkInCallback");
  check(sdk.release() == 0, "ReleaseSDK after the leave: 0");
  check(sdk.release() == 0, "ReleaseSDK again: 0");
  return failures == 0;
}

static int no_resources(struct Sink* sink, const char* lib) {
  (void)lib;
  check(sdk.init(&sink->base, "app", "127.0.0.1") == kQevSdkNoResources, "InitSDK: kQevSdkNoResources");
  check(sink->errors == 1 && sink->lastError == kQevSdkNoResources, "OnError tells the same code");
  check(sdk.join(kJoin) == -1, "no API object: JoinMeeting answers -1");
  check(sdk.release() == 0, "nothing to release");
  return failures == 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s road|no-resources <libQevSdk.so>\n", argv[0]);
    return 2;
  }
  if (!mkdtemp(folder)) return 2;
  /* The SDK's log goes under the host's folder: a private one, without resources. */
  char module[64];
  snprintf(module, sizeof module, "%s/", folder);
  setenv("QEV_MODULE_DIR", module, 1);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  const char* lib = argv[2];
  char linked[128];
  if (strcmp(argv[1], "no-resources") == 0) {
    /* The library as installed into a folder of its own that lacks them. */
    snprintf(linked, sizeof linked, "%s/libQevSdk.so", folder);
    if (symlink(lib, linked) != 0) return 2;
    lib = linked;
  }
  if (!load(lib)) return 1;
  static struct Sink sink;
  sink.base.vtbl = &kSinkTable;
  const int ok = strcmp(argv[1], "road") == 0 ? road(&sink) : no_resources(&sink, lib);
  nftw(folder, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  return ok ? 0 : 1;
}
