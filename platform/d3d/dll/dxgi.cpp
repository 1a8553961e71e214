// "DXGI.dll": the factory exports the capture library binds at run time.
#include "d3d/d3d_test.h"

extern "C" __attribute__((visibility("default"))) HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
  return qev::d3d::createFactory1(riid, factory);
}

extern "C" __attribute__((visibility("default"))) HRESULT CreateDXGIFactory(REFIID riid, void** factory) {
  return qev::d3d::createFactory1(riid, factory);
}
