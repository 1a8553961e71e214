// Capturer kind 1: one display shared through DXGI desktop duplication. ScreenCapturerDxgi is the
// capturer the factory makes; its DxgiCapturer acquires the chosen output's desktop image, scales,
// turns upright and flips it on the GPU, draws the mouse pointer into it, gives the image back to
// the system and only then copies the result into the frame (rows bottom-up).
//
// Threads: everything runs on the engine's capturer thread; isDxgiSupported on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jix/d3d11_base.h"
#include "jix/frame_checks.h"
#include "jix/frame_scaler.h"
#include "jix/rect.h"
#include "jix/screen_capturer.h"
#include "jix/screen_frame.h"
#include "jix/shared_lib.h"
#include "jix/window_utils.h"

namespace jix {

class DxgiCapturer : public D3D11Base {
 public:
  struct PointerInfo {
    bool isMono = false;
    bool visible = true;
    bool shapeUpdated = true;
    bool positionUpdated = true;
    int32_t shapeType = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR;
    int32_t x = 0;
    int32_t y = 0;
    int32_t shapeWidth = 0;
    int32_t shapeHeight = 0;
    int32_t shapePitch = 0;
    int32_t desktopWidth = 0;  // after rotation
    int32_t desktopHeight = 0;
  };
  // Position x, y, z and texture u, v of one vertex.
  struct Vertex {
    float x, y, z, u, v;
  };
  using PointerQuad = std::array<Vertex, 6>;
  struct DisplayConfig {
    int32_t monitorCount = 0;
    int32_t virtualWidth = 0;
    int32_t virtualHeight = 0;
  };
  // The clipped pointer rectangle processMonoMask composed.
  struct PointerBox {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
  };

  DxgiCapturer();
  ~DxgiCapturer() override;

  void setCaptureDisplay(int32_t displayId);
  // 0, or a KMResult: -1 this step failed, -2 no duplication (retried at each capture), -11 no
  // new image yet.
  int capture(ScreenFrame& frame, const Rect* rect);
  bool reinitDirectX();
  bool initDirectX();
  void uninitDirectX();
  int captureScreen(ScreenFrame& frame, const Rect* rect);
  bool updateTargetTexture(ID3D11Texture2D* acquired, const Rect* rect);
  bool processFrame();
  bool processFrameD2D();

  // The pointer pass, right after a frame pass: sets cursorInFrame.
  void drawPointer();
  bool getMouse(const DXGI_OUTDUPL_FRAME_INFO& info, PointerInfo& pointer, std::vector<uint8_t>& shape);
  bool getMouseResource(ID3D11Texture2D* acquired, const DXGI_OUTDUPL_FRAME_INFO& info, PointerQuad& quad);
  // The pointer's pixels (B, G, R, A rows `pitch` bytes apart) as pointerView.
  bool uploadPointer(const uint8_t* pixels, UINT pitch, int32_t width, int32_t height);
  bool processMonoMask(PointerInfo& pointer, ID3D11Texture2D* acquired, PointerBox& box);
  static uint32_t getDesktopPixel(int32_t row, int32_t column, int32_t width, int32_t height, int32_t pitch,
                                  const uint32_t* pixels, int32_t rotation);
  bool drawMouse(ID3D11ShaderResourceView* view, const PointerQuad& quad, const D3D11_TEXTURE2D_DESC& target);
  static PointerQuad pointerQuadTemplate();

  Size sourceSize;
  Size maxCaptureSize{1920, 1080};
  Rect screenRect;
  Size fittedSize;
  Rect captureRect;
  int32_t displayId = -1;
  Rect displayRect;
  bool useD2D = true;
  bool needsReinit = true;
  DXGI_OUTPUT_DESC outputDesc{};
  DXGI_OUTDUPL_FRAME_INFO frameInfo{};
  ID3D11Texture2D* acquiredTexture = nullptr;
  std::unique_ptr<PointerInfo> pointerInfo;
  std::vector<uint8_t> pointerShapeBuffer;
  std::vector<uint8_t> pointerImage;
  ID3D11ShaderResourceView* pointerView = nullptr;
  bool cursorInFrame = false;
  ID3D11Texture2D* targetTexture = nullptr;
  IDXGIOutputDuplication* duplication = nullptr;
  IDXGIOutput1* output = nullptr;
  // Destroyed in reverse order: D2D1, DXGI, then D3D11.
  D3D11Lib d3d11Lib;
  DXGILib dxgiLib;
  D2D1Lib d2d1Lib;
  uint64_t firstTimeoutTime = 0;
  uint64_t lastFrameTime = 0;
  std::unique_ptr<DisplayConfig> displayConfig;
  std::string failureReason;

 private:
  // One pass over the adapters and their outputs; true when a duplication was stored.
  bool searchOutputs(IDXGIFactory1* factory, HRESULT& last, bool& primaryRecorded, ID3D11Device*& device,
                     ID3D11DeviceContext*& context);
  void stamp(ScreenFrame& frame);
  const std::vector<Rect>* changedSinceLastFrame();
  // The frame straight from the held desktop image when the duplication keeps it in system memory
  // and the frame is the image itself (upright, not scaled); false: the staging road. One copy of
  // every pixel either way, but this one reads nothing twice (the staging road copies what changed
  // into the staging texture first).
  bool copyDesktopImage(ScreenFrame& frame);
  // Whether a frame of the acquired image may come straight from the desktop image (the
  // duplication keeps it in system memory, upright, and targetTexture is of its size).
  bool copiesStraight() const;
  bool keepCurrentPicture(const Rect* rect);
  // pictureKept for this rectangle and the current largest size.
  void keepPicture(const Rect* rect);
  bool keptPictureFits(const Rect* rect) const;
  // The pointer's drawn box [l, r) x [t, b) (upright, within `area`) from targetTexture into the
  // frame's rows of `area`.
  bool copyPointerBox(ScreenFrame& frame, const Rect& area, const Rect& box);

  // The copy into the frame reads again only what changed in targetTexture (the staging texture
  // keeps the rest): a new target is read whole.
  bool targetIsNew = true;
  Rect pointerArea;       // where getMouseResource placed the pointer
  Rect pointerRect;       // where the pointer was drawn into this frame (empty: not drawn)
  Rect drawnPointerRect;  // the same for the last frame copied
  std::vector<Rect> changedRects;
  std::vector<uint8_t> metadata;
  bool desktopInMemory = false;  // the duplication's DesktopImageInSystemMemory
  bool delivered = false;        // a frame came since the duplication was made
  bool pictureKept = false;      // targetTexture holds the last frame's picture, processed
  // What the kept picture was processed for: the rectangle (empty: the whole display) and the
  // largest size. A repeat for anything else needs a new picture.
  std::optional<Rect> keptArea;
  Size keptMaxSize;
  // keepCurrentPicture made the duplication and nothing came from it yet: the next acquire asks
  // it again, and a repeat makes no other one.
  bool duplicationUnread = false;
  ID3D11Texture2D* pointerStaging = nullptr;  // the pointer's box read back from targetTexture

  bool displayRectStale = true;  // set by each initialisation: the display may be another one
};

class ScreenCapturerDxgi : public ScreenCapturerWin {
 public:
  explicit ScreenCapturerDxgi(std::shared_ptr<ScreenContext> ctx);
  ~ScreenCapturerDxgi() override;

  void stop() override;
  bool canCropWindows() override { return true; }
  std::string getFailureReason() override;
  int doCapture(ScreenFrame& frame, CaptureInfo* info) override;
  bool initCapturer() override;

  WdaAffinityWindows wdaWindows;
  std::unique_ptr<DxgiCapturer> capturer;
  bool emptyRectLogged = false;
  std::unique_ptr<BlankFrameChecker> frameChecker;
};

}  // namespace jix

// Whether desktop duplication works on this machine: a device on the default adapter duplicates
// its first output (a failure other than "unsupported" still counts as supported).
bool isDxgiSupported();
