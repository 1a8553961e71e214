// Test API of the Winsock stand-in's socket watch (WSAAsyncSelect). Production code never
// includes this header.
#pragma once

#include "win32/winsock.h"

#include <functional>

#pragma GCC visibility push(default)

namespace qev::win32::winsock {

// Runs `hook` (empty: none) inside every read the socket watch makes of a TCP socket's receive
// counters (TCP_INFO), at the point where the kernel has taken the connection's state but not yet
// the counters: what the hook lets arrive meanwhile (data, the peer's FIN) is counted, while the
// state reads as it was before, as the kernel answers when a segment lands during the call. The
// hook runs on the watch's thread or on the thread retrieving the socket's notes, with the watch's
// lock held: it must not call into the watch. Setting waits for a hook that is running.
void setCounterReadHook(std::function<void(SOCKET)> hook);

}  // namespace qev::win32::winsock

#pragma GCC visibility pop
