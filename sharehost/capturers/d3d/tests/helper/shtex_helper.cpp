// Second process of the shared-texture tests: makes a shared texture of known pixels and prints
// its handle; "fill <seed>" on standard input repaints it (answered "ok"); end of input ends it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "d3d/d3d_test.h"
#include "../pattern.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const auto w = static_cast<UINT>(std::atoi(argv[1]));
  const auto h = static_cast<UINT>(std::atoi(argv[2]));
  const auto seed = static_cast<uint32_t>(std::atoi(argv[3]));
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (FAILED(qev::d3d::createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, &context))) {
    std::puts("no-device");
    return 3;
  }
  const auto pixels = jix::testing::pattern(w, h, seed);
  D3D11_TEXTURE2D_DESC d{w, h, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, D3D11_RESOURCE_MISC_SHARED};
  D3D11_SUBRESOURCE_DATA init{pixels.data(), w * 4, 0};
  ID3D11Texture2D* texture = nullptr;
  IDXGIResource* resource = nullptr;
  HANDLE handle = nullptr;
  if (FAILED(device->CreateTexture2D(&d, &init, &texture)) ||
      FAILED(texture->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&resource))) ||
      FAILED(resource->GetSharedHandle(&handle))) {
    std::puts("no-texture");
    return 4;
  }
  resource->Release();
  std::printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle)));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("fill ", 0) == 0) {
      const auto next = jix::testing::pattern(w, h, static_cast<uint32_t>(std::atoi(line.c_str() + 5)));
      context->UpdateSubresource(texture, 0, nullptr, next.data(), w * 4, 0);
      std::puts("ok");
      std::fflush(stdout);
    }
  }
  texture->Release();
  context->Release();
  device->Release();
  return 0;
}
