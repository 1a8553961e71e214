// Second process of the shared-texture tests, one for a whole test program (its device is what
// costs): on standard input, "make <w> <h> <seed>" makes a shared texture of known pixels and
// answers its handle; "fill <handle> <seed>" repaints that texture (answered "ok"); end of input
// ends it. Started without arguments it first says "ready". Started with "<w> <h> <seed>" it
// makes that texture at once and prints its handle instead, and "fill <seed>" repaints it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "d3d/d3d_test.h"
#include "pattern.h"

namespace {

struct Shared {
  ID3D11Texture2D* texture = nullptr;
  UINT w = 0, h = 0;
};

}  // namespace

namespace {

std::map<unsigned long, Shared> g_textures;

// The handle of a new texture, or 0.
unsigned long make(ID3D11Device* device, UINT w, UINT h, uint32_t seed) {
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
    return 0;
  }
  resource->Release();
  const auto id = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle));
  g_textures[id] = Shared{texture, w, h};
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (FAILED(qev::d3d::createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, &context))) {
    std::puts("no-device");
    return 3;
  }
  unsigned long first = 0;  // the texture of the arguments
  if (argc >= 4) {
    first = make(device, static_cast<UINT>(std::atoi(argv[1])), static_cast<UINT>(std::atoi(argv[2])),
                 static_cast<uint32_t>(std::atoi(argv[3])));
    if (first == 0) {
      std::puts("no-texture");
      return 4;
    }
    std::printf("%lu\n", first);
  } else {
    std::puts("ready");
  }
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "make") {
      UINT w = 0, h = 0;
      uint32_t seed = 0;
      in >> w >> h >> seed;
      const unsigned long id = make(device, w, h, seed);
      if (id == 0) {
        std::puts("no-texture");
      } else {
        std::printf("%lu\n", id);
      }
    } else if (verb == "fill") {
      // "fill <seed>" (the texture of the arguments) or "fill <handle> <seed>".
      unsigned long a = 0, b = 0;
      in >> a;
      const bool two = static_cast<bool>(in >> b);
      const unsigned long id = two ? a : first;
      const auto seed = static_cast<uint32_t>(two ? b : a);
      auto it = g_textures.find(id);
      if (it == g_textures.end()) {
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
  for (auto& [id, t] : g_textures) t.texture->Release();
  context->Release();
  device->Release();
  return 0;
}
