#include "qevapi/qev_api_impl.h"

#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <cstring>

#include "qevbeauty/beauty_effect_worker.h"
#include "qevframe/notification.h"
#include "qevmain/entry_widget.h"
#include "qevgallery/gallery_blocks.h"
#include "qevgallery/video_view_frame.h"
#include "qevmain/main_widget.h"
#include "qevtiles/tile_views.h"
#include "qevtoolbar/toolbar_views.h"
#include "qevdocuments/document_views.h"
#include "qevwhiteboard/whiteboard_wnd.h"
#include "qevshare/share_views.h"
#include "qevmembers/member_panels.h"
#include "qevapi/join_description.h"
#include "qevsdk/audio_endpoint_monitor.h"
#include "qevsdk/config_files.h"
#include "qevsdk/device_settings.h"
#include "qevsdk/common_info.h"
#include "qevsdk/data_reporter.h"
#include "qevsdk/helpers.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/notify_message_manager.h"
#include "qevsdk/sdk_seams.h"
#include "qevsdk/text_format.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qevsdk/window_helpers.h"
#include "duilib/UIManager.h"
#include "qevsdk/language.h"
#include "helpers/text.h"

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

std::function<void()>& InitFault() {
  static std::function<void()> fault;
  return fault;
}

void RegisterHooks() {
  qev::sdk::Hooks hooks;
  OrvoMeetEngine::FillHooks(hooks);
  Halvora::qevMeetingEngine::FillHooks(hooks);
  InstallBeautyWorkerHooks(hooks);
  qev::sdk::SetHooks(std::move(hooks));
}

}  // namespace

qevApiImpl::qevApiImpl(qevSdkEventCallBack* sink, std::string appId, std::string serverUrl)
    : m_pHostSink(sink),
      m_appId(std::move(appId)),
      m_serverUrl(std::move(serverUrl)),
      m_renderDataCache(new uint8_t[kInitialRenderCacheSize]),
      m_renderDataCacheSize(kInitialRenderCacheSize) {
  m_playoutVolumeMonitor = std::make_shared<AudioEndpointVolumeMonitor>(0);
  m_recordVolumeMonitor = std::make_shared<AudioEndpointVolumeMonitor>(1);
  SubscribeUIMessages();
  qev::sdk::SetDocumentReports(this);
}

qevApiImpl::~qevApiImpl() {
  // The reporter's loop calls NotifyHost: it ends before any member goes.
  m_pDataReporter.reset();
  // Stop UI messages before the members go (the volume monitors post to us).
  UnregisterAllMsg();
  if (qev::sdk::GetDocumentReports() == this) qev::sdk::SetDocumentReports(nullptr);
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
  if (InitFault()) InitFault()();
  qevMeetingMainWidget::InitUIlib();
  // The kit loads its layouts from the SDK's own resources, wherever the host program lives.
  if (!m_resourceFolder.empty()) {
    DuiLib::CPaintManagerUI::SetResourcePath(Utf8ToUnicode(m_resourceFolder).c_str());
    CommonInfo::GetInstance()->SetLanguageRoot(m_resourceFolder);
    CLangParser::GetInstance().SetRoot(m_resourceFolder);
  }
  // The video surfaces' controls and the main window's tile children.
  RegisterGalleryBlocks();
  RegisterGalleryViews();
  RegisterTileViews();
  RegisterToolbarViews();
  RegisterDocumentViews();
  RegisterWhiteboardViews();
  RegisterShareViews();
  RegisterMemberPanels();
  const CURLcode ret = curl_global_init(CURL_GLOBAL_ALL);
  API_LOG(info, " curl_global_init_ret:" + std::to_string(static_cast<int>(ret)));
}

void qevApiImpl::SetInitFaultForTest(std::function<void()> fault) { InitFault() = std::move(fault); }

bool qevApiImpl::CanReleaseSDK() const {
  if (m_modalCommands > 0) return false;
  return currentStatus == 0 || currentStatus == 5 || currentStatus == 6;
}

void qevApiImpl::ClearSDK() {
  API_LOG(info, " type:" + std::to_string(kSdkType));
  // Nothing of ours may run after the object goes: the preview's frame thread, the hub's events
  // and tasks already queued for the UI thread.
  m_previewOpen = false;
  if (!m_previewCameraId.empty()) OrvoMeetEngine::GetInstance()->stopPreview(m_previewCameraId);
  Halvora::qevMeetingEngine::GetInstance()->SetEventHandler(nullptr);
  // The signalling session and the meeting object close now, not in a static destructor at exit
  // after the libraries beneath them are gone.
  Halvora::qevMeetingEngine::GetInstance()->CloseSession();
  OrvoMeetEngine::GetInstance()->uninit();
  // Removed by another sign-in (status 6) leaves the window up; it must not outlive its owner.
  if (m_pEntryWidget) {
    DestroyAndDeleteWindow(m_pEntryWidget);
    m_pEntryWidget = nullptr;
  }
  DestroyMeetingWindows();
  m_uiTaskList.clear();
  if (m_pNotificationWindow) {
    DestroyAndDeleteWindow(m_pNotificationWindow);
    m_pNotificationWindow = nullptr;
  }
  if (auto* docs = qev::sdk::GetDocumentSeam()) {
    docs->CloseDatabase();
  } else {
    NoDocumentSeam("CloseDatabase");
  }
  // The reporter posts its batches to the UI thread: it ends before the queue is cleared.
  m_pDataReporter.reset();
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

int qevApiImpl::SetMeetingOptionFlag(bool on) { return OrvoMeetEngine::GetInstance()->setOptionFlag(on) ? 0 : 1; }

// ---- the join ----

void qevApiImpl::JoinMeeting(const std::string& json) {
  m_pendingDispatchText.clear();
  m_pendingRejoinText.clear();
  m_pendingDetailText.clear();
  if (currentStatus == 1 || currentStatus == 2) {
    API_LOG(info, " in meeting, currentStatus:" + std::to_string(currentStatus));
    CheckJoinWhileInMeeting(json);
    return;
  }
  if (currentStatus == 3 || currentStatus == 4) {
    // A running leave's completion, or the end countdown's (which leaves), would tear down the new
    // meeting's window and end it: join after it.
    API_LOG(info, " leave in progress (status " + std::to_string(currentStatus) + "): the join follows when it completes");
    m_joinAfterLeave = json;
    return;
  }
  auto ci = CommonInfo::GetInstance();
  auto report = [this](int code, const char* text) {
    if (m_pHostSink) m_pHostSink->OnError(code, text);
  };
  qevapi::JoinDescription d;
  const qevapi::ReadResult read = qevapi::ReadJoinDescription(json, ci->IsAtomSdkMode() == 1, GetModuleDirectory(false), d);
  if (read == qevapi::ReadResult::kWrongType) {
    // Refused whole: nothing of it is stored and nothing of the last meeting is dropped.
    API_LOG(error, " join description has members of the wrong type: " + qevapi::MaskedForLog(json));
    report(1058, "join meeting json parse error");
    return;
  }

  // Steps 3 and 4: forget the last meeting's documents and devices.
  if (auto* docs = qev::sdk::GetDocumentSeam()) {
    docs->StopAllDownloads();
    docs->ClearMeetingDocuments();
  } else {
    NoDocumentSeam("StopAll/ClearMeetingDocuments");
  }
  m_joinStartTime = std::chrono::steady_clock::now();
  DeviceSettings::Instance().ResetDevices();

  // Step 5: the log line never carries a token, password or key.
  if (read == qevapi::ReadResult::kNotJson) {
    API_LOG(error, " join description is not JSON: " + qevapi::MaskedForLog(json));
    report(1058, "join meeting json parse error");
  } else {
    API_LOG(info, " join description: " + qevapi::MaskedForLog(json));
  }
  ci->SetRecordStatus(0);
  ci->SetSelfRecording(false);

  // Step 6.
  if (!d.hasUserInfo) {
    API_LOG(error, " userInfo is not an object");
    report(1058, "join meeting json parse error: \"userInfo\"");
    return;
  }
  if (d.recordFlagStatus) ci->SetRecordFlagStatus(*d.recordFlagStatus);
  {
    JoinUserInfo user = d.user;
    user.wsUrl.clear();  // step 7 sets it
    ci->SetJoinUserInfo(user);
  }
  ci->SetLoginToken(d.loginToken);

  // Step 7.
  if (d.hasServerOptions) {
    ci->SetServerOptions(d.appId, d.domain);
    OrvoMeetEngine::GetInstance()->init(this, d.appId, d.domain);
    JoinUserInfo user = ci->GetJoinUserInfo();
    user.wsUrl = d.user.wsUrl;
    ci->SetJoinUserInfo(user);
    ci->SetBaseUrl(d.baseUrl);
  }

  // Step 8.
  JoinMeetingInfo meeting = d.meeting;
  if (d.hasJoinOptions) {
    if (d.beauty) {
      // The custom image is written first: the effect reads it when the background is set.
      if (d.beauty->backType == 2) SaveCustomBackground(d.beauty->dataUrl);
      SetVideoEffect(d.beauty->beautyNum, d.beauty->backType, d.beauty->imagePath);
    }
    ci->SetDualDisplay(d.dualDisplay);
    ci->SetDialType(d.dialType);
    ci->SetDialCode(d.dialCode);
    ci->SetSelfUserInfo(d.media);
    auto& devices = DeviceSettings::Instance();
    devices.SetVideoCaptureDevice(d.cameraIdDecoded);
    devices.SetAudioRecordDeviceId(d.micIdDecoded);
    devices.SetAudioPlayoutDeviceId(d.speakerIdDecoded);
    devices.SetMirror(d.mirror);
  }

  // Step 9.
  if (d.hasUIOptions) {
    if (d.voiceAlert) DeviceSettings::Instance().SetVoiceAlert(*d.voiceAlert);
    if (d.textAlert) DeviceSettings::Instance().SetTextAlert(*d.textAlert);
    ci->SetLanguage(meeting.language);
    ci->SetInviteFuncEnabled(d.inviteFuncEnabled);
    ci->SetAdvancedCtrlEnabled(d.advancedCtrlEnabled);
  }

  // Step 10.
  if (!d.hasMeetingOptions) {
    API_LOG(error, " meetingOptions is not an object");
    report(1058, "join meeting json parse error:\"meetingOption\"");
    return;
  }
  ci->SetHasScreenCode(d.hasScreenCode);
  if (d.waitingRoomEnabled) ci->SetWaitingRoomEnabled(*d.waitingRoomEnabled);
  if (meeting.lzFlag == 1) OrvoMeetEngine::GetInstance()->SetQuantumKey(ci->GetQuantumInfo().key);
  if (d.profileType) {
    ci->SetGlobalProfileType(*d.profileType);
    OrvoMeetEngine::GetInstance()->UpdateOrvoMaxSimulcastLayerNum();
  }
  ci->SetServerTimeStamp(d.serverTimeStamp);
  if (d.serverTimeBehind) {
    API_LOG(error, " error serverTimeStamp:" + std::to_string(d.serverTimeStamp) +
                       ", meetingBeginTime:" + meeting.meetBeginTime);
  }
  meeting.joinTick = GetTickCount64();
  ci->SetMeetingInfo(meeting);

  // Step 11.
  if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventInit, const_cast<char*>("init"));

  // Step 12.
  if (d.hasScreenCode) {
    InitMainMeetingWidget();
    if (m_pMeetinMainWidget) m_pMeetinMainWidget->SetWirelessScreenMode(true);
  } else {
    ShowMeetingEntryWidget(meeting.creatorName);
    InitMainMeetingWidget();
    if (m_pMeetinMainWidget) m_pMeetinMainWidget->SetWirelessScreenMode(false);
  }

  // Step 13.
  if (m_pDataReporter) {
    m_mediaJoinStartTime = std::chrono::steady_clock::now();
    m_meetingMetrics = std::make_shared<MeetingMetrics>();
    m_meetingMetrics->session = std::to_string(ci->GetNativeSessionValue());
    m_meetingMetrics->meetingId = ci->GetMeetingId();
    m_meetingMetrics->userId = std::to_string(ci->GetSelfUserId());
  }

  // Steps 14 and 15.
  InitSignal(meeting.openCamera, meeting.muteMic);
  MeetingJoinParam param;
  param.meetingNumber = meeting.meetingId;
  param.channelToken = meeting.joinToken;
  param.userId = StringToUInt64(d.user.nid);
  param.userName = d.user.nickname;
  OrvoMeetEngine::GetInstance()->joinMeeting(param);
}

void qevApiImpl::CheckJoinWhileInMeeting(const std::string& json) {
  Json::Value root;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  try {
    if (!r->parse(json.data(), json.data() + json.size(), &root, &errs) || !root.isObject()) return;
  } catch (const Json::Exception&) {  // nested too deep
    return;
  }
  const Json::Value& options = root["meetingOptions"];
  if (!options.isObject() || !options["cid"].isConvertibleTo(Json::stringValue)) return;
  const std::string cid = options["cid"].asString();
  if (cid == CommonInfo::GetInstance()->GetMeetingInfo().meetingId) return;
  TransMeetingNotification(options);
}

qevMeetingMainWidget* qevApiImpl::NewMainWidget(bool newMeeting) { return new qevMeetingMainWidget(newMeeting, m_pHostSink); }

void qevApiImpl::InitMainMeetingWidget() {
  if (!m_pMeetinMainWidget) {
    const std::string id = CommonInfo::GetInstance()->GetMeetingInfo().meetingId;
    const bool newMeeting = id != m_lastMeetingId;
    if (newMeeting) m_lastMeetingId = id;
    m_pMeetinMainWidget = NewMainWidget(newMeeting);
    m_pMeetinMainWidget->CreateMeetingMainWidget(this);
  }
  SetStatus(1, __LINE__);
}

void qevApiImpl::ShowMeetingEntryWidget(const std::string& creatorName) {
  if (m_pEntryWidget) {
    DestroyAndDeleteWindow(m_pEntryWidget);
    m_pEntryWidget = nullptr;
  }
  m_pEntryWidget = new qevMeetingEntryWidget(0, creatorName);
  m_pEntryWidget->SetTopic(Utf8ToUnicode(CommonInfo::GetInstance()->GetMeetingInfo().meetingName));
  if (!m_pEntryWidget->CreateEntryWindow()) {
    LOGE << "entry view has no window";
    DestroyAndDeleteWindow(m_pEntryWidget);
    m_pEntryWidget = nullptr;
  }
}

void qevApiImpl::InitSignal(bool openCamera, bool muteMic) {
  m_enableSignalLog = AppConfig::GetInstance().GetInt("enableSignalLog", 0) > 0;
  API_LOG(info, " openCamera:" + std::to_string(openCamera) + " muteMic:" + std::to_string(muteMic));
  Halvora::qevMeetingEngine::GetInstance()->Init(openCamera, muteMic);
}
void qevApiImpl::SetLanguage(const std::string& lang) { CommonInfo::GetInstance()->SetLanguage(lang); }
// ---- leaving ----

void qevApiImpl::OnUIExit(int endForAll) {
  if (m_pNotificationWindow) m_pNotificationWindow->HidePrompt();
  API_LOG(info, " endForAll:" + std::to_string(endForAll));
  Halvora::qevMeetingEngine::GetInstance()->Reset();
  SetStatus(4, __LINE__);
  m_endMeetingForAll = endForAll != 0;
  if (!OrvoMeetEngine::GetInstance()->leaveMeeting()) HandleMeetingClosed();
}

void qevApiImpl::OnUIExitWithSdkLeaveReason(int endForAll, int reason) {
  if (m_pNotificationWindow) m_pNotificationWindow->HidePrompt();
  API_LOG(info, " endForAll:" + std::to_string(endForAll) + " reason:" + std::to_string(reason));
  Halvora::qevMeetingEngine::GetInstance()->Reset();
  SetStatus(4, __LINE__);
  m_endMeetingForAll = endForAll != 0;
  if (!OrvoMeetEngine::GetInstance()->leaveMeeting()) HandleMeetingClosedWithReason(reason);
}

void qevApiImpl::DestroyMeetingWindows() {
  // The transfer prompt is owned by the meeting window: it goes first.
  if (m_pNotificationPromptWnd) {
    DestroyAndDeleteWindow(m_pNotificationPromptWnd);
    m_pNotificationPromptWnd = nullptr;
  }
  if (m_pMeetinMainWidget) {
    DestroyAndDeleteWindow(m_pMeetinMainWidget);
    m_pMeetinMainWidget = nullptr;
  }
}

void qevApiImpl::ClosedStep(int reason, bool withReason) {
  if (currentStatus == 3) {
    API_LOG(info, " the meeting-end countdown is running: it ends the meeting" +
                      (withReason ? " reason:" + std::to_string(reason) : std::string()));
    return;
  }
  if (auto* docs = qev::sdk::GetDocumentSeam()) {
    docs->StopAllDownloads();
    docs->ClearMeetingDocuments();
  } else {
    NoDocumentSeam("StopAll/ClearMeetingDocuments");
  }
  API_LOG(info, " currentStatus:" + std::to_string(currentStatus) + " endForAll:" + std::to_string(m_endMeetingForAll));
  auto* hub = Halvora::qevMeetingEngine::GetInstance();
  if (withReason) {
    if (m_endMeetingForAll) {
      hub->CloseMeeting();
      hub->LeaveMeetingWithReason(1);
    } else {
      hub->LeaveMeetingWithReason(reason);
    }
  } else if (m_endMeetingForAll) {
    hub->CloseMeeting();
  } else {
    hub->LeaveMeeting();
  }
  UiTaskDispatcher::Instance().ClearPending();
  DestroyMeetingWindows();
  OnLeaveMeeting(0);
}

void qevApiImpl::HandleMeetingClosed() { ClosedStep(0, false); }

int qevApiImpl::HandleMeetingClosedWithReason(int reason) {
  ClosedStep(reason, true);
  return 0;
}

void qevApiImpl::HandleMeetingConnecting() {
  SetStatus(1, __LINE__);
  if (m_pMeetinMainWidget)
    qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(30092), 3000, 0, 0);
}

void qevApiImpl::HandleMeetingConnected() {
  SetStatus(2, __LINE__);
  if (!m_pMeetinMainWidget) return;
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(30093), 3000, 0, 0);
  m_pMeetinMainWidget->RefreshParticipateLists();
}

void qevApiImpl::HandleMeetingEndByHost() {
  if (!m_pMeetinMainWidget) return;
  if (!CommonInfo::GetInstance()->IsHost())
    qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(30095), 3000, 0, 0);
  m_pMeetinMainWidget->StopSelfVideo();
}

std::string qevApiImpl::LangUtf8(int id) const { return UnicodeToUtf8(CommonInfo::GetInstance()->GetLangText(id)); }

void qevApiImpl::HandleMeetingError(int code) {
  API_LOG(info, " code:" + std::to_string(code));
  if (!m_pMeetinMainWidget) return;
  auto ci = CommonInfo::GetInstance();
  if (ci->IsStatsLogInited()) ci->AddStatsEventInt("error", "orvo_error_code", code);
  if (!m_pHostSink) return;
  const bool atom = ci->IsAtomSdkMode() == 1;
  switch (code) {
    case -104: {
      const bool changed = currentStatus != 6;
      if (changed) {
        SetStatus(6, __LINE__);
        m_pMeetinMainWidget->OnKickOff();
      }
      std::string text = LangUtf8(30108);
      m_pHostSink->OnMeetingEvent(kQevEventKickedOff, text.data());
      if (atom) m_pHostSink->OnError(-104, text.c_str());
      break;
    }
    case -301:
      SetStatus(5, __LINE__);
      m_pMeetinMainWidget->ExitMeeting(7);
      if (atom) m_pHostSink->OnError(-301, LangUtf8(30109).c_str());
      break;
    case -152:
      m_pMeetinMainWidget->ExitMeeting(8);
      if (atom) m_pHostSink->OnError(-152, LangUtf8(30110).c_str());
      break;
    case -103:
      if (currentStatus == 3) return;
      m_pMeetinMainWidget->ExitMeeting(8);
      if (atom) m_pHostSink->OnError(-103, LangUtf8(30026).c_str());
      break;
    default: {
      SetStatus(5, __LINE__);
      m_pMeetinMainWidget->ExitMeeting(8);
      if (code != -151) {
        std::string text = UnicodeToUtf8(qev::FormatPattern(ci->GetLangText(30112), {static_cast<int64_t>(code)}));
        if (text.size() > 259) text.resize(259);
        m_pHostSink->OnError(code, text.c_str());
      }
      break;
    }
  }
  // The window's exit may already have finished the leave (the engine had nothing to leave):
  // the host hears of it once.
  if (!m_pMeetinMainWidget) return;
  if (m_pEntryWidget) {
    DestroyAndDeleteWindow(m_pEntryWidget);
    m_pEntryWidget = nullptr;
  }
  DestroyMeetingWindows();
  OnLeaveMeeting(0);
}

void qevApiImpl::OnLeaveMeeting(int) {
  auto ci = CommonInfo::GetInstance();
  const uint64_t joinTick = ci->GetMeetingInfo().joinTick;
  const uint64_t seconds = (GetTickCount64() - joinTick) / 1000;
  if (ci->IsStatsLogInited())
    ci->AddStatsEventInt("leave_meeting", "join_meeting_duration_sec",
                         static_cast<int32_t>(std::min<uint64_t>(seconds, 2147483647u)));
  SetStatus(5, __LINE__);
  if (m_pEntryWidget) {
    DestroyAndDeleteWindow(m_pEntryWidget);
    m_pEntryWidget = nullptr;
  }
  // Deferred member tasks belong to the meeting that ended.
  m_uiTaskList.clear();
  // The meeting's signalling session ends with it; the next join opens its own.
  Halvora::qevMeetingEngine::GetInstance()->CloseSession();
  if (m_pHostSink) {
    m_pHostSink->OnLeaveMeeting();
    if (!m_pendingDispatchText.empty()) {
      API_LOG(info, " notify dispatch result when meeting leaved");
      m_pendingDispatchText.clear();
      m_pHostSink->OnMeetingEvent(kQevEventLeftForDispatch, nullptr);
    } else if (!m_pendingRejoinText.empty()) {
      API_LOG(info, " begin rejoin meeting");
      m_pHostSink->OnMeetingEvent(kQevEventLeftForRejoin, m_pendingRejoinText.data());
      m_pendingRejoinText.clear();
    } else if (!m_pendingDetailText.empty()) {
      API_LOG(info, " begin goto detail");
      m_pHostSink->OnMeetingEvent(kQevEventLeftForDetail, m_pendingDetailText.data());
      m_pendingDetailText.clear();
    }
  }
  SubscribeUIMessages();
  if (m_joinAfterLeave) {
    std::string json = std::move(*m_joinAfterLeave);
    m_joinAfterLeave.reset();
    JoinMeeting(json);
  }
}

// ---- entering ----

void qevApiImpl::ReadyEntryMeeting() {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->EntryMeeting();
  OnJoinedMeeting();
}

void qevApiImpl::OnJoinedMeeting() {
  SetStatus(2, __LINE__);
  if (m_pHostSink) {
    m_pHostSink->OnJoinedMeeting();
    m_pHostSink->OnMeetingEvent(kQevEventJoined, nullptr);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_joinStartTime);
  API_LOG(info, " use time:" + std::to_string(ms.count()) + "ms");
  if (m_pMeetinMainWidget) {
    if (CommonInfo::GetInstance()->GetMeetingInfo().windowMaximize) {
      m_pMeetinMainWidget->ShowMaximizedAfterJoin();
    } else {
      m_pMeetinMainWidget->ShowAfterJoin(true);
    }
  }
  auto ci = CommonInfo::GetInstance();
  if (ci->IsStatsLogInited()) ci->AddStatsEventInt("join_meeting_result", "join_meeting_result_code", 0);
}

void qevApiImpl::Connect2Signal() {
  m_mediaJoinStartTime = std::chrono::steady_clock::now();
  auto ci = CommonInfo::GetInstance();
  const JoinUserInfo user = ci->GetJoinUserInfo();
  const std::string meetingId = ci->GetMeetingInfo().meetingId;
  // The signalling token goes only over TLS.
  if (user.wsUrl.rfind("wss://", 0) != 0) {
    API_LOG(error, " refused signalling address (not wss://): " + user.wsUrl + " meetingId:" + meetingId);
    OnConnectedStateChanged(-1, std::string());
    return;
  }
  API_LOG(info, " meetingId:" + meetingId + " nid:" + user.nid + " url:" + user.wsUrl);
  Halvora::qevMeetingEngine::GetInstance()->Connect2WSS(meetingId.c_str(), user.nid.c_str(), user.wsUrl.c_str(),
                                                        user.token.c_str());
}

void qevApiImpl::onMeetingStateChanged(int state, int result) {
  auto ci = CommonInfo::GetInstance();
  API_LOG(info, " state:" + std::to_string(state) + " result:" + std::to_string(result) + " meetingId:" +
                    ci->GetMeetingId() + " hostId:" + std::to_string(ci->GetHostId()));
  switch (state) {
    case 2:
      if (m_meetingMetrics) {
        m_meetingMetrics->mediaJoinResult = result;
        m_meetingMetrics->mediaJoinDurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - m_mediaJoinStartTime)
                                                    .count();
      }
      Connect2Signal();
      break;
    case 3:
      API_LOG(info, " locked by the host");
      break;
    case 4:
      API_LOG(info, " unlocked by the host");
      break;
    case 5:
      HandleMeetingConnecting();
      break;
    case 6:
      HandleMeetingConnected();
      break;
    case 7:
      if (ci->IsStatsLogInited()) {
        if (currentStatus == 1) {
          ci->AddStatsEventInt("join_meeting_result", "join_meeting_result_code", result);
          if (m_meetingMetrics) {
            m_meetingMetrics->mediaJoinResult = result;
            m_meetingMetrics->mediaJoinDurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - m_mediaJoinStartTime)
                                                        .count();
            RecordJoinMetrics();
          }
        } else {
          ci->AddStatsEventInt("error", "orvo_error_code", result);
        }
      }
      HandleMeetingError(result);
      break;
    case 8:
      if (result == -151 && m_pMeetinMainWidget && currentStatus != 3 && ci->GetShareTipFlag() != 1) {
        if (!m_pMeetinMainWidget->MeetingEnd()) SetStatus(3, __LINE__);
      }
      if (m_pEntryWidget) {
        DestroyAndDeleteWindow(m_pEntryWidget);
        m_pEntryWidget = nullptr;
      }
      HandleMeetingClosedWithReason(99);
      break;
    default:
      break;
  }
}

void qevApiImpl::onAuthFailure(int result) {
  if (!m_pMeetinMainWidget) return;
  SetStatus(5, __LINE__);
  std::string text =
      UnicodeToUtf8(qev::FormatPattern(CommonInfo::GetInstance()->GetLangText(30112), {static_cast<int64_t>(result)}));
  if (text.size() > 259) text.resize(259);
  if (m_pHostSink) m_pHostSink->OnError(result, text.c_str());
}

void qevApiImpl::OnConnectedStateChanged(int state, std::string message) {
  if (m_meetingMetrics) {
    m_meetingMetrics->connectElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - m_mediaJoinStartTime)
                                             .count();
    m_meetingMetrics->connectState = state;
    m_meetingMetrics->message = message;
  }
  API_LOG(info, " state:" + std::to_string(state) + " message:" + message);
  auto ci = CommonInfo::GetInstance();
  if (state != 0 && m_pEntryWidget) {
    DestroyAndDeleteWindow(m_pEntryWidget);
    m_pEntryWidget = nullptr;
  }
  switch (state) {
    case 0:
      if (m_pMeetinMainWidget) {
        ReadyEntryMeeting();
        qevUIMsgCenter::GetInstance().SendMsg(132214, nullptr, 0, true, 0);
      } else {
        // The user left while connecting: the join is no longer wanted.
        Halvora::qevMeetingEngine::GetInstance()->LeaveMeeting();
      }
      break;
    case 1003:
      if (m_pMeetinMainWidget) {
        m_pMeetinMainWidget->RejectByServer();
        if (m_pHostSink) m_pHostSink->OnError(1003, message.c_str());
      }
      break;
    case 2001:
      if (m_pMeetinMainWidget) m_pMeetinMainWidget->RemovedByHost();
      break;
    case 2002:
      if (currentStatus == 4) return;
      if (m_pMeetinMainWidget) {
        if (!m_pMeetinMainWidget->MeetingEnd()) SetStatus(3, __LINE__);
      } else {
        API_LOG(info, " had receive meeting closed message, but mainwidget is null");
      }
      break;
    case 2003:
      SetStatus(4, __LINE__);
      if (m_pMeetinMainWidget) m_pMeetinMainWidget->AutoMeetingEnd();
      break;
    case 2004:
      if (m_pMeetinMainWidget) {
        SetStatus(6, __LINE__);
        m_pMeetinMainWidget->OnKickOff();
        if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventKickedOff, message.data());
      }
      if (ci->IsAtomSdkMode() == 1 && m_pHostSink) m_pHostSink->OnError(2004, "was kicked off from other device");
      break;
    case 2006: {
      std::string nickname = ci->GetSelfUserInfo().nickname;
      if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventWaitingRoom, nickname.data());
      if (m_pMeetinMainWidget) m_pMeetinMainWidget->RemoveToWaitingroom();
      break;
    }
    case 2009: {
      Json::Value j;
      Json::CharReaderBuilder b;
      std::unique_ptr<Json::CharReader> r(b.newCharReader());
      std::string errs;
      bool parsed = false;
      try {
        parsed = r->parse(message.data(), message.data() + message.size(), &j, &errs) && j.isObject();
      } catch (const Json::Exception&) {  // nested too deep
      }
      if (m_pMeetinMainWidget && parsed && j["meetingMode"].isInt() && j["meetingMode"].asInt() == 1 &&
          j.isMember("nid") && j.isMember("name") && j["nid"].isConvertibleTo(Json::stringValue)) {
        const long long nid = std::strtoll(j["nid"].asString().c_str(), nullptr, 10);
        if (static_cast<uint64_t>(nid) == ci->GetSelfUserId()) {
          m_pMeetinMainWidget->ExitMeeting(1);
        } else if (m_pMeetinMainWidget) {
          m_pMeetinMainWidget->OnOtherSideEndWirelessCast();
        }
        SetStatus(5, __LINE__);
        return;
      }
      OnConnectedStateChanged(2002, message);
      return;
    }
    default: {
      if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnOtherConnectionState(state, message);
      if (m_pHostSink) {
        std::string text = UnicodeToUtf8(qev::FormatPattern(ci->GetLangText(30112), {static_cast<int64_t>(state)}));
        if (text.size() > 259) text.resize(259);
        m_pHostSink->OnError(state, text.c_str());
      }
      break;
    }
  }
  if (m_meetingMetrics) RecordJoinMetrics();
}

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
  switch (id) {
    case AudioEndpointVolumeMonitor::kMsgRenderVolume:
    case AudioEndpointVolumeMonitor::kMsgCaptureVolume: {
      // The device text is ours on every path, reported or not.
      std::unique_ptr<wchar_t[]> device(static_cast<wchar_t*>(payload));
      const auto* volume = reinterpret_cast<const float*>(value);
      if (!device || !volume || !m_pHostSink) return;
      const int level = static_cast<int>(*volume * 100.0);
      if (level < 0) return;
      if (id == AudioEndpointVolumeMonitor::kMsgRenderVolume) {
        ReportPlayoutVolume(device.get(), static_cast<float>(level), true);
      } else {
        ReportRecordVolume(device.get(), static_cast<float>(level), true);
      }
      return;
    }
    case 132278: {
      if (m_uiTaskList.empty()) return;
      auto task = std::move(m_uiTaskList.front());
      m_uiTaskList.pop_front();
      task();
      if (!m_uiTaskList.empty()) qevUIMsgCenter::GetInstance().SendMsg(132278, nullptr, 0, false, 100);
      return;
    }
    case 132338:
      if (m_pMeetinMainWidget) m_pMeetinMainWidget->ExitMeeting(6);
      return;
    case 134657:
      if (m_pHostSink) m_pHostSink->OnToolbarRequest();
      return;
    case 134658:
      if (m_pHostSink) m_pHostSink->OnMeetingControlRequest();
      return;
    case 197639: {
      // The notification window sends the address of its std::string.
      std::string text = payload ? *static_cast<const std::string*>(payload) : std::string();
      API_LOG(info, " goto detail " + std::to_string(value));
      if (!m_pHostSink) {
        API_LOG(error, " no observer object");
        return;
      }
      if (value == 1 && CommonInfo::GetInstance()->IsHost()) {
        m_pendingDetailText = text;
        if (m_pMeetinMainWidget) m_pMeetinMainWidget->ShowEndMeetingWidget(true);
      } else if (value == 1) {
        if (m_pMeetinMainWidget) m_pMeetinMainWidget->ExitMeeting(1);
        if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventLeftForDetail, text.data());
      } else {
        m_pHostSink->OnMeetingEvent(kQevEventLeftNoWindow, nullptr);
        m_pHostSink->OnMeetingEvent(kQevEventLeftForDetail, text.data());
      }
      return;
    }
    case 197640: {
      // The notification window sends the address of its std::string.
      std::string text = payload ? *static_cast<const std::string*>(payload) : std::string();
      API_LOG(info, " join meeting " + std::to_string(value));
      if (value == 1) {
        m_pendingRejoinText = text;
        if (CommonInfo::GetInstance()->IsHost()) {
          if (m_pMeetinMainWidget) m_pMeetinMainWidget->ShowEndMeetingWidget(true);
        } else if (m_pMeetinMainWidget) {
          m_pMeetinMainWidget->ExitMeeting(1);
        }
      } else if (currentStatus == 4) {
        m_pendingRejoinText = text;
      } else if (m_pHostSink) {
        m_pHostSink->OnMeetingEvent(kQevEventLeftNoWindow, nullptr);
        m_pHostSink->OnMeetingEvent(kQevEventLeftForRejoin, text.data());
      }
      return;
    }
    case 197641:
      m_pendingRejoinText.clear();
      m_pendingDetailText.clear();
      return;
    case 132345:
    case 132346: {
      if (m_pMeetinMainWidget) m_pMeetinMainWidget->ExitMeeting(1);
      if (m_pHostSink) m_pHostSink->OnError(-101, LangUtf8(id == 132345 ? 636 : 637).c_str());
      return;
    }
    default:
      return;
  }
}


