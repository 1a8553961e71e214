#include "quira/CQuiraPdfViewWin.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "quira/QuiraLogWriter.h"

namespace quira {

namespace {

std::mutex& classLock() {
  static std::mutex m;
  return m;
}
int g_classCount = 0;

}  // namespace

#define PDF_FAIL(op, text) QUIRA_LOG(1, "quira::CQuiraPdfViewWin::" op ", " text ", this = " << this)

CQuiraPdfViewWin::CQuiraPdfViewWin(std::shared_ptr<QuiraPdfFile> pdfFile, HWND parent, int contentWidth,
                                   int contentHeight)
    : pdfFile_(std::move(pdfFile)), parentHwnd_(parent), contentWidth_(contentWidth), contentHeight_(contentHeight) {
  (void)initPdfWindow();
}

CQuiraPdfViewWin::~CQuiraPdfViewWin() {
  close();
  // The document was opened also when no window was made: it is closed here then.
  if (pdfFile_ && !closedDocument_) pdfFile_->close();
  pdfFile_.reset();
}

int CQuiraPdfViewWin::classCount() {
  std::lock_guard<std::mutex> lock(classLock());
  return g_classCount;
}

LRESULT CALLBACK CQuiraPdfViewWin::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<CQuiraPdfViewWin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (view == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return view->HookWindowProc(hwnd, msg, wParam, lParam);
}

RECT CQuiraPdfViewWin::computeViewRect() const {
  RECT client{0, 0, 0, 0};
  GetClientRect(parentHwnd_, &client);
  if (contentWidth_ == 0 || contentHeight_ == 0) return client;
  const auto W = static_cast<std::uint32_t>(client.right), H = static_cast<std::uint32_t>(client.bottom);
  const auto cw = static_cast<std::uint32_t>(contentWidth_), ch = static_cast<std::uint32_t>(contentHeight_);
  RECT r = client;
  if (ch * W > cw * H) {
    const std::uint32_t fitted = cw * H / ch;
    r.left = (static_cast<LONG>(W) - static_cast<LONG>(fitted)) / 2;
    r.right = static_cast<LONG>(W) - r.left;
  } else {
    const std::uint32_t fitted = ch * W / cw;
    r.top = (static_cast<LONG>(H) - static_cast<LONG>(fitted)) / 2;
    r.bottom = static_cast<LONG>(H) - r.top;
  }
  return r;
}

bool CQuiraPdfViewWin::initPdfWindow() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return false;
  std::unique_lock<std::mutex> lock(classLock());
  if (g_classCount == 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CQuiraPdfViewWin::windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION, IDC_ARROW
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  lock.unlock();
  if (!pdfFile_) {
    PDF_FAIL("initPdfWindow", "pdfFile_ is Null");
    lock.lock();
    if (g_classCount == 0) UnregisterClassW(kClassName, nullptr);
    return false;
  }
  pdfFile_->open();
  const RECT r = computeViewRect();
  lock.lock();
  // The count rises only with a window made, so a failed creation holds no registration.
  hwnd_ = CreateWindowExW(0, kClassName, L"Pdf", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                          r.bottom - r.top, parentHwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ != nullptr) {
    ++g_classCount;
    counted_ = true;
  } else if (g_classCount == 0) {
    UnregisterClassW(kClassName, nullptr);
  }
  lock.unlock();
  pdfFile_->setViewSize(static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top));
  if (hwnd_ == nullptr) {
    PDF_FAIL("initPdfWindow", "Create Pdf Window Failed");
    return false;
  }
  savedUserData_ = SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  UpdateWindow(hwnd_);
  QUIRA_LOG(3, "CQuiraPdfViewWin::initPdfWindow , this = " << this);
  return true;
}

LRESULT CQuiraPdfViewWin::HookWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SIZE) {
    QUIRA_LOG(3, " CQuiraPdfViewWin::HookWindowProc WM_SIZE");
  } else if (msg == WM_PAINT && hwnd == hwnd_) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    if (pdfFile_) pdfFile_->draw(hwnd, dc);
    EndPaint(hwnd, &ps);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void CQuiraPdfViewWin::updateFrame() {
  if (!pdfFile_) {
    PDF_FAIL("updateFrame", "Null object_");
    return;
  }
  const RECT r = computeViewRect();
  SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  pdfFile_->setViewSize(static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top));
}

void CQuiraPdfViewWin::refresh() {
  if (!isVisible() || !pdfFile_ || !pdfFile_->needsRedraw()) return;
  HDC dc = GetDC(hwnd_);
  pdfFile_->draw(hwnd_, dc);
  ReleaseDC(hwnd_, dc);
}

bool CQuiraPdfViewWin::hasPendingRedraw() { return isVisible() && pdfFile_ && pdfFile_->needsRedraw(); }

bool CQuiraPdfViewWin::isVisible() const { return hwnd_ != nullptr && IsWindowVisible(hwnd_); }

void CQuiraPdfViewWin::setVisible(bool show) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ShowWindow(hwnd_, show ? SW_SHOW : SW_HIDE);
}

void CQuiraPdfViewWin::snapshot(int documentImage, const std::string& path) {
  bool written = false;
  if (documentImage != 0) {
    if (pdfFile_) written = pdfFile_->snapshotPage(path, 0);
  } else {
    HDC dc = GetDC(hwnd_);
    HDC mem = CreateCompatibleDC(dc);
    RECT client{0, 0, 0, 0};
    GetClientRect(hwnd_, &client);
    const int w = client.right, h = client.bottom;
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(mem, bitmap);
    HRGN region = CreateRectRgn(0, 0, w, h);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRgn(mem, region, white);
    DeleteObject(white);
    DeleteObject(region);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(hwnd_, dc);
    written = saveBitmapToBmpFile(bitmap, path);
    DeleteObject(bitmap);
  }
  // A file that was not written is not reported: the engine's time-out reports the failure.
  if (pdfFile_ && written) pdfFile_->notifySnapshot(path);
}

void CQuiraPdfViewWin::savePageImage(int page, const std::string& path) {
  if (!pdfFile_) return;
  if (pdfFile_->snapshotPage(path, static_cast<std::uint32_t>(page))) pdfFile_->notifySnapshot(path);
}

bool CQuiraPdfViewWin::saveBitmapToBmpFile(HBITMAP bitmap, const std::string& path) {
  if (bitmap == nullptr) return false;
  BITMAP bm{};
  if (GetObjectW(bitmap, sizeof bm, &bm) == 0) return false;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = bm.bmWidth;
  info.biHeight = bm.bmHeight;
  info.biPlanes = bm.bmPlanes;
  info.biBitCount = bm.bmBitsPixel;
  info.biCompression = BI_RGB;
  const std::uint32_t row = ((static_cast<std::uint32_t>(bm.bmWidth) * bm.bmBitsPixel + 31) / 32) * 4;
  info.biSizeImage = row * static_cast<std::uint32_t>(bm.bmHeight);
  std::vector<unsigned char> pixels(info.biSizeImage);
  BITMAPINFO bi{};
  bi.bmiHeader = info;
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  unsigned char header[14] = {};
  const std::uint32_t offset = 14 + 40;  // no colour table at 16 bits a pixel or more
  const std::uint32_t size = offset + info.biSizeImage;
  header[0] = 'B';
  header[1] = 'M';
  std::memcpy(header + 2, &size, 4);
  std::memcpy(header + 10, &offset, 4);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  ok = std::fwrite(&info, 1, sizeof info, f) == sizeof info && ok;
  ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size() && ok;
  return std::fclose(f) == 0 && ok;
}

void CQuiraPdfViewWin::close() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    // The destruction's messages go to the default procedure.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, savedUserData_);
    DestroyWindow(hwnd_);
    if (pdfFile_) {
      pdfFile_->close();
      closedDocument_ = true;
    }
    QUIRA_LOG(3, "CQuiraPdfViewWin::close, this = " << this);
  }
  // Also when the parent's destruction took the window along: the count is of windows made.
  if (counted_) {
    std::lock_guard<std::mutex> lock(classLock());
    if (--g_classCount == 0) UnregisterClassW(kClassName, nullptr);
    counted_ = false;
  }
  hwnd_ = nullptr;
}

}  // namespace quira
