// GDI on the display: display DCs, blits from screen, window and memory DCs, GetDIBits, the window
// DC's surface bitmap and PrintWindow, over the in-memory screen.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <libyuv/scale_argb.h>

#include "../x11/x_screen.h"
#include "../user/window_registry.h"
#include "../x11/x_windows.h"
#include "gdi_internal.h"
#include "win32/clock.h"
#include "win32/gdi_test.h"
#include "win32/surface.h"
#include "windows.h"

namespace {

using qev::win32::gdi::detail::DeviceRect;
using qev::win32::gdi::detail::Pixels;

constexpr COLORREF kDefaultDesktop = RGB(0, 0x40, 0x80);
constexpr COLORREF kWindowWhite = RGB(0xFF, 0xFF, 0xFF);

struct Surface {
  HDC holder = nullptr;  // keeps the bitmap selected, so DeleteObject refuses it
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
};

struct Display {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, std::wstring> displayDcs;
  std::uintptr_t next = 0x7B00004;
  COLORREF desktop = kDefaultDesktop;
  std::unordered_map<HWND, COLORREF> colors;
  std::unordered_map<HWND, qev::win32::gdi::WindowPainter> painters;
  std::unordered_map<HWND, SIZE> surfaceSizes;
  std::unordered_map<HWND, Surface> surfaces;
  std::unordered_map<HWND, qev::win32::surface::Picture> pictures;  // surfaces a stand-in rendered
  std::vector<UINT> failFlags;
  bool failBitBlt = false;
  int delayMs = 0;
  std::vector<UINT> calls;
};

Display& state() {
  static auto* d = new Display;  // outlives static destructors that still release DCs
  return *d;
}

uint32_t pixelOf(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// A top-down image.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> px;
  Image(int w, int h, uint32_t fill) : width(w), height(h), px(static_cast<std::size_t>(w) * h, fill) {}
};

std::vector<RECT> regionRects(HRGN rgn) {
  const DWORD need = GetRegionData(rgn, 0, nullptr);
  if (need == 0) return {};
  std::vector<char> buf(need);
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  if (GetRegionData(rgn, need, data) == 0) return {};
  const auto* r = reinterpret_cast<const RECT*>(data->Buffer);
  return std::vector<RECT>(r, r + data->rdh.nCount);
}

bool intersect(RECT& out, const RECT& a, const RECT& b) {
  out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out.left < out.right && out.top < out.bottom;
}

void offset(RECT& r, LONG dx, LONG dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

// The window's content at its own coordinates.
qev::win32::gdi::WindowPainter painterOf(HWND w) {
  std::lock_guard lock(state().mu);
  auto p = state().painters.find(w);
  if (p != state().painters.end()) return p->second;
  auto it = state().colors.find(w);
  const uint32_t value = pixelOf(it == state().colors.end() ? kWindowWhite : it->second);
  return [value](int, int) { return value; };
}

// The size a test gave the window's surface; 0 x 0 when none.
SIZE givenSurfaceSize(HWND w) {
  std::lock_guard lock(state().mu);
  auto it = state().surfaceSizes.find(w);
  return it != state().surfaceSizes.end() && it->second.cx > 0 && it->second.cy > 0 ? it->second : SIZE{0, 0};
}

SIZE surfaceSizeOf(HWND w) {
  {
    std::lock_guard lock(state().mu);
    auto it = state().surfaceSizes.find(w);
    if (it != state().surfaceSizes.end() && it->second.cx > 0 && it->second.cy > 0) return it->second;
  }
  RECT r{};
  GetWindowRect(w, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

BOOL CALLBACK collectWindow(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

// The screen area `area` (screen coordinates): the desktop colour, then the visible top-level
// windows from the bottom of the z-order up, each inside its window region. Layered windows show
// only to blits with CAPTUREBLT, as on Windows.
bool renderScreen(const RECT& area, bool captureBlt, Image& img) {
  uint32_t desktop;
  {
    std::lock_guard lock(state().mu);
    desktop = pixelOf(state().desktop);
  }
  // On an X display the root shows what the screen shows, this process's windows excepted.
  if (qev::win32::x11::detail::active())
    return qev::win32::x11::detail::readRoot(area.left, area.top, img.width, img.height, img.px.data(), img.width);
  std::fill(img.px.begin(), img.px.end(), desktop);
  std::vector<HWND> windows;  // top first
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    HWND w = *it;
    if (!IsWindowVisible(w) || IsIconic(w)) continue;
    if ((GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED) != 0 && !captureBlt) continue;
    RECT wr{};
    if (!GetWindowRect(w, &wr)) continue;
    const auto paint = painterOf(w);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    std::vector<RECT> parts;
    if (GetWindowRgn(w, rgn) != ERROR) {
      parts = regionRects(rgn);
      for (RECT& p : parts) offset(p, wr.left, wr.top);
    } else {
      parts.push_back(wr);
    }
    DeleteObject(rgn);
    for (RECT p : parts) {
      RECT clipped{};
      if (!intersect(clipped, p, wr) || !intersect(clipped, clipped, area)) continue;
      for (LONG y = clipped.top; y < clipped.bottom; ++y)
        for (LONG x = clipped.left; x < clipped.right; ++x)
          img.px[static_cast<std::size_t>(y - area.top) * img.width + (x - area.left)] =
              paint(static_cast<int>(x - wr.left), static_cast<int>(y - wr.top));
    }
  }
  return true;
}

bool monitorOrigin(const std::wstring& device, POINT* origin) {
  struct Search {
    const std::wstring* name;
    bool found = false;
    POINT origin{};
  } search{&device};
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(m, &info) && *s->name == info.szDevice) {
          s->found = true;
          s->origin = POINT{info.rcMonitor.left, info.rcMonitor.top};
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found && origin != nullptr) *origin = search.origin;
  return search.found;
}

bool isDisplayDc(HDC hdc, std::wstring* device) {
  std::lock_guard lock(state().mu);
  auto it = state().displayDcs.find(reinterpret_cast<std::uintptr_t>(hdc));
  if (it == state().displayDcs.end()) return false;
  if (device != nullptr) *device = it->second;
  return true;
}

// Where (0, 0) of a screen, display or window DC lies on the screen; false for other DCs.
bool screenOrigin(HDC src, POINT& origin) {
  origin = POINT{0, 0};
  std::wstring device;
  if (isDisplayDc(src, &device)) return monitorOrigin(device, &origin);
  HWND owner = nullptr;
  bool whole = false;
  if (!qev::win32::user::windowOfDc(src, &owner, &whole)) return false;
  if (owner == GetDesktopWindow()) return true;
  // A window DC counts from the window's corner, a client DC from the client area's; of another
  // process's window only the rectangle is known.
  if (!whole && ClientToScreen(owner, &origin)) return true;
  RECT wr{};
  if (!GetWindowRect(owner, &wr)) return false;
  origin = POINT{wr.left, wr.top};
  return true;
}

// Reads w x h pixels of a source DC at (x, y) into a top-down image; false for an unknown DC.
bool readSource(HDC src, int x, int y, int w, int h, bool captureBlt, Image& out) {
  if (qev::win32::gdi::detail::isMemoryDc(src)) {
    Pixels p;
    const bool has = qev::win32::gdi::detail::bitmapPixels(qev::win32::gdi::detail::memoryDcBitmap(src), p);
    for (int row = 0; row < h && has; ++row) {
      const int sy = y + row;
      if (sy < 0 || sy >= p.height) continue;
      const int memRow = p.bottomUp ? p.height - 1 - sy : sy;
      const auto* line = reinterpret_cast<const uint32_t*>(p.bits + static_cast<std::size_t>(memRow) * p.width * 4);
      for (int col = 0; col < w; ++col) {
        const int sx = x + col;
        if (sx >= 0 && sx < p.width) out.px[static_cast<std::size_t>(row) * w + col] = line[sx];
      }
    }
    return true;
  }
  POINT origin{0, 0};
  if (!screenOrigin(src, origin)) return false;
  const RECT area{origin.x + x, origin.y + y, origin.x + x + w, origin.y + y + h};
  return renderScreen(area, captureBlt, out);
}

// A source DC the blits can read: a memory, display, screen or window DC.
bool knownSource(HDC src) {
  POINT origin;
  return qev::win32::gdi::detail::isMemoryDc(src) || screenOrigin(src, origin);
}

uint32_t* targetRow(Pixels& p, int y) {
  const int memRow = p.bottomUp ? p.height - 1 - y : y;
  return reinterpret_cast<uint32_t*>(p.bits + static_cast<std::size_t>(memRow) * p.width * 4);
}

// Writes a top-down image into a memory DC's bitmap at (x, y), clipped to the bitmap.
bool writeTarget(HDC dest, int x, int y, const Image& img) {
  Pixels p;
  if (!qev::win32::gdi::detail::isMemoryDc(dest) ||
      !qev::win32::gdi::detail::bitmapPixels(qev::win32::gdi::detail::memoryDcBitmap(dest), p))
    return false;
  for (int row = 0; row < img.height; ++row) {
    const int ty = y + row;
    if (ty < 0 || ty >= p.height) continue;
    const int memRow = p.bottomUp ? p.height - 1 - ty : ty;
    auto* line = reinterpret_cast<uint32_t*>(p.bits + static_cast<std::size_t>(memRow) * p.width * 4);
    const int x0 = std::max(0, x), x1 = std::min(p.width, x + img.width);
    if (x0 < x1)
      std::memcpy(line + x0, &img.px[static_cast<std::size_t>(row) * img.width + (x0 - x)],
                  static_cast<std::size_t>(x1 - x0) * 4);
  }
  return true;
}

bool ropSupported(DWORD rop) { return (rop & ~static_cast<DWORD>(CAPTUREBLT)) == SRCCOPY; }

void releaseSurfaces(const std::vector<Surface>& dead) {
  for (const Surface& s : dead) {
    DeleteDC(s.holder);  // frees the bitmap's selection first
    DeleteObject(s.bitmap);
  }
}

void blitPicture(const qev::win32::surface::Picture& pic, int x0, int y0, Image& img) {
  for (int y = std::max(0, -y0); y < pic.height && y0 + y < img.height; ++y) {
    const int from = std::max(0, -x0);
    const int to = std::min(pic.width, img.width - x0);
    if (from < to)
      std::memcpy(&img.px[static_cast<std::size_t>(y0 + y) * img.width + x0 + from],
                  &pic.px[static_cast<std::size_t>(y) * pic.width + from], static_cast<std::size_t>(to - from) * 4);
  }
}

BOOL CALLBACK collectChild(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

// The window's own surface over its painted content, then those of its visible children (every
// level, in the order the children were made) at their places.
void drawPictures(HWND hwnd, Image& img) {
  RECT origin{};
  GetWindowRect(hwnd, &origin);
  std::vector<HWND> windows{hwnd};
  EnumChildWindows(hwnd, collectChild, reinterpret_cast<LPARAM>(&windows));
  for (HWND w : windows) {
    if (w != hwnd && (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    qev::win32::surface::Picture pic;
    if (!qev::win32::surface::get(w, pic)) continue;
    RECT r{};
    GetWindowRect(w, &r);
    blitPicture(pic, w == hwnd ? 0 : r.left - origin.left, w == hwnd ? 0 : r.top - origin.top, img);
  }
}

// What other processes of the user see of the top-level window that holds `window`: its
// picture with its children's, published while it is visible and has any surface at all.
void publishTopLevel(HWND window) {
  HWND top = GetAncestor(window, GA_ROOT);
  if (top == nullptr) top = window;
  if (qev::win32::x11::detail::isForeign(top)) return;
  bool any = false;
  {
    std::vector<HWND> windows{top};
    EnumChildWindows(top, collectChild, reinterpret_cast<LPARAM>(&windows));
    std::lock_guard lock(state().mu);
    for (HWND w : windows) any = any || state().pictures.count(w) != 0;
  }
  RECT r{};
  if (!any || !IsWindowVisible(top) || !GetWindowRect(top, &r) || r.right <= r.left || r.bottom <= r.top) {
    qev::win32::registry::withdraw(top);
    return;
  }
  Image img(r.right - r.left, r.bottom - r.top, 0);
  const auto paint = painterOf(top);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.px[static_cast<std::size_t>(y) * img.width + x] = paint(x, y);
  drawPictures(top, img);
  qev::win32::surface::Picture pic{img.width, img.height, std::move(img.px)};
  qev::win32::registry::publish(top, r, pic);
}

}  // namespace

namespace qev::win32::surface {

bool set(HWND window, int width, int height, const uint32_t* pixels, int stride) {
  if (width <= 0 || height <= 0 || pixels == nullptr || stride < width || !IsWindow(window)) return false;
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.px.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(&pic.px[static_cast<std::size_t>(y) * width], pixels + static_cast<std::ptrdiff_t>(y) * stride,
                static_cast<std::size_t>(width) * 4);
  {
    std::lock_guard lock(state().mu);
    for (auto it = state().pictures.begin(); it != state().pictures.end();)
      it = IsWindow(it->first) ? std::next(it) : state().pictures.erase(it);  // windows that are gone
    state().pictures[window] = std::move(pic);
  }
  publishTopLevel(window);
  return true;
}

bool get(HWND window, Picture& out) {
  if (!IsWindow(window)) return false;
  std::lock_guard lock(state().mu);
  auto it = state().pictures.find(window);
  if (it == state().pictures.end()) return false;
  out = it->second;
  return true;
}

void clear(HWND window) {
  {
    std::lock_guard lock(state().mu);
    state().pictures.erase(window);
  }
  publishTopLevel(window);
}

uint32_t desktopPixel() {
  std::lock_guard lock(state().mu);
  return pixelOf(state().desktop);
}

bool onScreen(HWND window) {
  if (!IsWindow(window)) return false;
  return qev::win32::x11::detail::active() ? qev::win32::x11::detail::isForeign(window) : true;
}

}  // namespace qev::win32::surface

namespace qev::win32::gdi {

void setDesktopColor(COLORREF color) {
  std::lock_guard lock(state().mu);
  state().desktop = color;
}
void setWindowColor(HWND window, COLORREF color) {
  std::lock_guard lock(state().mu);
  state().colors[window] = color;
  state().painters.erase(window);
}
void setWindowPainter(HWND window, WindowPainter painter) {
  std::lock_guard lock(state().mu);
  state().painters[window] = std::move(painter);
}
void setWindowSurfaceSize(HWND window, int width, int height) {
  std::lock_guard lock(state().mu);
  state().surfaceSizes[window] = SIZE{width, height};
}
void failPrintWindow(std::vector<UINT> flags) {
  std::lock_guard lock(state().mu);
  state().failFlags = std::move(flags);
}
void failBitBlt(bool fail) {
  std::lock_guard lock(state().mu);
  state().failBitBlt = fail;
}
void setPrintWindowDelayMs(int ms) {
  std::lock_guard lock(state().mu);
  state().delayMs = ms;
}
std::vector<UINT> printWindowCalls() {
  std::lock_guard lock(state().mu);
  return state().calls;
}

namespace detail {
bool deleteDisplayDc(HDC hdc) {
  std::lock_guard lock(state().mu);
  return state().displayDcs.erase(reinterpret_cast<std::uintptr_t>(hdc)) != 0;
}
void resetDisplay() {
  std::vector<Surface> dead;
  {
    std::lock_guard lock(state().mu);
    for (auto& [w, s] : state().surfaces) dead.push_back(s);
    state().surfaces.clear();
  }
  releaseSurfaces(dead);
  std::lock_guard lock(state().mu);
  state().desktop = kDefaultDesktop;
  state().colors.clear();
  state().painters.clear();
  state().surfaceSizes.clear();
  state().pictures.clear();
  state().failFlags.clear();
  state().failBitBlt = false;
  state().delayMs = 0;
  state().calls.clear();
}
}  // namespace detail

}  // namespace qev::win32::gdi

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
  const wchar_t* name = device != nullptr ? device : driver;
  if (name == nullptr || !monitorOrigin(name, nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(state().mu);
  const std::uintptr_t k = state().next;
  state().next += 4;
  state().displayDcs.emplace(k, name);
  return reinterpret_cast<HDC>(k);
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  if (type != OBJ_BITMAP) return nullptr;
  if (qev::win32::gdi::detail::isMemoryDc(hdc)) return qev::win32::gdi::detail::memoryDcBitmap(hdc);
  HWND w = WindowFromDC(hdc);
  if (w == nullptr || w == GetDesktopWindow()) return nullptr;
  const SIZE size = givenSurfaceSize(w);
  if (size.cx <= 0 || size.cy <= 0) return nullptr;
  std::vector<Surface> dead;
  {
    std::lock_guard lock(state().mu);
    for (auto it = state().surfaces.begin(); it != state().surfaces.end();) {
      if (!IsWindow(it->first)) {  // a window that is gone
        dead.push_back(it->second);
        it = state().surfaces.erase(it);
      } else {
        ++it;
      }
    }
    auto it = state().surfaces.find(w);
    if (it != state().surfaces.end()) {
      if (it->second.width == size.cx && it->second.height == size.cy) {
        HBITMAP bm = it->second.bitmap;
        releaseSurfaces(dead);  // no lock of this file is needed for that
        return bm;
      }
      dead.push_back(it->second);
      state().surfaces.erase(it);
    }
  }
  releaseSurfaces(dead);
  HDC holder = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(holder, size.cx, size.cy);
  if (bm == nullptr) {
    DeleteDC(holder);
    return nullptr;
  }
  SelectObject(holder, bm);
  std::lock_guard lock(state().mu);
  state().surfaces[w] = Surface{holder, bm, static_cast<int>(size.cx), static_cast<int>(size.cy)};
  return bm;
}

int GetDIBits(HDC, HBITMAP hbm, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi, UINT usage) {
  Pixels p;
  if (bmi == nullptr || usage != DIB_RGB_COLORS || !qev::win32::gdi::detail::bitmapPixels(hbm, p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (bits == nullptr) {
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = p.width;
    h.biHeight = p.height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(p.width) * p.height * 4;
    h.biClrUsed = h.biClrImportant = 0;
    return p.height;
  }
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth != p.width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool outBottomUp = h.biHeight > 0;
  const int count = static_cast<int>(std::min<UINT>(lines, start < static_cast<UINT>(p.height) ? p.height - start : 0));
  auto* out = static_cast<uint8_t*>(bits);
  const std::size_t stride = static_cast<std::size_t>(p.width) * 4;
  for (int i = 0; i < count; ++i) {
    // Scan i of the copy: counted from the bottom row for a bottom-up request.
    const int imageRow = outBottomUp ? p.height - 1 - (static_cast<int>(start) + i) : static_cast<int>(start) + i;
    const int memRow = p.bottomUp ? p.height - 1 - imageRow : imageRow;
    std::memcpy(out + static_cast<std::size_t>(i) * stride, p.bits + static_cast<std::size_t>(memRow) * stride, stride);
  }
  return count;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (cx <= 0 || cy <= 0 || !ropSupported(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard lock(state().mu);
    if (state().failBitBlt) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Clipped first: only the part that lands in the target's bitmap and clip region is read, and
  // where the source rectangle passes a memory source's edge the target keeps its pixels.
  Pixels p;
  DeviceRect dev;
  std::vector<RECT> parts;
  if (!qev::win32::gdi::detail::memoryTarget(hdc, x, y, cx, cy, p, dev, parts) || !knownSource(hdcSrc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // From an X display straight into the target's rows when all of it lands: the one copy of a
  // screen capture.
  POINT origin;
  if (qev::win32::x11::detail::active() && !qev::win32::gdi::detail::isMemoryDc(hdcSrc) &&
      screenOrigin(hdcSrc, origin) && parts.size() == 1 && parts[0].left == dev.left && parts[0].top == dev.top &&
      parts[0].right == dev.right && parts[0].bottom == dev.bottom) {
    auto* rows = reinterpret_cast<uint32_t*>(p.bits);
    const std::ptrdiff_t stride = p.bottomUp ? -static_cast<std::ptrdiff_t>(p.width) : p.width;
    uint32_t* first = rows + static_cast<std::ptrdiff_t>(p.bottomUp ? p.height - 1 - dev.top : dev.top) * p.width + dev.left;
    if (qev::win32::x11::detail::readRoot(origin.x + x1, origin.y + y1, cx, cy, first, stride)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Pixels from;
  const bool memorySource = qev::win32::gdi::detail::isMemoryDc(hdcSrc);
  const bool hasFrom = memorySource && qev::win32::gdi::detail::bitmapPixels(
                                           qev::win32::gdi::detail::memoryDcBitmap(hdcSrc), from);
  for (RECT part : parts) {
    if (memorySource) {
      // The source's own bounds, in the target's device pixels.
      const RECT inSource{static_cast<LONG>(std::clamp<std::int64_t>(dev.left - x1, -(1 << 30), 1 << 30)),
                          static_cast<LONG>(std::clamp<std::int64_t>(dev.top - y1, -(1 << 30), 1 << 30)),
                          static_cast<LONG>(std::clamp<std::int64_t>(dev.left - x1 + (hasFrom ? from.width : 0),
                                                                     -(1 << 30), 1 << 30)),
                          static_cast<LONG>(std::clamp<std::int64_t>(dev.top - y1 + (hasFrom ? from.height : 0),
                                                                     -(1 << 30), 1 << 30))};
      if (!intersect(part, part, inSource)) continue;
    }
    const int w = part.right - part.left, h = part.bottom - part.top;
    Image img(w, h, 0);
    const std::int64_t sx = x1 + (part.left - dev.left), sy = y1 + (part.top - dev.top);
    if (!readSource(hdcSrc, static_cast<int>(sx), static_cast<int>(sy), w, h, (rop & CAPTUREBLT) != 0, img)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    for (int row = 0; row < h; ++row)
      std::memcpy(targetRow(p, part.top + row) + part.left, &img.px[static_cast<std::size_t>(row) * w],
                  static_cast<std::size_t>(w) * 4);
  }
  return TRUE;
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
  if (wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0 || !ropSupported(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Clipped first: the scaler reads and writes only what lands in the target.
  Pixels p;
  DeviceRect dev;
  std::vector<RECT> parts;
  if (!qev::win32::gdi::detail::memoryTarget(hdcDest, xDest, yDest, wDest, hDest, p, dev, parts) ||
      !knownSource(hdcSrc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool captureBlt = (rop & CAPTUREBLT) != 0;
  auto read = [&](std::int64_t x, std::int64_t y, int w, int h, uint32_t* out) {
    Image img(w, h, 0);
    if (!readSource(hdcSrc, static_cast<int>(x), static_cast<int>(y), w, h, captureBlt, img)) return false;
    std::memcpy(out, img.px.data(), img.px.size() * 4);
    return true;
  };
  if (!qev::win32::gdi::detail::stretchInto(p, dev, parts, xSrc, ySrc, wSrc, hSrc,
                                            GetStretchBltMode(hdcDest) == HALFTONE, read)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL PrintWindow(HWND hwnd, HDC hdcBlt, UINT flags) {
  int delay;
  bool fail;
  {
    std::lock_guard lock(state().mu);
    state().calls.push_back(flags);
    delay = state().delayMs;
    fail = std::find(state().failFlags.begin(), state().failFlags.end(), flags) != state().failFlags.end();
  }
  if (delay > 0) {
    if (qev::win32::clock::isManual()) qev::win32::clock::advanceMs(static_cast<std::uint64_t>(delay));
    else Sleep(static_cast<DWORD>(delay));
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (fail) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (qev::win32::registry::lookup(hwnd, nullptr, nullptr)) {  // another process's window
    qev::win32::surface::Picture pic;
    if (!qev::win32::registry::read(hwnd, pic)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    Image img(pic.width, pic.height, 0);
    img.px = std::move(pic.px);
    if (!writeTarget(hdcBlt, 0, 0, img)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return TRUE;
  }
  if (qev::win32::x11::detail::isForeign(hwnd)) {
    // Straight from the server into the target's rows.
    Pixels p;
    if (!qev::win32::gdi::detail::isMemoryDc(hdcBlt) ||
        !qev::win32::gdi::detail::bitmapPixels(qev::win32::gdi::detail::memoryDcBitmap(hdcBlt), p)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    auto* rows = reinterpret_cast<uint32_t*>(p.bits);
    const std::ptrdiff_t stride = p.bottomUp ? -static_cast<std::ptrdiff_t>(p.width) : p.width;
    uint32_t* top = rows + static_cast<std::ptrdiff_t>(p.bottomUp ? p.height - 1 : 0) * p.width;
    // Painting stays inside the target's clip region: only that part of the window is read.
    RECT part{0, 0, p.width, p.height}, clip{};
    if (GetClipBox(hdcBlt, &clip) != ERROR) IntersectRect(&part, &part, &clip);
    if (!qev::win32::x11::detail::printForeign(hwnd, top, stride, part)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return TRUE;
  }
  const SIZE size = surfaceSizeOf(hwnd);
  if (size.cx <= 0 || size.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Image img(size.cx, size.cy, 0);
  const auto paint = painterOf(hwnd);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.px[static_cast<std::size_t>(y) * img.width + x] = paint(x, y);
  drawPictures(hwnd, img);
  if (!writeTarget(hdcBlt, 0, 0, img)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
