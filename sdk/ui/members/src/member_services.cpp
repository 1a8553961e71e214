#include "qevmembers/member_services.h"

#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/sys_info.h>

namespace qev::members {

namespace {

ServiceHooks& Hooks() {
  static ServiceHooks hooks;
  return hooks;
}

TouchKeyboardHooks& Keyboard() {
  static TouchKeyboardHooks hooks;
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

void SetTouchKeyboardHooks(TouchKeyboardHooks hooks) { Keyboard() = std::move(hooks); }

bool IsTouchKeyboardUsable() {
  auto& h = Keyboard().usable;
  return h ? h() : ::IsTouchKeyboardUsable();
}

bool IsTouchKeyboardShown() {
  auto& h = Keyboard().shown;
  return h ? h() : ::IsTouchKeyboardShown();
}

void ShowTouchKeyboard() {
  auto& h = Keyboard().show;
  h ? h() : ::ShowTouchKeyboard();
}

void CloseTouchKeyboard() {
  auto& h = Keyboard().close;
  h ? h() : ::CloseTouchKeyboard();
}

Halvora::IQevBroadcastService* BroadcastService() {
  auto& h = Hooks().broadcastService;
  return h ? h() : Halvora::qevMeetingEngine::GetInstance()->GetBroadcastService();
}

}  // namespace qev::members
