#include <windows.h>

#include "qevdocuments/document_list.h"
#include "qevsdk/sdk_log.h"
#include "win32/shell.h"

std::string qevDocumentContainerItem::GetDefaultExecuteName(const std::string& ext) {
  if (ext.empty()) return {};
  char path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const HRESULT hr = AssocQueryStringA(ASSOCF_VERIFY, ASSOCSTR_EXECUTABLE, ext.c_str(), nullptr, path, &size);
  if (FAILED(hr)) {
    LOGW << "Failed to retrieve default browser. Error code: " << hr;
    return {};
  }
  // The file name after the last separator ('\\' or this system's '/').
  std::string exe = PathFindFileNameA(path);
  // The system's open-with chooser is no program of the document.
  if (exe == "OpenWith.exe") return {};
  return exe;
}
