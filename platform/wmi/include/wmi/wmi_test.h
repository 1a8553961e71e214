// Test control of the WMI stand-in.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace qev::wmi {

// A property without a value (nullopt) answers VT_NULL.
struct VideoController {
  std::optional<std::wstring> name;
  std::optional<std::wstring> driverVersion;
};

void setVideoControllers(std::vector<VideoController> controllers);
// Back to the machine's controllers, security not yet set, no failures.
void reset();

enum class Call { ConnectServer, ExecQuery, Next };
// The call answers hr (Next: after `after` objects were handed out).
void fail(Call call, HRESULT hr, int after = 0);

// Objects of this stand-in alive now (leaks show here).
int liveObjects();

}  // namespace qev::wmi

#pragma GCC visibility pop
