// Graphics stand-in: the Direct2D 1.1 interfaces the capture library calls (factory 1, device,
// device context, bitmaps over DXGI surfaces, the scale and invert effects), with Windows' names,
// GUIDs and virtual-table slot order. Kinds that only appear in methods this stand-in does not
// implement are left incomplete.
#pragma once

#include "d3d/dxgi.h"

#pragma GCC visibility push(default)

typedef UINT UINT32;
typedef std::uint64_t UINT64;

#define D2DERR_RECREATE_TARGET static_cast<HRESULT>(0x8899000C)
#define D2DERR_WRONG_STATE static_cast<HRESULT>(0x88990001)
#define D2DERR_NOT_INITIALIZED static_cast<HRESULT>(0x88990002)
#define D2DERR_INVALID_PROPERTY static_cast<HRESULT>(0x88990022)

typedef enum D2D1_FACTORY_TYPE {
  D2D1_FACTORY_TYPE_SINGLE_THREADED = 0,
  D2D1_FACTORY_TYPE_MULTI_THREADED = 1,
} D2D1_FACTORY_TYPE;

typedef enum D2D1_DEBUG_LEVEL {
  D2D1_DEBUG_LEVEL_NONE = 0,
} D2D1_DEBUG_LEVEL;

typedef struct D2D1_FACTORY_OPTIONS {
  D2D1_DEBUG_LEVEL debugLevel;
} D2D1_FACTORY_OPTIONS;

typedef enum D2D1_ALPHA_MODE {
  D2D1_ALPHA_MODE_UNKNOWN = 0,
  D2D1_ALPHA_MODE_PREMULTIPLIED = 1,
  D2D1_ALPHA_MODE_STRAIGHT = 2,
  D2D1_ALPHA_MODE_IGNORE = 3,
} D2D1_ALPHA_MODE;

typedef struct D2D1_PIXEL_FORMAT {
  DXGI_FORMAT format;
  D2D1_ALPHA_MODE alphaMode;
} D2D1_PIXEL_FORMAT;

typedef enum D2D1_BITMAP_OPTIONS {
  D2D1_BITMAP_OPTIONS_NONE = 0,
  D2D1_BITMAP_OPTIONS_TARGET = 1,
  D2D1_BITMAP_OPTIONS_CANNOT_DRAW = 2,
  D2D1_BITMAP_OPTIONS_CPU_READ = 4,
  D2D1_BITMAP_OPTIONS_GDI_COMPATIBLE = 8,
} D2D1_BITMAP_OPTIONS;

struct ID2D1ColorContext;

typedef struct D2D1_BITMAP_PROPERTIES1 {
  D2D1_PIXEL_FORMAT pixelFormat;
  FLOAT dpiX;
  FLOAT dpiY;
  D2D1_BITMAP_OPTIONS bitmapOptions;
  ID2D1ColorContext* colorContext;
} D2D1_BITMAP_PROPERTIES1;

typedef struct D2D1_SIZE_F {
  FLOAT width;
  FLOAT height;
} D2D1_SIZE_F;
typedef struct D2D1_SIZE_U {
  UINT32 width;
  UINT32 height;
} D2D1_SIZE_U;
typedef struct D2D1_POINT_2F {
  FLOAT x;
  FLOAT y;
} D2D1_POINT_2F;
typedef struct D2D1_POINT_2U {
  UINT32 x;
  UINT32 y;
} D2D1_POINT_2U;
typedef struct D2D1_RECT_F {
  FLOAT left;
  FLOAT top;
  FLOAT right;
  FLOAT bottom;
} D2D1_RECT_F;
typedef struct D2D1_RECT_U {
  UINT32 left;
  UINT32 top;
  UINT32 right;
  UINT32 bottom;
} D2D1_RECT_U;
typedef struct D2D1_COLOR_F {
  FLOAT r;
  FLOAT g;
  FLOAT b;
  FLOAT a;
} D2D1_COLOR_F;
typedef struct D2D1_MATRIX_3X2_F {
  FLOAT m[6];
} D2D1_MATRIX_3X2_F;
typedef struct D2D1_VECTOR_2F {
  FLOAT x;
  FLOAT y;
} D2D1_VECTOR_2F;
typedef UINT64 D2D1_TAG;

typedef enum D2D1_INTERPOLATION_MODE {
  D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
  D2D1_INTERPOLATION_MODE_LINEAR = 1,
  D2D1_INTERPOLATION_MODE_CUBIC = 2,
  D2D1_INTERPOLATION_MODE_MULTI_SAMPLE_LINEAR = 3,
  D2D1_INTERPOLATION_MODE_ANISOTROPIC = 4,
  D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC = 5,
} D2D1_INTERPOLATION_MODE;

typedef enum D2D1_BITMAP_INTERPOLATION_MODE {
  D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
  D2D1_BITMAP_INTERPOLATION_MODE_LINEAR = 1,
} D2D1_BITMAP_INTERPOLATION_MODE;

typedef enum D2D1_COMPOSITE_MODE {
  D2D1_COMPOSITE_MODE_SOURCE_OVER = 0,
} D2D1_COMPOSITE_MODE;

typedef enum D2D1_DEVICE_CONTEXT_OPTIONS {
  D2D1_DEVICE_CONTEXT_OPTIONS_NONE = 0,
} D2D1_DEVICE_CONTEXT_OPTIONS;

typedef enum D2D1_PROPERTY_TYPE {
  D2D1_PROPERTY_TYPE_UNKNOWN = 0,
  D2D1_PROPERTY_TYPE_STRING = 1,
  D2D1_PROPERTY_TYPE_BOOL = 2,
  D2D1_PROPERTY_TYPE_UINT32 = 3,
  D2D1_PROPERTY_TYPE_INT32 = 4,
  D2D1_PROPERTY_TYPE_FLOAT = 5,
  D2D1_PROPERTY_TYPE_VECTOR2 = 6,
  D2D1_PROPERTY_TYPE_ENUM = 11,
} D2D1_PROPERTY_TYPE;

#define D2D1_SCALE_PROP_SCALE 0
#define D2D1_SCALE_PROP_CENTER_POINT 1
#define D2D1_SCALE_PROP_INTERPOLATION_MODE 2
#define D2D1_SCALE_PROP_BORDER_MODE 3
#define D2D1_SCALE_PROP_SHARPNESS 4
#define D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC 5

typedef UINT D2D1_ANTIALIAS_MODE;
typedef UINT D2D1_TEXT_ANTIALIAS_MODE;
typedef UINT D2D1_DRAW_TEXT_OPTIONS;
typedef UINT DWRITE_MEASURING_MODE;
typedef UINT D2D1_OPACITY_MASK_CONTENT;
typedef UINT D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS;
typedef UINT D2D1_GAMMA;
typedef UINT D2D1_EXTEND_MODE;
typedef UINT D2D1_COLOR_SPACE;
typedef UINT D2D1_BUFFER_PRECISION;
typedef UINT D2D1_UNIT_MODE;
typedef UINT D2D1_PRIMITIVE_BLEND;
typedef UINT D2D1_MAP_OPTIONS;
typedef UINT D2D1_COLOR_INTERPOLATION_MODE;
typedef UINT D2D1_LAYER_OPTIONS1;
typedef UINT D2D1_FILL_MODE;
typedef UINT D2D1_DC_INITIALIZE_MODE;
struct D2D1_MAPPED_RECT;
struct D2D1_BITMAP_PROPERTIES;
struct D2D1_BITMAP_BRUSH_PROPERTIES;
struct D2D1_BITMAP_BRUSH_PROPERTIES1;
struct D2D1_BRUSH_PROPERTIES;
struct D2D1_GRADIENT_STOP;
struct D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES;
struct D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES;
struct D2D1_LAYER_PARAMETERS;
struct D2D1_LAYER_PARAMETERS1;
struct D2D1_ROUNDED_RECT;
struct D2D1_ELLIPSE;
struct D2D1_RENDER_TARGET_PROPERTIES;
struct D2D1_HWND_RENDER_TARGET_PROPERTIES;
struct D2D1_STROKE_STYLE_PROPERTIES;
struct D2D1_STROKE_STYLE_PROPERTIES1;
struct D2D1_DRAWING_STATE_DESCRIPTION;
struct D2D1_DRAWING_STATE_DESCRIPTION1;
struct D2D1_RENDERING_CONTROLS;
struct D2D1_EFFECT_INPUT_DESCRIPTION;
struct D2D1_IMAGE_BRUSH_PROPERTIES;
struct D2D1_PRINT_CONTROL_PROPERTIES;
struct D2D1_MATRIX_4X4_F;
struct DWRITE_GLYPH_RUN;
struct DWRITE_GLYPH_RUN_DESCRIPTION;
struct ID2D1Factory;
struct ID2D1RenderTarget;
struct ID2D1Brush;
struct ID2D1BitmapBrush;
struct ID2D1BitmapBrush1;
struct ID2D1SolidColorBrush;
struct ID2D1GradientStopCollection;
struct ID2D1GradientStopCollection1;
struct ID2D1LinearGradientBrush;
struct ID2D1RadialGradientBrush;
struct ID2D1BitmapRenderTarget;
struct ID2D1Layer;
struct ID2D1Mesh;
struct ID2D1Geometry;
struct ID2D1RectangleGeometry;
struct ID2D1RoundedRectangleGeometry;
struct ID2D1EllipseGeometry;
struct ID2D1GeometryGroup;
struct ID2D1TransformedGeometry;
struct ID2D1PathGeometry;
struct ID2D1PathGeometry1;
struct ID2D1StrokeStyle;
struct ID2D1StrokeStyle1;
struct ID2D1DrawingStateBlock;
struct ID2D1DrawingStateBlock1;
struct ID2D1HwndRenderTarget;
struct ID2D1DCRenderTarget;
struct ID2D1GdiMetafile;
struct ID2D1ImageBrush;
struct ID2D1CommandList;
struct ID2D1PrintControl;
struct IDWriteTextFormat;
struct IDWriteTextLayout;
struct IDWriteRenderingParams;
struct IWICBitmap;
struct IWICImagingFactory;
struct IWICColorContext;
struct IPrintDocumentPackageTarget;
struct IStream;
typedef HRESULT (*PD2D1_EFFECT_FACTORY)(IUnknown** effect);
struct D2D1_PROPERTY_BINDING;

inline constexpr IID IID_ID2D1Resource = {0x2cd90691, 0x12e2, 0x11dc, {0x9f, 0xed, 0x00, 0x11, 0x43, 0xa0, 0x55, 0xf9}};
inline constexpr IID IID_ID2D1Image = {0x65019f75, 0x8da2, 0x497c, {0xb3, 0x2c, 0xdf, 0xa3, 0x4e, 0x48, 0xed, 0xe6}};
inline constexpr IID IID_ID2D1Bitmap = {0xa2296057, 0xea42, 0x4099, {0x98, 0x3b, 0x53, 0x9f, 0xb6, 0x50, 0x54, 0x26}};
inline constexpr IID IID_ID2D1Bitmap1 = {0xa898a84c, 0x3873, 0x4588, {0xb0, 0x8b, 0xeb, 0xbf, 0x97, 0x8d, 0xf0, 0x41}};
inline constexpr IID IID_ID2D1Properties = {0x483473d7, 0xcd46, 0x4f9d, {0x9d, 0x3a, 0x31, 0x12, 0xaa, 0x80, 0x15, 0x9d}};
inline constexpr IID IID_ID2D1Effect = {0x28211a43, 0x7d89, 0x476f, {0x81, 0x81, 0x2d, 0x61, 0x59, 0xb2, 0x20, 0xad}};
inline constexpr IID IID_ID2D1RenderTarget = {0x2cd90694, 0x12e2, 0x11dc, {0x9f, 0xed, 0x00, 0x11, 0x43, 0xa0, 0x55, 0xf9}};
inline constexpr IID IID_ID2D1DeviceContext = {0xe8f7fe7a, 0x191c, 0x466d, {0xad, 0x95, 0x97, 0x56, 0x78, 0xbd, 0xa9, 0x98}};
inline constexpr IID IID_ID2D1Device = {0x47dd575d, 0xac05, 0x4cdd, {0x80, 0x49, 0x9b, 0x02, 0xcd, 0x16, 0xf4, 0x4c}};
inline constexpr IID IID_ID2D1Factory = {0x06152247, 0x6f50, 0x465a, {0x92, 0x45, 0x11, 0x8b, 0xfd, 0x3b, 0x60, 0x07}};
inline constexpr IID IID_ID2D1Factory1 = {0xbb12d362, 0xdaee, 0x4b9a, {0xaa, 0x1d, 0x14, 0xba, 0x40, 0x1c, 0xfa, 0x1f}};
inline constexpr CLSID CLSID_D2D1Scale = {0x9daf9369, 0x3846, 0x4d0e, {0xa4, 0x4e, 0x0c, 0x60, 0x79, 0x34, 0xa5, 0xd7}};
inline constexpr CLSID CLSID_D2D1Invert = {0xe0c3784d, 0xcb39, 0x4e84, {0xb6, 0xfd, 0x6b, 0x72, 0xf0, 0x81, 0x02, 0x63}};

struct ID2D1Resource : IUnknown {
  virtual void GetFactory(ID2D1Factory** factory) = 0;
};

struct ID2D1Image : ID2D1Resource {};

struct ID2D1Bitmap : ID2D1Image {
  virtual D2D1_SIZE_F GetSize() = 0;
  virtual D2D1_SIZE_U GetPixelSize() = 0;
  virtual D2D1_PIXEL_FORMAT GetPixelFormat() = 0;
  virtual void GetDpi(FLOAT* dpiX, FLOAT* dpiY) = 0;
  virtual HRESULT CopyFromBitmap(const D2D1_POINT_2U* dest, ID2D1Bitmap* bitmap, const D2D1_RECT_U* src) = 0;
  virtual HRESULT CopyFromRenderTarget(const D2D1_POINT_2U* dest, ID2D1RenderTarget* target, const D2D1_RECT_U* src) = 0;
  virtual HRESULT CopyFromMemory(const D2D1_RECT_U* dest, const void* src, UINT32 pitch) = 0;
};

struct ID2D1Bitmap1 : ID2D1Bitmap {
  virtual void GetColorContext(ID2D1ColorContext** context) = 0;
  virtual D2D1_BITMAP_OPTIONS GetOptions() = 0;
  virtual HRESULT GetSurface(IDXGISurface** surface) = 0;
  virtual HRESULT Map(D2D1_MAP_OPTIONS options, D2D1_MAPPED_RECT* mapped) = 0;
  virtual HRESULT Unmap() = 0;
};

struct ID2D1Properties : IUnknown {
  virtual UINT32 GetPropertyCount() = 0;
  virtual HRESULT GetPropertyName(UINT32 index, PWSTR name, UINT32 count) = 0;
  virtual UINT32 GetPropertyNameLength(UINT32 index) = 0;
  virtual D2D1_PROPERTY_TYPE GetType(UINT32 index) = 0;
  virtual UINT32 GetPropertyIndex(const WCHAR* name) = 0;
  virtual HRESULT SetValueByName(const WCHAR* name, D2D1_PROPERTY_TYPE type, const BYTE* data, UINT32 size) = 0;
  virtual HRESULT SetValue(UINT32 index, D2D1_PROPERTY_TYPE type, const BYTE* data, UINT32 size) = 0;
  virtual HRESULT GetValueByName(const WCHAR* name, D2D1_PROPERTY_TYPE type, BYTE* data, UINT32 size) = 0;
  virtual HRESULT GetValue(UINT32 index, D2D1_PROPERTY_TYPE type, BYTE* data, UINT32 size) = 0;
  virtual UINT32 GetValueSize(UINT32 index) = 0;
  virtual HRESULT GetSubProperties(UINT32 index, ID2D1Properties** sub) = 0;
};

struct ID2D1Effect : ID2D1Properties {
  virtual void SetInput(UINT32 index, ID2D1Image* input, BOOL invalidate) = 0;
  virtual HRESULT SetInputCount(UINT32 count) = 0;
  virtual void GetInput(UINT32 index, ID2D1Image** input) = 0;
  virtual UINT32 GetInputCount() = 0;
  virtual void GetOutput(ID2D1Image** output) = 0;
};

struct ID2D1RenderTarget : ID2D1Resource {
  virtual HRESULT CreateBitmap(D2D1_SIZE_U size, const void* src, UINT32 pitch, const D2D1_BITMAP_PROPERTIES* props,
                               ID2D1Bitmap** bitmap) = 0;
  virtual HRESULT CreateBitmapFromWicBitmap(IWICBitmapSource* source, const D2D1_BITMAP_PROPERTIES* props,
                                            ID2D1Bitmap** bitmap) = 0;
  virtual HRESULT CreateSharedBitmap(REFIID riid, void* data, const D2D1_BITMAP_PROPERTIES* props,
                                     ID2D1Bitmap** bitmap) = 0;
  virtual HRESULT CreateBitmapBrush(ID2D1Bitmap* bitmap, const D2D1_BITMAP_BRUSH_PROPERTIES* bprops,
                                    const D2D1_BRUSH_PROPERTIES* props, ID2D1BitmapBrush** brush) = 0;
  virtual HRESULT CreateSolidColorBrush(const D2D1_COLOR_F* color, const D2D1_BRUSH_PROPERTIES* props,
                                        ID2D1SolidColorBrush** brush) = 0;
  virtual HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count, D2D1_GAMMA gamma,
                                               D2D1_EXTEND_MODE mode, ID2D1GradientStopCollection** out) = 0;
  virtual HRESULT CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES* lprops,
                                            const D2D1_BRUSH_PROPERTIES* props, ID2D1GradientStopCollection* stops,
                                            ID2D1LinearGradientBrush** brush) = 0;
  virtual HRESULT CreateRadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES* rprops,
                                            const D2D1_BRUSH_PROPERTIES* props, ID2D1GradientStopCollection* stops,
                                            ID2D1RadialGradientBrush** brush) = 0;
  virtual HRESULT CreateCompatibleRenderTarget(const D2D1_SIZE_F* size, const D2D1_SIZE_U* pixelSize,
                                               const D2D1_PIXEL_FORMAT* format,
                                               D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS options,
                                               ID2D1BitmapRenderTarget** target) = 0;
  virtual HRESULT CreateLayer(const D2D1_SIZE_F* size, ID2D1Layer** layer) = 0;
  virtual HRESULT CreateMesh(ID2D1Mesh** mesh) = 0;
  virtual void DrawLine(D2D1_POINT_2F a, D2D1_POINT_2F b, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) = 0;
  virtual void DrawRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) = 0;
  virtual void FillRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush) = 0;
  virtual void DrawRoundedRectangle(const D2D1_ROUNDED_RECT* rect, ID2D1Brush* brush, FLOAT width,
                                    ID2D1StrokeStyle* style) = 0;
  virtual void FillRoundedRectangle(const D2D1_ROUNDED_RECT* rect, ID2D1Brush* brush) = 0;
  virtual void DrawEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) = 0;
  virtual void FillEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush) = 0;
  virtual void DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) = 0;
  virtual void FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, ID2D1Brush* opacity) = 0;
  virtual void FillMesh(ID2D1Mesh* mesh, ID2D1Brush* brush) = 0;
  virtual void FillOpacityMask(ID2D1Bitmap* mask, ID2D1Brush* brush, D2D1_OPACITY_MASK_CONTENT content,
                               const D2D1_RECT_F* dest, const D2D1_RECT_F* src) = 0;
  virtual void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity,
                          D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* src) = 0;
  virtual void DrawText(const WCHAR* text, UINT32 length, IDWriteTextFormat* format, const D2D1_RECT_F* rect,
                        ID2D1Brush* brush, D2D1_DRAW_TEXT_OPTIONS options, DWRITE_MEASURING_MODE mode) = 0;
  virtual void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                              D2D1_DRAW_TEXT_OPTIONS options) = 0;
  virtual void DrawGlyphRun(D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN* run, ID2D1Brush* brush,
                            DWRITE_MEASURING_MODE mode) = 0;
  virtual void SetTransform(const D2D1_MATRIX_3X2_F* transform) = 0;
  virtual void GetTransform(D2D1_MATRIX_3X2_F* transform) = 0;
  virtual void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) = 0;
  virtual D2D1_ANTIALIAS_MODE GetAntialiasMode() = 0;
  virtual void SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE mode) = 0;
  virtual D2D1_TEXT_ANTIALIAS_MODE GetTextAntialiasMode() = 0;
  virtual void SetTextRenderingParams(IDWriteRenderingParams* params) = 0;
  virtual void GetTextRenderingParams(IDWriteRenderingParams** params) = 0;
  virtual void SetTags(D2D1_TAG tag1, D2D1_TAG tag2) = 0;
  virtual void GetTags(D2D1_TAG* tag1, D2D1_TAG* tag2) = 0;
  virtual void PushLayer(const D2D1_LAYER_PARAMETERS* params, ID2D1Layer* layer) = 0;
  virtual void PopLayer() = 0;
  virtual HRESULT Flush(D2D1_TAG* tag1, D2D1_TAG* tag2) = 0;
  virtual void SaveDrawingState(ID2D1DrawingStateBlock* block) = 0;
  virtual void RestoreDrawingState(ID2D1DrawingStateBlock* block) = 0;
  virtual void PushAxisAlignedClip(const D2D1_RECT_F* rect, D2D1_ANTIALIAS_MODE mode) = 0;
  virtual void PopAxisAlignedClip() = 0;
  virtual void Clear(const D2D1_COLOR_F* color) = 0;
  virtual void BeginDraw() = 0;
  virtual HRESULT EndDraw(D2D1_TAG* tag1, D2D1_TAG* tag2) = 0;
  virtual D2D1_PIXEL_FORMAT GetPixelFormat() = 0;
  virtual void SetDpi(FLOAT dpiX, FLOAT dpiY) = 0;
  virtual void GetDpi(FLOAT* dpiX, FLOAT* dpiY) = 0;
  virtual D2D1_SIZE_F GetSize() = 0;
  virtual D2D1_SIZE_U GetPixelSize() = 0;
  virtual UINT32 GetMaximumBitmapSize() = 0;
  virtual BOOL IsSupported(const D2D1_RENDER_TARGET_PROPERTIES* props) = 0;
};

struct ID2D1Device;

struct ID2D1DeviceContext : ID2D1RenderTarget {
  virtual HRESULT CreateBitmap(D2D1_SIZE_U size, const void* src, UINT32 pitch, const D2D1_BITMAP_PROPERTIES1* props,
                               ID2D1Bitmap1** bitmap) = 0;
  virtual HRESULT CreateBitmapFromWicBitmap(IWICBitmapSource* source, const D2D1_BITMAP_PROPERTIES1* props,
                                            ID2D1Bitmap1** bitmap) = 0;
  virtual HRESULT CreateColorContext(D2D1_COLOR_SPACE space, const BYTE* profile, UINT32 size,
                                     ID2D1ColorContext** context) = 0;
  virtual HRESULT CreateColorContextFromFilename(const WCHAR* file, ID2D1ColorContext** context) = 0;
  virtual HRESULT CreateColorContextFromWicColorContext(IWICColorContext* wic, ID2D1ColorContext** context) = 0;
  virtual HRESULT CreateBitmapFromDxgiSurface(IDXGISurface* surface, const D2D1_BITMAP_PROPERTIES1* props,
                                              ID2D1Bitmap1** bitmap) = 0;
  virtual HRESULT CreateEffect(REFCLSID effectId, ID2D1Effect** effect) = 0;
  virtual HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count,
                                               D2D1_COLOR_SPACE preSpace, D2D1_COLOR_SPACE postSpace,
                                               D2D1_BUFFER_PRECISION precision, D2D1_EXTEND_MODE mode,
                                               D2D1_COLOR_INTERPOLATION_MODE interpolation,
                                               ID2D1GradientStopCollection1** out) = 0;
  virtual HRESULT CreateImageBrush(ID2D1Image* image, const D2D1_IMAGE_BRUSH_PROPERTIES* iprops,
                                   const D2D1_BRUSH_PROPERTIES* props, ID2D1ImageBrush** brush) = 0;
  virtual HRESULT CreateBitmapBrush(ID2D1Bitmap* bitmap, const D2D1_BITMAP_BRUSH_PROPERTIES1* bprops,
                                    const D2D1_BRUSH_PROPERTIES* props, ID2D1BitmapBrush1** brush) = 0;
  virtual HRESULT CreateCommandList(ID2D1CommandList** list) = 0;
  virtual BOOL IsDxgiFormatSupported(DXGI_FORMAT format) = 0;
  virtual BOOL IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION precision) = 0;
  virtual HRESULT GetImageLocalBounds(ID2D1Image* image, D2D1_RECT_F* bounds) = 0;
  virtual HRESULT GetImageWorldBounds(ID2D1Image* image, D2D1_RECT_F* bounds) = 0;
  virtual HRESULT GetGlyphRunWorldBounds(D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN* run,
                                         DWRITE_MEASURING_MODE mode, D2D1_RECT_F* bounds) = 0;
  virtual void GetDevice(ID2D1Device** device) = 0;
  virtual void SetTarget(ID2D1Image* image) = 0;
  virtual void GetTarget(ID2D1Image** image) = 0;
  virtual void SetRenderingControls(const D2D1_RENDERING_CONTROLS* controls) = 0;
  virtual void GetRenderingControls(D2D1_RENDERING_CONTROLS* controls) = 0;
  virtual void SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND blend) = 0;
  virtual D2D1_PRIMITIVE_BLEND GetPrimitiveBlend() = 0;
  virtual void SetUnitMode(D2D1_UNIT_MODE mode) = 0;
  virtual D2D1_UNIT_MODE GetUnitMode() = 0;
  virtual void DrawGlyphRun(D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN* run,
                            const DWRITE_GLYPH_RUN_DESCRIPTION* description, ID2D1Brush* brush,
                            DWRITE_MEASURING_MODE mode) = 0;
  virtual void DrawImage(ID2D1Image* image, const D2D1_POINT_2F* offset, const D2D1_RECT_F* rect,
                         D2D1_INTERPOLATION_MODE interpolation, D2D1_COMPOSITE_MODE composite) = 0;
  virtual void DrawGdiMetafile(ID2D1GdiMetafile* metafile, const D2D1_POINT_2F* offset) = 0;
  virtual void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* dest, FLOAT opacity,
                          D2D1_INTERPOLATION_MODE interpolation, const D2D1_RECT_F* src,
                          const D2D1_MATRIX_4X4_F* perspective) = 0;
  virtual void PushLayer(const D2D1_LAYER_PARAMETERS1* params, ID2D1Layer* layer) = 0;
  virtual HRESULT InvalidateEffectInputRectangle(ID2D1Effect* effect, UINT32 input, const D2D1_RECT_F* rect) = 0;
  virtual HRESULT GetEffectInvalidRectangleCount(ID2D1Effect* effect, UINT32* count) = 0;
  virtual HRESULT GetEffectInvalidRectangles(ID2D1Effect* effect, D2D1_RECT_F* rects, UINT32 count) = 0;
  virtual HRESULT GetEffectRequiredInputRectangles(ID2D1Effect* effect, const D2D1_RECT_F* output,
                                                   const D2D1_EFFECT_INPUT_DESCRIPTION* inputs,
                                                   D2D1_RECT_F* required, UINT32 count) = 0;
  virtual void FillOpacityMask(ID2D1Bitmap* mask, ID2D1Brush* brush, const D2D1_RECT_F* dest,
                               const D2D1_RECT_F* src) = 0;
  using ID2D1RenderTarget::CreateBitmap;
  using ID2D1RenderTarget::CreateBitmapBrush;
  using ID2D1RenderTarget::CreateBitmapFromWicBitmap;
  using ID2D1RenderTarget::CreateGradientStopCollection;
  using ID2D1RenderTarget::DrawBitmap;
  using ID2D1RenderTarget::DrawGlyphRun;
  using ID2D1RenderTarget::FillOpacityMask;
  using ID2D1RenderTarget::PushLayer;
};

struct ID2D1Device : ID2D1Resource {
  virtual HRESULT CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS options, ID2D1DeviceContext** context) = 0;
  virtual HRESULT CreatePrintControl(IWICImagingFactory* wic, IPrintDocumentPackageTarget* target,
                                     const D2D1_PRINT_CONTROL_PROPERTIES* props, ID2D1PrintControl** control) = 0;
  virtual void SetMaximumTextureMemory(UINT64 bytes) = 0;
  virtual UINT64 GetMaximumTextureMemory() = 0;
  virtual void ClearResources(UINT32 millisecondsSinceUse) = 0;
};

struct ID2D1Factory : IUnknown {
  virtual HRESULT ReloadSystemMetrics() = 0;
  virtual void GetDesktopDpi(FLOAT* dpiX, FLOAT* dpiY) = 0;
  virtual HRESULT CreateRectangleGeometry(const D2D1_RECT_F* rect, ID2D1RectangleGeometry** out) = 0;
  virtual HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT* rect,
                                                 ID2D1RoundedRectangleGeometry** out) = 0;
  virtual HRESULT CreateEllipseGeometry(const D2D1_ELLIPSE* ellipse, ID2D1EllipseGeometry** out) = 0;
  virtual HRESULT CreateGeometryGroup(D2D1_FILL_MODE mode, ID2D1Geometry** geometries, UINT32 count,
                                      ID2D1GeometryGroup** out) = 0;
  virtual HRESULT CreateTransformedGeometry(ID2D1Geometry* source, const D2D1_MATRIX_3X2_F* transform,
                                            ID2D1TransformedGeometry** out) = 0;
  virtual HRESULT CreatePathGeometry(ID2D1PathGeometry** out) = 0;
  virtual HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES* props, const FLOAT* dashes, UINT32 count,
                                    ID2D1StrokeStyle** out) = 0;
  virtual HRESULT CreateDrawingStateBlock(const D2D1_DRAWING_STATE_DESCRIPTION* description,
                                          IDWriteRenderingParams* params, ID2D1DrawingStateBlock** out) = 0;
  virtual HRESULT CreateWicBitmapRenderTarget(IWICBitmap* target, const D2D1_RENDER_TARGET_PROPERTIES* props,
                                              ID2D1RenderTarget** out) = 0;
  virtual HRESULT CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES* props,
                                         const D2D1_HWND_RENDER_TARGET_PROPERTIES* hwndProps,
                                         ID2D1HwndRenderTarget** out) = 0;
  virtual HRESULT CreateDxgiSurfaceRenderTarget(IDXGISurface* surface, const D2D1_RENDER_TARGET_PROPERTIES* props,
                                                ID2D1RenderTarget** out) = 0;
  virtual HRESULT CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES* props, ID2D1DCRenderTarget** out) = 0;
};

struct ID2D1Factory1 : ID2D1Factory {
  virtual HRESULT CreateDevice(IDXGIDevice* dxgiDevice, ID2D1Device** device) = 0;
  virtual HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES1* props, const FLOAT* dashes, UINT32 count,
                                    ID2D1StrokeStyle1** out) = 0;
  virtual HRESULT CreatePathGeometry(ID2D1PathGeometry1** out) = 0;
  virtual HRESULT CreateDrawingStateBlock(const D2D1_DRAWING_STATE_DESCRIPTION1* description,
                                          IDWriteRenderingParams* params, ID2D1DrawingStateBlock1** out) = 0;
  virtual HRESULT CreateGdiMetafile(IStream* stream, ID2D1GdiMetafile** out) = 0;
  virtual HRESULT RegisterEffectFromStream(REFCLSID id, IStream* xml, const D2D1_PROPERTY_BINDING* bindings,
                                           UINT32 count, PD2D1_EFFECT_FACTORY factory) = 0;
  virtual HRESULT RegisterEffectFromString(REFCLSID id, const WCHAR* xml, const D2D1_PROPERTY_BINDING* bindings,
                                           UINT32 count, PD2D1_EFFECT_FACTORY factory) = 0;
  virtual HRESULT UnregisterEffect(REFCLSID id) = 0;
  virtual HRESULT GetRegisteredEffects(CLSID* effects, UINT32 count, UINT32* returned, UINT32* registered) = 0;
  virtual HRESULT GetEffectProperties(REFCLSID id, ID2D1Properties** props) = 0;
  using ID2D1Factory::CreateDrawingStateBlock;
  using ID2D1Factory::CreatePathGeometry;
  using ID2D1Factory::CreateStrokeStyle;
};

// D2D1CreateFactory, exported by "D2D1.dll" (bound at run time: nothing links it).
typedef HRESULT (*PFN_D2D1_CREATE_FACTORY)(D2D1_FACTORY_TYPE type, REFIID riid, const D2D1_FACTORY_OPTIONS* options,
                                           void** factory);

#pragma GCC visibility pop
