// What the frame's windows call upward, declared narrowly so that the frame includes none of the
// layers built on it: the main meeting window, the service layer's controllers, the media engine
// wrapper, and the controls and windows the libraries built on it make. The SDK sets the hooks at start;
// an unset hook answers "none" (a null object), and the window skips the step as it does for a
// missing service.
//
// Threading: SetFrameHooks at start-up on the UI thread; everything else on the UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <UIlib.h>

class qevMemberListInfo;
class qevNetWorkStatistics;
struct MemberInfo;

// The main meeting window as the frame sees it. 132097 answers a pointer to this interface.
class IQevMainWindow {
 public:
  virtual HWND GetMainHwnd() = 0;
  virtual std::shared_ptr<qevMemberListInfo> GetMemberListInfo() = 0;
  virtual HWND GetVideoViewHwnd() = 0;
  virtual HWND GetShareToolbarHwnd() = 0;
  virtual RECT GetVideoRegionRect() = 0;
  // The statistics window, made on demand when `create` is set.
  virtual qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool create) = 0;
  // The leave / end meeting dialog (overlays refuse a stray close with it) and the window's resize
  // border; the main window's own operations of these names answer.
  virtual void ShowEndMeetingWidget(bool) {}
  virtual RECT GetSizeBox() { return RECT{0, 0, 0, 0}; }

 protected:
  ~IQevMainWindow() = default;
};

namespace qev::frame {

// The service layer's operations the frame calls, under the names their owners give them.
class MemberControl {
 public:
  virtual int SetHost(uint64_t userId) = 0;
  virtual int HandUp(bool raise) = 0;
  virtual int RemoveMember(uint64_t userId, bool blacklist) = 0;
  virtual int CleanHandUp(uint64_t userId, bool reject) = 0;
  virtual int CleanWaitingRoom(int first, int second) = 0;

 protected:
  ~MemberControl() = default;
};

class MeetingServiceControl {
 public:
  virtual void SetOpenMicBySelf(bool on) = 0;
  virtual int UploadSettings() = 0;
  virtual int CleanShareMedia() = 0;
  virtual int CloseWaitingRoom(int operation) = 0;
  // The meeting countdown: action "create" or "extend", countType "down", scope "all" or "host".
  virtual int SetCountdown(const std::string& action, const std::string& countType, int32_t minutes,
                           const std::string& scope) = 0;
  virtual int CleanCountdown() = 0;

 protected:
  ~MeetingServiceControl() = default;
};

// Cloud recording requests of the meeting engine (the outcome comes back as a record-status event).
class RecordControl {
 public:
  virtual int StartRecord() = 0;
  virtual int StopRecord() = 0;

 protected:
  ~RecordControl() = default;
};

class AudioControl {
 public:
  virtual int MuteAllAudioStreams() = 0;

 protected:
  ~AudioControl() = default;
};

class VideoControl {
 public:
  virtual int SetFocusLayout(uint64_t userId) = 0;
  virtual int SetSpeakerLayOut(uint64_t userId, bool flag) = 0;
  virtual int CancelSpeakerLayout(uint64_t userId) = 0;
  virtual int CancelFocusLayout(uint64_t userId) = 0;

 protected:
  ~VideoControl() = default;
};

class BroadcastControl {
 public:
  virtual int BroadcastMessage(const std::string& text) = 0;

 protected:
  ~BroadcastControl() = default;
};

// The feedback record the engine wrapper hands to the meeting core.
struct FeedbackRecord {
  int32_t kind = 0;
  std::string product;
  std::string description;  // UTF-8
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t flag = 0;
};

class MediaEngineControl {
 public:
  virtual int startAudioDump(const std::string& path) = 0;
  virtual int stopAudioDump() = 0;
  virtual bool sendFeedback(const FeedbackRecord& record) = 0;

 protected:
  ~MediaEngineControl() = default;
};

// The video gallery's member menu as the overlay base drives it.
class MemberMenuApi {
 public:
  virtual HWND GetMenuHwnd() = 0;
  virtual void SetMenuMode(int mode) = 0;  // 1: a video tile's menu
  virtual void SetAnchorRect(const RECT& rc) = 0;
  virtual void SetUserId(uint64_t userId) = 0;
  virtual void SetTerminalType(const std::string& type) = 0;
  virtual void SetTerminalModel(const std::string& model) = 0;
  virtual void BuildMenuItems() = 0;
  virtual void RestartTimer(int ms) = 0;
  virtual void Destroy() = 0;  // destroys the window and deletes the object

 protected:
  ~MemberMenuApi() = default;
};

struct FrameHooks {
  std::function<MemberControl*()> memberController;
  std::function<MeetingServiceControl*()> meetingService;
  std::function<AudioControl*()> audioController;
  std::function<RecordControl*()> recordControl;
  std::function<VideoControl*()> videoController;
  std::function<BroadcastControl*()> broadcastService;
  std::function<MediaEngineControl*()> mediaEngine;  // unset: OrvoMeetEngine itself
  // Controls of the libraries built on the frame by class name ("VideoShadeItem", "ShadeAudioButton",
  // "UserShareStateImg", "MemberListSearchEdit"); null for a name it does not make.
  std::function<DuiLib::CControlUI*(const std::wstring& className)> createControl;
  // The member menu window of an overlay (created with the overlay as parent).
  std::function<MemberMenuApi*(HWND overlay)> createMemberMenu;
};

void SetFrameHooks(FrameHooks hooks);
const FrameHooks& GetFrameHooks();

MemberControl* GetMemberController();
MeetingServiceControl* GetMeetingService();
AudioControl* GetAudioController();
RecordControl* GetRecordControl();
VideoControl* GetVideoController();
BroadcastControl* GetBroadcastService();
MediaEngineControl* GetMediaEngine();
DuiLib::CControlUI* CreateHookedControl(const std::wstring& className);

// 132097: the main meeting window, or null when none answers.
IQevMainWindow* AskMainWindow();
// 132213: the main window's member record of `userId`, or null.
MemberInfo* AskMember(uint64_t userId);

// Language text `id` filled with the arguments only when its conversions match them in number;
// otherwise the text as it stands.
std::wstring LangText(int id);
std::wstring FormatLang(int id, const std::vector<std::variant<int64_t, uint64_t, double, std::wstring>>& args);

}  // namespace qev::frame
