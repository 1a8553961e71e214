// Small window and process helpers of the window model and the capturers, and display affinity
// for a changing set of windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "jix/region.h"

namespace jix {

constexpr int32_t kNoProcess = INT32_MIN;

// A class name matches a wanted name when the two are equal; an empty (unreadable) name matches
// nothing.
bool classNameMatches(const std::wstring& className, const wchar_t* wanted);
// The class name (up to 1024 characters); empty when it can't be read.
std::wstring windowClassName(HWND window);

bool isShellOverlayClass(const wchar_t* className, int length);
bool isWindowOfClass(HWND window, const wchar_t* wanted);
bool isCoreWindow(HWND window);
bool isApplicationFrameWindow(HWND window);
bool isUwpFrameWindow(HWND window);
// The thread id (0 on failure); a UWP frame window answers for its core window on Windows 10.
DWORD getWindowProcessId(HWND window, int32_t* processId);
// True: the window walk leaves the window out (invisible, cloaked, minimised, empty, overlay).
bool isWindowIgnored(HWND window);

int32_t findProcessIdByName(const std::wstring& exeName);
int32_t getAppFrameHostPid();  // "ApplicationFrameHost.exe", Windows 10 and later
int32_t getDwmPid();           // "dwm.exe"
int32_t getSystemPid();        // "System"

bool getProcessAumid(int32_t pid, std::wstring& out);
bool getWindowAumid(HWND window, std::wstring& out);
HWND findUwpFrameOfWindow(HWND window);
HWND getUwpFrameWindow(HWND window);

bool bringWindowToTop(HWND window);
bool bringAppToTop(int32_t pid);

RECT getWindowFrameRect(HWND window);
RECT getWindowBounds(HWND window);
Region getWindowRegion(HWND window);

// Gives the windows of the list WDA_EXCLUDEFROMCAPTURE and takes it away from those that leave.
// Used on one capturer thread.
class WdaAffinityWindows {
 public:
  WdaAffinityWindows() = default;
  ~WdaAffinityWindows();
  WdaAffinityWindows(const WdaAffinityWindows&) = delete;
  WdaAffinityWindows& operator=(const WdaAffinityWindows&) = delete;

  // True when every new window got the affinity.
  bool update(const std::vector<HWND>& windows);
  void clear();

  const std::vector<HWND>& currentWindows() const { return currentWindows_; }
  const std::set<HWND>& affinityWindows() const { return affinityWindows_; }

 private:
  std::vector<HWND> lastWindows_;
  std::vector<HWND> currentWindows_;  // sorted by handle value
  std::set<HWND> affinityWindows_;
};

namespace testing {
// TEST API: forget the cached process ids.
void resetProcessIdCache();
}  // namespace testing

}  // namespace jix
