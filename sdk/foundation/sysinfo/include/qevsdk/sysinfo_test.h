// Test API of the window content layer behind the share-source lists: windows of other programs
// (real windows of the Win32 stand-in attributed to another process), their pixels, and the
// compositor thumbnails and taskbar buttons as records. Production code never includes this.
//
// Threading: every function may be called from any thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "qevsdk/sys_info.h"

namespace sysinfo_test {

struct ProgramWindow {
  std::wstring title;
  std::wstring className = L"ProgramWindow";
  DWORD pid = 0;            // a process id of the program (not this process): see ProgramPid
  std::string exeName;      // executable file name, e.g. "wps.exe"
  RECT rect{0, 0, 800, 600};
  DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  DWORD exStyle = 0;
  bool minimised = false;
};

// The process id `n` past every id the system hands out (Linux's ids stay below 2^22), for a
// program of a test: a smaller made-up id can be the test process's own after the ids wrap, and
// its windows then count as this process's.
constexpr DWORD ProgramPid(DWORD n) { return (DWORD{1} << 22) + n; }

// Creates the window (on the calling thread, which must outlive it) and registers its program in
// the process table.
HWND AddProgramWindow(const ProgramWindow& spec);
void RemoveProgramWindow(HWND window);
// The pixels of the window's frame rectangle (top row first); windows without pixels show black.
void SetWindowPixels(HWND window, Bitmap32 pixels);

struct ThumbnailRecord {
  HTHUMBNAIL id;
  HWND source;
  HWND host;
  RECT destination;  // the host's client rectangle
  bool visible;
};
std::vector<ThumbnailRecord> thumbnails();
bool taskbarButtonHidden(HWND window);

// Forgets programs, pixels, thumbnails and taskbar flags (windows stay).
void reset();

}  // namespace sysinfo_test
