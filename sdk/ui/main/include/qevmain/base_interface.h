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
};
