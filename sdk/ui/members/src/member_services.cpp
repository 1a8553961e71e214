#include "qevmembers/member_services.h"

#include <qevsdk/qev_meeting_engine.h>

namespace qev::members {

namespace {

ServiceHooks& Hooks() {
  static ServiceHooks hooks;
  return hooks;
}

}  // namespace

void SetServiceHooks(ServiceHooks hooks) { Hooks() = std::move(hooks); }

Halvora::IQevAudioController* AudioController() {
  auto& h = Hooks().audioController;
  return h ? h() : Halvora::qevMeetingEngine::GetInstance()->GetAudioController();
}

Halvora::IQevVideoController* VideoController() {
  auto& h = Hooks().videoController;
  return h ? h() : Halvora::qevMeetingEngine::GetInstance()->GetVideoController();
}

Halvora::IQevMemberController* MemberController() {
  auto& h = Hooks().memberController;
  return h ? h() : Halvora::qevMeetingEngine::GetInstance()->GetMemberController();
}

Halvora::IQevMeetingService* MeetingService() {
  auto& h = Hooks().meetingService;
  return h ? h() : Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
}

}  // namespace qev::members
