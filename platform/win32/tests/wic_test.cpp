#include <gtest/gtest.h>
#include <wincodec.h>
#include <windows.h>

#include <cstring>
#include <thread>
#include <vector>

#include "win32/wic_test.h"

namespace {

namespace com = qev::win32::com;

struct ComScope {
  ComScope() { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE), S_OK); }
  ~ComScope() { CoUninitialize(); }
};

IWICImagingFactory* makeFactory(REFCLSID cls) {
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &out), S_OK);
  return static_cast<IWICImagingFactory*>(out);
}

TEST(ComTest, FactoriesNeedComOnTheThread) {
  void* out = reinterpret_cast<void*>(1);
  std::thread([&] {
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &out),
              CO_E_NOTINITIALIZED);
  }).join();
  EXPECT_EQ(out, nullptr);
}

TEST(ComTest, FactoryClassesAndTheFailureSwitch) {
  ComScope scope;
  const int live = com::liveObjects();
  for (const CLSID& cls : {CLSID_WICImagingFactory, CLSID_WICImagingFactory2}) {
    IWICImagingFactory* f = makeFactory(cls);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Release(), 0u);
  }
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(IID_IWICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &out),
            REGDB_E_CLASSNOTREG);
  com::failCreateInstance(E_OUTOFMEMORY);
  EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &out),
            E_OUTOFMEMORY);
  com::failCreateInstance(S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(com::liveObjects(), live);
}

// A width x height top-down image whose left half is a and right half b, rows `stride` apart.
std::vector<uint8_t> halves(UINT w, UINT h, UINT stride, uint32_t a, uint32_t b) {
  std::vector<uint8_t> out(static_cast<std::size_t>(stride) * h, 0xEE);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) std::memcpy(&out[y * stride + x * 4], x < w / 2 ? &a : &b, 4);
  return out;
}

TEST(WicScalerTest, ScalesWithEachInterpolationAndChecksItsArguments) {
  ComScope scope;
  IWICImagingFactory* f = makeFactory(CLSID_WICImagingFactory2);
  ASSERT_NE(f, nullptr);
  const uint32_t a = 0xFF102030, b = 0xFF405060;
  auto bytes = halves(40, 20, 168, a, b);  // 8 bytes of padding per row
  IWICBitmap* bitmap = nullptr;
  EXPECT_EQ(f->CreateBitmapFromMemory(40, 20, GUID_WICPixelFormat32bppPBGRA, 168, 167 * 20, bytes.data(), &bitmap),
            WINCODEC_ERR_INSUFFICIENTBUFFER);
  EXPECT_EQ(f->CreateBitmapFromMemory(40, 20, IID_IWICImagingFactory, 168, 168 * 20, bytes.data(), &bitmap),
            WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  ASSERT_EQ(f->CreateBitmapFromMemory(40, 20, GUID_WICPixelFormat32bppPBGRA, 168, 168 * 20, bytes.data(), &bitmap),
            S_OK);
  std::fill(bytes.begin(), bytes.end(), 0);  // the bitmap holds its own copy

  for (auto mode : {WICBitmapInterpolationModeFant, WICBitmapInterpolationModeLinear,
                    WICBitmapInterpolationModeNearestNeighbor}) {
    SCOPED_TRACE(static_cast<int>(mode));
    IWICBitmapScaler* scaler = nullptr;
    ASSERT_EQ(f->CreateBitmapScaler(&scaler), S_OK);
    std::vector<uint8_t> out(10 * 4 * 5);
    EXPECT_EQ(scaler->CopyPixels(nullptr, 40, static_cast<UINT>(out.size()), out.data()), WINCODEC_ERR_WRONGSTATE);
    ASSERT_EQ(scaler->Initialize(bitmap, 10, 5, mode), S_OK);
    EXPECT_EQ(scaler->Initialize(bitmap, 10, 5, mode), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(scaler->CopyPixels(nullptr, 40, static_cast<UINT>(out.size()) - 1, out.data()),
              WINCODEC_ERR_INSUFFICIENTBUFFER);
    ASSERT_EQ(scaler->CopyPixels(nullptr, 40, static_cast<UINT>(out.size()), out.data()), S_OK);
    uint32_t left, right;
    std::memcpy(&left, &out[4 * 40 + 1 * 4], 4);
    std::memcpy(&right, &out[4 * 40 + 8 * 4], 4);
    EXPECT_EQ(left, a);
    EXPECT_EQ(right, b);
    scaler->Release();
  }
  bitmap->Release();
  f->Release();
}

}  // namespace
