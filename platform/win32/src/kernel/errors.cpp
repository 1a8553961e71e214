// The calling thread's last error and the errno -> Windows code table.
#include "win32/base.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "win32/winsock.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

namespace qev::win32 {

DWORD errorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case EDQUOT: return ERROR_NOT_ENOUGH_QUOTA;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EAGAIN: return ERROR_NOT_READY;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECHILD: return ERROR_WAIT_NO_CHILDREN;
    case ESRCH: return ERROR_INVALID_PARAMETER;
    case EFAULT: return ERROR_NOACCESS;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case E2BIG: return ERROR_INSUFFICIENT_BUFFER;
    case EIO: return ERROR_GEN_FAILURE;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ENODEV:
    case ENXIO: return ERROR_DEVICE_NOT_CONNECTED;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD setLastErrorFromErrno() { return setLastErrorFromErrno(errno); }

DWORD setLastErrorFromErrno(int err) {
  const DWORD code = errorFromErrno(err);
  SetLastError(code);
  return code;
}

}  // namespace qev::win32

namespace {

// The Linux errno a Windows number stands for; 0 when none.
int errnoOf(DWORD code) {
  if (code >= WSABASEERR) {
    if (code == static_cast<DWORD>(WSAEINVAL)) return EINVAL;  // also the table's answer for unknowns
    for (int e = 1; e < 134; ++e)
      if (static_cast<DWORD>(qev::win32::wsaErrorFromErrno(e)) == code) return e;
    return 0;
  }
  if (code == ERROR_GEN_FAILURE) return EIO;  // also the table's answer for unknowns
  for (int e = 1; e < 134; ++e)
    if (qev::win32::errorFromErrno(e) == code) return e;
  return 0;
}

}  // namespace

namespace {

// The system's texts (US English) of the COM and graphics result codes the stand-ins answer.
const char* resultText(DWORD code) {
  switch (code) {
    case 0x80004001: return "Not implemented";
    case 0x80004002: return "No such interface supported";
    case 0x80004003: return "Invalid pointer";
    case 0x80004005: return "Unspecified error";
    case 0x8007000E: return "Not enough memory resources are available to complete this operation.";
    case 0x80070057: return "The parameter is incorrect.";
    case 0x80070005: return "Access is denied.";
    case 0x887A0001: return "The application made a call that is invalid. Either the parameters of the call or the "
                            "state of some object was incorrect.";
    case 0x887A0002: return "The object was not found.";
    case 0x887A0004: return "The specified device interface or feature level is not supported on this system.";
    case 0x887A0005: return "The GPU device instance has been suspended.";
    default: return nullptr;
  }
}

}  // namespace

DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize,
                     void*) {
  // Texts exist in one language: neutral (0) and US English (1033) find them.
  if (dwLanguageId != 0 && dwLanguageId != 1033) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  const char* known = (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) ? resultText(dwMessageId) : nullptr;
  const int e = known || !(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) ? 0 : errnoOf(dwMessageId);
  if (e == 0 && !known) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  char text[256];
  const char* msg = known ? known : strerror_r(e, text, sizeof text);
  std::string full = std::string(msg) + "\r\n";
  if (!lpBuffer || full.size() + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(lpBuffer, full.c_str(), full.size() + 1);
  return static_cast<DWORD>(full.size());
}
