#include "duilib/UIControl.h"

#include "duilib/UIManager.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace DuiLib {

namespace {
std::mutex g_liveMutex;
std::unordered_map<const CControlUI*, std::uint64_t>& LiveControls() {
  static auto* m = new std::unordered_map<const CControlUI*, std::uint64_t>();
  return *m;
}
std::atomic<std::uint64_t> g_nextSerial{1};

bool IsTrue(LPCTSTR v) { return v && wcscmp(v, L"true") == 0; }
}  // namespace

CControlUI::CControlUI() : m_uSerial(g_nextSerial++) {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  LiveControls()[this] = m_uSerial;
}

CControlUI::~CControlUI() {
  OnDestroy(this);
  if (m_pManager) m_pManager->ReapObjects(this);
  std::lock_guard<std::mutex> lock(g_liveMutex);
  LiveControls().erase(this);
}

bool CControlUI::IsAlive(const CControlUI* p, std::uint64_t serial) {
  if (!p) return false;
  std::lock_guard<std::mutex> lock(g_liveMutex);
  auto it = LiveControls().find(p);
  return it != LiveControls().end() && it->second == serial;
}

void CControlUI::RenewSerial() {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  m_uSerial = g_nextSerial++;
  LiveControls()[this] = m_uSerial;
}

LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Control")) == 0) return this;
  return nullptr;
}

bool CControlUI::Activate() {
  return IsVisible() && IsEnabled();
}

void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  m_pManager = pManager;
  m_pParent = pParent;
  if (bInit && m_pParent) Init();
}

void CControlUI::SetText(LPCTSTR pstrText) {
  if (m_sText == pstrText) return;
  m_sText = pstrText;
  Invalidate();
}

void CControlUI::ReloadText(const CTextTableUI* pTable) {
  if (m_sName.IsEmpty()) return;
  const CTextTableUI& table = pTable ? *pTable : CTextTableUI::Global();
  CDuiString text = table.GetText(m_sName + _T(".text"));
  if (!text.IsEmpty()) SetText(text);
  CDuiString tip = table.GetText(m_sName + _T(".tooltip"));
  if (!tip.IsEmpty()) SetToolTip(tip);
}

void CControlUI::SetBkColor(DWORD dwColor) {
  if (m_dwBackColor == dwColor) return;
  m_dwBackColor = dwColor;
  Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage) {
  if (m_diBk.sDrawString == pStrImage) return;
  m_diBk.Parse(pStrImage);
  Invalidate();
}

void CControlUI::SetForeImage(LPCTSTR pStrImage) {
  m_diFore.Parse(pStrImage);
  Invalidate();
}

void CControlUI::SetBorderColor(DWORD dwColor) {
  m_dwBorderColor = dwColor;
  Invalidate();
}

void CControlUI::SetFocusBorderColor(DWORD dwColor) {
  m_dwFocusBorderColor = dwColor;
  Invalidate();
}

void CControlUI::SetBorderSize(int nSize) {
  m_rcBorderSize = {nSize, nSize, nSize, nSize};
  Invalidate();
}

void CControlUI::SetBorderSize(RECT rc) {
  m_rcBorderSize = rc;
  Invalidate();
}

void CControlUI::SetBorderRound(SIZE cxyRound) {
  m_cxyBorderRound = cxyRound;
  Invalidate();
}

bool CControlUI::DrawImage(ICanvasUI& canvas, TDrawInfo& drawInfo) {
  return CRenderEngine::DrawImageInfo(canvas, m_pManager, m_rcItem, m_rcPaint, drawInfo);
}

RECT CControlUI::GetRelativePos() const {
  if (!m_pParent) return m_rcItem;
  RECT p = m_pParent->GetPos();
  return {m_rcItem.left - p.left, m_rcItem.top - p.top, m_rcItem.right - p.left, m_rcItem.bottom - p.top};
}

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  if (m_rcItem == rc) {
    m_bUpdateNeeded = false;
    return;
  }
  if (bNeedInvalidate) Invalidate();
  m_rcItem = rc;
  m_bUpdateNeeded = false;
  if (bNeedInvalidate) Invalidate();
  OnSize(this);
}

void CControlUI::Move(SIZE szOffset, bool bNeedInvalidate) {
  RECT rc = m_rcItem;
  rc.left += szOffset.cx;
  rc.right += szOffset.cx;
  rc.top += szOffset.cy;
  rc.bottom += szOffset.cy;
  m_rcItem = rc;
  if (bNeedInvalidate) Invalidate();
}

void CControlUI::SetPadding(RECT rcPadding) {
  m_rcPadding = rcPadding;
  NeedParentUpdate();
}

void CControlUI::SetFixedXY(SIZE szXY) {
  m_cXY = szXY;
  NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int cx) {
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
  if (m_cxyMin.cx == cx || cx < 0) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}
void CControlUI::SetMaxWidth(int cx) {
  if (m_cxyMax.cx == cx || cx < 0) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}
void CControlUI::SetMinHeight(int cy) {
  if (m_cxyMin.cy == cy || cy < 0) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}
void CControlUI::SetMaxHeight(int cy) {
  if (m_cxyMax.cy == cy || cy < 0) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetFloat(bool bFloat) {
  if (m_bFloat == bFloat) return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}

void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  bool v = IsVisible();
  m_bVisible = bVisible;
  if (m_bFocused) m_bFocused = false;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
  if (IsVisible() != v) NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool bEnable) {
  if (m_bEnabled == bEnable) return;
  m_bEnabled = bEnable;
  Invalidate();
}

void CControlUI::SetFocus() {
  if (m_pManager) m_pManager->SetFocus(this, false);
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) && (!m_bMouseEnabled || !PtInRectUI(m_rcItem, *static_cast<LPPOINT>(pData))))
    return nullptr;
  return Proc(this, pData);
}

void CControlUI::Invalidate() {
  if (!IsVisible()) return;
  if (m_pManager) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
  if (m_pParent) {
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init() {
  DoInit();
  OnInit(this);
}

void CControlUI::Event(TEventUI& event) {
  if (OnEvent(&event)) DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETCURSOR) return;
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_TIMER) {
    if (m_pManager) m_pManager->SendNotify(this, _T("timer"), event.wParam, event.lParam);
    return;
  }
  if (event.Type == UIEVENT_CONTEXTMENU && IsContextMenuUsed()) {
    if (m_pManager) m_pManager->SendNotify(this, _T("menu"), event.wParam, event.lParam);
    return;
  }
  if (m_pParent) m_pParent->DoEvent(event);
}

CDuiString CControlUI::GetAttribute(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("name")) == 0) return m_sName;
  if (wcscmp(pstrName, _T("text")) == 0) return GetText();
  if (wcscmp(pstrName, _T("tooltip")) == 0) return GetToolTip();
  return GetCustomAttribute(pstrName);
}

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name == _T("pos")) {
    RECT rc{0, 0, 0, 0};
    ParseRectUI(pstrValue, rc);
    SIZE szXY = {rc.left >= 0 ? rc.left : rc.right, rc.top >= 0 ? rc.top : rc.bottom};
    SetFixedXY(szXY);
    SetFixedWidth(rc.right - rc.left);
    SetFixedHeight(rc.bottom - rc.top);
  } else if (name == _T("padding")) {
    RECT rc{0, 0, 0, 0};
    ParseRectUI(pstrValue, rc);
    SetPadding(rc);
  } else if (name == _T("bkcolor") || name == _T("bkcolor1")) {
    SetBkColor(ParseColorUI(pstrValue));
  } else if (name == _T("bkcolor2")) {
    m_dwBackColor2 = ParseColorUI(pstrValue);
    Invalidate();
  } else if (name == _T("bordercolor")) {
    SetBorderColor(ParseColorUI(pstrValue));
  } else if (name == _T("focusbordercolor")) {
    SetFocusBorderColor(ParseColorUI(pstrValue));
  } else if (name == _T("hotbordercolor")) {
    SetHotBorderColor(ParseColorUI(pstrValue));
  } else if (name == _T("hotbkcolor")) {
    m_dwHotBkColor = ParseColorUI(pstrValue);
  } else if (name == _T("selectedbkcolor")) {
    m_dwSelectedBkColor = ParseColorUI(pstrValue);
  } else if (name == _T("bordersize")) {
    CDuiString v = pstrValue;
    if (v.Find(_T(',')) < 0) {
      SetBorderSize(int(wcstol(pstrValue, nullptr, 10)));
    } else {
      RECT rc{0, 0, 0, 0};
      ParseRectUI(pstrValue, rc);
      SetBorderSize(rc);
    }
  } else if (name == _T("leftbordersize")) {
    m_rcBorderSize.left = LONG(wcstol(pstrValue, nullptr, 10));
  } else if (name == _T("topbordersize")) {
    m_rcBorderSize.top = LONG(wcstol(pstrValue, nullptr, 10));
  } else if (name == _T("rightbordersize")) {
    m_rcBorderSize.right = LONG(wcstol(pstrValue, nullptr, 10));
  } else if (name == _T("bottombordersize")) {
    m_rcBorderSize.bottom = LONG(wcstol(pstrValue, nullptr, 10));
  } else if (name == _T("borderround")) {
    SIZE sz{0, 0};
    ParseSizeUI(pstrValue, sz);
    SetBorderRound(sz);
  } else if (name == _T("bkimage")) {
    SetBkImage(pstrValue);
  } else if (name == _T("foreimage")) {
    SetForeImage(pstrValue);
  } else if (name == _T("width")) {
    SetFixedWidth(int(wcstol(pstrValue, nullptr, 10)));
  } else if (name == _T("height")) {
    SetFixedHeight(int(wcstol(pstrValue, nullptr, 10)));
  } else if (name == _T("minwidth")) {
    SetMinWidth(int(wcstol(pstrValue, nullptr, 10)));
  } else if (name == _T("minheight")) {
    SetMinHeight(int(wcstol(pstrValue, nullptr, 10)));
  } else if (name == _T("maxwidth")) {
    SetMaxWidth(int(wcstol(pstrValue, nullptr, 10)));
  } else if (name == _T("maxheight")) {
    SetMaxHeight(int(wcstol(pstrValue, nullptr, 10)));
  } else if (name == _T("name")) {
    SetName(pstrValue);
  } else if (name == _T("text")) {
    SetText(pstrValue);
  } else if (name == _T("tooltip")) {
    SetToolTip(pstrValue);
  } else if (name == _T("userdata")) {
    SetUserData(pstrValue);
  } else if (name == _T("tag")) {
    SetTag(UINT_PTR(wcstoull(pstrValue, nullptr, 10)));
  } else if (name == _T("enabled")) {
    SetEnabled(IsTrue(pstrValue));
  } else if (name == _T("mouse")) {
    SetMouseEnabled(IsTrue(pstrValue));
  } else if (name == _T("keyboard")) {
    SetKeyboardEnabled(IsTrue(pstrValue));
  } else if (name == _T("visible")) {
    SetVisible(IsTrue(pstrValue));
  } else if (name == _T("float")) {
    SetFloat(IsTrue(pstrValue));
  } else if (name == _T("shortcut")) {
    SetShortcut(pstrValue[0]);
  } else if (name == _T("menu")) {
    SetContextMenuUsed(IsTrue(pstrValue));
  } else if (name == _T("virtualwnd")) {
    m_sVirtualWnd = pstrValue;
  } else if (name == _T("tooltipwidth")) {
    SetToolTipWidth(int(wcstol(pstrValue, nullptr, 10)));
  } else if (name == _T("customizetips")) {
    // Only the exact value "true" marks the control.
    SetCustomizeTips(IsTrue(pstrValue));
  } else if (name == _T("style")) {
    LPCTSTR style = m_pManager ? m_pManager->GetStyle(pstrValue) : nullptr;
    if (style) ApplyAttributeList(style);
    else AddCustomAttribute(pstrName, pstrValue);
  } else {
    AddCustomAttribute(pstrName, pstrValue);
  }
}

void CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  if (!pstrList) return;
  std::wstring s = pstrList;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\n' || s[i] == L'\r')) ++i;
    size_t eq = s.find(L'=', i);
    if (eq == std::wstring::npos) break;
    std::wstring name = s.substr(i, eq - i);
    while (!name.empty() && name.back() == L' ') name.pop_back();
    size_t q = eq + 1;
    while (q < s.size() && s[q] == L' ') ++q;
    if (q >= s.size() || (s[q] != L'"' && s[q] != L'\'')) break;
    wchar_t quote = s[q];
    size_t end = s.find(quote, q + 1);
    if (end == std::wstring::npos) break;
    std::wstring value = s.substr(q + 1, end - q - 1);
    SetAttribute(name.c_str(), value.c_str());
    i = end + 1;
  }
}

SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

bool CControlUI::DoPaint(ICanvasUI& canvas, const RECT& rcPaint, CControlUI* pStopControl) {
  if (pStopControl == this) return false;
  if (!IntersectRectUI(&m_rcPaint, rcPaint, m_rcItem)) return true;
  PaintBkColor(canvas);
  PaintBkImage(canvas);
  PaintStatusImage(canvas);
  PaintText(canvas);
  PaintBorder(canvas);
  return true;
}

void CControlUI::PaintBkColor(ICanvasUI& canvas) {
  if (m_dwBackColor == 0) return;
  if (m_dwBackColor2 != 0) {
    BrushUI b;
    b.gradient = true;
    b.color1 = m_dwBackColor;
    b.color2 = m_dwBackColor2;
    b.gradientRect = {float(m_rcItem.left), float(m_rcItem.top), float(GetWidth()), float(GetHeight())};
    canvas.FillRect(m_rcPaint, m_dwBackColor);
    return;
  }
  CRenderEngine::DrawColor(canvas, m_rcPaint, m_dwBackColor);
}

void CControlUI::PaintBkImage(ICanvasUI& canvas) {
  if (m_diBk.sDrawString.IsEmpty()) return;
  DrawImage(canvas, m_diBk);
}

void CControlUI::PaintStatusImage(ICanvasUI&) {}

void CControlUI::PaintText(ICanvasUI&) {}

void CControlUI::PaintBorder(ICanvasUI& canvas) {
  DWORD color = (m_bFocused && m_dwFocusBorderColor) ? m_dwFocusBorderColor : m_dwBorderColor;
  if (color == 0) return;
  if (m_rcBorderSize.left > 0 && (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)) {
    CRenderEngine::DrawRoundRect(canvas, m_rcItem, m_rcBorderSize.left, m_cxyBorderRound.cx, m_cxyBorderRound.cy, color);
    return;
  }
  const RECT& b = m_rcBorderSize;
  if (b.left > 0 && b.left == b.top && b.left == b.right && b.left == b.bottom) {
    CRenderEngine::DrawRect(canvas, m_rcItem, b.left, color);
    return;
  }
  if (b.left > 0) canvas.DrawLine({float(m_rcItem.left), float(m_rcItem.top)}, {float(m_rcItem.left), float(m_rcItem.bottom)}, float(b.left), BrushUI::Solid(color), false);
  if (b.top > 0) canvas.DrawLine({float(m_rcItem.left), float(m_rcItem.top)}, {float(m_rcItem.right), float(m_rcItem.top)}, float(b.top), BrushUI::Solid(color), false);
  if (b.right > 0) canvas.DrawLine({float(m_rcItem.right - 1), float(m_rcItem.top)}, {float(m_rcItem.right - 1), float(m_rcItem.bottom)}, float(b.right), BrushUI::Solid(color), false);
  if (b.bottom > 0) canvas.DrawLine({float(m_rcItem.left), float(m_rcItem.bottom - 1)}, {float(m_rcItem.right), float(m_rcItem.bottom - 1)}, float(b.bottom), BrushUI::Solid(color), false);
}

CDuiString CControlUI::GetCustomAttribute(LPCTSTR pstrName) const {
  auto it = m_mCustomAttrs.find(pstrName);
  return it == m_mCustomAttrs.end() ? CDuiString() : it->second;
}

void CControlUI::AddCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr) { m_mCustomAttrs[pstrName] = pstrAttr; }

}  // namespace DuiLib
