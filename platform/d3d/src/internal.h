// Objects shared by the Direct3D 11, DXGI and Direct2D parts of the stand-in.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "d3d/d3d_test.h"

namespace qev::d3d {

inline bool sameIid(REFIID a, REFIID b) { return a == b; }

// Reference counting shared by every object.
class RefCounted {
 public:
  virtual ~RefCounted() = default;
  ULONG addRef() { return ++refs_; }
  ULONG release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

#define QEV_D3D_REFCOUNT                              \
  ULONG AddRef() override { return addRef(); }        \
  ULONG Release() override { return release(); }

template <class T>
void safeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// EGL: one display for the process, kept until its end (Mesa unloads its driver with the last
// display, and a later device would start cold).
EGLDisplay display();
EGLConfig eglConfig();

class Device;
class Texture;

// Pixels in CPU memory that textures can show in place of their GL storage: the duplication hands
// its segments over this way, and passes that only move whole pixels (a copy, a flip, a 1:1 draw of
// an opaque picture) hand the view on instead of running on the software renderer. GL gets the
// pixels only when GL work reads them.
class CpuPixels {
 public:
  CpuPixels(const std::uint8_t* data, std::size_t pitch, int width, int height)
      : data_(data), pitch_(pitch), width_(width), height_(height) {}
  virtual ~CpuPixels() = default;
  CpuPixels(const CpuPixels&) = delete;
  CpuPixels& operator=(const CpuPixels&) = delete;
  const std::uint8_t* data() const { return data_; }
  std::size_t pitch() const { return pitch_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Whether a texture shows these pixels; the owner may write them only while none does.
  bool hasViewers() const;
  // Every texture showing these pixels takes its own copy, so that the owner may write them.
  void detachViewers();
  void addViewer(Texture* t);
  void removeViewer(Texture* t);

 protected:
  void reset(const std::uint8_t* data, std::size_t pitch) {
    data_ = data;
    pitch_ = pitch;
  }

 private:
  const std::uint8_t* data_;
  std::size_t pitch_;
  int width_, height_;
  mutable std::mutex mutex_;
  std::set<Texture*> viewers_;
};

// Texels a small draw (a pointer) wrote over a view: [left, left + width) x [top, top + height) of
// the texture, rows of width * 4 bytes, read as they are.
struct ViewPatch {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

// Texel (i, j) of a texture shown through a view is pixel (x0 + dx * i, y0 + dy * j) of `pixels`
// (dx, dy are 1 or -1); with `opaque` its alpha reads 255 whatever the byte holds. Texels under
// the patch are the patch's: a view with one is the texture's own and is not handed on.
struct CpuView {
  std::shared_ptr<CpuPixels> pixels;
  int x0 = 0, y0 = 0;
  int dx = 1, dy = 1;
  bool opaque = false;
  std::shared_ptr<ViewPatch> patch;
};

// The view `texture` shows now (null: its pixels are GL's).
const CpuView* textureView(Texture* texture);
// `texture` shows the view from now on (its old pixels are dropped). False for textures that
// cannot (staging or shared textures, a view that does not cover the texture).
bool setTextureView(Texture* texture, const CpuView& view);
// The texture lets go of its view; its pixels are then whatever GL's storage held: for an owner
// about to give it new pixels.
void dropTextureView(Texture* texture);
// Texels [left, left + w) x [top, top + h) of a view into rows of `pitch` bytes.
void readView(const CpuView& view, int left, int top, int w, int h, std::uint8_t* out, std::size_t pitch);

// Makes the device's context current on the calling thread for its lifetime; restores nothing
// (every entry point makes its own device current).
bool makeCurrent(Device* device);

Device* deviceOf(ID3D11Device* device);
bool deviceRemoved(Device* device);
// The texture's GL name, its storage holding the texture's pixels (a view is uploaded first).
GLuint textureName(ID3D11Texture2D* texture);
Texture* textureOf(IUnknown* resource);
void getTextureDesc(Texture* texture, D3D11_TEXTURE2D_DESC* desc);
ID3D11Device* deviceInterface(Device* device);
// Pixels of the texture written by GL: GL's storage holds them from now on (a view is dropped)
// and the shared copy follows (no-op for unshared textures).
void textureWritten(Texture* texture);
// Before GL reads the texture: the shared copy's newer pixels are uploaded.
void textureRead(Texture* texture);
GLuint framebufferFor(Device* device, GLuint texture);
void countD2dDraw();
void countDraw();
void countViewDraw();

// The desktop outputs (the first adapter's): the monitors of the Win32 stand-in's monitor set.
HRESULT enumOutput(UINT index, IDXGIOutput** out);

GLuint compileShader(GLenum kind, const std::string& source, std::string* log);
GLuint linkProgram(GLuint vs, GLuint fs);

}  // namespace qev::d3d
