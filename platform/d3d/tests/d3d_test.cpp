// The graphics stand-in through the libraries' DLL names, as the capture library binds them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d/d3d_test.h"
#include "win32/process.h"
#include "win32/system_test.h"

namespace {

const bool kSurfaceless = [] {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  return true;
}();

struct Libraries {
  HMODULE d3d11 = LoadLibraryA("D3D11.dll");
  HMODULE dxgi = LoadLibraryA("DXGI.dll");
  PFN_D3D11_CREATE_DEVICE create =
      d3d11 ? reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(d3d11, "D3D11CreateDevice")) : nullptr;
  PFN_CREATE_DXGI_FACTORY1 factory =
      dxgi ? reinterpret_cast<PFN_CREATE_DXGI_FACTORY1>(GetProcAddress(dxgi, "CreateDXGIFactory1")) : nullptr;
  ~Libraries() {
    if (d3d11) FreeLibrary(d3d11);
    if (dxgi) FreeLibrary(dxgi);
  }
};

class D3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(libs_.create, nullptr);
    ASSERT_NE(libs_.factory, nullptr);
    ASSERT_TRUE(qev::d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    ASSERT_EQ(libs_.create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device_,
                           nullptr, &context_),
              S_OK);
  }
  void TearDown() override {
    if (context_) context_->Release();
    if (device_) device_->Release();
  }

  ID3D11Texture2D* texture(UINT w, UINT h, const std::vector<std::uint32_t>& pixels, D3D11_USAGE usage, UINT misc = 0) {
    D3D11_TEXTURE2D_DESC d{w, h, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, usage,
                           usage == D3D11_USAGE_STAGING ? 0u : UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET),
                           usage == D3D11_USAGE_STAGING ? UINT(D3D11_CPU_ACCESS_READ) : 0u, misc};
    D3D11_SUBRESOURCE_DATA init{pixels.data(), w * 4, 0};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&d, pixels.empty() ? nullptr : &init, &t), S_OK);
    return t;
  }
  std::vector<std::uint32_t> readBack(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* t) {
    D3D11_TEXTURE2D_DESC d{};
    t->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    ID3D11Texture2D* s = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&d, nullptr, &s), S_OK);
    context->CopyResource(s, t);
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context->Map(s, 0, D3D11_MAP_READ, 0, &m), S_OK);
    std::vector<std::uint32_t> out;
    for (UINT y = 0; y < d.Height; ++y) {
      auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(m.pData) + y * m.RowPitch);
      out.insert(out.end(), row, row + d.Width);
    }
    context->Unmap(s, 0);
    s->Release();
    return out;
  }

  Libraries libs_;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
};

std::vector<std::uint32_t> pattern(UINT w, UINT h) {
  std::vector<std::uint32_t> p(w * h);
  for (UINT i = 0; i < p.size(); ++i) p[i] = 0xFF000000u | (i * 0x010305u);
  return p;
}

TEST_F(D3DTest, StagingRowsArePaddedTo256BytesAndCopiesKeepPixels) {
  const auto pixels = pattern(1366, 3);
  ID3D11Texture2D* t = texture(1366, 3, pixels, D3D11_USAGE_DEFAULT);
  ID3D11Texture2D* s = texture(1366, 3, {}, D3D11_USAGE_STAGING);
  context_->CopyResource(s, t);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context_->Map(s, 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_EQ(m.RowPitch, 5632u);  // 5464 rounded up to 256
  EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(m.pData) + 2 * m.RowPitch, pixels.data() + 2 * 1366, 5464), 0);
  context_->Unmap(s, 0);
  EXPECT_EQ(readBack(device_, context_, t), pixels);
  s->Release();
  t->Release();
}

TEST_F(D3DTest, RegionCopiesTakeTheBoxAndDropBoxesOutsideTheSource) {
  const auto pixels = pattern(7, 5);
  ID3D11Texture2D* t = texture(7, 5, pixels, D3D11_USAGE_DEFAULT);
  ID3D11Texture2D* s = texture(3, 2, std::vector<std::uint32_t>(6, 0), D3D11_USAGE_STAGING);
  D3D11_BOX outside{5, 0, 0, 8, 2, 1};
  context_->CopySubresourceRegion(s, 0, 0, 0, 0, t, 0, &outside);
  D3D11_BOX box{2, 1, 0, 5, 3, 1};
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context_->Map(s, 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_EQ(static_cast<std::uint32_t*>(m.pData)[0], 0u);
  context_->CopySubresourceRegion(s, 0, 0, 0, 0, t, 0, &box);
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 3; ++x)
      EXPECT_EQ(reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(m.pData) + y * m.RowPitch)[x],
                pixels[(1 + y) * 7 + 2 + x]);
  s->Release();
  t->Release();
}

TEST_F(D3DTest, SharedTexturesOpenTheSamePixelsOnAnotherDeviceOnly) {
  const auto pixels = pattern(5, 4);
  ID3D11Texture2D* t = texture(5, 4, pixels, D3D11_USAGE_DEFAULT, D3D11_RESOURCE_MISC_SHARED);
  IDXGIResource* r = nullptr;
  ASSERT_EQ(t->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&r)), S_OK);
  HANDLE h = nullptr;
  ASSERT_EQ(r->GetSharedHandle(&h), S_OK);
  r->Release();
  const auto value = reinterpret_cast<std::uintptr_t>(h);
  EXPECT_LE(value, 0xFFFFFFFFu);

  ID3D11Device* other = nullptr;
  ID3D11DeviceContext* otherContext = nullptr;
  ASSERT_EQ(libs_.create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &other,
                         nullptr, &otherContext),
            S_OK);
  ID3D11Texture2D* opened = nullptr;
  ASSERT_EQ(other->OpenSharedResource(h, IID_ID3D11Texture2D, reinterpret_cast<void**>(&opened)), S_OK);
  EXPECT_EQ(readBack(other, otherContext, opened), pixels);
  // Written later by the owner: the opened texture follows.
  const auto next = pattern(5, 4);
  std::vector<std::uint32_t> changed(next.rbegin(), next.rend());
  context_->UpdateSubresource(t, 0, nullptr, changed.data(), 5 * 4, 0);
  EXPECT_EQ(readBack(other, otherContext, opened), changed);
  opened->Release();

  // Values are not handed out in sequence, and an unknown value opens nothing.
  ID3D11Texture2D* second = texture(2, 2, pattern(2, 2), D3D11_USAGE_DEFAULT, D3D11_RESOURCE_MISC_SHARED);
  second->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&r));
  HANDLE h2 = nullptr;
  r->GetSharedHandle(&h2);
  r->Release();
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(h2), value + 1);
  void* none = nullptr;
  EXPECT_EQ(other->OpenSharedResource(reinterpret_cast<HANDLE>(std::uintptr_t{(value ^ 0x5a5a5a5a) | 1}),
                                      IID_ID3D11Texture2D, &none),
            E_INVALIDARG);
  second->Release();
  t->Release();
  otherContext->Release();
  other->Release();
}

TEST_F(D3DTest, ASegmentOthersCanReadIsRefused) {
  // A segment of the naming scheme, forged with group access.
  const std::uint32_t handle = 0x7e57c0de;
  const std::string name = qev::d3d::sharedSegmentName(handle);
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0640);
  ASSERT_GE(fd, 0);
  fchmod(fd, 0640);
  std::vector<std::uint32_t> header{0x51455644, 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 0};
  header.resize(header.size() + 4, 0xFFFFFFFFu);
  ASSERT_EQ(write(fd, header.data(), header.size() * 4), static_cast<ssize_t>(header.size() * 4));
  close(fd);
  void* out = nullptr;
  EXPECT_EQ(device_->OpenSharedResource(reinterpret_cast<HANDLE>(std::uintptr_t{handle}), IID_ID3D11Texture2D, &out),
            E_ACCESSDENIED);
  shm_unlink(name.c_str());
}

TEST_F(D3DTest, MakingASharedTextureRemovesThoseOfMakersThatAreGone) {
  // A process that has ended (and been waited for).
  pid_t gone = 0;
  char* const argv[] = {const_cast<char*>("true"), nullptr};
  ASSERT_EQ(posix_spawnp(&gone, "true", nullptr, nullptr, argv, environ), 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  // Its shared 2x2 texture, left behind as a killed maker leaves it.
  struct {
    std::uint32_t magic = 0x51455644, width = 2, height = 2, format = DXGI_FORMAT_B8G8R8A8_UNORM;
    std::uint64_t sequence = 0;
    std::int32_t ownerPid = 0;
    std::uint64_t ownerStart = 1;
    std::uint32_t pixels[4] = {};
  } left;
  left.ownerPid = gone;
  const std::string name = qev::d3d::sharedSegmentName(0x0b5e55edu);
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, &left, sizeof left), static_cast<ssize_t>(sizeof left));
  close(fd);
  const std::string leftFile = std::string("/dev/shm") + name;

  auto shared = [&] {
    ID3D11Texture2D* t = texture(2, 2, pattern(2, 2), D3D11_USAGE_DEFAULT, D3D11_RESOURCE_MISC_SHARED);
    IDXGIResource* r = nullptr;
    HANDLE h = nullptr;
    if (t && t->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&r)) == S_OK) {
      r->GetSharedHandle(&h);
      r->Release();
    }
    const std::string file =
        "/dev/shm" + qev::d3d::sharedSegmentName(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)));
    return std::make_pair(t, file);
  };
  const auto [first, firstFile] = shared();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(access(leftFile.c_str(), F_OK), 0) << "the gone maker's texture is removed";
  EXPECT_EQ(access(firstFile.c_str(), F_OK), 0);
  // A living maker's texture stays when another is made.
  const auto [second, secondFile] = shared();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(access(firstFile.c_str(), F_OK), 0);
  second->Release();
  first->Release();
  EXPECT_NE(access(firstFile.c_str(), F_OK), 0) << "its maker removes it";
  shm_unlink(name.c_str());
}

TEST_F(D3DTest, RemovedDeviceAnswersDeviceRemoved) {
  EXPECT_EQ(device_->GetDeviceRemovedReason(), S_OK);
  ID3D11Texture2D* t = texture(2, 2, pattern(2, 2), D3D11_USAGE_DEFAULT);
  qev::d3d::removeDevice(device_);
  EXPECT_EQ(device_->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
  ID3D11ShaderResourceView* v = nullptr;
  EXPECT_EQ(device_->CreateShaderResourceView(t, nullptr, &v), DXGI_ERROR_DEVICE_REMOVED);
  t->Release();
}

TEST(D3DLibraries, WithoutEglTheLibrariesLoadAndCreationIsUnsupported) {
  Libraries libs;
  ASSERT_NE(libs.create, nullptr);
  qev::d3d::disableEgl(true);
  ID3D11Device* d = nullptr;
  EXPECT_EQ(libs.create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &d, nullptr,
                        nullptr),
            DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(d, nullptr);
  qev::d3d::disableEgl(false);
}

TEST(D3DLibraries, AHiddenLibraryOrExportIsNotFound) {
  qev::win32::os::setModuleHidden("D3D11.dll", true);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("D3D11.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  qev::win32::os::setModuleHidden("D3D11.dll", false);
  qev::win32::os::setExportHidden("dxgi", "CreateDXGIFactory1", true);
  Libraries libs;
  EXPECT_NE(libs.d3d11, nullptr);
  EXPECT_NE(libs.dxgi, nullptr);
  EXPECT_EQ(libs.factory, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_NE(GetProcAddress(libs.dxgi, "CreateDXGIFactory"), nullptr);
  qev::win32::os::setExportHidden("dxgi", "CreateDXGIFactory1", false);
}

TEST(D3DLibraries, AdaptersFollowTheProfileAndThePowerPreference) {
  Libraries libs;
  qev::d3d::setAdapters({{L"discrete", 0, false, false, 0x10de}, {L"software", DXGI_ADAPTER_FLAG_SOFTWARE, true},
                         {L"integrated", 0, true}});
  IDXGIFactory1* f1 = nullptr;
  ASSERT_EQ(libs.factory(IID_IDXGIFactory1, reinterpret_cast<void**>(&f1)), S_OK);
  IDXGIFactory6* f6 = nullptr;
  ASSERT_EQ(f1->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&f6)), S_OK);
  std::vector<std::wstring> byIndex, byPower;
  for (UINT i = 0;; ++i) {
    IDXGIAdapter1* a = nullptr;
    if (f1->EnumAdapters1(i, &a) == DXGI_ERROR_NOT_FOUND) break;
    DXGI_ADAPTER_DESC1 d{};
    a->GetDesc1(&d);
    byIndex.push_back(d.Description);
    a->Release();
  }
  for (UINT i = 0;; ++i) {
    IDXGIAdapter1* a = nullptr;
    if (f6->EnumAdapterByGpuPreference(i, DXGI_GPU_PREFERENCE_MINIMUM_POWER, IID_IDXGIAdapter1,
                                       reinterpret_cast<void**>(&a)) == DXGI_ERROR_NOT_FOUND)
      break;
    DXGI_ADAPTER_DESC1 d{};
    a->GetDesc1(&d);
    byPower.push_back(d.Description);
    a->Release();
  }
  EXPECT_EQ(byIndex, (std::vector<std::wstring>{L"discrete", L"software", L"integrated"}));
  EXPECT_EQ(byPower, (std::vector<std::wstring>{L"software", L"integrated", L"discrete"}));
  f6->Release();
  f1->Release();
  qev::d3d::setAdapters({});
}

}  // namespace

namespace {

TEST_F(D3DTest, StagingSurfacesMapForReadingOnce) {
  const auto pixels = pattern(5, 3);
  ID3D11Texture2D* t = texture(5, 3, pixels, D3D11_USAGE_DEFAULT);
  ID3D11Texture2D* s = texture(5, 3, {}, D3D11_USAGE_STAGING);
  context_->CopyResource(s, t);
  IDXGISurface* surface = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IDXGISurface, reinterpret_cast<void**>(&surface)), S_OK);
  DXGI_MAPPED_RECT m{};
  EXPECT_EQ(surface->Map(&m, DXGI_MAP_WRITE), DXGI_ERROR_INVALID_CALL);
  ASSERT_EQ(surface->Map(&m, DXGI_MAP_READ), S_OK);
  EXPECT_EQ(m.Pitch, 256);
  EXPECT_EQ(std::memcmp(m.pBits + 2 * m.Pitch, pixels.data() + 10, 20), 0);
  EXPECT_EQ(surface->Map(&m, DXGI_MAP_READ), DXGI_ERROR_INVALID_CALL);  // already mapped
  EXPECT_EQ(surface->Unmap(), S_OK);
  EXPECT_EQ(surface->Unmap(), DXGI_ERROR_INVALID_CALL);
  surface->Release();
  ASSERT_EQ(t->QueryInterface(IID_IDXGISurface, reinterpret_cast<void**>(&surface)), S_OK);
  EXPECT_EQ(surface->Map(&m, DXGI_MAP_READ), DXGI_ERROR_INVALID_CALL);  // video memory
  surface->Release();
  s->Release();
  t->Release();
}

}  // namespace
