// The GPU processing core of the Direct3D capturers: a device and immediate context, a fixed
// pipeline (one vertex shader, a plain and an inverting pixel shader, a full-target quad) that
// draws one texture into another with an optional vertical flip, rotation and inversion, and the
// copy of a texture into a frame through a CPU-readable staging texture. Used from its owner's
// capture thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "d3d/d3d11.h"
#include "jix/rect.h"
#include "jix/screen_frame.h"
#include "jix/shared_lib.h"

class D3D11Base {
 public:
  struct ProcessParams {
    bool flipVertical = false;
    bool invertColors = false;
    float rotationDegrees = 0.0f;
  };

  D3D11Base() = default;
  virtual ~D3D11Base();
  D3D11Base(const D3D11Base&) = delete;
  D3D11Base& operator=(const D3D11Base&) = delete;

  // Picks the adapter (minimum power first, software adapters skipped) and creates a device.
  bool createD3D11Device(bool useD2D, IDXGIFactory1* factory, PFN_D3D11_CREATE_DEVICE create,
                         ID3D11Device** device, ID3D11DeviceContext** context);
  // Takes a reference to each.
  bool initD3D11(ID3D11Device* device, ID3D11DeviceContext* context);
  void uninitD3D11();

  // Takes a reference to each; true when a device context is now held.
  bool InitD2D1(ID2D1Factory1* factory, ID2D1Device* device, ID2D1DeviceContext* context);

  HRESULT processTexture(ID3D11Texture2D* target, ID3D11Texture2D* source, const ProcessParams* params);
  // Scales (and inverts) with Direct2D; a flip or rotation then follows as a shader pass at 1:1.
  HRESULT processTextureD2D(ID3D11Texture2D* target, ID3D11Texture2D* source, int dpi, const ProcessParams* params);
  HRESULT updateTargetTextureD2D(ID3D11Texture2D* target, int dpi);
  // Null on failure.
  ID2D1Bitmap1* createD2DBitmapFromD3DTexture(ID3D11Texture2D* texture, D2D1_BITMAP_OPTIONS options, int dpi);
  // The source holds its picture upside down (first row = bottom row), or upright with
  // `sourceUpright`; either way the frame's rows run from the bottom of the picture to the top.
  // Full copy when rect (upright) is null or the whole texture; else the clipped rectangle.
  // With `changed` (upright rectangles of the picture), the staging texture is kept: only those
  // parts of the source are copied into it again, when it holds this source's area from the last
  // call; null means anything may have changed.
  HRESULT texture2ScreenFrame(jix::FrameData& frame, ID3D11Texture2D* source, const jix::Rect* rect,
                              const std::vector<jix::Rect>* changed = nullptr, bool sourceUpright = false);
  HRESULT drawTexture(ID3D11Texture2D* target, ID3D11Texture2D* source);
  HRESULT updateVertexBuffer(bool flip);
  HRESULT updateConstBuffer(float degrees);
  bool loadShaders();

  // The 120 bytes of the quad and the 192 of the constant buffer.
  static std::array<float, 30> quadVertices(bool flip);
  static std::array<float, 48> constBufferContent(float degrees);

  // The shader sources handed to the device as bytecode.
  static const char* const kVertexShader;
  static const char* const kPixelShader;
  static const char* const kInvertPixelShader;

 protected:
  // Drops every reference still held (also those an unfinished initD3D11 left); owners whose
  // library holders go before the base call it in their destructor.
  void releaseAll();

  bool initialized = false;
  DXGI_FORMAT textureFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  ID3D11Device* d3dDevice = nullptr;
  ID3D11DeviceContext* d3dContext = nullptr;
  ID3D11VertexShader* vertexShader = nullptr;
  ID3D11PixelShader* pixelShader = nullptr;
  ID3D11PixelShader* invertPixelShader = nullptr;
  ID3D11InputLayout* inputLayout = nullptr;
  ID3D11SamplerState* samplerState = nullptr;
  ID3D11BlendState* blendState = nullptr;
  float currentRotation = 0.0f;
  bool currentFlip = true;
  ID3D11Buffer* vertexBuffer = nullptr;
  ID3D11Buffer* constantBuffer = nullptr;
  ID3D11Texture2D* stagingTexture = nullptr;
  // The source and clipped area the staging texture holds (null: nothing known to be kept).
  ID3D11Texture2D* stagingSource = nullptr;
  jix::Rect stagingArea;
  bool stagingUpright = false;
  ID2D1Factory1* d2dFactory = nullptr;
  ID2D1Device* d2dDevice = nullptr;
  ID2D1DeviceContext* d2dContext = nullptr;
  ID3D11Texture2D* d2dTargetTexture = nullptr;
  ID2D1Bitmap1* d2dTargetBitmap = nullptr;
  ID2D1Effect* scaleEffect = nullptr;
  ID2D1Effect* invertEffect = nullptr;
};

// The staging texture's rows into the frame, in their order or, with `reverseRows`, last row first.
HRESULT copyStagingTexture(jix::FrameData& frame, ID3D11Texture2D* staging, ID3D11DeviceContext* context,
                           bool reverseRows = false);
