// Direct2D 1.1 over the Direct3D stand-in's GL textures: bitmaps wrap textures through their DXGI
// surface, the device context draws bitmaps and the scale and invert effects with a GL pass
// (high-quality cubic = Catmull-Rom on 4x4 texels, linear and nearest as named), premultiplied
// source-over. Drawing happens at the call; EndDraw reports device loss.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "d3d/d2d1.h"

namespace qev::d3d {

namespace {

const char* const kVertex = R"(#version 300 es
void main() {
  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kFragment = R"(#version 300 es
precision highp float;
uniform sampler2D src;
uniform vec2 destOrigin;
uniform vec2 scale;
uniform vec2 srcOrigin;
uniform vec4 srcClip;
uniform int mode;
uniform int invert;
out vec4 color;
float w(float x) {
  x = abs(x);
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}
vec4 fetch(ivec2 p) {
  p = clamp(p, ivec2(srcClip.xy), ivec2(srcClip.zw) - 1);
  return texelFetch(src, p, 0);
}
void main() {
  vec2 s = (gl_FragCoord.xy - destOrigin) / scale + srcOrigin - 0.5;
  vec4 c;
  if (mode == 2) {
    vec2 f = floor(s);
    vec2 t = s - f;
    c = vec4(0.0);
    for (int j = -1; j <= 2; ++j) {
      float wy = w(t.y - float(j));
      for (int i = -1; i <= 2; ++i) c += w(t.x - float(i)) * wy * fetch(ivec2(f) + ivec2(i, j));
    }
    c = clamp(c, 0.0, 1.0);
    c.rgb = min(c.rgb, vec3(c.a));
  } else if (mode == 3) {
    // Cubic at scale 1 on whole texels: its weights are 1 and 0, so one fetch gives the same.
    c = clamp(fetch(ivec2(floor(s + 0.5))), 0.0, 1.0);
    c.rgb = min(c.rgb, vec3(c.a));
  } else if (mode == 1) {
    vec2 f = floor(s);
    vec2 t = s - f;
    ivec2 b = ivec2(f);
    c = mix(mix(fetch(b), fetch(b + ivec2(1, 0)), t.x), mix(fetch(b + ivec2(0, 1)), fetch(b + ivec2(1, 1)), t.x), t.y);
  } else {
    c = fetch(ivec2(floor(s + 0.5)));
  }
  if (invert == 1) c = vec4(c.a - c.rgb, c.a);
  color = c;
}
)";

template <class I>
class Resource : public I, public RefCounted {
 public:
  explicit Resource(ID2D1Factory* f) : factory_(f) { factory_->AddRef(); }
  ~Resource() override { factory_->Release(); }
  QEV_D3D_REFCOUNT
  void GetFactory(ID2D1Factory** f) override {
    if (!f) return;
    *f = factory_;
    factory_->AddRef();
  }

 protected:
  ID2D1Factory* factory_;
};

class Bitmap final : public Resource<ID2D1Bitmap1> {
 public:
  Bitmap(ID2D1Factory* f, ID3D11Texture2D* t, D2D1_BITMAP_OPTIONS options, FLOAT dpiX, FLOAT dpiY)
      : Resource(f), texture_(t), options_(options), dpiX_(dpiX), dpiY_(dpiY) {
    texture_->AddRef();
    texture_->GetDesc(&desc_);
  }
  ~Bitmap() override { texture_->Release(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    for (const IID* iid : {&IID_IUnknown, &IID_ID2D1Resource, &IID_ID2D1Image, &IID_ID2D1Bitmap, &IID_ID2D1Bitmap1}) {
      if (sameIid(riid, *iid)) {
        *out = static_cast<ID2D1Bitmap1*>(this);
        addRef();
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  D2D1_SIZE_F GetSize() override {
    return {static_cast<FLOAT>(desc_.Width) * 96.0f / dpiX_, static_cast<FLOAT>(desc_.Height) * 96.0f / dpiY_};
  }
  D2D1_SIZE_U GetPixelSize() override { return {desc_.Width, desc_.Height}; }
  D2D1_PIXEL_FORMAT GetPixelFormat() override { return {desc_.Format, D2D1_ALPHA_MODE_PREMULTIPLIED}; }
  void GetDpi(FLOAT* x, FLOAT* y) override {
    if (x) *x = dpiX_;
    if (y) *y = dpiY_;
  }
  HRESULT CopyFromBitmap(const D2D1_POINT_2U*, ID2D1Bitmap*, const D2D1_RECT_U*) override { return E_NOTIMPL; }
  HRESULT CopyFromRenderTarget(const D2D1_POINT_2U*, ID2D1RenderTarget*, const D2D1_RECT_U*) override {
    return E_NOTIMPL;
  }
  HRESULT CopyFromMemory(const D2D1_RECT_U*, const void*, UINT32) override { return E_NOTIMPL; }
  void GetColorContext(ID2D1ColorContext** c) override {
    if (c) *c = nullptr;
  }
  D2D1_BITMAP_OPTIONS GetOptions() override { return options_; }
  HRESULT GetSurface(IDXGISurface** s) override {
    return texture_->QueryInterface(IID_IDXGISurface, reinterpret_cast<void**>(s));
  }
  HRESULT Map(D2D1_MAP_OPTIONS, D2D1_MAPPED_RECT*) override { return E_NOTIMPL; }
  HRESULT Unmap() override { return E_NOTIMPL; }

  ID3D11Texture2D* texture() const { return texture_; }
  const D3D11_TEXTURE2D_DESC& desc() const { return desc_; }
  FLOAT dpiX() const { return dpiX_; }
  FLOAT dpiY() const { return dpiY_; }

 private:
  ID3D11Texture2D* texture_;
  D3D11_TEXTURE2D_DESC desc_{};
  D2D1_BITMAP_OPTIONS options_;
  FLOAT dpiX_, dpiY_;
};

class Effect final : public ID2D1Effect, public RefCounted {
 public:
  enum Kind { kScale, kInvert };
  explicit Effect(Kind k) : kind_(k) {}
  ~Effect() override {
    if (input_) input_->Release();
  }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_ID2D1Properties) || sameIid(riid, IID_ID2D1Effect)) {
      *out = static_cast<ID2D1Effect*>(this);
      addRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QEV_D3D_REFCOUNT
  UINT32 GetPropertyCount() override { return kind_ == kScale ? 5 : 0; }
  HRESULT GetPropertyName(UINT32, PWSTR, UINT32) override { return E_NOTIMPL; }
  UINT32 GetPropertyNameLength(UINT32) override { return 0; }
  D2D1_PROPERTY_TYPE GetType(UINT32 index) override {
    if (kind_ != kScale) return D2D1_PROPERTY_TYPE_UNKNOWN;
    return index == D2D1_SCALE_PROP_SCALE || index == D2D1_SCALE_PROP_CENTER_POINT ? D2D1_PROPERTY_TYPE_VECTOR2
           : index == D2D1_SCALE_PROP_SHARPNESS                                    ? D2D1_PROPERTY_TYPE_FLOAT
                                                                                   : D2D1_PROPERTY_TYPE_ENUM;
  }
  UINT32 GetPropertyIndex(const WCHAR*) override { return 0xFFFFFFFFu; }
  HRESULT SetValueByName(const WCHAR*, D2D1_PROPERTY_TYPE, const BYTE*, UINT32) override { return E_NOTIMPL; }
  HRESULT SetValue(UINT32 index, D2D1_PROPERTY_TYPE type, const BYTE* data, UINT32 size) override {
    if (kind_ != kScale || !data || index >= 5) return D2DERR_INVALID_PROPERTY;
    if (type != D2D1_PROPERTY_TYPE_UNKNOWN && type != GetType(index)) return E_INVALIDARG;
    if (index == D2D1_SCALE_PROP_SCALE) {
      if (size != sizeof(D2D1_VECTOR_2F)) return E_INVALIDARG;
      std::memcpy(&scale_, data, sizeof scale_);
    } else if (index == D2D1_SCALE_PROP_INTERPOLATION_MODE) {
      if (size != sizeof(UINT32)) return E_INVALIDARG;
      std::memcpy(&interpolation_, data, sizeof interpolation_);
    }
    return S_OK;  // centre point, border mode and sharpness are kept at their defaults
  }
  HRESULT GetValueByName(const WCHAR*, D2D1_PROPERTY_TYPE, BYTE*, UINT32) override { return E_NOTIMPL; }
  HRESULT GetValue(UINT32 index, D2D1_PROPERTY_TYPE, BYTE* data, UINT32 size) override {
    if (kind_ != kScale || !data) return D2DERR_INVALID_PROPERTY;
    if (index == D2D1_SCALE_PROP_SCALE && size == sizeof scale_) {
      std::memcpy(data, &scale_, sizeof scale_);
      return S_OK;
    }
    if (index == D2D1_SCALE_PROP_INTERPOLATION_MODE && size == sizeof interpolation_) {
      std::memcpy(data, &interpolation_, sizeof interpolation_);
      return S_OK;
    }
    return E_INVALIDARG;
  }
  UINT32 GetValueSize(UINT32 index) override { return index == D2D1_SCALE_PROP_SCALE ? 8 : 4; }
  HRESULT GetSubProperties(UINT32, ID2D1Properties** p) override {
    if (p) *p = nullptr;
    return D2DERR_INVALID_PROPERTY;
  }
  void SetInput(UINT32 index, ID2D1Image* input, BOOL) override {
    if (index != 0) return;
    if (input) input->AddRef();
    if (input_) input_->Release();
    input_ = input;
  }
  HRESULT SetInputCount(UINT32 count) override { return count == 1 ? S_OK : E_INVALIDARG; }
  void GetInput(UINT32 index, ID2D1Image** input) override {
    if (!input) return;
    *input = index == 0 ? input_ : nullptr;
    if (*input) (*input)->AddRef();
  }
  UINT32 GetInputCount() override { return 1; }
  void GetOutput(ID2D1Image** output) override {
    if (!output) return;
    *output = &output_;
    addRef();
  }

  // The effect's output as an image; its references are the effect's.
  struct Output final : ID2D1Image {
    Effect* e;
    explicit Output(Effect* owner) : e(owner) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
      if (!out) return E_POINTER;
      if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_ID2D1Resource) || sameIid(riid, IID_ID2D1Image)) {
        *out = static_cast<ID2D1Image*>(this);
        e->addRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return e->addRef(); }
    ULONG Release() override { return e->release(); }
    void GetFactory(ID2D1Factory** f) override {
      if (f) *f = nullptr;
    }
  } output_{this};

  Kind kind() const { return kind_; }
  ID2D1Image* input() const { return input_; }
  D2D1_VECTOR_2F scale() const { return scale_; }
  UINT32 interpolation() const { return interpolation_; }

 private:
  Kind kind_;
  ID2D1Image* input_ = nullptr;
  D2D1_VECTOR_2F scale_{1.0f, 1.0f};
  UINT32 interpolation_ = 1;  // linear
};

Bitmap* asBitmap(ID2D1Image* image);
Effect* asEffect(ID2D1Image* image);

class D2DDevice;

class DeviceContext final : public Resource<ID2D1DeviceContext> {
 public:
  DeviceContext(ID2D1Factory* f, ID2D1Device* d, ID3D11Device* d3d) : Resource(f), device_(d), d3d_(d3d) {
    device_->AddRef();
    d3d_->AddRef();
  }
  ~DeviceContext() override {
    if (target_) target_->Release();
    if (program_ && makeCurrent(deviceOf(d3d_))) glDeleteProgram(program_);
    d3d_->Release();
    device_->Release();
  }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    for (const IID* iid : {&IID_IUnknown, &IID_ID2D1Resource, &IID_ID2D1RenderTarget, &IID_ID2D1DeviceContext}) {
      if (sameIid(riid, *iid)) {
        *out = static_cast<ID2D1DeviceContext*>(this);
        addRef();
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // ---- ID2D1RenderTarget
  HRESULT CreateBitmap(D2D1_SIZE_U, const void*, UINT32, const D2D1_BITMAP_PROPERTIES*, ID2D1Bitmap**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateBitmapFromWicBitmap(IWICBitmapSource*, const D2D1_BITMAP_PROPERTIES*, ID2D1Bitmap**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateSharedBitmap(REFIID, void*, const D2D1_BITMAP_PROPERTIES*, ID2D1Bitmap**) override { return E_NOTIMPL; }
  HRESULT CreateBitmapBrush(ID2D1Bitmap*, const D2D1_BITMAP_BRUSH_PROPERTIES*, const D2D1_BRUSH_PROPERTIES*,
                            ID2D1BitmapBrush**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateSolidColorBrush(const D2D1_COLOR_F*, const D2D1_BRUSH_PROPERTIES*, ID2D1SolidColorBrush**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP*, UINT32, D2D1_GAMMA, D2D1_EXTEND_MODE,
                                       ID2D1GradientStopCollection**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES*, const D2D1_BRUSH_PROPERTIES*,
                                    ID2D1GradientStopCollection*, ID2D1LinearGradientBrush**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateRadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES*, const D2D1_BRUSH_PROPERTIES*,
                                    ID2D1GradientStopCollection*, ID2D1RadialGradientBrush**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateCompatibleRenderTarget(const D2D1_SIZE_F*, const D2D1_SIZE_U*, const D2D1_PIXEL_FORMAT*,
                                       D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS, ID2D1BitmapRenderTarget**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateLayer(const D2D1_SIZE_F*, ID2D1Layer**) override { return E_NOTIMPL; }
  HRESULT CreateMesh(ID2D1Mesh**) override { return E_NOTIMPL; }
  void DrawLine(D2D1_POINT_2F, D2D1_POINT_2F, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override {}
  void DrawRectangle(const D2D1_RECT_F*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override {}
  void FillRectangle(const D2D1_RECT_F*, ID2D1Brush*) override {}
  void DrawRoundedRectangle(const D2D1_ROUNDED_RECT*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override {}
  void FillRoundedRectangle(const D2D1_ROUNDED_RECT*, ID2D1Brush*) override {}
  void DrawEllipse(const D2D1_ELLIPSE*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override {}
  void FillEllipse(const D2D1_ELLIPSE*, ID2D1Brush*) override {}
  void DrawGeometry(ID2D1Geometry*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override {}
  void FillGeometry(ID2D1Geometry*, ID2D1Brush*, ID2D1Brush*) override {}
  void FillMesh(ID2D1Mesh*, ID2D1Brush*) override {}
  void FillOpacityMask(ID2D1Bitmap*, ID2D1Brush*, D2D1_OPACITY_MASK_CONTENT, const D2D1_RECT_F*,
                       const D2D1_RECT_F*) override {}
  void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity, D2D1_BITMAP_INTERPOLATION_MODE mode,
                  const D2D1_RECT_F* src) override {
    DrawBitmap(bitmap, dest, opacity, static_cast<D2D1_INTERPOLATION_MODE>(mode), src, nullptr);
  }
  void DrawText(const WCHAR*, UINT32, IDWriteTextFormat*, const D2D1_RECT_F*, ID2D1Brush*, D2D1_DRAW_TEXT_OPTIONS,
                DWRITE_MEASURING_MODE) override {}
  void DrawTextLayout(D2D1_POINT_2F, IDWriteTextLayout*, ID2D1Brush*, D2D1_DRAW_TEXT_OPTIONS) override {}
  void DrawGlyphRun(D2D1_POINT_2F, const DWRITE_GLYPH_RUN*, ID2D1Brush*, DWRITE_MEASURING_MODE) override {}
  void SetTransform(const D2D1_MATRIX_3X2_F*) override {}
  void GetTransform(D2D1_MATRIX_3X2_F* t) override {
    if (t) *t = D2D1_MATRIX_3X2_F{{1, 0, 0, 1, 0, 0}};
  }
  void SetAntialiasMode(D2D1_ANTIALIAS_MODE) override {}
  D2D1_ANTIALIAS_MODE GetAntialiasMode() override { return 0; }
  void SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE) override {}
  D2D1_TEXT_ANTIALIAS_MODE GetTextAntialiasMode() override { return 0; }
  void SetTextRenderingParams(IDWriteRenderingParams*) override {}
  void GetTextRenderingParams(IDWriteRenderingParams** p) override {
    if (p) *p = nullptr;
  }
  void SetTags(D2D1_TAG, D2D1_TAG) override {}
  void GetTags(D2D1_TAG* a, D2D1_TAG* b) override {
    if (a) *a = 0;
    if (b) *b = 0;
  }
  void PushLayer(const D2D1_LAYER_PARAMETERS*, ID2D1Layer*) override {}
  void PopLayer() override {}
  HRESULT Flush(D2D1_TAG*, D2D1_TAG*) override { return removed() ? D2DERR_RECREATE_TARGET : S_OK; }
  void SaveDrawingState(ID2D1DrawingStateBlock*) override {}
  void RestoreDrawingState(ID2D1DrawingStateBlock*) override {}
  void PushAxisAlignedClip(const D2D1_RECT_F*, D2D1_ANTIALIAS_MODE) override {}
  void PopAxisAlignedClip() override {}
  void Clear(const D2D1_COLOR_F* color) override;
  void BeginDraw() override { drawing_ = true; }
  HRESULT EndDraw(D2D1_TAG* a, D2D1_TAG* b) override {
    if (a) *a = 0;
    if (b) *b = 0;
    if (!drawing_) return D2DERR_WRONG_STATE;
    drawing_ = false;
    return removed() ? D2DERR_RECREATE_TARGET : S_OK;
  }
  D2D1_PIXEL_FORMAT GetPixelFormat() override { return {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}; }
  void SetDpi(FLOAT x, FLOAT y) override {
    dpiX_ = x > 0 ? x : 96.0f;
    dpiY_ = y > 0 ? y : 96.0f;
  }
  void GetDpi(FLOAT* x, FLOAT* y) override {
    if (x) *x = dpiX_;
    if (y) *y = dpiY_;
  }
  D2D1_SIZE_F GetSize() override { return target_ ? target_->GetSize() : D2D1_SIZE_F{0, 0}; }
  D2D1_SIZE_U GetPixelSize() override { return target_ ? target_->GetPixelSize() : D2D1_SIZE_U{0, 0}; }
  UINT32 GetMaximumBitmapSize() override { return 16384; }
  BOOL IsSupported(const D2D1_RENDER_TARGET_PROPERTIES*) override { return TRUE; }
  // ---- ID2D1DeviceContext
  HRESULT CreateBitmap(D2D1_SIZE_U, const void*, UINT32, const D2D1_BITMAP_PROPERTIES1*, ID2D1Bitmap1**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateBitmapFromWicBitmap(IWICBitmapSource*, const D2D1_BITMAP_PROPERTIES1*, ID2D1Bitmap1**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateColorContext(D2D1_COLOR_SPACE, const BYTE*, UINT32, ID2D1ColorContext**) override { return E_NOTIMPL; }
  HRESULT CreateColorContextFromFilename(const WCHAR*, ID2D1ColorContext**) override { return E_NOTIMPL; }
  HRESULT CreateColorContextFromWicColorContext(IWICColorContext*, ID2D1ColorContext**) override { return E_NOTIMPL; }
  HRESULT CreateBitmapFromDxgiSurface(IDXGISurface* surface, const D2D1_BITMAP_PROPERTIES1* props,
                                      ID2D1Bitmap1** bitmap) override;
  HRESULT CreateEffect(REFCLSID id, ID2D1Effect** effect) override {
    if (!effect) return E_INVALIDARG;
    *effect = nullptr;
    if (removed()) return D2DERR_RECREATE_TARGET;
    if (id == CLSID_D2D1Scale) *effect = new Effect(Effect::kScale);
    else if (id == CLSID_D2D1Invert) *effect = new Effect(Effect::kInvert);
    else return REGDB_E_CLASSNOTREG;
    return S_OK;
  }
  HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP*, UINT32, D2D1_COLOR_SPACE, D2D1_COLOR_SPACE,
                                       D2D1_BUFFER_PRECISION, D2D1_EXTEND_MODE, D2D1_COLOR_INTERPOLATION_MODE,
                                       ID2D1GradientStopCollection1**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateImageBrush(ID2D1Image*, const D2D1_IMAGE_BRUSH_PROPERTIES*, const D2D1_BRUSH_PROPERTIES*,
                           ID2D1ImageBrush**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateBitmapBrush(ID2D1Bitmap*, const D2D1_BITMAP_BRUSH_PROPERTIES1*, const D2D1_BRUSH_PROPERTIES*,
                            ID2D1BitmapBrush1**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateCommandList(ID2D1CommandList**) override { return E_NOTIMPL; }
  BOOL IsDxgiFormatSupported(DXGI_FORMAT f) override {
    return f == DXGI_FORMAT_B8G8R8A8_UNORM || f == DXGI_FORMAT_R8G8B8A8_UNORM;
  }
  BOOL IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION) override { return FALSE; }
  HRESULT GetImageLocalBounds(ID2D1Image*, D2D1_RECT_F*) override { return E_NOTIMPL; }
  HRESULT GetImageWorldBounds(ID2D1Image*, D2D1_RECT_F*) override { return E_NOTIMPL; }
  HRESULT GetGlyphRunWorldBounds(D2D1_POINT_2F, const DWRITE_GLYPH_RUN*, DWRITE_MEASURING_MODE, D2D1_RECT_F*) override {
    return E_NOTIMPL;
  }
  void GetDevice(ID2D1Device** d) override {
    if (!d) return;
    *d = device_;
    device_->AddRef();
  }
  void SetTarget(ID2D1Image* image) override {
    Bitmap* b = image ? asBitmap(image) : nullptr;
    if (image && (!b || !(b->GetOptions() & D2D1_BITMAP_OPTIONS_TARGET))) return;
    if (b) b->AddRef();
    if (target_) target_->Release();
    target_ = b;
    if (b) SetDpi(b->dpiX(), b->dpiY());
  }
  void GetTarget(ID2D1Image** image) override {
    if (!image) return;
    *image = target_;
    if (target_) target_->AddRef();
  }
  void SetRenderingControls(const D2D1_RENDERING_CONTROLS*) override {}
  void GetRenderingControls(D2D1_RENDERING_CONTROLS*) override {}
  void SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND) override {}
  D2D1_PRIMITIVE_BLEND GetPrimitiveBlend() override { return 0; }
  void SetUnitMode(D2D1_UNIT_MODE) override {}
  D2D1_UNIT_MODE GetUnitMode() override { return 0; }
  void DrawGlyphRun(D2D1_POINT_2F, const DWRITE_GLYPH_RUN*, const DWRITE_GLYPH_RUN_DESCRIPTION*, ID2D1Brush*,
                    DWRITE_MEASURING_MODE) override {}
  void DrawImage(ID2D1Image* image, const D2D1_POINT_2F* offset, const D2D1_RECT_F* rect,
                 D2D1_INTERPOLATION_MODE interpolation, D2D1_COMPOSITE_MODE composite) override;
  void DrawGdiMetafile(ID2D1GdiMetafile*, const D2D1_POINT_2F*) override {}
  void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity, D2D1_INTERPOLATION_MODE interpolation,
                  const D2D1_RECT_F* src, const D2D1_MATRIX_4X4_F* perspective) override;
  void PushLayer(const D2D1_LAYER_PARAMETERS1*, ID2D1Layer*) override {}
  HRESULT InvalidateEffectInputRectangle(ID2D1Effect*, UINT32, const D2D1_RECT_F*) override { return E_NOTIMPL; }
  HRESULT GetEffectInvalidRectangleCount(ID2D1Effect*, UINT32*) override { return E_NOTIMPL; }
  HRESULT GetEffectInvalidRectangles(ID2D1Effect*, D2D1_RECT_F*, UINT32) override { return E_NOTIMPL; }
  HRESULT GetEffectRequiredInputRectangles(ID2D1Effect*, const D2D1_RECT_F*, const D2D1_EFFECT_INPUT_DESCRIPTION*,
                                           D2D1_RECT_F*, UINT32) override {
    return E_NOTIMPL;
  }
  void FillOpacityMask(ID2D1Bitmap*, ID2D1Brush*, const D2D1_RECT_F*, const D2D1_RECT_F*) override {}

 private:
  bool removed() { return deviceRemoved(deviceOf(d3d_)); }
  // Draws the pixel rectangle src of the bitmap into the pixel rectangle dest of the target.
  void pass(Bitmap* source, const D2D1_RECT_F& dest, const D2D1_RECT_F& src, int mode, bool invert);
  bool passByView(Bitmap* source, const D2D1_RECT_F& dest, const D2D1_RECT_F& src);

  ID2D1Device* device_;
  ID3D11Device* d3d_;
  Bitmap* target_ = nullptr;
  bool drawing_ = false;
  FLOAT dpiX_ = 96.0f, dpiY_ = 96.0f;
  GLuint program_ = 0;
};

class D2DDevice final : public Resource<ID2D1Device> {
 public:
  D2DDevice(ID2D1Factory* f, ID3D11Device* d3d) : Resource(f), d3d_(d3d) { d3d_->AddRef(); }
  ~D2DDevice() override { d3d_->Release(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_ID2D1Resource) || sameIid(riid, IID_ID2D1Device)) {
      *out = static_cast<ID2D1Device*>(this);
      addRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS, ID2D1DeviceContext** context) override {
    if (!context) return E_INVALIDARG;
    *context = new DeviceContext(factory_, this, d3d_);
    return S_OK;
  }
  HRESULT CreatePrintControl(IWICImagingFactory*, IPrintDocumentPackageTarget*, const D2D1_PRINT_CONTROL_PROPERTIES*,
                             ID2D1PrintControl**) override {
    return E_NOTIMPL;
  }
  void SetMaximumTextureMemory(UINT64) override {}
  UINT64 GetMaximumTextureMemory() override { return UINT64{1} << 30; }
  void ClearResources(UINT32) override {}

 private:
  ID3D11Device* d3d_;
};

class Factory final : public ID2D1Factory1, public RefCounted {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_ID2D1Factory) || sameIid(riid, IID_ID2D1Factory1)) {
      *out = static_cast<ID2D1Factory1*>(this);
      addRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QEV_D3D_REFCOUNT
  HRESULT ReloadSystemMetrics() override { return S_OK; }
  void GetDesktopDpi(FLOAT* x, FLOAT* y) override {
    if (x) *x = 96.0f;
    if (y) *y = 96.0f;
  }
  HRESULT CreateRectangleGeometry(const D2D1_RECT_F*, ID2D1RectangleGeometry**) override { return E_NOTIMPL; }
  HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT*, ID2D1RoundedRectangleGeometry**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateEllipseGeometry(const D2D1_ELLIPSE*, ID2D1EllipseGeometry**) override { return E_NOTIMPL; }
  HRESULT CreateGeometryGroup(D2D1_FILL_MODE, ID2D1Geometry**, UINT32, ID2D1GeometryGroup**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateTransformedGeometry(ID2D1Geometry*, const D2D1_MATRIX_3X2_F*, ID2D1TransformedGeometry**) override {
    return E_NOTIMPL;
  }
  HRESULT CreatePathGeometry(ID2D1PathGeometry**) override { return E_NOTIMPL; }
  HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES*, const FLOAT*, UINT32, ID2D1StrokeStyle**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateDrawingStateBlock(const D2D1_DRAWING_STATE_DESCRIPTION*, IDWriteRenderingParams*,
                                  ID2D1DrawingStateBlock**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateWicBitmapRenderTarget(IWICBitmap*, const D2D1_RENDER_TARGET_PROPERTIES*, ID2D1RenderTarget**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES*, const D2D1_HWND_RENDER_TARGET_PROPERTIES*,
                                 ID2D1HwndRenderTarget**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateDxgiSurfaceRenderTarget(IDXGISurface*, const D2D1_RENDER_TARGET_PROPERTIES*,
                                        ID2D1RenderTarget**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES*, ID2D1DCRenderTarget**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateDevice(IDXGIDevice* dxgiDevice, ID2D1Device** device) override {
    if (!dxgiDevice || !device) return E_INVALIDARG;
    *device = nullptr;
    ID3D11Device* d3d = nullptr;
    if (FAILED(dxgiDevice->QueryInterface(IID_ID3D11Device, reinterpret_cast<void**>(&d3d)))) return E_INVALIDARG;
    // Direct2D needs a device made with BGRA support.
    const bool bgra = (d3d->GetCreationFlags() & D3D11_CREATE_DEVICE_BGRA_SUPPORT) != 0;
    if (bgra) *device = new D2DDevice(this, d3d);
    d3d->Release();
    return bgra ? S_OK : E_INVALIDARG;
  }
  HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES1*, const FLOAT*, UINT32, ID2D1StrokeStyle1**) override {
    return E_NOTIMPL;
  }
  HRESULT CreatePathGeometry(ID2D1PathGeometry1**) override { return E_NOTIMPL; }
  HRESULT CreateDrawingStateBlock(const D2D1_DRAWING_STATE_DESCRIPTION1*, IDWriteRenderingParams*,
                                  ID2D1DrawingStateBlock1**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateGdiMetafile(IStream*, ID2D1GdiMetafile**) override { return E_NOTIMPL; }
  HRESULT RegisterEffectFromStream(REFCLSID, IStream*, const D2D1_PROPERTY_BINDING*, UINT32,
                                   PD2D1_EFFECT_FACTORY) override {
    return E_NOTIMPL;
  }
  HRESULT RegisterEffectFromString(REFCLSID, const WCHAR*, const D2D1_PROPERTY_BINDING*, UINT32,
                                   PD2D1_EFFECT_FACTORY) override {
    return E_NOTIMPL;
  }
  HRESULT UnregisterEffect(REFCLSID) override { return E_NOTIMPL; }
  HRESULT GetRegisteredEffects(CLSID*, UINT32, UINT32*, UINT32*) override { return E_NOTIMPL; }
  HRESULT GetEffectProperties(REFCLSID, ID2D1Properties**) override { return E_NOTIMPL; }
};

Bitmap* asBitmap(ID2D1Image* image) {
  ID2D1Bitmap1* b = nullptr;
  if (FAILED(image->QueryInterface(IID_ID2D1Bitmap1, reinterpret_cast<void**>(&b)))) return nullptr;
  b->Release();
  return static_cast<Bitmap*>(b);
}

Effect* asEffect(ID2D1Image* image) {
  // An effect's output is the only other image this stand-in makes.
  if (asBitmap(image)) return nullptr;
  return static_cast<Effect::Output*>(image)->e;
}

HRESULT DeviceContext::CreateBitmapFromDxgiSurface(IDXGISurface* surface, const D2D1_BITMAP_PROPERTIES1* props,
                                                   ID2D1Bitmap1** bitmap) {
  if (!surface || !bitmap) return E_INVALIDARG;
  *bitmap = nullptr;
  if (removed()) return D2DERR_RECREATE_TARGET;
  ID3D11Texture2D* texture = nullptr;
  if (FAILED(surface->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture)))) return E_INVALIDARG;
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  const D2D1_BITMAP_OPTIONS options = props ? props->bitmapOptions : D2D1_BITMAP_OPTIONS_NONE;
  HRESULT hr = S_OK;
  if (desc.Usage == D3D11_USAGE_STAGING || desc.Format != DXGI_FORMAT_B8G8R8A8_UNORM ||
      (props && props->pixelFormat.format != DXGI_FORMAT_UNKNOWN && props->pixelFormat.format != desc.Format) ||
      ((options & D2D1_BITMAP_OPTIONS_TARGET) && !(desc.BindFlags & D3D11_BIND_RENDER_TARGET)) ||
      (!(options & D2D1_BITMAP_OPTIONS_TARGET) && !(desc.BindFlags & D3D11_BIND_SHADER_RESOURCE))) {
    hr = E_INVALIDARG;
  } else {
    const FLOAT dx = props && props->dpiX > 0 ? props->dpiX : 96.0f;
    const FLOAT dy = props && props->dpiY > 0 ? props->dpiY : 96.0f;
    *bitmap = new Bitmap(factory_, texture, options, dx, dy);
  }
  texture->Release();
  return hr;
}

// Source-over of an opaque source at scale 1 on whole texels over the whole target leaves the
// source's texels: a source held in CPU memory is handed on as a view instead of drawn.
bool DeviceContext::passByView(Bitmap* source, const D2D1_RECT_F& dest, const D2D1_RECT_F& src) {
  Texture* in = textureOf(source->texture());
  Texture* out = textureOf(target_->texture());
  const CpuView* view = in ? textureView(in) : nullptr;
  if (!view || !view->opaque || view->patch || !out || in == out) return false;
  const auto tw = static_cast<float>(target_->desc().Width), th = static_cast<float>(target_->desc().Height);
  if (dest.right - dest.left != src.right - src.left || dest.bottom - dest.top != src.bottom - src.top) return false;
  const float ox = src.left - dest.left, oy = src.top - dest.top;
  if (std::floor(ox) != ox || std::floor(oy) != oy) return false;
  if (dest.left > 0 || dest.top > 0 || dest.right < tw || dest.bottom < th) return false;
  // Every texel read lies inside the source rectangle and the texture (no clamping).
  const auto& d = source->desc();
  if (ox < std::max(std::floor(src.left), 0.0f) || oy < std::max(std::floor(src.top), 0.0f) ||
      ox + tw > std::min(std::ceil(src.right), static_cast<float>(d.Width)) ||
      oy + th > std::min(std::ceil(src.bottom), static_cast<float>(d.Height)))
    return false;
  CpuView moved = *view;
  moved.x0 += view->dx * static_cast<int>(ox);
  moved.y0 += view->dy * static_cast<int>(oy);
  return setTextureView(out, moved);
}

void DeviceContext::pass(Bitmap* source, const D2D1_RECT_F& dest, const D2D1_RECT_F& src, int mode, bool invert) {
  if (!drawing_ || !target_ || removed()) return;
  if (!invert && passByView(source, dest, src)) {
    countD2dDraw();
    countViewDraw();
    return;
  }
  Device* device = deviceOf(d3d_);
  if (!makeCurrent(device)) return;
  if (!program_) {
    GLuint vs = compileShader(GL_VERTEX_SHADER, kVertex, nullptr);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, kFragment, nullptr);
    if (vs && fs) program_ = linkProgram(vs, fs);
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!program_) return;
  }
  Texture* in = textureOf(source->texture());
  Texture* out = textureOf(target_->texture());
  textureRead(in);
  const auto tw = static_cast<float>(target_->desc().Width), th = static_cast<float>(target_->desc().Height);
  const float left = std::max(dest.left, 0.0f), top = std::max(dest.top, 0.0f);
  const float right = std::min(dest.right, tw), bottom = std::min(dest.bottom, th);
  if (right <= left || bottom <= top || src.right <= src.left || src.bottom <= src.top) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebufferFor(device, textureName(target_->texture())));
  glViewport(static_cast<GLint>(left), static_cast<GLint>(top), static_cast<GLsizei>(right - left),
             static_cast<GLsizei>(bottom - top));
  glUseProgram(program_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureName(source->texture()));
  glBindSampler(0, 0);
  glUniform1i(glGetUniformLocation(program_, "src"), 0);
  glUniform2f(glGetUniformLocation(program_, "destOrigin"), dest.left, dest.top);
  glUniform2f(glGetUniformLocation(program_, "scale"), (dest.right - dest.left) / (src.right - src.left),
              (dest.bottom - dest.top) / (src.bottom - src.top));
  glUniform2f(glGetUniformLocation(program_, "srcOrigin"), src.left, src.top);
  glUniform4f(glGetUniformLocation(program_, "srcClip"), std::floor(src.left), std::floor(src.top),
              std::ceil(src.right), std::ceil(src.bottom));
  // At scale 1 with the source on whole texels, linear and cubic filters fetch exactly one texel:
  // skip the other taps (the same pixels, a fraction of the work on a CPU renderer).
  const float sx = (dest.right - dest.left) / (src.right - src.left), sy = (dest.bottom - dest.top) / (src.bottom - src.top);
  const bool whole = sx == 1.0f && sy == 1.0f && std::floor(dest.left - src.left) == dest.left - src.left &&
                     std::floor(dest.top - src.top) == dest.top - src.top;
  if (whole && mode == 1) mode = 0;
  if (whole && mode == 2) mode = 3;
  glUniform1i(glGetUniformLocation(program_, "mode"), mode);
  glUniform1i(glGetUniformLocation(program_, "invert"), invert ? 1 : 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisable(GL_BLEND);
  countD2dDraw();
  textureWritten(out);
}

int modeOf(D2D1_INTERPOLATION_MODE m) {
  return m == D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR ? 0
         : m == D2D1_INTERPOLATION_MODE_CUBIC || m == D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC ? 2
                                                                                                 : 1;
}

void DeviceContext::DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT, D2D1_INTERPOLATION_MODE mode,
                               const D2D1_RECT_F* src, const D2D1_MATRIX_4X4_F*) {
  Bitmap* b = bitmap ? asBitmap(bitmap) : nullptr;
  if (!b) return;
  const float sx = b->dpiX() / 96.0f, sy = b->dpiY() / 96.0f;
  const float tx = dpiX_ / 96.0f, ty = dpiY_ / 96.0f;
  const auto& d = b->desc();
  const D2D1_RECT_F s = src ? D2D1_RECT_F{src->left * sx, src->top * sy, src->right * sx, src->bottom * sy}
                            : D2D1_RECT_F{0, 0, static_cast<FLOAT>(d.Width), static_cast<FLOAT>(d.Height)};
  const D2D1_RECT_F t = dest ? D2D1_RECT_F{dest->left * tx, dest->top * ty, dest->right * tx, dest->bottom * ty}
                             : D2D1_RECT_F{0, 0, (s.right - s.left), (s.bottom - s.top)};
  pass(b, t, s, modeOf(mode), false);
}

void DeviceContext::DrawImage(ID2D1Image* image, const D2D1_POINT_2F* offset, const D2D1_RECT_F* rect,
                              D2D1_INTERPOLATION_MODE interpolation, D2D1_COMPOSITE_MODE) {
  // The graphs this stand-in draws: a bitmap under any chain of scale and invert effects.
  bool invert = false;
  float scaleX = 1.0f, scaleY = 1.0f;
  int mode = modeOf(interpolation);
  while (image && !asBitmap(image)) {
    Effect* e = asEffect(image);
    if (e->kind() == Effect::kInvert) {
      invert = !invert;
    } else {
      scaleX *= e->scale().x;
      scaleY *= e->scale().y;
      mode = e->interpolation() == D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC || e->interpolation() == 4 ? 2
             : e->interpolation() == 0                                                                      ? 0
                                                                                                            : 1;
    }
    image = e->input();
  }
  Bitmap* b = image ? asBitmap(image) : nullptr;
  if (!b) return;
  const auto& d = b->desc();
  // The image rectangle is not applied: drawing stops at the target's edge.
  (void)rect;
  const float ox = offset ? offset->x * dpiX_ / 96.0f : 0.0f, oy = offset ? offset->y * dpiY_ / 96.0f : 0.0f;
  const D2D1_RECT_F src{0, 0, static_cast<FLOAT>(d.Width), static_cast<FLOAT>(d.Height)};
  pass(b, D2D1_RECT_F{ox, oy, ox + d.Width * scaleX, oy + d.Height * scaleY}, src, mode, invert);
}

void DeviceContext::Clear(const D2D1_COLOR_F* color) {
  if (!drawing_ || !target_ || removed() || !makeCurrent(deviceOf(d3d_))) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebufferFor(deviceOf(d3d_), textureName(target_->texture())));
  glClearColor(color ? color->r : 0, color ? color->g : 0, color ? color->b : 0, color ? color->a : 0);
  glClear(GL_COLOR_BUFFER_BIT);
  textureWritten(textureOf(target_->texture()));
}

}  // namespace

HRESULT createD2DFactory(D2D1_FACTORY_TYPE type, REFIID riid, const D2D1_FACTORY_OPTIONS*, void** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  if (type != D2D1_FACTORY_TYPE_SINGLE_THREADED && type != D2D1_FACTORY_TYPE_MULTI_THREADED) return E_INVALIDARG;
  auto* f = new Factory();
  const HRESULT hr = f->QueryInterface(riid, factory);
  f->Release();
  return hr;
}

}  // namespace qev::d3d
