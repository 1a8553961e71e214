#include "quira/CQuiraLaserViewWin.h"

#include <mutex>

#include "quira/OverlayImages.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraViewBitmap.h"
#include "win32/layered.h"

namespace quira {

namespace {

std::mutex& classLock() {
  static std::mutex m;
  return m;
}
int g_classCount = 0;

bool registerLaserClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hIconSm = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION, IDC_ARROW
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = CQuiraLaserViewWin::kClassName;
  return RegisterClassExW(&wc) != 0;
}

}  // namespace

#define LASER_FAIL(op, text) QUIRA_LOG(1, "quira::CQuiraLaserViewWin::" op ", " text ", this = " << this)

CQuiraLaserViewWin::CQuiraLaserViewWin(std::string objectId, IQzShapeObjPtr object, HWND parent)
    : objectId_(std::move(objectId)), object_(std::move(object)), parentHwnd_(parent) {
  (void)initLaserWindow();
}

CQuiraLaserViewWin::~CQuiraLaserViewWin() {
  destroyWindow();
  object_.reset();
  objectId_.clear();
}

int CQuiraLaserViewWin::classCount() {
  std::lock_guard<std::mutex> lock(classLock());
  return g_classCount;
}

bool CQuiraLaserViewWin::initLaserWindow() {
  if (IsWindow(hwnd_)) return false;
  if (!object_) {
    LASER_FAIL("initLaserWindow", "object_ is Null");
    return false;
  }
  QzImageInfo info;
  object_->getImageInfo(info);
  {
    // The count rises only with a window made, so a failed creation holds no registration.
    std::lock_guard<std::mutex> lock(classLock());
    if (g_classCount == 0 && !registerLaserClass()) return false;
    hwnd_ = CreateWindowExW(WS_EX_LAYERED, kClassName, L"Laser", WS_POPUP | WS_VISIBLE, 0, 0, info.width,
                            info.height, parentHwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) {
      if (g_classCount == 0) UnregisterClassW(kClassName, nullptr);
    } else {
      ++g_classCount;
      counted_ = true;
    }
  }
  if (hwnd_ == nullptr) {
    LASER_FAIL("initLaserWindow", "Create Laser Window Failed");
    return false;
  }
  SetWindowLongPtrW(hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(parentHwnd_));
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  drawLaser();
  return true;
}

HBITMAP CQuiraLaserViewWin::createAlphaBitmapFromPNG(HDC dc) {
  const images::PngImage png = images::laserDot();
  return createPremultipliedBitmap(dc, png.bytes, png.length);
}

void CQuiraLaserViewWin::drawLaser() {
  HDC dc = GetDC(hwnd_);
  HBITMAP bmp = createAlphaBitmapFromPNG(dc);
  if (bmp == nullptr) {
    LASER_FAIL("drawLaser", "createAlphaBitmapFromPNG failed");
    ReleaseDC(hwnd_, dc);
    return;
  }
  BITMAP bm{};
  GetObjectW(bmp, sizeof(bm), &bm);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bmp);
  POINT dst{0, 0};
  POINT src{0, 0};
  SIZE size{bm.bmWidth, bm.bmHeight};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(hwnd_, dc, &dst, &size, mem, &src, 0, &blend, ULW_ALPHA);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  ReleaseDC(hwnd_, dc);
}

void CQuiraLaserViewWin::updateLaserFrame() {
  if (!object_) {
    LASER_FAIL("updateLaserFrame", "Null object_");
    return;
  }
  QzRect view;
  object_->getRegion(view);
  QzImageInfo info;
  object_->getImageInfo(info);
  RECT client{0, 0, 0, 0};
  GetClientRect(parentHwnd_, &client);
  float x = view.left, y = view.top;
  if (x < static_cast<float>(client.left)) x = static_cast<float>(client.left);
  if (x > static_cast<float>(client.right)) x = static_cast<float>(client.right);
  if (y < static_cast<float>(client.top)) y = static_cast<float>(client.top);
  if (y > static_cast<float>(client.bottom)) y = static_cast<float>(client.bottom);
  POINT corner{static_cast<int>(x) - info.width / 2, static_cast<int>(y) - info.height / 2};
  ClientToScreen(parentHwnd_, &corner);
  SetWindowPos(hwnd_, HWND_TOP, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOREDRAW | SWP_SHOWWINDOW);
}

void CQuiraLaserViewWin::destroyWindow() {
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
