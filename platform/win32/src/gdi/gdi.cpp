// GDI objects on memory bitmaps: memory DCs, 32-bit bitmaps, brushes, fills and the cursor.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libyuv/scale_argb.h>
#include <textraster/textraster.h>

#include "gdi_internal.h"
#include "win32/gdi_test.h"
#include "win32/gdi_draw.h"
#include "windows.h"

namespace {

constexpr std::uintptr_t kStockBase = 0x70000;
constexpr std::uintptr_t kStockBitmap = kStockBase + 0x100;  // the 1x1 bitmap of a new memory DC
constexpr COLORREF kWhite = 0x00FFFFFF;

struct Bitmap {
  int width = 0;
  int height = 0;  // rows
  bool bottomUp = true;
  bool mono = false;  // 1 bit per pixel: kept as black (0) and white (0xFFFFFF) pixels
  std::vector<uint8_t> bits;
  HDC selectedIn = nullptr;
};

struct Brush {
  bool hatched = false;
  int style = 0;
  COLORREF color = 0;
  int selections = 0;
  // Pattern brushes: 8x8 cells, row-major; monochrome ones hold 0 or 1 per cell.
  bool pattern = false;
  bool monoPattern = false;
  std::array<uint32_t, 64> cells{};
};

struct Pen {
  int style = PS_SOLID;
  int width = 1;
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
  HGDIOBJ pen = reinterpret_cast<HGDIOBJ>(kStockBase + BLACK_PEN);
  int rop2 = R2_COPYPEN;
  COLORREF textColor = 0;
  int mapMode = MM_TEXT;
  POINT viewportOrg{0, 0};
  POINT windowOrg{0, 0};
  std::vector<Dc> saved;  // SaveDC states (each with its own clip copy)
};

struct Gdi {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, Dc> dcs;
  std::unordered_map<std::uintptr_t, Bitmap> bitmaps;
  std::unordered_map<std::uintptr_t, Brush> brushes;
  std::unordered_map<std::uintptr_t, Pen> pens;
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
  const Brush* pattern = nullptr;  // a pattern brush's cells (valid under the lock)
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
  out.pattern = b->pattern ? b : nullptr;
  return true;
}

// The 0x00RRGGBB pixel a brush paints at (x, y) of the device; false where it leaves a gap.
bool brushPixel(const Dc& dc, const Paint& p, int x, int y, uint32_t& out);

uint32_t* rowOf(Bitmap& b, int y) {
  const int memRow = b.bottomUp ? b.height - 1 - y : y;
  return reinterpret_cast<uint32_t*>(b.bits.data() + static_cast<std::size_t>(memRow) * b.width * 4);
}

// The bitmap a DC draws into, or null (headless DCs, the stock bitmap).
std::vector<RECT> clippedLocked(const Dc& dc, const Bitmap& b, RECT r);
POINT toDevice(const Dc& dc, int x, int y);

// The largest bitmap made: 2^28 pixels (1 GiB), past what a screen or a capture can ask for;
// Windows, too, answers a size it cannot allocate with NULL.
constexpr std::int64_t kMaxBitmapPixels = std::int64_t{1} << 28;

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
        if (p.pattern != nullptr) {
          uint32_t v = 0;
          if (brushPixel(dc, p, x, y, v)) row[x] = v;
        } else if (!p.hatched || hatchBit(p.style, x, y)) {
          row[x] = fore;
        } else if (dc.bkMode == OPAQUE) {
          row[x] = back;
        }
      }
    }
  }
}

// Null with ERROR_NOT_ENOUGH_MEMORY when the size is past kMaxBitmapPixels or cannot be had.
HBITMAP newBitmapLocked(std::int64_t w, std::int64_t h, bool bottomUp) {
  if (w <= 0 || h <= 0 || w > kMaxBitmapPixels / h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Bitmap b;
  b.width = static_cast<int>(w);
  b.height = static_cast<int>(h);
  b.bottomUp = bottomUp;
  try {
    b.bits.assign(static_cast<std::size_t>(w * h * 4), 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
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
  return static_cast<int>(table().dcs.size() + table().bitmaps.size() + table().brushes.size() +
                          table().pens.size());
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
  if (Pen* pen = findIn(table().pens, dc->pen)) pen->selections -= 1;
  std::vector<HRGN> clips{dc->clip};
  for (const Dc& s : dc->saved) {
    clips.push_back(s.clip);
    if (Brush* br = findIn(table().brushes, s.brush)) br->selections -= 1;
    if (Pen* pen = findIn(table().pens, s.pen)) pen->selections -= 1;
  }
  table().dcs.erase(key(hdc));
  for (HRGN clip : clips)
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
  HBITMAP bm = newBitmapLocked(pbmi->bmiHeader.biWidth, h > 0 ? std::int64_t{h} : -std::int64_t{h}, h > 0);
  if (bm != nullptr && ppvBits != nullptr) *ppvBits = findIn(table().bitmaps, bm)->bits.data();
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
  out.bmBitsPixel = b->mono ? 1 : 32;
  if (b->mono) out.bmWidthBytes = (b->width + 15) / 16 * 2;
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
  if (key(h) == kStockBase + WHITE_PEN || key(h) == kStockBase + BLACK_PEN || key(h) == kStockBase + NULL_PEN ||
      findIn(table().pens, h) != nullptr) {
    HGDIOBJ old = dc->pen;
    if (Pen* op = findIn(table().pens, old)) op->selections -= 1;
    if (Pen* np = findIn(table().pens, h)) np->selections += 1;
    dc->pen = h;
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
    if (Pen* pen = findIn(table().pens, h)) {
      if (pen->selections > 0) {
        table().refusedDeletes += 1;
        return FALSE;
      }
      table().pens.erase(key(h));
      return TRUE;
    }
  }
  if (qev::win32::user::isWindowRegion(h)) return FALSE;  // a window's region goes with the window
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
  // Only the rows and columns that land in the bitmap, in 64 bits: a huge size costs no more
  // than the bitmap and overflows nothing.
  const std::int64_t y0 = std::max<std::int64_t>(0, y), y1 = std::min<std::int64_t>(b->height, std::int64_t{y} + cy);
  const std::int64_t x0 = std::max<std::int64_t>(0, x), x1 = std::min<std::int64_t>(b->width, std::int64_t{x} + cx);
  for (std::int64_t ty = y0; ty < y1; ++ty) {
    uint32_t* row = rowOf(*b, static_cast<int>(ty));
    const auto iy = static_cast<int>((ty - y) * img.height / cy);
    for (std::int64_t tx = x0; tx < x1; ++tx) {
      const uint32_t v = img.at(static_cast<int>((tx - x) * img.width / cx), iy);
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
  const std::int64_t w = bmi->bmiHeader.biWidth;
  const bool bottomUp = bmi->bmiHeader.biHeight > 0;
  const std::int64_t h = bottomUp ? std::int64_t{bmi->bmiHeader.biHeight} : -std::int64_t{bmi->bmiHeader.biHeight};
  // A bottom-up DIB counts ySrc from its lowest row, as Windows does (sums in 64 bits).
  const std::int64_t top = bottomUp ? h - ySrc - srcHeight : std::int64_t{ySrc};
  if (xSrc < 0 || top < 0 || std::int64_t{xSrc} + srcWidth > w || top + srcHeight > h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(table().mu);
  Dc* dc = nullptr;
  Bitmap* target = targetLocked(hdc, &dc);
  if (target == nullptr) return srcHeight;  // headless DC: nothing to draw into
  const POINT at = toDevice(*dc, 0, 0);
  const qev::win32::gdi::detail::DeviceRect dev{std::int64_t{xDest} + at.x, std::int64_t{yDest} + at.y,
                                                std::int64_t{xDest} + at.x + destWidth,
                                                std::int64_t{yDest} + at.y + destHeight};
  auto clampL = [](std::int64_t v) { return static_cast<LONG>(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30)); };
  const std::vector<RECT> parts =
      clippedLocked(*dc, *target, RECT{clampL(dev.left), clampL(dev.top), clampL(dev.right), clampL(dev.bottom)});
  const auto* in = static_cast<const uint8_t*>(bits);
  const auto stride = static_cast<std::size_t>(w) * 4;
  auto read = [&](std::int64_t x, std::int64_t y, int rw, int rh, uint32_t* out) {
    for (int r = 0; r < rh; ++r) {
      const std::int64_t sy = top + y + r;  // rows of the whole DIB, top-down
      if (sy < 0 || sy >= h) continue;
      const std::int64_t memRow = bottomUp ? h - 1 - sy : sy;
      const std::int64_t from = std::max<std::int64_t>(0, x), to = std::min<std::int64_t>(w, x + rw);
      if (from < to)
        std::memcpy(out + static_cast<std::size_t>(r) * rw + (from - x),
                    in + static_cast<std::size_t>(memRow) * stride + static_cast<std::size_t>(from) * 4,
                    static_cast<std::size_t>(to - from) * 4);
    }
    return true;
  };
  qev::win32::gdi::detail::Pixels px{target->width, target->height, target->bottomUp, target->bits.data()};
  qev::win32::gdi::detail::stretchInto(px, dev, parts, xSrc, 0, srcWidth, srcHeight, dc->stretchMode == HALFTONE,
                                       read);
  return srcHeight;
}

// ---- Pens, mixes, Rectangle, PatBlt, clip regions and saved states (win32/gdi_draw.h) ----

namespace {

bool brushPixel(const Dc& dc, const Paint& p, int x, int y, uint32_t& out) {
  if (p.hollow) return false;
  if (p.pattern != nullptr) {
    const uint32_t cell = p.pattern->cells[static_cast<std::size_t>((y & 7) * 8 + (x & 7))];
    out = p.pattern->monoPattern ? pixelOf(cell != 0 ? dc.bkColor : dc.textColor) : cell;
    return true;
  }
  if (!p.hatched || hatchBit(p.style, x, y)) {
    out = pixelOf(p.color);
    return true;
  }
  if (dc.bkMode != OPAQUE) return false;
  out = pixelOf(dc.bkColor);
  return true;
}

// The 16 boolean functions of pen P and destination D, bit by bit (R2_BLACK is 1).
uint32_t mix(int rop2, uint32_t p, uint32_t d) {
  const unsigned f = static_cast<unsigned>(rop2 - 1) & 15u;
  uint32_t r = 0;
  if (f & 1u) r |= ~p & ~d;
  if (f & 2u) r |= ~p & d;
  if (f & 4u) r |= p & ~d;
  if (f & 8u) r |= p & d;
  return r & 0x00FFFFFFu;
}

// The device rectangles the DC may draw into inside r: the bitmap, cut by the clip region.
std::vector<RECT> clippedLocked(const Dc& dc, const Bitmap& b, RECT r) {
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, b.width);
  r.bottom = std::min<LONG>(r.bottom, b.height);
  if (r.left >= r.right || r.top >= r.bottom) return {};
  if (dc.clip == nullptr) return {r};
  HRGN area = CreateRectRgnIndirect(&r);
  CombineRgn(area, area, dc.clip, RGN_AND);
  std::vector<RECT> out = rectsOf(area);
  qev::win32::user::deleteRegionObject(area);
  return out;
}

POINT toDevice(const Dc& dc, int x, int y) {
  return POINT{x - dc.windowOrg.x + dc.viewportOrg.x, y - dc.windowOrg.y + dc.viewportOrg.y};
}

// Calls put(x, y) for every device pixel of r that the clip lets through.
template <typename Put>
void eachPixelLocked(const Dc& dc, Bitmap& b, RECT r, Put put) {
  for (const RECT& c : clippedLocked(dc, b, r))
    for (int y = c.top; y < c.bottom; ++y) {
      uint32_t* row = rowOf(b, y);
      for (int x = c.left; x < c.right; ++x) put(row[x], x, y);
    }
}

bool penOfLocked(HGDIOBJ h, Pen& out) {
  const std::uintptr_t k = key(h);
  if (k == kStockBase + BLACK_PEN) out = Pen{PS_SOLID, 1, 0, 0};
  else if (k == kStockBase + WHITE_PEN) out = Pen{PS_SOLID, 1, kWhite, 0};
  else if (k == kStockBase + NULL_PEN) out = Pen{PS_NULL, 1, 0, 0};
  else if (Pen* p = findIn(table().pens, h)) out = *p;
  else return false;
  return true;
}

}  // namespace

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_DOT && style != PS_DASH && style != PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(table().mu);
  const std::uintptr_t k = newHandleLocked();
  // Styled pens are cosmetic: one pixel wide whatever was asked.
  table().pens.emplace(k, Pen{style, style == PS_SOLID ? std::max(1, width) : 1, color, 0});
  return reinterpret_cast<HPEN>(k);
}

int SetROP2(HDC hdc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return hdc != nullptr ? R2_COPYPEN : 0;
  const int old = dc->rop2;
  dc->rop2 = rop2;
  return old;
}

int GetROP2(HDC hdc) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  return dc == nullptr ? R2_COPYPEN : dc->rop2;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return hdc != nullptr ? 0 : CLR_INVALID;
  const COLORREF old = dc->textColor;
  dc->textColor = color;
  return old;
}

COLORREF GetTextColor(HDC hdc) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  return dc == nullptr ? 0 : dc->textColor;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  if (hdc == nullptr) return FALSE;
  std::lock_guard lock(table().mu);
  Dc* dc = nullptr;
  Bitmap* b = targetLocked(hdc, &dc);
  if (b == nullptr) return TRUE;
  const POINT a = toDevice(*dc, std::min(left, right), std::min(top, bottom));
  const POINT z = toDevice(*dc, std::max(left, right), std::max(top, bottom));
  Pen pen;
  if (!penOfLocked(dc->pen, pen)) pen = Pen{};
  Paint paint;
  if (!paintOfLocked(*dc, static_cast<HBRUSH>(dc->brush), paint)) paint.hollow = true;
  const bool nullPen = pen.style == PS_NULL;
  const int rop2 = dc->rop2;
  // Inside: below the outline, or one pixel short on the right and bottom without a pen.
  const RECT inside = nullPen ? RECT{a.x, a.y, z.x - 1, z.y - 1} : RECT{a.x + 1, a.y + 1, z.x - 1, z.y - 1};
  eachPixelLocked(*dc, *b, inside, [&](uint32_t& px, int x, int y) {
    uint32_t v = 0;
    if (brushPixel(*dc, paint, x, y, v)) px = (px & 0xFF000000u) | mix(rop2, v, px);
  });
  if (nullPen || z.x - a.x <= 0 || z.y - a.y <= 0) return TRUE;
  // Outline: the four lines (x = left, x = right - 1, y = top, y = bottom - 1), each w wide
  // and centred on its line; each pixel once (a set, as one stroke of a path).
  const int w = pen.width;
  const int lo = -(w / 2), hi = lo + w;  // band [line + lo, line + hi)
  const RECT outer{a.x + lo, a.y + lo, z.x - 1 + hi, z.y - 1 + hi};
  const RECT hole{a.x + hi, a.y + hi, z.x - 1 + lo, z.y - 1 + lo};
  const uint32_t colour = pixelOf(pen.color);
  eachPixelLocked(*dc, *b, outer, [&](uint32_t& px, int x, int y) {
    if (x >= hole.left && x < hole.right && y >= hole.top && y < hole.bottom) return;
    if (pen.style == PS_DOT && ((x + y) & 1) != 0) return;
    px = (px & 0xFF000000u) | mix(rop2, colour, px);
  });
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int, int) {
  return Rectangle(hdc, left, top, right, bottom);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  if (hdc == nullptr) return FALSE;
  if (rop != PATCOPY && rop != PATINVERT && rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS &&
      rop != 0x000F0001) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(table().mu);
  Dc* dc = nullptr;
  Bitmap* b = targetLocked(hdc, &dc);
  if (b == nullptr) return TRUE;
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  const POINT a = toDevice(*dc, x, y);
  Paint paint;
  if (!paintOfLocked(*dc, static_cast<HBRUSH>(dc->brush), paint)) paint.hollow = true;
  eachPixelLocked(*dc, *b, RECT{a.x, a.y, a.x + w, a.y + h}, [&](uint32_t& px, int px_x, int px_y) {
    uint32_t pat = 0;
    const bool hasPat = brushPixel(*dc, paint, px_x, px_y, pat);
    uint32_t v = px & 0x00FFFFFFu;
    switch (rop) {
      case PATCOPY: if (hasPat) v = pat; break;
      case PATINVERT: if (hasPat) v ^= pat; break;
      case DSTINVERT: v = ~v; break;
      case BLACKNESS: v = 0; break;
      case WHITENESS: v = 0xFFFFFF; break;
      default: if (hasPat) v = ~pat; break;  // 0x000F0001: the inverse of the pattern
    }
    px = (px & 0xFF000000u) | (v & 0x00FFFFFFu);
  });
  return TRUE;
}

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
  if (w <= 0 || h <= 0 || planes != 1 || (bpp != 1 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(table().mu);
  HBITMAP bm = newBitmapLocked(w, h, false);
  Bitmap& b = *findIn(table().bitmaps, bm);
  b.mono = bpp == 1;
  if (bits == nullptr) return bm;
  const auto* in = static_cast<const uint8_t*>(bits);
  if (b.mono) {
    const int stride = (w + 15) / 16 * 2;
    for (int y = 0; y < h; ++y) {
      uint32_t* row = rowOf(b, y);
      for (int x = 0; x < w; ++x)
        row[x] = (in[y * stride + x / 8] >> (7 - x % 8)) & 1 ? 0x00FFFFFFu : 0u;
    }
  } else {
    std::memcpy(b.bits.data(), in, b.bits.size());
  }
  return bm;
}

HBRUSH CreatePatternBrush(HBITMAP hbm) {
  std::lock_guard lock(table().mu);
  Bitmap* b = findIn(table().bitmaps, hbm);
  if (b == nullptr || b->bits.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Brush br;
  br.pattern = true;
  br.monoPattern = b->mono;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Smaller bitmaps repeat across the cell.
      const uint32_t v = rowOf(*b, y % b->height)[x % b->width] & 0x00FFFFFFu;
      br.cells[static_cast<std::size_t>(y * 8 + x)] = b->mono ? (v != 0 ? 1u : 0u) : v;
    }
  const std::uintptr_t k = newHandleLocked();
  table().brushes.emplace(k, br);
  return reinterpret_cast<HBRUSH>(k);
}

BOOL UnrealizeObject(HGDIOBJ h) { return h != nullptr ? TRUE : FALSE; }

int SelectClipRgn(HDC hdc, HRGN hrgn) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return hdc != nullptr ? SIMPLEREGION : ERROR;
  if (hrgn == nullptr) {
    if (dc->clip != nullptr) qev::win32::user::deleteRegionObject(dc->clip);
    dc->clip = nullptr;
    return SIMPLEREGION;
  }
  RECT box;
  if (GetRgnBox(hrgn, &box) == ERROR) return ERROR;
  if (dc->clip == nullptr) dc->clip = CreateRectRgn(0, 0, 0, 0);
  return CombineRgn(dc->clip, hrgn, nullptr, RGN_COPY);
}

int GetClipBox(HDC hdc, LPRECT rc) {
  if (rc == nullptr) return ERROR;
  std::unique_lock lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) {
    lock.unlock();
    HWND w = nullptr;
    bool whole = false;
    if (!qev::win32::user::windowOfDc(hdc, &w, &whole)) return ERROR;
    if (!whole) return GetClientRect(w, rc) ? SIMPLEREGION : ERROR;
    RECT wr{};
    if (!GetWindowRect(w, &wr)) return ERROR;
    *rc = RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
    return SIMPLEREGION;
  }
  int kind = SIMPLEREGION;
  if (dc->clip != nullptr) {
    kind = GetRgnBox(dc->clip, rc);
  } else {
    Bitmap* b = findIn(table().bitmaps, dc->bitmap);
    *rc = b != nullptr ? RECT{0, 0, b->width, b->height} : RECT{0, 0, 1, 1};
  }
  const LONG dx = dc->windowOrg.x - dc->viewportOrg.x, dy = dc->windowOrg.y - dc->viewportOrg.y;
  rc->left += dx;
  rc->right += dx;
  rc->top += dy;
  rc->bottom += dy;
  return kind;
}

int SaveDC(HDC hdc) {
  if (hdc == nullptr) return 0;
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return 1;  // window and screen DCs keep no state
  Dc copy = *dc;
  copy.saved.clear();
  if (dc->clip != nullptr) {
    copy.clip = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(copy.clip, dc->clip, nullptr, RGN_COPY);
  }
  if (Brush* br = findIn(table().brushes, copy.brush)) br->selections += 1;
  if (Pen* pen = findIn(table().pens, copy.pen)) pen->selections += 1;
  dc->saved.push_back(std::move(copy));
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
  if (hdc == nullptr) return FALSE;
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return TRUE;
  const int depth = static_cast<int>(dc->saved.size());
  const int target = level < 0 ? depth + level + 1 : level;  // the level whose state comes back
  if (target < 1 || target > depth) return FALSE;
  std::vector<Dc> rest(std::make_move_iterator(dc->saved.begin()),
                       std::make_move_iterator(dc->saved.begin() + (target - 1)));
  std::vector<Dc> dropped(std::make_move_iterator(dc->saved.begin() + target),
                          std::make_move_iterator(dc->saved.end()));
  Dc state = std::move(dc->saved[static_cast<std::size_t>(target - 1)]);
  // Give up what the current state and the dropped ones hold.
  std::vector<HRGN> clips{dc->clip};
  auto release = [&](const Dc& s) {
    if (Brush* br = findIn(table().brushes, s.brush)) br->selections -= 1;
    if (Pen* pen = findIn(table().pens, s.pen)) pen->selections -= 1;
  };
  release(*dc);
  for (const Dc& s : dropped) {
    clips.push_back(s.clip);
    release(s);
  }
  const HGDIOBJ bitmap = dc->bitmap;  // the bitmap stays: its selection is not part of a state
  *dc = std::move(state);
  dc->bitmap = bitmap;
  dc->saved = std::move(rest);
  for (HRGN c : clips)
    if (c != nullptr) qev::win32::user::deleteRegionObject(c);
  return TRUE;
}

int SetMapMode(HDC hdc, int mode) {
  if (mode != MM_TEXT) return 0;
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return hdc != nullptr ? MM_TEXT : 0;
  const int old = dc->mapMode;
  dc->mapMode = mode;
  return old;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) {
    if (old != nullptr) *old = POINT{0, 0};
    return hdc != nullptr ? TRUE : FALSE;
  }
  if (old != nullptr) *old = dc->viewportOrg;
  dc->viewportOrg = POINT{x, y};
  return TRUE;
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) {
    if (old != nullptr) *old = POINT{0, 0};
    return hdc != nullptr ? TRUE : FALSE;
  }
  if (old != nullptr) *old = dc->windowOrg;
  dc->windowOrg = POINT{x, y};
  return TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  std::lock_guard lock(table().mu);
  Dc* dc = nullptr;
  Bitmap* b = targetLocked(hdc, &dc);
  if (b == nullptr) return CLR_INVALID;
  const POINT p = toDevice(*dc, x, y);
  if (p.x < 0 || p.y < 0 || p.x >= b->width || p.y >= b->height) return CLR_INVALID;
  const uint32_t v = rowOf(*b, p.y)[p.x];
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::lock_guard lock(table().mu);
  Dc* dc = nullptr;
  Bitmap* b = targetLocked(hdc, &dc);
  if (b == nullptr) return static_cast<COLORREF>(-1);
  const POINT p = toDevice(*dc, x, y);
  if (p.x < 0 || p.y < 0 || p.x >= b->width || p.y >= b->height) return static_cast<COLORREF>(-1);
  uint32_t v = pixelOf(color);
  if (b->mono) v = (v & 0x00FFFFFFu) != 0 ? 0x00FFFFFFu : 0u;  // nearest of black and white
  rowOf(*b, p.y)[p.x] = v;
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

int SetDIBits(HDC, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
  if (bits == nullptr || bmi == nullptr || usage != DIB_RGB_COLORS || bmi->bmiHeader.biBitCount != 32 ||
      bmi->bmiHeader.biCompression != BI_RGB || bmi->bmiHeader.biHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(table().mu);
  Bitmap* b = findIn(table().bitmaps, hbm);
  if (b == nullptr || b->bits.empty() || bmi->bmiHeader.biWidth != b->width || b->mono) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool bottomUp = bmi->bmiHeader.biHeight > 0;
  const int h = std::min<int>(b->height, bottomUp ? bmi->bmiHeader.biHeight : -bmi->bmiHeader.biHeight);
  const auto* in = static_cast<const uint8_t*>(bits);
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    // Scan line (start + i) counts from the bottom in a bottom-up DIB.
    const int scan = static_cast<int>(start + i);
    if (scan >= h) break;
    const int y = bottomUp ? h - 1 - scan : scan;
    std::memcpy(rowOf(*b, y), in + static_cast<std::size_t>(i) * b->width * 4, static_cast<std::size_t>(b->width) * 4);
    ++copied;
  }
  return copied;
}

// ---- Text in the default font ----

namespace {

namespace tr = qev::textraster;

constexpr int kFontPixels = 16;

// The DC's default font, from the text rasteriser; null (the reason on standard error, once)
// when its faces are missing.
std::shared_ptr<const tr::Font> defaultFont() {
  std::shared_ptr<const tr::Font> f;
  std::string why;
  if (tr::OpenFont(tr::FontSpec{"DejaVu Sans", kFontPixels}, f, &why) != tr::Status::kOk) {
    static std::once_flag told;
    std::call_once(told, [&] { std::fprintf(stderr, "win32 GDI: no text: %s\n", why.c_str()); });
  }
  return f;
}

int textLength(LPCWSTR text, int length) {
  if (length >= 0) return length;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size) {
  if (hdc == nullptr || size == nullptr || (text == nullptr && length != 0)) return FALSE;
  const auto f = defaultFont();
  if (!f) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const int n = text == nullptr ? 0 : textLength(text, length);
  *size = SIZE{f->Width(std::wstring_view(text == nullptr ? L"" : text, static_cast<size_t>(n))), f->Height()};
  return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format) {
  if (hdc == nullptr || rect == nullptr || text == nullptr) return 0;
  const auto f = defaultFont();
  if (!f) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // Vertical alignment applies to a single line only, as GDI's.
  UINT layoutFormat = format & (DT_CENTER | DT_RIGHT | DT_WORDBREAK | DT_SINGLELINE | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS);
  if ((format & DT_SINGLELINE) != 0) layoutFormat |= format & (DT_VCENTER | DT_BOTTOM);
  const tr::Layout layout =
      f->Lay(std::wstring_view(text, static_cast<size_t>(textLength(text, length))),
             tr::Box{rect->left, rect->top, rect->right, rect->bottom}, layoutFormat);
  const int height = layout.extent.bottom - layout.extent.top;
  if ((format & DT_CALCRECT) != 0) {
    rect->right = layout.extent.right;
    rect->bottom = layout.extent.bottom;
    return height;
  }
  std::lock_guard lock(table().mu);
  Dc* dc = nullptr;
  Bitmap* b = targetLocked(hdc, &dc);
  if (b == nullptr) return height;
  const POINT org = toDevice(*dc, 0, 0);
  auto device = [&](int x0, int y0, int x1, int y1) { return RECT{x0 + org.x, y0 + org.y, x1 + org.x, y1 + org.y}; };
  if (dc->bkMode == OPAQUE) {
    const uint32_t back = pixelOf(dc->bkColor);
    for (const tr::Line& line : layout.lines)
      eachPixelLocked(*dc, *b, device(line.x, line.y, line.x + line.width, line.y + f->Height()),
                      [&](uint32_t& px, int, int) { px = (px & 0xFF000000u) | back; });
  }
  // The glyphs' coverage as a hard edge, clipped to the rectangle (to the DC only with DT_NOCLIP).
  const uint32_t fore = pixelOf(dc->textColor);
  const tr::Box clip = (format & DT_NOCLIP) != 0 ? tr::Box{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2}
                                                 : tr::Box{rect->left, rect->top, rect->right, rect->bottom};
  f->Render(layout, clip, [&](const tr::Coverage& c) {
    eachPixelLocked(*dc, *b, device(c.x, c.y, c.x + c.width, c.y + c.rows), [&](uint32_t& px, int x, int y) {
      const int cx = x - org.x - c.x, cy = y - org.y - c.y;
      if (c.cover == nullptr || c.cover[cy * c.pitch + cx] >= 128) px = (px & 0xFF000000u) | fore;
    });
  });
  return height;
}

namespace qev::win32::gdi::detail {

bool memoryTarget(HDC hdc, int x, int y, int w, int h, Pixels& px, DeviceRect& dev, std::vector<RECT>& parts) {
  std::lock_guard lock(table().mu);
  Dc* dc = findIn(table().dcs, hdc);
  if (dc == nullptr) return false;
  Bitmap* b = findIn(table().bitmaps, dc->bitmap);
  if (b == nullptr || b->bits.empty()) return false;
  px = Pixels{b->width, b->height, b->bottomUp, b->bits.data()};
  const POINT at = toDevice(*dc, 0, 0);
  dev = DeviceRect{std::int64_t{x} + at.x, std::int64_t{y} + at.y, std::int64_t{x} + at.x + w,
                   std::int64_t{y} + at.y + h};
  auto clampL = [](std::int64_t v) { return static_cast<LONG>(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30)); };
  parts = clippedLocked(*dc, *b, RECT{clampL(dev.left), clampL(dev.top), clampL(dev.right), clampL(dev.bottom)});
  return true;
}

namespace {

uint32_t* pixelRow(Pixels& p, std::int64_t y) {
  const std::int64_t memRow = p.bottomUp ? p.height - 1 - y : y;
  return reinterpret_cast<uint32_t*>(p.bits + static_cast<std::size_t>(memRow) * p.width * 4);
}

// Source pixels read at once before the scaler's filter: past this (a huge downscale) each
// landing pixel samples its nearest source pixel instead.
constexpr std::int64_t kFootprintPixels = std::int64_t{1} << 24;

}  // namespace

bool stretchInto(Pixels& dst, const DeviceRect& dev, const std::vector<RECT>& parts, std::int64_t xSrc,
                 std::int64_t ySrc, std::int64_t wSrc, std::int64_t hSrc, bool halftone, const ReadBlock& read) {
  if (parts.empty()) return true;
  RECT box = parts.front();
  for (const RECT& r : parts) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  const std::int64_t wDest = dev.right - dev.left, hDest = dev.bottom - dev.top;
  const int boxW = box.right - box.left, boxH = box.bottom - box.top;
  // off * num / den, rounded down or up, without overflow (off < 2^34, num < 2^32).
  auto scaled = [](std::int64_t off, std::int64_t num, std::int64_t den, bool up) {
    const __int128 p = static_cast<__int128>(off) * num;
    return static_cast<std::int64_t>(up ? (p + den - 1) / den : p / den);
  };
  // The source columns and rows under the box (rounded outwards).
  const std::int64_t fx0 = xSrc + scaled(box.left - dev.left, wSrc, wDest, false);
  const std::int64_t fx1 = xSrc + scaled(box.right - dev.left, wSrc, wDest, true);
  const std::int64_t fy0 = ySrc + scaled(box.top - dev.top, hSrc, hDest, false);
  const std::int64_t fy1 = ySrc + scaled(box.bottom - dev.top, hSrc, hDest, true);
  const std::int64_t fw = fx1 - fx0, fh = fy1 - fy0;
  std::vector<uint32_t> out(static_cast<std::size_t>(boxW) * boxH, 0);
  if (fw * fh <= 4 * std::int64_t{boxW} * boxH + kFootprintPixels) {
    std::vector<uint32_t> src(static_cast<std::size_t>(fw * fh), 0);
    if (!read(fx0, fy0, static_cast<int>(fw), static_cast<int>(fh), src.data())) return false;
    if (wSrc == wDest && hSrc == hDest) {
      out.swap(src);
    } else {
      libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(src.data()), static_cast<int>(fw) * 4, static_cast<int>(fw),
                        static_cast<int>(fh), reinterpret_cast<uint8_t*>(out.data()), boxW * 4, boxW, boxH,
                        halftone ? libyuv::kFilterBox : libyuv::kFilterNone);
    }
  } else {
    // Each landing pixel takes the source pixel under its centre: a row of the source at a time
    // when rows are of a sane width, else pixel by pixel.
    const bool byRow = fw <= (std::int64_t{1} << 16);
    std::vector<uint32_t> line(byRow ? static_cast<std::size_t>(fw) : 1, 0);
    std::vector<std::int64_t> column(static_cast<std::size_t>(boxW));
    for (int c = 0; c < boxW; ++c)
      column[static_cast<std::size_t>(c)] = xSrc + scaled(2 * (box.left + c - dev.left) + 1, wSrc, 2 * wDest, false);
    for (int r = 0; r < boxH; ++r) {
      const std::int64_t sy = ySrc + scaled(2 * (box.top + r - dev.top) + 1, hSrc, 2 * hDest, false);
      uint32_t* to = &out[static_cast<std::size_t>(r) * boxW];
      if (byRow) {
        std::fill(line.begin(), line.end(), 0u);
        if (!read(fx0, sy, static_cast<int>(fw), 1, line.data())) return false;
        for (int c = 0; c < boxW; ++c) to[c] = line[static_cast<std::size_t>(column[static_cast<std::size_t>(c)] - fx0)];
      } else {
        for (int c = 0; c < boxW; ++c)
          if (!read(column[static_cast<std::size_t>(c)], sy, 1, 1, &to[c])) return false;
      }
    }
  }
  for (const RECT& part : parts)
    for (LONG y = part.top; y < part.bottom; ++y)
      std::memcpy(pixelRow(dst, y) + part.left,
                  &out[static_cast<std::size_t>(y - box.top) * boxW + (part.left - box.left)],
                  static_cast<std::size_t>(part.right - part.left) * 4);
  return true;
}

}  // namespace qev::win32::gdi::detail
