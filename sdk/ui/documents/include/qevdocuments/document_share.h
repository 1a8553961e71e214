// Sharing a meeting document: opens it in its default program, works out which of the program's
// windows shows it and hands that window (online document) or process (file) to the main window's
// share-source chooser, which starts the share.
//
// Threading: UI thread only. StartShare blocks it while it waits for the program: up to 10 × 500 ms
// for a program that was not running, up to 6 × 500 ms per window title; every wait is Sleep on
// the project clock.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qevdocuments/document_info.h"

class IQevMainWindow;
namespace qev::mainui {
class qevShareSelectWidgetApi;
}

class qevDocumentShareController {
 public:
  static qevDocumentShareController& Instance();

  // Takes the store explicitly (tests); Instance() uses qevDocumentInfoMgr::Instance().
  explicit qevDocumentShareController(qevDocumentInfoMgr& store);
  qevDocumentShareController(const qevDocumentShareController&) = delete;
  qevDocumentShareController& operator=(const qevDocumentShareController&) = delete;

  // exeName: the program's executable file name (UTF-8), compared ignoring case. True when the
  // chooser got the share; false when the document is refused or cannot be opened, no window of
  // the program appears, no window can be taken, or there is no main window.
  bool StartShare(const qevDocumentInfoPtr& document, const std::string& exeName);

  // Steps of StartShare, open for tests.
  void ScanApplicationWindows(const std::wstring& exeName);
  // The window's title once ready (neither "无标题" nor starting with "http"), re-read every
  // 500 ms up to 6 times; empty when it still reads "无标题".
  std::string WaitForWindowTitle(HWND window);
  // True when the document name contains the title, cut before its first "-" (at position k > 2,
  // the first k - 2 characters); false for an empty name.
  static bool TitleMatchesName(const std::string& documentName, const std::string& title);
  // The remembered title for an online document's address in this program; a file's name.
  std::string GetExpectedWindowName(const qevDocumentInfo& document, const std::string& exeName);
  // Remembers the window's title for an online document's address and this program.
  void SaveProcessWndName(const qevDocumentInfo& document, const std::string& exeName, HWND window);
  // Hands the source to the chooser; false without a main window or chooser.
  bool StartShareProcess(const qevDocumentInfoPtr& document, DWORD processId, HWND window);

  // How the chooser is reached from the window that answers 132097: by default the main
  // window's GetShareSelectWidget (test beds answer 132097 with a window of their own).
  using ChooserAccess = std::function<qev::mainui::qevShareSelectWidgetApi*(IQevMainWindow*)>;
  static void SetChooserAccess(ChooserAccess access);

  // The last scan: every process's executable name; the program's window titles and handles by
  // process id, in window-handle order.
  const std::map<DWORD, std::wstring>& processes() const { return processes_; }
  const std::map<DWORD, std::vector<std::string>>& titles() const { return titles_; }
  const std::map<DWORD, std::vector<HWND>>& handles() const { return handles_; }

 private:
  static bool IsUnreadyTitle(const std::string& title);

  qevDocumentInfoMgr& store_;
  std::map<DWORD, std::wstring> processes_;
  std::map<DWORD, std::vector<std::string>> titles_;
  std::map<DWORD, std::vector<HWND>> handles_;
};
