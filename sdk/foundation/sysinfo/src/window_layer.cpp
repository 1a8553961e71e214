#include "window_layer.h"

#include <mutex>

#include "qevsdk/sysinfo_test.h"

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

}  // namespace

namespace winlayer {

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
