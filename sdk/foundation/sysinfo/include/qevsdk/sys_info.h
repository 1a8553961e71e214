// System information from Linux sources, processes, the clipboard and the touch keyboard.
//
// Threading: free functions and CSysInfo's static members may be called from any thread, except
// where a line says "UI thread" (window calls run on the thread that owns the window).
// CpuUsageSampler: distinct objects safe, shared objects unsafe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct MemoryInfo {
  uint64_t totalBytes = 0;
  uint64_t availableBytes = 0;
  uint64_t processBytes = 0;  // resident set of this process
};
// false when /proc cannot be read.
bool GetMemoryInfo(MemoryInfo& out);

struct ProcessorInfo {
  std::string brand;  // e.g. "Intel(R) Xeon(R) CPU ..."; empty when unknown
  int logicalCount = 0;
};
ProcessorInfo GetProcessorInfo();

struct OsInfo {
  std::string name;     // PRETTY_NAME of os-release, else the kernel name
  std::string kernel;   // kernel release
  int bitness = 0;      // 32 or 64
};
OsInfo GetOsInfo();

struct NetworkAdapter {
  std::string name;
  std::string mac;  // "aa:bb:cc:dd:ee:ff"; empty when none
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
  bool up = false;
  bool loopback = false;
};
std::vector<NetworkAdapter> GetNetworkAdapters();

// Process and whole-system processor load between two calls, in percent (0-100; the process's
// share is of the whole machine). The first call measures since the sampler was made.
class CpuUsageSampler {
 public:
  CpuUsageSampler();
  void Sample(int& appPercent, int& totalPercent);

 private:
  uint64_t lastTotal_ = 0, lastIdle_ = 0, lastProcess_ = 0;
};

// Battery left in percent from `powerSupplyRoot` (sysfs power-supply folders of type "Battery");
// 255 when the machine reports no battery (as Windows reports an unknown state).
int GetBatteryPercent(const std::string& powerSupplyRoot = "/sys/class/power_supply");

// What the statistics "perf_data_report" carries. Memory values in bytes (the process's resident
// set and the machine's used memory); GPU load is 0 (unknown on this platform).
struct PerfValues {
  int appCpu = 0, totalCpu = 0;
  int64_t appMemory = 0, totalMemory = 0;
  int totalGpu = 0, batteryLeft = 255;
};
PerfValues GetPerfValues(CpuUsageSampler& sampler);

// pid -> executable file name (UTF-8) of every process; empty when no snapshot can be taken.
void EnumProcessNames(std::map<DWORD, std::string>& out);
// The process a window belongs to, as the window content layer attributes it (the programs' test
// windows included); 0 for no window.
DWORD GetWindowProcessId(HWND window);
// The same as wide names without folder.
std::map<DWORD, std::wstring> GetProcessExeNames();

// The on-screen keyboard: none on this platform, so never usable; the calls do nothing.
bool IsTouchKeyboardUsable();
bool IsTouchKeyboardShown();
void ShowTouchKeyboard();
void CloseTouchKeyboard();

namespace vtq {
// Some log lines carry this marker text.
std::string tracebackStack();
}

// 32-bit BGRA pixels, top row first.
struct Bitmap32 {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Compositor thumbnails of this platform are records (see sysinfo_test.h).
typedef intptr_t HTHUMBNAIL;

class CSysInfo {
 public:
  // Puts the text on the clipboard (CF_UNICODETEXT). false when the clipboard is busy.
  static bool WriteData2Clipborad(const std::wstring& text);
  // True when the rectangle cannot be read, or for a bare window (no system menu, caption,
  // sizing frame, app-window or window-edge style) that is under 10 pixels in a dimension, more
  // than 10 times longer one way than the other, or more than half black or transparent on an
  // 11 x 11 grid of samples.
  static bool IsBlankWindow(HWND window);
  // Hides the host's taskbar button and shows the whole source drawn into the host's client
  // rectangle. 0 (S_OK), or E_INVALIDARG for a window that does not exist.
  static HRESULT RegisterWindowThumbnail(HWND source, HWND host, HTHUMBNAIL* thumbnail);
  static void UnregisterWindowThumbnail(HTHUMBNAIL thumbnail);
  // The window's client content as the compositor renders it: as wide as the frame bounds and
  // 50 pixels less high. Null when the window does not exist or is too small.
  static std::unique_ptr<Bitmap32> CaptureWindowBitmap(HWND window, SIZE& size);

  // A window's picture kept between captures, with what it was made from.
  struct WindowBitmap {
    Bitmap32 bitmap;
    std::vector<uint32_t> inputs;  // the sizes and the pixels it was composed from
  };
  // CaptureWindowBitmap into `picture`, whose storage is reused: the picture is composed again only
  // when what it shows changed (`changed`). A window that hosts thumbnails and paints nothing of
  // its own shows its thumbnails on black. false (the picture kept) when the window does not exist
  // or is too small.
  static bool UpdateWindowBitmap(HWND window, WindowBitmap& picture, bool& changed);
};
