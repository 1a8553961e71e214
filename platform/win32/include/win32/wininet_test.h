// Test API of the WinINet stand-in: replaces the connection probe. Production code never includes
// this header.
#pragma once

#include <functional>

#include "win32/wininet.h"

#pragma GCC visibility push(default)

namespace qev::win32::net {
// A probe answering connected or not; an empty function restores the Linux probe.
void setConnectedProbe(std::function<bool()> probe);
// The Linux probe itself over a route table text (the format of /proc/net/route) and whether a
// non-loopback interface is up.
bool connectedFrom(const char* routeTablePath);
}  // namespace qev::win32::net

#pragma GCC visibility pop
