// Basic types of the headless UI kit: strings, rectangles, events and notifications.
//
// Threading: every kit object belongs to the thread of the window it is attached to; distinct
// objects are safe on distinct threads, shared objects unsafe.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

#ifndef _T
#define _T(x) L##x
#endif

namespace DuiLib {

// Kit string over TCHAR (wchar_t). Converts implicitly to LPCTSTR like the kit's own.
class CDuiString {
 public:
  CDuiString() = default;
  CDuiString(LPCTSTR s) : m_s(s ? s : L"") {}
  CDuiString(LPCTSTR s, int len) : m_s(s ? std::wstring(s, len < 0 ? wcslen(s) : size_t(len)) : L"") {}
  CDuiString(const std::wstring& s) : m_s(s) {}
  CDuiString(TCHAR ch) : m_s(1, ch) {}

  operator LPCTSTR() const { return m_s.c_str(); }
  LPCTSTR GetData() const { return m_s.c_str(); }
  const std::wstring& str() const { return m_s; }
  int GetLength() const { return int(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  TCHAR GetAt(int i) const { return m_s[size_t(i)]; }
  TCHAR operator[](int i) const { return m_s[size_t(i)]; }

  CDuiString& operator=(LPCTSTR s) { m_s = s ? s : L""; return *this; }
  CDuiString& operator+=(LPCTSTR s) { if (s) m_s += s; return *this; }
  CDuiString& operator+=(const CDuiString& s) { m_s += s.m_s; return *this; }
  CDuiString& operator+=(TCHAR ch) { m_s += ch; return *this; }
  CDuiString operator+(LPCTSTR s) const { CDuiString r(*this); r += s; return r; }
  CDuiString operator+(const CDuiString& s) const { CDuiString r(*this); r += s; return r; }
  bool operator==(LPCTSTR s) const { return m_s == (s ? s : L""); }
  bool operator==(const CDuiString& s) const { return m_s == s.m_s; }
  bool operator!=(LPCTSTR s) const { return !(*this == s); }
  bool operator<(const CDuiString& s) const { return m_s < s.m_s; }

  int Compare(LPCTSTR s) const { return m_s.compare(s ? s : L""); }
  int CompareNoCase(LPCTSTR s) const;
  CDuiString Left(int n) const { return m_s.substr(0, size_t(n < 0 ? 0 : n)); }
  CDuiString Mid(int pos, int n = -1) const;
  CDuiString Right(int n) const;
  int Find(TCHAR ch, int start = 0) const;
  int Find(LPCTSTR s, int start = 0) const;
  int Replace(LPCTSTR from, LPCTSTR to);
  void MakeLower();
  void MakeUpper();
  int Format(LPCTSTR fmt, ...);
  int SmallFormat(LPCTSTR fmt, ...);

 private:
  std::wstring m_s;
};

inline CDuiString operator+(LPCTSTR a, const CDuiString& b) { return CDuiString(a) + b; }

// Rectangle helper with the kit's operations.
class CDuiRect : public RECT {
 public:
  CDuiRect() { left = top = right = bottom = 0; }
  CDuiRect(const RECT& rc) : RECT(rc) {}
  CDuiRect(LONG l, LONG t, LONG r, LONG b) { left = l; top = t; right = r; bottom = b; }
  int GetWidth() const { return right - left; }
  int GetHeight() const { return bottom - top; }
  bool IsNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  void Offset(int cx, int cy) { left += cx; right += cx; top += cy; bottom += cy; }
  void Deflate(int l, int t, int r, int b) { left += l; top += t; right -= r; bottom -= b; }
  bool Intersect(const RECT& rc);  // false (and empty) when nothing is left
  bool Contains(POINT pt) const { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }
};

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool PtInRectUI(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}
bool IntersectRectUI(RECT* out, const RECT& a, const RECT& b);

// Control events, in the kit's order.
enum EVENTTYPE_UI {
  UIEVENT__FIRST = 1,
  UIEVENT__KEYBEGIN,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_SYSKEY,
  UIEVENT__KEYEND,
  UIEVENT__MOUSEBEGIN,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_RBUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SCROLLWHEEL,
  UIEVENT__MOUSEEND,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_WINDOWSIZE,
  UIEVENT_SETCURSOR,
  UIEVENT_TIMER,
  UIEVENT__LAST,
};

// Control flags answered by GetControlFlags.
#define UIFLAG_TABSTOP 0x00000001
#define UIFLAG_SETCURSOR 0x00000002
#define UIFLAG_WANTRETURN 0x00000004

// FindControl flags.
#define UIFIND_ALL 0x00000000
#define UIFIND_VISIBLE 0x00000001
#define UIFIND_ENABLED 0x00000002
#define UIFIND_HITTEST 0x00000004
#define UIFIND_UPDATETEST 0x00000008
#define UIFIND_TOP_FIRST 0x00000010
#define UIFIND_ME_FIRST 0x80000000

// Control states.
#define UISTATE_FOCUSED 0x00000001
#define UISTATE_SELECTED 0x00000002
#define UISTATE_DISABLED 0x00000004
#define UISTATE_HOT 0x00000008
#define UISTATE_PUSHED 0x00000010
#define UISTATE_READONLY 0x00000020
#define UISTATE_CAPTURED 0x00000040

// Text style bits (the GDI DrawText flags the kit passes through).
#ifndef DT_TOP
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#endif

// The paint manager's deferred-work message (wParam 0, lParam 0) and the notify window's
// wake-up triple share this number.
constexpr UINT WM_DUI_DEFERRED = WM_APP + 1;
// Messages the paint window reflects to native child windows (WM_COMMAND, WM_CTLCOLOR*).
constexpr UINT OCM__BASE = WM_USER + 0x1c00;

class CControlUI;
class CPaintManagerUI;

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  TCHAR chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// Shared font. Fonts are identified by index; the metric below is what text measurement uses.
struct TFontInfo {
  CDuiString sFontName;
  int iSize = 12;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  int iWeight = 400;
  // The face's line height and average character width at this size, as the text is drawn
  // (CRenderEngine::SetFixedTextMetric: the size, and half of it).
  int tmHeight() const;
  int tmAveCharWidth() const;
};

// A loaded image: 32-bit premultiplied-free BGRA pixels, top row first.
struct TImageInfo {
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
  int nX = 0;
  int nY = 0;
  bool bAlpha = false;
  bool bUseHSL = false;
  CDuiString sResType;
  DWORD dwMask = 0;
  const std::uint8_t* GetBits() const { return reinterpret_cast<const std::uint8_t*>(pixels.data()); }
};

// A parsed image description ("file='a.png' source='0,0,8,8' fade='128'" or just "a.png").
struct TDrawInfo {
  CDuiString sDrawString;
  CDuiString sImageName;
  RECT rcDest{0, 0, 0, 0};
  RECT rcSource{0, 0, 0, 0};
  RECT rcCorner{0, 0, 0, 0};
  DWORD dwMask = 0;
  BYTE uFade = 255;
  bool bHole = false;
  bool bTiledX = false;
  bool bTiledY = false;
  bool bDestAlignRight = false;  // dest's left and right are distances back from the item's right edge
  void Parse(LPCTSTR s);
  void Clear() { *this = TDrawInfo(); }
};

// Process-wide hooks of the kit (set before windows are created).
using LogSinkUI = std::function<void(const std::string& line)>;
// Installs the sink for the kit's log lines (default: standard error). Returns the old one.
LogSinkUI SetLogSinkUI(LogSinkUI sink);
void LogUI(const std::string& line);
// Called when a window cannot load its skin: caption, text, exit code. The default shows nothing
// and exits the process with the code; tests install their own.
using FatalHandlerUI = std::function<void(LPCTSTR caption, LPCTSTR text, int exitCode)>;
FatalHandlerUI SetFatalHandlerUI(FatalHandlerUI handler);
void FatalUI(LPCTSTR caption, LPCTSTR text, int exitCode);

// Text helpers.
std::string ToUtf8(LPCTSTR s);
CDuiString FromUtf8(const char* s);
DWORD ParseColorUI(LPCTSTR value);  // one leading '#' skipped, then hexadecimal AARRGGBB
bool ParseRectUI(LPCTSTR value, RECT& rc);  // "l,t,r,b"
bool ParseSizeUI(LPCTSTR value, SIZE& sz);  // "cx,cy"

}  // namespace DuiLib

#pragma GCC visibility pop
