#include "rtconnectortcp.h"

#include <win32/winsock.h>

std::string RtFormatSystemError(int aError) {
  // Windows Sockets codes are named by the Linux errno they stand for.
  int sys = aError;
  if (aError >= WSABASEERR) {
    for (int e = 1; e < 134; ++e) {
      if (qev::win32::wsaErrorFromErrno(e) == aError) {
        sys = e;
        break;
      }
    }
  }
  return std::to_string(aError) + ":" + strerror(sys);
}
