// The connectivity check of a new proxy: one authentication ping (a JSON-RPC POST to the service's
// "/api/auth.ping") through the proxy, on a thread of its own, reported to a window as message
// 3037 (wParam 1 when the answer is JSON; lParam the check's sequence number).
#pragma once

#include "app/proxy_setting.h"
#include "win32/user.h"

#include <cstdint>
#include <string>
#include <vector>

namespace client {

// What the ping tells the service about the application, taken on the main thread before the
// ping's thread starts.
struct ProxyPingFacts {
  std::string version;  // the styled version file, or empty
  bool login = false;
  std::string nid;
  std::string base_url;
  static ProxyPingFacts Take();
};

struct ProxyPingRequest {
  std::string url;
  std::string body;
  std::vector<std::string> headers;
};

// The request at `now_ms` (milliseconds since 1970) from a zone `zone_hours` east of UTC.
ProxyPingRequest BuildProxyPing(const ProxyPingFacts& facts, int64_t now_ms, int zone_hours,
                                const std::string& locale);
// Whole hours east of UTC now (rounded toward zero), from the system's time-zone information.
int LocalUtcOffsetHours();
// The user's locale as a language tag ("zh-CN"), as the system names it.
std::string UserDefaultLocaleName();

// One ping through the proxy on the calling thread: true when the answer is JSON.
bool RunProxyPing(const ProxyInfo& proxy, const ProxyPingFacts& facts);
// The ping on a new, detached thread, then PostMessageW(window, 3037, ok, sequence).
void StartProxyPing(const ProxyInfo& proxy, HWND window, LPARAM sequence, ProxyPingFacts facts);

}  // namespace client
