#include "duilib/UIEdit.h"

#include "duilib/UIBase.h"
#include "duilib/UIManager.h"

#include "UIRenderText.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

namespace DuiLib {

// ---- native edit ----

namespace {

std::mutex g_editMutex;
std::map<HWND, NativeEditState>& EditStates() {
  static auto* m = new std::map<HWND, NativeEditState>();
  return *m;
}

NativeEditState* StateOf(HWND h) {
  auto it = EditStates().find(h);
  return it == EditStates().end() ? nullptr : &it->second;
}

// The window record keeps its own copy of the text (GetWindowText may read it directly).
void SyncWindowText(HWND hWnd) {
  NativeEditState st;
  if (GetNativeEditState(hWnd, st)) ::DefWindowProcW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(st.text.c_str()));
}

void NotifyParent(HWND hWnd, WORD code) {
  if (code == EN_UPDATE) SyncWindowText(hWnd);
  HWND parent = ::GetParent(hWnd);
  if (!parent) return;
  WORD id = WORD(::GetWindowLongPtrW(hWnd, GWLP_ID));
  ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hWnd));
}

// Replaces the selection; false when the limit refuses it.
bool ReplaceSelection(NativeEditState& st, const std::wstring& with) {
  int a = std::min(st.selStart, st.selEnd), b = std::max(st.selStart, st.selEnd);
  size_t newLen = st.text.size() - size_t(b - a) + with.size();
  std::wstring ins = with;
  if (newLen > size_t(st.limit)) {
    size_t room = size_t(st.limit) - (st.text.size() - size_t(b - a));
    if (room == 0 && !with.empty()) return false;
    ins = with.substr(0, room);
  }
  st.text.replace(size_t(a), size_t(b - a), ins);
  st.selStart = st.selEnd = a + int(ins.size());
  st.modified = true;
  return true;
}

}  // namespace

bool GetNativeEditState(HWND hWnd, NativeEditState& out) {
  std::lock_guard<std::mutex> lock(g_editMutex);
  NativeEditState* st = StateOf(hWnd);
  if (!st) return false;
  out = *st;
  return true;
}

int GetNativeEditCaretX(HWND hWnd) {
  NativeEditState st;
  if (!GetNativeEditState(hWnd, st)) return 0;
  auto* font = reinterpret_cast<TFontInfo*>(st.font);
  const TFontInfo fallback;
  const std::wstring shown = st.passwordChar ? std::wstring(st.text.size(), st.passwordChar) : st.text;
  const size_t end = std::min(shown.size(), size_t(std::max(0, st.selEnd)));
  return st.marginLeft + MeasureTextUI(font ? *font : fallback, std::wstring_view(shown).substr(0, end));
}

LRESULT CALLBACK NativeEditWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  std::unique_lock<std::mutex> lock(g_editMutex);
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
    NativeEditState st;
    st.style = DWORD(cs->style);
    st.readOnly = (cs->style & ES_READONLY) != 0;
    st.passwordChar = (cs->style & ES_PASSWORD) ? _T('*') : 0;
    if (cs->lpszName) st.text = cs->lpszName;
    EditStates()[hWnd] = st;
    lock.unlock();
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
  NativeEditState* st = StateOf(hWnd);
  if (uMsg == WM_NCDESTROY) {
    EditStates().erase(hWnd);
    lock.unlock();
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
  if (!st) {
    lock.unlock();
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
  switch (uMsg) {
    case WM_SETTEXT: {
      st->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      st->selStart = st->selEnd = 0;
      st->modified = false;
      lock.unlock();
      ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
      NotifyParent(hWnd, EN_UPDATE);
      NotifyParent(hWnd, EN_CHANGE);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (wParam == 0 || !lParam) return 0;
      size_t n = std::min(st->text.size(), size_t(wParam) - 1);
      std::copy_n(st->text.c_str(), n, reinterpret_cast<LPWSTR>(lParam));
      reinterpret_cast<LPWSTR>(lParam)[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
      return LRESULT(st->text.size());
    case WM_CHAR: {
      TCHAR ch = TCHAR(wParam);
      if (st->readOnly) return 0;
      bool changed = false;
      if (ch == VK_BACK) {
        if (st->selStart != st->selEnd) {
          changed = ReplaceSelection(*st, L"");
        } else if (st->selEnd > 0) {
          st->selStart = st->selEnd - 1;
          changed = ReplaceSelection(*st, L"");
        }
      } else if (ch >= 0x20) {
        if ((st->style & ES_NUMBER) && (ch < L'0' || ch > L'9')) return 0;
        changed = ReplaceSelection(*st, std::wstring(1, ch));
      }
      lock.unlock();
      if (changed) {
        NotifyParent(hWnd, EN_UPDATE);
        NotifyParent(hWnd, EN_CHANGE);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
      int len = int(st->text.size());
      int caret = st->selEnd;
      bool changed = false;
      if (wParam == VK_LEFT) caret = std::max(0, caret - 1);
      else if (wParam == VK_RIGHT) caret = std::min(len, caret + 1);
      else if (wParam == VK_HOME) caret = 0;
      else if (wParam == VK_END) caret = len;
      else if (wParam == VK_DELETE && !st->readOnly) {
        if (st->selStart == st->selEnd && st->selEnd < len) st->selEnd++;
        changed = ReplaceSelection(*st, L"");
        caret = st->selEnd;
      } else {
        return 0;
      }
      st->selEnd = caret;
      if (!shift) st->selStart = caret;
      lock.unlock();
      if (changed) {
        NotifyParent(hWnd, EN_UPDATE);
        NotifyParent(hWnd, EN_CHANGE);
      }
      return 0;
    }
    case EM_SETSEL: {
      int len = int(st->text.size());
      int a = int(LONG(wParam)), b = int(LONG(lParam));
      if (a == -1) {
        st->selStart = st->selEnd;
        return 0;
      }
      if (b == -1 || b > len) b = len;
      a = std::clamp(a, 0, len);
      b = std::clamp(b, 0, len);
      st->selStart = std::min(a, b);
      st->selEnd = std::max(a, b);
      return 0;
    }
    case EM_GETSEL: {
      int a = std::min(st->selStart, st->selEnd), b = std::max(st->selStart, st->selEnd);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(a);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(b);
      return MAKELRESULT(a, b);
    }
    case EM_REPLACESEL: {
      if (st->readOnly) return 0;
      bool changed = ReplaceSelection(*st, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
      lock.unlock();
      if (changed) {
        NotifyParent(hWnd, EN_UPDATE);
        NotifyParent(hWnd, EN_CHANGE);
      }
      return 0;
    }
    case EM_LIMITTEXT:
      st->limit = wParam == 0 ? 0x7FFFFFFE : int(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return st->limit;
    case EM_SETPASSWORDCHAR:
      st->passwordChar = TCHAR(wParam);
      return 0;
    case EM_GETPASSWORDCHAR:
      return st->passwordChar;
    case EM_SETREADONLY:
      st->readOnly = wParam != 0;
      if (st->readOnly) st->style |= ES_READONLY;
      else st->style &= ~DWORD(ES_READONLY);
      return TRUE;
    case EM_SETMARGINS:
      if (wParam & EC_LEFTMARGIN) st->marginLeft = LOWORD(lParam);
      if (wParam & EC_RIGHTMARGIN) st->marginRight = HIWORD(lParam);
      return 0;
    case EM_GETMARGINS:
      return MAKELRESULT(st->marginLeft, st->marginRight);
    case EM_SETMODIFY:
      st->modified = wParam != 0;
      return 0;
    case EM_GETMODIFY:
      return st->modified ? TRUE : FALSE;
    case WM_SETFONT:
      st->font = wParam;
      return 0;
    default:
      break;
  }
  lock.unlock();
  return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

void RegisterNativeEditClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = NativeEditWndProc;
    wc.lpszClassName = L"Edit";
    ::RegisterClassExW(&wc);
  });
}

// ---- CEditWnd: the native edit over a CEditUI while it has the focus ----

class CEditWnd : public CWindowWnd {
 public:
  void Init(CEditUI* pOwner) {
    m_pOwner = pOwner;
    RegisterNativeEditClass();
    RECT rc = pOwner->CalPos();
    UINT style = WS_CHILD | ES_AUTOHSCROLL | UINT(pOwner->GetWindowStyls());
    UINT ts = pOwner->GetTextStyle();
    if (ts & DT_CENTER) style |= ES_CENTER;
    else if (ts & DT_RIGHT) style |= ES_RIGHT;
    if (pOwner->IsPasswordMode()) style |= ES_PASSWORD;
    Create(pOwner->GetManager()->GetPaintWindow(), nullptr, style, 0, rc);
    CPaintManagerUI* pm = pOwner->GetManager();
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pm->GetFontInfo(pOwner->GetFont())), TRUE);
    ::SendMessageW(m_hWnd, EM_LIMITTEXT, pOwner->GetMaxChar(), 0);
    if (pOwner->IsPasswordMode()) ::SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, pOwner->GetPasswordChar(), 0);
    ::SetWindowTextW(m_hWnd, pOwner->GetText());
    ::SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
    ::SendMessageW(m_hWnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
    ::EnableWindow(m_hWnd, pOwner->IsEnabled());
    ::SendMessageW(m_hWnd, EM_SETREADONLY, pOwner->IsReadOnly(), 0);
    ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    ::SetFocus(m_hWnd);
    int n = int(::SendMessageW(m_hWnd, WM_GETTEXTLENGTH, 0, 0));
    ::SendMessageW(m_hWnd, EM_SETSEL, WPARAM(n), LPARAM(n));
    m_bInit = true;
  }

 protected:
  LPCTSTR GetWindowClassName() const override { return _T("EditWnd"); }
  LPCTSTR GetSuperClassName() const override { RegisterNativeEditClass(); return _T("Edit"); }
  void OnFinalMessage(HWND) override {
    if (m_pOwner) {
      m_pOwner->Invalidate();
      m_pOwner->GetManager()->RemoveNativeWindow(m_hWnd);
      m_pOwner->m_pWindow = nullptr;
    }
    delete this;
  }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      if (m_pOwner) m_pOwner->GetManager()->AddNativeWindow(m_pOwner, m_hWnd);
    } else if (uMsg == WM_KILLFOCUS) {
      LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      PostMessage(WM_CLOSE);
      return r;
    } else if (uMsg == OCM__BASE + WM_COMMAND) {
      if (HIWORD(wParam) == EN_CHANGE && m_bInit && m_pOwner) {
        int n = int(::SendMessageW(m_hWnd, WM_GETTEXTLENGTH, 0, 0));
        std::wstring buf(size_t(n) + 1, L'\0');
        ::SendMessageW(m_hWnd, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(buf.data()));
        buf.resize(size_t(n));
        m_pOwner->m_sText = buf.c_str();
        m_pOwner->GetManager()->SendNotify(m_pOwner, _T("textchanged"));
        m_pOwner->Invalidate();
      }
      return 0;
    } else if (uMsg == WM_KEYDOWN && wParam == VK_RETURN && m_pOwner) {
      m_pOwner->GetManager()->SendNotify(m_pOwner, _T("return"));
      return 0;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }

 public:
  CEditUI* m_pOwner = nullptr;
  bool m_bInit = false;
};

// ---- CEditUI ----
// The setters reach whatever native window GetNativeWindow answers: an edit with a native window
// of its own (the tip edit) derives from this one and keeps them.

CEditUI::CEditUI() {
  SetTextPadding({4, 3, 4, 3});
  SetBkColor(0xFFFFFFFF);
}

CEditUI::~CEditUI() {
  if (m_pWindow && ::IsWindow(m_pWindow->GetHWND())) {
    m_pWindow->m_pOwner = nullptr;
    ::DestroyWindow(m_pWindow->GetHWND());
  }
}

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Edit")) == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const {
  if (!IsEnabled()) return CControlUI::GetControlFlags();
  return UIFLAG_SETCURSOR | UIFLAG_TABSTOP;
}

HWND CEditUI::GetNativeWindow() const { return m_pWindow ? m_pWindow->GetHWND() : nullptr; }

void CEditUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CEditUI::SetText(LPCTSTR pstrText) {
  m_sText = pstrText;
  if (HWND h = GetNativeWindow()) ::SetWindowTextW(h, m_sText);
  Invalidate();
}

void CEditUI::SetMaxChar(UINT uMax) {
  m_uMaxChar = uMax;
  if (HWND h = GetNativeWindow()) ::SendMessageW(h, EM_LIMITTEXT, m_uMaxChar, 0);
}

void CEditUI::SetReadOnly(bool bReadOnly) {
  if (m_bReadOnly == bReadOnly) return;
  m_bReadOnly = bReadOnly;
  if (HWND h = GetNativeWindow()) ::SendMessageW(h, EM_SETREADONLY, m_bReadOnly, 0);
  Invalidate();
}

void CEditUI::SetPasswordMode(bool bPasswordMode) {
  if (m_bPasswordMode == bPasswordMode) return;
  m_bPasswordMode = bPasswordMode;
  Invalidate();
}

void CEditUI::SetPasswordChar(TCHAR cPasswordChar) {
  if (m_cPasswordChar == cPasswordChar) return;
  m_cPasswordChar = cPasswordChar;
  if (HWND h = GetNativeWindow()) ::SendMessageW(h, EM_SETPASSWORDCHAR, m_cPasswordChar, 0);
  Invalidate();
}

void CEditUI::SetNumberOnly(bool bNumberOnly) {
  if (bNumberOnly) m_iWindowStyls |= ES_NUMBER;
  else m_iWindowStyls &= ~ES_NUMBER;
}

void CEditUI::SetSel(long nStartChar, long nEndChar) {
  if (HWND h = GetNativeWindow()) ::SendMessageW(h, EM_SETSEL, WPARAM(nStartChar), LPARAM(nEndChar));
}

void CEditUI::SetSelAll() { SetSel(0, -1); }

void CEditUI::SetReplaceSel(LPCTSTR lpszReplace) {
  if (HWND h = GetNativeWindow()) ::SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(lpszReplace));
}

RECT CEditUI::CalPos() {
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.top += m_rcTextPadding.top;
  rc.right -= m_rcTextPadding.right;
  rc.bottom -= m_rcTextPadding.bottom;
  int h = m_pManager ? m_pManager->GetFontInfo(m_iFont)->tmHeight() : 12;
  if (h < rc.bottom - rc.top) {
    rc.top += (rc.bottom - rc.top - h) / 2;
    rc.bottom = rc.top + h;
  }
  return rc;
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  if (m_pWindow) {
    RECT r = CalPos();
    ::SetWindowPos(m_pWindow->GetHWND(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CEditUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!IsVisible() && m_pWindow && m_pManager) m_pManager->SetFocus(nullptr);
}

void CEditUI::SetInternVisible(bool bVisible) {
  if (!IsVisible() && m_pWindow && m_pManager) m_pManager->SetFocus(nullptr);
  CControlUI::SetInternVisible(bVisible);
}

SIZE CEditUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0) {
    int h = m_pManager ? m_pManager->GetFontInfo(m_iFont)->tmHeight() : 12;
    return {m_cxyFixed.cx, LONG(h + 6)};
  }
  return CControlUI::EstimateSize(szAvailable);
}

void CEditUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CLabelUI::DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_SETCURSOR && IsEnabled()) return;
  // The native window of this edit or of a derived one that makes its own (GetNativeWindow).
  if (event.Type == UIEVENT_WINDOWSIZE) {
    if (GetNativeWindow() && m_pManager) m_pManager->SetFocusNeeded(this);
  }
  if (event.Type == UIEVENT_SCROLLWHEEL && GetNativeWindow()) return;
  if (event.Type == UIEVENT_SETFOCUS && IsEnabled()) {
    if (m_pWindow) return;
    m_pWindow = new CEditWnd();
    m_pWindow->Init(this);
    Invalidate();
  }
  if (event.Type == UIEVENT_KILLFOCUS && IsEnabled()) {
    Invalidate();
  }
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK || event.Type == UIEVENT_RBUTTONDOWN) {
    if (IsEnabled()) {
      if (m_pManager) m_pManager->ReleaseCapture();
      if (IsFocused() && !m_pWindow) {
        m_pWindow = new CEditWnd();
        m_pWindow->Init(this);
      }
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_BUTTONUP || event.Type == UIEVENT_CONTEXTMENU) return;
  if (event.Type == UIEVENT_MOUSEENTER) {
    if (IsEnabled()) {
      m_uButtonState |= UISTATE_HOT;
      Invalidate();
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSELEAVE) {
    if (IsEnabled()) {
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
    }
    return;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  bool t = wcscmp(pstrValue, _T("true")) == 0;
  if (name == _T("readonly")) SetReadOnly(t);
  else if (name == _T("numberonly")) SetNumberOnly(t);
  else if (name == _T("password")) SetPasswordMode(t);
  else if (name == _T("maxchar")) SetMaxChar(UINT(wcstol(pstrValue, nullptr, 10)));
  else if (name == _T("normalimage")) m_diNormal.Parse(pstrValue);
  else if (name == _T("hotimage")) m_diHot.Parse(pstrValue);
  else if (name == _T("focusedimage")) m_diFocused.Parse(pstrValue);
  else if (name == _T("disabledimage")) m_diDisabled.Parse(pstrValue);
  else if (name == _T("tipvalue")) SetTipValue(pstrValue);
  else if (name == _T("tipvaluecolor")) SetTipValueColor(ParseColorUI(pstrValue));
  else if (name == _T("nativebkcolor")) SetNativeEditBkColor(ParseColorUI(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CEditUI::PaintStatusImage(ICanvasUI& canvas) {
  if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
  else m_uButtonState &= ~UISTATE_DISABLED;
  TDrawInfo* pick = &m_diNormal;
  if (m_uButtonState & UISTATE_DISABLED) pick = &m_diDisabled;
  else if (m_uButtonState & UISTATE_FOCUSED) pick = &m_diFocused;
  else if (m_uButtonState & UISTATE_HOT) pick = &m_diHot;
  if (pick != &m_diNormal && !pick->sImageName.IsEmpty() && DrawImage(canvas, *pick)) return;
  if (!m_diNormal.sImageName.IsEmpty()) DrawImage(canvas, m_diNormal);
}

void CEditUI::PaintText(ICanvasUI& canvas) {
  DWORD textColor = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
  DWORD disabled = m_dwDisabledTextColor ? m_dwDisabledTextColor
                                         : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
  CDuiString text = m_sText;
  DWORD color = IsEnabled() ? textColor : disabled;
  if (text.IsEmpty()) {
    if (m_sTipValue.IsEmpty() || m_pWindow) return;
    text = m_sTipValue;
    color = m_dwTipValueColor;
  } else if (m_bPasswordMode) {
    text = std::wstring(size_t(text.GetLength()), m_cPasswordChar);
  }
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  CRenderEngine::DrawText(canvas, m_pManager, rc, text, color, m_iFont, DT_SINGLELINE | m_uTextStyle);
}

// ---- CRichEditUI ----

CRichEditUI::CRichEditUI() = default;

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("RichEdit")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

UINT CRichEditUI::GetControlFlags() const {
  if (!IsEnabled()) return CControlUI::GetControlFlags();
  return UIFLAG_SETCURSOR | UIFLAG_TABSTOP;
}

void CRichEditUI::SetText(LPCTSTR pstrText) {
  std::wstring s = pstrText ? pstrText : L"";
  if (s.size() > size_t(m_iLimitText)) s.resize(size_t(m_iLimitText));
  m_sText = s;
  m_nSelStart = m_nSelEnd = long(s.size());
  Invalidate();
}

void CRichEditUI::SetLimitText(int iChars) {
  m_iLimitText = iChars <= 0 ? 0x7FFFFFFF : iChars;
  if (m_sText.GetLength() > m_iLimitText) SetText(m_sText.Left(m_iLimitText));
}

int CRichEditUI::SetSel(long nStartChar, long nEndChar) {
  long len = GetTextLength();
  if (nStartChar < 0) {
    m_nSelStart = m_nSelEnd;
    return int(m_nSelEnd);
  }
  if (nEndChar < 0 || nEndChar > len) nEndChar = len;
  nStartChar = std::min(nStartChar, len);
  m_nSelStart = std::min(nStartChar, nEndChar);
  m_nSelEnd = std::max(nStartChar, nEndChar);
  return int(m_nSelEnd);
}

void CRichEditUI::GetSel(long& nStartChar, long& nEndChar) const {
  nStartChar = m_nSelStart;
  nEndChar = m_nSelEnd;
}

CDuiString CRichEditUI::GetSelText() const { return m_sText.Mid(int(m_nSelStart), int(m_nSelEnd - m_nSelStart)); }

void CRichEditUI::InsertText(const std::wstring& s, bool notify) {
  std::wstring text = m_sText.str();
  size_t room = size_t(m_iLimitText) - (text.size() - size_t(m_nSelEnd - m_nSelStart));
  std::wstring ins = s.substr(0, std::min(room, s.size()));
  text.replace(size_t(m_nSelStart), size_t(m_nSelEnd - m_nSelStart), ins);
  m_sText = text;
  m_nSelStart = m_nSelEnd = m_nSelStart + long(ins.size());
  Invalidate();
  OnTxNotifyChange();
  if (notify && m_pManager) m_pManager->SendNotify(this, _T("textchanged"));
}

void CRichEditUI::ReplaceSel(LPCTSTR lpszNewText, bool) {
  if (m_bReadOnly) return;
  InsertText(lpszNewText ? lpszNewText : L"", true);
}

namespace {
HWND ClipboardOwner(CPaintManagerUI* pm) { return pm ? pm->GetPaintWindow() : nullptr; }

bool PutClipboardText(HWND owner, const std::wstring& text) {
  if (!::OpenClipboard(owner)) return false;
  bool ok = false;
  if (::EmptyClipboard()) {
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (auto* p = static_cast<wchar_t*>(mem ? ::GlobalLock(mem) : nullptr)) {
      std::copy(text.begin(), text.end(), p);
      p[text.size()] = 0;
      ::GlobalUnlock(mem);
      ok = ::SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    }
    if (!ok && mem) ::GlobalFree(mem);
  }
  ::CloseClipboard();
  return ok;
}

bool GetClipboardText(HWND owner, std::wstring& out) {
  if (!::OpenClipboard(owner)) return false;
  bool ok = false;
  if (HANDLE mem = ::GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(::GlobalLock(mem))) {
      out.assign(p);
      ::GlobalUnlock(mem);
      ok = true;
    }
  }
  ::CloseClipboard();
  return ok;
}
}  // namespace

HRESULT CRichEditUI::TxSendMessage(UINT msg, WPARAM, LPARAM, LRESULT* plresult) {
  if (plresult) *plresult = 0;
  switch (msg) {
    case WM_COPY:
    case WM_CUT: {
      if (m_nSelStart == m_nSelEnd || (msg == WM_CUT && m_bReadOnly)) return S_OK;
      if (!PutClipboardText(ClipboardOwner(m_pManager), GetSelText().str())) return S_OK;
      if (msg == WM_CUT) InsertText(L"", true);
      return S_OK;
    }
    case WM_PASTE: {
      std::wstring text;
      if (m_bReadOnly || !GetClipboardText(ClipboardOwner(m_pManager), text)) return S_OK;
      InsertText(text, true);
      return S_OK;
    }
    default:
      return S_FALSE;
  }
}

void CRichEditUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_CHAR && IsEnabled()) {
    if (m_bReadOnly) return;
    TCHAR ch = event.chKey;
    if (ch == VK_BACK) {
      if (m_nSelStart == m_nSelEnd && m_nSelStart > 0) m_nSelStart--;
      if (m_nSelStart != m_nSelEnd) InsertText(L"", true);
    } else if (ch == VK_RETURN) {
      if (m_bWantReturn) InsertText(L"\n", true);
    } else if (ch >= 0x20) {
      InsertText(std::wstring(1, ch), true);
    }
    return;
  }
  if (event.Type == UIEVENT_KEYDOWN && IsEnabled()) {
    if (event.chKey == VK_RETURN && !m_bWantReturn) {
      if (m_pManager) m_pManager->SendNotify(this, _T("return"));
      return;
    }
    if (event.chKey == VK_LEFT) SetSel(std::max(0L, m_nSelEnd - 1), std::max(0L, m_nSelEnd - 1));
    else if (event.chKey == VK_RIGHT) SetSel(m_nSelEnd + 1, m_nSelEnd + 1);
    return;
  }
  if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = event.Type == UIEVENT_SETFOCUS;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_BUTTONUP || event.Type == UIEVENT_MOUSEMOVE) return;
  CContainerUI::DoEvent(event);
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  bool t = wcscmp(pstrValue, _T("true")) == 0;
  if (name == _T("readonly")) SetReadOnly(t);
  else if (name == _T("want return") || name == _T("wantreturn")) SetWantReturn(t);
  else if (name == _T("maxchar")) SetLimitText(int(wcstol(pstrValue, nullptr, 10)));
  else if (name == _T("textcolor")) SetTextColor(ParseColorUI(pstrValue));
  else if (name == _T("font")) SetFont(int(wcstol(pstrValue, nullptr, 10)));
  else if (name == _T("tipvalue")) SetTipValue(pstrValue);
  else if (name == _T("textpadding")) {
    RECT rc{0, 0, 0, 0};
    ParseRectUI(pstrValue, rc);
    SetTextPadding(rc);
  } else if (name == _T("text")) SetText(pstrValue);
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CRichEditUI::SetWinStyle(LONG style) {
  m_lWinStyle = style;
  Invalidate();
}

void CRichEditUI::PaintText(ICanvasUI& canvas) {
  RECT rc = m_rcItem;
  if ((m_lWinStyle & ES_DISABLENOSCROLL) && GetVerticalScrollBar()) {
    // The disabled bar of an edit with a vertical bar: a track the text never enters.
    RECT bar = m_rcItem;
    bar.left = std::max(m_rcItem.left, m_rcItem.right - kScrollBarWidth);
    canvas.FillRect(bar, 0xFFF0F0F0);
    rc.right = bar.left;
  }
  rc.left += m_rcInset.left + m_rcTextPadding.left;
  rc.top += m_rcInset.top + m_rcTextPadding.top;
  rc.right -= m_rcInset.right + m_rcTextPadding.right;
  rc.bottom -= m_rcInset.bottom + m_rcTextPadding.bottom;
  DWORD color = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
  if (m_sText.IsEmpty()) {
    if (!m_sTipValue.IsEmpty()) CRenderEngine::DrawText(canvas, m_pManager, rc, m_sTipValue, 0xFFBAC0C5, m_iFont, DT_WORDBREAK);
    return;
  }
  CRenderEngine::DrawText(canvas, m_pManager, rc, m_sText, color, m_iFont, DT_WORDBREAK);
}

bool CRichEditUI::DoPaint(ICanvasUI& canvas, const RECT& rcPaint, CControlUI* pStopControl) {
  if (!CContainerUI::DoPaint(canvas, rcPaint, pStopControl)) return false;
  return true;
}

}  // namespace DuiLib
