// The interface of the engine's renders, and the external render that the host pulls frames from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "windows.h"

namespace quira {

class IQuiraWbController;
class IQuiraWbExternalController;

struct QuiraWbDecoderFrameDesc {
  std::int32_t format = 4;  // 4: RGBA, bytes R, G, B, A
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
};

class IQuiraWbRender {
public:
  // Window events of the renders (the external render raises none).
  class Callback {
  public:
    virtual void onRenderWindowCreated(HWND) {}
    virtual void onRenderWindowDestroyed(HWND) {}
    virtual void onMessageWindowCreated(HWND) {}
    virtual void onMessageWindowDestroyed(HWND) {}
    virtual void onRenderEventE(HWND) {}
    virtual ~Callback() = default;
  };

  virtual int setController(const std::shared_ptr<IQuiraWbController>& controller) = 0;
  virtual int setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) = 0;
  virtual void setWhiteboardId(const std::string& id) = 0;
  virtual void setWhiteboardViewSize(int width, int height) = 0;
  virtual void setInitVision(int width, int height) = 0;
  virtual void setUIResponse(bool on) = 0;
  virtual void setOpaque(bool on) = 0;
  virtual void setWindowPos(const float rect[4]) = 0;
  virtual void setCursorPosSync(bool on) = 0;
  virtual void setUIEventForward(bool on) = 0;
  virtual int redraw() = 0;
  virtual int addFilterWindow(HWND hwnd) = 0;
  virtual int removeFilterWindow(HWND hwnd) = 0;
  virtual void onPlayerStatusUpdated(const std::string& id, std::int64_t a, std::int64_t b, int state) = 0;
  virtual void updatePlayerStatus(const std::shared_ptr<void>& media) = 0;
  virtual void openPdfView(const std::string& key, const std::shared_ptr<void>& doc) = 0;
  virtual void closePdfView(const std::string& key) = 0;
  virtual void showPdfView(const std::string& key) = 0;
  virtual void hidePdfView(const std::string& key) = 0;
  virtual void snapshotPdfView(const std::string& key, int page, const std::string& path) = 0;
  virtual void savePdfBackground(const std::string& key, int page, const std::string& path) = 0;
  virtual ~IQuiraWbRender() = default;
};

class IQuiraWbExternalRender : public IQuiraWbRender {
public:
  // 0 frame written, 1 nothing changed, -2 draw failed, -4 bad descriptor, no buffer or too short
  // (the needed length is written back).
  virtual int onPullRenderData(const QuiraWbDecoderFrameDesc& desc, std::uint8_t* buffer, std::size_t* length) = 0;
};

// Null when the render cannot be made or started.
IQuiraWbExternalRender* createQuiraWbExternalRender(IQuiraWbRender::Callback* sink);

}  // namespace quira
