// "D3D11.dll": the export the capture library binds at run time.
#include "d3d/d3d_test.h"

extern "C" __attribute__((visibility("default"))) HRESULT D3D11CreateDevice(
    IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags, const D3D_FEATURE_LEVEL* levels,
    UINT numLevels, UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  return qev::d3d::createDevice(adapter, driverType, software, flags, levels, numLevels, sdkVersion, device, level,
                                context);
}
