#include "win32/imm.h"

#include <map>
#include <memory>
#include <mutex>

#include "win32/imm_test.h"
#include "win32/user.h"

struct HIMC__ {
  HWND owner = nullptr;
  DWORD conversion = 0;
  DWORD sentence = 0;
  int held = 0;  // gets not yet released
};

namespace {
std::mutex g_mu;
// One context per window, kept for the life of the process (a handle never dangles).
std::map<HWND, std::unique_ptr<HIMC__>>& Contexts() {
  static auto* contexts = new std::map<HWND, std::unique_ptr<HIMC__>>();
  return *contexts;
}
HIMC__* ContextOf(HWND hWnd) {
  auto& slot = Contexts()[hWnd];
  if (!slot) {
    slot = std::make_unique<HIMC__>();
    slot->owner = hWnd;
  }
  return slot.get();
}
HIMC__* FindContext(HWND hWnd) {
  auto it = Contexts().find(hWnd);
  return it == Contexts().end() ? nullptr : it->second.get();
}
}  // namespace

HIMC ImmGetContext(HWND hWnd) {
  if (!hWnd || !IsWindow(hWnd)) return nullptr;
  std::lock_guard<std::mutex> lock(g_mu);
  HIMC__* c = ContextOf(hWnd);
  ++c->held;
  return c;
}

// Only the window's own context, and only while held.
BOOL ImmReleaseContext(HWND hWnd, HIMC hIMC) {
  if (!hIMC) return FALSE;
  std::lock_guard<std::mutex> lock(g_mu);
  if (hIMC->owner != hWnd || hIMC->held <= 0) return FALSE;
  --hIMC->held;
  return TRUE;
}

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

namespace qev::win32::imm {

DWORD conversionOf(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mu);
  HIMC__* c = FindContext(hWnd);
  return c ? c->conversion : 0;
}

DWORD sentenceOf(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mu);
  HIMC__* c = FindContext(hWnd);
  return c ? c->sentence : 0;
}

void setModes(HWND hWnd, DWORD conversion, DWORD sentence) {
  std::lock_guard<std::mutex> lock(g_mu);
  HIMC__* c = ContextOf(hWnd);
  c->conversion = conversion;
  c->sentence = sentence;
}

int heldContexts(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mu);
  HIMC__* c = FindContext(hWnd);
  return c ? c->held : 0;
}

void reset() {
  std::lock_guard<std::mutex> lock(g_mu);
  for (auto& [h, c] : Contexts()) {
    c->conversion = c->sentence = 0;
    c->held = 0;
  }
}

}  // namespace qev::win32::imm
