#include "quira/CQuiraLabelViewWin.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "quira/OverlayImages.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "quira/QuiraViewBitmap.h"
#include "win32/gdi_draw.h"
#include "win32/layered.h"

namespace quira {

namespace {

std::mutex& classLock() {
  static std::mutex m;
  return m;
}
int g_classCount = 0;

bool registerLabelClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  wc.hIconSm = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = CQuiraLabelViewWin::kClassName;
  return RegisterClassExW(&wc) != 0;
}

// A colour component that is not a number counts as changed.
bool sameComponent(float a, float b) { return a == b; }

// A colour channel (0..1) as a byte: a remote colour may be out of range or NaN, and a float
// outside int's range converts to nothing defined.
COLORREF channelByte(float c) {
  if (!(c > 0.f)) return 0;
  if (c >= 1.f) return 255;
  return static_cast<COLORREF>(c * 255.f);
}

}  // namespace

CQuiraLabelViewWin::CQuiraLabelViewWin(HWND parent, QuiraCursorLabel label)
    : parentHwnd_(parent), label_(std::move(label)) {
  (void)initLabelWindow();
}

CQuiraLabelViewWin::~CQuiraLabelViewWin() { destroyWindow(); }

int CQuiraLabelViewWin::classCount() {
  std::lock_guard<std::mutex> lock(classLock());
  return g_classCount;
}

bool CQuiraLabelViewWin::initLabelWindow() {
  QUIRA_LOG(3, "CQuiraLabelViewWin::initLabelWindow begin " << label_.userId << "," << label_.name
                                                            << ", this = " << this);
  if (IsWindow(hwnd_)) return false;
  {
    // The count rises only with a window made, so a failed creation holds no registration.
    std::lock_guard<std::mutex> lock(classLock());
    if (g_classCount == 0 && !registerLabelClass()) return false;
    hwnd_ = CreateWindowExW(WS_EX_LAYERED, kClassName, L"Label", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, parentHwnd_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) {
      if (g_classCount == 0) UnregisterClassW(kClassName, nullptr);
    } else {
      ++g_classCount;
      counted_ = true;
    }
  }
  if (hwnd_ == nullptr) {
    QUIRA_LOG(1, "quira::CQuiraLabelViewWin::initLabelWindow, Create Label Window Failed, this = " << this);
    return false;
  }
  SetWindowLongPtrW(hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(parentHwnd_));
  drawLabel();
  setLabelPosition(label_.x, label_.y);
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  return true;
}

HBITMAP CQuiraLabelViewWin::createAlphaBitmapFromPNG(HDC dc, int kind) {
  images::PngImage png{nullptr, 0};
  switch (kind) {
    case 0: png = images::penCursor(); break;
    case 1: png = images::arrowCursor(); break;
    case 2: png = images::eraserCursor(); break;
    case 3: png = images::textCursor(); break;
    case 4: png = images::shapeCursor(); break;
    default: return nullptr;
  }
  return createPremultipliedBitmap(dc, png.bytes, png.length);
}

// A label is at most as wide as the screens show; a longer name is cut and ends with an ellipsis.
// The name is cut to as many code units as the width has pixels before it is measured, so that its
// length costs nothing past that.
std::wstring CQuiraLabelViewWin::fitName(HDC dc, std::wstring name, SIZE& ext) {
  int screens = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  if (screens <= 0) screens = GetSystemMetrics(SM_CXSCREEN);
  if (screens <= 0) screens = kFallbackWidth;
  const int room = screens - 10;  // the box's margins
  auto measure = [dc](const std::wstring& t) {
    SIZE e{0, 0};
    GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &e);
    return e;
  };
  // Never between the two halves of a surrogate pair.
  auto cutAt = [](const std::wstring& t, std::size_t n) {
    if (n > 0 && n < t.size() && t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) --n;
    return t.substr(0, n);
  };
  bool cut = false;
  if (room > 0 && name.size() > static_cast<std::size_t>(room)) {
    name = cutAt(name, static_cast<std::size_t>(room));
    cut = true;
  }
  ext = measure(name);
  if (!cut && ext.cx <= room) return name;
  // The longest start of the name that fits with the ellipsis.
  std::size_t lo = 0, hi = name.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (measure(cutAt(name, mid) + L"\u2026").cx <= room) lo = mid;
    else hi = mid - 1;
  }
  std::wstring fitted = cutAt(name, lo) + L"\u2026";
  ext = measure(fitted);
  return fitted;
}

void CQuiraLabelViewWin::drawLabel() {
  ++draws_;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  SIZE ext{0, 0};
  shown_ = fitName(mem, utf8ToWide(label_.name), ext);
  const std::wstring& text = shown_;
  const int w = ext.cx + 10;
  const int h = ext.cy + 10;

  HBITMAP compatible = CreateCompatibleBitmap(screen, w, kHeight);
  HGDIOBJ oldBitmap = SelectObject(mem, compatible);

  COLORREF fill = channelByte(label_.color.r) + 256u * channelByte(label_.color.g) +
                  65536u * channelByte(label_.color.b);
  if (fill == 0) fill = 0x010101;  // pure black would turn transparent below
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldBrush = SelectObject(mem, brush);
  RoundRect(mem, 0, 0, w, h, 5, 5);
  SetTextColor(mem, 0xFFFFFF);
  SetBkMode(mem, TRANSPARENT);
  RECT box{0, 0, w, h};
  DrawTextW(mem, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SelectObject(mem, oldBrush);
  DeleteObject(brush);

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = 40;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = kHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  bi.bmiHeader.biSizeImage = static_cast<DWORD>(w * kHeight * 4);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section != nullptr && bits != nullptr) {
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(w) * kHeight);
    SelectObject(mem, oldBitmap);  // GetDIBits wants the bitmap out of the DC
    GetDIBits(screen, compatible, 0, kHeight, rows.data(), &bi, DIB_RGB_COLORS);
    auto* out = static_cast<std::uint32_t*>(bits);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::uint32_t px = rows[i] & 0x00FFFFFFu;
      out[i] = px == 0 ? 0u : (px | 0xFF000000u);
    }
    SelectObject(mem, section);
    DeleteObject(compatible);
    compatible = nullptr;
  }

  HBITMAP cursor = createAlphaBitmapFromPNG(screen, label_.type);
  if (cursor != nullptr) {
    HDC cursorDc = CreateCompatibleDC(screen);
    HGDIOBJ oldCursor = SelectObject(cursorDc, cursor);
    BitBlt(mem, 0, kHeight - 16, 16, 16, cursorDc, 0, 0, SRCCOPY);
    SelectObject(cursorDc, oldCursor);
    DeleteDC(cursorDc);
    DeleteObject(cursor);
  }

  POINT dst{0, 0};
  POINT src{0, 0};
  SIZE size{w, kHeight};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(hwnd_, screen, &dst, &size, mem, &src, 0, &blend, ULW_ALPHA);

  SelectObject(mem, oldBitmap);
  if (section != nullptr) DeleteObject(section);
  if (compatible != nullptr) DeleteObject(compatible);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

void CQuiraLabelViewWin::setLabelPosition(float x, float y) {
  const int px = static_cast<int>(x);
  const int py = static_cast<int>(y);
  POINT corner{px, py - 48};
  switch (label_.type) {
    case 0:
    case 2: corner = {px, py - 48}; break;
    case 1:
    case 3: corner = {px, py - 32}; break;
    default: corner = {px - 8, py - 40}; break;
  }
  RECT client{0, 0, 0, 0};
  GetClientRect(parentHwnd_, &client);
  RECT own{0, 0, 0, 0};
  GetClientRect(hwnd_, &own);
  // Clamped into the parent instead of left wherever the last draw put it (the screen origin).
  if (corner.x + own.right > client.right) corner.x = client.right - own.right;
  if (corner.y + own.bottom > client.bottom) corner.y = client.bottom - own.bottom;
  if (corner.x < 0) corner.x = 0;
  if (corner.y < 0) corner.y = 0;
  ClientToScreen(parentHwnd_, &corner);
  SetWindowPos(hwnd_, HWND_TOP, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOREDRAW | SWP_SHOWWINDOW);
}

void CQuiraLabelViewWin::updateLabel(QuiraCursorLabel label) {
  const bool changed = label.userId != label_.userId || label.type != label_.type ||
                       !sameComponent(label.color.r, label_.color.r) ||
                       !sameComponent(label.color.g, label_.color.g) ||
                       !sameComponent(label.color.b, label_.color.b) ||
                       !sameComponent(label.color.a, label_.color.a) || label.name != label_.name;
  label_ = std::move(label);
  if (changed) drawLabel();
  setLabelPosition(label_.x, label_.y);
}

void CQuiraLabelViewWin::destroyWindow() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  // Also when the owner's destruction took the window along: the count is of windows made.
  if (counted_) {
    std::lock_guard<std::mutex> lock(classLock());
    if (--g_classCount == 0) UnregisterClassW(kClassName, nullptr);
    counted_ = false;
  }
  hwnd_ = nullptr;
}

}  // namespace quira
