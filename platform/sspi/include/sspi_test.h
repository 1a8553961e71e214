// Test switches of the security support provider stand-in (sspi.h). Production code never
// includes this header. Every switch may be set from any thread.
#pragma once

#include <string>

#include "sspi.h"

#pragma GCC visibility push(default)

namespace qev::sspi::test {
// false: LoadLibraryA("security.dll") fails, as on a system without it.
void setLibraryPresent(bool present);
// false: GetProcAddress finds no "CompleteAuthToken".
void setCompleteAuthTokenPresent(bool present);
// true: InitializeSecurityContextA answers SEC_E_LOGON_DENIED.
void setLogonDenied(bool denied);
// The logged-on user's credential file (empty: none, so logon with the current user is denied).
void setLoggedOnUserFile(const std::string& path);
// All switches back to their defaults (present, present, not denied; the file is left alone).
void reset();
}  // namespace qev::sspi::test

#pragma GCC visibility pop
