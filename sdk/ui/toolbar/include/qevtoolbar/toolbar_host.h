// What the toolbars ask of their owner, the main meeting window, and the narrow face of the sharer's
// toolbar that this library drives. The sharer's toolbar lives in the share library (sdk/ui/share),
// built on this one: it registers its creator here; without one no sharer's toolbar is made.
//
// Threading: UI thread only.
#pragma once

#include <windows.h>

#include <qevframe/frame_hooks.h>
#include <qevsdk/common_info.h>

#include <functional>
#include <memory>
#include <vector>

class qevMeetingMainWidget;
class qevMemberListInfo;
struct ShareSourceInfo;

class qevToolbarHost {
 public:
  virtual ~qevToolbarHost() = default;
  virtual IQevMainWindow* GetMainWindow() = 0;
  virtual HWND GetHwnd() = 0;
  // The owner's region less a docked side panel (screen, or client coordinates).
  virtual void GetClientRect(RECT& rc, bool clientCoordinates) = 0;
  virtual RECT GetSizeBox() = 0;
  virtual void ShowEndMeetingWidget(bool show) = 0;
  virtual std::shared_ptr<qevMemberListInfo> GetMemberListInfo() = 0;
  virtual HWND GetVideoViewHwnd() = 0;
  // The local hand and the microphone request that came with it.
  virtual bool IsHandRaised() = 0;
  virtual int GetHandState() = 0;
  virtual void ClearHandState() = 0;
  virtual std::vector<MediaDeviceInfo> EnumAudioDevices() = 0;
  virtual std::vector<MediaDeviceInfo> EnumLounderDevices() = 0;
  virtual std::vector<MediaDeviceInfo> EnumVideoDevices() = 0;
  virtual bool StartSelfVideo() = 0;
  virtual void StopSelfVideo() = 0;
  virtual void ShowAudioFaultFeedback() = 0;
  // The member and chat toggles of the panel, and a page of the shown member panel (1 raised
  // hands, 2 waiting room).
  virtual void onDoShowParticipateList() = 0;
  virtual void onDoShowChatWnd() = 0;
  virtual void ShowPanelTab(int page) = 0;
  // Hands the invite on to the SDK's host.
  virtual void ShowInvite(HWND parent, const RECT& rc, const std::wstring& text) = 0;
  // Switches the video layout (0 speaker, 1 gallery, 2 picture in picture); false when refused.
  virtual bool doExchangeVideoMode(int mode) = 0;
};

std::shared_ptr<qevToolbarHost> MakeToolbarHost(qevMeetingMainWidget* main);

// The sharer's floating toolbar as the main toolbar drives it.
class qevShareUIToolbarApi {
 public:
  virtual ~qevShareUIToolbarApi() = default;
  virtual HWND GetHWND() const = 0;
  virtual void UpdateMicLevel(int level) = 0;
  virtual void OnHostChanged() = 0;
  virtual void UpdateParticipantCount(int count) = 0;
  virtual void DoStopShareDeskTop(bool a, bool b, bool c) = 0;
  virtual void StopSelfShare() = 0;
  virtual void ShowCompactLayout() = 0;
  virtual void ShowFullLayout() = 0;
};

namespace qev::toolbar {

struct ToolbarHooks {
  // Makes (and creates and shows the window of) the sharer's toolbar for a started share with the
  // member count; unset: no sharer's toolbar is made.
  std::function<qevShareUIToolbarApi*(qevToolbarHost* owner, const ShareSourceInfo* source, int memberCount)>
      createShareToolbar;
  // Number of the meeting's documents; unset: 0.
  std::function<int()> documentCount;
  // Seconds since the epoch for local-time stamps; unset: the system's.
  std::function<time_t()> wallClock;
};

void SetToolbarHooks(ToolbarHooks hooks);
const ToolbarHooks& GetToolbarHooks();
time_t WallNow();

}  // namespace qev::toolbar
