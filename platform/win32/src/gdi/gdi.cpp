// GDI objects on memory bitmaps: memory DCs, 32-bit bitmaps, brushes, fills and the cursor.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <libyuv/scale_argb.h>

#include "gdi_internal.h"
#include "win32/gdi_test.h"
#include "windows.h"

namespace {

constexpr std::uintptr_t kStockBase = 0x70000;
constexpr std::uintptr_t kStockBitmap = kStockBase + 0x100;  // the 1x1 bitmap of a new memory DC
constexpr COLORREF kWhite = 0x00FFFFFF;

struct Bitmap {
  int width = 0;
  int height = 0;  // rows
  bool bottomUp = true;
  std::vector<uint8_t> bits;
  HDC selectedIn = nullptr;
};

struct Brush {
  bool hatched = false;
  int style = 0;
  COLORREF color = 0;
  int selections = 0;
};

struct Dc {
  HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(kStockBitmap);
  HGDIOBJ brush = reinterpret_cast<HGDIOBJ>(kStockBase + WHITE_BRUSH);
  HRGN clip = nullptr;  // own copy, or none
  COLORREF dcBrush = kWhite;
  COLORREF bkColor = kWhite;
  int bkMode = OPAQUE;
  int stretchMode = BLACKONWHITE;
};

struct Gdi {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, Dc> dcs;
  std::unordered_map<std::uintptr_t, Bitmap> bitmaps;
  std::unordered_map<std::uintptr_t, Brush> brushes;
  std::uintptr_t next = 0x6000012;
  int animation = 1;
  int animationWrites = 0;
  bool failGet = false;
  bool failSet = false;
  bool failDibSections = false;
  int refusedDeletes = 0;
};

Gdi& table() {
  static auto* g = new Gdi;  // outlives static destructors that still delete objects
  return *g;
}

std::uintptr_t key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }

template <typename T>
T* findIn(std::unordered_map<std::uintptr_t, T>& map, const void* h) {
  auto it = map.find(key(h));
  return it == map.end() ? nullptr : &it->second;
}

std::uintptr_t newHandleLocked() {
  const std::uintptr_t h = table().next;
  table().next += 4;
  return h;
}

// 0x00BBGGRR (a palette-relative flag in the top byte counts as RGB on 32-bit bitmaps) to the
// 32-bit pixel GDI writes: B, G, R, then 0.
uint32_t pixelOf(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// Hatch patterns on an 8x8 cell aligned to (0, 0).
bool hatchBit(int style, int x, int y) {
  const int cx = x & 7, cy = y & 7;
  switch (style) {
    case HS_HORIZONTAL: return cy == 7;
    case HS_VERTICAL: return cx == 7;
    case HS_FDIAGONAL: return cx == cy;
    case HS_BDIAGONAL: return cx + cy == 7;
    case HS_CROSS: return cx == 7 || cy == 7;
    case HS_DIAGCROSS: return cx == cy || cx + cy == 7;
    default: return false;
  }
}

// What a brush paints: resolved stock brushes included. hollow: nothing.
struct Paint {
  bool hollow = false;
  bool hatched = false;
  int style = 0;
  COLORREF color = 0;
};

bool paintOfLocked(const Dc& dc, HBRUSH h, Paint& out) {
  const std::uintptr_t k = key(h);
  if (k >= kStockBase && k < kStockBase + 0x100) {
    switch (static_cast<int>(k - kStockBase)) {
      case WHITE_BRUSH: out.color = kWhite; return true;
      case LTGRAY_BRUSH: out.color = RGB(0xC0, 0xC0, 0xC0); return true;
      case GRAY_BRUSH: out.color = RGB(0x80, 0x80, 0x80); return true;
      case DKGRAY_BRUSH: out.color = RGB(0x40, 0x40, 0x40); return true;
      case BLACK_BRUSH: out.color = 0; return true;
      case NULL_BRUSH: out.hollow = true; return true;
      case DC_BRUSH: out.color = dc.dcBrush; return true;
      default: return false;
    }
  }
  Brush* b = findIn(table().brushes, h);
  if (b == nullptr) return false;
  out.hatched = b->hatched;
  out.style = b->style;
  out.color = b->color;
  return true;
}

uint32_t* rowOf(Bitmap& b, int y) {
  const int memRow = b.bottomUp ? b.height - 1 - y : y;
  return reinterpret_cast<uint32_t*>(b.bits.data() + static_cast<std::size_t>(memRow) * b.width * 4);
}

// The bitmap a DC draws into, or null (headless DCs, the stock bitmap).
Bitmap* targetLocked(HDC hdc, Dc** dcOut) {
  Dc* dc = findIn(table().dcs, hdc);
  if (dcOut != nullptr) *dcOut = dc;
  if (dc == nullptr) return nullptr;
  Bitmap* b = findIn(table().bitmaps, dc->bitmap);
  return b != nullptr && !b->bits.empty() ? b : nullptr;
}

std::vector<RECT> rectsOf(HRGN rgn) {
  const DWORD need = GetRegionData(rgn, 0, nullptr);
  if (need == 0) return {};
  std::vector<char> buf(need);
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  if (GetRegionData(rgn, need, data) == 0) return {};
  const auto* r = reinterpret_cast<const RECT*>(data->Buffer);
  return std::vector<RECT>(r, r + data->rdh.nCount);
}

void fillRectsLocked(Bitmap& b, const Dc& dc, const Paint& p, const std::vector<RECT>& rects) {
  if (p.hollow) return;
  const uint32_t fore = pixelOf(p.color);
  const uint32_t back = pixelOf(dc.bkColor);
  for (const RECT& r : rects) {
    const int l = std::max<int>(0, r.left), t = std::max<int>(0, r.top);
    const int rr = std::min<int>(b.width, r.right), bb = std::min<int>(b.height, r.bottom);
    for (int y = t; y < bb; ++y) {
      uint32_t* row = rowOf(b, y);
      for (int x = l; x < rr; ++x) {
        if (!p.hatched || hatchBit(p.style, x, y)) row[x] = fore;
        else if (dc.bkMode == OPAQUE) row[x] = back;
      }
    }
  }
}

HBITMAP newBitmapLocked(int w, int h, bool bottomUp) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.bottomUp = bottomUp;
  b.bits.assign(static_cast<std::size_t>(w) * h * 4, 0);
  const std::uintptr_t k = newHandleLocked();
  table().bitmaps.emplace(k, std::move(b));
  return reinterpret_cast<HBITMAP>(k);
}

// The fixed arrow: 'X' black, 'W' white, '.' transparent.
const char* const kArrow[] = {
    "X...........", "XX..........", "XWX.........", "XWWX........", "XWWWX.......", "XWWWWX......",
    "XWWWWWX.....", "XWWWWWWX....", "XWWWWWWWX...", "XWWWWWWWWX..", "XWWWWWWWWWX.", "XWWWWWWXXXXX",
    "XWWWXWWX....", "XWWXXWWX....", "XWX..XWWX...", "XX...XWWX...", "X.....XWWX..", "......XWWX..",
    ".......XX...",
};

}  // namespace

namespace qev::win32::gdi {

const CursorImage& cursorImage() {
  static const CursorImage image = [] {
    CursorImage c{12, 19, POINT{0, 0}, {}};
    for (const char* row : kArrow)
      for (int x = 0; x < c.width; ++x)
        c.pixels.push_back(row[x] == 'X' ? 0xFF000000u : row[x] == 'W' ? 0xFFFFFFFFu : 0u);
    return c;
  }();
  return image;
}

int animation() {
  std::lock_guard lock(table().mu);
  return table().animation;
}
void setAnimation(int minAnimate) {
  std::lock_guard lock(table().mu);
  table().animation = minAnimate;
}
int animationWrites() {
  std::lock_guard lock(table().mu);
  return table().animationWrites;
}
void failAnimation(bool failGet, bool failSet) {
  std::lock_guard lock(table().mu);
  table().failGet = failGet;
  table().failSet = failSet;
}
int liveObjects() {
  std::lock_guard lock(table().mu);
  return static_cast<int>(table().dcs.size() + table().bitmaps.size() + table().brushes.size());
}
int refusedDeletes() {
  std::lock_guard lock(table().mu);
  return table().refusedDeletes;
}
void reset() {
  detail::resetDisplay();  // deletes objects: before this table's lock
  std::lock_guard lock(table().mu);
  table().refusedDeletes = 0;
  table().animation = 1;
  table().animationWrites = 0;
  table().failGet = table().failSet = false;
  table().failDibSections = false;
}
void failDibSections(bool fail) {
  std::lock_guard lock(table().mu);
  table().failDibSections = fail;
}

namespace detail {
BOOL animationParameter(UINT action, UINT uiParam, PVOID pv) {
  auto* info = static_cast<ANIMATIONINFO*>(pv);
  if (info == nullptr || uiParam != sizeof(ANIMATIONINFO) || info->cbSize != sizeof(ANIMATIONINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(table().mu);
  if (action == SPI_GETANIMATION) {
    if (table().failGet) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    info->iMinAnimate = table().animation;
    return TRUE;
  }
  if (table().failSet) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  table().animation = info->iMinAnimate;
  table().animationWrites += 1;
  return TRUE;
}

bool bitmapPixels(HGDIOBJ bitmap, Pixels& out) {
  std::lock_guard lock(table().mu);
  Bitmap* b = findIn(table().bitmaps, bitmap);
  if (b == nullptr || b->bits.empty()) return false;
  out = Pixels{b->width, b->height, b->bottomUp, b->bits.data()};
  return true;
}

bool isMemoryDc(HDC hdc) {
  std::lock_guard lock(table().mu);
  return findIn(table().dcs, hdc) != nullptr;
}

HGDIOBJ memoryDcBitmap(HDC hdc) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  return dc == nullptr ? nullptr : dc->bitmap;
}
}  // namespace detail

}  // namespace qev::win32::gdi

HGDIOBJ GetStockObject(int i) { return reinterpret_cast<HGDIOBJ>(kStockBase + static_cast<std::uintptr_t>(i)); }

HDC CreateCompatibleDC(HDC) {
  std::lock_guard lock(table().mu);
  const std::uintptr_t k = newHandleLocked();
  table().dcs.emplace(k, Dc{});
  return reinterpret_cast<HDC>(k);
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return qev::win32::gdi::detail::deleteDisplayDc(hdc) ? TRUE : FALSE;
  if (Bitmap* b = findIn(table().bitmaps, dc->bitmap)) b->selectedIn = nullptr;
  if (Brush* br = findIn(table().brushes, dc->brush)) br->selections -= 1;
  HRGN clip = dc->clip;
  table().dcs.erase(key(hdc));
  if (clip != nullptr) qev::win32::user::deleteRegionObject(clip);
  return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD) {
  if (ppvBits != nullptr) *ppvBits = nullptr;
  if (pbmi == nullptr || usage != DIB_RGB_COLORS || hSection != nullptr || pbmi->bmiHeader.biBitCount != 32 ||
      pbmi->bmiHeader.biCompression != BI_RGB || pbmi->bmiHeader.biWidth <= 0 || pbmi->bmiHeader.biHeight == 0 ||
      pbmi->bmiHeader.biPlanes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG h = pbmi->bmiHeader.biHeight;
  std::lock_guard lock(table().mu);
  if (table().failDibSections) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HBITMAP bm = newBitmapLocked(pbmi->bmiHeader.biWidth, h > 0 ? h : -h, h > 0);
  if (ppvBits != nullptr) *ppvBits = findIn(table().bitmaps, bm)->bits.data();
  return bm;
}

HBITMAP CreateCompatibleBitmap(HDC, int cx, int cy) {
  if (cx <= 0 || cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(table().mu);
  return newBitmapLocked(cx, cy, true);
}

int GetObjectW(HANDLE h, int c, LPVOID pv) {
  std::lock_guard lock(table().mu);
  Bitmap* b = findIn(table().bitmaps, h);
  if (b == nullptr) return 0;
  if (pv == nullptr) return sizeof(BITMAP);
  if (c < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP out{};
  out.bmWidth = b->width;
  out.bmHeight = b->height;
  out.bmWidthBytes = b->width * 4;
  out.bmPlanes = 1;
  out.bmBitsPixel = 32;
  out.bmBits = b->bits.data();
  std::memcpy(pv, &out, sizeof out);
  return sizeof(BITMAP);
}
int GetObjectA(HANDLE h, int c, LPVOID pv) { return GetObjectW(h, c, pv); }

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard lock(table().mu);
  const std::uintptr_t k = newHandleLocked();
  table().brushes.emplace(k, Brush{false, 0, color, 0});
  return reinterpret_cast<HBRUSH>(k);
}

HBRUSH CreateHatchBrush(int style, COLORREF color) {
  if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(table().mu);
  const std::uintptr_t k = newHandleLocked();
  table().brushes.emplace(k, Brush{true, style, color, 0});
  return reinterpret_cast<HBRUSH>(k);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  if (hdc == nullptr || h == nullptr) return nullptr;
  std::unique_lock lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return GetStockObject(NULL_BRUSH);  // screen and window DCs draw nothing
  if (Bitmap* b = findIn(table().bitmaps, h)) {
    if (b->selectedIn != nullptr && b->selectedIn != hdc) return nullptr;  // one DC at a time
    HGDIOBJ old = dc->bitmap;
    if (Bitmap* ob = findIn(table().bitmaps, old)) ob->selectedIn = nullptr;
    b->selectedIn = hdc;
    dc->bitmap = h;
    return old;
  }
  if (key(h) == kStockBitmap) {
    HGDIOBJ old = dc->bitmap;
    if (Bitmap* ob = findIn(table().bitmaps, old)) ob->selectedIn = nullptr;
    dc->bitmap = h;
    return old;
  }
  Paint p;
  if (paintOfLocked(*dc, static_cast<HBRUSH>(h), p)) {
    HGDIOBJ old = dc->brush;
    if (Brush* ob = findIn(table().brushes, old)) ob->selections -= 1;
    if (Brush* nb = findIn(table().brushes, h)) nb->selections += 1;
    dc->brush = h;
    return old;
  }
  // A region becomes the clip region (a copy).
  RECT box;
  const int kind = GetRgnBox(static_cast<HRGN>(h), &box);
  if (kind == ERROR) return nullptr;
  if (dc->clip == nullptr) dc->clip = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(dc->clip, static_cast<HRGN>(h), nullptr, RGN_COPY);
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(kind));
}

BOOL DeleteObject(HGDIOBJ h) {
  if (h == nullptr) return FALSE;
  {
    std::lock_guard lock(table().mu);
    if (Bitmap* b = findIn(table().bitmaps, h)) {
      if (b->selectedIn != nullptr) {
        table().refusedDeletes += 1;
        return FALSE;
      }
      table().bitmaps.erase(key(h));
      return TRUE;
    }
    if (Brush* br = findIn(table().brushes, h)) {
      if (br->selections > 0) {
        table().refusedDeletes += 1;
        return FALSE;
      }
      table().brushes.erase(key(h));
      return TRUE;
    }
  }
  qev::win32::user::deleteRegionObject(h);
  return TRUE;  // stock objects and other tokens own nothing
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return CLR_INVALID;
  const COLORREF old = dc->dcBrush;
  dc->dcBrush = color;
  return old;
}

COLORREF GetDCBrushColor(HDC hdc) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  return dc == nullptr ? CLR_INVALID : dc->dcBrush;
}

int SetBkMode(HDC hdc, int mode) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return hdc != nullptr ? OPAQUE : 0;
  const int old = dc->bkMode;
  if (mode == OPAQUE || mode == TRANSPARENT) dc->bkMode = mode;
  return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return hdc != nullptr ? kWhite : CLR_INVALID;
  const COLORREF old = dc->bkColor;
  dc->bkColor = color;
  return old;
}

BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  RECT box;
  if (hdc == nullptr || GetRgnBox(hrgn, &box) == ERROR) return FALSE;
  std::lock_guard lock(table().mu);
  Dc* dc = nullptr;
  Bitmap* b = targetLocked(hdc, &dc);
  Paint p;
  if (dc != nullptr && !paintOfLocked(*dc, hbr, p)) return FALSE;
  if (b == nullptr) return TRUE;  // nothing to draw on
  std::vector<RECT> rects;
  if (dc->clip != nullptr) {
    HRGN clipped = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(clipped, hrgn, dc->clip, RGN_AND);
    rects = rectsOf(clipped);
    qev::win32::user::deleteRegionObject(clipped);
  } else {
    rects = rectsOf(hrgn);
  }
  fillRectsLocked(*b, *dc, p, rects);
  return TRUE;
}

int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  if (lprc == nullptr) return 0;
  HRGN r = CreateRectRgnIndirect(lprc);
  const BOOL ok = FillRgn(hdc, r, hbr);
  DeleteObject(r);
  return ok ? 1 : 0;
}

BOOL GetCursorInfo(PCURSORINFO pci) {
  if (pci == nullptr || pci->cbSize != sizeof(CURSORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT pt{};
  GetCursorPos(&pt);
  HCURSOR shape = GetCursor();
  pci->flags = CURSOR_SHOWING;
  pci->hCursor = shape != nullptr ? shape : reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x50000 | 32512));
  pci->ptScreenPos = pt;
  return TRUE;
}

BOOL GetIconInfo(HICON hIcon, PICONINFO info) {
  if (hIcon == nullptr || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& img = qev::win32::gdi::cursorImage();
  std::lock_guard lock(table().mu);
  HBITMAP mask = newBitmapLocked(img.width, img.height, true);
  HBITMAP colour = newBitmapLocked(img.width, img.height, true);
  Bitmap& m = *findIn(table().bitmaps, mask);
  Bitmap& c = *findIn(table().bitmaps, colour);
  for (int y = 0; y < img.height; ++y) {
    uint32_t* mr = rowOf(m, y);
    uint32_t* cr = rowOf(c, y);
    for (int x = 0; x < img.width; ++x) {
      const uint32_t v = img.at(x, y);
      mr[x] = v == 0 ? 0x00FFFFFFu : 0u;  // AND mask: white keeps the screen
      cr[x] = v;
    }
  }
  info->fIcon = FALSE;
  info->xHotspot = static_cast<DWORD>(img.hotspot.x);
  info->yHotspot = static_cast<DWORD>(img.hotspot.y);
  info->hbmMask = mask;
  info->hbmColor = colour;
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON hIcon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  if (hdc == nullptr || hIcon == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& img = qev::win32::gdi::cursorImage();
  if (cx <= 0) cx = img.width;
  if (cy <= 0) cy = img.height;
  std::lock_guard lock(table().mu);
  Bitmap* b = targetLocked(hdc, nullptr);
  if (b == nullptr || (flags & DI_IMAGE) == 0) return TRUE;
  for (int dy = 0; dy < cy; ++dy) {
    const int ty = y + dy;
    if (ty < 0 || ty >= b->height) continue;
    uint32_t* row = rowOf(*b, ty);
    for (int dx = 0; dx < cx; ++dx) {
      const int tx = x + dx;
      if (tx < 0 || tx >= b->width) continue;
      const uint32_t v = img.at(dx * img.width / cx, dy * img.height / cy);
      if (v != 0) row[tx] = v;
    }
  }
  return TRUE;
}

int SetStretchBltMode(HDC hdc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return BLACKONWHITE;  // headless DCs keep no state
  const int old = dc->stretchMode;
  dc->stretchMode = mode;
  return old;
}

int GetStretchBltMode(HDC hdc) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  return dc == nullptr ? BLACKONWHITE : dc->stretchMode;
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  if (bits == nullptr || bmi == nullptr || usage != DIB_RGB_COLORS || rop != SRCCOPY ||
      bmi->bmiHeader.biBitCount != 32 || bmi->bmiHeader.biCompression != BI_RGB || bmi->bmiHeader.biWidth <= 0 ||
      bmi->bmiHeader.biHeight == 0 || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int w = bmi->bmiHeader.biWidth;
  const bool bottomUp = bmi->bmiHeader.biHeight > 0;
  const int h = bottomUp ? bmi->bmiHeader.biHeight : -bmi->bmiHeader.biHeight;
  // A bottom-up DIB counts ySrc from its lowest row, as Windows does.
  const int top = bottomUp ? h - ySrc - srcHeight : ySrc;
  if (xSrc < 0 || top < 0 || xSrc + srcWidth > w || top + srcHeight > h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(table().mu);
  Dc* dc = nullptr;
  Bitmap* target = targetLocked(hdc, &dc);
  if (target == nullptr) return srcHeight;  // headless DC: nothing to draw into
  const auto* in = static_cast<const uint8_t*>(bits);
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  std::vector<uint8_t> src(static_cast<std::size_t>(srcWidth) * srcHeight * 4);
  for (int y = 0; y < srcHeight; ++y) {
    const int memRow = bottomUp ? h - 1 - (top + y) : top + y;
    std::memcpy(&src[static_cast<std::size_t>(y) * srcWidth * 4], in + memRow * stride + static_cast<std::size_t>(xSrc) * 4,
                static_cast<std::size_t>(srcWidth) * 4);
  }
  std::vector<uint8_t> out(static_cast<std::size_t>(destWidth) * destHeight * 4);
  libyuv::ARGBScale(src.data(), srcWidth * 4, srcWidth, srcHeight, out.data(), destWidth * 4, destWidth, destHeight,
                    dc->stretchMode == HALFTONE ? libyuv::kFilterBox : libyuv::kFilterNone);
  const int x0 = std::max(0, xDest), x1 = std::min(target->width, xDest + destWidth);
  for (int y = std::max(0, yDest); y < std::min(target->height, yDest + destHeight) && x0 < x1; ++y)
    std::memcpy(rowOf(*target, y) + x0, &out[(static_cast<std::size_t>(y - yDest) * destWidth + (x0 - xDest)) * 4],
                static_cast<std::size_t>(x1 - x0) * 4);
  return srcHeight;
}
