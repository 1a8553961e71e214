// Second process of the shared-texture tests, one for a whole test program (its device is what
// costs): on standard input, "make <w> <h> <seed>" makes a shared texture of known pixels and
// answers its handle; "fill <handle> <seed>" repaints that texture (answered "ok"); end of input
// ends it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "d3d/d3d_test.h"
#include "../pattern.h"

namespace {

struct Shared {
  ID3D11Texture2D* texture = nullptr;
  UINT w = 0, h = 0;
};

}  // namespace

int main() {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (FAILED(qev::d3d::createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, &context))) {
    std::puts("no-device");
    return 3;
  }
  std::puts("ready");
  std::fflush(stdout);
  std::map<unsigned long, Shared> textures;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "make") {
      UINT w = 0, h = 0;
      uint32_t seed = 0;
      in >> w >> h >> seed;
      const auto pixels = jix::testing::pattern(w, h, seed);
      D3D11_TEXTURE2D_DESC d{w, h, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, D3D11_RESOURCE_MISC_SHARED};
      D3D11_SUBRESOURCE_DATA init{pixels.data(), w * 4, 0};
      ID3D11Texture2D* texture = nullptr;
      IDXGIResource* resource = nullptr;
      HANDLE handle = nullptr;
      if (w == 0 || h == 0 || FAILED(device->CreateTexture2D(&d, &init, &texture)) ||
          FAILED(texture->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&resource))) ||
          FAILED(resource->GetSharedHandle(&handle))) {
        if (resource != nullptr) resource->Release();
        if (texture != nullptr) texture->Release();
        std::puts("no-texture");
      } else {
        resource->Release();
        const auto id = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle));
        textures[id] = Shared{texture, w, h};
        std::printf("%lu\n", id);
      }
    } else if (verb == "fill") {
      unsigned long id = 0;
      uint32_t seed = 0;
      in >> id >> seed;
      auto it = textures.find(id);
      if (it == textures.end()) {
        std::puts("unknown");
      } else {
        const Shared& t = it->second;
        const auto next = jix::testing::pattern(t.w, t.h, seed);
        context->UpdateSubresource(t.texture, 0, nullptr, next.data(), t.w * 4, 0);
        std::puts("ok");
      }
    }
    std::fflush(stdout);
  }
  for (auto& [id, t] : textures) t.texture->Release();
  context->Release();
  device->Release();
  return 0;
}
