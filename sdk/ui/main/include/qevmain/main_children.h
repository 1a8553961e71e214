// The children of the main meeting window as the window sees them: one narrow interface per child
// kind, made through a creator that the subsystem owning the real class registers by kind at SDK
// start. Without a creator the window's member stays null and every use skips it.
//
// Threading: SetChildCreator at start-up on the UI thread; creation on the UI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class qevMeetingMainWidget;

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
  virtual void UpdatePosition(const RECT& rc) = 0;
  virtual void SetMeetingTopic(const std::string& utf8Topic) = 0;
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
  virtual void OnSpeakerStripButton(qevVideoShadeFrameApi* shader) = 0;
  virtual HWND GetVideoHWND() = 0;
  // The rectangle the frame last stored for itself.
  virtual RECT GetVideoViewRect() = 0;
  virtual void UpdatePosition(const RECT& rc) = 0;
  // Stops the local video it shows and hides its floating views.
  virtual void ResetForLeave() = 0;
  // Releases its tiles and views at the end of the meeting.
  virtual void OnMeetingEnd() = 0;
};

// The bottom toolbar, or its sharing variant.
class qevMeetingUIToolbarApi : public qevMainChild {
 public:
  virtual void SetMicLevel(int level) = 0;
  virtual HWND GetShareToolbarHwnd() = 0;
  virtual void UpdatePosition(const RECT& rc) = 0;
  virtual void SetToolbarVisbile(bool visible) = 0;
  virtual void StopSelfShare() = 0;
};

// The speaker tip over the video.
class qevSpeakerTipsApi : public qevMainChild {
 public:
  virtual void UpdatePosition() = 0;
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
void ClearChildCreators();
qevMainChild* CreateChild(ChildKind kind, const ChildContext& ctx);

}  // namespace qev::mainui
