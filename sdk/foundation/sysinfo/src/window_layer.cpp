#include "window_layer.h"

#include <algorithm>
#include <mutex>

#include "qevsdk/sysinfo_test.h"
#include "win32/x11.h"

namespace {

struct Layer {
  std::mutex mu;
  std::map<HWND, DWORD> pids;
  std::map<DWORD, std::string> programs;
  std::map<HWND, std::shared_ptr<const Bitmap32>> pixels;
  std::vector<sysinfo_test::ThumbnailRecord> thumbnails;
  HTHUMBNAIL nextThumbnail = 1;
  std::vector<HWND> noTaskbar;
};

Layer& L() {
  static Layer* layer = new Layer();  // used until process exit
  return *layer;
}

BOOL CALLBACK CollectVisible(HWND hwnd, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<winlayer::Visible>*>(param);
  if (!::IsWindowVisible(hwnd) || ::IsIconic(hwnd)) return TRUE;
  winlayer::Visible v{};
  if (!::GetWindowRect(hwnd, &v.rect)) return TRUE;
  v.pixels = winlayer::PixelsOf(hwnd);
  out->push_back(std::move(v));
  return TRUE;
}

// A top-down 32-bit DIB selected into a memory DC, released with the object.
class DibCanvas {
 public:
  DibCanvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    dc_ = ::CreateCompatibleDC(nullptr);
    if (dc_) bitmap_ = ::CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    if (bitmap_) old_ = ::SelectObject(dc_, bitmap_);
  }
  ~DibCanvas() {
    if (old_) ::SelectObject(dc_, old_);
    if (bitmap_) ::DeleteObject(bitmap_);
    if (dc_) ::DeleteDC(dc_);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  bool ok() const { return bits_ != nullptr && old_ != nullptr; }
  HDC dc() const { return dc_; }
  // Screen pixels carry no alpha: every pixel read back is opaque.
  uint32_t pixel(int x, int y) const { return 0xFF000000u | (bits_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFFu); }
  uint32_t* row(int y) { return bits_ + static_cast<size_t>(y) * width_; }

 private:
  int width_;
  [[maybe_unused]] int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace

namespace winlayer {

bool OnDisplay() { return !qev::win32::x11::displayName().empty(); }

std::shared_ptr<const Bitmap32> PrintedPixels(HWND window) {
  auto bmp = std::make_shared<Bitmap32>();
  if (!AppendPrinted(window, bmp->pixels, bmp->width, bmp->height)) return nullptr;
  return bmp;
}

bool AppendPrinted(HWND window, std::vector<uint32_t>& out, int& width, int& height) {
  RECT rc{};
  if (!::IsWindow(window) || !::GetWindowRect(window, &rc)) return false;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  // One canvas per thread, made again only for another size: a refresh prints many windows of a size.
  thread_local std::unique_ptr<DibCanvas> canvas;
  thread_local SIZE canvasSize{0, 0};
  if (!canvas || canvasSize.cx != w || canvasSize.cy != h) {
    canvas.reset();
    canvas = std::make_unique<DibCanvas>(w, h);
    canvasSize = {w, h};
  }
  if (!canvas->ok() || !::PrintWindow(window, canvas->dc(), PW_RENDERFULLCONTENT)) {
    canvas.reset();
    return false;
  }
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(w) * h);
  uint32_t* to = out.data() + at;
  for (int y = 0; y < h; ++y, to += w) {
    const uint32_t* from = canvas->row(y);
    for (int x = 0; x < w; ++x) to[x] = from[x] | 0xFF000000u;  // screen pixels carry no alpha
  }
  width = w;
  height = h;
  return true;
}

bool PaintsNothing(HWND window) {
  return ::GetClassLongPtrW(window, GCLP_HBRBACKGROUND) == 0 &&
         ::GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&DefWindowProcW);
}

bool BlitScreen(RECT source, RECT dest, Bitmap32& into) {
  const int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  if (dw <= 0 || dh <= 0 || dest.left < 0 || dest.top < 0 || dest.right > into.width || dest.bottom > into.height)
    return false;
  DibCanvas canvas(dw, dh);
  HDC screen = ::GetDC(nullptr);
  if (!screen) return false;
  bool ok = canvas.ok();
  if (ok) {
    ::SetStretchBltMode(canvas.dc(), HALFTONE);
    ok = ::StretchBlt(canvas.dc(), 0, 0, dw, dh, screen, source.left, source.top, source.right - source.left,
                      source.bottom - source.top, SRCCOPY) != FALSE;
  }
  ::ReleaseDC(nullptr, screen);
  if (!ok) return false;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      into.pixels[static_cast<size_t>(dest.top + y) * into.width + dest.left + x] = canvas.pixel(x, y);
  return true;
}

DWORD ProcessOf(HWND window) {
  {
    std::lock_guard<std::mutex> lock(L().mu);
    if (auto it = L().pids.find(window); it != L().pids.end()) return it->second;
  }
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  return pid;
}

void AddPrograms(std::map<DWORD, std::string>& table) {
  std::lock_guard<std::mutex> lock(L().mu);
  for (const auto& [pid, exe] : L().programs) table[pid] = exe;
}

std::shared_ptr<const Bitmap32> PixelsOf(HWND window) {
  std::lock_guard<std::mutex> lock(L().mu);
  auto it = L().pixels.find(window);
  return it == L().pixels.end() ? nullptr : it->second;
}

std::vector<Visible> VisibleWindows() {
  std::vector<Visible> out;
  ::EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&out));
  return out;
}

HTHUMBNAIL AddThumbnail(HWND source, HWND host, RECT destination) {
  std::lock_guard<std::mutex> lock(L().mu);
  const HTHUMBNAIL id = L().nextThumbnail++;
  L().thumbnails.push_back({id, source, host, destination, true});
  return id;
}

std::vector<Thumbnail> ThumbnailsOn(HWND host) {
  std::vector<Thumbnail> mine;
  std::lock_guard<std::mutex> lock(L().mu);
  for (const auto& t : L().thumbnails)
    if (t.host == host && t.visible) mine.push_back({t.source, t.destination});
  return mine;
}

void DrawThumbnail(const uint32_t* source, int width, int height, RECT destination, Bitmap32& into) {
  const int dw = destination.right - destination.left, dh = destination.bottom - destination.top;
  if (!source || width <= 0 || height <= 0 || dw <= 0 || dh <= 0) return;
  // The largest size of the source's shape that fits the destination.
  int w = dw, h = static_cast<int>(static_cast<int64_t>(dw) * height / width);
  if (h > dh) {
    h = dh;
    w = static_cast<int>(static_cast<int64_t>(dh) * width / height);
  }
  if (w <= 0 || h <= 0) return;
  const int left = destination.left + (dw - w) / 2, top = destination.top + (dh - h) / 2;
  const int x0 = std::max(0, left), x1 = std::min(into.width, left + w);
  if (x1 <= x0) return;
  thread_local std::vector<int> column;
  column.resize(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x)
    column[static_cast<size_t>(x - x0)] = static_cast<int>(static_cast<int64_t>(x - left) * width / w);
  for (int y = std::max(0, top); y < std::min(into.height, top + h); ++y) {
    const uint32_t* from = source + static_cast<size_t>(static_cast<int64_t>(y - top) * height / h) * width;
    uint32_t* to = into.pixels.data() + static_cast<size_t>(y) * into.width;
    for (int x = x0; x < x1; ++x) to[x] = from[column[static_cast<size_t>(x - x0)]] | 0xFF000000u;
  }
}

void RemoveThumbnail(HTHUMBNAIL id) {
  std::lock_guard<std::mutex> lock(L().mu);
  auto& t = L().thumbnails;
  std::erase_if(t, [id](const auto& r) { return r.id == id; });
}

void HideTaskbarButton(HWND window) {
  std::lock_guard<std::mutex> lock(L().mu);
  L().noTaskbar.push_back(window);
}

}  // namespace winlayer

namespace sysinfo_test {

HWND AddProgramWindow(const ProgramWindow& spec) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = spec.className.c_str();
  ::RegisterClassW(&wc);  // fails harmlessly when the class exists
  HWND hwnd = ::CreateWindowExW(spec.exStyle, spec.className.c_str(), spec.title.c_str(),
                                spec.style & ~WS_VISIBLE, spec.rect.left, spec.rect.top,
                                spec.rect.right - spec.rect.left, spec.rect.bottom - spec.rect.top,
                                nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  if (spec.style & WS_VISIBLE) ::ShowWindow(hwnd, spec.minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
  std::lock_guard<std::mutex> lock(L().mu);
  L().pids[hwnd] = spec.pid;
  if (!spec.exeName.empty()) L().programs[spec.pid] = spec.exeName;
  return hwnd;
}

void RemoveProgramWindow(HWND window) {
  {
    std::lock_guard<std::mutex> lock(L().mu);
    L().pids.erase(window);
    L().pixels.erase(window);
  }
  ::DestroyWindow(window);
}

void SetWindowPixels(HWND window, Bitmap32 pixels) {
  std::lock_guard<std::mutex> lock(L().mu);
  L().pixels[window] = std::make_shared<const Bitmap32>(std::move(pixels));
}

std::vector<ThumbnailRecord> thumbnails() {
  std::lock_guard<std::mutex> lock(L().mu);
  return L().thumbnails;
}

bool taskbarButtonHidden(HWND window) {
  std::lock_guard<std::mutex> lock(L().mu);
  for (HWND h : L().noTaskbar)
    if (h == window) return true;
  return false;
}

void reset() {
  std::lock_guard<std::mutex> lock(L().mu);
  L().pids.clear();
  L().programs.clear();
  L().pixels.clear();
  L().thumbnails.clear();
  L().noTaskbar.clear();
}

}  // namespace sysinfo_test
