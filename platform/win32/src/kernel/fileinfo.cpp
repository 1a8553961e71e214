#include "win32/fileinfo.h"

#include "win32/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

DWORD GetFileAttributesA(LPCSTR name) {
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if (access(path.c_str(), W_OK) != 0) attrs |= FILE_ATTRIBUTE_READONLY;
  return attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
}

DWORD GetFileAttributesW(LPCWSTR name) {
  if (name == nullptr) return GetFileAttributesA(nullptr);
  const std::string utf8 = qev::text::toUtf8(name);
  return GetFileAttributesA(utf8.c_str());
}
