// Late-bound graphics libraries: each holder loads one system DLL and keeps one exported factory
// (null when the DLL or the export is missing; users test it before calling). Nothing of the
// capture library links these libraries at build time.
#pragma once

#include <string>

#include "d3d/d3d11.h"
#include "d3d/d2d1.h"
#include "d3d/dxgi.h"
#include "win32/process.h"

// Releases a COM reference when one is held and clears the pointer.
template <class T>
void safeRelease(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

class SharedLib {
 public:
  SharedLib() = default;
  virtual ~SharedLib();
  SharedLib(const SharedLib&) = delete;
  SharedLib& operator=(const SharedLib&) = delete;

  bool loadLib(const std::string& name);
  bool loadLib(const std::wstring& name);

 protected:
  HMODULE module = nullptr;
};

class D3D11Lib : public SharedLib {
 public:
  D3D11Lib();
  PFN_D3D11_CREATE_DEVICE D3D11CreateDevice = nullptr;
};

class D2D1Lib : public SharedLib {
 public:
  D2D1Lib();
  PFN_D2D1_CREATE_FACTORY D2D1CreateFactory = nullptr;
};

class DXGILib : public SharedLib {
 public:
  DXGILib();
  PFN_CREATE_DXGI_FACTORY1 CreateDXGIFactory1 = nullptr;
};
