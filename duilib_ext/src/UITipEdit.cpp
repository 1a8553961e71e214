#include "duilib_ext/UITipEdit.h"

#include <algorithm>

namespace DuiLib {

namespace {
DWORD ParseHexColor(LPCTSTR v) {
  if (*v == _T('#')) ++v;
  return DWORD(wcstoul(v, nullptr, 16));
}
constexpr UINT OCM_COMMAND = OCM__BASE + WM_COMMAND;
constexpr UINT OCM_CTLCOLOREDIT = OCM__BASE + WM_CTLCOLOREDIT;
constexpr UINT OCM_CTLCOLORSTATIC = OCM__BASE + WM_CTLCOLORSTATIC;
}  // namespace

// ---- CTipEditUI ----

CTipEditUI::CTipEditUI() {
  const int s = CDPI::GetDefaultScale();
  m_rcTextPadding = {4 * s / 100, 3 * s / 100, 4 * s / 100, 3 * s / 100};
  m_dwBackColor = 0xFFFFFFFF;
}

CTipEditUI::~CTipEditUI() {
  if (m_pTipWindow) {
    CTipEditWnd* wnd = m_pTipWindow;
    m_pTipWindow = nullptr;
    wnd->m_pOwner = nullptr;
    if (::IsWindow(wnd->GetHWND())) ::DestroyWindow(wnd->GetHWND());
  }
}

void CTipEditUI::ReloadText(const CTextTableUI* pTable) {
  if (m_sName.IsEmpty()) return;
  const CTextTableUI& table = pTable ? *pTable : CTextTableUI::Global();
  CDuiString tip = table.GetText(m_sName + _T(".tipvalue"));
  if (!tip.IsEmpty()) SetAttribute(_T("tipvalue"), tip);
}

LPVOID CTipEditUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("TipEdit")) == 0) return this;
  // Not the kit's "Edit": code that looks for one expects its native window class.
  return CLabelUI::GetInterface(pstrName);
}

HWND CTipEditUI::GetNativeWindow() const { return m_pTipWindow ? m_pTipWindow->GetHWND() : nullptr; }

namespace {

// Puts the edit's open native window over the control's visible part, or hides it when none shows.
void FitNativeWindow(CTipEditUI& edit) {
  const HWND h = edit.GetNativeWindow();
  if (!h) return;
  const RECT r = edit.CalPos();
  if (r.right <= r.left || r.bottom <= r.top)
    ::ShowWindow(h, SW_HIDE);
  else
    ::SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
}

}  // namespace

void CTipEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  FitNativeWindow(*this);
}

void CTipEditUI::Move(SIZE szOffset, bool bNeedInvalidate) {
  CControlUI::Move(szOffset, bNeedInvalidate);
  FitNativeWindow(*this);
}

void CTipEditUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!IsVisible() && m_pTipWindow && m_pManager) m_pManager->SetFocus(nullptr);
}

// Hidden with its parent, it goes as the kit's edit does: the focus leaves, which closes the native
// edit, and the native edit leaves the screen should it still be open.
void CTipEditUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  if (IsVisible() || !m_pTipWindow) return;
  if (m_pManager) m_pManager->SetFocus(nullptr);
  if (m_pTipWindow && ::IsWindow(m_pTipWindow->GetHWND())) ::ShowWindow(m_pTipWindow->GetHWND(), SW_HIDE);
}

void CTipEditUI::GetSel(long& nStartChar, long& nEndChar) {
  nStartChar = nEndChar = 0;
  if (!m_pTipWindow) return;
  DWORD a = 0, b = 0;
  ::SendMessageW(m_pTipWindow->GetHWND(), EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  nStartChar = long(a);
  nEndChar = long(b);
}

void CTipEditUI::OnEditTextChanged() { Invalidate(); }

RECT CTipEditUI::CalPos() {
  const RECT empty{0, 0, 0, 0};
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.top += m_rcTextPadding.top;
  rc.right -= m_rcTextPadding.right + m_nCounterWidth;
  rc.bottom -= m_rcTextPadding.bottom;
  if (rc.right <= rc.left || rc.bottom <= rc.top) return empty;
  const int h = m_pManager ? m_pManager->GetFontInfo(m_pManager->GetFontWithWeight(m_iFont, 400))->tmHeight() : 12;
  if (h < rc.bottom - rc.top) {
    rc.top += (rc.bottom - rc.top - h) / 2;
    rc.bottom = rc.top + h;
  }
  for (CControlUI* p = GetParent(); p; p = p->GetParent()) {
    if (!p->IsVisible()) return empty;
    RECT clipped;
    if (!IntersectRectUI(&clipped, rc, p->GetPos())) return empty;
    rc = clipped;
  }
  return rc;
}

// The kit's edit handles what the two do alike (mouse events of a control that takes none, the
// cursor, resizing, the wheel, the focus leaving, the rest); here only what the tip edit's own
// native window and its hover state change.
void CTipEditUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    CEditUI::DoEvent(event);
    return;
  }
  // The native window opens with the focus, or with a click on the focused control; a click on
  // an open one places its caret unless the whole text gets selected.
  const auto openWindow = [this] {
    if (m_pTipWindow) return false;
    m_pTipWindow = new CTipEditWnd();
    m_pTipWindow->Init(this);
    return true;
  };
  if (event.Type == UIEVENT_SETFOCUS && IsEnabled()) {
    if (!openWindow()) return;
    Invalidate();
    CLabelUI::DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK || event.Type == UIEVENT_RBUTTONDOWN) {
    if (!IsEnabled()) return;
    if (m_pManager) m_pManager->ReleaseCapture();
    if ((IsFocused() && openWindow()) || !m_pTipWindow || m_bAutoSelAll) return;
    const HWND h = m_pTipWindow->GetHWND();
    ::SendMessageW(h, EM_SETSEL, 0, 0);
    POINT pt = event.ptMouse;
    pt.x -= m_rcItem.left + m_rcTextPadding.left;
    pt.y -= m_rcItem.top + m_rcTextPadding.top;
    ::SendMessageW(h, WM_LBUTTONDOWN, event.wParam, MAKELPARAM(pt.x, pt.y));
    return;
  }
  if (event.Type == UIEVENT_MOUSEENTER) {
    if (PtInRectUI(m_rcItem, event.ptMouse) && IsEnabled() && !(m_uButtonState & UISTATE_HOT)) {
      m_uButtonState |= UISTATE_HOT;
      Invalidate();
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSELEAVE) {
    if (PtInRectUI(m_rcItem, event.ptMouse)) {
      if (m_pManager) m_pManager->AddMouseLeaveNeeded(this);
      return;
    }
    if (IsEnabled() && (m_uButtonState & UISTATE_HOT)) {
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
    }
    if (m_pManager) m_pManager->RemoveMouseLeaveNeeded(this);
    return;
  }
  CEditUI::DoEvent(event);
}

void CTipEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  const bool isTrue = wcscmp(pstrValue, _T("true")) == 0;
  auto image = [&](TDrawInfo& di) {
    if (di.sDrawString == pstrValue && m_pManager && m_pManager->GetImageEx(di.sImageName)) return;
    di.Parse(pstrValue);
    Invalidate();
  };
  if (name == _T("readonly")) SetReadOnly(isTrue);
  else if (name == _T("numberonly")) SetNumberOnly(isTrue);
  else if (name == _T("password")) SetPasswordMode(isTrue);
  else if (name == _T("autoselall")) SetAutoSelAll(isTrue);
  else if (name == _T("maxchar")) SetMaxChar(UINT(wcstol(pstrValue, nullptr, 10)));
  else if (name == _T("normalimage")) image(m_diNormal);
  else if (name == _T("hotimage")) image(m_diHot);
  else if (name == _T("focusedimage")) image(m_diFocused);
  else if (name == _T("disabledimage")) image(m_diDisabled);
  else if (name.CompareNoCase(_T("tipvalue")) == 0) SetTipValue(pstrValue);
  else if (name.CompareNoCase(_T("bordertext")) == 0) SetCaption(pstrValue);
  else if (name == _T("nativebkcolor")) SetNativeEditBkColor(ParseHexColor(pstrValue));
  else if (name == _T("cursorcolor")) SetCaretColor(ParseHexColor(pstrValue));
  else if (name == _T("chartipcolor")) SetCounterColor(ParseHexColor(pstrValue));
  else if (name == _T("tipcolor")) SetTipColor(ParseHexColor(pstrValue));
  else if (name == _T("bordertextwidth")) SetCaptionWidth(int(wcstol(pstrValue, nullptr, 10)));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

SIZE CTipEditUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0) {
    const int h = m_pManager ? m_pManager->GetFontInfo(m_pManager->GetFontWithWeight(m_iFont, 400))->tmHeight() : 12;
    return {m_cxyFixed.cx, LONG(h + 8)};
  }
  return CControlUI::EstimateSize(szAvailable);
}

void CTipEditUI::PaintText(ICanvasUI& canvas) {
  DWORD textColor = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
  DWORD disabledColor =
      m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
  const UINT style = m_uTextStyle | DT_SINGLELINE;

  if (!m_sText.IsEmpty() || !m_sTipValue.IsEmpty()) {
    const bool tipShown = m_sText.IsEmpty() || m_sText == m_sTipValue;
    CDuiString display = tipShown ? m_sTipValue : m_sText;
    if (m_bPasswordMode) display = std::wstring(size_t(m_sText.GetLength()), m_cPasswordChar);
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right + m_nCounterWidth;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    DWORD color = IsEnabled() ? ((tipShown && !m_bPasswordMode) ? m_dwTipColor : textColor) : disabledColor;
    if (!display.IsEmpty()) CRenderEngine::DrawText(canvas, m_pManager, rc, display, color, m_iFont, style);
  }

  CDuiString counter;
  counter.Format(_T("%d/%d"), m_sText.GetLength(), int(m_uMaxChar));
  RECT rcCounter = {m_rcItem.right - m_nCounterWidth, m_rcItem.top + m_rcTextPadding.top,
                    m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  CRenderEngine::DrawText(canvas, m_pManager, rcCounter, counter, GetCounterColor(), kCounterFont, style);

  if (m_nCaptionWidth > 0) {
    const int corner = m_cxyBorderRound.cx;
    RECT rcCaption = {m_rcItem.left + corner + 2, m_rcItem.top, m_rcItem.left + corner + 2 + m_nCaptionWidth,
                      m_rcItem.top + kCaptionHeight};
    CRenderEngine::DrawText(canvas, m_pManager, rcCaption, m_sCaption, m_dwBorderColor, kCaptionFont, style);
  }
}

void CTipEditUI::PaintBorder(ICanvasUI& canvas) {
  const int size = m_rcBorderSize.left;
  if (size <= 0 || (m_dwBorderColor == 0 && m_dwFocusBorderColor == 0)) return;
  DWORD color = m_dwBorderColor;
  if (IsFocused() && m_dwFocusBorderColor) color = m_dwFocusBorderColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotBorderColor) color = m_dwHotBorderColor;
  const RECT& rc = m_rcItem;
  const int rx = m_cxyBorderRound.cx, ry = m_cxyBorderRound.cy;
  if (rx > 0 || ry > 0) {
    // The caption frame: rounded corners, the top line 7 px down, a gap for the caption.
    const float L = float(rc.left), T = float(rc.top), R = float(rc.right), B = float(rc.bottom);
    const float t = T + float(kCaptionHeight / 2);
    const float w = float(size);
    const BrushUI pen = BrushUI::Solid(color);
    canvas.DrawArc(RectF{L, t, float(2 * rx), float(2 * ry)}, 180.f, 90.f, w, pen);
    canvas.DrawArc(RectF{L, B - float(2 * ry), float(2 * rx), float(2 * ry)}, 90.f, 90.f, w, pen);
    canvas.DrawArc(RectF{R - float(2 * rx), B - float(2 * ry), float(2 * rx), float(2 * ry)}, 0.f, 90.f, w, pen);
    canvas.DrawArc(RectF{R - float(2 * rx), t, float(2 * rx), float(2 * ry)}, 270.f, 90.f, w, pen);
    canvas.DrawLine(PointF{L + float(rx + m_nCaptionWidth + 3), t}, PointF{R - float(rx), t}, w, pen, false);
    canvas.DrawLine(PointF{L, t + float(ry)}, PointF{L, B - float(ry)}, w, pen, false);
    canvas.DrawLine(PointF{L + float(rx), B}, PointF{R - float(rx), B}, w, pen, false);
    canvas.DrawLine(PointF{R, B - float(ry)}, PointF{R, t + float(ry)}, w, pen, false);
    return;
  }
  const RECT& b = m_rcBorderSize;
  if (b.left == b.top && b.left == b.right && b.left == b.bottom) {
    CRenderEngine::DrawRect(canvas, rc, size, color);
    return;
  }
  const BrushUI pen = BrushUI::Solid(color);
  if (b.left > 0) canvas.DrawLine({float(rc.left), float(rc.top)}, {float(rc.left), float(rc.bottom)}, float(b.left), pen, false);
  if (b.top > 0) canvas.DrawLine({float(rc.left), float(rc.top)}, {float(rc.right), float(rc.top)}, float(b.top), pen, false);
  if (b.right > 0) canvas.DrawLine({float(rc.right - 1), float(rc.top)}, {float(rc.right - 1), float(rc.bottom)}, float(b.right), pen, false);
  if (b.bottom > 0) canvas.DrawLine({float(rc.left), float(rc.bottom - 1)}, {float(rc.right), float(rc.bottom - 1)}, float(b.bottom), pen, false);
}

// ---- CTipEditWnd ----

CTipEditWnd::~CTipEditWnd() {
  if (m_hBkBrush) ::DeleteObject(m_hBkBrush);
}

LPCTSTR CTipEditWnd::GetSuperClassName() const {
  RegisterNativeEditClass();
  return _T("Edit");
}

void CTipEditWnd::Init(CTipEditUI* pOwner) {
  m_pOwner = pOwner;
  m_dwCaretColor = pOwner->GetCaretColor();
  UINT style = UINT(pOwner->GetWindowStyls()) | WS_CHILD | ES_AUTOHSCROLL;
  const UINT ts = pOwner->GetTextStyle();
  if (ts & DT_CENTER) style |= ES_CENTER;
  else if (ts & DT_RIGHT) style |= ES_RIGHT;
  if (pOwner->IsPasswordMode()) style |= ES_PASSWORD;
  CPaintManagerUI* pm = pOwner->GetManager();
  Create(pm->GetPaintWindow(), nullptr, style, 0, pOwner->CalPos());
  const int font = pm->GetFontWithWeight(pOwner->GetFont(), 400);
  ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pm->GetFontInfo(font)), TRUE);
  ::SendMessageW(m_hWnd, EM_LIMITTEXT, pOwner->GetMaxChar(), 0);
  if (pOwner->IsPasswordMode()) ::SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, pOwner->GetPasswordChar(), 0);
  ::SetWindowTextW(m_hWnd, pOwner->GetText());
  ::SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
  ::SendMessageW(m_hWnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  ::EnableWindow(m_hWnd, pOwner->IsEnabled() ? TRUE : FALSE);
  ::SendMessageW(m_hWnd, EM_SETREADONLY, pOwner->IsReadOnly() ? TRUE : FALSE, 0);
  ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  ::SetFocus(m_hWnd);
  const int len = int(::SendMessageW(m_hWnd, WM_GETTEXTLENGTH, 0, 0));
  if (pOwner->IsAutoSelAll()) ::SendMessageW(m_hWnd, EM_SETSEL, 0, len == 0 ? 1 : len);
  else ::SendMessageW(m_hWnd, EM_SETSEL, WPARAM(len), LPARAM(len));
  m_bInit = true;
}

void CTipEditWnd::OnFinalMessage(HWND hWnd) {
  if (m_pOwner) {
    m_pOwner->Invalidate();
    if (m_hBkBrush) {
      ::DeleteObject(m_hBkBrush);
      m_hBkBrush = nullptr;
    }
    m_pOwner->GetManager()->RemoveNativeWindow(hWnd);
    m_pOwner->m_pTipWindow = nullptr;
  }
  delete this;
}

LRESULT CTipEditWnd::OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
  HWND paint = m_pOwner ? m_pOwner->GetManager()->GetPaintWindow() : nullptr;
  if (paint && reinterpret_cast<HWND>(wParam) != paint) ::SendMessageW(paint, WM_KILLFOCUS, wParam, lParam);
  // Closing destroys the window and this object: nothing may touch members afterwards.
  ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
  return lRes;
}

void CTipEditWnd::OnEditChanged() {
  if (!m_bInit || !m_pOwner) return;
  const int n = int(::SendMessageW(m_hWnd, WM_GETTEXTLENGTH, 0, 0));
  std::wstring buf(size_t(n) + 1, L'\0');
  ::SendMessageW(m_hWnd, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(size_t(n));
  m_pOwner->m_sText = buf.c_str();
  CTipEditUI* owner = m_pOwner;
  owner->GetManager()->SendNotify(owner, _T("textchanged"));
  if (owner->GetManager()->IsLayered()) owner->Invalidate();
  owner->OnEditTextChanged();
}

void CTipEditWnd::PaintCaret(bool onlyWhenShown) {
  if (!m_pOwner || !m_pOwner->IsEnabled()) return;
  if (onlyWhenShown && !m_bDrawCaret) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  m_lastCaret.x = GetNativeEditCaretX(m_hWnd);
  m_lastCaret.height = rc.bottom - rc.top;
  m_lastCaret.color = m_bDrawCaret ? m_dwCaretColor : m_pOwner->GetNativeEditBkColor();
}

LRESULT CTipEditWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      if (m_pOwner) m_pOwner->GetManager()->AddNativeWindow(m_pOwner, m_hWnd);
      ::SetTimer(m_hWnd, kCaretTimer, kCaretBlinkMs, nullptr);
      break;
    case WM_SETFOCUS: {
      LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      // A black 1-pixel bitmap caret leaves the screen unchanged; the visible caret is painted.
      m_bCaretCreated = true;
      return r;
    }
    case WM_KILLFOCUS:
      return OnKillFocus(uMsg, wParam, lParam);
    case OCM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE) OnEditChanged();
      else if (HIWORD(wParam) == EN_UPDATE) ::InvalidateRect(m_hWnd, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        if (m_pOwner) m_pOwner->GetManager()->SendNotify(m_pOwner, _T("return"));
        return 0;
      }
      if (wParam == VK_LEFT || wParam == VK_RIGHT) {
        LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
        m_bDrawCaret = true;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return r;
      }
      // 0x61 is also the keypad's 1.
      if ((wParam == 0x41 || wParam == 0x61) && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        if (m_pOwner) m_pOwner->SetSelAll();
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wParam == VK_CAPITAL) {
        if (m_pOwner) m_pOwner->GetManager()->SendNotify(m_pOwner, _T("capslock"));
        return 0;
      }
      break;
    case OCM_CTLCOLOREDIT:
    case OCM_CTLCOLORSTATIC: {
      if (!m_pOwner) return 0;
      CPaintManagerUI* pm = m_pOwner->GetManager();
      if (pm->IsLayered() && !pm->IsPainting()) pm->AddNativeWindow(m_pOwner, m_hWnd);
      const DWORD bk = m_pOwner->GetNativeEditBkColor();
      if (bk == 0xFFFFFFFF) {
        m_lastBrush = 0;
        return 0;
      }
      if ((bk >> 24) < 0xFF) {
        // The manager's picture of this area with the colour over it, made anew each time.
        ++m_nPatternBrushes;
        HBRUSH pattern = ::CreateSolidBrush(RGB((bk >> 16) & 0xFF, (bk >> 8) & 0xFF, bk & 0xFF));
        if (m_hBkBrush) ::DeleteObject(m_hBkBrush);
        m_hBkBrush = pattern;
      } else if (!m_hBkBrush) {
        m_hBkBrush = ::CreateSolidBrush(RGB((bk >> 16) & 0xFF, (bk >> 8) & 0xFF, bk & 0xFF));
      }
      m_lastBrush = reinterpret_cast<LRESULT>(m_hBkBrush);
      return m_lastBrush;
    }
    case WM_PAINT: {
      if (m_pOwner && m_pOwner->GetManager()->IsLayered()) {
        m_pOwner->GetManager()->AddNativeWindow(m_pOwner, m_hWnd);
        break;
      }
      LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      PaintCaret(false);
      return r;
    }
    case WM_PRINT: {
      LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
      if (m_pOwner && m_pOwner->GetManager()->IsLayered()) PaintCaret(true);
      return r;
    }
    case WM_TIMER:
      if (wParam == kCaretTimer) {
        m_bDrawCaret = !m_bDrawCaret;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
      }
      break;
    default:
      break;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
