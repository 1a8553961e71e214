// Clipboard text, memory blocks, message boxes, beeps, debugger output, the few GDI calls and the
// test API's recorders and reset.
#include "state.h"

#include "win32/gdi_min.h"
#include "win32/text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qev::win32::user {
namespace {

// A GlobalAlloc block: the size is kept in front of the data.
struct BlockHeader {
  std::size_t size;
  std::uint32_t magic;
};
constexpr std::uint32_t kBlockMagic = 0x47424c4b;

BlockHeader* header(HGLOBAL h) {
  if (h == nullptr) return nullptr;
  auto* b = static_cast<BlockHeader*>(h);
  return b->magic == kBlockMagic ? b : nullptr;
}

HGLOBAL blockWithBytes(const void* data, std::size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  if (h != nullptr) std::memcpy(GlobalLock(h), data, n);
  return h;
}

}  // namespace
}  // namespace qev::win32::user

using namespace qev::win32::user;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  void* p = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes) : std::malloc(sizeof(BlockHeader) + bytes);
  if (p == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* b = static_cast<BlockHeader*>(p);
  b->size = bytes;
  b->magic = kBlockMagic;
  return p;
}

LPVOID GlobalLock(HGLOBAL h) {
  BlockHeader* b = header(h);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return b + 1;
}

BOOL GlobalUnlock(HGLOBAL h) {
  if (header(h) == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  else SetLastError(NO_ERROR);
  return FALSE;  // no lock count left, as Windows reports for the last unlock
}

HGLOBAL GlobalFree(HGLOBAL h) {
  BlockHeader* b = header(h);
  if (b == nullptr) return h;
  b->magic = 0;
  std::free(b);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL h) {
  BlockHeader* b = header(h);
  return b == nullptr ? 0 : b->size;
}

BOOL OpenClipboard(HWND owner) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  if (m.clipboardOpen && m.clipboardTid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  m.clipboardOpen = true;
  m.clipboardTid = GetCurrentThreadId();
  m.clipboardOwner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  if (!m.clipboardOpen || m.clipboardTid != GetCurrentThreadId()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  m.clipboardOpen = false;
  return TRUE;
}

namespace {
void dropHandedOutLocked(Manager& m) {
  GlobalFree(m.clipboardBlockW);
  GlobalFree(m.clipboardBlockA);
  m.clipboardBlockW = m.clipboardBlockA = nullptr;
}
}  // namespace

BOOL EmptyClipboard() {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  if (!m.clipboardOpen || m.clipboardTid != GetCurrentThreadId()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  m.clipboardHasText = false;
  m.clipboardText.clear();
  dropHandedOutLocked(m);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE mem) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  if (!m.clipboardOpen || m.clipboardTid != GetCurrentThreadId()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  BlockHeader* b = header(mem);
  if (b == nullptr || (format != CF_TEXT && format != CF_UNICODETEXT && format != CF_OEMTEXT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Read up to the terminator, never past the block.
  if (format == CF_UNICODETEXT) {
    const auto* p = static_cast<const wchar_t*>(GlobalLock(mem));
    std::size_t n = b->size / sizeof(wchar_t), k = 0;
    while (k < n && p[k] != 0) ++k;
    m.clipboardText.assign(p, k);
  } else {
    const auto* p = static_cast<const char*>(GlobalLock(mem));
    std::size_t k = 0;
    while (k < b->size && p[k] != 0) ++k;
    m.clipboardText = qev::text::toWide(std::string_view(p, k));
  }
  m.clipboardHasText = true;
  dropHandedOutLocked(m);
  GlobalFree(mem);  // the system owns the block now
  return mem;
}

HANDLE GetClipboardData(UINT format) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  if (!m.clipboardOpen || m.clipboardTid != GetCurrentThreadId()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (!m.clipboardHasText) return nullptr;
  if (format == CF_UNICODETEXT) {
    if (m.clipboardBlockW == nullptr)
      m.clipboardBlockW = blockWithBytes(m.clipboardText.c_str(), (m.clipboardText.size() + 1) * sizeof(wchar_t));
    return m.clipboardBlockW;
  }
  if (format == CF_TEXT || format == CF_OEMTEXT) {
    if (m.clipboardBlockA == nullptr) {
      std::string a = toAnsi(m.clipboardText);
      m.clipboardBlockA = blockWithBytes(a.c_str(), a.size() + 1);
    }
    return m.clipboardBlockA;
  }
  return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard lock(mgr().mu);
  return mgr().clipboardHasText && (format == CF_TEXT || format == CF_UNICODETEXT || format == CF_OEMTEXT);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::lock_guard lock(mgr().mu);
  mgr().messageBoxes.push_back({owner, text ? text : L"", caption ? caption : L"Error", type});
  return mgr().messageBoxAnswer;
}
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::wstring t = fromAnsi(text), c = caption ? fromAnsi(caption) : std::wstring(L"Error");
  return MessageBoxW(owner, t.c_str(), c.c_str(), type);
}

BOOL MessageBeep(UINT type) {
  std::lock_guard lock(mgr().mu);
  mgr().beeps.push_back(type);
  return TRUE;
}

namespace {
// No debugger reads the lines: the recorder keeps the newest for tests, and a program that writes
// one every second for hours holds no more than those.
void keepDebugLine(std::string line) {
  std::lock_guard lock(mgr().mu);
  auto& kept = mgr().debugOutput;
  if (kept.size() == qev::win32::desktop::kDebugOutputKept) kept.pop_front();
  kept.push_back(std::move(line));
}
}  // namespace

void OutputDebugStringW(LPCWSTR s) {
  if (s != nullptr) keepDebugLine(qev::text::toUtf8(s));
}
void OutputDebugStringA(LPCSTR s) {
  if (s != nullptr) keepDebugLine(s);
}

// ---------------------------------------------------------------------------------------------
// GDI tokens

int GetDeviceCaps(HDC, int index) {
  std::lock_guard lock(mgr().mu);
  ensureMonitorsLocked();
  const auto& p = mgr().monitors.front().m;
  switch (index) {
    case HORZRES: case DESKTOPHORZRES: return p.rcMonitor.right - p.rcMonitor.left;
    case VERTRES: case DESKTOPVERTRES: return p.rcMonitor.bottom - p.rcMonitor.top;
    case BITSPIXEL: return 32;
    case LOGPIXELSX: case LOGPIXELSY: return static_cast<int>(p.dpi);
    default: return 0;
  }
}

// GetStockObject, brushes and SelectObject: src/gdi/gdi.cpp.

// ---------------------------------------------------------------------------------------------
// Test API: recorders and reset

namespace qev::win32::desktop {

std::vector<UINT> beeps() {
  std::lock_guard lock(mgr().mu);
  return mgr().beeps;
}

std::vector<std::string> debugOutput() {
  std::lock_guard lock(mgr().mu);
  return {mgr().debugOutput.begin(), mgr().debugOutput.end()};
}

std::vector<MessageBoxRecord> messageBoxes() {
  std::lock_guard lock(mgr().mu);
  return mgr().messageBoxes;
}

void setMessageBoxAnswer(int answer) {
  std::lock_guard lock(mgr().mu);
  mgr().messageBoxAnswer = answer;
}

EXECUTION_STATE executionState() {
  std::lock_guard lock(mgr().mu);
  return mgr().executionState;
}

std::wstring clipboardText() {
  std::lock_guard lock(mgr().mu);
  return mgr().clipboardHasText ? mgr().clipboardText : std::wstring();
}

void setClipboardText(std::wstring text) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  m.clipboardText = std::move(text);
  m.clipboardHasText = true;
  dropHandedOutLocked(m);
}

void reset() {
  Manager& m = mgr();
  {
    std::lock_guard lock(m.mu);
    m.monitors.clear();
    ensureMonitorsLocked();
    setCursorLocked(POINT{0, 0});
    std::memset(m.asyncKeys, 0, sizeof m.asyncKeys);
    for (auto& [tid, ts] : m.threads) {
      std::memset(ts->keyState, 0, sizeof ts->keyState);
      ts->hoverWnd = nullptr;
      ts->hoverDue = -1;
    }
    m.capture = m.focus = m.active = m.foreground = nullptr;
    m.tracking.clear();
    m.lastMouseWnd = m.lastDownWnd = nullptr;
    m.lastDownTime = -1000000;
    m.beeps.clear();
    m.debugOutput.clear();
    m.messageBoxes.clear();
    m.messageBoxAnswer = IDOK;
    m.executionState = ES_CONTINUOUS;
    m.screenSaverActive = TRUE;
    m.clipboardOpen = false;
    m.clipboardHasText = false;
    m.clipboardText.clear();
    dropHandedOutLocked(m);
  }
}

}  // namespace qev::win32::desktop
