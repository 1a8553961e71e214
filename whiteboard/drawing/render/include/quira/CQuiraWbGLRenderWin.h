// Window renders: the factory pair of the overlay render, and a render that draws a page straight
// into a host window it subclasses (mouse panning and zooming, the selection overlay on top).
//
// The overlay render and the selection manager belong to the editing side; they are reached
// through a seam (setQuiraWbOverlayFactory) so that this side does not depend on it.
// Threading: CQuiraWbGLRenderWin runs on the host window's thread; only the controller's render
// request may come from another thread, and it only posts a message.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "quira/IQuiraWbRender.h"
#include "quira/QuiraGLContextWin.h"

namespace quira {

class QzGLShader;

// The editing side's selection and in-place editing object of one window.
class IQuiraSelectedObjectManager {
public:
  virtual ~IQuiraSelectedObjectManager() = default;
  virtual void attachWindow(HWND hwnd, int mode) = 0;
  virtual void detachWindow() = 0;
  // Drops the edited object and the selection.
  virtual void onWindowDestroyed() = 0;
  virtual void setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) = 0;
  virtual void setUserRole(std::uint32_t role) = 0;
  virtual void clearSelection() = 0;
  virtual void onMouseMove(int x, int y) = 0;
  virtual void onLButtonDown(int x, int y) = 0;
  virtual void onLButtonUp(int x, int y) = 0;
  virtual void onLButtonDblClk(int x, int y) = 0;
  virtual void onPaint(HDC dc) = 0;
  virtual void onEraseBackground(HDC dc) = 0;
  virtual void onSetCursor(HWND hwnd, int hitTest, int message, bool& handled) = 0;
  virtual void onSelectManagerMessage(HWND hwnd, WPARAM wParam, LPARAM lParam) = 0;
};

// The overlay render: a window render with its own layered window over the host.
class IQuiraWbTransRender : public IQuiraWbRender {
public:
  virtual int initialize(HWND host, Callback* sink) = 0;
};

struct QuiraWbOverlayFactory {
  std::function<IQuiraWbTransRender*()> createTransRender;
  std::function<std::shared_ptr<IQuiraSelectedObjectManager>()> createSelectedObjectManager;
  // Clears the external controller's observer (its setCallback with null).
  std::function<void(const std::shared_ptr<IQuiraWbExternalController>&)> clearObserver;
};
void setQuiraWbOverlayFactory(QuiraWbOverlayFactory factory);

// The overlay render on the host window, initialised; null (logged) when it cannot be made.
IQuiraWbRender* createQuiraWbRender(HWND host, bool opaque, IQuiraWbRender::Callback* sink);
// Always 0; the pointer is null afterwards.
int destroyQuiraWbRender(IQuiraWbRender** render);

constexpr UINT QUIRA_WB_MSG_RENDER = 9105;  // wParam 0 update, 1 draw now, 2 clear the selection
constexpr UINT QUIRA_WB_MSG_SELECT_MANAGER = 9106;

class CQuiraWbGLRenderWin : public IQuiraWbRender {
public:
  CQuiraWbGLRenderWin();
  ~CQuiraWbGLRenderWin() override;

  int setController(const std::shared_ptr<IQuiraWbController>& controller) override;
  int setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) override;
  void setWhiteboardId(const std::string&) override {}
  void setWhiteboardViewSize(int, int) override {}
  void setInitVision(int, int) override {}
  void setUIResponse(bool on) override;
  void setOpaque(bool) override {}
  void setWindowPos(const float[4]) override {}
  void setCursorPosSync(bool) override {}
  void setUIEventForward(bool) override {}
  int redraw() override;
  int addFilterWindow(HWND) override { return -7; }
  int removeFilterWindow(HWND) override { return -7; }
  void onPlayerStatusUpdated(const std::string&, std::int64_t, std::int64_t, int) override {}
  void updatePlayerStatus(const std::shared_ptr<void>&) override {}
  void openPdfView(const std::string&, const std::shared_ptr<void>&) override {}
  void closePdfView(const std::string&) override {}
  void showPdfView(const std::string&) override {}
  void hidePdfView(const std::string&) override {}
  void snapshotPdfView(const std::string&, int, const std::string&) override {}
  void savePdfBackground(const std::string&, int, const std::string&) override {}

  // On the host window's thread: 0, -4 not a window, -2 no GL context.
  int initialize(HWND host, Callback* sink);

  bool uiResponse() const { return uiResponse_; }
  HGLRC glContext() const { return glContext_.context(); }

private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  void drawOn(HDC dc);
  void panLoop(LPARAM lParam);
  void zoomStep(WPARAM wParam, LPARAM lParam);

  HWND host_ = nullptr;
  WNDPROC oldProc_ = nullptr;
  LONG_PTR oldUserData_ = 0;
  bool subclassed_ = false;
  RECT client_{};
  Callback* sink_ = nullptr;
  std::shared_ptr<IQuiraWbController> controller_;
  std::shared_ptr<IQuiraWbExternalController> external_;
  std::shared_ptr<IQuiraSelectedObjectManager> selection_;
  bool uiResponse_ = true;
  QuiraGLContextWin glContext_;
  std::unique_ptr<QzGLShader> shader_;
};

}  // namespace quira
