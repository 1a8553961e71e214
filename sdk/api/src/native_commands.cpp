// The host's named commands (InvokeNativeCmd) and the small entry points they share with the
// exports. UI thread only; "meeting_scheduling" runs a nested loop (the prompt), so it reads the
// status again afterwards and keeps ReleaseSDK away while it runs.
#include <json/json.h>

#include <cctype>
#include <cstring>
#include <fstream>

#include "helpers/text.h"
#include "helpers/window.h"
#include "qevbeauty/beauty_effect_worker.h"
#include "json_args.h"
#include "qevapi/qev_api_impl.h"
#include "qevframe/notification.h"
#include "qevgallery/scheduler_prompt.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"
#include "qevsdk/data_reporter.h"
#include "qevsdk/file_downloader.h"
#include "qevsdk/notify_message_manager.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/qev_audio_controller.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/qev_video_controller.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/sdk_seams.h"
#include "qevsdk/sys_info.h"
#include "qevsdk/ui_task_dispatcher.h"

#define API_LOG(sev, text) ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

namespace {

// JSON null (or a text that does not parse) counts as not parsed.
bool ParseParam(const void* param, Json::Value& out) {
  return param && qevapi::ParseHostJson(static_cast<const char*>(param), out) && !out.isNull();
}

std::string ParamText(const void* param) { return param ? std::string(static_cast<const char*>(param)) : std::string(); }

// Logs a field of the wrong type; the command then answers as for a text that does not parse.
bool WrongType(const qevapi::JsonArgs& a, const char* where) {
  if (a.ok()) return false;
  ::qevlog::WriteStructured(::qevlog::error, where, __LINE__, std::string(" wrong type of field ") + a.failed());
  return true;
}

// The host record of "save_local_file_info": two strings of the shared string type.
struct SavedFileRecord {
  std::string description;
  std::string localPath;
};

}  // namespace

int qevApiImpl::InvokeNativeCmd(const std::string& cmd, void* param) {
  API_LOG(info, " cmd:" + cmd + " currentStatus:" + std::to_string(currentStatus));
  auto ci = CommonInfo::GetInstance();
  IQevDocumentSeam* docs = qev::sdk::GetDocumentSeam();

  if (cmd == "meeting_scheduling") return MeetingScheduling(param);
  if (cmd == "notify_opendoc") {
    if (docs) docs->OpenFile(ParamText(param));
    return 0;
  }
  if (cmd == "notify_doclist_opened") {
    if (docs) docs->NotifyOpenDocList(ParamText(param));
    return 0;
  }
  if (cmd == "notify_doc_deleted") {
    Json::Value v;
    if (!ParseParam(param, v) || !v.isObject()) {
      API_LOG(error, " parse param error");
      return 0;
    }
    qevapi::JsonArgs a(v);
    const std::string code = a.Str("doc_code");
    if (WrongType(a, __PRETTY_FUNCTION__)) return 0;
    if (docs) docs->DeleteDocumentInfo(code);
    return 0;
  }
  if (cmd == "notify_invite_notification" || cmd == "notify_record_notification" ||
      cmd == "notify_meetingupdate_notification" || cmd == "notify_transfer_reminder") {
    qevNotificationWindow* w = GetNotificationWindow();
    if (!w) return 0;
    const std::string text = ParamText(param);
    bool added = false;
    if (cmd == "notify_invite_notification")
      added = w->AddInviteNotification(text, GetMeetingIdWhileInMeeting());
    else if (cmd == "notify_record_notification")
      added = w->AddRecordCompleteNotification(text);
    else if (cmd == "notify_meetingupdate_notification")
      added = w->AddMeetingUpdateNotification(text, GetMeetingIdWhileInMeeting());
    else
      added = w->AddMeetingTransferReminderNotification(text);
    if (added) ShowNotificationWindow();
    return 0;
  }
  if (cmd == "save_local_file_info") {
    if (param && docs) {
      const auto* rec = static_cast<const SavedFileRecord*>(param);
      docs->UploadFileHadSaved(rec->localPath, rec->description);
    }
    return 0;
  }
  if (cmd == "notify_doc_configinfo") return DocConfigInfo(param);
  if (cmd == "notify_leave_meeting") {
    if (m_pMeetinMainWidget) {
      m_pMeetinMainWidget->RestoreFromMinView();
      m_pMeetinMainWidget->ShowEndMeetingWidget(true);
    } else {
      API_LOG(warning, " no meeting window");
    }
    return 0;
  }
  if (cmd == "get_is_in_meeting") return currentStatus == 1 || currentStatus == 2 ? 0 : 1;
  if (cmd == "notify_show_meeting_widget") {
    if (m_pMeetinMainWidget && ::IsWindow(m_pMeetinMainWidget->GetHWND())) {
      HWND h = m_pMeetinMainWidget->GetHWND();
      m_pMeetinMainWidget->PrepareShow();
      if (::IsIconic(h)) ::PostMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
      ::ShowWindow(h, SW_SHOW);
      ForceForegroundWindow(h, true);
    }
    return 0;
  }
  if (cmd == "beginQuestionFeedBack") {
    ci->SetQuestionFeedback(true);
    return 0;
  }
  if (cmd == "endQuestionFeedBack") {
    ci->SetQuestionFeedback(false);
    if (InvokeNativeCmd("get_is_in_meeting", nullptr) != 0) return 0;
    Json::Value v;
    if (!ParseParam(param, v) || !v.isObject()) return 0;
    qevapi::JsonArgs a(v);
    const unsigned code = a.UInt("code");
    if (WrongType(a, __PRETTY_FUNCTION__)) return 0;
    const int id = code == 512 ? 20180 : 20181;
    qevNotifyMessageManager::GetInstance()->ShowMessage(ci->GetLangText(id), 1000, 0, 0);
    return 0;
  }
  if (cmd == "perf_data_report") {
    // The processor load is measured between two reports (the first: since the first report).
    static CpuUsageSampler sampler;
    const PerfValues v = GetPerfValues(sampler);
    ci->ReportPerfData({v.appCpu, v.totalCpu, v.appMemory, v.totalMemory, v.totalGpu, v.batteryLeft});
    return 0;
  }
  if (cmd == "set_quantum_info") {
    ci->SetQuantumInfo(1, ParamText(param));
    return 0;
  }
  if (cmd == "setProxyInfo") {
    SetProxyInfo(ParamText(param));
    ci->CloseStatsLog();
    return 0;
  }
  if (cmd == "clearProxyInfo") {
    ci->SetProxyInfo(std::make_shared<ProxyInfo>());
    return 0;
  }
  if (cmd == "shutdownTRACEKIT") {
    ci->CloseStatsLog();
    return 0;
  }
  if (cmd == "setGpuDoNotSupportWhiteBoard") {
    ci->SetGpuNoWhiteboard(true);
    return 0;
  }
  return 0;
}

int qevApiImpl::MeetingScheduling(void* param) {
  Json::Value v;
  if (!ParseParam(param, v) || !v.isObject()) {
    API_LOG(error, " parse param error");
    return 2;
  }
  qevapi::JsonArgs a(v);
  const int64_t hwnd = a.Int64("hwnd");
  const std::string cid = a.Str("cid"), dispatcher = a.Str("dispatcher_name"), meeting = a.Str("meeting_name");
  const int dialDuration = a.Int("dialDuration");
  if (WrongType(a, __PRETTY_FUNCTION__)) return 2;
  HWND owner = reinterpret_cast<HWND>(static_cast<intptr_t>(hwnd));
  // A handle the host made up owns nothing.
  if (owner && !::IsWindow(owner)) owner = nullptr;
  HWND restoreTarget = owner;
  bool inMeeting = false;
  if (m_pMeetinMainWidget && ::IsWindow(m_pMeetinMainWidget->GetHWND())) {
    owner = m_pMeetinMainWidget->GetVideoViewHwnd();
    restoreTarget = m_pMeetinMainWidget->GetHWND();
    inMeeting = currentStatus != 4;
    if (!inMeeting) API_LOG(info, " meeting is leaving");
  }
  if (inMeeting && cid == CommonInfo::GetInstance()->GetMeetingId()) {
    API_LOG(info, " had enter dispatch meeting:" + cid);
    return 1;
  }
  if (restoreTarget && ::IsIconic(restoreTarget)) {
    API_LOG(info, " restore the minimised window");
    ForceForegroundWindow(restoreTarget, false);
  }
  if (const SchedulerPromptRunner& run = GetSchedulerPromptRunner()) {
    if (inMeeting) m_pMeetinMainWidget->EnableMeetingWindows(false);
    ++m_modalCommands;
    run(owner, restoreTarget, dispatcher, meeting, dialDuration);
    --m_modalCommands;
  } else {
    API_LOG(warning, " no dispatch prompt registered, not shown");
  }
  if (currentStatus == 4) {
    API_LOG(info, " meeting is leaving, need to wait");
    return 2;
  }
  if (inMeeting && m_pMeetinMainWidget) {
    API_LOG(info, " notify to exit meeting");
    m_pendingDispatchText = cid;
    m_pMeetinMainWidget->ExitMeeting(1);
    return 2;
  }
  if (inMeeting) return 2;
  return 0;
}

int qevApiImpl::DocConfigInfo(void* param) {
  Json::Value v;
  if (!ParseParam(param, v) || !v.isObject()) {
    API_LOG(error, " parse param error");
    return 0;
  }
  auto ci = CommonInfo::GetInstance();
  qevapi::JsonArgs a(v);
  const std::string url = a.Str("baseUrl"), token = a.Str("token");
  const int metrics = a.Int("enabledMetricsFlag");
  if (WrongType(a, __PRETTY_FUNCTION__)) return 0;
  if (a.Has("baseUrl")) {
    if (url.empty()) {
      API_LOG(error, " base url is null");
      return 0;
    }
    const std::string before = ci->GetBaseUrl();
    ci->SetBaseUrl(url);
    // The login token was given for the old host: it goes with it, unless this call brings the
    // new host's own (set below).
    if (!before.empty() && !SameOrigin(before, ci->GetBaseUrl())) ci->SetLoginToken("");
  }
  if (a.Has("token")) {
    if (token.empty()) {
      API_LOG(error, " token is null");
      return 0;
    }
    ci->SetLoginToken(token);
  }
  if (a.Has("enabledMetricsFlag")) {
    if (metrics == 1) {
      if (!m_pDataReporter) {
        m_pDataReporter = std::make_unique<DataReporter>(this);
        m_pDataReporter->Start(std::to_string(ci->GetNativeSessionValue()), ci->GetMeetingId());
        API_LOG(info, " metrics reporter started");
      }
    } else if (m_pDataReporter) {
      m_pDataReporter->Stop();
      // The reporter drops what its loop has not run when it goes: the last batch first.
      m_pDataReporter->Flush();
      m_pDataReporter.reset();
      API_LOG(info, " metrics reporter stopped");
    }
  }
  return 0;
}

void qevApiImpl::ShowNotificationWindow() {
  if (!m_pNotificationWindow) return;
  HWND h = m_pNotificationWindow->GetHWND();
  ::SetForegroundWindow(h);
  ::BringWindowToTop(h);
  ::ShowWindow(h, SW_SHOW);
}

void qevApiImpl::NotifyHost(const std::string& text) {
  // The reporter's loop calls this: the host hears its batch on the UI thread, as every event.
  UiTaskDispatcher::Instance().Post([this, alive = std::weak_ptr<void>(m_alive), text] {
    if (alive.expired()) return;
    if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventMetrics, const_cast<char*>(text.c_str()));
  });
}

void qevApiImpl::SetProxyInfo(const std::string& text) {
  Json::Value v;
  Json::Reader reader(Json::Features::all());
  bool parsed = false;
  try {
    parsed = reader.parse(text, v, false);
  } catch (const Json::Exception&) {  // nested too deep
    v = Json::Value();
  }
  if (!parsed || v.isNull()) {
    // The text may hold the proxy's password: only the reader's complaint is logged.
    API_LOG(error, " parse param error," + reader.getFormattedErrorMessages());
    return;
  }
  auto p = std::make_shared<ProxyInfo>();
  qevapi::JsonArgs a(v);
  p->ip = a.Str("ip");
  p->port = a.Str("port");
  p->username = a.Str("username");
  p->password = a.Str("password");
  p->type = a.Str("type");
  // Only the field's name is logged; the settings stay as they were.
  if (WrongType(a, __PRETTY_FUNCTION__)) return;
  CommonInfo::GetInstance()->SetProxyInfo(p);
}

// ---- video effect ----

namespace {

// Standard alphabet, '=' padding; CR and LF skipped; decoding stops at the first other byte.
std::string DecodeBase64(const std::string& in) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    if (c == '\r' || c == '\n') continue;
    const int v = value(c);
    if (v < 0) break;  // '=' or a stray byte ends the data
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// A preset background is a plain name: no separators, no dots, nothing that leaves its folder.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

bool Readable(const std::string& path) { return std::ifstream(path, std::ios::binary).is_open(); }

}  // namespace

int qevApiImpl::SaveCustomBackground(const std::string& url) {
  const size_t at = url.find("base64,");
  if (url.empty() || at == std::string::npos) return 0;
  const std::string data = DecodeBase64(url.substr(at + 7));
  std::ofstream out(GetModuleDirectory(false) + m_customBackgroundPath, std::ios::binary | std::ios::trunc);
  if (out.is_open()) out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return 0;
}

int qevApiImpl::SetVideoEffect(int beautyNum, int backType, const std::string& img) {
  BeautyEffectWorker* worker = CommonInfo::GetInstance()->GetBeautyEffectWorker();
  if (!worker) return 0;
  if (!worker->isActive()) worker->start(1280, 720);
  if (!worker->isActive()) return 0;
  API_LOG(info, " beautyNum: " + std::to_string(beautyNum) + " backType: " + std::to_string(backType));
  worker->setBeautyLevel(static_cast<float>(beautyNum / 100.0));
  if (backType == 1) {
    if (!IsPlainName(img)) {
      API_LOG(error, " background preset is not a plain name, background unchanged");
      return 0;
    }
    const std::string path = GetModuleDirectory(false) + "resource/backgroundImage/" + img + ".png";
    if (!Readable(path) && path.find("bokeh.png") == std::string::npos)
      API_LOG(info, " UpdateMattingSetting backType[1] file not exit, file path: " + path);
    worker->setBackgroundImage(path);
  } else if (backType == 2) {
    const std::string path = GetModuleDirectory(false) + m_customBackgroundPath;
    if (!Readable(path)) API_LOG(info, " UpdateMattingSetting backType[2] file not exit, file path: " + path);
    worker->setBackgroundImage(path);
  } else {
    worker->setBackgroundImage("");
  }
  return 0;
}

// ---- window and media entry points ----

int qevApiImpl::WirelessScreen(const std::string& json) {
  JoinMeeting(json);
  if (!m_pMeetinMainWidget) return -1;
  m_pMeetinMainWidget->SetWirelessScreenMode(true);
  return 0;
}

int qevApiImpl::PopupMeetingWidget() { return m_pMeetinMainWidget ? m_pMeetinMainWidget->PopupMeetingWidget() : 2; }

int qevApiImpl::OpenAudio() {
  API_LOG(info, "");
  if (!m_pMeetinMainWidget) return 1;
  m_pMeetinMainWidget->onDoChangeAudioState(false);
  return 0;
}

int qevApiImpl::OpenMicrophone() {
  API_LOG(info, "");
  if (OrvoMeetEngine::GetInstance()->unmuteMicrophone()) {
    if (auto* audio = Halvora::qevMeetingEngine::GetInstance()->GetAudioController()) audio->UploadMicrophoneStatus("open");
  }
  return 0;
}

int qevApiImpl::OpenVideo(int value) {
  API_LOG(info, " value:" + std::to_string(value));
  if (!m_pMeetinMainWidget) return 1;
  m_pMeetinMainWidget->onDoChangeVideoState(false);
  if (auto* video = Halvora::qevMeetingEngine::GetInstance()->GetVideoController()) video->uploadCameraStatus("open", value);
  return 0;
}

void qevApiImpl::SetSelfUserFlag(bool flag) {
  auto ci = CommonInfo::GetInstance();
  JoinMediaOptions self = ci->GetSelfUserInfo();
  self.selfFlag = flag;
  ci->SetSelfUserInfo(self);
}
