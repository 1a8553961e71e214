// Test API of the Win32 stand-in's windows of other processes. Production code never includes
// this header.
#pragma once

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace qev::win32::desktop {

// Serves one request of another of the user's processes from a connected Unix socket, as this
// process's window listener does: the request, a copy-data record's bytes, the reply.
void serveCrossProcessRequest(int fd);

// Removes the window registry of this process's name space (QEV_WIN32_NAMESPACE): for the owner of
// a run's own name space once every process of the run has ended (the registry outlives each of
// them, and a name space made for one run is never used again).
void removeWindowRegistry();

}  // namespace qev::win32::desktop

#pragma GCC visibility pop
