// The fifteen exports. The global API object is not locked: the exports belong to the thread that
// called InitSDK.
#include "qevsdk/qev_sdk.h"

#include <string>

#include "qev_api_impl.h"
#include "qevbeauty/beauty_effect_worker.h"
#include "qevsdk/common_info.h"
#include "qevsdk/sdk_log.h"

namespace {
qevApiImpl* g_api = nullptr;

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

int InitSDK(qevSdkEventCallBack* sink, const char* appId, const char* serverUrl) {
  if (g_api) return -1;
  g_api = new qevApiImpl(sink, Text(appId), Text(serverUrl));
  g_api->InitSDK();
  return 0;
}

int ReleaseSDK() {
  if (!g_api) return 0;
  if (!g_api->CanReleaseSDK()) return -1;
  g_api->ClearSDK();
  delete g_api;
  g_api = nullptr;
  // The beauty worker lives on for a later InitSDK; a host that exits next must not do so while
  // the worker is still loading the graphics driver.
  if (BeautyEffectWorker* beauty = CommonInfo::GetInstance()->BeautyWorkerIfMade()) beauty->waitUntilStarted();
  return 0;
}

int JoinMeeting(const char* joinJson) {
  if (!g_api) return -1;
  g_api->JoinMeeting(Text(joinJson));
  return 0;
}

int InvokeNativeCmd(const char* cmd, void* param, bool) {
  if (!g_api) return -1;
  return g_api->InvokeNativeCmd(Text(cmd), param);
}

int RunSettingCommond(const char* cmdJson, void* out) {
  if (!g_api) return -1;
  return g_api->RunSettingCommond(cmdJson, static_cast<char*>(out));
}

int SetLanguage(const char* language) {
  if (!g_api) return -1;
  g_api->SetLanguage(Text(language));
  return 0;
}

int PopupMeetingWidget() {
  if (!g_api) return -1;
  return g_api->PopupMeetingWidget();
}

int WirelessScreen(const char* joinJson) {
  if (!g_api) return -1;
  return g_api->WirelessScreen(Text(joinJson));
}

int EnableAtomSdkMode() {
  if (!g_api) return -1;
  g_api->EnableAtomSdkMode();
  return 0;
}

int FlushLog() {
  if (qevlog::CurrentFile().empty()) return 0;
  return qevlog::FlushAndBackup();
}

void InitStatsLog(const char* config) { CommonInfo::GetInstance()->InitStatsLog(Text(config)); }

void EnableConfigStatsLog(bool enable) { CommonInfo::GetInstance()->SetConfigStatsLog(enable); }

void OnStatsEvent(const char* eventJson) { CommonInfo::GetInstance()->H5StatsEvent(Text(eventJson)); }

void SetStatsEvent(const char* event, const char* field, int value) {
  const std::string e = Text(event), f = Text(field);
  CommonInfo::GetInstance()->AddStatsEventInt(e, f, value);
  if (e == "error" && f == "crash_error_code") {
    LOGI << "[SetStatsEvent] event:" << e << " field:" << f << " closes the event log";
    CommonInfo::GetInstance()->CloseStatsLog();
  }
}

void ShutdownStatsEvent() { CommonInfo::GetInstance()->CloseStatsLog(); }
