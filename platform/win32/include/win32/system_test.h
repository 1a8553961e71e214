// Test API of the Win32 stand-in's system information (win32/sysinfo.h): the OS profile, the
// input desktop's name, application user model ids of processes and windows, DWM attributes and
// display affinity of windows, and failure switches of the display-device sources. Production
// code never includes this header. Every function may be called from any thread.
#pragma once

#include "win32/sysinfo.h"

#include <string>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace qev::win32::os {

struct Profile {
  DWORD major = 10;
  DWORD minor = 0;
  DWORD build = 19045;
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  WORD servicePackMajor = 0;
  bool composition = true;   // DwmIsCompositionEnabled
  bool duplication = true;   // desktop duplication works (read by the capture library's DXGI check)
  bool rtlGetVersionFails = false;  // RtlGetVersion answers STATUS_UNSUCCESSFUL
  bool wow64 = false;               // IsWow64Process: a 32-bit process on 64-bit Windows
};

Profile profile();
// Replaces the profile. When composition changes, every top-level window gets
// WM_DWMCOMPOSITIONCHANGED posted, as Windows sends it.
void setProfile(const Profile& p);
// Scope that restores the default profile.
class ProfileScope {
 public:
  explicit ProfileScope(const Profile& p) { setProfile(p); }
  ~ProfileScope() { setProfile(Profile{}); }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;
};

// The input desktop's name ("Default" unless set).
void setInputDesktopName(const std::string& name);

// Application user model id of a process (GetApplicationUserModelId); empty removes it.
void setProcessAumid(DWORD pid, const std::wstring& id);
// Application user model id of a window (SHGetPropertyStoreForWindow); empty removes it.
void setWindowAumid(HWND hwnd, const std::wstring& id);

// The process and thread a window reports (GetWindowThreadProcessId), for windows that stand in
// for other programs' windows; 0 keeps the real value.
void setWindowProcess(HWND hwnd, DWORD pid, DWORD tid);

// DWM: cloaked state and extended frame bounds of a window (default: not cloaked, the window
// rectangle).
void setWindowCloaked(HWND hwnd, DWORD cloaked);
void setWindowFrameBounds(HWND hwnd, const RECT& bounds);
// Display affinity: setting fails with ERROR_ACCESS_DENIED while refuse is on (for hwnd, or for
// every window when hwnd is null). setCount counts SetWindowDisplayAffinity calls.
void setDisplayAffinityRefused(HWND hwnd, bool refuse);
int displayAffinitySetCount();

// Raises a window event as the system would (for SetWinEventHook): drags (EVENT_SYSTEM_MOVESIZESTART
// and END), or a change of a non-window object (idObject other than OBJID_WINDOW) or of a child
// element (idChild other than CHILDID_SELF). Window changes of this model raise their own events.
void raiseWinEvent(DWORD event, HWND hwnd, LONG idObject = OBJID_WINDOW, LONG idChild = CHILDID_SELF);

// Process snapshots list only this process, its children and "System" while on, so that test
// programs running side by side do not see each other's helper processes.
void limitProcessListToOwnChildren(bool on);

// GPU engine counters (win32/pdh.h): while set, the instances and their utilisation values
// replace what /proc reports. A step can be made to fail after `after` successful calls.
struct GpuEngineCounter {
  std::wstring instance;
  double value = 0;
};
void setGpuEngineCounters(const std::vector<GpuEngineCounter>& counters);
void clearGpuEngineCounters();
enum class PdhStep { NoFailure, EnumSize, Enum, OpenQuery, AddCounter, Collect, Format };
void setPdhFailure(PdhStep step, int after = 0);
int openPdhQueries();  // queries opened and not yet closed

// The sources of monitor names and modes, each made to fail alone.
struct DisplayFailures {
  bool deviceInterface = false;  // EnumDisplayDevicesW
  bool displayConfig = false;    // GetDisplayConfigBufferSizes
  bool setupDi = false;          // SetupDiGetClassDevsExW
  bool edidValue = false;        // RegQueryValueExW("EDID")
};
void setDisplayFailures(const DisplayFailures& f);

// Back to the defaults above (profile, desktop name, ids, DWM attributes, affinity, failures,
// the whole process list).
void reset();

// Hides a module from LoadLibrary and GetModuleHandle (ERROR_MOD_NOT_FOUND), or one export of a
// module from GetProcAddress (ERROR_PROC_NOT_FOUND), as on a system that lacks it; false shows it
// again. Names are compared as LoadLibrary compares them (no case, no ".dll"). A program started
// with QEV_WIN32_HIDDEN_MODULES (names separated by commas) has those modules hidden from the start.
void setModuleHidden(const std::string& module, bool hidden);
void setExportHidden(const std::string& module, const std::string& proc, bool hidden);

}  // namespace qev::win32::os

#pragma GCC visibility pop
