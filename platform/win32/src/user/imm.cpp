#include "win32/imm.h"

#include <map>
#include <memory>
#include <mutex>

#include "win32/user.h"

struct HIMC__ {
  DWORD conversion = 0;
  DWORD sentence = 0;
};

namespace {
std::mutex g_mu;
// One context per window, kept for the life of the process (a handle never dangles).
std::map<HWND, std::unique_ptr<HIMC__>>& Contexts() {
  static auto* contexts = new std::map<HWND, std::unique_ptr<HIMC__>>();
  return *contexts;
}
}  // namespace

HIMC ImmGetContext(HWND hWnd) {
  if (!hWnd || !IsWindow(hWnd)) return nullptr;
  std::lock_guard<std::mutex> lock(g_mu);
  auto& slot = Contexts()[hWnd];
  if (!slot) slot = std::make_unique<HIMC__>();
  return slot.get();
}

BOOL ImmReleaseContext(HWND, HIMC hIMC) { return hIMC ? TRUE : FALSE; }

BOOL ImmGetConversionStatus(HIMC hIMC, LPDWORD lpfdwConversion, LPDWORD lpfdwSentence) {
  if (!hIMC) return FALSE;
  std::lock_guard<std::mutex> lock(g_mu);
  if (lpfdwConversion) *lpfdwConversion = hIMC->conversion;
  if (lpfdwSentence) *lpfdwSentence = hIMC->sentence;
  return TRUE;
}

BOOL ImmSetConversionStatus(HIMC hIMC, DWORD fdwConversion, DWORD fdwSentence) {
  if (!hIMC) return FALSE;
  std::lock_guard<std::mutex> lock(g_mu);
  hIMC->conversion = fdwConversion;
  hIMC->sentence = fdwSentence;
  return TRUE;
}
