// The GPU processing core of the Direct3D capturers: a device and immediate context, a fixed
// pipeline (one vertex shader, a plain and an inverting pixel shader, a full-target quad) that
// draws one texture into another with an optional vertical flip, rotation and inversion, and the
// copy of a texture into a frame through a CPU-readable staging texture. Used from its owner's
// capture thread only.
#pragma once

#include <array>
#include <cstdint>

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

  HRESULT processTexture(ID3D11Texture2D* target, ID3D11Texture2D* source, const ProcessParams* params);
  // Full copy when rect is null or the whole texture; else the clipped rectangle, rows mirrored.
  HRESULT texture2ScreenFrame(jix::FrameData& frame, ID3D11Texture2D* source, const jix::Rect* rect);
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
};

HRESULT copyStagingTexture(jix::FrameData& frame, ID3D11Texture2D* staging, ID3D11DeviceContext* context);
