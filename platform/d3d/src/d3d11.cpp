// Direct3D 11 over GLES 3 on a surfaceless EGL context per device. Textures are GL textures (four
// bytes a pixel, the bytes kept in their order, so B8G8R8A8 and R8G8B8A8 both work), render-target
// views framebuffers, staging textures CPU memory with rows padded to 256 bytes as drivers pad.
// Texture row 0 is GL row 0; vertex shaders get y negated after their main so that D3D's "y up is
// row 0" holds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <tuple>

#include "internal.h"

namespace qev::d3d {

namespace {
std::atomic<int> g_draws{0};
std::atomic<int> g_d2dDraws{0};
std::atomic<int> g_viewDraws{0};
std::atomic<int> g_buffers{0};
std::atomic<bool> g_failSharedHandles{false};
std::atomic<bool> g_failRenderTargetViews{false};
std::atomic<UINT> g_failBufferBinds{0};
std::atomic<bool> g_keepPartTexture{true};
std::atomic<int> g_partTextures{0};

UINT alignPitch(UINT bytes) { return (bytes + 255u) & ~255u; }

// Contexts of released devices wait here for the next device: a new context costs Mesa's set-up
// (large zeroed allocations, several milliseconds, far more under the sanitizers), and capturers
// drop and make devices at every re-initialisation. A pooled context holds no GL object.
std::mutex g_contextMutex;
std::vector<EGLContext> g_spareContexts;
constexpr std::size_t kSpareContexts = 2;

EGLContext takeContext() {
  {
    std::lock_guard lock(g_contextMutex);
    if (!g_spareContexts.empty()) {
      EGLContext c = g_spareContexts.back();
      g_spareContexts.pop_back();
      return c;
    }
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  return eglCreateContext(display(), eglConfig(), EGL_NO_CONTEXT, attribs);
}

// `c` is current on no thread and its objects are deleted.
void giveBackContext(EGLContext c) {
  {
    std::lock_guard lock(g_contextMutex);
    if (g_spareContexts.size() < kSpareContexts) {
      g_spareContexts.push_back(c);
      return;
    }
  }
  eglDestroyContext(display(), c);
}
bool fourBytes(DXGI_FORMAT f) {
  return f == DXGI_FORMAT_B8G8R8A8_UNORM || f == DXGI_FORMAT_R8G8B8A8_UNORM || f == static_cast<DXGI_FORMAT>(88);
}
}  // namespace

void failSharedHandles(bool fail) { g_failSharedHandles.store(fail); }
void failRenderTargetViews(bool fail) { g_failRenderTargetViews.store(fail); }
void failBuffers(UINT bindFlags) { g_failBufferBinds.store(bindFlags); }
void keepPartTextures(bool keep) { g_keepPartTexture.store(keep); }
int partTextureCount() { return g_partTextures.load(); }
void countD2dDraw() { ++g_d2dDraws; }
void countDraw() { ++g_draws; }
void countViewDraw() { ++g_viewDraws; }
int viewDrawCount() { return g_viewDraws; }
int d2dDrawCount() { return g_d2dDraws; }
int drawCount() { return g_draws; }
int bufferCount() { return g_buffers; }

class Context;
class ChildBase;

class Device final : public ID3D11Device, public RefCounted {
 public:
  explicit Device(EGLContext ctx, UINT flags, std::wstring adapterName);
  ~Device() override;

  HRESULT QueryInterface(REFIID riid, void** out) override;
  QEV_D3D_REFCOUNT

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture1D**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture3D**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateUnorderedAccessView(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC*,
                                    ID3D11UnorderedAccessView**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                 ID3D11DepthStencilView**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                            SIZE_T length, ID3D11InputLayout** layout) override;
  HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                             ID3D11VertexShader** shader) override;
  HRESULT CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11GeometryShader**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateGeometryShaderWithStreamOutput(const void*, SIZE_T, const D3D11_SO_DECLARATION_ENTRY*, UINT,
                                               const UINT*, UINT, UINT, ID3D11ClassLinkage*,
                                               ID3D11GeometryShader**) override {
    return E_NOTIMPL;
  }
  HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                            ID3D11PixelShader** shader) override;
  HRESULT CreateHullShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11HullShader**) override { return E_NOTIMPL; }
  HRESULT CreateDomainShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11DomainShader**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateComputeShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11ComputeShader**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateClassLinkage(ID3D11ClassLinkage**) override { return E_NOTIMPL; }
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*, ID3D11DepthStencilState**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**) override { return E_NOTIMPL; }
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
  HRESULT CreateQuery(const D3D11_QUERY_DESC*, ID3D11Query**) override { return E_NOTIMPL; }
  HRESULT CreatePredicate(const D3D11_QUERY_DESC*, ID3D11Predicate**) override { return E_NOTIMPL; }
  HRESULT CreateCounter(const D3D11_COUNTER_DESC*, ID3D11Counter**) override { return E_NOTIMPL; }
  HRESULT CreateDeferredContext(UINT, ID3D11DeviceContext**) override { return DXGI_ERROR_INVALID_CALL; }
  HRESULT OpenSharedResource(HANDLE resource, REFIID riid, void** out) override;
  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override {
    if (!support) return E_INVALIDARG;
    *support = fourBytes(format) ? 0x1ffff : 0;
    return fourBytes(format) ? S_OK : E_FAIL;
  }
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT, UINT samples, UINT* levels) override {
    if (!levels) return E_INVALIDARG;
    *levels = samples == 1 ? 1 : 0;
    return S_OK;
  }
  void CheckCounterInfo(D3D11_COUNTER_INFO*) override {}
  HRESULT CheckCounter(const D3D11_COUNTER_DESC*, D3D11_COUNTER_TYPE*, UINT*, LPSTR, UINT*, LPSTR, UINT*, LPSTR,
                       UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT CheckFeatureSupport(D3D11_FEATURE, void*, UINT) override { return E_NOTIMPL; }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  UINT GetCreationFlags() override { return flags_; }
  HRESULT GetDeviceRemovedReason() override { return removed_ ? DXGI_ERROR_DEVICE_REMOVED : S_OK; }
  void GetImmediateContext(ID3D11DeviceContext** context) override;
  HRESULT SetExceptionMode(UINT) override { return S_OK; }
  UINT GetExceptionMode() override { return 0; }

  bool makeCurrent() {
    if (eglGetCurrentContext() == ctx_) return true;
    return eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_) == EGL_TRUE;
  }
  bool removed() const { return removed_; }
  void remove() { removed_ = true; }
  GLuint framebuffer(GLuint texture);
  // A framebuffer of one texel, for draws that rasterise nothing (transform feedback).
  GLuint scratchFramebuffer();
  // The texture a small draw into a picture in CPU memory goes through (its part of the picture
  // up, drawn, back): at least width x height, kept and grown to the largest part asked for, so
  // that a pointer drawn every frame makes no texture per draw.
  GLuint partTexture(int width, int height);
  void forgetTexture(GLuint texture);
  GLuint program(GLuint vs, GLuint fs);
  // The same stages linked to capture gl_Position and `varying` (if any) by transform feedback.
  GLuint feedbackProgram(GLuint vs, GLuint fs, const std::string& varying);
  Context* context() { return context_; }
  const std::wstring& adapterName() const { return adapterName_; }

  // IDXGIDevice1, a tear-off whose references are the device's.
  struct Dxgi final : IDXGIDevice1 {
    Device* owner;
    explicit Dxgi(Device* d) : owner(d) {}
    HRESULT QueryInterface(REFIID riid, void** out) override { return owner->QueryInterface(riid, out); }
    ULONG AddRef() override { return owner->addRef(); }
    ULONG Release() override { return owner->release(); }
    HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
    HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
    HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
    HRESULT GetParent(REFIID riid, void** parent) override;
    HRESULT GetAdapter(IDXGIAdapter** adapter) override;
    HRESULT CreateSurface(const DXGI_SURFACE_DESC*, UINT, UINT, const void*, IDXGISurface**) override {
      return E_NOTIMPL;
    }
    HRESULT QueryResourceResidency(IUnknown* const*, void*, UINT) override { return E_NOTIMPL; }
    HRESULT SetGPUThreadPriority(INT) override { return S_OK; }
    HRESULT GetGPUThreadPriority(INT* p) override {
      if (p) *p = 0;
      return S_OK;
    }
    HRESULT SetMaximumFrameLatency(UINT) override { return S_OK; }
    HRESULT GetMaximumFrameLatency(UINT* l) override {
      if (l) *l = 3;
      return S_OK;
    }
  } dxgi{this};

 private:
  EGLContext ctx_;
  UINT flags_;
  std::wstring adapterName_;
  bool removed_ = false;
  Context* context_ = nullptr;
  std::set<ChildBase*> children_;
  friend void registerChild(Device*, ChildBase*);
  friend void unregisterChild(Device*, ChildBase*);
  std::map<GLuint, GLuint> framebuffers_;
  GLuint scratchTexture_ = 0;
  GLuint partTexture_ = 0;
  int partWidth_ = 0, partHeight_ = 0;
  std::map<std::pair<GLuint, GLuint>, GLuint> programs_;
  std::map<std::tuple<GLuint, GLuint, bool>, GLuint> feedbackPrograms_;
};

// ---- resources ------------------------------------------------------------------------------

// Children do not keep their device alive (the context's bindings hold children, which would
// make a cycle); a device that goes first frees their GL objects and leaves them orphaned.
class ChildBase {
 public:
  virtual ~ChildBase() = default;
  // The device is going: free GL objects now (its context is current) and forget it.
  virtual void freeGl() {}
  Device* device_ = nullptr;
};

// The adapter a device reports: the first of the profile (devices remember no more of theirs).
HRESULT Device::Dxgi::GetAdapter(IDXGIAdapter** adapter) {
  if (!adapter) return E_INVALIDARG;
  *adapter = nullptr;
  IDXGIFactory1* f = nullptr;
  HRESULT hr = createFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&f));
  if (FAILED(hr)) return hr;
  hr = f->EnumAdapters(0, adapter);
  f->Release();
  return hr;
}

HRESULT Device::Dxgi::GetParent(REFIID riid, void** parent) {
  if (!parent) return E_INVALIDARG;
  IDXGIAdapter* a = nullptr;
  HRESULT hr = GetAdapter(&a);
  if (FAILED(hr)) return hr;
  hr = a->QueryInterface(riid, parent);
  a->Release();
  return hr;
}

void registerChild(Device* d, ChildBase* c);
void unregisterChild(Device* d, ChildBase* c);

template <class I>
class Child : public I, public RefCounted, public ChildBase {
 public:
  explicit Child(Device* d) {
    device_ = d;
    registerChild(d, this);
  }
  ~Child() override {
    if (device_) unregisterChild(device_, this);
  }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_ID3D11DeviceChild)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QEV_D3D_REFCOUNT
  void GetDevice(ID3D11Device** d) override {
    if (!d) return;
    *d = device_;
    if (device_) device_->AddRef();
  }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
  Device* device() const { return device_; }
};

class Buffer final : public Child<ID3D11Buffer> {
 public:
  Buffer(Device* d, const D3D11_BUFFER_DESC& desc) : Child(d), desc_(desc), bytes_(desc.ByteWidth) {}
  ~Buffer() override {
    if (device_ && device_->makeCurrent()) freeGl();
  }
  void freeGl() override {
    if (gl_) glDeleteBuffers(1, &gl_);
    gl_ = 0;
    due_ = false;
  }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out && (sameIid(riid, IID_ID3D11Buffer) || sameIid(riid, IID_ID3D11Resource))) {
      *out = static_cast<ID3D11Buffer*>(this);
      AddRef();
      return S_OK;
    }
    return Child::QueryInterface(riid, out);
  }
  void GetType(D3D11_RESOURCE_DIMENSION* d) override {
    if (d) *d = D3D11_RESOURCE_DIMENSION_BUFFER;
  }
  void SetEvictionPriority(UINT) override {}
  UINT GetEvictionPriority() override { return 0; }
  void GetDesc(D3D11_BUFFER_DESC* d) override {
    if (d) *d = desc_;
  }
  GLenum target() const {
    return (desc_.BindFlags & D3D11_BIND_CONSTANT_BUFFER) ? GL_UNIFORM_BUFFER : GL_ARRAY_BUFFER;
  }
  // The bytes changed: GL gets them with the next GL work that reads the buffer, so a buffer whose
  // draws need no renderer (a pointer's, made for one frame) never reaches the driver.
  void upload() { due_ = true; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  // The GL name, for GL work that reads the buffer (called with the device's context current).
  GLuint gl() {
    if (due_) {
      due_ = false;
      if (!gl_) glGenBuffers(1, &gl_);
      glBindBuffer(target(), gl_);
      glBufferData(target(), static_cast<GLsizeiptr>(bytes_.size()), bytes_.data(), GL_DYNAMIC_DRAW);
    }
    return gl_;
  }

 private:
  D3D11_BUFFER_DESC desc_;
  std::vector<std::uint8_t> bytes_;
  GLuint gl_ = 0;
  bool due_ = false;  // bytes_ not in GL's buffer yet
};

// The shared copy of a D3D11_RESOURCE_MISC_SHARED texture: a segment of the user's own (mode
// 0600), named after a random 32-bit handle.
struct SharedHeader {
  std::uint32_t magic;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t format;
  std::atomic<std::uint64_t> sequence;
  // The process that made it (its id and start time), which alone removes the name.
  std::int32_t ownerPid;
  std::uint64_t ownerStart;
};
constexpr std::uint32_t kSharedMagic = 0x51455644;  // "QEVD"

// Shared textures' names begin with the user's (or, where QEV_WIN32_NAMESPACE sets one, the name
// space's) prefix, like the Win32 stand-in's named objects: processes that share a name space
// share textures, and a name space's objects go with it.
std::string segmentPrefix() {
  const char* ns = std::getenv("QEV_WIN32_NAMESPACE");
  if (ns != nullptr && *ns != '\0' && std::strchr(ns, '/') == nullptr) return std::string(ns) + ".d3d-";
  return "qev-d3d-" + std::to_string(static_cast<unsigned>(geteuid())) + "-";
}

std::string sharedSegmentName(std::uint32_t handle) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", handle);
  return "/" + segmentPrefix() + hex;
}

// When a process started (clock ticks after boot), or 0 if there is no such process.
std::uint64_t startTimeOf(int pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // The name in parentheses may hold spaces: fields are counted after its closing one (field 2).
  const char* p = std::strrchr(text, ')');
  if (!p) return 0;
  int field = 2;
  for (++p; *p && field < 22; ++p)
    if (*p == ' ') ++field;
  return std::strtoull(p, nullptr, 10);
}

// A process that is killed leaves its shared textures' names behind: making a shared texture
// first removes those whose maker is gone. A texture that others opened keeps its pixels for them.
void removeAbandonedSegments() {
  const std::string prefix = segmentPrefix();
  DIR* dir = opendir("/dev/shm");
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string name = std::string("/") + e->d_name;
    const int fd = shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
        static_cast<std::size_t>(st.st_size) < sizeof(SharedHeader)) {
      ::close(fd);
      continue;
    }
    void* map = mmap(nullptr, sizeof(SharedHeader), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) continue;
    const auto* h = static_cast<const SharedHeader*>(map);
    const bool abandoned = h->magic == kSharedMagic && h->ownerPid > 0 && startTimeOf(h->ownerPid) != h->ownerStart;
    munmap(map, sizeof(SharedHeader));
    struct stat now {};
    if (abandoned && stat(("/dev/shm" + name).c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
      shm_unlink(name.c_str());
  }
  closedir(dir);
}

class Texture final : public Child<ID3D11Texture2D> {
 public:
  Texture(Device* d, const D3D11_TEXTURE2D_DESC& desc) : Child(d), desc_(desc) {
    if (desc_.MipLevels == 0) desc_.MipLevels = 1;
  }
  ~Texture() override {
    dropView();
    if (device_ && device_->makeCurrent()) freeGl();
    if (shared_) munmap(shared_, sharedSize());
    if (owner_) shm_unlink(sharedSegmentName(handle_).c_str());
  }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_ID3D11Texture2D) || sameIid(riid, IID_ID3D11Resource)) {
      *out = static_cast<ID3D11Texture2D*>(this);
    } else if (sameIid(riid, IID_IDXGIResource) || sameIid(riid, IID_IDXGIDeviceSubObject) ||
               sameIid(riid, IID_IDXGIObject)) {
      *out = static_cast<IDXGIResource*>(&resource_);
    } else if (sameIid(riid, IID_IDXGISurface)) {
      *out = static_cast<IDXGISurface*>(&surface_);
    } else {
      return Child::QueryInterface(riid, out);
    }
    AddRef();
    return S_OK;
  }
  void GetType(D3D11_RESOURCE_DIMENSION* d) override {
    if (d) *d = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  }
  void SetEvictionPriority(UINT) override {}
  UINT GetEvictionPriority() override { return 0; }
  void GetDesc(D3D11_TEXTURE2D_DESC* d) override {
    if (d) *d = desc_;
  }

  void freeGl() override {
    storageDue_ = false;
    if (!gl_) return;
    device_->forgetTexture(gl_);
    glDeleteTextures(1, &gl_);
    gl_ = 0;
  }
  const D3D11_TEXTURE2D_DESC& desc() const { return desc_; }
  bool staging() const { return desc_.Usage == D3D11_USAGE_STAGING; }
  bool shared() const { return shared_ != nullptr; }
  // The GL name, for GL work that reads the texture or writes part of it: a view the texture
  // shows is uploaded first.
  GLuint gl() {
    makeStorage();
    uploadView();
    return gl_;
  }
  // The GL name for GL work that replaces every texel (nothing is uploaded).
  GLuint glWhole() {
    makeStorage();
    return gl_;
  }
  const CpuView* view() const { return view_ ? &*view_ : nullptr; }
  // The pixels a small texture was made with (rows of width * 4 bytes), while nothing wrote it
  // since; null otherwise.
  const std::uint8_t* madeWith() const { return madeWith_.empty() ? nullptr : madeWith_.data(); }

  bool setView(const CpuView& v) {
    if (staging() || shared_ || !v.pixels || (v.dx != 1 && v.dx != -1) || (v.dy != 1 && v.dy != -1)) return false;
    madeWith_.clear();
    const long w = desc_.Width, h = desc_.Height;
    const long xEnd = v.x0 + v.dx * (w - 1), yEnd = v.y0 + v.dy * (h - 1);
    if (std::min<long>(v.x0, xEnd) < 0 || std::max<long>(v.x0, xEnd) >= v.pixels->width() ||
        std::min<long>(v.y0, yEnd) < 0 || std::max<long>(v.y0, yEnd) >= v.pixels->height())
      return false;
    if (v.pixels.get() != (view_ ? view_->pixels.get() : nullptr)) {
      v.pixels->addViewer(this);
      dropView();
    }
    view_ = v;
    glStale_ = true;
    return true;
  }
  // GL's storage holds the pixels (written by GL, or uploaded): the view goes.
  void dropView() {
    if (!view_) return;
    auto pixels = std::move(view_->pixels);
    view_.reset();
    glStale_ = false;
    pixels->removeViewer(this);
    keepSpare(std::move(pixels));
  }
  // The memory of pixels of its own that no one else shows, kept for the next privatize: a texture
  // that draws a pointer into each new picture would otherwise get (and clear) fresh pages each time.
  void keepSpare(std::shared_ptr<CpuPixels> pixels);
  // Pixels written by GL.
  void written() {
    madeWith_.clear();
    dropView();
    pushShared();
  }
  // The view's pixels copied into memory of the texture's own (the view's owner rewrites them).
  void privatize();
  // A patch over the view that covers [left, left + w) x [top, top + h), for writing those texels
  // (the view's texels there first); null for a texture that shows no view.
  ViewPatch* patchOver(int left, int top, int w, int h);
  std::uint8_t* cpu() { return cpu_.get(); }
  UINT pitch() const { return pitch_; }
  std::uint32_t handle() const { return handle_; }

  // GL storage, or CPU memory for staging textures; initial data when given.
  HRESULT create(const D3D11_SUBRESOURCE_DATA* initial, bool makeShared = true) {
    if (staging()) {
      pitch_ = alignPitch(desc_.Width * 4);
      // Zeroed pages from the system as they are first touched: a whole copy into a new staging
      // texture writes every page once, not twice.
      cpu_.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(pitch_) * desc_.Height, 1)));
      if (!cpu_) return E_OUTOFMEMORY;
      if (initial && initial->pSysMem) {
        for (UINT y = 0; y < desc_.Height; ++y)
          std::memcpy(cpu_.get() + static_cast<std::size_t>(y) * pitch_,
                      static_cast<const std::uint8_t*>(initial->pSysMem) + static_cast<std::size_t>(y) * initial->SysMemPitch,
                      desc_.Width * 4);
      }
      return S_OK;
    }
    // A texture with no pixels of its own yet gets its GL storage at the first GL work on it: one
    // that only ever shows pictures in CPU memory (a duplication's, a pass handed on) never needs
    // it, and the driver clears every new storage.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (!(initial && initial->pSysMem) && !(desc_.MiscFlags & D3D11_RESOURCE_MISC_SHARED) &&
        desc_.Width <= static_cast<UINT>(largest) && desc_.Height <= static_cast<UINT>(largest)) {
      storageDue_ = true;
      return S_OK;
    }
    storageDue_ = true;
    if (!makeStorage()) return E_OUTOFMEMORY;
    if (initial && initial->pSysMem) {
      // A small picture (a pointer) is also kept here, for draws that lay it over a CPU picture.
      if (desc_.MipLevels == 1 && !(desc_.MiscFlags & D3D11_RESOURCE_MISC_SHARED) &&
          std::size_t{desc_.Width} * desc_.Height <= kMadeWithTexels) {
        const std::size_t row = std::size_t{desc_.Width} * 4;
        madeWith_.resize(row * desc_.Height);
        for (UINT y = 0; y < desc_.Height; ++y)
          std::memcpy(madeWith_.data() + y * row,
                      static_cast<const std::uint8_t*>(initial->pSysMem) + std::size_t{y} * initial->SysMemPitch, row);
      }
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(initial->SysMemPitch / 4));
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(desc_.Width), static_cast<GLsizei>(desc_.Height),
                      GL_RGBA, GL_UNSIGNED_BYTE, initial->pSysMem);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    if (makeShared && (desc_.MiscFlags & D3D11_RESOURCE_MISC_SHARED)) return share();
    return S_OK;
  }

  // The GL storage, made now if it was left for later; false when GL refuses it.
  bool makeStorage() {
    if (gl_ != 0 || !storageDue_) return gl_ != 0;  // a texture whose device went is left empty
    storageDue_ = false;
    glGenTextures(1, &gl_);
    glBindTexture(GL_TEXTURE_2D, gl_);
    glTexStorage2D(GL_TEXTURE_2D, static_cast<GLsizei>(desc_.MipLevels), GL_RGBA8, static_cast<GLsizei>(desc_.Width),
                   static_cast<GLsizei>(desc_.Height));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc_.MipLevels - 1));
    return glGetError() == GL_NO_ERROR;
  }

  // Opens the segment of another texture (OpenSharedResource).
  HRESULT open(std::uint32_t handle) {
    const std::string name = sharedSegmentName(handle);
    const int fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW, 0);
    if (fd < 0) return E_INVALIDARG;
    struct stat st {};
    // Only the user's own segment, readable by nobody else, is a texture of ours.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
        static_cast<std::size_t>(st.st_size) < sizeof(SharedHeader)) {
      close(fd);
      return E_ACCESSDENIED;
    }
    void* header = mmap(nullptr, sizeof(SharedHeader), PROT_READ, MAP_SHARED, fd, 0);
    if (header == MAP_FAILED) {
      close(fd);
      return E_INVALIDARG;
    }
    const SharedHeader h{static_cast<SharedHeader*>(header)->magic, static_cast<SharedHeader*>(header)->width,
                         static_cast<SharedHeader*>(header)->height, static_cast<SharedHeader*>(header)->format, {},
                         0, 0};
    munmap(header, sizeof(SharedHeader));
    if (h.magic != kSharedMagic || h.width == 0 || h.height == 0 || h.width > 16384 || h.height > 16384 ||
        static_cast<std::size_t>(st.st_size) < sizeof(SharedHeader) + std::size_t{h.width} * h.height * 4) {
      close(fd);
      return E_INVALIDARG;
    }
    desc_ = D3D11_TEXTURE2D_DESC{h.width, h.height, 1, 1, static_cast<DXGI_FORMAT>(h.format), {1, 0},
                                 D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                                 D3D11_RESOURCE_MISC_SHARED};
    void* map = mmap(nullptr, sharedSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return E_OUTOFMEMORY;
    shared_ = static_cast<SharedHeader*>(map);
    handle_ = handle;
    seen_ = ~std::uint64_t{0};
    const HRESULT hr = create(nullptr, false);
    if (FAILED(hr)) return hr;
    pullShared();
    return S_OK;
  }

  void pushShared() {
    if (!shared_ || !gl_) return;
    glBindFramebuffer(GL_FRAMEBUFFER, device_->framebuffer(gl_));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(desc_.Width), static_cast<GLsizei>(desc_.Height), GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels());
    seen_ = ++shared_->sequence;
  }
  void pullShared() {
    if (!shared_ || !gl_) return;
    const std::uint64_t now = shared_->sequence.load();
    if (now == seen_) return;
    glBindTexture(GL_TEXTURE_2D, gl_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(desc_.Width), static_cast<GLsizei>(desc_.Height),
                    GL_RGBA, GL_UNSIGNED_BYTE, pixels());
    seen_ = now;
  }

 private:
  std::size_t sharedSize() const { return sizeof(SharedHeader) + std::size_t{desc_.Width} * desc_.Height * 4; }
  std::uint8_t* pixels() { return reinterpret_cast<std::uint8_t*>(shared_) + sizeof(SharedHeader); }

  HRESULT share() {
    // A random value: a handle cannot be guessed from an earlier one.
    static std::mutex mutex;
    static std::random_device device;
    std::lock_guard lock(mutex);
    removeAbandonedSegments();
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::uint32_t h = device();
      if (h == 0 || h == 0xFFFFFFFFu) continue;
      const std::string name = sharedSegmentName(h);
      const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      if (fd < 0) continue;
      fchmod(fd, 0600);  // whatever the umask
      if (ftruncate(fd, static_cast<off_t>(sharedSize())) != 0) {
        close(fd);
        shm_unlink(name.c_str());
        return E_OUTOFMEMORY;
      }
      void* map = mmap(nullptr, sharedSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      close(fd);
      if (map == MAP_FAILED) {
        shm_unlink(name.c_str());
        return E_OUTOFMEMORY;
      }
      shared_ = static_cast<SharedHeader*>(map);
      // The maker first: a segment is looked at only once it has its magic.
      shared_->ownerPid = static_cast<std::int32_t>(getpid());
      shared_->ownerStart = startTimeOf(getpid());
      std::atomic_thread_fence(std::memory_order_release);
      shared_->magic = kSharedMagic;
      shared_->width = desc_.Width;
      shared_->height = desc_.Height;
      shared_->format = desc_.Format;
      handle_ = h;
      owner_ = true;
      pushShared();
      return S_OK;
    }
    return E_FAIL;
  }

  struct Resource final : IDXGIResource {
    Texture* t;
    explicit Resource(Texture* owner) : t(owner) {}
    HRESULT QueryInterface(REFIID riid, void** out) override { return t->QueryInterface(riid, out); }
    ULONG AddRef() override { return t->addRef(); }
    ULONG Release() override { return t->release(); }
    HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
    HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
    HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
    HRESULT GetParent(REFIID riid, void** p) override { return t->device_ ? t->device_->QueryInterface(riid, p) : E_FAIL; }
    HRESULT GetDevice(REFIID riid, void** p) override { return t->device_ ? t->device_->QueryInterface(riid, p) : E_FAIL; }
    HRESULT GetSharedHandle(HANDLE* h) override {
      if (!h) return E_INVALIDARG;
      if (g_failSharedHandles.load()) {
        *h = nullptr;
        return E_FAIL;
      }
      if (!t->shared_) {
        *h = nullptr;
        return DXGI_ERROR_INVALID_CALL;
      }
      *h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(t->handle_));
      return S_OK;
    }
    HRESULT GetUsage(UINT* u) override {
      if (u) *u = 0;
      return S_OK;
    }
    HRESULT SetEvictionPriority(UINT) override { return S_OK; }
    HRESULT GetEvictionPriority(UINT* p) override {
      if (p) *p = 0;
      return S_OK;
    }
  } resource_{this};

  struct Surface final : IDXGISurface {
    Texture* t;
    explicit Surface(Texture* owner) : t(owner) {}
    HRESULT QueryInterface(REFIID riid, void** out) override { return t->QueryInterface(riid, out); }
    ULONG AddRef() override { return t->addRef(); }
    ULONG Release() override { return t->release(); }
    HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
    HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
    HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
    HRESULT GetParent(REFIID riid, void** p) override { return t->device_ ? t->device_->QueryInterface(riid, p) : E_FAIL; }
    HRESULT GetDevice(REFIID riid, void** p) override { return t->device_ ? t->device_->QueryInterface(riid, p) : E_FAIL; }
    HRESULT GetDesc(DXGI_SURFACE_DESC* d) override {
      if (!d) return E_INVALIDARG;
      *d = DXGI_SURFACE_DESC{t->desc_.Width, t->desc_.Height, t->desc_.Format, t->desc_.SampleDesc};
      return S_OK;
    }
    // A CPU-readable staging texture maps for reading, as on the system; others refuse.
    HRESULT Map(DXGI_MAPPED_RECT* locked, UINT flags) override {
      if (!locked) return E_INVALIDARG;
      if (t->device_ && deviceRemoved(t->device_)) return DXGI_ERROR_DEVICE_REMOVED;
      if (!t->staging() || !(t->desc_.CPUAccessFlags & D3D11_CPU_ACCESS_READ) || !(flags & DXGI_MAP_READ) ||
          mapped)
        return DXGI_ERROR_INVALID_CALL;
      locked->Pitch = static_cast<INT>(t->pitch());
      locked->pBits = t->cpu();
      mapped = true;
      return S_OK;
    }
    HRESULT Unmap() override {
      if (!mapped) return DXGI_ERROR_INVALID_CALL;
      mapped = false;
      return S_OK;
    }
    bool mapped = false;
  } surface_{this};

  D3D11_TEXTURE2D_DESC desc_;
  GLuint gl_ = 0;
  struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t[], FreeBytes> cpu_;
  UINT pitch_ = 0;
  SharedHeader* shared_ = nullptr;
  std::uint32_t handle_ = 0;
  bool owner_ = false;
  std::uint64_t seen_ = 0;
  std::optional<CpuView> view_;
  static constexpr std::size_t kMadeWithTexels = 256 * 256;
  std::vector<std::uint8_t> madeWith_;
  std::vector<std::uint8_t> spare_;
  bool storageDue_ = false;  // GL storage left for the first GL work
  bool glStale_ = false;  // GL's storage does not hold the view's pixels yet

  void uploadView() {
    if (!view_ || !glStale_ || !gl_) return;
    const auto w = static_cast<int>(desc_.Width), h = static_cast<int>(desc_.Height);
    // Every byte is written by readView: no clearing first.
    const auto rows = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(w) * h * 4);
    readView(*view_, 0, 0, w, h, rows.get(), static_cast<std::size_t>(w) * 4);
    glBindTexture(GL_TEXTURE_2D, gl_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.get());
    glStale_ = false;
  }
};

// Pixels of a texture's own, taken from a view whose owner rewrites its memory.
class OwnPixels final : public CpuPixels {
 public:
  OwnPixels(std::vector<std::uint8_t> bytes, int width, int height)
      : CpuPixels(nullptr, static_cast<std::size_t>(width) * 4, width, height), bytes_(std::move(bytes)) {
    reset(bytes_.data(), static_cast<std::size_t>(width) * 4);
  }
  std::uint8_t* bytes() { return bytes_.data(); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

void Texture::keepSpare(std::shared_ptr<CpuPixels> pixels) {
  auto* own = dynamic_cast<OwnPixels*>(pixels.get());
  if (own != nullptr && pixels.use_count() == 1) spare_ = own->take();
}

void Texture::privatize() {
  if (!view_) return;
  const auto w = static_cast<int>(desc_.Width), h = static_cast<int>(desc_.Height);
  std::vector<std::uint8_t> bytes = std::move(spare_);
  spare_.clear();
  bytes.resize(static_cast<std::size_t>(w) * h * 4);  // every byte is written below
  readView(*view_, 0, 0, w, h, bytes.data(), static_cast<std::size_t>(w) * 4);
  const bool stale = glStale_;
  CpuView own;
  own.pixels = std::make_shared<OwnPixels>(std::move(bytes), w, h);
  own.opaque = view_->opaque;
  setView(own);
  glStale_ = stale;
}

ViewPatch* Texture::patchOver(int left, int top, int w, int h) {
  if (!view_) return nullptr;
  if (const ViewPatch* p = view_->patch.get()) {
    if (left >= p->left && top >= p->top && left + w <= p->left + p->width && top + h <= p->top + p->height)
      return view_->patch.get();
    const int r = std::max(left + w, p->left + p->width), b = std::max(top + h, p->top + p->height);
    left = std::min(left, p->left);
    top = std::min(top, p->top);
    w = r - left;
    h = b - top;
    // Patches for draws far apart would cover much of the picture: the caller draws through GL.
    if (static_cast<long>(w) * h * 4 > static_cast<long>(desc_.Width) * desc_.Height) return nullptr;
  }
  auto patch = std::make_shared<ViewPatch>();
  patch->left = left;
  patch->top = top;
  patch->width = w;
  patch->height = h;
  patch->bytes.resize(static_cast<std::size_t>(w) * h * 4);
  readView(*view_, left, top, w, h, patch->bytes.data(), static_cast<std::size_t>(w) * 4);  // the old patch too
  view_->patch = std::move(patch);
  glStale_ = true;
  return view_->patch.get();
}

bool CpuPixels::hasViewers() const {
  std::lock_guard lock(mutex_);
  return !viewers_.empty();
}
void CpuPixels::addViewer(Texture* t) {
  std::lock_guard lock(mutex_);
  viewers_.insert(t);
}
void CpuPixels::removeViewer(Texture* t) {
  std::lock_guard lock(mutex_);
  viewers_.erase(t);
}
void CpuPixels::detachViewers() {
  std::set<Texture*> viewers;
  {
    std::lock_guard lock(mutex_);
    viewers = viewers_;
  }
  for (Texture* t : viewers) t->privatize();
}

namespace {
// dst = src | alpha over n pixels, eight at a time (the compiler's vector registers). The source
// is often memory another process has just written: it is fetched 2 KiB ahead.
void orPixels(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha) {
  using Eight = std::uint32_t __attribute__((vector_size(32)));
  const Eight mask = {alpha, alpha, alpha, alpha, alpha, alpha, alpha, alpha};
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    if ((i & 15) == 0) __builtin_prefetch(src + i + 512);
    Eight v;
    std::memcpy(&v, src + i, sizeof v);
    v |= mask;
    std::memcpy(dst + i, &v, sizeof v);
  }
  for (; i < n; ++i) dst[i] = src[i] | alpha;
}
}  // namespace

void readView(const CpuView& v, int left, int top, int w, int h, std::uint8_t* out, std::size_t pitch) {
  const std::uint32_t alpha = v.opaque ? 0xFF000000u : 0u;
  for (int j = 0; j < h; ++j) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        v.pixels->data() + static_cast<std::ptrdiff_t>(v.y0 + v.dy * (top + j)) *
                               static_cast<std::ptrdiff_t>(v.pixels->pitch()));
    const std::uint32_t* in = row + (v.x0 + v.dx * left);
    auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(j) * pitch);
    if (v.dx == 1) {
      if (alpha == 0) {
        std::memcpy(dst, in, static_cast<std::size_t>(w) * 4);
      } else {
        orPixels(dst, in, w, alpha);
      }
    } else {
      for (int i = 0; i < w; ++i) dst[i] = *(in - i) | alpha;
    }
  }
  if (const ViewPatch* p = v.patch.get()) {
    const int l = std::max(left, p->left), r = std::min(left + w, p->left + p->width);
    const int t = std::max(top, p->top), b = std::min(top + h, p->top + p->height);
    for (int y = t; y < b && l < r; ++y)
      std::memcpy(out + static_cast<std::size_t>(y - top) * pitch + static_cast<std::size_t>(l - left) * 4,
                  p->bytes.data() + (static_cast<std::size_t>(y - p->top) * p->width + (l - p->left)) * 4,
                  static_cast<std::size_t>(r - l) * 4);
  }
}

const CpuView* textureView(Texture* texture) { return texture->view(); }
bool setTextureView(Texture* texture, const CpuView& view) { return texture->setView(view); }
void dropTextureView(Texture* texture) { texture->dropView(); }

Texture* textureOf(IUnknown* resource) {
  if (!resource) return nullptr;
  // Every resource handed to this stand-in is one of its own; only textures are Texture.
  auto* r = static_cast<ID3D11Resource*>(static_cast<void*>(resource));
  D3D11_RESOURCE_DIMENSION dim = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  r->GetType(&dim);
  return dim == D3D11_RESOURCE_DIMENSION_TEXTURE2D ? static_cast<Texture*>(static_cast<ID3D11Texture2D*>(r)) : nullptr;
}

void getTextureDesc(Texture* texture, D3D11_TEXTURE2D_DESC* desc) { texture->GetDesc(desc); }
GLuint textureName(ID3D11Texture2D* texture) { return static_cast<Texture*>(texture)->gl(); }
void textureWritten(Texture* texture) { texture->written(); }
void textureRead(Texture* texture) { texture->pullShared(); }

class ShaderResourceView final : public Child<ID3D11ShaderResourceView> {
 public:
  ShaderResourceView(Device* d, Texture* t, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
      : Child(d), texture_(t), desc_(desc) {
    texture_->AddRef();
  }
  ~ShaderResourceView() override { texture_->Release(); }
  void GetResource(ID3D11Resource** r) override {
    if (!r) return;
    *r = texture_;
    texture_->AddRef();
  }
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* d) override {
    if (d) *d = desc_;
  }
  Texture* texture() const { return texture_; }

 private:
  Texture* texture_;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
};

class RenderTargetView final : public Child<ID3D11RenderTargetView> {
 public:
  RenderTargetView(Device* d, Texture* t) : Child(d), texture_(t) { texture_->AddRef(); }
  ~RenderTargetView() override { texture_->Release(); }
  void GetResource(ID3D11Resource** r) override {
    if (!r) return;
    *r = texture_;
    texture_->AddRef();
  }
  void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* d) override {
    if (d) *d = D3D11_RENDER_TARGET_VIEW_DESC{texture_->desc().Format, 4, {0, 0, 0}};
  }
  Texture* texture() const { return texture_; }

 private:
  Texture* texture_;
};

template <class I>
class Shader final : public Child<I> {
 public:
  Shader(Device* d, GLuint gl, std::string source) : Child<I>(d), gl_(gl), source_(std::move(source)) {}
  ~Shader() override {
    if (this->device_ && this->device_->makeCurrent()) freeGl();
  }
  void freeGl() override {
    if (gl_) glDeleteShader(gl_);
    gl_ = 0;
  }
  GLuint gl() const { return gl_; }
  const std::string& source() const { return source_; }
  // A pixel shader whose whole work is one sample of its texture at its one input: that input's
  // name (empty for any other shader).
  const std::string& sampleInput() const { return sampleInput_; }
  void setSampleInput(std::string name) { sampleInput_ = std::move(name); }

 private:
  GLuint gl_;
  std::string source_;
  std::string sampleInput_;
};
using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;

class InputLayout final : public Child<ID3D11InputLayout> {
 public:
  struct Element {
    std::string name;
    GLint components;
    UINT offset;
  };
  InputLayout(Device* d, std::vector<Element> e) : Child(d), elements_(std::move(e)) {}
  const std::vector<Element>& elements() const { return elements_; }

 private:
  std::vector<Element> elements_;
};

class SamplerState final : public Child<ID3D11SamplerState> {
 public:
  SamplerState(Device* d, const D3D11_SAMPLER_DESC& desc) : Child(d), desc_(desc) {
    glGenSamplers(1, &gl_);
    const bool linear = desc.Filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    glSamplerParameteri(gl_, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(gl_, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    auto wrap = [](D3D11_TEXTURE_ADDRESS_MODE m) {
      return m == D3D11_TEXTURE_ADDRESS_WRAP ? GL_REPEAT : m == D3D11_TEXTURE_ADDRESS_MIRROR ? GL_MIRRORED_REPEAT
                                                                                             : GL_CLAMP_TO_EDGE;
    };
    glSamplerParameteri(gl_, GL_TEXTURE_WRAP_S, wrap(desc.AddressU));
    glSamplerParameteri(gl_, GL_TEXTURE_WRAP_T, wrap(desc.AddressV));
  }
  ~SamplerState() override {
    if (device_ && device_->makeCurrent()) freeGl();
  }
  void freeGl() override {
    if (gl_) glDeleteSamplers(1, &gl_);
    gl_ = 0;
  }
  void GetDesc(D3D11_SAMPLER_DESC* d) override {
    if (d) *d = desc_;
  }
  GLuint gl() const { return gl_; }

 private:
  D3D11_SAMPLER_DESC desc_;
  GLuint gl_ = 0;
};

class BlendState final : public Child<ID3D11BlendState> {
 public:
  BlendState(Device* d, const D3D11_BLEND_DESC& desc) : Child(d), desc_(desc) {}
  void GetDesc(D3D11_BLEND_DESC* d) override {
    if (d) *d = desc_;
  }
  const D3D11_BLEND_DESC& desc() const { return desc_; }

 private:
  D3D11_BLEND_DESC desc_;
};

// ---- immediate context ----------------------------------------------------------------------

template <class T>
void hold(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

class Context final : public ID3D11DeviceContext {
 public:
  explicit Context(Device* d) : device_(d) {}
  ~Context() { clear(); }
  void clear() {
    hold<ID3D11Buffer>(vertexBuffer_, nullptr);
    hold<ID3D11Buffer>(constantBuffer_, nullptr);
    hold<ID3D11InputLayout>(layout_, nullptr);
    hold<ID3D11VertexShader>(vs_, nullptr);
    hold<ID3D11PixelShader>(ps_, nullptr);
    hold<ID3D11ShaderResourceView>(srv_, nullptr);
    hold<ID3D11SamplerState>(sampler_, nullptr);
    hold<ID3D11RenderTargetView>(rtv_, nullptr);
    hold<ID3D11BlendState>(blend_, nullptr);
  }

  // The immediate context lives as long as its device: its references are the device's.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_ID3D11DeviceChild) ||
        sameIid(riid, IID_ID3D11DeviceContext)) {
      *out = static_cast<ID3D11DeviceContext*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return device_->AddRef(); }
  ULONG Release() override { return device_->Release(); }
  void GetDevice(ID3D11Device** d) override {
    if (!d) return;
    *d = device_;
    device_->AddRef();
  }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }

  void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* b) override {
    if (start == 0 && count > 0 && b) hold(constantBuffer_, b[0]);
  }
  void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* v) override {
    if (start == 0 && count > 0 && v) hold(srv_, v[0]);
  }
  void PSSetShader(ID3D11PixelShader* s, ID3D11ClassInstance* const*, UINT) override { hold(ps_, s); }
  void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* s) override {
    if (start == 0 && count > 0 && s) hold(sampler_, s[0]);
  }
  void VSSetShader(ID3D11VertexShader* s, ID3D11ClassInstance* const*, UINT) override { hold(vs_, s); }
  void DrawIndexed(UINT, UINT, INT) override {}
  void Draw(UINT vertexCount, UINT startVertex) override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource*, UINT) override {}
  void PSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {}
  void IASetInputLayout(ID3D11InputLayout* layout) override { hold(layout_, layout); }
  void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* b, const UINT* strides,
                          const UINT* offsets) override {
    if (start != 0 || count == 0 || !b) return;
    hold(vertexBuffer_, b[0]);
    stride_ = strides ? strides[0] : 0;
    offset_ = offsets ? offsets[0] : 0;
  }
  void IASetIndexBuffer(ID3D11Buffer*, DXGI_FORMAT, UINT) override {}
  void DrawIndexedInstanced(UINT, UINT, UINT, INT, UINT) override {}
  void DrawInstanced(UINT, UINT, UINT, UINT) override {}
  void GSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override {}
  void GSSetShader(ID3D11GeometryShader*, ID3D11ClassInstance* const*, UINT) override {}
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override { topology_ = t; }
  void VSSetShaderResources(UINT, UINT, ID3D11ShaderResourceView* const*) override {}
  void VSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {}
  void Begin(ID3D11Asynchronous*) override {}
  void End(ID3D11Asynchronous*) override {}
  HRESULT GetData(ID3D11Asynchronous*, void*, UINT, UINT) override { return E_NOTIMPL; }
  void SetPredication(ID3D11Predicate*, BOOL) override {}
  void GSSetShaderResources(UINT, UINT, ID3D11ShaderResourceView* const*) override {}
  void GSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override {}
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView*) override {
    hold(rtv_, count > 0 && views ? views[0] : nullptr);
  }
  void OMSetRenderTargetsAndUnorderedAccessViews(UINT count, ID3D11RenderTargetView* const* views,
                                                 ID3D11DepthStencilView* depth, UINT, UINT,
                                                 ID3D11UnorderedAccessView* const*, const UINT*) override {
    OMSetRenderTargets(count, views, depth);
  }
  void OMSetBlendState(ID3D11BlendState* s, const FLOAT*, UINT) override { hold(blend_, s); }
  void OMSetDepthStencilState(ID3D11DepthStencilState*, UINT) override {}
  void SOSetTargets(UINT, ID3D11Buffer* const*, const UINT*) override {}
  void DrawAuto() override {}
  void DrawIndexedInstancedIndirect(ID3D11Buffer*, UINT) override {}
  void DrawInstancedIndirect(ID3D11Buffer*, UINT) override {}
  void Dispatch(UINT, UINT, UINT) override {}
  void DispatchIndirect(ID3D11Buffer*, UINT) override {}
  void RSSetState(ID3D11RasterizerState*) override {}
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* v) override {
    if (count > 0 && v) viewport_ = v[0];
  }
  void RSSetScissorRects(UINT, const D3D11_RECT*) override {}
  void CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                             ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* box) override;
  void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override {
    CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, nullptr);
  }
  void UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override;

  ID3D11RenderTargetView* renderTarget() const { return rtv_; }

 private:
  // Target texel (i, j) is source texel (x0 + dx * i, y0 + dy * j).
  struct TexelMap {
    int x0 = 0, y0 = 0, dx = 1, dy = 1;
  };
  // What the vertex stage of a draw depends on.
  struct DrawKey {
    GLuint vs = 0, ps = 0;
    std::vector<std::uint8_t> vertices, constants;
    UINT stride = 0, offset = 0, start = 0;
    std::string layout;
    std::array<UINT, 4> sizes{};
    bool operator==(const DrawKey&) const = default;
  };
  // The vertex stage's inputs of a draw from `start` with the bound state and pixel shader `ps`.
  DrawKey drawKey(GLuint ps, UINT start) const;
  std::vector<GLint> bindInputs(GLuint program);
  std::vector<float> feedbackVertices(GLuint feedback, UINT start, UINT count, std::size_t floats);
  static bool texelMapOfQuad(const float (&v)[6][6], int w, int h, int sourceW, int sourceH, TexelMap* map);
  bool texelMapOfDraw(PixelShader* ps, Texture* target, Texture* source, UINT start, TexelMap* map);
  void render(GLuint program, Texture* source, UINT vertexCount, UINT startVertex);
  bool drawIntoViewPart(GLuint program, Texture* target, Texture* source, UINT count, UINT start);
  bool drawByView(Texture* target, Texture* source, UINT count, UINT start);
  bool drawPartByCpu(Texture* target, Texture* source, UINT count, UINT start);

  std::optional<DrawKey> lastKey_;
  TexelMap lastMap_;
  bool lastMapped_ = false;
  // The vertex stage's last answer for a draw into a patch (a pointer drawn where it was).
  std::optional<DrawKey> lastPartKey_;
  std::vector<float> lastPartVertices_;
  // The same for a draw laid over a view by the CPU: positions and texture coordinates.
  std::optional<DrawKey> lastCpuKey_;
  std::vector<float> lastCpuVertices_;
  Device* device_;
  ID3D11Buffer* vertexBuffer_ = nullptr;
  UINT stride_ = 0;
  UINT offset_ = 0;
  ID3D11Buffer* constantBuffer_ = nullptr;
  ID3D11InputLayout* layout_ = nullptr;
  ID3D11VertexShader* vs_ = nullptr;
  ID3D11PixelShader* ps_ = nullptr;
  ID3D11ShaderResourceView* srv_ = nullptr;
  ID3D11SamplerState* sampler_ = nullptr;
  ID3D11RenderTargetView* rtv_ = nullptr;
  ID3D11BlendState* blend_ = nullptr;
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  D3D11_VIEWPORT viewport_{};
};

GLenum glBlend(D3D11_BLEND b) {
  switch (b) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_ONE: return GL_ONE;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

std::vector<GLint> Context::bindInputs(GLuint program) {
  if (constantBuffer_) {
    if (glGetUniformBlockIndex(program, "ConstantBuffer") != GL_INVALID_INDEX)
      glUniformBlockBinding(program, glGetUniformBlockIndex(program, "ConstantBuffer"), 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, static_cast<Buffer*>(constantBuffer_)->gl());
  }
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<Buffer*>(vertexBuffer_)->gl());
  std::vector<GLint> enabled;
  for (const auto& e : static_cast<InputLayout*>(layout_)->elements()) {
    const GLint loc = glGetAttribLocation(program, e.name.c_str());
    if (loc < 0) continue;
    glEnableVertexAttribArray(static_cast<GLuint>(loc));
    glVertexAttribPointer(static_cast<GLuint>(loc), e.components, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride_),
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset_ + e.offset)));
    enabled.push_back(loc);
  }
  return enabled;
}

namespace {

// Where a draw's texel map takes pixel 0 of one axis and which way it steps, when every pixel
// centre of the axis lands on a texel centre one texel from the last: `u0` the coordinate at the
// first edge, `du` its change across the viewport.
bool texelAxis(double u0, double du, int pixels, int texels, int* first, int* step) {
  const double perPixel = du * texels / pixels;
  const int dir = std::fabs(perPixel - 1) < 1e-5 ? 1 : std::fabs(perPixel + 1) < 1e-5 ? -1 : 0;
  if (dir == 0) return false;
  const double centre = u0 * texels + perPixel * 0.5 - 0.5;
  const double texel = std::round(centre);
  if (std::fabs(centre - texel) > 1e-3) return false;
  const double last = texel + dir * (pixels - 1);
  if (std::min(texel, last) < 0 || std::max(texel, last) > texels - 1) return false;
  *first = static_cast<int>(texel);
  *step = dir;
  return true;
}

// The texture coordinates at the corners of a quad drawn as two triangles: `corner` gives each of
// the six vertices' corner (bit 0 right, bit 1 bottom), `u` and `v` its coordinates. True when the
// two triangles of three corners each share a diagonal (they cover the quad once), every corner
// has one pair of coordinates, and the map is affine and turns nothing; `cu` and `cv` then hold
// them by corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
bool uprightQuadCorners(const int (&corner)[6], const float (&u)[6], const float (&v)[6], float (&cu)[4], float (&cv)[4]) {
  bool seen[4] = {};
  int masks[2] = {0, 0};
  for (int k = 0; k < 6; ++k) {
    const int c = corner[k];
    if (seen[c] && (std::fabs(cu[c] - u[k]) > 1e-6f || std::fabs(cv[c] - v[k]) > 1e-6f)) return false;
    seen[c] = true;
    cu[c] = u[k];
    cv[c] = v[k];
    masks[k / 3] |= 1 << c;
  }
  const auto corners = [](int m) { return (m & 1) + ((m >> 1) & 1) + ((m >> 2) & 1) + ((m >> 3) & 1); };
  const int common = masks[0] & masks[1];
  if (corners(masks[0]) != 3 || corners(masks[1]) != 3 || masks[0] == masks[1] || (common != 0b1001 && common != 0b0110))
    return false;
  if (std::fabs(cu[0] + cu[3] - cu[1] - cu[2]) > 1e-6f || std::fabs(cv[0] + cv[3] - cv[1] - cv[2]) > 1e-6f) return false;
  return std::fabs(cu[2] - cu[0]) <= 1e-6f && std::fabs(cv[1] - cv[0]) <= 1e-6f;
}

}  // namespace

// Vertices as the vertex stage gave them: (x, y, z, w, u, v) each.
bool Context::texelMapOfQuad(const float (&v)[6][6], int w, int h, int sourceW, int sourceH, TexelMap* map) {
  int corner[6];
  float u[6], tv[6];
  for (int k = 0; k < 6; ++k) {
    const float x = v[k][0], y = v[k][1], z = v[k][2], wc = v[k][3];
    if (std::fabs(wc - 1) > 1e-6f || std::fabs(z) > 1 || std::fabs(std::fabs(x) - 1) > 1e-6f ||
        std::fabs(std::fabs(y) - 1) > 1e-6f)
      return false;
    corner[k] = (x > 0 ? 1 : 0) | (y > 0 ? 2 : 0);  // 0 (-1, -1), 1 (1, -1), 2 (-1, 1), 3 (1, 1)
    u[k] = v[k][4];
    tv[k] = v[k][5];
  }
  // The two triangles cover the viewport once.
  float cu[4] = {}, cv[4] = {};
  if (!uprightQuadCorners(corner, u, tv, cu, cv)) return false;
  return texelAxis(cu[0], double{cu[1]} - cu[0], w, sourceW, &map->x0, &map->dx) &&
         texelAxis(cv[0], double{cv[2]} - cv[0], h, sourceH, &map->y0, &map->dy);
}

// Runs `count` vertices from `start` through `feedback` (the vertex stage alone, nothing
// rasterised) on `target`'s framebuffer: what each vertex wrote, `floats` a vertex; empty when GL
// fails.
std::vector<float> Context::feedbackVertices(GLuint feedback, UINT start, UINT count, std::size_t floats) {
  // Nothing is rasterised: the target needs no GL storage for this (a texture that only ever shows
  // views never gets one).
  glBindFramebuffer(GL_FRAMEBUFFER, device_->scratchFramebuffer());
  glUseProgram(feedback);
  const std::vector<GLint> enabled = bindInputs(feedback);
  std::vector<float> v(floats * count);
  const auto bytes = static_cast<GLsizeiptr>(sizeof(float) * v.size());
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
  glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
  glEnable(GL_RASTERIZER_DISCARD);
  glBeginTransformFeedback(GL_TRIANGLES);
  glDrawArrays(GL_TRIANGLES, static_cast<GLint>(start), static_cast<GLsizei>(count));
  glEndTransformFeedback();
  glDisable(GL_RASTERIZER_DISCARD);
  bool read = false;
  if (const void* p = glMapBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, bytes, GL_MAP_READ_BIT)) {
    std::memcpy(v.data(), p, static_cast<std::size_t>(bytes));
    read = glUnmapBuffer(GL_TRANSFORM_FEEDBACK_BUFFER) == GL_TRUE;
  }
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
  glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  for (GLint loc : enabled) glDisableVertexAttribArray(static_cast<GLuint>(loc));
  if (glGetError() != GL_NO_ERROR || !read) v.clear();
  return v;
}

Context::DrawKey Context::drawKey(GLuint ps, UINT start) const {
  DrawKey key;
  key.vs = static_cast<VertexShader*>(vs_)->gl();
  key.ps = ps;
  key.vertices = static_cast<Buffer*>(vertexBuffer_)->bytes();
  if (constantBuffer_) key.constants = static_cast<Buffer*>(constantBuffer_)->bytes();
  key.stride = stride_;
  key.offset = offset_;
  key.start = start;
  for (const auto& e : static_cast<InputLayout*>(layout_)->elements())
    key.layout += e.name + ":" + std::to_string(e.components) + "@" + std::to_string(e.offset) + ";";
  return key;
}

// The draw's texel map from the vertex stage run on GL with transform feedback (six vertices, no
// rasterising); the last answer is kept while the pipeline state is the same.
bool Context::texelMapOfDraw(PixelShader* ps, Texture* target, Texture* source, UINT start,
                             TexelMap* map) {
  DrawKey key = drawKey(ps->gl(), start);
  const auto& td = target->desc();
  const auto& sd = source->desc();
  key.sizes = {td.Width, td.Height, sd.Width, sd.Height};
  if (lastKey_ && *lastKey_ == key) {
    *map = lastMap_;
    return lastMapped_;
  }
  lastKey_ = key;
  lastMapped_ = false;
  const GLuint feedback = device_->feedbackProgram(key.vs, key.ps, ps->sampleInput());
  if (!feedback) return false;
  const std::vector<float> out = feedbackVertices(feedback, start, 6, 6);
  if (out.empty()) return false;
  float v[6][6];
  std::memcpy(v, out.data(), sizeof v);
  lastMapped_ = texelMapOfQuad(v, static_cast<int>(td.Width), static_cast<int>(td.Height), static_cast<int>(sd.Width),
                               static_cast<int>(sd.Height), &lastMap_);
  *map = lastMap_;
  return lastMapped_;
}

// A draw that only moves the whole pixels of a source held in CPU memory (a sample-only pixel
// shader, no blending, a quad over the whole target whose pixel centres land on texel centres one
// to one) leaves the target showing the source's view, moved.
bool Context::drawByView(Texture* target, Texture* source, UINT count, UINT start) {
  const CpuView* view = source->view();
  auto* ps = static_cast<PixelShader*>(ps_);
  if (!view || view->patch || target == source || target->shared() || ps->sampleInput().empty() || count != 6 ||
      topology_ != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST || source->desc().MipLevels != 1)
    return false;
  if (blend_ && static_cast<BlendState*>(blend_)->desc().RenderTarget[0].BlendEnable) return false;
  const auto& td = target->desc();
  if (viewport_.TopLeftX != 0 || viewport_.TopLeftY != 0 || viewport_.Width != static_cast<FLOAT>(td.Width) ||
      viewport_.Height != static_cast<FLOAT>(td.Height))
    return false;
  TexelMap map;
  if (!texelMapOfDraw(ps, target, source, start, &map)) return false;
  CpuView moved = *view;
  moved.x0 = view->x0 + view->dx * map.x0;
  moved.y0 = view->y0 + view->dy * map.y0;
  moved.dx = view->dx * map.dx;
  moved.dy = view->dy * map.dy;
  return target->setView(moved);
}

// Binds the pipeline state and draws into the framebuffer and viewport already set.
void Context::render(GLuint program, Texture* source, UINT vertexCount, UINT startVertex) {
  glUseProgram(program);
  if (source) {
    source->pullShared();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source->gl());
    glBindSampler(0, sampler_ ? static_cast<SamplerState*>(sampler_)->gl() : 0);
  }
  // Every sampler of the pixel shader reads register 0.
  GLint uniforms = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
  for (GLint i = 0; i < uniforms; ++i) {
    char name[128];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    if (type == GL_SAMPLER_2D) glUniform1i(glGetUniformLocation(program, name), 0);
  }
  const std::vector<GLint> enabled = bindInputs(program);
  const D3D11_RENDER_TARGET_BLEND_DESC* rt = blend_ ? &static_cast<BlendState*>(blend_)->desc().RenderTarget[0] : nullptr;
  if (rt && rt->BlendEnable) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(glBlend(rt->SrcBlend), glBlend(rt->DestBlend), glBlend(rt->SrcBlendAlpha),
                        glBlend(rt->DestBlendAlpha));
  } else {
    glDisable(GL_BLEND);
  }
  const GLenum mode = topology_ == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
  glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
  for (GLint loc : enabled) glDisableVertexAttribArray(static_cast<GLuint>(loc));
  glBindSampler(0, 0);
}

// A small picture the CPU holds (a pointer made from pixels) laid one to one over part of a target
// that shows a picture in CPU memory, with no blending or with the pointer's blend (source alpha
// over, alpha from the source) where each of its texels is opaque or wholly transparent: each
// pixel is then the texel, or the target's colour with the texel's alpha 0, exactly as any
// renderer gives it, so the patch over the view gets them without one.
bool Context::drawPartByCpu(Texture* target, Texture* source, UINT count, UINT start) {
  const std::uint8_t* texels = source != nullptr ? source->madeWith() : nullptr;
  auto* ps = static_cast<PixelShader*>(ps_);
  if (texels == nullptr || !target->view() || target->shared() || target == source || ps->sampleInput().empty() ||
      count != 6 || topology_ != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST)
    return false;
  const D3D11_RENDER_TARGET_BLEND_DESC* rt = blend_ ? &static_cast<BlendState*>(blend_)->desc().RenderTarget[0] : nullptr;
  const bool blending = rt != nullptr && rt->BlendEnable;
  if (blending && (rt->SrcBlend != D3D11_BLEND_SRC_ALPHA || rt->DestBlend != D3D11_BLEND_INV_SRC_ALPHA ||
                   rt->BlendOp != D3D11_BLEND_OP_ADD || rt->SrcBlendAlpha != D3D11_BLEND_ONE ||
                   rt->DestBlendAlpha != D3D11_BLEND_ZERO || rt->BlendOpAlpha != D3D11_BLEND_OP_ADD))
    return false;
  const auto& td = target->desc();
  const auto& sd = source->desc();
  const auto sw = static_cast<int>(sd.Width), sh = static_cast<int>(sd.Height);
  DrawKey key = drawKey(ps->gl(), start);
  key.sizes = {sd.Width, sd.Height, 0, 0};
  if (!lastCpuKey_ || !(*lastCpuKey_ == key)) {
    lastCpuKey_ = key;
    lastCpuVertices_.clear();
    if (const GLuint feedback = device_->feedbackProgram(key.vs, key.ps, ps->sampleInput()))
      lastCpuVertices_ = feedbackVertices(feedback, start, 6, 6);
  }
  if (lastCpuVertices_.size() != 36) return false;
  // Corners in pixels: two triangles of three corners of one upright rectangle, sharing a diagonal.
  double px[6], py[6];
  for (int k = 0; k < 6; ++k) {
    const float* q = &lastCpuVertices_[static_cast<std::size_t>(k) * 6];
    if (std::fabs(q[3] - 1) > 1e-6f || std::fabs(q[2]) > 1 || !std::isfinite(q[0]) || !std::isfinite(q[1])) return false;
    px[k] = viewport_.TopLeftX + (q[0] + 1.0) * 0.5 * viewport_.Width;
    py[k] = viewport_.TopLeftY + (q[1] + 1.0) * 0.5 * viewport_.Height;
  }
  const double x0 = *std::min_element(px, px + 6), x1 = *std::max_element(px, px + 6);
  const double y0 = *std::min_element(py, py + 6), y1 = *std::max_element(py, py + 6);
  const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-3; };
  if (!whole(x0) || !whole(x1) || !whole(y0) || !whole(y1) || x1 - x0 < 0.5 || y1 - y0 < 0.5) return false;
  int corner[6];
  float u[6], v[6];
  for (int k = 0; k < 6; ++k) {
    const bool right = std::fabs(px[k] - x1) < 1e-3, bottom = std::fabs(py[k] - y1) < 1e-3;
    if (!right && std::fabs(px[k] - x0) >= 1e-3) return false;
    if (!bottom && std::fabs(py[k] - y0) >= 1e-3) return false;
    corner[k] = (right ? 1 : 0) | (bottom ? 2 : 0);
    u[k] = lastCpuVertices_[static_cast<std::size_t>(k) * 6 + 4];
    v[k] = lastCpuVertices_[static_cast<std::size_t>(k) * 6 + 5];
  }
  float cu[4] = {}, cv[4] = {};
  if (!uprightQuadCorners(corner, u, v, cu, cv)) return false;
  const int left = static_cast<int>(std::lround(x0)), top = static_cast<int>(std::lround(y0));
  const int w = static_cast<int>(std::lround(x1)) - left, h = static_cast<int>(std::lround(y1)) - top;
  TexelMap map;
  if (!texelAxis(cu[0], double{cu[1]} - cu[0], w, sw, &map.x0, &map.dx) ||
      !texelAxis(cv[0], double{cv[2]} - cv[0], h, sh, &map.y0, &map.dy))
    return false;
  // What the target and the viewport keep of it.
  const int vx0 = std::max(0, static_cast<int>(std::ceil(viewport_.TopLeftX - 1e-3)));
  const int vy0 = std::max(0, static_cast<int>(std::ceil(viewport_.TopLeftY - 1e-3)));
  const int vx1 = std::min(static_cast<int>(td.Width), static_cast<int>(std::floor(viewport_.TopLeftX + viewport_.Width + 1e-3)));
  const int vy1 = std::min(static_cast<int>(td.Height), static_cast<int>(std::floor(viewport_.TopLeftY + viewport_.Height + 1e-3)));
  const int bx = std::max(left, vx0), by = std::max(top, vy0);
  const int bx1 = std::min(left + w, vx1), by1 = std::min(top + h, vy1);
  if (bx1 <= bx || by1 <= by) return true;  // nothing of the target is reached
  // A draw over much of the picture is no small one: the renderer draws it whole.
  if (static_cast<long>(bx1 - bx) * (by1 - by) * 4 > static_cast<long>(td.Width) * td.Height) return false;
  const auto texel = [&](int x, int y) {
    std::uint32_t t;
    std::memcpy(&t, texels + (static_cast<std::size_t>(map.y0 + map.dy * (y - top)) * sw + (map.x0 + map.dx * (x - left))) * 4, 4);
    return t;
  };
  if (blending) {
    for (int y = by; y < by1; ++y)
      for (int x = bx; x < bx1; ++x) {
        const std::uint32_t a = texel(x, y) >> 24;
        if (a != 0 && a != 255) return false;  // a translucent pixel: the renderer's rounding
      }
  }
  ViewPatch* patch = target->patchOver(bx, by, bx1 - bx, by1 - by);
  if (patch == nullptr) return false;
  for (int y = by; y < by1; ++y) {
    std::uint8_t* row = patch->bytes.data() + (static_cast<std::size_t>(y - patch->top) * patch->width + (bx - patch->left)) * 4;
    for (int x = bx; x < bx1; ++x, row += 4) {
      const std::uint32_t t = texel(x, y);
      std::uint32_t out = t;
      if (blending && (t >> 24) == 0) {
        std::memcpy(&out, row, 4);
        out &= 0x00FFFFFFu;
      }
      std::memcpy(row, &out, 4);
    }
  }
  return true;
}

// A small draw (a pointer) into a target that shows a picture in CPU memory: only the part the
// triangles reach goes through GL (up, drawn, back) into a patch over the picture, in place of the
// whole picture up and down or copied.
bool Context::drawIntoViewPart(GLuint program, Texture* target, Texture* source, UINT count, UINT start) {
  if (!target->view() || target->shared() || target == source || count == 0 || count % 3 != 0 || count > 48 ||
      topology_ != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST)
    return false;
  const GLuint feedback =
      device_->feedbackProgram(static_cast<VertexShader*>(vs_)->gl(), static_cast<PixelShader*>(ps_)->gl(), {});
  if (!feedback) return false;
  DrawKey key = drawKey(static_cast<PixelShader*>(ps_)->gl(), start);
  key.sizes = {count, 0, 0, 0};
  if (!lastPartKey_ || !(*lastPartKey_ == key)) {
    lastPartKey_ = key;
    lastPartVertices_ = feedbackVertices(feedback, start, count, 4);
  }
  const std::vector<float>& v = lastPartVertices_;
  if (v.empty()) return false;
  // The pixels the triangles can reach, a pixel wider all round.
  const auto& td = target->desc();
  const auto tw = static_cast<int>(td.Width), th = static_cast<int>(td.Height);
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (UINT k = 0; k < count; ++k) {
    const float* q = &v[static_cast<std::size_t>(k) * 4];
    if (std::fabs(q[3] - 1) > 1e-6f || !std::isfinite(q[0]) || !std::isfinite(q[1])) return false;
    const double px = viewport_.TopLeftX + (q[0] + 1.0) * 0.5 * viewport_.Width;
    const double py = viewport_.TopLeftY + (q[1] + 1.0) * 0.5 * viewport_.Height;
    x0 = std::min(x0, px);
    y0 = std::min(y0, py);
    x1 = std::max(x1, px);
    y1 = std::max(y1, py);
  }
  const int bx = std::max(0, static_cast<int>(std::floor(x0)) - 1), by = std::max(0, static_cast<int>(std::floor(y0)) - 1);
  const int bx1 = std::min(tw, static_cast<int>(std::ceil(x1)) + 1), by1 = std::min(th, static_cast<int>(std::ceil(y1)) + 1);
  if (bx1 <= bx || by1 <= by) return true;  // nothing of the target is reached
  const int bw = bx1 - bx, bh = by1 - by;
  if (static_cast<long>(bw) * bh * 4 > static_cast<long>(tw) * th) return false;
  // The texels reached go into a patch over the view: the picture itself stays shared.
  ViewPatch* patch = target->patchOver(bx, by, bw, bh);
  if (patch == nullptr) return false;
  const int rowLength = patch->width;
  std::uint8_t* reached =
      patch->bytes.data() + (static_cast<std::size_t>(by - patch->top) * rowLength + (bx - patch->left)) * 4;
  // The part goes to the corner of the device's part texture; what the draw puts beside it there
  // is never read.
  const bool kept = g_keepPartTexture.load(std::memory_order_relaxed);
  GLuint part = 0;
  if (kept) {
    part = device_->partTexture(bw, bh);
  } else {
    glGenTextures(1, &part);
    glBindTexture(GL_TEXTURE_2D, part);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, bw, bh);
    ++g_partTextures;
  }
  glBindTexture(GL_TEXTURE_2D, part);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, reached);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, device_->framebuffer(part));
  // The same viewport moved: pixel (x, y) of the target is pixel (x - bx, y - by) of the part.
  glViewport(static_cast<GLint>(viewport_.TopLeftX) - bx, static_cast<GLint>(viewport_.TopLeftY) - by,
             static_cast<GLsizei>(viewport_.Width), static_cast<GLsizei>(viewport_.Height));
  render(program, source, count, start);
  glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, reached);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (!kept) {
    device_->forgetTexture(part);
    glDeleteTextures(1, &part);
  }
  return glGetError() == GL_NO_ERROR;
}

void Context::Draw(UINT vertexCount, UINT startVertex) {
  if (device_->removed() || !device_->makeCurrent()) return;
  if (!vs_ || !ps_ || !rtv_ || !vertexBuffer_ || !layout_) return;
  const GLuint program = device_->program(static_cast<VertexShader*>(vs_)->gl(), static_cast<PixelShader*>(ps_)->gl());
  if (!program) return;
  Texture* target = static_cast<RenderTargetView*>(rtv_)->texture();
  Texture* source = srv_ ? static_cast<ShaderResourceView*>(srv_)->texture() : nullptr;
  if (source && drawByView(target, source, vertexCount, startVertex)) {
    countDraw();
    countViewDraw();
    return;
  }
  if (drawPartByCpu(target, source, vertexCount, startVertex)) {
    countDraw();
    countViewDraw();
    return;
  }
  if (drawIntoViewPart(program, target, source, vertexCount, startVertex)) {
    countDraw();
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, device_->framebuffer(target->gl()));
  glViewport(static_cast<GLint>(viewport_.TopLeftX), static_cast<GLint>(viewport_.TopLeftY),
             static_cast<GLsizei>(viewport_.Width), static_cast<GLsizei>(viewport_.Height));
  render(program, source, vertexCount, startVertex);
  countDraw();
  target->written();
}

HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (device_->removed()) return DXGI_ERROR_DEVICE_REMOVED;
  Texture* t = textureOf(resource);
  if (!t || !mapped || subresource != 0) return E_INVALIDARG;
  if (!t->staging()) return E_INVALIDARG;
  if ((type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE) && !(t->desc().CPUAccessFlags & D3D11_CPU_ACCESS_READ))
    return E_INVALIDARG;
  mapped->pData = t->cpu();
  mapped->RowPitch = t->pitch();
  mapped->DepthPitch = t->pitch() * t->desc().Height;
  return S_OK;
}

void Context::CopySubresourceRegion(ID3D11Resource* dstResource, UINT dstSubresource, UINT dstX, UINT dstY, UINT,
                                    ID3D11Resource* srcResource, UINT srcSubresource, const D3D11_BOX* box) {
  if (device_->removed() || !device_->makeCurrent()) return;
  Texture* dst = textureOf(dstResource);
  Texture* src = textureOf(srcResource);
  if (!dst || !src || dstSubresource != 0 || srcSubresource != 0) return;
  const auto& sd = src->desc();
  const auto& dd = dst->desc();
  D3D11_BOX b = box ? *box : D3D11_BOX{0, 0, 0, sd.Width, sd.Height, 1};
  // Windows drops copies whose box leaves either texture.
  if (b.right > sd.Width || b.bottom > sd.Height || b.left >= b.right || b.top >= b.bottom) return;
  const UINT w = b.right - b.left;
  const UINT h = b.bottom - b.top;
  if (dstX + w > dd.Width || dstY + h > dd.Height) return;
  if (!box && (sd.Width != dd.Width || sd.Height != dd.Height)) return;
  if (src->staging() && dst->staging()) {
    for (UINT y = 0; y < h; ++y)
      std::memcpy(dst->cpu() + static_cast<std::size_t>(dstY + y) * dst->pitch() + dstX * 4,
                  src->cpu() + static_cast<std::size_t>(b.top + y) * src->pitch() + b.left * 4, w * 4);
    return;
  }
  const bool whole = dstX == 0 && dstY == 0 && w == dd.Width && h == dd.Height;
  if (const CpuView* view = src->view()) {
    // Pixels held in CPU memory: read into staging memory at once, or handed on as a view.
    if (dst->staging()) {
      readView(*view, static_cast<int>(b.left), static_cast<int>(b.top), static_cast<int>(w), static_cast<int>(h),
               dst->cpu() + static_cast<std::size_t>(dstY) * dst->pitch() + dstX * 4, dst->pitch());
      return;
    }
    if (whole && dst != src && !view->patch) {
      CpuView moved = *view;
      moved.x0 += moved.dx * static_cast<int>(b.left);
      moved.y0 += moved.dy * static_cast<int>(b.top);
      if (dst->setView(moved)) return;
    }
  }
  if (src->staging()) {
    glBindTexture(GL_TEXTURE_2D, whole ? dst->glWhole() : dst->gl());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(src->pitch() / 4));
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(dstX), static_cast<GLint>(dstY), static_cast<GLsizei>(w),
                    static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                    src->cpu() + static_cast<std::size_t>(b.top) * src->pitch() + b.left * 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    dst->written();
    return;
  }
  src->pullShared();
  glBindFramebuffer(GL_FRAMEBUFFER, device_->framebuffer(src->gl()));
  if (dst->staging()) {
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dst->pitch() / 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(static_cast<GLint>(b.left), static_cast<GLint>(b.top), static_cast<GLsizei>(w),
                 static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                 dst->cpu() + static_cast<std::size_t>(dstY) * dst->pitch() + dstX * 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, whole ? dst->glWhole() : dst->gl());
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(dstX), static_cast<GLint>(dstY), static_cast<GLint>(b.left),
                      static_cast<GLint>(b.top), static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  dst->written();
}

void Context::UpdateSubresource(ID3D11Resource* dstResource, UINT dstSubresource, const D3D11_BOX* box,
                                const void* data, UINT rowPitch, UINT) {
  if (device_->removed() || !device_->makeCurrent() || !dstResource || !data || dstSubresource != 0) return;
  D3D11_RESOURCE_DIMENSION dim = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  dstResource->GetType(&dim);
  if (dim == D3D11_RESOURCE_DIMENSION_BUFFER) {
    auto* b = static_cast<Buffer*>(static_cast<ID3D11Buffer*>(dstResource));
    const UINT left = box ? box->left : 0;
    const UINT right = box ? box->right : static_cast<UINT>(b->bytes().size());
    if (left >= right || right > b->bytes().size()) return;
    std::memcpy(b->bytes().data() + left, data, right - left);
    b->upload();
    return;
  }
  Texture* t = textureOf(dstResource);
  if (!t) return;
  const auto& d = t->desc();
  D3D11_BOX bx = box ? *box : D3D11_BOX{0, 0, 0, d.Width, d.Height, 1};
  if (bx.right > d.Width || bx.bottom > d.Height || bx.left >= bx.right || bx.top >= bx.bottom) return;
  if (t->staging()) {
    for (UINT y = bx.top; y < bx.bottom; ++y)
      std::memcpy(t->cpu() + static_cast<std::size_t>(y) * t->pitch() + bx.left * 4,
                  static_cast<const std::uint8_t*>(data) + static_cast<std::size_t>(y - bx.top) * rowPitch,
                  (bx.right - bx.left) * 4);
    return;
  }
  const bool whole = bx.left == 0 && bx.top == 0 && bx.right == d.Width && bx.bottom == d.Height;
  glBindTexture(GL_TEXTURE_2D, whole ? t->glWhole() : t->gl());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / 4));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(bx.left), static_cast<GLint>(bx.top),
                  static_cast<GLsizei>(bx.right - bx.left), static_cast<GLsizei>(bx.bottom - bx.top), GL_RGBA,
                  GL_UNSIGNED_BYTE, data);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  t->written();
}

// ---- device ---------------------------------------------------------------------------------

Device::Device(EGLContext ctx, UINT flags, std::wstring adapterName)
    : ctx_(ctx), flags_(flags), adapterName_(std::move(adapterName)) {
  context_ = new Context(this);
}

void registerChild(Device* d, ChildBase* c) { d->children_.insert(c); }
void unregisterChild(Device* d, ChildBase* c) { d->children_.erase(c); }

Device::~Device() {
  const bool current = makeCurrent();
  context_->clear();
  for (ChildBase* c : std::set<ChildBase*>(children_)) {
    if (current) c->freeGl();
    c->device_ = nullptr;
  }
  children_.clear();
  if (current) {
    for (auto& [tex, fb] : framebuffers_) glDeleteFramebuffers(1, &fb);
    if (scratchTexture_ != 0) glDeleteTextures(1, &scratchTexture_);
    if (partTexture_ != 0) glDeleteTextures(1, &partTexture_);
    for (auto& [key, p] : programs_) glDeleteProgram(p);
    for (auto& [key, p] : feedbackPrograms_) glDeleteProgram(p);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
  }
  delete context_;
  eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  // A context that was current elsewhere may still hold objects: only an emptied one is kept.
  if (current) {
    giveBackContext(ctx_);
  } else {
    eglDestroyContext(display(), ctx_);
  }
}

HRESULT Device::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_ID3D11Device)) {
    *out = static_cast<ID3D11Device*>(this);
  } else if (sameIid(riid, IID_IDXGIDevice) || sameIid(riid, IID_IDXGIDevice1) || sameIid(riid, IID_IDXGIObject)) {
    *out = static_cast<IDXGIDevice1*>(&dxgi);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  addRef();
  return S_OK;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context) {
  if (!context) return;
  *context = context_;
  addRef();
}

GLuint Device::framebuffer(GLuint texture) {
  auto it = framebuffers_.find(texture);
  if (it != framebuffers_.end()) return it->second;
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  framebuffers_[texture] = fb;
  return fb;
}

GLuint Device::scratchFramebuffer() {
  if (scratchTexture_ == 0) {
    glGenTextures(1, &scratchTexture_);
    glBindTexture(GL_TEXTURE_2D, scratchTexture_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
  }
  return framebuffer(scratchTexture_);
}

GLuint Device::partTexture(int width, int height) {
  if (partTexture_ != 0 && width <= partWidth_ && height <= partHeight_) return partTexture_;
  if (partTexture_ != 0) {
    forgetTexture(partTexture_);
    glDeleteTextures(1, &partTexture_);
    partTexture_ = 0;
  }
  // Grown in steps of 64 texels: a pointer's parts differ by a few texels from frame to frame.
  partWidth_ = (std::max(width, partWidth_) + 63) / 64 * 64;
  partHeight_ = (std::max(height, partHeight_) + 63) / 64 * 64;
  glGenTextures(1, &partTexture_);
  glBindTexture(GL_TEXTURE_2D, partTexture_);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, partWidth_, partHeight_);
  ++g_partTextures;
  return partTexture_;
}

void Device::forgetTexture(GLuint texture) {
  auto it = framebuffers_.find(texture);
  if (it == framebuffers_.end()) return;
  glDeleteFramebuffers(1, &it->second);
  framebuffers_.erase(it);
}

GLuint Device::program(GLuint vs, GLuint fs) {
  auto key = std::make_pair(vs, fs);
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second;
  const GLuint p = linkProgram(vs, fs);
  if (p) programs_[key] = p;
  return p;
}

GLuint Device::feedbackProgram(GLuint vs, GLuint fs, const std::string& varying) {
  auto key = std::make_tuple(vs, fs, varying.empty());
  auto it = feedbackPrograms_.find(key);
  if (it != feedbackPrograms_.end()) return it->second;
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  const char* names[] = {"gl_Position", varying.c_str()};
  glTransformFeedbackVaryings(p, varying.empty() ? 1 : 2, names, GL_INTERLEAVED_ATTRIBS);
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(p);
    p = 0;
  }
  // A pair that does not link is not tried again.
  feedbackPrograms_[key] = p;
  return p;
}

GLuint framebufferFor(Device* device, GLuint texture) { return device->framebuffer(texture); }
bool makeCurrent(Device* device) { return device->makeCurrent(); }
bool deviceRemoved(Device* device) { return device->removed(); }
Device* deviceOf(ID3D11Device* device) { return static_cast<Device*>(device); }
ID3D11Device* deviceInterface(Device* device) { return device; }

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                             ID3D11Buffer** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc || desc->ByteWidth == 0) return E_INVALIDARG;
  if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) && desc->ByteWidth % 16 != 0) return E_INVALIDARG;
  if (!out) return S_FALSE;
  if ((desc->BindFlags & g_failBufferBinds.load()) != 0) return E_OUTOFMEMORY;
  if (!makeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
  auto* b = new Buffer(this, *desc);
  if (initial && initial->pSysMem) std::memcpy(b->bytes().data(), initial->pSysMem, desc->ByteWidth);
  b->upload();
  ++g_buffers;
  *out = b;
  return S_OK;
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                ID3D11Texture2D** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
      !fourBytes(desc->Format) || desc->ArraySize > 1 || desc->SampleDesc.Count > 1)
    return E_INVALIDARG;
  if (desc->Usage == D3D11_USAGE_STAGING && desc->BindFlags != 0) return E_INVALIDARG;
  if (!out) return S_FALSE;
  if (!makeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
  auto* t = new Texture(this, *desc);
  const HRESULT hr = t->create(initial);
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  *out = t;
  return S_OK;
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  Texture* t = textureOf(resource);
  if (!t || t->staging() || !(t->desc().BindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
  if (t->device() != this) return E_INVALIDARG;
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  if (desc) {
    d = *desc;
    if (d.Texture2D.MostDetailedMip >= t->desc().MipLevels) return E_INVALIDARG;
  } else {
    d.Format = t->desc().Format;
    d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    d.Texture2D = {0, t->desc().MipLevels};
  }
  if (!out) return S_FALSE;
  *out = new ShaderResourceView(this, t, d);
  return S_OK;
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                       ID3D11RenderTargetView** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  Texture* t = textureOf(resource);
  if (!t || t->staging() || !(t->desc().BindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
  if (t->device() != this) return E_INVALIDARG;
  if (g_failRenderTargetViews.load()) return E_OUTOFMEMORY;
  if (!out) return S_FALSE;
  *out = new RenderTargetView(this, t);
  return S_OK;
}

namespace {
std::mutex g_failMutex;
std::string g_failText;

bool rejected(const std::string& source) {
  std::lock_guard lock(g_failMutex);
  return !g_failText.empty() && source.find(g_failText) != std::string::npos;
}

std::string sourceOf(const void* bytecode, SIZE_T length) {
  if (!bytecode || length == 0) return {};
  std::string s(static_cast<const char*>(bytecode), length);
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return rejected(s) ? std::string() : s;
}

// The input a pixel shader samples its texture at, when sampling is all it does: one sampler, one
// vec2 input, one vec4 output, precision statements, and a main that only writes the sample.
std::string sampleOnlyInput(const std::string& source) {
  std::string s = std::regex_replace(source, std::regex(R"(/\*[\s\S]*?\*/|//[^\n]*)"), " ");
  s = std::regex_replace(s, std::regex(R"(^\s*#version[^\n]*)"), " ");
  std::smatch m;
  static const std::regex mainBody(
      R"(void\s+main\s*\(\s*(?:void\s*)?\)\s*\{\s*(\w+)\s*=\s*texture\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)\s*;\s*\})");
  if (!std::regex_search(s, m, mainBody)) return {};
  const std::string out = m[1], sampler = m[2], input = m[3];
  const std::string rest = m.prefix().str() + " " + m.suffix().str();
  static const std::regex statement(
      R"(\s*(?:precision\s+(?:lowp|mediump|highp)\s+\w+|uniform\s+(?:(?:lowp|mediump|highp)\s+)?sampler2D\s+(\w+))"
      R"(|in\s+(?:(?:lowp|mediump|highp)\s+)?vec2\s+(\w+))"
      R"(|(?:layout\s*\(\s*location\s*=\s*0\s*\)\s*)?out\s+(?:(?:lowp|mediump|highp)\s+)?vec4\s+(\w+))\s*;)");
  int samplers = 0, inputs = 0, outputs = 0;
  auto at = rest.cbegin();
  while (std::regex_search(at, rest.cend(), m, statement, std::regex_constants::match_continuous)) {
    if (m[1].matched && (m[1] != sampler || ++samplers > 1)) return {};
    if (m[2].matched && (m[2] != input || ++inputs > 1)) return {};
    if (m[3].matched && (m[3] != out || ++outputs > 1)) return {};
    at = m[0].second;
  }
  if (std::any_of(at, rest.cend(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); })) return {};
  return samplers == 1 && inputs == 1 && outputs == 1 ? input : std::string();
}

// D3D's clip space has y up at row 0 of the target; GL writes row 0 at y = -1. The shader's own
// main runs first, then y is negated.
std::string vertexSource(std::string s) {
  const std::string mainDecl = "void main()";
  const std::size_t at = s.find(mainDecl);
  if (at == std::string::npos) return {};
  s.replace(at, mainDecl.size(), "void qev_main()");
  s += "\nvoid main() { qev_main(); gl_Position.y = -gl_Position.y; }\n";
  return s;
}
}  // namespace

void failShadersContaining(const std::string& text) {
  std::lock_guard lock(g_failMutex);
  g_failText = text;
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                  SIZE_T length, ID3D11InputLayout** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  if (!elements || count == 0 || sourceOf(bytecode, length).empty()) return E_INVALIDARG;
  const std::string source = sourceOf(bytecode, length);
  std::vector<InputLayout::Element> list;
  for (UINT i = 0; i < count; ++i) {
    const auto& e = elements[i];
    GLint components = e.Format == DXGI_FORMAT_R32G32B32_FLOAT ? 3 : e.Format == DXGI_FORMAT_R32G32_FLOAT ? 2 : 0;
    if (!e.SemanticName || components == 0 || e.InputSlot != 0 || e.SemanticIndex != 0) return E_INVALIDARG;
    // The signature of the shader must declare every element.
    if (source.find(e.SemanticName) == std::string::npos) return E_INVALIDARG;
    list.push_back({e.SemanticName, components, e.AlignedByteOffset});
  }
  if (!out) return S_FALSE;
  *out = new InputLayout(this, std::move(list));
  return S_OK;
}

HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                   ID3D11VertexShader** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  const std::string source = vertexSource(sourceOf(bytecode, length));
  if (source.empty()) return E_INVALIDARG;
  if (!makeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
  const GLuint s = compileShader(GL_VERTEX_SHADER, source, nullptr);
  if (!s) return E_INVALIDARG;
  if (!out) {
    glDeleteShader(s);
    return S_FALSE;
  }
  *out = new VertexShader(this, s, source);
  return S_OK;
}

HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*, ID3D11PixelShader** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  const std::string source = sourceOf(bytecode, length);
  if (source.empty()) return E_INVALIDARG;
  if (!makeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
  const GLuint s = compileShader(GL_FRAGMENT_SHADER, source, nullptr);
  if (!s) return E_INVALIDARG;
  if (!out) {
    glDeleteShader(s);
    return S_FALSE;
  }
  auto* shader = new PixelShader(this, s, source);
  shader->setSampleInput(sampleOnlyInput(source));
  *out = shader;
  return S_OK;
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc) return E_INVALIDARG;
  if (!out) return S_FALSE;
  *out = new BlendState(this, *desc);
  return S_OK;
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  if (!desc) return E_INVALIDARG;
  if (!out) return S_FALSE;
  if (!makeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
  *out = new SamplerState(this, *desc);
  return S_OK;
}

HRESULT Device::OpenSharedResource(HANDLE resource, REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (removed_) return DXGI_ERROR_DEVICE_REMOVED;
  const auto value = reinterpret_cast<std::uintptr_t>(resource);
  if (value == 0 || value > 0xFFFFFFFFu) return E_INVALIDARG;
  if (!makeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
  auto* t = new Texture(this, D3D11_TEXTURE2D_DESC{});
  const HRESULT hr = t->open(static_cast<std::uint32_t>(value));
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  const HRESULT q = t->QueryInterface(riid, out);
  t->Release();
  return q;
}

std::vector<std::uint8_t> bufferContents(ID3D11Buffer* buffer) {
  return buffer ? static_cast<Buffer*>(buffer)->bytes() : std::vector<std::uint8_t>();
}

void removeDevice(ID3D11Device* device) {
  if (device) static_cast<Device*>(device)->remove();
}

// ---- creation -------------------------------------------------------------------------------

std::wstring adapterNameOf(IDXGIAdapter* adapter);
bool adapterCreateFails(IDXGIAdapter* adapter);

HRESULT createDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                     const D3D_FEATURE_LEVEL* levels, UINT numLevels, UINT sdkVersion, ID3D11Device** device,
                     D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  if (device) *device = nullptr;
  if (context) *context = nullptr;
  if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
  if (adapter ? driverType != D3D_DRIVER_TYPE_UNKNOWN : driverType == D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
  if (software || (driverType != D3D_DRIVER_TYPE_UNKNOWN && driverType != D3D_DRIVER_TYPE_HARDWARE))
    return DXGI_ERROR_UNSUPPORTED;
  if (levels && numLevels > 0 &&
      std::none_of(levels, levels + numLevels, [](D3D_FEATURE_LEVEL l) { return l <= D3D_FEATURE_LEVEL_11_0; }))
    return E_INVALIDARG;
  if (adapter && adapterCreateFails(adapter)) return E_FAIL;
  if (!eglAvailable()) return DXGI_ERROR_UNSUPPORTED;
  EGLContext ctx = takeContext();
  if (ctx == EGL_NO_CONTEXT) return DXGI_ERROR_UNSUPPORTED;
  auto* d = new Device(ctx, flags, adapter ? adapterNameOf(adapter) : std::wstring());
  if (level) *level = D3D_FEATURE_LEVEL_11_0;
  if (context) d->GetImmediateContext(context);
  if (device) {
    *device = d;
  } else {
    d->Release();
  }
  return S_OK;
}

}  // namespace qev::d3d
