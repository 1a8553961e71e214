// The service-layer controllers the member panel calls. Unset hooks answer with the SDK's hub;
// a hook that answers null stands for a missing controller (tests, a meeting not yet set up).
//
// Threading: SetServiceHooks at start-up or in tests on the UI thread; the getters on the UI thread.
#pragma once

#include <functional>

namespace Halvora {
class IQevAudioController;
class IQevVideoController;
class IQevMemberController;
class IQevMeetingService;
class IQevBroadcastService;
}  // namespace Halvora

namespace qev::members {

struct ServiceHooks {
  std::function<Halvora::IQevAudioController*()> audioController;
  std::function<Halvora::IQevVideoController*()> videoController;
  std::function<Halvora::IQevMemberController*()> memberController;
  std::function<Halvora::IQevMeetingService*()> meetingService;
  // the word check of chat messages
  std::function<Halvora::IQevBroadcastService*()> broadcastService;
};

void SetServiceHooks(ServiceHooks hooks);
Halvora::IQevAudioController* AudioController();
Halvora::IQevVideoController* VideoController();
Halvora::IQevMemberController* MemberController();
Halvora::IQevMeetingService* MeetingService();
Halvora::IQevBroadcastService* BroadcastService();

// The on-screen touch keyboard as the chat input and the rename dialog use it. Unset hooks answer
// with the SDK's own functions (qevsdk/sys_info.h), which decide themselves whether it applies.
struct TouchKeyboardHooks {
  std::function<bool()> usable;
  std::function<bool()> shown;
  std::function<void()> show;
  std::function<void()> close;
};

void SetTouchKeyboardHooks(TouchKeyboardHooks hooks);
bool IsTouchKeyboardUsable();
bool IsTouchKeyboardShown();
void ShowTouchKeyboard();
void CloseTouchKeyboard();

}  // namespace qev::members
