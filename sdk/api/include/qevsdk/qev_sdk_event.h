// The application's event sink, given to the SDK at start: meeting events reported by code with
// a UTF-8 text (may be empty).
#pragma once

class qevSdkEventCallBack {
 public:
  virtual ~qevSdkEventCallBack() = default;
  virtual void OnMeetingEvent(int code, const char* utf8Text) = 0;
};
