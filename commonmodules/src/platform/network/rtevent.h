// A unit of work handed to a thread. A queue that runs an event calls OnEventFire once and then
// OnDestorySelf once, on the receiving thread; a refused or discarded event gets OnDestorySelf only.
#pragma once

#include "rtdefines.h"

class IRtEvent {
 public:
  virtual RtResult OnEventFire() = 0;
  virtual void OnDestorySelf() { delete this; }
  virtual ~IRtEvent() = default;
};
