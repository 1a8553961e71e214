// The on-screen overlay of a live whiteboard or annotation: two borderless layered pop-ups over the
// target's client area (or the primary screen without a target). The render window shows the page
// drawn with OpenGL, its background colour being the colour key; the message window beneath it has
// a constant alpha of 1, so it catches the input that falls through the render window's clear
// pixels (alpha 0 lets it through). Both live on the overlay's own message thread, which also runs
// the painting and the selection manager's mouse handling. The hook manager keeps both on the
// target.
//
// Threading: the setters, the filter-window operations, setWindowPos and the destructor run on the
// caller's thread; everything else on the overlay thread, reached by posted messages or tasks.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "quira/CQuiraLabelViewWin.h"
#include "quira/CQuiraWbGLRenderWin.h"
#include "quira/QuiraGLContextWin.h"
#include "quira/QuiraMsgThread.h"
#include "quira/QzGeometry.h"

class SelectedObjectManager;

namespace quira {

class QzGLShader;

class CQuiraTransGLRenderWin : public IQuiraWbTransRender {
 public:
  static constexpr wchar_t kTransClass[] = L"quira_trans_window_class";
  static constexpr wchar_t kAnnoClass[] = L"quira_anno_window_class";

  CQuiraTransGLRenderWin();
  ~CQuiraTransGLRenderWin() override;

  int setController(const std::shared_ptr<IQuiraWbController>& controller) override;
  int setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) override;
  void setWhiteboardId(const std::string&) override {}
  void setWhiteboardViewSize(int, int) override {}  // the overlay sizes the view from its window
  void setInitVision(int width, int height) override;
  void setUIResponse(bool on) override;
  void setOpaque(bool on) override;
  void setWindowPos(const float rect[4]) override;
  void setCursorPosSync(bool on) override;
  void setUIEventForward(bool on) override { uiEventForward_ = on; }
  // Asks for a paint: -5 without a render window, else 0.
  int redraw() override;
  int addFilterWindow(HWND hwnd) override;
  int removeFilterWindow(HWND hwnd) override;
  // The media and PDF views are not made by this overlay yet: these requests are accepted and have
  // no effect. Cursor labels are shown (label messages of the selection manager).
  void onPlayerStatusUpdated(const std::string&, std::int64_t, std::int64_t, int) override {}
  void updatePlayerStatus(const std::shared_ptr<void>&) override {}
  void openPdfView(const std::string&, const std::shared_ptr<void>&) override {}
  void closePdfView(const std::string&) override {}
  void showPdfView(const std::string&) override {}
  void hidePdfView(const std::string&) override {}
  void snapshotPdfView(const std::string&, int, const std::string&) override {}
  void savePdfBackground(const std::string&, int, const std::string&) override {}

  // -4 for a target that is not a window; else 0 (the windows are made on the overlay thread).
  int initialize(HWND target, Callback* callback) override;

  // For tests and the benchmark.
  HWND renderWindow() const { return hWnd4Render_.load(); }
  HWND messageWindow() const { return hWnd4Msg_.load(); }
  HWND ownerWindow() const { return ownerWnd_; }
  bool opaque() const { return opaque_; }
  RECT clientRect() const { return rect_; }
  HGLRC glContext() const { return glContext_.context(); }
  const std::shared_ptr<SelectedObjectManager>& selectionManager() const { return selection_; }
  QuiraMsgThread* overlayThread() const { return thread_.get(); }
  // Overlays of each kind alive, and overlays holding the hook.
  static int classCount(bool withTarget);
  static int hookCount();
  // Label view of a cursor label id, null without one (overlay thread only).
  CQuiraLabelViewWin* labelView(std::uint64_t id) const;
  std::size_t labelViewCount() const { return labelViews_.size(); }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HookTransWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool createTransparentWindow();
  void destroyTransparentWindow();
  void undoFailedStart();
  int initGLContext();
  void applyViewSize();
  void paint(HWND hwnd);
  void pan(LPARAM lParam);
  void wheel(WPARAM wParam, LPARAM lParam);
  void onRenderMessage(WPARAM code, LPARAM value);
  void setCompositionEnabled(bool enable);
  void forward(UINT msg, WPARAM wParam, LPARAM lParam);
  void onLabelMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void closeAllViews();
  COLORREF colorKey() const;
  const wchar_t* className() const { return hwndBg_ != nullptr ? kTransClass : kAnnoClass; }

  std::atomic<HWND> hWnd4Render_{nullptr};
  std::atomic<HWND> hWnd4Msg_{nullptr};
  LONG_PTR savedRenderUserData_ = 0;
  LONG_PTR savedMsgUserData_ = 0;
  HWND hwndBg_ = nullptr;
  HWND ownerWnd_ = nullptr;
  void* powerNotify_ = nullptr;
  BOOL composition_ = FALSE;
  RECT rect_{0, 0, 0, 0};
  Callback* callback_ = nullptr;
  std::shared_ptr<IQuiraWbController> controller_;
  std::shared_ptr<IQuiraWbExternalController> externalCtr_;
  std::shared_ptr<SelectedObjectManager> selection_;
  std::atomic<bool> uiResponse_{true};
  std::atomic<bool> opaque_{false};
  std::atomic<bool> cursorPosSync_{false};
  std::atomic<bool> uiEventForward_{false};
  QuiraGLContextWin glContext_;
  std::unique_ptr<QzGLShader> shader_;
  float bgColor_[4] = {1.f, 1.f, 1.f, 0.f};
  int visionSize_[2] = {0, 0};
  std::unique_ptr<QuiraMsgThread> thread_;
  // Changed on the caller's thread, read by the start step on the overlay thread.
  std::mutex filterLock_;
  std::vector<HWND> filterWindows_;
  std::map<HWND, LONG_PTR> filterOwners_;
  // What the start step took, so that a failed start gives it back.
  bool countedClass_ = false;
  bool heldHook_ = false;
  bool comStarted_ = false;
  // Overlay thread only.
  std::map<std::uint64_t, std::shared_ptr<CQuiraLabelViewWin>> labelViews_;
};

// Makes the overlay render and the selection manager the window renders' editing side
// (setQuiraWbOverlayFactory): from then on createQuiraWbRender gives overlays.
void installQuiraWbOverlay();

}  // namespace quira
