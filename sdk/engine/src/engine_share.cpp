// Screen sharing: the local share on the sharing object and its capture controller, remote
// shares into a render target.
#include "engine_internal.h"

using namespace qevengine;

namespace {
orvortc::OrvoSharing* Sharing(orvortc::OrvoMeeting* meeting) { return meeting ? meeting->getSharing() : nullptr; }
}  // namespace

int OrvoMeetEngine::SetScreenSource(int sourceType, intptr_t sourceId) {
  LOGI << "set screen source:" << sourceType << "," << sourceId;
  orvortc::OrvoSharing* sharing = Sharing(m_meeting);
  orvortc::IScreenSource* controller = sharing ? sharing->getCaptureController() : nullptr;
  if (!controller) return kEngineUnavailable;
  return controller->setSource(sourceId, sourceType);
}

int OrvoMeetEngine::startScreen(int sourceType, intptr_t sourceId, bool modeFlag, bool controllerFlag) {
  orvortc::OrvoSharing* sharing = Sharing(m_meeting);
  if (!sharing) return kEngineFailed;
  if (auto* controller = sharing->getCaptureController()) controller->setControllerFlag(controllerFlag);
  // A source that cannot be set would share whatever was set before (the whole screen in place
  // of the chosen window): stop here.
  const int sourceResult = SetScreenSource(sourceType, sourceId);
  if (sourceResult != 0) {
    ENGINE_TRACE(error, Cat(" type:", 6, " set source failed:", sourceResult));
    return sourceResult;
  }
  sharing->setScreenCaptureObserver(static_cast<orvortc::ScreenCaptureObserver*>(this));
  auto info = CommonInfo::GetInstance();
  orvortc::ScreenShareConfig cfg{4, 5};
  cfg.value1 = modeFlag ? info->GetShareValue1() : info->GetShareValue3();
  cfg.value2 = modeFlag ? info->GetShareValue2() : info->GetShareValue4();
  sharing->setShareMode(!modeFlag);
  const int result = sharing->start(nullptr, &cfg);
  ENGINE_TRACE(info, Cat(" type:", 6, ", data:{ m_number:", info->GetMeetingId(), ", m_shareUserId:",
                         info->GetSelfUserId(), ", m_shareState:1 }"));
  return result;
}

int OrvoMeetEngine::pauseScreen() {
  orvortc::OrvoSharing* sharing = Sharing(m_meeting);
  if (!sharing) return kEngineFailed;
  const int result = sharing->pause();
  auto info = CommonInfo::GetInstance();
  ENGINE_TRACE(info, Cat(" type:", 6, ", data:{ m_number:", info->GetMeetingId(), ", m_shareUserId:",
                         info->GetSelfUserId(), ", m_shareState:1 }"));
  return result;
}

int OrvoMeetEngine::continueScreen() {
  orvortc::OrvoSharing* sharing = Sharing(m_meeting);
  if (!sharing) return kEngineFailed;
  const int result = sharing->resume();
  auto info = CommonInfo::GetInstance();
  ENGINE_TRACE(info, Cat(" type:", 6, ", data:{ m_number:", info->GetMeetingId(), ", m_shareUserId:",
                         info->GetSelfUserId(), ", m_shareState:1 }"));
  return result;
}

int OrvoMeetEngine::stopScreen() {
  if (!m_inMeeting) {
    ENGINE_TRACE(error, Cat(" type:", 125, "may not joining"));
    return kEngineNotInMeeting;
  }
  int result = kEngineFailed;
  if (orvortc::OrvoSharing* sharing = Sharing(m_meeting)) {
    sharing->setScreenCaptureObserver(nullptr);
    result = sharing->stop();
  }
  auto info = CommonInfo::GetInstance();
  ENGINE_TRACE(info, Cat(" type:", 6, ", data:{ m_number:", info->GetMeetingId(), ", m_shareUserId:",
                         info->GetSelfUserId(), ", m_shareState:0 }"));
  return result;
}

int OrvoMeetEngine::subscribeScreen(uint64_t userId, void* target) {
  if (!m_inMeeting) {
    ENGINE_TRACE(error, Cat(" type:", 125, "may is joining"));
    return kEngineNotInMeeting;
  }
  orvortc::OrvoSharing* sharing = Sharing(m_meeting);
  if (!sharing) return kEngineNotInMeeting;
  const int result = sharing->subscribe(userId, target);
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_number:", MeetingId(), ", m_operationType:1", ", m_userId:",
                         userId, ", m_result:", result, " }"));
  return result;
}

int OrvoMeetEngine::unsubscribeScreen(uint64_t userId) {
  if (!m_inMeeting) {
    ENGINE_TRACE(error, Cat(" type:", 125, "may not joining"));
    return kEngineNotInMeeting;
  }
  orvortc::OrvoSharing* sharing = Sharing(m_meeting);
  if (!sharing) return kEngineNotInMeeting;
  const int result = sharing->unsubscribe(userId);
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_number:", MeetingId(), ", m_operationType:0", ", m_userId:",
                         userId, ", m_result:", result, " }"));
  return result;
}

void OrvoMeetEngine::setFilterSelfApp(bool enable) {
  orvortc::OrvoSharing* sharing = Sharing(m_meeting);
  if (!sharing) return;
  ENGINE_TRACE(info, Cat(" enable:", enable));
  if (auto* controller = sharing->getCaptureController()) controller->setFilterSelfApp(enable);
}

void OrvoMeetEngine::setFilterWindows(bool enable) {
  orvortc::OrvoSharing* sharing = Sharing(m_meeting);
  if (!sharing) return;
  ENGINE_TRACE(info, Cat(" enable:", enable));
  if (auto* controller = sharing->getCaptureController()) controller->setFilterWindows(enable);
}
