#include "jix/shared_lib.h"

#include "jix/host_helpers.h"
#include "jix/host_log.h"

SharedLib::~SharedLib() {
  if (module != nullptr) {
    FreeLibrary(module);
    module = nullptr;
  }
}

bool SharedLib::loadLib(const std::string& name) {
  if (!name.empty()) module = LoadLibraryA(name.c_str());
  if (module == nullptr)
    JIX_LOG(1, "SharedLib::loadLib, cannot load module, name=" + name + ", err=" + std::to_string(GetLastError()));
  return module != nullptr;
}

bool SharedLib::loadLib(const std::wstring& name) { return loadLib(jix::toUtf8(name)); }

namespace {
template <class F>
F bind(HMODULE module, const char* exportName) {
  return module != nullptr ? reinterpret_cast<F>(GetProcAddress(module, exportName)) : nullptr;
}
}  // namespace

D3D11Lib::D3D11Lib() {
  loadLib(std::wstring(L"D3D11.dll"));
  D3D11CreateDevice = bind<PFN_D3D11_CREATE_DEVICE>(module, "D3D11CreateDevice");
  if (D3D11CreateDevice == nullptr)
    JIX_LOG(1, "D3D11Lib::D3D11Lib, failed to get D3D11CreateDevice, err=" + std::to_string(GetLastError()));
}

D2D1Lib::D2D1Lib() {
  loadLib(std::wstring(L"D2D1.dll"));
  D2D1CreateFactory = bind<PFN_D2D1_CREATE_FACTORY>(module, "D2D1CreateFactory");
  if (D2D1CreateFactory == nullptr)
    JIX_LOG(1, "D2D1Lib::D2D1Lib, failed to get D2D1CreateFactory, err=" + std::to_string(GetLastError()));
}

DXGILib::DXGILib() {
  loadLib(std::wstring(L"DXGI.dll"));
  CreateDXGIFactory1 = bind<PFN_CREATE_DXGI_FACTORY1>(module, "CreateDXGIFactory1");
  if (CreateDXGIFactory1 == nullptr)
    JIX_LOG(1, "DXGILib::DXGILib, failed to get CreateDXGIFactory1, err=" + std::to_string(GetLastError()));
}
