// Helpers shared by the wrapper's source files.
#pragma once

#include <sstream>
#include <string>

#include "qevsdk/common_info.h"
#include "qevsdk/sdk_log.h"

namespace qevengine {

template <class... T>
std::string Cat(const T&... parts) {
  std::ostringstream os;
  (os << ... << parts);
  return os.str();
}

inline std::string MeetingId() { return CommonInfo::GetInstance()->GetMeetingId(); }

// Copies `text` into a zero-filled buffer of N characters; false (nothing copied) when it does
// not fit with its terminator.
template <size_t N>
bool CopyToBuffer(const std::string& text, char (&buf)[N]) {
  if (text.size() >= N) return false;
  std::fill(buf, buf + N, '\0');
  text.copy(buf, text.size());
  return true;
}

}  // namespace qevengine

// "[qualified name]line:N" + text, at a plog severity, only when that severity is enabled.
#define ENGINE_TRACE(sev, text)                                                          \
  do {                                                                                   \
    if (::qevlog::IsEnabled(::qevlog::sev))                                              \
      ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text));   \
  } while (0)

#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/ui_task_dispatcher.h"

template <class F>
void OrvoMeetEngine::postToView(F call) {
  UiTaskDispatcher::Instance().Post([this, call = std::move(call)]() mutable {
    if (RtcViewController* vc = m_viewController.load()) call(*vc);
  });
}
