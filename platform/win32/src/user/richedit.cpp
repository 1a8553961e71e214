// The RichEdit classes (win32/richedit.h), registered by loading their modules.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/process.h"
#include "win32/richedit_test.h"

namespace {

using qev::win32::richedit::State;

constexpr int kStateSlot = 0;

State* stateOf(HWND h) { return reinterpret_cast<State*>(GetWindowLongPtrW(h, kStateSlot)); }

std::wstring textOf(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(h, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

int lineCount(const std::wstring& text) {
  return 1 + static_cast<int>(std::count_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\r'; }));
}

// The fixed-advance measure of the text: (width, height) in pixels.
SIZE measure(const State& s, const std::wstring& text) {
  const int h = std::max<LONG>(1, s.format.yHeight / 15);
  int longest = 0, current = 0;
  for (wchar_t c : text) {
    if (c == L'\r') {
      longest = std::max(longest, current);
      current = 0;
    } else {
      ++current;
    }
  }
  longest = std::max(longest, current);
  return SIZE{longest * (h / 2) + 8, lineCount(text) * (h + 4) + 8};
}

void notifyParent(HWND h, const State& s, bool changed) {
  HWND parent = GetParent(h);
  if (parent == nullptr) return;
  const auto id = static_cast<UINT_PTR>(GetDlgCtrlID(h));
  if (changed && (s.eventMask & ENM_CHANGE))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(h));
  if (s.eventMask & ENM_REQUESTRESIZE) {
    const SIZE need = measure(s, textOf(h));
    REQRESIZE r{};
    r.nmhdr = NMHDR{h, id, EN_REQUESTRESIZE};
    r.rc = RECT{0, 0, need.cx, need.cy};
    SendMessageW(parent, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&r));
  }
}

LRESULT CALLBACK richEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  State* s = stateOf(h);
  switch (msg) {
    case WM_NCCREATE: {
      auto* made = new State;
      made->format.cbSize = sizeof(CHARFORMAT2W);
      made->format.yHeight = 200;  // 10 points
      made->format.dwEffects = CFE_AUTOCOLOR;
      SetWindowLongPtrW(h, kStateSlot, reinterpret_cast<LONG_PTR>(made));
      return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_NCDESTROY:
      delete s;
      SetWindowLongPtrW(h, kStateSlot, 0);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    default:
      break;
  }
  if (s == nullptr) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_CHAR: {
      std::wstring text = textOf(h);
      if (wp == VK_BACK) {
        if (text.empty()) return 0;
        text.pop_back();
      } else if (wp == VK_RETURN || wp >= 0x20) {
        if (static_cast<LONG>(text.size()) >= s->limit) return 0;  // the limit holds
        text.push_back(wp == VK_RETURN ? L'\r' : static_cast<wchar_t>(wp));
      } else {
        return 0;
      }
      DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      notifyParent(h, *s, true);
      return 0;
    }
    case WM_SETTEXT: {
      std::wstring text = lp != 0 ? reinterpret_cast<const wchar_t*>(lp) : L"";
      if (static_cast<LONG>(text.size()) > s->limit) text.resize(static_cast<std::size_t>(s->limit));
      const LRESULT r = DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      notifyParent(h, *s, false);
      return r;
    }
    case EM_GETLINECOUNT:
      return lineCount(textOf(h));
    case EM_EXLIMITTEXT:
      s->limit = lp == 0 ? 65536 : static_cast<LONG>(lp);
      return 0;
    case EM_GETEVENTMASK:
      return static_cast<LRESULT>(s->eventMask);
    case EM_SETEVENTMASK: {
      const DWORD old = s->eventMask;
      s->eventMask = static_cast<DWORD>(lp);
      return static_cast<LRESULT>(old);
    }
    case EM_SETTEXTMODE:
      if (GetWindowTextLengthW(h) != 0) return 1;  // only while empty
      s->textMode = static_cast<int>(wp) & (TM_PLAINTEXT | TM_RICHTEXT);
      return 0;
    case EM_GETTEXTMODE:
      return s->textMode;
    case EM_SETBKGNDCOLOR: {
      const COLORREF old = s->background;
      s->background = wp != 0 ? 0x00FFFFFF : static_cast<COLORREF>(lp);
      return static_cast<LRESULT>(old);
    }
    case EM_GETCHARFORMAT: {
      auto* out = reinterpret_cast<CHARFORMAT2W*>(lp);
      if (out == nullptr || out->cbSize != sizeof(CHARFORMAT2W)) return 0;
      *out = s->format;
      out->dwMask = CFM_BOLD | CFM_ITALIC | CFM_SIZE | CFM_COLOR;
      return static_cast<LRESULT>(out->dwMask);
    }
    case EM_SETCHARFORMAT: {
      const auto* in = reinterpret_cast<const CHARFORMAT2W*>(lp);
      if (in == nullptr || in->cbSize != sizeof(CHARFORMAT2W)) return 0;
      // One format for all text: the selection and the default format are the same here.
      if (in->dwMask & CFM_BOLD) s->format.dwEffects = (s->format.dwEffects & ~CFE_BOLD) | (in->dwEffects & CFE_BOLD);
      if (in->dwMask & CFM_ITALIC)
        s->format.dwEffects = (s->format.dwEffects & ~CFE_ITALIC) | (in->dwEffects & CFE_ITALIC);
      if (in->dwMask & CFM_SIZE) s->format.yHeight = in->yHeight;
      if (in->dwMask & CFM_COLOR) {
        s->format.crTextColor = in->crTextColor;
        s->format.dwEffects = (s->format.dwEffects & ~CFE_AUTOCOLOR) | (in->dwEffects & CFE_AUTOCOLOR);
      }
      return 1;
    }
    case EM_REQUESTRESIZE:
      notifyParent(h, *s, false);
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

void registerClass(const wchar_t* name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = richEditProc;
  wc.cbWndExtra = static_cast<int>(sizeof(LONG_PTR));
  wc.lpszClassName = name;
  RegisterClassExW(&wc);  // the first registration wins
}

void* noExports(const char*) { return nullptr; }

// Loading the module registers its class (as the real modules do in their entry points).
bool msfteditPresent() {
  static std::once_flag once;
  std::call_once(once, [] { registerClass(MSFTEDIT_CLASS); });
  return true;
}
bool riched20Present() {
  static std::once_flag once;
  std::call_once(once, [] { registerClass(RICHEDIT_CLASSW); });
  return true;
}

[[maybe_unused]] const bool registered = [] {
  qev::win32::registerBuiltinModule("msftedit", noExports, msfteditPresent);
  qev::win32::registerBuiltinModule("riched20", noExports, riched20Present);
  return true;
}();

}  // namespace

namespace qev::win32::richedit {

bool state(HWND control, State& out) {
  wchar_t cls[32] = {};
  GetClassNameW(control, cls, 32);
  if (std::wstring(cls) != MSFTEDIT_CLASS && std::wstring(cls) != RICHEDIT_CLASSW) return false;
  State* s = stateOf(control);
  if (s == nullptr) return false;
  out = *s;
  return true;
}

void typeText(HWND control, std::wstring_view text) {
  for (wchar_t c : text) SendMessageW(control, WM_CHAR, static_cast<WPARAM>(c == L'\n' ? L'\r' : c), 0);
}

}  // namespace qev::win32::richedit
