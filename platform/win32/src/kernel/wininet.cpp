#include "win32/wininet.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "win32/wininet_test.h"

namespace {

std::mutex g_mu;
std::function<bool()> g_probe;

bool AnyInterfaceUp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* i = list; i && !up; i = i->ifa_next)
    up = (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK);
  freeifaddrs(list);
  return up;
}

// A line of the route table whose destination is 0.0.0.0 and whose interface is not loopback.
bool HasDefaultRoute(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, dest;
    if (!(fields >> iface >> dest)) continue;
    if (dest == "00000000" && iface != "lo") return true;
  }
  return false;
}

}  // namespace

namespace qev::win32::net {

void setConnectedProbe(std::function<bool()> probe) {
  std::lock_guard lock(g_mu);
  g_probe = std::move(probe);
}

bool connectedFrom(const char* routeTablePath) { return AnyInterfaceUp() && HasDefaultRoute(routeTablePath); }

}  // namespace qev::win32::net

BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
  std::function<bool()> probe;
  {
    std::lock_guard lock(g_mu);
    probe = g_probe;
  }
  bool connected = probe ? probe() : qev::win32::net::connectedFrom("/proc/net/route");
  if (flags) *flags = connected ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
  return connected ? TRUE : FALSE;
}
