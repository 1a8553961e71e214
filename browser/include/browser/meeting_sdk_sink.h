// The event sink the application hands to the meeting SDK. The SDK keeps it until the program
// ends, so it belongs to the application, not to a window: it forwards to the window whose page
// started the SDK while that window exists, and drops events (with a line) once it is gone.
//
// Threading: main thread, apart from OnVideoStart, which copies the frame and posts it there.
#pragma once

#include "qevsdk/qev_sdk_event.h"

namespace client {

class RootWindowWin;

class MeetingSdkSink final : public qevSdkEventCallBack {
 public:
  // Lives to the end of the program (never destroyed: the SDK may call late).
  static MeetingSdkSink& Get();

  void SetWindow(RootWindowWin* window) { window_ = window; }
  // The window is going away: nothing is forwarded to it any more.
  void ForgetWindow(RootWindowWin* window) {
    if (window_ == window) window_ = nullptr;
  }
  RootWindowWin* window() const { return window_; }

  void OnJoinedMeeting() override;
  void OnMeetingEvent(int code, void* data) override;
  void OnLeaveMeeting() override;
  void OnError(int code, const char* msg) override;
  void OnVideoStart(int width, int height, int size, void* frame) override;
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}

 private:
  MeetingSdkSink() = default;
  RootWindowWin* window_ = nullptr;
};

}  // namespace client
