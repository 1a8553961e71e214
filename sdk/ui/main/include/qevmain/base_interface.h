// The API object as the main meeting window reports to it.
#pragma once

#include <cstdint>

class qevBaseInterface {
 public:
  virtual ~qevBaseInterface() = default;
  virtual void OnUIExit(int reason) = 0;
  virtual void OnUIExitWithSdkLeaveReason(int reason, int sdkReason) = 0;
  // Window and page events: 14 window handle after a resize, 15 client rectangle, 16 minimised (0)
  // or restored (1), 1 a toolbar request text.
  virtual void RequestHostPage(int code, intptr_t data) = 0;
  // The media switches and meeting facts the window asks the API object for. An owner that has
  // none of them answers as if there were no meeting window (2 for the pop-up, 1 for the rest).
  virtual int PopupMeetingWidget() { return 2; }
  virtual int SetMeetingOptionFlag(bool) { return 1; }
  virtual uint64_t GetMeetingNumber() const { return 0; }
  virtual int CloseMicrophone() { return 1; }
  virtual int OpenMicrophone() { return 1; }
  virtual int CloseAudio() { return 1; }
  virtual int OpenAudio() { return 1; }
  virtual int CloseVideo() { return 1; }
  virtual int OpenVideo(int) { return 1; }
  virtual void SetSelfUserFlag(bool) {}
};
