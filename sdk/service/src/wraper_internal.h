// The wrapper's log lines carry the method's name as the system writes it, whatever the C++
// signature says.
#pragma once

#include "qevsdk/sdk_log.h"

#define WRAPLOG(sev, name)                                                               \
  for (bool wraplog_on_ = ::qevlog::IsEnabled(::qevlog::sev); wraplog_on_; wraplog_on_ = false) \
  ::qevlog::Record(::qevlog::sev, name, __LINE__)
