#include "qevsdk/share_windows.h"

#include <algorithm>
#include <cctype>

#include "window_layer.h"

namespace {

const wchar_t* const kTitleFilters[] = {L"shadow", L"playerpluginwnd", L"StretchDlg",
                                        L"Microsoft Text Input Application", L"Program Manager"};
const wchar_t* const kClassFilters[] = {L"edgeuiinputtopwndclass", L"Shell_SecondaryTrayWnd",
                                        L"Shell_TrayWnd", L"Qt5QWindowToolSaveBits"};

bool EndsWithUpper(std::string name, const std::string& suffix) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

BOOL CALLBACK CollectThunk(HWND hwnd, LPARAM param) {
  return reinterpret_cast<ShareWindowEnumerator*>(param)->Collect(hwnd) ? TRUE : FALSE;
}

}  // namespace

ShareWindowEnumerator::ShareWindowEnumerator(bool trackPresentations)
    : track_(trackPresentations), ownPid_(::GetCurrentProcessId()) {
  if (track_) EnumProcessNames(exeNames_);
}

bool ShareWindowEnumerator::Collect(HWND window) {
  if (!::IsWindowVisible(window) || ::IsIconic(window)) return !IsPresentationComplete();
  const DWORD pid = winlayer::ProcessOf(window);
  if (pid == ownPid_) return !IsPresentationComplete();
  wchar_t title[512] = {};
  ::GetWindowTextW(window, title, 512);
  wchar_t cls[256] = {};
  ::GetClassNameW(window, cls, 256);
  for (const wchar_t* f : kTitleFilters)
    if (std::wstring_view(title) == f) return !IsPresentationComplete();
  for (const wchar_t* f : kClassFilters)
    if (std::wstring_view(cls) == f) return !IsPresentationComplete();
  RECT rc{};
  if (!::GetWindowRect(window, &rc) || rc.right <= rc.left || rc.bottom <= rc.top)
    return !IsPresentationComplete();
  windows_[pid].push_back(window);

  if (track_) {
    auto it = exeNames_.find(pid);
    if (it != exeNames_.end()) {
      if (EndsWithUpper(it->second, "WPS.EXE")) {
        wpsPid_ = pid;
      } else if (EndsWithUpper(it->second, "WPP.EXE")) {
        // The slide show covers its whole monitor; an editing window does not.
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi);
        const bool fullScreen = rc.left == mi.rcMonitor.left && rc.top == mi.rcMonitor.top &&
                                rc.right == mi.rcMonitor.right && rc.bottom == mi.rcMonitor.bottom;
        wppPid_ = fullScreen ? pid : 0;
      }
    }
  }
  return !IsPresentationComplete();
}

bool ShareWindowEnumerator::IsPresentationComplete() const { return track_ && wpsPid_ && wppPid_; }

void ShareWindowEnumerator::GetPresentationPids(DWORD& wpsPid, DWORD& wppPid) const {
  wpsPid = wpsPid_;
  wppPid = wppPid_;
}

std::vector<HWND> ShareWindowEnumerator::GetProcessWindows(DWORD pid) const {
  auto it = windows_.find(pid);
  return it == windows_.end() ? std::vector<HWND>{} : it->second;
}

void ShareWindowEnumerator::ResetPresentationPids() { wpsPid_ = wppPid_ = 0; }

void ShareWindowEnumerator::ClearProcessWindows() { windows_.clear(); }

void ShareWindowEnumerator::CollectAll() { ::EnumWindows(CollectThunk, reinterpret_cast<LPARAM>(this)); }

std::unique_ptr<Bitmap32> CaptureScreenThumbnail(RECT screenRect, int width, int height,
                                                 COLORREF background) {
  const int sw = screenRect.right - screenRect.left, sh = screenRect.bottom - screenRect.top;
  if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return nullptr;
  auto bmp = std::make_unique<Bitmap32>();
  bmp->width = width;
  bmp->height = height;
  const uint32_t bg = 0xFF000000u | (GetRValue(background) << 16) | (GetGValue(background) << 8) |
                      GetBValue(background);
  bmp->pixels.assign(static_cast<size_t>(width) * height, bg);

  // Fit in keeping the aspect ratio, centred.
  int tw = width, th = static_cast<int>(static_cast<int64_t>(sh) * width / sw);
  if (th > height) {
    th = height;
    tw = static_cast<int>(static_cast<int64_t>(sw) * height / sh);
  }
  tw = std::max(tw, 1);
  th = std::max(th, 1);
  const int ox = (width - tw) / 2, oy = (height - th) / 2;

  // On a display: the screen's own pixels, by a blit of the screen DC.
  if (winlayer::OnDisplay()) {
    if (!winlayer::BlitScreen(screenRect, RECT{ox, oy, ox + tw, oy + th}, *bmp)) return nullptr;
    return bmp;
  }

  const auto layers = winlayer::VisibleWindows();
  auto screenPixel = [&layers](int x, int y) -> uint32_t {
    for (const auto& l : layers) {
      if (x < l.rect.left || x >= l.rect.right || y < l.rect.top || y >= l.rect.bottom) continue;
      const int px = x - l.rect.left, py = y - l.rect.top;
      if (l.pixels && px < l.pixels->width && py < l.pixels->height) return l.pixels->at(px, py);
      return 0xFF000000;
    }
    return 0xFF000000;  // the bare desktop
  };
  // Each thumbnail pixel averages up to 4 x 4 samples of the area it covers.
  for (int ty = 0; ty < th; ++ty) {
    const int y0 = screenRect.top + static_cast<int>(static_cast<int64_t>(ty) * sh / th);
    const int y1 = std::max(y0 + 1, screenRect.top + static_cast<int>(static_cast<int64_t>(ty + 1) * sh / th));
    for (int tx = 0; tx < tw; ++tx) {
      const int x0 = screenRect.left + static_cast<int>(static_cast<int64_t>(tx) * sw / tw);
      const int x1 = std::max(x0 + 1, screenRect.left + static_cast<int>(static_cast<int64_t>(tx + 1) * sw / tw));
      const int sx = std::min(4, x1 - x0), sy = std::min(4, y1 - y0);
      uint32_t r = 0, g = 0, b = 0;
      for (int j = 0; j < sy; ++j) {
        for (int i = 0; i < sx; ++i) {
          const uint32_t p = screenPixel(x0 + (2 * i + 1) * (x1 - x0) / (2 * sx), y0 + (2 * j + 1) * (y1 - y0) / (2 * sy));
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
        }
      }
      const uint32_t n = static_cast<uint32_t>(sx * sy);
      bmp->pixels[static_cast<size_t>(oy + ty) * width + (ox + tx)] =
          0xFF000000u | ((r / n) << 16) | ((g / n) << 8) | (b / n);
    }
  }
  return bmp;
}
