// What the compact window, the tabbed frames, the speaker tip and the raised-hands list ask of the
// main meeting window. The creators registered at SDK start answer it from qevMeetingMainWidget;
// tests answer it themselves.
//
// Threading: UI thread only.
#pragma once

#include <windows.h>

#include <memory>

#include <qevframe/frame_hooks.h>

class qevMemberListInfo;

class qevTilesHost {
 public:
  virtual ~qevTilesHost() = default;
  // The main window as the overlays see it.
  virtual IQevMainWindow* GetMainWindow() = 0;
  virtual HWND GetMainHwnd() = 0;
  // May be empty.
  virtual std::shared_ptr<qevMemberListInfo> GetMemberListInfo() = 0;
  // The video region (below the two top bars) in screen coordinates.
  virtual RECT GetVideoRegionRect() = 0;
  // The client rectangle the video frame stored for itself (its top is 0).
  virtual RECT GetVideoFrameClientRect() = 0;
  virtual HWND GetVideoViewHwnd() = 0;
  // The main window was maximised (kept while it is minimised).
  virtual bool IsMaximized() = 0;
  // Shows or hides the member panel's raised-hands list.
  virtual void onDoShowhandupList() = 0;
};
