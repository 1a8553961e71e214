// The wrapper object: instance, lifecycle and meeting-level requests.
#include <string.h>

#include <charconv>

#include "engine_internal.h"

using namespace qevengine;

std::map<uint64_t, qevVirtualSink*>& g_mapUserID2VirtualSink = *new std::map<uint64_t, qevVirtualSink*>();

namespace {

// A decimal port text that names a 16-bit port; anything else (letters, more than 65535) is 0,
// since a wrapped value would name another port.
uint16_t ParsePort(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end || value > 65535) return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace

OrvoMeetEngine* OrvoMeetEngine::GetInstance() {
  static OrvoMeetEngine instance;
  return &instance;
}

OrvoMeetEngine::OrvoMeetEngine() {
  // What the engine threads reach through this object must outlive it at exit: statics made
  // while this one is constructed are destroyed after it.
  CommonInfo::GetInstance();
  qevlog::CurrentFile();
  UiTaskDispatcher::Instance();
  m_meeting = createOrvoMeeting();
  m_inMeeting = false;
}

OrvoMeetEngine::~OrvoMeetEngine() {
  // Process exit without uninit: stop the core's threads before this object goes away. The
  // callbacks go first, so no engine thread reaches the wrapper (or the log) during the teardown.
  orvortc::OrvoMeeting* meeting = m_meeting;
  if (!meeting) return;
  m_viewController = nullptr;
  m_meeting = nullptr;
  meeting->setCallback(nullptr);
  if (auto* a = meeting->getAudio()) {
    a->setCallback(nullptr);
    a->setAudioIndicator(nullptr);
  }
  if (auto* v = meeting->getVideo()) v->setCallback(nullptr);
  if (auto* s = meeting->getSharing()) {
    s->setCallback(nullptr);
    s->setScreenCaptureObserver(nullptr);
  }
  if (auto* r = meeting->getRole()) r->setCallback(nullptr);
  if (auto* m = meeting->getMessage()) m->setCallback(nullptr);
  meeting->setMediaStatsObserver(nullptr);
  if (meeting->getMeetingState() != orvortc::kMeetingStateIdle) meeting->leave();
  meeting->destroy();
}

void OrvoMeetEngine::FillHooks(qev::sdk::Hooks& hooks) {
  hooks.setAudioRecordDevice = [](const std::string& id) {
    GetInstance()->setAudioRecordDevice(id);
    return 0;
  };
  hooks.setAudioPlayoutDevice = [](const std::string& id) {
    GetInstance()->setAudioPlayoutDevice(id);
    return 0;
  };
  hooks.setVideoCaptureDevice = [](int streamId, const std::string& id) {
    GetInstance()->setVideoCaptureDevice(streamId, id);
    return 0;
  };
  hooks.inMeeting = [] { return GetInstance()->IsJoined(); };
  hooks.meeting = [] { return GetInstance()->GetMeeting(); };
}

void OrvoMeetEngine::registerCallbacks() {
  m_meeting->setCallback(static_cast<orvortc::OrvoMeeting::Callback*>(this));
  if (auto* a = m_meeting->getAudio()) a->setCallback(static_cast<orvortc::OrvoAudio::Callback*>(this));
  if (auto* v = m_meeting->getVideo()) v->setCallback(static_cast<orvortc::OrvoVideo::Callback*>(this));
  if (auto* s = m_meeting->getSharing()) s->setCallback(static_cast<orvortc::OrvoSharing::Callback*>(this));
  if (auto* r = m_meeting->getRole()) r->setCallback(static_cast<orvortc::OrvoRole::Callback*>(this));
  m_meeting->setMediaStatsObserver(static_cast<orvortc::MeetingStatsObserver*>(this));
  if (auto* m = m_meeting->getMessage()) m->setCallback(static_cast<orvortc::OrvoMessage::Callback*>(this));
}

int OrvoMeetEngine::setOption(int option, int32_t value) { return m_meeting->setOption(option, &value, sizeof value); }

int OrvoMeetEngine::init(RtcViewController* viewController, const std::string& appId, const std::string& serverUrl) {
  const char* version = getOrvoMeetVersion();
  if (!m_meeting) m_meeting = createOrvoMeeting();
  LOGI << "orvo version:" << (version ? version : "");
  m_viewController = viewController;
  if (!m_meeting) return kEngineFailed;
  registerCallbacks();

  orvortc::OrvoMeetingInitConfig cfg{};
  cfg.appId = appId.c_str();
  cfg.serverUrl = serverUrl.c_str();
  cfg.metricsServer = nullptr;
  cfg.settingA = 1;
  cfg.settingB = 0;
  cfg.settingC = 0;
  std::shared_ptr<ProxyInfo> proxy = CommonInfo::GetInstance()->GetProxyInfo();
  if (proxy) {
    LOGI << "proxy info:" << proxy->ip << "," << proxy->port << "," << proxy->type;
    cfg.proxyHost = proxy->ip.c_str();
    if (!proxy->port.empty()) cfg.proxyPort = ParsePort(proxy->port);
    cfg.proxyUser = proxy->username.c_str();
    cfg.proxyPassword = proxy->password.c_str();
    cfg.proxyType = proxy->type.c_str();
  }
  const int ret = m_meeting->init(&cfg);
  if (ret != 0) return ret;

  const int result = setOption(kOption19, 3500);
  setOption(kOption34, 3);
  setOption(kOption35, 3);
  setOption(kOption36, 3);
  setOption(kOptionMaxSimulcastLayers, CommonInfo::GetInstance()->GetMaxSimulcastLayerNum());
  return result;
}

bool OrvoMeetEngine::joinMeeting(MeetingJoinParam param) {
  if (!m_meeting) return false;
  _ClearCache();
  m_meetingNumber = std::move(param.meetingNumber);
  m_channelToken = std::move(param.channelToken);
  m_localUserId = param.userId;
  m_userName = std::move(param.userName);

  orvortc::OrvoMeetingJoinConfig cfg{};
  cfg.token = m_channelToken.c_str();
  cfg.meetingId = m_meetingNumber.c_str();
  cfg.joinMode = 0;
  cfg.userId = m_localUserId;
  cfg.joinFlag = 1;
  cfg.userName = m_userName.c_str();
  cfg.userData = nullptr;
  cfg.trailingSetting = -1;
  const int result = m_meeting->join(&cfg);
  ENGINE_TRACE(info, Cat(" type:", 3, ", data:{ m_operationType:1 m_number:", m_meetingNumber, ", m_result:", result, " }"));
  if (result != 0) {
    if (RtcViewController* vc = m_viewController.load()) vc->onAuthFailure(result);
    reportError(result);
    return false;
  }
  return true;
}

bool OrvoMeetEngine::leaveMeeting() {
  if (!m_meeting) return false;
  const int result = m_meeting->leave();
  if (auto* m = m_meeting->getMessage()) m->unsubscribe(m_meetingNumber.c_str());
  ENGINE_TRACE(info, Cat(" type:", 8, ", data:{ m_number:", MeetingId(), ", m_operationType:0, m_result:", result, " }"));
  if (result == 0) return true;
  if (result != -4) reportError(result);
  return false;
}

void OrvoMeetEngine::uninit() {
  if (!m_meeting) return;
  ENGINE_TRACE(info, Cat(" type:", 125));
  if (m_meeting->getMeetingState() != orvortc::kMeetingStateIdle) m_meeting->leave();
  m_meeting->destroy();
  m_meeting = nullptr;
  m_viewController = nullptr;
  // The left event of the meeting just left may have been queued still: a destroyed meeting's
  // events no longer arrive, so the flag that event would clear is cleared here.
  m_inMeeting = false;
}

orvortc::OrvoAudio* OrvoMeetEngine::getAudio() const { return m_meeting ? m_meeting->getAudio() : nullptr; }
orvortc::OrvoVideo* OrvoMeetEngine::getVideo() const { return m_meeting ? m_meeting->getVideo() : nullptr; }
orvortc::OrvoWhiteboard* OrvoMeetEngine::GetWhiteboard() const {
  return m_meeting ? m_meeting->getWhiteboard() : nullptr;
}

bool OrvoMeetEngine::updateUserName(const char* name) {
  if (!m_meeting) return true;
  const int result = m_meeting->updateUserName(name);
  if (result != 0) {
    reportError(result);
    return false;
  }
  return true;
}

bool OrvoMeetEngine::sendFeedback(const orvortc::OrvoFeedback* feedback) {
  if (!m_meeting) return false;
  const int result = m_meeting->sendFeedback(feedback);
  if (result != 0) {
    reportError(result);
    return false;
  }
  return true;
}

void OrvoMeetEngine::subscribeTopic(const std::string& topic) {
  if (!m_meeting) return;
  if (auto* m = m_meeting->getMessage()) m->subscribe(topic.c_str());
}

int OrvoMeetEngine::publishTopicMessage(const std::string& topic, const std::string& message) {
  if (!m_meeting) return 0;
  auto* m = m_meeting->getMessage();
  if (!m) return 0;
  return m->publish(topic.c_str(), message.c_str(), 100);
}

void OrvoMeetEngine::SetQuantumKey(const std::string& key) {
  if (!m_meeting || key.empty() || key.size() >= kEngineQuantumKeyBuffer) return;
  char buf[kEngineQuantumKeyBuffer];
  CopyToBuffer(key, buf);
  m_meeting->setOption(kOptionQuantumKey, buf, static_cast<int>(key.size()));
  explicit_bzero(buf, sizeof buf);
}

bool OrvoMeetEngine::setOptionFlag(bool on) {
  if (!m_meeting) return false;
  const uint8_t flag = on ? 1 : 0;
  const int result = m_meeting->setOption(kOptionFlag, &flag, 1);
  if (result != 0) {
    reportError(result);
    return false;
  }
  return true;
}

void OrvoMeetEngine::reportError(int code) {
  postToView([code](RtcViewController& vc) { vc.onEngineError(code); });
}
