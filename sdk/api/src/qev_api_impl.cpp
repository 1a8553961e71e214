#include "qev_api_impl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "qevbeauty/beauty_effect_worker.h"
#include "qevframe/notification.h"
#include "qevmain/entry_widget.h"
#include "qevmain/main_widget.h"
#include "qevsdk/audio_endpoint_monitor.h"
#include "qevsdk/common_info.h"
#include "qevsdk/helpers.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/sdk_seams.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qevsdk/window_helpers.h"

#include <unistd.h>

#define API_LOG(sev, text) ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

namespace {

// Each missing-seam call is logged once per process.
void NoDocumentSeam(const char* what) {
  static std::map<std::string, bool> logged;
  if (logged[what]) return;
  logged[what] = true;
  LOGW << "no document subsystem registered: " << what << " skipped";
}

void RegisterHooks() {
  qev::sdk::Hooks hooks;
  OrvoMeetEngine::FillHooks(hooks);
  Halvora::qevMeetingEngine::FillHooks(hooks);
  InstallBeautyWorkerHooks(hooks);
  hooks.languageRoot = [] { return GetModuleDirectory(false); };
  qev::sdk::SetHooks(std::move(hooks));
}

}  // namespace

qevApiImpl::qevApiImpl(qevSdkEventCallBack* sink, std::string appId, std::string serverUrl)
    : m_pHostSink(sink),
      m_appId(std::move(appId)),
      m_serverUrl(std::move(serverUrl)),
      m_renderDataCache(kInitialRenderCacheSize) {
  m_playoutVolumeMonitor = std::make_shared<AudioEndpointVolumeMonitor>(0);
  m_recordVolumeMonitor = std::make_shared<AudioEndpointVolumeMonitor>(1);
  SubscribeUIMessages();
}

qevApiImpl::~qevApiImpl() {
  // Stop UI messages before the members go (the volume monitors post to us).
  UnregisterAllMsg();
}

void qevApiImpl::SetStatus(int status, int line) {
  currentStatus = status;
  ::qevlog::WriteStructured(::qevlog::info, __PRETTY_FUNCTION__, line,
                            " currentStatus changed to: " + std::to_string(status));
}

const std::vector<int>& qevApiImpl::UIMessageIds() {
  static const std::vector<int> ids{132211, 132276, 132278, 132338, 132249, 197639,
                                    197640, 197641, 132345, 132346, 134657, 134658};
  return ids;
}

void qevApiImpl::SubscribeUIMessages() {
  for (int id : UIMessageIds()) RegisterMsg(id);
}

// ---- initialisation and release ----

void qevApiImpl::InitSDK() {
  qevlog::StartSdkLog();
  API_LOG(info, std::string(" version: ") + kSdkVersion + " type: " + std::to_string(kSdkType));
  SetMeetingOptionFlag(true);
  UiTaskDispatcher::Instance().Init();
  RegisterHooks();
  Halvora::qevMeetingEngine::GetInstance()->SetEventHandler(this);
  OrvoMeetEngine::GetInstance()->init(this, m_appId, m_serverUrl);
  qevMeetingMainWidget::InitUIlib();
  const CURLcode ret = curl_global_init(CURL_GLOBAL_ALL);
  API_LOG(info, " curl_global_init_ret:" + std::to_string(static_cast<int>(ret)));
}

bool qevApiImpl::CanReleaseSDK() const {
  return currentStatus == 0 || currentStatus == 5 || currentStatus == 6;
}

void qevApiImpl::ClearSDK() {
  API_LOG(info, " type:" + std::to_string(kSdkType));
  // Nothing of ours may run after the object goes: the preview's frame thread, the hub's events
  // and tasks already queued for the UI thread.
  m_previewOpen = false;
  if (!m_previewCameraId.empty()) OrvoMeetEngine::GetInstance()->stopPreview(m_previewCameraId);
  Halvora::qevMeetingEngine::GetInstance()->SetEventHandler(nullptr);
  OrvoMeetEngine::GetInstance()->uninit();
  if (m_pNotificationWindow) {
    DestroyAndDeleteWindow(m_pNotificationWindow);
    m_pNotificationWindow = nullptr;
  }
  if (auto* docs = qev::sdk::GetDocumentSeam()) {
    docs->CloseDatabase();
  } else {
    NoDocumentSeam("CloseDatabase");
  }
  UiTaskDispatcher::Instance().ClearPending();
  UiTaskDispatcher::Instance().DestroyWindow();
  curl_global_cleanup();
}

void qevApiImpl::EnableAtomSdkMode() {
  CommonInfo::GetInstance()->SetAtomSdkMode(1);
  char cwd[4096] = {};
  if (!getcwd(cwd, sizeof(cwd))) return;
  const std::string folder = cwd;
  // A missing or damaged archive unpacks nothing and is not reported.
  ExtractZipArchive(folder + "/skin.pak", folder);
}

void qevApiImpl::SetMeetingOptionFlag(bool on) { OrvoMeetEngine::GetInstance()->setOptionFlag(on); }

// ---- not built yet: the join and everything a meeting reports ----

void qevApiImpl::JoinMeeting(const std::string&) { API_LOG(warning, " join is not available in this build"); }
int qevApiImpl::InvokeNativeCmd(const std::string& cmd, void*) {
  API_LOG(warning, " unknown command:" + cmd);
  return -1;
}
int qevApiImpl::RunSettingCommond(const std::string&, void*) { return -1; }
void qevApiImpl::SetLanguage(const std::string& lang) { CommonInfo::GetInstance()->SetLanguage(lang); }
int qevApiImpl::WirelessScreen(const std::string&) { return -1; }
int qevApiImpl::PopupMeetingWidget() { return 0; }
void qevApiImpl::OnUIExit(int) {}
void qevApiImpl::OnUIExitWithSdkLeaveReason(int, int) {}
void qevApiImpl::RequestHostPage(int, intptr_t) {}

// ---- volume reports ----

DeviceVolumeReport qevApiImpl::MakeVolumeReport(const std::string& localeDeviceId, float level) {
  DeviceVolumeReport r;
  std::memset(&r, 0, sizeof(r));
  r.level = static_cast<int32_t>(level);
  const size_t n = std::min(localeDeviceId.size(), sizeof(r.deviceId) - 1);
  std::memcpy(r.deviceId, localeDeviceId.data(), n);
  return r;
}

void qevApiImpl::ReportVolume(bool playout, const std::wstring& deviceId, float level, bool reportDefault) {
  const auto& monitor = playout ? m_playoutVolumeMonitor : m_recordVolumeMonitor;
  if (!monitor || !m_pHostSink) return;
  const int code = playout ? kQevEventPlayoutVolume : kQevEventRecordVolume;
  DeviceVolumeReport r = MakeVolumeReport(UnicodeToLocaleString(deviceId), level);
  m_pHostSink->OnMeetingEvent(code, &r);
  if (reportDefault && deviceId == monitor->GetDefaultDeviceId()) {
    r = MakeVolumeReport("default", level);
    m_pHostSink->OnMeetingEvent(code, &r);
  }
}

void qevApiImpl::ReportPlayoutVolume(const std::wstring& deviceId, float level, bool reportDefault) {
  ReportVolume(true, deviceId, level, reportDefault);
}

void qevApiImpl::ReportRecordVolume(const std::wstring& deviceId, float level, bool reportDefault) {
  ReportVolume(false, deviceId, level, reportDefault);
}

void qevApiImpl::OnMsg(int id, void* payload, intptr_t value) {
  (void)value;
  switch (id) {
    case AudioEndpointVolumeMonitor::kMsgRenderVolume:
    case AudioEndpointVolumeMonitor::kMsgCaptureVolume:
      // The receiver owns the device text on every path.
      delete[] static_cast<wchar_t*>(payload);
      break;
    default:
      break;
  }
}

int qevApiImpl::onRenderData(const uint8_t*, int, const orvortc::VideoFrameDesc*) { return 0; }
