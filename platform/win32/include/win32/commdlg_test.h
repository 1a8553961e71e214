// Test API of the common file dialogs (win32/commdlg.h): an answer handler stands for the user and
// every dialog is recorded. Production code never includes this header.
//
// Threading: the handler runs on the dialog's thread inside the call; the record may be read from
// any thread.
#pragma once

#include "win32/commdlg.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

namespace qev::win32::filedialog {

// What the dialog was asked to show (no picture).
struct Request {
  bool save = false;  // GetSaveFileNameW
  HWND owner = nullptr;
  std::vector<std::pair<std::wstring, std::wstring>> filters;  // label, pattern
  DWORD filterIndex = 0;
  std::wstring title;
  std::wstring initialFolder;
  std::wstring proposedName;  // lpstrFile on entry
  DWORD maxFile = 0;
  DWORD flags = 0;
  std::wstring currentFolder;  // the process's current folder while the dialog was up
};

// The path picked, or nullopt for a cancel.
using Handler = std::function<std::optional<std::wstring>(const Request&)>;
// Null takes the handler away: dialogs end as cancelled.
void setHandler(Handler handler);
// Answers the next dialogs in order with these paths (nullopt = cancel); then cancels.
void scriptAnswers(std::vector<std::optional<std::wstring>> answers);
std::vector<Request> requests();
void reset();  // no handler, no record

}  // namespace qev::win32::filedialog

#pragma GCC visibility pop
