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

// Every child: a kit window the main window owns and destroys with DestroyAndDeleteWindow.
class qevMainChild {
 public:
  virtual ~qevMainChild() = default;
  virtual HWND GetHWND() const = 0;
};

// The transparent overlay over the gallery video frame.
class qevVideoShadeFrameApi : public qevMainChild {};

// The gallery video frame.
class qevVideoViewFrameApi : public qevMainChild {
 public:
  // Keeps the overlay (null takes it back) and makes the frame's strip buttons.
  virtual void OnSpeakerStripButton(qevVideoShadeFrameApi* shader) = 0;
  virtual HWND GetVideoHWND() = 0;
  // The rectangle the frame last stored for itself.
  virtual RECT GetVideoViewRect() = 0;
};

// The bottom toolbar, or its sharing variant.
class qevMeetingUIToolbarApi : public qevMainChild {
 public:
  virtual void SetMicLevel(int level) = 0;
  virtual HWND GetShareToolbarHwnd() = 0;
};

// The member and chat panel (docked or floating).
class qevParticipateListApi : public qevMainChild {
 public:
  virtual bool IsOpen() = 0;
  // Hands the meeting id to the media engine.
  virtual void RefreshMeetingId() = 0;
};

// Kinds a creator may be registered for.
enum class ChildKind {
  kTitleBar,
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

// What a creator gets: the main window, the parent handle and, for the title bar, the title.
struct ChildContext {
  qevMeetingMainWidget* main = nullptr;
  HWND parent = nullptr;
  std::wstring title;
};

// A creator returns an object of the kind's interface (as qevMainChild) whose native window it
// has created, or null.
using ChildCreator = std::function<qevMainChild*(const ChildContext&)>;

void SetChildCreator(ChildKind kind, ChildCreator creator);
void ClearChildCreators();
qevMainChild* CreateChild(ChildKind kind, const ChildContext& ctx);

}  // namespace qev::mainui
