// Role object of a meeting. Owned by its OrvoMeeting; the callback is stored and called on the
// engine's event thread (the engine raises no role events today).
#pragma once

#include <cstdint>

namespace orvortc {

class OrvoRole {
 public:
  class Callback {
   public:
    virtual void onRoleEvent1(int32_t, int32_t, int32_t) {}
    virtual void onRoleEvent2(int32_t, int32_t, int32_t, int32_t) {}
    virtual void onRoleEvent3(int32_t, int32_t) {}
    virtual void onRoleEvent4(int32_t, int32_t, int32_t) {}
    virtual void onRoleEvent5(int32_t, int32_t, int32_t) {}
    virtual ~Callback() = default;
  };

  virtual void setCallback(Callback* cb) = 0;

 protected:
  virtual ~OrvoRole() = default;
};

}  // namespace orvortc
