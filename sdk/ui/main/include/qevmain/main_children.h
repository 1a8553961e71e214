// The children of the main meeting window as the window sees them: one narrow interface per child
// kind, made through a creator that the subsystem owning the real class registers by kind at SDK
// start. Without a creator the window's member stays null and every use skips it.
//
// Threading: SetChildCreator at start-up on the UI thread; creation on the UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class qevMeetingMainWidget;
struct MemberInfo;
struct qevDocumentInfo;
namespace orvortc {
struct MeetingMediaStats;
}

namespace qev::mainui {

// Every child: a kit window the main window owns and destroys with DestroyAndDeleteWindow. The
// creator makes the object; the main window creates its native window with the parent, window
// name and styles of its kind.
class qevMainChild {
 public:
  virtual ~qevMainChild() = default;
  virtual HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) = 0;
  virtual HWND GetHWND() const = 0;
};

// The top menu bar.
class qevMenuUIToolbarApi : public qevMainChild {
 public:
  virtual void SetPosition(const RECT& rc) = 0;
  virtual void UpdateMeetingTitle(const std::string& utf8Topic) = 0;
  // Enables the layout button for a member count.
  virtual void UpdateLayoutButtonEnabled(int memberCount) = 0;
  // Re-reads the meeting record into the meeting-information label.
  virtual void RefreshMeetingInfo() = 0;
  // No member's share is shown any more.
  virtual void OnShareHidden() = 0;
  // A member's share is being watched.
  virtual void OnWatchShareStarted() = 0;
  // The network button's quality level (0..5).
  virtual void SetNetworkLevel(int level) = 0;
  // Passed on to its open network pop-up: connected or lost look.
  virtual void SetConnectionLook(bool connected) = 0;
  // The engine's statistics, in this order: local, remote, system part.
  virtual void UpdateLocalStats(const orvortc::MeetingMediaStats& stats) = 0;
  virtual void UpdateRemoteStats(const orvortc::MeetingMediaStats& stats) = 0;
  virtual void UpdateSystemStats(const orvortc::MeetingMediaStats& stats) = 0;
  virtual void ShowBanner(const std::wstring& text) = 0;
  virtual void StopBanner() = 0;
};

// The transparent overlay over the gallery video frame.
class qevVideoShadeFrameApi : public qevMainChild {
 public:
  virtual void AdjustPosition(const RECT& rc) = 0;
};

// The gallery video frame.
class qevVideoViewFrameApi : public qevMainChild {
 public:
  // Keeps the overlay (null takes it back) and makes the frame's strip buttons.
  virtual void SetShadeFrame(qevVideoShadeFrameApi* shader) = 0;
  virtual HWND GetVideoHWND() = 0;
  // The rectangle the frame last stored for itself.
  virtual RECT GetVideoViewRect() = 0;
  virtual void SetVideoRegion(const RECT& rc) = 0;
  // Re-places the frame's floating pop-ups (turn buttons, whiteboard zoom tool, floating view)
  // after the main window moved or was laid out.
  virtual void OnMainWindowMoved() {}
  // Stops the local video it shows and hides its floating views.
  virtual void OnPrepareExitMeeting() = 0;
  // Releases its tiles and views at the end of the meeting.
  virtual void ClearGallery() = 0;
  // 0 speaker, 1 gallery, 2 picture in picture, 3 advanced.
  virtual int GetCurrentVideoModel() = 0;
  // Makes a member's video the big picture (0: none).
  virtual void SelectBigPicture(uint64_t userId) = 0;
  // Starts the local camera into the self tile; true on success.
  virtual bool StartSelfVideoStream(uint64_t selfId) = 0;
  virtual void StopSelfVideoStream(uint64_t selfId, int streamId) = 0;
  // Switches the view mode (0 speaker, 1 gallery, 2 picture in picture, 3 advanced).
  virtual void ExchangeVideoViewMode(int mode, bool a, bool b, bool c) = 0;
  virtual void PauseSubscribe(int flag) = 0;
  virtual void ResumeSubscribe(bool flag) = 0;
  // The view-share menu's option for the received share; then lays itself out in `rc`.
  virtual void ApplyShareViewOption(int option, const RECT& rc) = 0;
  // Ignores an unchanged count; re-lays the gallery in gallery mode.
  virtual void SetTilesPerPage(int count) = 0;
  // The host's unified layout (seven texts as the service sent them).
  virtual void ApplyUnifiedLayout(const std::vector<std::string>& texts) = 0;
  virtual void SetDoubleScreen(bool enable) = 0;
  // Lays the gallery out again (true: at once).
  virtual void Relayout(bool now) = 0;
  virtual void OnCancelUnifiedLayout(int mode) = 0;
};

// The bottom toolbar, or its sharing variant.
class qevMeetingUIToolbarApi : public qevMainChild {
 public:
  virtual void UpdateMicLevel(int level) = 0;
  virtual HWND GetShareToolbarHwnd() = 0;
  virtual void UpdatePosition(const RECT& rc) = 0;
  virtual void SetToolbarVisbile(bool visible) = 0;
  virtual void StopSelfShare() = 0;
  // Ends the local share as the stop button does (the engine could not start it).
  virtual void StopShare() = 0;
  // The unread-chat mark (0 clears it).
  virtual void SetUnreadChatCount(int count) = 0;
  // Pressed state of the member button.
  virtual void SetMemberButtonState(bool pressed) = 0;
  // The share bar in its compact projection form (true) or its full form.
  virtual void SetShareBarMode(bool projection) = 0;
  virtual void SetInvitePermission(int permission) = 0;
  virtual void UpdateHandButton(uint64_t userId, bool handup) = 0;
  virtual void UpdateParticipantCount(int count) = 0;
  virtual void OnHostChanged(uint64_t newHost) = 0;
  // (1, 0) shows the speaker as muted.
  virtual void DoSetSoundState(int state, int flag) = 0;
  // Stores the muted state of the local microphone and shows it.
  virtual void SetMicMuted(bool muted) = 0;
  // Kind 0 microphone, 2 camera.
  virtual void UpdateButtonState(int kind, bool muted) = 0;
  // Apply a changed local state when it differs from the shown one.
  virtual void OnAudioStateChanged(bool muted, int flag) = 0;
  virtual void OnVideoStateChanged(bool muted, int flag) = 0;
  // Creates its "toolbar menu" window.
  virtual void InitMoreMenu() = 0;
  // Takes over the state of the toolbar it replaces.
  virtual void SyncFrom(qevMeetingUIToolbarApi* other) = 0;
};

// The speaker tip over the video.
class qevSpeakerTipsApi : public qevMainChild {
 public:
  virtual void UpdatePosition() = 0;
  virtual uint64_t GetSpeakerUserId() = 0;
  // 0: nobody.
  virtual void SetSpeaker(uint64_t userId) = 0;
};

// The member and chat panel (docked or floating).
class qevParticipateListApi : public qevMainChild {
 public:
  virtual bool IsOpen() = 0;
  // Hands the meeting id to the media engine.
  virtual void RefreshMeetingId() = 0;
  virtual void ShowMemberPage() = 0;
  virtual void ShowChatPage() = 0;
  virtual void UpdatePosition() = 0;
  virtual void OnUserJoined(const MemberInfo& member) = 0;
  virtual void OnUserStatusChanged(const MemberInfo& member) = 0;
  virtual void OnUserRemoved(uint64_t userId) = 0;
  // The UTF-8 name shown in the member's row; empty without a row.
  virtual std::string GetUserName(uint64_t userId) = 0;
  // Inserts what the panel queued until the member list was complete.
  virtual void FlushIncomingChat() = 0;
  virtual void UpdateUserAudioStates(uint64_t userId, bool open) = 0;
  virtual void UpdateUserVideoStates(uint64_t userId, bool open) = 0;
  // Waiting room (the host's part of the panel).
  virtual void AddWaitingMember(bool notify, uint64_t userId, const std::string& utf8Name, int64_t joinTime,
                                int state) = 0;
  virtual void RemoveWaitingMember(uint64_t userId) = 0;
  virtual void ShowWaitingRoomTab(bool show, bool reload) = 0;
  virtual void OnShowSearchWaitingroomList(const std::string& json) = 0;
  // Its open page: 0 member page, 1 chat page; -1 when closed.
  virtual int GetOpenPage() = 0;
  // Opens the panel on a page (0 member page, 1 chat page).
  virtual void SwitchPage(int page) = 0;
  // Floating (true) as a free window, or docked at the main window's right edge.
  virtual void SetFloat(bool floating, bool extendMain) = 0;
  // The panel shows its member page and its chat page at once.
  virtual bool ShowsBothPages() = 0;
  // Private chat with a member.
  virtual void SetPrivateChatTarget(const std::string& utf8Name, uint64_t userId) = 0;
  virtual int GetChatPermission() = 0;
  virtual void SetChatPermission(int permission) = 0;
  virtual void UpdateHandState(uint64_t userId, bool handup) = 0;
  // Marks of the speaker-view and the focus member.
  virtual void SetSpeakerViewMark(uint64_t userId, bool on) = 0;
  virtual void SetFocusMark(uint64_t userId, bool on) = 0;
  virtual void OnCheckSensitiveWordsResult(const std::string& item, int result, const std::string& text) = 0;
  // A chat message now, or kept until the member list is complete.
  virtual void AddChatMessage(int64_t a, int64_t b, const std::string& text) = 0;
  virtual void QueueChatMessage(int64_t a, int64_t b, const std::string& text) = 0;
  // The member page's raised-hands list.
  virtual void ShowRaisedHands() = 0;
};

// A vote notice list (started votes or published results).
class qevVoteListApi : public qevMainChild {
 public:
  virtual void UpdatePosition() = 0;
  // The vote's JSON text.
  virtual void AddEntry(const std::string& voteJson) = 0;
};

// The share viewer's toolbar in the title bar.
class qevShareViewerToolBarApi : public qevMainChild {
 public:
  virtual void AdjustPosition() = 0;
  // true: the big-video button shown as selected.
  virtual void SetBigVideoMode(bool selected) = 0;
  // Annotation off and the button's text back to its start.
  virtual void ResetAnnotationButton() = 0;
  virtual void UpdateAnnotationButton() = 0;
};

// The compact video window shown while the main window is minimised.
class qevMinVideoFrameApi : public qevMainChild {
 public:
  virtual void SetStyle(int showMode) = 0;
  // To the top right of the owner's monitor work area.
  virtual void PlaceTopRight() = 0;
};

// The speaker list.
class qevSpeakerManListApi : public qevMainChild {
 public:
  virtual void UpdatePosition() = 0;
  virtual void SetRaisedHand(uint64_t userId, bool raised) = 0;
};

// The presentation watcher: follows a presentation program's window while it is shared.
class qevPresentationWatcherApi {
 public:
  virtual ~qevPresentationWatcherApi() = default;
  virtual void Start(intptr_t window, int intervalMs, int timeoutMs) = 0;
  virtual void Stop() = 0;
};
void SetPresentationWatcherCreator(std::function<qevPresentationWatcherApi*(qevMeetingMainWidget*)> creator);
qevPresentationWatcherApi* CreatePresentationWatcher(qevMeetingMainWidget* main);

// The share-source chooser.
class qevShareSelectWidgetApi : public qevMainChild {
 public:
  // 1: a share-only (projection) meeting.
  virtual void SetStandaloneMode(int mode) = 0;
  virtual void ShowWindows(int kind) = 0;
  // 1: the chooser starts a wireless projection.
  virtual void SetProjectionMode(int mode) = 0;
  // utf8Text in the chooser's toast control for ms milliseconds; nothing while it is hidden.
  virtual void ShowToast(const std::string& utf8Text, int ms) = 0;
  // Shares the opened document's program at once: its window for an online document (type 4),
  // else its process; the chooser keeps the record as the share's document.
  virtual void ShareDocumentSource(const std::shared_ptr<qevDocumentInfo>& document, DWORD processId,
                                   HWND window) = 0;
};

// A tabbed video list (the picture-in-picture strip).
class qevTabVideoFrameApi : public qevMainChild {
 public:
  virtual void SetPipMode(bool pip) = 0;
  virtual void SetStyle(int style, bool relayout) = 0;
  virtual int GetStyle() = 0;
  // Over the main window's video region.
  virtual void UpdatePosition() = 0;
  virtual bool IsTabFrameShown() = 0;
  // true hides the list and its overlay; false lays it out again and places it.
  virtual void ShowTabFrame(bool hide) = 0;
};

// The meeting documents window.
class qevDocumentWndApi : public qevMainChild {};

// Kinds a creator may be registered for.
enum class ChildKind {
  kMenuBar,
  kVideoViewFrame,
  kVideoShadeFrame,
  kMeetingToolbar,
  kSpeakerTips,
  kParticipateList,
  kSecondParticipateList,
  kChatList,
  kDocumentWnd,
  kLaunchVoteList,
  kPublishVoteList,
  kShareViewerToolBar,
  kMinVideoFrame,
  kSpeakerManList,
  kShareSelectWidget,
  kTabVideoFrame,
  kCount
};

// What a creator gets: the main window and the page flags of a panel (member/chat page, second
// panel).
struct ChildContext {
  qevMeetingMainWidget* main = nullptr;
  int flag1 = 0;
  int flag2 = 0;
};

// A creator returns a new object of the kind's interface (as qevMainChild), or null.
using ChildCreator = std::function<qevMainChild*(const ChildContext&)>;

void SetChildCreator(ChildKind kind, ChildCreator creator);
// The whiteboard window (a process-wide window of its own subsystem), null when there is none.
void SetWhiteboardWindowGetter(std::function<HWND()> getter);
HWND GetWhiteboardWindow();
void ClearChildCreators();
qevMainChild* CreateChild(ChildKind kind, const ChildContext& ctx);

}  // namespace qev::mainui
