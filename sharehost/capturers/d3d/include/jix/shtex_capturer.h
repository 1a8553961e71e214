// Turns a Direct3D 11 texture that another component shares by handle into BGRA frames (rows
// bottom-up): the texture is opened on a device (the held one first, then each adapter's), scaled
// into an output texture on the GPU and copied into the frame. One thread uses an instance.
#pragma once

#include <cstdint>

#include "jix/d3d11_base.h"
#include "jix/frame_scaler.h"
#include "jix/screen_frame.h"
#include "win32/base.h"

namespace jix {

class ShtexCapturer : public D3D11Base {
 public:
  ShtexCapturer();
  ~ShtexCapturer() override;

  // Creates the device before any handle is known.
  bool preinit();
  // Opens the shared texture; -1 and 0 are refused.
  bool init(HANDLE handle);
  void setMaxSize(int32_t width, int32_t height);
  // The window whose picture the texture holds: its DPI is the one the Direct2D pass draws at.
  void setDpiWindow(HWND window) { dpiWindow = window; }
  // 0, -1, or -17 (KM_ERR_DEVICE_LOST) when the device is lost.
  int capture(ScreenFrame& frame);

  // Set by the owner when the shared picture is colour-inverted; processing inverts it back.
  bool invertColors = false;

 protected:
  bool init_shtex(HANDLE handle);
  bool init_d3d11(ID3D11Device* device, ID3D11DeviceContext* context);
  void releaseShtex();

  Size maxSize;
  Size outSize;
  HANDLE sharedHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
  HWND dpiWindow = nullptr;
  ID3D11Texture2D* sharedTexture = nullptr;
  ID3D11Texture2D* outTexture = nullptr;
  // Destroyed in reverse order: D2D1, DXGI, then D3D11.
  D3D11Lib d3d11Lib;
  DXGILib dxgiLib;
  D2D1Lib d2d1Lib;
  bool useD2D;
};

}  // namespace jix
