// The offscreen render: a hidden transparent window on a message thread of its own carries the GL
// context; each pull makes it current on the pulling thread, draws the controller's view into a
// framebuffer of the pulled size and copies the pixels out top row first.
//
// Threading: no lock of its own. Pulls, setController, setWhiteboardViewSize and the destructor
// must not overlap; `dirty` is set from any thread by the controller's render requests.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "quira/IQuiraWbRender.h"
#include "quira/QuiraGLContextWin.h"
#include "quira/QuiraMsgThread.h"

namespace quira {

class QzGLShader;

class CQuiraWbGLExtRenderWin : public IQuiraWbExternalRender {
public:
  CQuiraWbGLExtRenderWin() = default;
  ~CQuiraWbGLExtRenderWin() override;

  int setController(const std::shared_ptr<IQuiraWbController>& controller) override;
  int setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) override;
  void setWhiteboardId(const std::string&) override {}
  void setWhiteboardViewSize(int width, int height) override;
  void setInitVision(int, int) override {}
  void setUIResponse(bool) override {}
  void setOpaque(bool) override {}
  void setWindowPos(const float*) override {}
  void setCursorPosSync(bool) override {}
  void setUIEventForward(bool) override {}
  int redraw() override { return -7; }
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
  int onPullRenderData(const QuiraWbDecoderFrameDesc& desc, std::uint8_t* buffer, std::size_t* length) override;
  virtual int initialize(IQuiraWbRender::Callback* sink);

  // For the tests.
  HWND window() const { return hWnd4Render_; }
  std::uint32_t framebuffer() const { return framebuffer_; }
  bool dirty() const { return dirty_; }
  int width() const { return width_; }
  int height() const { return height_; }

private:
  bool createTransparentWindow();
  bool initGLContext();
  void destroyTransparentWindow();
  void uninitialize();
  bool drawFrame(std::uint8_t* buffer, int w, int h, std::size_t stride);

  IQuiraWbRender::Callback* sink_ = nullptr;
  std::shared_ptr<IQuiraWbController> controller_;
  HWND hWnd4Render_ = nullptr;
  HDC deviceContext_ = nullptr;
  int width_ = 1280;
  int height_ = 720;
  QuiraGLContextWin glContext_;
  std::unique_ptr<QzGLShader> shader_;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t renderbuffers_[2] = {0, 0};
  std::vector<std::uint8_t> pixelBuffer_;
  std::unique_ptr<QuiraMsgThread> msgThread_;
  std::atomic<bool> dirty_{true};
};

}  // namespace quira
