// The common file dialogs, answered by the test handler.
#include "win32/commdlg.h"

#include "win32/commdlg_test.h"
#include "win32/files.h"
#include "win32/text.h"

#include <unistd.h>

#include <cwchar>
#include <deque>
#include <filesystem>
#include <mutex>

namespace {

struct State {
  std::mutex mu;
  qev::win32::filedialog::Handler handler;
  std::deque<std::optional<std::wstring>> script;
  std::vector<qev::win32::filedialog::Request> requests;
};

State& state() {
  static State* s = new State;
  return *s;
}

thread_local DWORD lastError = 0;

std::wstring currentFolder() {
  wchar_t buf[4096];
  const DWORD n = GetCurrentDirectoryW(4096, buf);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

void changeFolder(const std::wstring& folder) {
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
}

BOOL run(LPOPENFILENAMEW ofn, bool save) {
  lastError = 0;
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    lastError = 0xFFFF;  // CDERR_DIALOGFAILURE
    return FALSE;
  }
  qev::win32::filedialog::Request r;
  r.save = save;
  r.owner = ofn->hwndOwner;
  for (const wchar_t* p = ofn->lpstrFilter; p && *p;) {
    std::wstring label = p;
    p += label.size() + 1;
    std::wstring pattern = p;
    const bool last = pattern.empty();
    p += pattern.size() + 1;
    r.filters.emplace_back(std::move(label), std::move(pattern));
    if (last) break;
  }
  r.filterIndex = ofn->nFilterIndex;
  r.title = ofn->lpstrTitle ? ofn->lpstrTitle : L"";
  r.initialFolder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : L"";
  r.proposedName = std::wstring(ofn->lpstrFile, wcsnlen(ofn->lpstrFile, ofn->nMaxFile));
  r.maxFile = ofn->nMaxFile;
  r.flags = ofn->Flags;

  // While the dialog browses, the process's current folder is the folder shown (as on Windows).
  const std::wstring before = currentFolder();
  std::error_code ec;
  if (!r.initialFolder.empty() && std::filesystem::is_directory(qev::text::toUtf8(r.initialFolder), ec))
    changeFolder(r.initialFolder);
  r.currentFolder = currentFolder();

  qev::win32::filedialog::Handler handler;
  std::optional<std::optional<std::wstring>> scripted;
  {
    State& s = state();
    std::lock_guard lock(s.mu);
    s.requests.push_back(r);
    if (!s.script.empty()) {
      scripted = s.script.front();
      s.script.pop_front();
    } else {
      handler = s.handler;
    }
  }
  std::optional<std::wstring> answer = scripted ? *scripted : handler ? handler(r) : std::nullopt;
  if (!answer) {
    if (ofn->Flags & OFN_NOCHANGEDIR) changeFolder(before);
    return FALSE;
  }
  if (answer->size() + 1 > ofn->nMaxFile) {
    lastError = FNERR_BUFFERTOOSMALL;
    if (ofn->nMaxFile >= 2) {
      const size_t need = answer->size() + 1;
      ofn->lpstrFile[0] = wchar_t(need & 0xFFFF);
      ofn->lpstrFile[1] = wchar_t(need >> 16);
    }
    if (ofn->Flags & OFN_NOCHANGEDIR) changeFolder(before);
    return FALSE;
  }
  std::wmemcpy(ofn->lpstrFile, answer->c_str(), answer->size() + 1);
  const size_t slash = answer->find_last_of(L"/\\");
  const size_t name = slash == std::wstring::npos ? 0 : slash + 1;
  const size_t dot = answer->find_last_of(L'.');
  ofn->nFileOffset = WORD(name);
  ofn->nFileExtension = WORD(dot != std::wstring::npos && dot >= name ? dot + 1 : 0);
  if (ofn->Flags & OFN_NOCHANGEDIR) changeFolder(before);
  else if (name > 0) changeFolder(answer->substr(0, name - 1));
  return TRUE;
}

}  // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return run(ofn, false); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return run(ofn, true); }
DWORD CommDlgExtendedError() { return lastError; }

namespace qev::win32::filedialog {

void setHandler(Handler handler) {
  std::lock_guard lock(state().mu);
  state().handler = std::move(handler);
}

void scriptAnswers(std::vector<std::optional<std::wstring>> answers) {
  std::lock_guard lock(state().mu);
  state().script.assign(answers.begin(), answers.end());
}

std::vector<Request> requests() {
  std::lock_guard lock(state().mu);
  return state().requests;
}

void reset() {
  std::lock_guard lock(state().mu);
  state().handler = nullptr;
  state().script.clear();
  state().requests.clear();
}

}  // namespace qev::win32::filedialog
