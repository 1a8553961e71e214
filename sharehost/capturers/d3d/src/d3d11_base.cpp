#include "jix/d3d11_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#endif
#include <string>

#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/region.h"
#include "xregion/row_copy.h"

namespace {
std::string code(HRESULT hr) { return std::to_string(hr); }
}  // namespace

// GLSL ES source is what the graphics libraries of this platform compile as "bytecode". The
// constant buffer's matrices are stored row after row and applied to a row vector, which is what
// GLSL's column-major reading of the same bytes gives as matrix times column vector.
const char* const D3D11Base::kVertexShader = R"(#version 300 es
in vec3 POSITION;
in vec2 TEXCOORD;
layout(std140) uniform ConstantBuffer {
  mat4 model;
  mat4 view;
  mat4 projection;
};
out highp vec2 uv;
void main() {
  gl_Position = projection * (view * (model * vec4(POSITION, 1.0)));
  uv = TEXCOORD;
}
)";

const char* const D3D11Base::kPixelShader = R"(#version 300 es
precision highp float;
uniform sampler2D tx;
in highp vec2 uv;
out vec4 color;
void main() { color = texture(tx, uv); }
)";

const char* const D3D11Base::kInvertPixelShader = R"(#version 300 es
precision highp float;
uniform sampler2D tx;
in highp vec2 uv;
out vec4 color;
void main() {
  vec4 c = texture(tx, uv);
  color = vec4(1.0 - c.r, 1.0 - c.g, 1.0 - c.b, c.a);
}
)";

D3D11Base::~D3D11Base() { releaseAll(); }

void D3D11Base::releaseAll() {
  uninitD3D11();
  safeRelease(vertexShader);
  safeRelease(inputLayout);
  safeRelease(pixelShader);
  safeRelease(invertPixelShader);
  safeRelease(blendState);
  safeRelease(samplerState);
  safeRelease(vertexBuffer);
  safeRelease(constantBuffer);
  safeRelease(stagingTexture);
  safeRelease(d3dContext);
  safeRelease(d3dDevice);
}

std::array<float, 30> D3D11Base::quadVertices(bool flip) {
  const float t = flip ? 0.0f : 1.0f;
  const float b = flip ? 1.0f : 0.0f;
  return {-1, -1, 0, 0, t,  //
          -1, 1,  0, 0, b,  //
          1,  -1, 0, 1, t,  //
          1,  -1, 0, 1, t,  //
          -1, 1,  0, 0, b,  //
          1,  1,  0, 1, b};
}

std::array<float, 48> D3D11Base::constBufferContent(float degrees) {
  // Range-reduced to [-pi, pi] before sine and cosine.
  const double pi = 3.14159265358979323846;
  double radians = std::remainder(static_cast<double>(degrees) * pi / 180.0, 2.0 * pi);
  const auto s = static_cast<float>(std::sin(radians));
  const auto c = static_cast<float>(std::cos(radians));
  std::array<float, 48> m{};
  const float model[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(model, model + 16, m.begin());
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) m[16 + k * 16 + i * 5] = 1.0f;
  return m;
}

bool D3D11Base::createD3D11Device(bool useD2D, IDXGIFactory1* factory, PFN_D3D11_CREATE_DEVICE create,
                                  ID3D11Device** device, ID3D11DeviceContext** context) {
  const std::string self = ", this=" + jix::hexId(this);
  JIX_LOG(3, "D3D11Base::createD3D11Device, D2D=" + std::to_string(useD2D ? 1 : 0) + ", iGPU=1" + self);
  IDXGIFactory6* factory6 = nullptr;
  HRESULT hr = factory != nullptr ? factory->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&factory6))
                                  : E_POINTER;
  if (FAILED(hr)) {
    JIX_LOG(1, "D3D11Base::createD3D11Device, IDXGIFactory6 failed with " + code(hr) + self);
    return false;
  }
  bool created = false;
  for (UINT i = 0;; ++i) {
    IDXGIAdapter1* adapter = nullptr;
    hr = factory6->EnumAdapterByGpuPreference(i, DXGI_GPU_PREFERENCE_MINIMUM_POWER, IID_IDXGIAdapter1,
                                              reinterpret_cast<void**>(&adapter));
    if (hr == DXGI_ERROR_NOT_FOUND) {
      JIX_LOG(1, "D3D11Base::createD3D11Device, failed" + self);
      break;
    }
    if (FAILED(hr) || adapter == nullptr) continue;
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    JIX_LOG(3, "D3D11Base::createD3D11Device, adapter: " + jix::toUtf8(desc.Description) + self);
    if (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) {
      adapter->Release();
      continue;
    }
    safeRelease(*device);
    safeRelease(*context);
    hr = create(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, useD2D ? D3D11_CREATE_DEVICE_BGRA_SUPPORT : 0, nullptr, 0,
                D3D11_SDK_VERSION, device, nullptr, context);
    adapter->Release();
    if (SUCCEEDED(hr)) {
      created = true;
      break;
    }
    JIX_LOG(2, "D3D11Base::createD3D11Device, D3D11CreateDevice failed with " + code(hr) + self);
  }
  factory6->Release();
  return created;
}

bool D3D11Base::initD3D11(ID3D11Device* device, ID3D11DeviceContext* context) {
  if (initialized) return true;
  if (device) device->AddRef();
  if (context) context->AddRef();
  safeRelease(d3dDevice);
  safeRelease(d3dContext);
  d3dDevice = device;
  d3dContext = context;
  if (d3dDevice == nullptr) return false;

  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sampler.MaxLOD = D3D11_FLOAT32_MAX;
  safeRelease(samplerState);
  if (FAILED(d3dDevice->CreateSamplerState(&sampler, &samplerState))) {
    JIX_LOG(1, "D3D11Base::initD3D11, Failed to create sampler state");
    return false;
  }

  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0] = {TRUE,
                           D3D11_BLEND_SRC_ALPHA,
                           D3D11_BLEND_INV_SRC_ALPHA,
                           D3D11_BLEND_OP_ADD,
                           D3D11_BLEND_ONE,
                           D3D11_BLEND_ZERO,
                           D3D11_BLEND_OP_ADD,
                           D3D11_COLOR_WRITE_ENABLE_ALL};
  safeRelease(blendState);
  if (FAILED(d3dDevice->CreateBlendState(&blend, &blendState))) {
    JIX_LOG(1, "D3D11Base::initD3D11, Failed to create blend state");
    return false;
  }
  if (!loadShaders()) {
    JIX_LOG(1, "D3D11Base::initD3D11, Failed to load shaders");
    return false;
  }
  initialized = true;
  JIX_LOG(3, "D3D11Base::initD3D11, success");
  return true;
}

bool D3D11Base::loadShaders() {
  safeRelease(vertexShader);
  safeRelease(inputLayout);
  safeRelease(pixelShader);
  safeRelease(invertPixelShader);
  const std::size_t vsLength = std::strlen(kVertexShader);
  if (FAILED(d3dDevice->CreateVertexShader(kVertexShader, vsLength, nullptr, &vertexShader))) {
    JIX_LOG(1, "D3D11Base::loadShaders, Failed to create vertex shader");
    return false;
  }
  const D3D11_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  if (FAILED(d3dDevice->CreateInputLayout(layout, 2, kVertexShader, vsLength, &inputLayout))) {
    JIX_LOG(1, "D3D11Base::loadShaders, Failed to create input layout");
    return false;
  }
  d3dContext->IASetInputLayout(inputLayout);
  if (FAILED(d3dDevice->CreatePixelShader(kPixelShader, std::strlen(kPixelShader), nullptr, &pixelShader))) {
    JIX_LOG(1, "D3D11Base::loadShaders, Failed to create pixel shader");
    return false;
  }
  // Without it inversion falls back to the plain shader.
  if (FAILED(d3dDevice->CreatePixelShader(kInvertPixelShader, std::strlen(kInvertPixelShader), nullptr,
                                          &invertPixelShader))) {
    JIX_LOG(1, "D3D11Base::loadShaders, Failed to create invert pixel shader");
    invertPixelShader = nullptr;
  }
  return true;
}

HRESULT D3D11Base::updateVertexBuffer(bool flip) {
  if (vertexBuffer != nullptr && flip == currentFlip) return S_OK;
  currentFlip = flip;
  safeRelease(vertexBuffer);
  const auto quad = quadVertices(flip);
  D3D11_BUFFER_DESC desc{sizeof(quad), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA data{quad.data(), 0, 0};
  const HRESULT hr = d3dDevice->CreateBuffer(&desc, &data, &vertexBuffer);
  if (FAILED(hr))
    JIX_LOG(1, "D3D11Base::updateVertexBuffer, Failed to create vertex buffer, hr=" + code(hr));
  return hr;
}

HRESULT D3D11Base::updateConstBuffer(float degrees) {
  if (constantBuffer != nullptr && degrees == currentRotation) return S_OK;
  currentRotation = degrees;
  const auto content = constBufferContent(degrees);
  safeRelease(constantBuffer);
  D3D11_BUFFER_DESC desc{sizeof(content), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  const HRESULT hr = d3dDevice->CreateBuffer(&desc, nullptr, &constantBuffer);
  if (FAILED(hr)) {
    JIX_LOG(1, "D3D11Base::updateConstBuffer, Failed to create constant buffer, hr=" + code(hr));
    return hr;
  }
  d3dContext->UpdateSubresource(constantBuffer, 0, nullptr, content.data(), 0, 0);
  return S_OK;
}

HRESULT D3D11Base::processTexture(ID3D11Texture2D* target, ID3D11Texture2D* source, const ProcessParams* params) {
  if (!initialized || target == nullptr || source == nullptr) return E_FAIL;
  const ProcessParams p = params != nullptr ? *params : ProcessParams{};
  HRESULT hr = updateVertexBuffer(p.flipVertical);
  if (FAILED(hr)) return hr;
  hr = updateConstBuffer(p.rotationDegrees);
  if (FAILED(hr)) return hr;
  const UINT stride = 20;
  const UINT offset = 0;
  d3dContext->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
  const FLOAT factor[4] = {0, 0, 0, 0};
  d3dContext->OMSetBlendState(nullptr, factor, 0xFFFFFFFFu);
  d3dContext->VSSetConstantBuffers(0, 1, &constantBuffer);
  d3dContext->VSSetShader(vertexShader, nullptr, 0);
  d3dContext->PSSetShader(p.invertColors && invertPixelShader != nullptr ? invertPixelShader : pixelShader, nullptr,
                          0);
  d3dContext->PSSetSamplers(0, 1, &samplerState);
  d3dContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  return drawTexture(target, source);
}

HRESULT D3D11Base::drawTexture(ID3D11Texture2D* target, ID3D11Texture2D* source) {
  D3D11_TEXTURE2D_DESC sourceDesc{};
  source->GetDesc(&sourceDesc);
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = sourceDesc.Format;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D.MostDetailedMip = sourceDesc.MipLevels - 1;
  viewDesc.Texture2D.MipLevels = sourceDesc.MipLevels;
  ID3D11ShaderResourceView* view = nullptr;
  HRESULT hr = d3dDevice->CreateShaderResourceView(source, &viewDesc, &view);
  if (FAILED(hr)) {
    JIX_LOG(1, "D3D11Base::drawTexture, Failed to create shader resource view, hr=" + code(hr));
    return hr;
  }
  ID3D11RenderTargetView* targetView = nullptr;
  hr = d3dDevice->CreateRenderTargetView(target, nullptr, &targetView);
  if (FAILED(hr)) {
    JIX_LOG(1, "D3D11Base::drawTexture, Failed to create render target view, hr=" + code(hr));
    view->Release();
    return hr;
  }
  D3D11_TEXTURE2D_DESC targetDesc{};
  target->GetDesc(&targetDesc);
  d3dContext->PSSetShaderResources(0, 1, &view);
  d3dContext->OMSetRenderTargets(1, &targetView, nullptr);
  const D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(targetDesc.Width), static_cast<FLOAT>(targetDesc.Height), 0,
                                1};
  d3dContext->RSSetViewports(1, &viewport);
  d3dContext->Draw(6, 0);
  // The render target stays bound: a following pass draws into it.
  view->Release();
  targetView->Release();
  return S_OK;
}

HRESULT D3D11Base::texture2ScreenFrame(jix::FrameData& frame, ID3D11Texture2D* source, const jix::Rect* rect,
                                       const std::vector<jix::Rect>* changed, bool sourceUpright) {
  if (source == nullptr) {
    JIX_LOG(1, "D3D11Base::texture2ScreenFrame, srcTexture is null");
    return E_FAIL;
  }
  D3D11_TEXTURE2D_DESC desc{};
  source->GetDesc(&desc);
  const auto width = static_cast<int32_t>(desc.Width);
  const auto height = static_cast<int32_t>(desc.Height);
  const bool full =
      rect == nullptr || (rect->left == 0 && rect->top == 0 && rect->width() == width && rect->height() == height);
  if (full && desc.Usage == D3D11_USAGE_STAGING && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ))
    return copyStagingTexture(frame, source, d3dContext, sourceUpright);

  D3D11_TEXTURE2D_DESC staging = desc;
  staging.MipLevels = 1;
  staging.ArraySize = 1;
  staging.SampleDesc = {1, 0};
  staging.Usage = D3D11_USAGE_STAGING;
  staging.BindFlags = 0;
  staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  staging.MiscFlags = 0;
  int32_t left = 0, top = 0, right = width, bottom = height;
  if (!full) {
    left = std::max(rect->left, 0);
    top = std::max(rect->top, 0);
    right = std::min(rect->right, width);
    bottom = std::min(rect->bottom, height);
    // A rectangle wholly outside leaves nothing to copy; Direct3D would refuse an empty texture.
    if (right <= left || bottom <= top) return E_INVALIDARG;
    staging.Width = static_cast<UINT>(right - left);
    staging.Height = static_cast<UINT>(bottom - top);
  }
  if (stagingTexture != nullptr) {
    D3D11_TEXTURE2D_DESC held{};
    stagingTexture->GetDesc(&held);
    if (held.Width != staging.Width || held.Height != staging.Height) safeRelease(stagingTexture);
  }
  const jix::Rect area{left, top, right, bottom};
  // Where the picture's rows [t, b) lie in the source: mirrored in an upside-down one.
  const auto boxOf = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    return sourceUpright ? D3D11_BOX{static_cast<UINT>(l), static_cast<UINT>(t), 0, static_cast<UINT>(r),
                                     static_cast<UINT>(b), 1}
                         : D3D11_BOX{static_cast<UINT>(l), static_cast<UINT>(height - b), 0, static_cast<UINT>(r),
                                     static_cast<UINT>(height - t), 1};
  };
  const bool kept = stagingTexture != nullptr && changed != nullptr && stagingSource == source &&
                    stagingArea == area && stagingUpright == sourceUpright;
  stagingSource = nullptr;
  if (stagingTexture == nullptr) {
    const HRESULT hr = d3dDevice->CreateTexture2D(&staging, nullptr, &stagingTexture);
    if (FAILED(hr)) {
      JIX_LOG(1, "D3D11Base::texture2ScreenFrame, Failed to create staging texture, hr=" + code(hr));
      return hr;
    }
  }
  if (kept) {
    // The staging texture holds the rest from the last call: the changed parts are read again.
    for (const jix::Rect& c : *changed) {
      const int32_t l = std::max(c.left, left), t = std::max(c.top, top);
      const int32_t r = std::min(c.right, right), b = std::min(c.bottom, bottom);
      if (r <= l || b <= t) continue;
      const D3D11_BOX box = boxOf(l, t, r, b);
      const auto y = static_cast<UINT>(sourceUpright ? t - top : bottom - b);
      d3dContext->CopySubresourceRegion(stagingTexture, 0, static_cast<UINT>(l - left), y, 0, source, 0, &box);
    }
  } else if (full) {
    d3dContext->CopyResource(stagingTexture, source);
  } else {
    const D3D11_BOX box = boxOf(left, top, right, bottom);
    d3dContext->CopySubresourceRegion(stagingTexture, 0, 0, 0, 0, source, 0, &box);
  }
  stagingSource = source;
  stagingArea = area;
  stagingUpright = sourceUpright;
  return copyStagingTexture(frame, stagingTexture, d3dContext, sourceUpright);
}

HRESULT copyStagingTexture(jix::FrameData& frame, ID3D11Texture2D* staging, ID3D11DeviceContext* context,
                           bool reverseRows) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT hr = context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) {
    JIX_LOG(1, "copyStagingTexture, could not Map Staging Resource, hr=" + code(hr));
    return hr;
  }
  D3D11_TEXTURE2D_DESC desc{};
  staging->GetDesc(&desc);
  const std::size_t rowBytes = std::size_t{desc.Width} * 4;
  std::size_t stride = rowBytes;
  if (mapped.RowPitch <= rowBytes) stride = mapped.RowPitch != 0 ? mapped.RowPitch : rowBytes;

  jix::FrameFormat& format = frame.format;
  format = jix::FrameFormat{};
  format.type = 4;
  format.width = static_cast<int32_t>(desc.Width);
  format.height = static_cast<int32_t>(desc.Height);
  format.stride[0] = static_cast<int32_t>(stride);
  format.stride[1] = 0;
  format.offset[0] = 0;
  jix::FrameBuffer& buffer = frame.buffer;
  const auto size = static_cast<std::size_t>(std::max<int64_t>(format.dataSize(), 0));
  if (buffer.capacity() < size) buffer.allocate(size);
  buffer.readPos = buffer.begin;
  buffer.writePos = buffer.begin;
  const auto* src = static_cast<const uint8_t*>(mapped.pData);
  const std::size_t rows = std::min<std::size_t>(desc.Height, buffer.capacity() / std::max<std::size_t>(stride, 1));
  const auto pitch = static_cast<std::ptrdiff_t>(mapped.RowPitch != 0 ? std::size_t{mapped.RowPitch} : stride);
  if (reverseRows) {
    if (rows > 0)
      qev::xregion::copyRows(buffer.begin, static_cast<std::ptrdiff_t>(stride), src + (desc.Height - 1) * pitch, -pitch, stride,
                    static_cast<int>(rows));
  } else {
    qev::xregion::copyRows(buffer.begin, static_cast<std::ptrdiff_t>(stride), src, pitch, stride, static_cast<int>(rows));
  }
  buffer.writePos = buffer.begin + rows * stride;
  context->Unmap(staging, 0);
  return S_OK;
}

bool D3D11Base::InitD2D1(ID2D1Factory1* factory, ID2D1Device* device, ID2D1DeviceContext* context) {
  if (factory) factory->AddRef();
  if (device) device->AddRef();
  if (context) context->AddRef();
  safeRelease(d2dFactory);
  safeRelease(d2dDevice);
  safeRelease(d2dContext);
  d2dFactory = factory;
  d2dDevice = device;
  d2dContext = context;
  return d2dContext != nullptr;
}

ID2D1Bitmap1* D3D11Base::createD2DBitmapFromD3DTexture(ID3D11Texture2D* texture, D2D1_BITMAP_OPTIONS options,
                                                       int dpi) {
  if (texture == nullptr || d2dContext == nullptr) return nullptr;
  IDXGISurface* surface = nullptr;
  HRESULT hr = texture->QueryInterface(IID_IDXGISurface, reinterpret_cast<void**>(&surface));
  if (FAILED(hr)) {
    JIX_LOG(1, "D3D11Base::createD2DBitmapFromD3DTexture, Failed to get IDXGISurface, hr=" + code(hr));
    return nullptr;
  }
  const D2D1_BITMAP_PROPERTIES1 props{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
                                      static_cast<FLOAT>(dpi),
                                      static_cast<FLOAT>(dpi),
                                      options,
                                      nullptr};
  ID2D1Bitmap1* bitmap = nullptr;
  hr = d2dContext->CreateBitmapFromDxgiSurface(surface, &props, &bitmap);
  surface->Release();
  if (FAILED(hr)) {
    JIX_LOG(1, "D3D11Base::createD2DBitmapFromD3DTexture, Failed to create D2D1Bitmap, hr=" + code(hr));
    return nullptr;
  }
  return bitmap;
}

HRESULT D3D11Base::updateTargetTextureD2D(ID3D11Texture2D* target, int dpi) {
  if (!initialized || d2dContext == nullptr || target == nullptr) return E_FAIL;
  D3D11_TEXTURE2D_DESC desc{};
  target->GetDesc(&desc);
  if (d2dTargetTexture != nullptr) {
    D3D11_TEXTURE2D_DESC held{};
    d2dTargetTexture->GetDesc(&held);
    if (held.Width == desc.Width && held.Height == desc.Height) return S_OK;
  }
  safeRelease(d2dTargetBitmap);
  safeRelease(d2dTargetTexture);
  const D3D11_TEXTURE2D_DESC made{desc.Width,
                                  desc.Height,
                                  1,
                                  1,
                                  DXGI_FORMAT_B8G8R8A8_UNORM,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                  0,
                                  0};
  const HRESULT hr = d3dDevice->CreateTexture2D(&made, nullptr, &d2dTargetTexture);
  if (FAILED(hr)) {
    JIX_LOG(1, "D3D11Base::updateTargetTextureD2D, Failed to create texture, hr=" + code(hr));
    return hr;
  }
  d2dTargetBitmap = createD2DBitmapFromD3DTexture(d2dTargetTexture, D2D1_BITMAP_OPTIONS_TARGET, dpi);
  return d2dTargetBitmap != nullptr ? S_OK : E_FAIL;
}

HRESULT D3D11Base::processTextureD2D(ID3D11Texture2D* target, ID3D11Texture2D* source, int dpi,
                                     const ProcessParams* params) {
  if (!initialized || d2dContext == nullptr || target == nullptr || source == nullptr) return E_FAIL;
  const ProcessParams p = params != nullptr ? *params : ProcessParams{};
  D3D11_TEXTURE2D_DESC targetDesc{}, sourceDesc{};
  target->GetDesc(&targetDesc);
  source->GetDesc(&sourceDesc);
  // Inverting at equal size is the shader pass's whole job.
  if (p.invertColors && targetDesc.Width == sourceDesc.Width && targetDesc.Height == sourceDesc.Height)
    return processTexture(target, source, &p);

  ID2D1Bitmap1* drawTarget = nullptr;
  if (p.flipVertical) {
    const HRESULT hr = updateTargetTextureD2D(target, dpi);
    if (FAILED(hr)) return hr;
    drawTarget = d2dTargetBitmap;
    drawTarget->AddRef();
  } else {
    drawTarget = createD2DBitmapFromD3DTexture(target, D2D1_BITMAP_OPTIONS_TARGET, dpi);
  }
  if (drawTarget == nullptr) return E_FAIL;
  ID2D1Bitmap1* sourceBitmap = createD2DBitmapFromD3DTexture(source, D2D1_BITMAP_OPTIONS_NONE, dpi);
  if (sourceBitmap == nullptr) {
    drawTarget->Release();
    return E_FAIL;
  }
  if (p.invertColors) {
    HRESULT hr = S_OK;
    if (scaleEffect == nullptr) {
      hr = d2dContext->CreateEffect(CLSID_D2D1Scale, &scaleEffect);
      if (FAILED(hr)) {
        JIX_LOG(1, "D3D11Base::processTextureD2D, Failed to create scale effect, hr=" + code(hr));
        sourceBitmap->Release();
        drawTarget->Release();
        return hr;
      }
    }
    scaleEffect->SetInput(0, sourceBitmap, TRUE);
    const D2D1_VECTOR_2F scale{static_cast<FLOAT>(targetDesc.Width) / static_cast<FLOAT>(sourceDesc.Width),
                               static_cast<FLOAT>(targetDesc.Height) / static_cast<FLOAT>(sourceDesc.Height)};
    scaleEffect->SetValue(D2D1_SCALE_PROP_SCALE, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&scale),
                          sizeof scale);
    const UINT32 mode = D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC;
    scaleEffect->SetValue(D2D1_SCALE_PROP_INTERPOLATION_MODE, D2D1_PROPERTY_TYPE_UNKNOWN,
                          reinterpret_cast<const BYTE*>(&mode), sizeof mode);
    if (invertEffect == nullptr) {
      hr = d2dContext->CreateEffect(CLSID_D2D1Invert, &invertEffect);
      if (FAILED(hr)) {
        JIX_LOG(1, "D3D11Base::processTextureD2D, Failed to create invert effect, hr=" + code(hr));
        safeRelease(invertEffect);
        sourceBitmap->Release();
        drawTarget->Release();
        return hr;
      }
    }
    ID2D1Image* scaled = nullptr;
    scaleEffect->GetOutput(&scaled);
    invertEffect->SetInput(0, scaled, TRUE);
    scaled->Release();
  }
  d2dContext->BeginDraw();
  d2dContext->SetTarget(drawTarget);
  const D2D1_SIZE_F targetSize = drawTarget->GetSize();
  if (p.invertColors) {
    ID2D1Image* output = nullptr;
    invertEffect->GetOutput(&output);
    const D2D1_POINT_2F origin{0, 0};
    const D2D1_RECT_F imageRect{0, 0, targetSize.width, targetSize.height};
    d2dContext->DrawImage(output, &origin, &imageRect, D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC,
                          D2D1_COMPOSITE_MODE_SOURCE_OVER);
    output->Release();
  } else {
    const D2D1_SIZE_F sourceSize = sourceBitmap->GetSize();
    const D2D1_RECT_F dest{0, 0, targetSize.width, targetSize.height};
    const D2D1_RECT_F src{0, 0, sourceSize.width, sourceSize.height};
    d2dContext->DrawBitmap(sourceBitmap, &dest, 1.0f, D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC, &src, nullptr);
  }
  const HRESULT hr = d2dContext->EndDraw(nullptr, nullptr);
  // The effects keep no hold on this frame's bitmap.
  if (scaleEffect != nullptr) scaleEffect->SetInput(0, nullptr, FALSE);
  sourceBitmap->Release();
  drawTarget->Release();
  if (FAILED(hr)) return hr;
  if (p.flipVertical) {
    ProcessParams geometric = p;
    geometric.invertColors = false;
    return processTexture(target, d2dTargetTexture, &geometric);
  }
  return S_OK;
}

void D3D11Base::uninitD3D11() {
  safeRelease(invertEffect);
  safeRelease(scaleEffect);
  safeRelease(d2dTargetBitmap);
  safeRelease(d2dTargetTexture);
  if (d2dContext != nullptr) d2dContext->SetTarget(nullptr);
  safeRelease(d2dContext);
  safeRelease(d2dDevice);
  safeRelease(d2dFactory);
  if (!initialized) return;
  JIX_LOG(3, "D3D11Base::uninitD3D11");
  safeRelease(vertexShader);
  safeRelease(inputLayout);
  safeRelease(pixelShader);
  safeRelease(invertPixelShader);
  safeRelease(blendState);
  safeRelease(samplerState);
  safeRelease(vertexBuffer);
  safeRelease(constantBuffer);
  safeRelease(stagingTexture);
    stagingSource = nullptr;
  safeRelease(d3dContext);
  safeRelease(d3dDevice);
  initialized = false;
}
