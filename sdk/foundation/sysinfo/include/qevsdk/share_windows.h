// Share-source window lists and screen thumbnails.
//
// Threading: ShareWindowEnumerator: distinct objects safe, shared objects unsafe (its user runs it
// on a thread of its own every 200 ms). CaptureScreenThumbnail may be called from any thread.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qevsdk/sys_info.h"

class ShareWindowEnumerator {
 public:
  // trackPresentations: also find the presentation programs' processes (the pid -> executable
  // table is taken once, here).
  explicit ShareWindowEnumerator(bool trackPresentations);

  // Accepts a visible, not minimised window of another process with a non-empty rectangle that
  // passes the title and class filters; returns whether the enumeration should go on.
  bool Collect(HWND window);
  bool IsPresentationComplete() const;
  void GetPresentationPids(DWORD& wpsPid, DWORD& wppPid) const;
  std::vector<HWND> GetProcessWindows(DWORD pid) const;
  void ResetPresentationPids();
  void ClearProcessWindows();

  // Runs Collect over every top-level window, top of the z-order first.
  void CollectAll();

 private:
  bool track_;
  DWORD ownPid_;
  std::map<DWORD, std::string> exeNames_;
  std::map<DWORD, std::vector<HWND>> windows_;
  DWORD wpsPid_ = 0;
  DWORD wppPid_ = 0;
};

// A width x height bitmap filled with `background`, with the screen content of `screenRect`
// scaled to fit in keeping its aspect ratio, centred, each pixel the average of the area it
// covers. Null when the sizes are not positive.
std::unique_ptr<Bitmap32> CaptureScreenThumbnail(RECT screenRect, int width, int height,
                                                 COLORREF background);
