#include "qevsdk/sys_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qevsdk/sdk_log.h"
#include "win32/iphlpapi.h"
#include "window_layer.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFirstLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// "Key:   123 kB" lines of /proc/meminfo, in bytes.
uint64_t MemInfoValue(const std::string& text, const std::string& key) {
  const auto pos = text.find("\n" + key + ":");
  const auto at = pos == std::string::npos ? (text.rfind(key + ":", 0) == 0 ? 0 : std::string::npos)
                                           : pos + 1;
  if (at == std::string::npos) return 0;
  std::istringstream in(text.substr(at + key.size() + 1));
  uint64_t kb = 0;
  in >> kb;
  return kb * 1024;
}

bool ReadSystemTimes(uint64_t& total, uint64_t& idle) {
  std::istringstream in(ReadFirstLine("/proc/stat"));
  std::string cpu;
  in >> cpu;
  if (cpu != "cpu") return false;
  uint64_t v[10] = {};
  total = 0;
  for (int i = 0; i < 10 && (in >> v[i]); ++i) total += v[i];
  // Guest times are already part of user and nice.
  total -= v[8] + v[9];
  idle = v[3] + v[4];
  return total > 0;
}

uint64_t ReadProcessTicks() {
  const std::string line = ReadFirstLine("/proc/self/stat");
  // Fields after the command name, which may hold blanks and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(line.substr(close + 2));
  std::string f;
  uint64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && (in >> f); ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return utime + stime;
}

}  // namespace

bool GetMemoryInfo(MemoryInfo& out) {
  std::ifstream in("/proc/meminfo");
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  out.totalBytes = MemInfoValue(text, "MemTotal");
  out.availableBytes = MemInfoValue(text, "MemAvailable");
  std::istringstream statm(ReadFirstLine("/proc/self/statm"));
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  out.processBytes = resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return out.totalBytes > 0;
}

ProcessorInfo GetProcessorInfo() {
  ProcessorInfo info;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) info.brand = line.substr(line.find_first_not_of(' ', colon + 1));
      break;
    }
  }
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  info.logicalCount = n > 0 ? static_cast<int>(n) : static_cast<int>(std::thread::hardware_concurrency());
  return info;
}

OsInfo GetOsInfo() {
  OsInfo info;
  utsname u{};
  if (::uname(&u) == 0) {
    info.kernel = u.release;
    info.name = u.sysname;
    const std::string m = u.machine;
    info.bitness = (m.find("64") != std::string::npos) ? 64 : 32;
  }
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      std::string v = line.substr(12);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (!v.empty()) info.name = v;
    }
  }
  return info;
}

std::vector<NetworkAdapter> GetNetworkAdapters() {
  // The Win32 stand-in's one interface scan, read from the real sysfs root.
  std::vector<NetworkAdapter> out;
  for (auto& i : qev::win32::scanNetInterfaces("/sys/class/net")) {
    NetworkAdapter a;
    a.name = i.name;
    if (i.mac != "00:00:00:00:00:00") a.mac = i.mac;
    for (auto& [address, mask] : i.ipv4) a.ipv4.push_back(address);
    a.ipv6 = i.ipv6;
    a.up = i.up;
    a.loopback = i.loopback;
    out.push_back(std::move(a));
  }
  return out;
}

CpuUsageSampler::CpuUsageSampler() {
  ReadSystemTimes(lastTotal_, lastIdle_);
  lastProcess_ = ReadProcessTicks();
}

void CpuUsageSampler::Sample(int& appPercent, int& totalPercent) {
  appPercent = totalPercent = 0;
  uint64_t total = 0, idle = 0;
  if (!ReadSystemTimes(total, idle)) return;
  const uint64_t proc = ReadProcessTicks();
  const uint64_t dTotal = total - lastTotal_;
  const uint64_t dIdle = idle - lastIdle_;
  const uint64_t dProc = proc - lastProcess_;
  lastTotal_ = total;
  lastIdle_ = idle;
  lastProcess_ = proc;
  if (dTotal == 0) return;
  // /proc/stat sums every processor, /proc/self/stat too: both are shares of the whole machine.
  totalPercent = static_cast<int>(std::min<uint64_t>(100, (dTotal - std::min(dIdle, dTotal)) * 100 / dTotal));
  appPercent = static_cast<int>(std::min<uint64_t>(100, dProc * 100 / dTotal));
}

int GetBatteryPercent(const std::string& powerSupplyRoot) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(powerSupplyRoot, ec)) {
    if (ReadFirstLine(entry.path() / "type") != "Battery") continue;
    const std::string cap = ReadFirstLine(entry.path() / "capacity");
    if (cap.empty() || cap.find_first_not_of("0123456789") != std::string::npos) continue;
    return std::clamp(std::stoi(cap), 0, 100);
  }
  return 255;
}

PerfValues GetPerfValues(CpuUsageSampler& sampler) {
  PerfValues v;
  sampler.Sample(v.appCpu, v.totalCpu);
  MemoryInfo m;
  if (GetMemoryInfo(m)) {
    v.appMemory = static_cast<int64_t>(m.processBytes);
    v.totalMemory = static_cast<int64_t>(m.totalBytes - std::min(m.availableBytes, m.totalBytes));
  }
  v.batteryLeft = GetBatteryPercent();
  return v;
}

DWORD GetWindowProcessId(HWND window) { return ::IsWindow(window) ? winlayer::ProcessOf(window) : 0; }

void EnumProcessNames(std::map<DWORD, std::string>& out) {
  out.clear();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<DWORD>(std::stoul(name));
    std::error_code lec;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", lec);
    std::string exeName = lec ? ReadFirstLine(entry.path() / "comm") : exe.filename().string();
    // A replaced executable reads "name (deleted)".
    if (const auto del = exeName.find(" (deleted)"); del != std::string::npos) exeName.resize(del);
    if (!exeName.empty()) out[pid] = exeName;
  }
  winlayer::AddPrograms(out);
}

std::map<DWORD, std::wstring> GetProcessExeNames() {
  std::map<DWORD, std::string> names;
  EnumProcessNames(names);
  std::map<DWORD, std::wstring> out;
  for (const auto& [pid, n] : names) out[pid] = qev::text::toWide(n);
  return out;
}

bool IsTouchKeyboardUsable() { return false; }
bool IsTouchKeyboardShown() { return false; }
void ShowTouchKeyboard() {}
void CloseTouchKeyboard() {}

std::string vtq::tracebackStack() { return "vtq::tracebackStack"; }

bool CSysInfo::WriteData2Clipborad(const std::wstring& text) {
  if (!::OpenClipboard(nullptr)) {
    LOGE << "open clipboard failed error=" << ::GetLastError();
    return false;
  }
  ::EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool ok = false;
  if (mem) {
    if (void* p = ::GlobalLock(mem)) {
      std::memcpy(p, text.c_str(), bytes);
      ::GlobalUnlock(mem);
      ok = ::SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    }
    if (!ok) ::GlobalFree(mem);
  }
  ::CloseClipboard();
  return ok;
}

bool CSysInfo::IsBlankWindow(HWND window) {
  RECT rc{};
  if (!::GetWindowRect(window, &rc)) return true;
  const LONG style = ::GetWindowLongW(window, GWL_STYLE);
  const LONG exStyle = ::GetWindowLongW(window, GWL_EXSTYLE);
  if ((style & (WS_SYSMENU | WS_CAPTION | WS_THICKFRAME)) || (exStyle & (WS_EX_APPWINDOW | WS_EX_WINDOWEDGE)))
    return false;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w < 10 || h < 10) return true;
  if (w > 10 * h || h > 10 * w) return true;
  const auto pixels = winlayer::OnDisplay() ? winlayer::PrintedPixels(window) : winlayer::PixelsOf(window);
  int dark = 0;
  for (int i = 0; i < 11; ++i) {
    for (int j = 0; j < 11; ++j) {
      const int x = (2 * i + 1) * w / 22, y = (2 * j + 1) * h / 22;
      uint32_t px = 0;
      if (pixels && x < pixels->width && y < pixels->height) px = pixels->at(x, y);
      if ((px & 0x00FFFFFF) == 0 || (px >> 24) == 0) ++dark;
    }
  }
  return dark * 2 > 121;
}

HRESULT CSysInfo::RegisterWindowThumbnail(HWND source, HWND host, HTHUMBNAIL* thumbnail) {
  if (!thumbnail || !::IsWindow(source) || !::IsWindow(host)) return E_INVALIDARG;
  winlayer::HideTaskbarButton(host);
  RECT dest{};
  ::GetClientRect(host, &dest);
  *thumbnail = winlayer::AddThumbnail(source, host, dest);
  return S_OK;
}

void CSysInfo::UnregisterWindowThumbnail(HTHUMBNAIL thumbnail) { winlayer::RemoveThumbnail(thumbnail); }

namespace {

// Appends a picture to the inputs as its width, height and pixels; an empty one when there is none.
void AppendPicture(HWND window, std::vector<uint32_t>& inputs) {
  const size_t at = inputs.size();
  inputs.push_back(0);
  inputs.push_back(0);
  int w = 0, h = 0;
  if (winlayer::OnDisplay()) {
    if (!winlayer::AppendPrinted(window, inputs, w, h)) w = h = 0;
  } else if (auto src = winlayer::PixelsOf(window)) {
    w = src->width;
    h = src->height;
    inputs.insert(inputs.end(), src->pixels.begin(), src->pixels.end());
  }
  inputs[at] = static_cast<uint32_t>(w);
  inputs[at + 1] = static_cast<uint32_t>(h);
}

}  // namespace

bool CSysInfo::UpdateWindowBitmap(HWND window, WindowBitmap& picture, bool& changed) {
  changed = false;
  RECT frame{};
  if (!::GetWindowRect(window, &frame)) return false;
  const int w = frame.right - frame.left, h = frame.bottom - frame.top - 50;
  if (w <= 0 || h <= 0) return false;
  // The client area's offset within the frame, where the compositor's picture starts.
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  const int dx = origin.x - frame.left, dy = origin.y - frame.top;
  const auto thumbnails = winlayer::ThumbnailsOn(window);
  // What the picture shows: the window's own content (none for a thumbnail host that paints
  // nothing), then what the compositor draws in it, its thumbnails.
  thread_local std::vector<uint32_t> inputs;
  inputs.clear();
  for (int v : {w, h, dx, dy}) inputs.push_back(static_cast<uint32_t>(v));
  const size_t own = inputs.size();
  if (!thumbnails.empty() && winlayer::PaintsNothing(window)) {
    inputs.push_back(0);
    inputs.push_back(0);
  } else {
    AppendPicture(window, inputs);
  }
  const uint32_t count = static_cast<uint32_t>(thumbnails.size());
  inputs.push_back(count);
  std::vector<size_t> sources;
  for (const auto& t : thumbnails) {
    for (LONG v : {t.destination.left, t.destination.top, t.destination.right, t.destination.bottom})
      inputs.push_back(static_cast<uint32_t>(v));
    sources.push_back(inputs.size());
    AppendPicture(t.source, inputs);
  }
  if (inputs == picture.inputs && picture.bitmap.width == w && picture.bitmap.height == h) return true;

  Bitmap32& bmp = picture.bitmap;
  bmp.width = w;
  bmp.height = h;
  bmp.pixels.assign(static_cast<size_t>(w) * h, 0xFF000000);
  const int ownW = static_cast<int>(inputs[own]), ownH = static_cast<int>(inputs[own + 1]);
  const uint32_t* ownPixels = inputs.data() + own + 2;
  // Rows of the window's content that fall in the picture.
  const int x0 = std::max(0, -dx), x1 = std::min(w, ownW - dx);
  for (int y = std::max(0, -dy); y < std::min(h, ownH - dy) && x1 > x0; ++y)
    std::copy(ownPixels + static_cast<size_t>(y + dy) * ownW + x0 + dx, ownPixels + static_cast<size_t>(y + dy) * ownW + x1 + dx,
              bmp.pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * w + x0));
  for (size_t i = 0; i < thumbnails.size(); ++i) {
    const size_t at = sources[i];
    winlayer::DrawThumbnail(inputs.data() + at + 2, static_cast<int>(inputs[at]), static_cast<int>(inputs[at + 1]),
                            thumbnails[i].destination, bmp);
  }
  picture.inputs.swap(inputs);
  changed = true;
  return true;
}

std::unique_ptr<Bitmap32> CSysInfo::CaptureWindowBitmap(HWND window, SIZE& size) {
  WindowBitmap picture;
  bool changed = false;
  if (!UpdateWindowBitmap(window, picture, changed)) return nullptr;
  size = {picture.bitmap.width, picture.bitmap.height};
  return std::make_unique<Bitmap32>(std::move(picture.bitmap));
}
