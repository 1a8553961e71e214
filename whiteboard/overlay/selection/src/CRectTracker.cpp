#include "quira/CRectTracker.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace {

enum Edge { EdgeLeft, EdgeTop, EdgeRight, EdgeBottom };

struct HandleInfo {
  Edge xEdge, yEdge;
  int centreX, centreY;
  int offsetX, offsetY;
  int halfX, halfY;
  int codeIfNegWidth, codeIfNegHeight;
};

constexpr HandleInfo kHandles[8] = {
    {EdgeLeft, EdgeTop, 0, 0, 0, 0, -1, -1, 1, 3},     // top-left
    {EdgeRight, EdgeTop, 0, 0, -1, 0, 1, -1, 0, 2},    // top-right
    {EdgeRight, EdgeBottom, 0, 0, -1, -1, 1, 1, 3, 1}, // bottom-right
    {EdgeLeft, EdgeBottom, 0, 0, 0, -1, -1, 1, 2, 0},  // bottom-left
    {EdgeLeft, EdgeTop, 1, 0, 0, 0, 0, -1, 4, 6},      // top
    {EdgeRight, EdgeTop, 0, 1, -1, 0, 1, 0, 7, 5},     // right
    {EdgeLeft, EdgeBottom, 1, 0, 0, -1, 0, 1, 6, 4},   // bottom
    {EdgeLeft, EdgeTop, 0, 1, 0, 0, -1, 0, 5, 7},      // left
};

// For the minimum-size rule: the edge across from a moving one and its sign.
struct Across {
  Edge edge;
  int sign;
};
constexpr Across kAcross[4] = {{EdgeRight, +1}, {EdgeBottom, +1}, {EdgeLeft, -1}, {EdgeTop, -1}};

LONG& edgeOf(RECT& r, Edge e) {
  switch (e) {
    case EdgeLeft: return r.left;
    case EdgeTop: return r.top;
    case EdgeRight: return r.right;
    default: return r.bottom;
  }
}

bool movesNoX(int code) { return kHandles[code].codeIfNegWidth == code; }
bool movesNoY(int code) { return kHandles[code].codeIfNegHeight == code; }

// IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENS, IDC_SIZEWE, IDC_SIZEALL and IDC_HAND by number.
constexpr WORD kCursorIds[10] = {32642, 32643, 32642, 32643, 32645, 32644, 32645, 32644, 32646, 32649};

struct Shared {
  std::mutex mu;
  bool ready = false;
  bool cleanupRegistered = false;
  HBRUSH hatchBrush = nullptr;
  HPEN dottedPen = nullptr;
  HBRUSH halftoneBrush = nullptr;  // made on first use by the XOR frame, on the window thread
  HCURSOR cursors[10]{};
  int handleSize = 0;
};

Shared& shared() {
  static auto* s = new Shared;  // the exit clean-up runs after static destructors may have run
  return *s;
}

void deleteShared() {
  Shared& s = shared();
  if (s.hatchBrush != nullptr) DeleteObject(s.hatchBrush);
  if (s.dottedPen != nullptr) DeleteObject(s.dottedPen);
  if (s.halftoneBrush != nullptr) DeleteObject(s.halftoneBrush);
  s.hatchBrush = nullptr;
  s.dottedPen = nullptr;
  s.halftoneBrush = nullptr;
  s.ready = false;
}

// An 8x8 pattern brush whose rows are the given bytes (each row a 16-bit word, both bytes equal).
HBRUSH patternBrush(const BYTE (&rows)[8]) {
  WORD words[8];
  for (int i = 0; i < 8; ++i) words[i] = static_cast<WORD>(rows[i] | (rows[i] << 8));
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, words);
  if (bm == nullptr) return nullptr;
  HBRUSH brush = CreatePatternBrush(bm);
  DeleteObject(bm);
  return brush;
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }
bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

CRectTracker::CRectTracker() { Construct(); }

CRectTracker::CRectTracker(const RECT* rect, UINT style) {
  Construct();
  if (rect != nullptr) m_rect = *rect;
  m_style = style;
}

void CRectTracker::Construct() {
  Shared& s = shared();
  {
    std::unique_lock lock(s.mu);
    if (!s.ready) {
      static constexpr BYTE kHatch[8] = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};
      if (s.hatchBrush == nullptr) s.hatchBrush = patternBrush(kHatch);
      if (s.hatchBrush == nullptr) {
        lock.unlock();
        throw std::runtime_error("CRectTracker::Construct failed");
      }
      if (s.dottedPen == nullptr) s.dottedPen = CreatePen(PS_DOT, 0, 0);
      if (s.dottedPen == nullptr) {
        lock.unlock();
        throw std::runtime_error("CRectTracker::Construct failed");
      }
      for (int i = 0; i < 10; ++i) s.cursors[i] = LoadCursorW(nullptr, MAKEINTRESOURCEW(kCursorIds[i]));
      s.handleSize = static_cast<int>(GetProfileIntW(L"windows", L"oleinplaceborderwidth", 5));
      s.ready = true;
    }
    if (!s.cleanupRegistered) {
      s.cleanupRegistered = true;
      std::atexit(deleteShared);
    }
  }
  m_handleSize = s.handleSize;
  m_minSize = SIZE{2 * m_handleSize, 2 * m_handleSize};
  m_style = 0;
  m_lastFrameRect = RECT{0, 0, 0, 0};
  m_lastFrameSize = SIZE{0, 0};
  m_erasing = FALSE;
  m_finalErase = FALSE;
}

void CRectTracker::NormalizeRect(RECT* r) {
  if (r->left > r->right) std::swap(r->left, r->right);
  if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

HCURSOR CRectTracker::PartCursor(int code) {
  return code >= 0 && code < 10 ? shared().cursors[code] : nullptr;
}

int CRectTracker::ExtentOf(const RECT& r) const {
  if (m_style & HandlesOutside) return m_handleSize;
  const int m = std::min(std::abs(width(r)), std::abs(height(r)));
  return m < 2 * m_handleSize ? m / 2 : m_handleSize;
}

int CRectTracker::HandleExtent(const RECT* rect) { return ExtentOf(rect != nullptr ? *rect : m_rect); }

UINT CRectTracker::VisibleHandles() {
  UINT mask = 0xFF;
  if (std::abs(width(m_rect)) - 3 * m_handleSize < 5) mask &= ~0x50u;
  if (std::abs(height(m_rect)) - 3 * m_handleSize < 5) mask &= ~0xA0u;
  return mask;
}

void CRectTracker::GetOuterRect(RECT* out) const {
  RECT r = m_rect;
  NormalizeRect(&r);
  int grow = 0;
  if (m_style & (HatchBorder | HandlesOutside)) grow += ExtentOf(m_rect) - 1;
  if (m_style & (SolidOutline | DottedOutline)) grow += 1;
  InflateRect(&r, grow, grow);
  *out = r;
}

void CRectTracker::GetHandleBox(int code, RECT* out) const {
  if (code >= 0 && code < 8) {
    if (width(m_rect) < 0) code = kHandles[code].codeIfNegWidth;
    if (height(m_rect) < 0) code = kHandles[code].codeIfNegHeight;
  }
  if (code < 0 || code >= 8) {
    *out = RECT{0, 0, 0, 0};
    return;
  }
  const int s = ExtentOf(m_rect);
  RECT r = m_rect;
  NormalizeRect(&r);
  if (m_style & (SolidOutline | DottedOutline)) InflateRect(&r, 1, 1);
  if (m_style & HandlesOutside) InflateRect(&r, s - 1, s - 1);
  const HandleInfo& h = kHandles[code];
  const int x = edgeOf(r, h.xEdge) + h.centreX * (width(r) - s) / 2 + h.offsetX * s + h.halfX * (s / 2);
  const int y = edgeOf(r, h.yEdge) + h.centreY * (height(r) - s) / 2 + h.offsetY * s + h.halfY * (s / 2);
  *out = RECT{x, y, x + s, y + s};
}

int CRectTracker::HitTestPoint(POINT pt) {
  RECT outer;
  GetOuterRect(&outer);
  if (!PtInRect(&outer, pt)) return HitNothing;
  if ((m_style & (HandlesInside | HandlesOutside)) == 0) return HitBody;
  return HitTestParts(pt);
}

int CRectTracker::HitTestParts(POINT pt) {
  RECT outer;
  GetOuterRect(&outer);
  if (!PtInRect(&outer, pt)) return HitNothing;
  const UINT visible = VisibleHandles();
  for (int code = 0; code < 8; ++code) {
    if ((visible & (1u << code)) == 0) continue;
    RECT box;
    GetHandleBox(code, &box);
    if (PtInRect(&box, pt)) return code;
  }
  if (m_style & HatchBorder) return HitBody;
  RECT body = m_rect;
  NormalizeRect(&body);
  InflateRect(&body, 1, 1);
  return PtInRect(&body, pt) ? HitBody : HitNothing;
}

BOOL CRectTracker::ApplyCursor(HWND window, UINT hitArea) {
  if (hitArea != HTCLIENT) return FALSE;
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(window, &pt);
  int code = HitTestParts(pt);
  if (code < 0) return FALSE;
  if (code < 8) {
    if (width(m_rect) < 0) code = kHandles[code].codeIfNegWidth;
    if (height(m_rect) < 0) code = kHandles[code].codeIfNegHeight;
  }
  if (code == HitBody && !PtInRect(&m_rect, pt) && (m_style & HatchBorder)) code = 9;
  if ((m_style & (HandlesInside | HandlesOutside)) == 0 && code != HitBody) return TRUE;
  SetCursor(shared().cursors[code]);
  return TRUE;
}

BOOL CRectTracker::TrackFromPoint(HWND window, POINT pt, BOOL allowInvert, HWND clipWindow) {
  const int code = HitTestParts(pt);
  if (code < 0) return FALSE;
  m_allowInvert = allowInvert;
  return TrackPart((m_style & (HandlesInside | HandlesOutside)) ? code : HitBody, window, pt, clipWindow);
}

BOOL CRectTracker::TrackNewRect(HWND window, POINT pt, BOOL allowInvert) {
  m_allowInvert = allowInvert;
  m_rect = RECT{pt.x, pt.y, pt.x, pt.y};
  return TrackPart(2, window, pt, nullptr);
}

BOOL CRectTracker::TrackPart(int code, HWND window, POINT pt, HWND clipWindow) {
  if (code < 0 || code > 8 || GetCapture() != nullptr) return FALSE;
  const int startWidth = width(m_rect), startHeight = height(m_rect);
  const bool anchored = m_rect.left == m_rect.right && m_rect.top == m_rect.bottom;
  const POINT anchor{m_rect.left, m_rect.top};
  SetCapture(window);
  UpdateWindow(window);
  if (clipWindow != nullptr) UpdateWindow(clipWindow);
  const RECT saved = m_rect;

  const int edgesCode = code == HitBody ? 0 : code;
  const bool moveX = !movesNoX(edgesCode), moveY = !movesNoY(edgesCode);
  const Edge xEdge = kHandles[edgesCode].xEdge, yEdge = kHandles[edgesCode].yEdge;
  const int refX = moveX ? edgeOf(m_rect, xEdge) : m_rect.left + std::abs(startWidth) / 2;
  const int refY = moveY ? edgeOf(m_rect, yEdge) : m_rect.top + std::abs(startHeight) / 2;
  const int offX = pt.x - refX, offY = pt.y - refY;

  HWND dcWindow = clipWindow != nullptr ? clipWindow : window;
  HDC dc = clipWindow != nullptr ? GetDCEx(clipWindow, nullptr, DCX_CACHE) : GetDC(window);
  bool moved = false;
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // A quit leaves the loop and stays for the outer loop; an error leaves it too.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    if (GetCapture() != window) break;
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
      const RECT old = m_rect;
      int x = static_cast<short>(LOWORD(msg.lParam));
      int y = static_cast<short>(HIWORD(msg.lParam));
      if (anchored && (msg.wParam & MK_SHIFT)) {
        const int dx = std::abs(x - anchor.x), dy = std::abs(y - anchor.y);
        if (dx < dy) y = anchor.y + (y >= anchor.y ? dx : -dx);
        else x = anchor.x + (x >= anchor.x ? dy : -dy);
      }
      if (moveX) edgeOf(m_rect, xEdge) = x - offX;
      if (moveY) edgeOf(m_rect, yEdge) = y - offY;
      if (code == HitBody) {
        m_rect.right = m_rect.left + startWidth;
        m_rect.bottom = m_rect.top + startHeight;
      }
      EnforceMinimumSize(code, &m_rect);
      m_finalErase = msg.message == WM_LBUTTONUP;
      if (!sameRect(old, m_rect) || m_finalErase) {
        if (moved) {
          m_erasing = TRUE;
          DrawDragFrame(&old, clipWindow, dc, window);
        }
        RectChanged(&old);
        if (msg.message != WM_LBUTTONUP) moved = true;
      }
      if (m_finalErase) break;
      if (!sameRect(old, m_rect)) {
        m_erasing = FALSE;
        DrawDragFrame(&m_rect, clipWindow, dc, window);
      }
      continue;
    }
    if ((msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) || msg.message == WM_RBUTTONDOWN) {
      if (moved) {
        m_erasing = m_finalErase = TRUE;
        DrawDragFrame(&m_rect, clipWindow, dc, window);
      }
      m_rect = saved;
      break;
    }
    if (msg.message == WM_KEYDOWN) continue;  // other keys are swallowed
    DispatchMessageW(&msg);
  }
  ReleaseDC(dcWindow, dc);
  ReleaseCapture();
  PostMessageW(window, WM_CANCELMODE, 0, 0);
  if (!moved) m_rect = saved;
  m_erasing = m_finalErase = FALSE;
  return !sameRect(saved, m_rect);
}

void CRectTracker::EnforceMinimumSize(int code, RECT* rect) {
  if (code == HitBody) return;
  if (code < 0 || code > 8) throw std::invalid_argument("invalid argument");
  const HandleInfo& h = kHandles[code];
  if (!movesNoX(code)) {
    const int w = width(*rect);
    const int a = m_allowInvert ? std::abs(w) : w;
    if (a < m_minSize.cx) {
      const int sign = a != 0 ? w / a : 1;
      const Across& across = kAcross[h.xEdge];
      edgeOf(*rect, h.xEdge) = edgeOf(*rect, across.edge) - across.sign * m_minSize.cx * sign;
    }
  }
  if (!movesNoY(code)) {
    const int v = height(*rect);
    const int a = m_allowInvert ? std::abs(v) : v;
    if (a < m_minSize.cy) {
      const int sign = a != 0 ? v / a : 1;
      const Across& across = kAcross[h.yEdge];
      edgeOf(*rect, h.yEdge) = edgeOf(*rect, across.edge) - across.sign * m_minSize.cy * sign;
    }
  }
}

void CRectTracker::RectChanged(const RECT*) {}

void CRectTracker::DrawDragFrame(const RECT* rect, HWND clipWindow, HDC dc, HWND window) {
  RECT r = *rect;
  NormalizeRect(&r);
  if (clipWindow != nullptr) MapWindowPoints(window, clipWindow, reinterpret_cast<POINT*>(&r), 2);
  SIZE size{0, 0};
  if (!m_finalErase) {
    if (m_style & HatchBorder) {
      const int t = std::max(1, ExtentOf(r) - 1);
      InflateRect(&r, t, t);
      size = SIZE{t, t};
    } else {
      size = SIZE{1, 1};
    }
  }
  if (!m_erasing || m_finalErase) DrawXorFrame(dc, r, size, m_lastFrameRect, m_lastFrameSize);
  m_lastFrameRect = r;
  m_lastFrameSize = size;
}

void CRectTracker::DrawXorFrame(HDC dc, const RECT& rect, SIZE size, const RECT& last, SIZE lastSize) {
  Shared& s = shared();
  if (s.halftoneBrush == nullptr) {
    static constexpr BYTE kHalftone[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    s.halftoneBrush = patternBrush(kHalftone);
    if (s.halftoneBrush == nullptr) throw std::invalid_argument("invalid argument");
  }
  // The ring of a frame: the rectangle less its inside (deflated, clipped to the rectangle).
  auto ring = [](const RECT& r, SIZE t) {
    HRGN outer = CreateRectRgnIndirect(&r);
    RECT in = r;
    InflateRect(&in, -t.cx, -t.cy);
    IntersectRect(&in, &in, &r);
    HRGN inner = CreateRectRgnIndirect(&in);
    CombineRgn(outer, outer, inner, RGN_XOR);
    DeleteObject(inner);
    return outer;
  };
  HRGN now = ring(rect, size);
  HRGN before = ring(last, lastSize);
  CombineRgn(now, now, before, RGN_XOR);
  SelectClipRgn(dc, now);
  RECT box;
  GetClipBox(dc, &box);
  HGDIOBJ oldBrush = SelectObject(dc, s.halftoneBrush);
  PatBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, PATINVERT);
  if (oldBrush != nullptr) SelectObject(dc, oldBrush);
  SelectClipRgn(dc, nullptr);
  DeleteObject(now);
  DeleteObject(before);
}

void CRectTracker::PaintFrame(HDC dc) {
  Shared& s = shared();
  const int state = SaveDC(dc);
  SetMapMode(dc, MM_TEXT);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  RECT r = m_rect;
  NormalizeRect(&r);
  HGDIOBJ oldPen = nullptr, oldBrush = nullptr;
  int oldRop = 0;
  if (m_style & (SolidOutline | DottedOutline)) {
    oldPen = SelectObject(dc, (m_style & DottedOutline) ? static_cast<HGDIOBJ>(s.dottedPen)
                                                        : GetStockObject(BLACK_PEN));
    oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    oldRop = SetROP2(dc, R2_COPYPEN);
    Rectangle(dc, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
  }
  if (m_style & (HatchBorder | HatchFill)) UnrealizeObject(s.hatchBrush);
  if (m_style & HatchFill) {
    HGDIOBJ p = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ b = SelectObject(dc, s.hatchBrush);
    if (oldPen == nullptr) oldPen = p;
    if (oldBrush == nullptr) oldBrush = b;
    SetBkMode(dc, TRANSPARENT);
    const int rop = SetROP2(dc, R2_MASKNOTPEN);
    if (oldRop == 0) oldRop = rop;
    Rectangle(dc, r.left + 1, r.top + 1, r.right, r.bottom);
  }
  if (m_style & HatchBorder) {
    HGDIOBJ b = SelectObject(dc, s.hatchBrush);
    if (oldBrush == nullptr) oldBrush = b;
    SetBkMode(dc, OPAQUE);
    RECT outer;
    GetOuterRect(&outer);
    constexpr DWORD kPatternInverse = 0x000F0001;
    PatBlt(dc, outer.left, outer.top, outer.right - outer.left, r.top - outer.top, kPatternInverse);
    PatBlt(dc, outer.left, r.bottom, outer.right - outer.left, outer.bottom - r.bottom, kPatternInverse);
    PatBlt(dc, outer.left, r.top, r.left - outer.left, r.bottom - r.top, kPatternInverse);
    PatBlt(dc, r.right, r.top, outer.right - r.right, r.bottom - r.top, kPatternInverse);
  }
  if (m_style & (HandlesInside | HandlesOutside)) {
    HGDIOBJ p = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ b = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    if (oldPen == nullptr) oldPen = p;
    if (oldBrush == nullptr) oldBrush = b;
    const int rop = SetROP2(dc, R2_COPYPEN);
    if (oldRop == 0) oldRop = rop;
    const UINT visible = VisibleHandles();
    for (int code = 0; code < 8; ++code) {
      if ((visible & (1u << code)) == 0) continue;
      RECT box;
      GetHandleBox(code, &box);
      Rectangle(dc, box.left, box.top, box.right, box.bottom);
    }
  }
  if (oldPen != nullptr) SelectObject(dc, oldPen);
  if (oldBrush != nullptr) SelectObject(dc, oldBrush);
  if (oldRop != 0) SetROP2(dc, oldRop);
  if (state != 0) RestoreDC(dc, -1);
}
