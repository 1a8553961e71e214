// The "open file" chooser of the WTL/ATL stand-in. Headless: DoModal answers what a test (or the
// program's own default, Cancel) set with WTL::test::setFileDialogAnswer, and records how it was
// asked.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace WTL {

#define OFN_READONLY 0x00000001
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
#define OFN_ENABLESIZING 0x00800000

struct OPENFILENAMEA_ {
  HWND hwndOwner = nullptr;
  const char* lpstrFilter = nullptr;  // pairs of NUL-terminated texts, ended by an empty one
  char* lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  DWORD Flags = 0;
};

class CFileDialog {
 public:
  CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY, const char* filter = nullptr, HWND parent = nullptr);
  // IDOK with the chosen path in m_szFileName, or IDCANCEL.
  INT_PTR DoModal(HWND parent = nullptr);

  OPENFILENAMEA_ m_ofn;
  char m_szFileName[MAX_PATH] = {};
  BOOL m_bOpenFileDialog;
};

namespace test {
struct FileDialogRecord {
  HWND owner = nullptr;
  bool open = true;
  DWORD flags = 0;
  DWORD maxFile = 0;
  std::vector<std::string> filter;  // description, pattern, description, pattern, ...
};
// The next DoModal answers IDOK with `path` when `ok`, else IDCANCEL.
void setFileDialogAnswer(bool ok, std::string path = {});
std::vector<FileDialogRecord> fileDialogs();
void clearFileDialogs();
}  // namespace test

}  // namespace WTL
