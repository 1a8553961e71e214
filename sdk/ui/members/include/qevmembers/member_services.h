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
}  // namespace Halvora

namespace qev::members {

struct ServiceHooks {
  std::function<Halvora::IQevAudioController*()> audioController;
  std::function<Halvora::IQevVideoController*()> videoController;
  std::function<Halvora::IQevMemberController*()> memberController;
  std::function<Halvora::IQevMeetingService*()> meetingService;
};

void SetServiceHooks(ServiceHooks hooks);
Halvora::IQevAudioController* AudioController();
Halvora::IQevVideoController* VideoController();
Halvora::IQevMemberController* MemberController();
Halvora::IQevMeetingService* MeetingService();

}  // namespace qev::members
