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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "quira/CQuiraLabelViewWin.h"
#include "quira/CQuiraLaserViewWin.h"
#include "quira/CQuiraMediaPlayerViewWin.h"
#include "quira/CQuiraPdfViewWin.h"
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
  // Media shapes of the page that hold a view (a window and a player of its own): the first ones in
  // the page's draw order. Pages carry one clip or a few; a member who fills a page with media
  // shapes makes no more players than this.
  static constexpr std::size_t kMaxMediaViews = 16;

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
  // The view registry. A media view's report (overlay thread): playing flag, position in
  // milliseconds, loop flag; handed to the external controller, which passes it on.
  void onPlayerStatusUpdated(const std::string& key, std::int64_t playing, std::int64_t positionMs,
                             int loop) override;
  // The rest post a task to the overlay thread and do nothing without one. The media shape's status
  // changed (the shape, as an IQzShapeObj).
  void updatePlayerStatus(const std::shared_ptr<void>& shape) override;
  // Makes or re-fits the PDF view of a document (a QuiraPdfFile).
  void openPdfView(const std::string& id, const std::shared_ptr<void>& document) override;
  void closePdfView(const std::string& id) override;
  void showPdfView(const std::string& id) override;
  void hidePdfView(const std::string& id) override;
  // Folder, "/whiteboard_snapshot_", the id, ".bmp".
  void snapshotPdfView(const std::string& id, int documentImage, const std::string& folder) override;
  // Folder, "/whiteboard_bg_", the id, "_", the page, ".bmp".
  void savePdfBackground(const std::string& id, int page, const std::string& folder) override;

  // A shape's view key: the two numbers of its id in decimal joined by "+".
  static std::string makeViewKey(const IQzShapeObj& shape);
  // The id as a file name part: separators, ":" and ".." replaced, so no name leaves its folder.
  static std::string fileNameOfId(const std::string& id);
  static std::string snapshotPath(const std::string& folder, const std::string& id);
  static std::string backgroundPath(const std::string& folder, const std::string& id, int page);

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
  // Views by key (overlay thread only), null without one.
  CQuiraLabelViewWin* labelView(std::uint64_t id) const;
  std::size_t labelViewCount() const { return labelViews_.size(); }
  CQuiraMediaPlayerViewWin* mediaView(const std::string& key) const;
  std::size_t mediaViewCount() const { return mediaViews_.size(); }
  CQuiraLaserViewWin* laserView(const std::string& key) const;
  std::size_t laserViewCount() const { return laserViews_.size(); }
  CQuiraPdfViewWin* pdfView(const std::string& id) const;
  std::size_t pdfViewCount() const { return pdfViews_.size(); }
  // The media views' poll (the overlay thread's 3000 ms tick).
  void pollMediaViews();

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
  void syncMediaViews(const std::vector<IQzShapeObjPtr>& shapes);
  void syncLaserViews();
  void refitPdfViews();
  void refreshPdfViews();
  bool wheelOverPdf(int notches);
  std::string mediaFolder() const;
  // Posts to a live overlay thread; false without one.
  bool postTask(std::function<void()> task);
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
  // The view tables: used on the overlay thread; the media, laser and PDF tables under their locks,
  // never two at once.
  std::map<std::string, std::shared_ptr<CQuiraMediaPlayerViewWin>> mediaViews_;
  std::size_t mediaShapesOverBound_ = 0;  // media shapes of the page when views were last refused
  std::map<std::string, std::shared_ptr<CQuiraLaserViewWin>> laserViews_;
  std::map<std::uint64_t, std::shared_ptr<CQuiraLabelViewWin>> labelViews_;
  std::map<std::string, std::shared_ptr<CQuiraPdfViewWin>> pdfViews_;
  mutable std::mutex mediaLock_;
  mutable std::mutex laserLock_;
  mutable std::mutex pdfLock_;
};

// Makes the overlay render and the selection manager the window renders' editing side
// (setQuiraWbOverlayFactory): from then on createQuiraWbRender gives overlays.
void installQuiraWbOverlay();

}  // namespace quira
