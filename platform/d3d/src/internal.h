// Objects shared by the Direct3D 11, DXGI and Direct2D parts of the stand-in.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <atomic>
#include <cstring>
#include <map>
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

// Makes the device's context current on the calling thread for its lifetime; restores nothing
// (every entry point makes its own device current).
bool makeCurrent(Device* device);

Device* deviceOf(ID3D11Device* device);
bool deviceRemoved(Device* device);
GLuint textureName(ID3D11Texture2D* texture);
Texture* textureOf(IUnknown* resource);
void getTextureDesc(Texture* texture, D3D11_TEXTURE2D_DESC* desc);
ID3D11Device* deviceInterface(Device* device);
// Pixels of the texture written by GL: the shared copy follows (no-op for unshared textures).
void textureWritten(Texture* texture);
// Before GL reads the texture: the shared copy's newer pixels are uploaded.
void textureRead(Texture* texture);
GLuint framebufferFor(Device* device, GLuint texture);
void countD2dDraw();
void countDraw();

// The desktop outputs (the first adapter's): the monitors of the Win32 stand-in's monitor set.
HRESULT enumOutput(UINT index, IDXGIOutput** out);

GLuint compileShader(GLenum kind, const std::string& source, std::string* log);
GLuint linkProgram(GLuint vs, GLuint fs);

}  // namespace qev::d3d
