#include "qevdocuments/document_share.h"

#include <windows.h>

#include <cwctype>
#include <set>

#include "qevdocuments/document_h5_helper.h"
#include "qevframe/frame_hooks.h"
#include "qevmain/main_children.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/sys_info.h"
#include "win32/shell.h"
#include "win32/text.h"

namespace {

constexpr const char kUntitled[] = "无标题";
constexpr int kTitleChars = 260;

qevDocumentShareController::ChooserAccess& Access() {
  static qevDocumentShareController::ChooserAccess access;
  return access;
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

std::string ReadTitle(HWND window) {
  char buf[kTitleChars] = {};
  ::GetWindowTextA(window, buf, kTitleChars);
  return buf;
}

std::map<intptr_t, std::string> ShareableWindows() {
  std::map<intptr_t, std::string> windows;
  auto meeting = qev::sdk::GetHooks().meeting;
  CommonInfo::GetInstance()->GetShareableWindows(meeting ? meeting() : nullptr, windows);
  return windows;
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  return pid;
}

}  // namespace

qevDocumentShareController& qevDocumentShareController::Instance() {
  static qevDocumentShareController controller(qevDocumentInfoMgr::Instance());
  return controller;
}

qevDocumentShareController::qevDocumentShareController(qevDocumentInfoMgr& store) : store_(store) {}

void qevDocumentShareController::SetChooserAccess(ChooserAccess access) { Access() = std::move(access); }

bool qevDocumentShareController::IsUnreadyTitle(const std::string& title) {
  return title.find(kUntitled) != std::string::npos || title.rfind("http", 0) == 0;
}

void qevDocumentShareController::ScanApplicationWindows(const std::wstring& exeName) {
  processes_ = GetProcessExeNames();
  std::set<DWORD> ids;
  for (const auto& [pid, name] : processes_) {
    if (SameNameIgnoringCase(name, exeName)) ids.insert(pid);
  }
  for (const auto& [handle, engineName] : ShareableWindows()) {
    HWND window = reinterpret_cast<HWND>(handle);
    const DWORD pid = ProcessOf(window);
    if (!ids.count(pid)) continue;
    titles_[pid].push_back(ReadTitle(window));
    handles_[pid].push_back(window);
  }
}

std::string qevDocumentShareController::WaitForWindowTitle(HWND window) {
  std::string title = ReadTitle(window);
  for (int waits = 0; IsUnreadyTitle(title) && waits < 6; ++waits) {
    ::Sleep(500);
    title = ReadTitle(window);
  }
  if (title.find(kUntitled) != std::string::npos) return std::string();
  return title;
}

bool qevDocumentShareController::TitleMatchesName(const std::string& documentName, const std::string& title) {
  if (documentName.empty()) return false;
  std::string cut = title;
  const size_t dash = cut.find('-');
  if (dash != std::string::npos && dash > 2) cut.resize(dash - 2);
  return documentName.find(cut) != std::string::npos;
}

std::string qevDocumentShareController::GetExpectedWindowName(const qevDocumentInfo& document,
                                                             const std::string& exeName) {
  if (document.type == kDocTypeOnline) return store_.GetProcessWndName(document.url, exeName);
  return document.name;
}

void qevDocumentShareController::SaveProcessWndName(const qevDocumentInfo& document, const std::string& exeName,
                                                   HWND window) {
  if (document.type != kDocTypeOnline) return;
  const std::string title = WaitForWindowTitle(window);
  LOGI << "save url wnd info:" << title << "," << exeName << "," << document.url;
  store_.SaveProcessWndName(document.url, exeName, title);
}

bool qevDocumentShareController::StartShareProcess(const qevDocumentInfoPtr& document, DWORD processId,
                                                   HWND window) {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  if (!main) {
    LOGI << "not found main frame";
    return false;
  }
  qev::mainui::qevShareSelectWidgetApi* chooser = nullptr;
  if (Access()) {
    chooser = Access()(main);
  } else if (auto* widget = dynamic_cast<qevMeetingMainWidget*>(main)) {
    chooser = widget->GetShareSelectWidget();
  }
  if (!chooser) {
    LOGE << "not found share chooser";
    return false;
  }
  chooser->ShareDocumentSource(document, processId, window);
  return true;
}

bool qevDocumentShareController::StartShare(const qevDocumentInfoPtr& document, const std::string& exeName) {
  if (!document) return false;
  const bool online = document->type == kDocTypeOnline;
  const std::string target = online ? document->url : document->path;
  // Only a document file or a web address goes to its default program: anything else could be a
  // program or script that the shell would run.
  if (online ? !IsOpenableDocumentAddress(target) : !IsOpenableDocumentFile(target)) {
    LOGE << "share error:" << ERROR_ACCESS_DENIED << ", refused " << target;
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }

  processes_.clear();
  titles_.clear();
  handles_.clear();
  const std::wstring exe = qev::text::toWide(exeName);
  ScanApplicationWindows(exe);
  LOGI << "cache exe map:" << titles_.size();
  // Which windows the program had before the document was opened.
  const std::map<DWORD, std::vector<std::string>> before = titles_;

  const std::wstring file = qev::text::toWide(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_FLAG_LOG_USAGE;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    LOGE << "share error:" << ::GetLastError();
    return false;
  }
  DWORD launched = 0;
  if (info.hProcess) {
    launched = ::GetProcessId(info.hProcess);
    ::CloseHandle(info.hProcess);
  }
  LOGI << "shell execute process id:" << launched;

  DWORD pid = 0;
  HWND window = nullptr;
  if (before.empty()) {
    for (int attempt = 0; attempt < 10 && !window; ++attempt) {
      titles_.clear();
      handles_.clear();
      ScanApplicationWindows(exe);
      if (!handles_.empty()) {
        pid = handles_.begin()->first;
        window = handles_.begin()->second.front();
      } else {
        ::Sleep(500);
      }
    }
    if (!window) {
      LOGE << "not found opened program";
      return false;
    }
  } else {
    const bool singleWindow = before.size() == 1 && before.begin()->second.size() == 1;
    const std::string expected = GetExpectedWindowName(*document, exeName);
    HWND candidate = nullptr;
    DWORD candidatePid = 0;
    for (const auto& [handle, engineName] : ShareableWindows()) {
      HWND w = reinterpret_cast<HWND>(handle);
      const DWORD owner = ProcessOf(w);
      if (launched != 0 && owner == launched) {
        pid = owner;
        window = w;
        break;
      }
      auto known = before.find(owner);
      if (known == before.end()) continue;
      candidate = w;
      candidatePid = owner;
      if (singleWindow) break;
      const std::string title = WaitForWindowTitle(w);
      LOGI << "shared info:" << owner << "," << handle << "," << title << "," << engineName << ","
           << before.size() << "," << known->second.size();
      if (!expected.empty() && title.find(expected) != std::string::npos) break;
      if (online && TitleMatchesName(document->name, title)) {
        LOGI << "found explore window";
        break;
      }
      bool seen = false;
      for (const std::string& t : known->second) seen = seen || t == title;
      if (!seen) break;
    }
    if (!window && candidate) {
      pid = candidatePid;
      window = candidate;
    }
    if (!window) {
      // Nothing was shared: reporting success would hide the documents window over no share.
      LOGE << "not found shared process";
      return false;
    }
  }

  LOGI << "start share process id:" << pid << "," << before.size();
  SaveProcessWndName(*document, exeName, window);
  return StartShareProcess(document, pid, window);
}
