// The engine's whiteboard of a meeting session.
//
// Threading: operations may be called from any thread; events arrive on the engine's event thread,
// never inside the call that caused them. The object belongs to the engine; callers fetch it afresh
// for every use and never free it.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace orvortc {

struct WhiteboardColor {
  float r, g, b, a;  // 0..1
};

struct WhiteboardStamp {
  const char* stampId;
  const char* imagePath;  // UTF-8
  uint8_t flag;           // always 1
};

struct WhiteboardCanvasSize {
  int32_t width;
  int32_t height;
  uint8_t flag;
};

// Roles of setRoleType.
inline constexpr int kWhiteboardRoleOwner = 0;
inline constexpr int kWhiteboardRoleAnnotator = 1;
inline constexpr int kWhiteboardRoleViewer = 2;

class RtcWhiteboard {
 public:
  class Callback {
   public:
    virtual void onEvent0() {}
    virtual void onPageNumberChanged(int current, int count) { (void)current, (void)count; }
    virtual void onEvent2(int, int) {}
    virtual void onEvent3(int, int, int) {}
    virtual void onZoomScaleChanged(float scale) { (void)scale; }
    virtual void onRoleTypeChanged(int newRole) { (void)newRole; }
    virtual void onEvent6() {}
    virtual void onSnapshotComplete(int result, const char* path) { (void)result, (void)path; }
    virtual void onEvent8(int, int, int, int) {}
    virtual void onEvent9(int, int) {}
    virtual void onEvent10(int, int) {}
    virtual void onEvent11(int, int, int, int) {}
    virtual void onEvent12(int, int) {}
    virtual void onEvent13(int, int) {}
    virtual void onEvent14(int, int) {}
    virtual void onEvent15(int, int, int) {}
    virtual void onEvent16(int, int, int) {}
    virtual void onEvent17(int, int, int) {}
    virtual void onEvent18(int, int, int, int) {}
    virtual void onEvent19(int, int, int) {}
    virtual void onEvent20(int, int, int, int, int, int) {}
    virtual void onEvent21(int, int) {}
    virtual void onEvent22(int, int) {}
    virtual void onUserJoined(uint64_t userId, const char* utf8Name) { (void)userId, (void)utf8Name; }
    virtual void onEvent24(int, int) {}
    // The render window's handle (window handles fit 32 bits).
    virtual void onRenderWindowCreated(int32_t windowId) { (void)windowId; }
    virtual void onRenderWindowDestroyed(int32_t windowId) { (void)windowId; }
    virtual void onEvent27(int) {}
    virtual void onEvent28(int) {}
    virtual void onEvent29(int) {}
    virtual ~Callback() = default;
  };

  virtual int setCallback(Callback* cb) = 0;  // null removes it
  virtual int setRoleType(int role) = 0;
  virtual int open(intptr_t parentWindow) = 0;  // 0 = opened
  virtual int close() = 0;
  virtual int32_t getToolType() = 0;
  virtual int32_t getCurrentPageNumber() = 0;
  virtual int32_t getTotalPageCount() = 0;
  virtual float getZoomScale() = 0;
  virtual int setZoomScale(float scale) = 0;
  virtual float getMinZoomScale() = 0;
  virtual float getMaxZoomScale() = 0;
  virtual int setBackgroundImage(const char* pathOrAddress) = 0;
  virtual int setBackgroundImageScaling(int mode) = 0;  // 2 fit width, 3 fit height, 4 centre
  virtual int setToolType(int toolType) = 0;
  virtual int setLineWidth(int32_t width) = 0;
  virtual int setFillType(int fillType) = 0;  // 0 outline, 1 filled
  virtual int setFillColor(WhiteboardColor color) = 0;
  virtual int setStrokeColor(WhiteboardColor color) = 0;
  virtual int setFontStyle(int32_t style) = 0;
  virtual int setFontSize(int32_t size) = 0;
  virtual int addStamp(WhiteboardStamp stamp) = 0;
  virtual int setStamp(const char* stampId) = 0;
  virtual int undo() = 0;
  virtual int redo() = 0;
  virtual int nextPage() = 0;
  virtual int prevPage() = 0;
  virtual int addPage(int count) = 0;
  virtual int removePage(int pageNumber, int flag) = 0;
  virtual int addImageFile(const char* utf8Path) = 0;
  virtual int addAudioFile(const char* utf8Path) = 0;
  virtual int addVideoFile(const char* utf8Path) = 0;
  virtual int clearContents(bool currentPage, int contentKind) = 0;
  virtual int clearUserContents(uint64_t userId, bool currentPage, int contentKind) = 0;
  virtual int snapshot(int mode, const char* folder) = 0;  // result file via onSnapshotComplete
  virtual int setCanvasSize(WhiteboardCanvasSize size) = 0;
  virtual int setOption(int optionId, const void* value, int size) = 0;
  virtual ~RtcWhiteboard() = default;
};

}  // namespace orvortc

#pragma GCC visibility pop
