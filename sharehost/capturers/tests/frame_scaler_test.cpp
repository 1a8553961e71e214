#include "jix/frame_scaler.h"

#include <gtest/gtest.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "win32/gdi_test.h"
#include "win32/wic_test.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A four-byte frame of four coloured quadrants (memory rows; row 0 first), with `pad` bytes of
// garbage behind every row.
std::shared_ptr<jix::ScreenFrame> quadrants(int32_t type, int32_t w, int32_t h, int32_t pad = 0) {
  auto f = jix::makeScreenFrame();
  const int32_t stride = w * 4 + pad;
  EXPECT_EQ(f->allocate(type, w, h, stride), 0);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(stride) * h, 0x5A);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
      std::memcpy(&bytes[static_cast<std::size_t>(y) * stride + x * 4], &c, 4);
    }
  f->appendData(bytes.data(), bytes.size());
  return f;
}

uint32_t pixel(const jix::ScreenFrame& f, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, f.pixels() + static_cast<std::size_t>(y) * f.format().stride[0] + x * 4, 4);
  return v;
}

struct ScalerKind {
  const char* name;
  std::function<std::unique_ptr<jix::ScreenFrameScaler>()> make;
};

std::vector<ScalerKind> scalers() {
  return {{"wic", [] { return std::make_unique<jix::ScreenFrameScalerWic>(); }},
          {"gdi", [] { return std::make_unique<jix::ScreenFrameScalerGdi>(); }},
          {"yuv", [] { return std::make_unique<jix::ScreenFrameScalerYuv>(); }}};
}

TEST(FitSizeTest, FitsIntoTheBox) {
  struct Case {
    int32_t w, h, maxW, maxH;
    jix::Size out;
  };
  const Case cases[] = {
      {1920, 1080, 1280, 720, {1280, 720}},   // same ratio: the box as given
      {1920, 1200, 1280, 720, {1152, 720}},   // narrower: the height limits
      {1000, 1000, 1281, 721, {720, 720}},    // taller than the box: the height limits
      {1000, 700, 1281, 721, {1000, 700}},    // fits already
      {3000, 1000, 1281, 721, {1280, 426}},   // wider: width rounded down to even
      {2560, 1600, 1920, 1080, {1728, 1080}},
      {1366, 768, 1920, 1080, {1366, 768}},
      {1920, 1080, 0, 720, {1920, 1080}},  // 0 is no limit
      {1920, 1080, 1280, 0, {1920, 1080}},
      {1921, 1081, 1281, 721, {1281, 721}},  // odd box kept as given within 0.01
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.maxW) + "x" +
                 std::to_string(c.maxH));
    EXPECT_EQ(jix::fitSize(c.w, c.h, c.maxW, c.maxH), c.out);
  }
}

TEST(FrameScalerTest, NeverEnlargesAndLeavesTheDestinationAlone) {
  for (const ScalerKind& kind : scalers()) {
    SCOPED_TRACE(kind.name);
    auto scaler = kind.make();
    auto src = quadrants(4, 40, 30);
    for (auto [w, h] : {std::pair{40, 30}, {80, 30}, {40, 60}, {100, 100}}) {
      auto dest = quadrants(4, 8, 6);
      const std::vector<uint8_t> before(dest->pixels(), dest->pixels() + dest->format().dataSize());
      EXPECT_TRUE(scaler->scale(*dest, src->data, w, h, 1));
      EXPECT_EQ(dest->width(), 8);
      EXPECT_EQ(std::vector<uint8_t>(dest->pixels(), dest->pixels() + dest->format().dataSize()), before);
    }
  }
}

TEST(FrameScalerTest, QuadrantsKeepTheirPlaceThroughEveryScaler) {
  for (const ScalerKind& kind : scalers()) {
    for (int32_t pad : {0, 12}) {  // a stride beyond width*4 is read at that stride
      SCOPED_TRACE(std::string(kind.name) + " pad " + std::to_string(pad));
      auto scaler = kind.make();
      auto frame = quadrants(4, 64, 48, pad);
      for (int32_t quality : {0, 1, 3}) {
        auto dest = jix::makeScreenFrame();
        ASSERT_TRUE(scaler->scale(*dest, frame->data, 32, 24, quality));
        ASSERT_EQ(dest->width(), 32);
        ASSERT_EQ(dest->height(), 24);
        EXPECT_EQ(dest->format().type, 4);
        EXPECT_EQ(static_cast<int64_t>(dest->data.buffer.length()), dest->format().dataSize());
        EXPECT_EQ(pixel(*dest, 8, 6), kRed);
        EXPECT_EQ(pixel(*dest, 24, 6), kGreen);
        EXPECT_EQ(pixel(*dest, 8, 18), kBlue);
        EXPECT_EQ(pixel(*dest, 24, 18), kWhite);
      }
      ASSERT_TRUE(scaler->scaleInPlace(*frame, 16, 12, 1));
      EXPECT_EQ(frame->width(), 16);
      EXPECT_EQ(pixel(*frame, 2, 2), kRed);
      EXPECT_EQ(pixel(*frame, 13, 9), kWhite);
    }
  }
}

TEST(FrameScalerYuvTest, RefusesTypesItCannotScale) {
  jix::ScreenFrameScalerYuv scaler;
  for (int32_t type : {1, 9}) {
    SCOPED_TRACE(type);
    auto src = jix::makeScreenFrame();
    ASSERT_EQ(src->allocate(type, 40, 30), 0);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(src->format().dataSize()), 7);
    src->appendData(bytes.data(), bytes.size());
    auto dest = jix::makeScreenFrame();
    EXPECT_FALSE(scaler.scale(*dest, src->data, 20, 15, 2));
    EXPECT_EQ(dest->width(), 0);
  }
}

// Odd sizes: the chroma planes round up, so every write stays inside the data size (ASan checks
// the bounds; each plane is checked by its value, so a plane written at the wrong place shows).
TEST(FrameScalerYuvTest, OddI420SourcesAndTargetsFillExactlyTheDataSize) {
  struct Case {
    int32_t sw, sh, w, h;
  };
  const Case cases[] = {{101, 75, 51, 37}, {100, 70, 33, 21}, {99, 99, 3, 5}, {64, 48, 63, 47}};
  jix::ScreenFrameScalerYuv scaler;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    auto src = jix::makeScreenFrame();
    ASSERT_EQ(src->allocate(8, c.sw, c.sh), 0);
    const jix::FrameFormat& sf = src->format();
    std::vector<uint8_t> bytes(static_cast<std::size_t>(sf.dataSize()));
    std::fill(bytes.begin(), bytes.begin() + sf.offset[1], 200);
    std::fill(bytes.begin() + sf.offset[1], bytes.begin() + sf.offset[2], 60);
    std::fill(bytes.begin() + sf.offset[2], bytes.end(), 160);
    src->appendData(bytes.data(), bytes.size());

    for (int32_t quality : {0, 1, 2}) {
      auto dest = jix::makeScreenFrame();
      ASSERT_TRUE(scaler.scale(*dest, src->data, c.w, c.h, quality));
      const jix::FrameFormat& f = dest->format();
      ASSERT_EQ(f.width, c.w);
      ASSERT_EQ(f.stride[1], (c.w + 1) / 2);
      ASSERT_EQ(f.dataSize(), static_cast<int64_t>(c.w) * c.h + 2 * ((c.w + 1) / 2) * ((c.h + 1) / 2));
      ASSERT_EQ(static_cast<int64_t>(dest->data.buffer.length()), f.dataSize());
      ASSERT_EQ(static_cast<int64_t>(dest->data.buffer.capacity()), f.dataSize());
      const uint8_t* p = dest->pixels();
      for (int64_t i = 0; i < f.dataSize(); ++i) {
        const uint8_t want = i < f.offset[1] ? 200 : i < f.offset[2] ? 60 : 160;
        ASSERT_NEAR(p[i], want, 8) << "byte " << i;  // fixed-point filters shift a flat plane a little
      }
    }
  }
}

// The imaging and GDI scalers read 32-bit rows: frames of other layouts (24-bit, planar) or with
// rows shorter than their width are refused rather than read past their bytes.
TEST(FrameScalerTest, TheImagingAndGdiScalersRefuseWhatIsNot32Bit) {
  struct Case {
    int32_t type;
    int32_t stride;  // 0: the format's own
  };
  const Case cases[] = {{1, 0}, {2, 0}, {8, 0}, {9, 0}, {4, 40 * 4 - 4}};
  for (const auto& kind : scalers()) {
    if (std::string(kind.name) == "yuv") continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", type " + std::to_string(c.type) + ", stride " + std::to_string(c.stride));
      jix::FrameData src;
      ASSERT_TRUE(src.format.init(c.type, 40, 30, c.stride));
      const auto size = static_cast<std::size_t>(src.format.dataSize());
      ASSERT_TRUE(src.buffer.allocate(size));
      std::memset(src.buffer.readPos, 7, size);
      src.buffer.writePos = src.buffer.readPos + size;
      auto scaler = kind.make();
      auto dest = jix::makeScreenFrame();
      EXPECT_FALSE(scaler->scale(*dest, src, 20, 15, 2));
      EXPECT_EQ(dest->width(), 0);
    }
  }
}

// Sides libyuv does not scale (past 32768) are refused, and the refusal is the scaler's answer: the
// destination is not handed an unwritten picture.
TEST(FrameScalerYuvTest, SidesTheLibraryRefusesGiveFalse) {
  jix::ScreenFrameScalerYuv scaler;
  for (int32_t type : {4, 8}) {
    for (const auto& [sw, sh] : std::vector<std::pair<int32_t, int32_t>>{{40000, 2}, {2, 40000}}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(sw) + "x" + std::to_string(sh));
      auto src = jix::makeScreenFrame();
      ASSERT_EQ(src->allocate(type, sw, sh), 0);
      std::vector<uint8_t> bytes(static_cast<std::size_t>(src->format().dataSize()), 7);
      src->appendData(bytes.data(), bytes.size());
      auto dest = jix::makeScreenFrame();
      EXPECT_FALSE(scaler.scale(*dest, src->data, sw / 2, sh / 2, 2));
      EXPECT_EQ(dest->width(), 0);
    }
  }
}

// A frame whose first plane does not start at its first byte: every plane is found at its own
// offset from the frame's start (the host's records may place them so).
TEST(FrameScalerYuvTest, I420PlanesAreReadAtTheirOffsetsFromTheFrameStart) {
  jix::FrameData src;
  jix::FrameFormat& f = src.format;
  ASSERT_TRUE(f.init(8, 8, 4));
  f.offset[0] = 16;
  f.offset[1] = 16 + 32;
  f.offset[2] = 16 + 32 + 8;
  const std::size_t size = 16 + 32 + 8 + 8;
  ASSERT_TRUE(src.buffer.allocate(size));
  std::fill(src.buffer.readPos, src.buffer.readPos + 16, 0);
  std::fill(src.buffer.readPos + 16, src.buffer.readPos + 48, 200);
  std::fill(src.buffer.readPos + 48, src.buffer.readPos + 56, 60);
  std::fill(src.buffer.readPos + 56, src.buffer.readPos + 64, 160);
  src.buffer.writePos = src.buffer.readPos + size;
  jix::ScreenFrameScalerYuv scaler;
  auto dest = jix::makeScreenFrame();
  ASSERT_TRUE(scaler.scale(*dest, src, 4, 2, 2));
  const jix::FrameFormat& o = dest->format();
  const uint8_t* p = dest->pixels();
  for (int64_t i = 0; i < o.dataSize(); ++i) {
    const uint8_t want = i < o.offset[1] ? 200 : i < o.offset[2] ? 60 : 160;
    ASSERT_NEAR(p[i], want, 8) << "byte " << i;
  }
}

TEST(FrameScalerGdiTest, NoDibSectionGivesFalse) {
  qev::win32::gdi::failDibSections(true);
  jix::ScreenFrameScalerGdi scaler;
  auto src = quadrants(4, 40, 30);
  auto dest = jix::makeScreenFrame();
  const int before = qev::win32::gdi::liveObjects();
  EXPECT_FALSE(scaler.scale(*dest, src->data, 20, 15, 0));
  qev::win32::gdi::failDibSections(false);
  EXPECT_EQ(qev::win32::gdi::liveObjects(), before);
  EXPECT_EQ(dest->width(), 0);
}

TEST(FrameScalerWicTest, CreateFallsBackToGdiWithoutAFactory) {
  jix::testing::LogCapture log;
  {
    auto yuv = jix::ScreenFrameScaler::create(true);
    EXPECT_NE(dynamic_cast<jix::ScreenFrameScalerYuv*>(yuv.get()), nullptr);
    auto wic = jix::ScreenFrameScaler::create(false);
    EXPECT_NE(dynamic_cast<jix::ScreenFrameScalerWic*>(wic.get()), nullptr);
  }
  EXPECT_EQ(log.count("ScreenFrameScalerWic, failed"), 0);

  qev::win32::com::failCreateInstance(REGDB_E_CLASSNOTREG);
  auto gdi = jix::ScreenFrameScaler::create(false);
  qev::win32::com::failCreateInstance(S_OK);
  EXPECT_NE(dynamic_cast<jix::ScreenFrameScalerGdi*>(gdi.get()), nullptr);
  EXPECT_EQ(log.takeStarting("ScreenFrameScalerWic, failed to create WIC factory, hr="),
            std::vector<std::string>{"ScreenFrameScalerWic, failed to create WIC factory, hr=" +
                                     std::to_string(REGDB_E_CLASSNOTREG)});
  EXPECT_EQ(qev::win32::com::initCount(), 0);  // the abandoned scaler undid its CoInitializeEx
}

TEST(FrameScalerWicTest, DestroyedOnItsOwnThreadReleasesEverything) {
  const int objects = qev::win32::com::liveObjects();
  {
    jix::ScreenFrameScalerWic scaler;
    ASSERT_TRUE(scaler.comInitialized);
    ASSERT_NE(scaler.factory, nullptr);
    EXPECT_EQ(qev::win32::com::initCount(), 1);
    auto src = quadrants(4, 40, 30);
    auto dest = jix::makeScreenFrame();
    ASSERT_TRUE(scaler.scale(*dest, src->data, 20, 15, 1));
    EXPECT_EQ(qev::win32::com::liveObjects(), objects + 1);  // bitmap and scaler released
  }
  EXPECT_EQ(qev::win32::com::initCount(), 0);
  EXPECT_EQ(qev::win32::com::liveObjects(), objects);
}

TEST(FrameScalerWicTest, DestroyedOnAnotherThreadLogsAndTouchesNoCom) {
  jix::testing::LogCapture log;
  auto scaler = std::make_unique<jix::ScreenFrameScalerWic>();
  ASSERT_NE(scaler->factory, nullptr);
  IWICImagingFactory* abandoned = scaler->factory;
  const uint32_t owner = scaler->ownerThreadId;
  const long calls = qev::win32::com::callCount();
  uint32_t other = 0;
  int otherInits = 0;
  std::thread([&] {
    other = GetCurrentThreadId();
    // COM started here too, so a CoUninitialize on this thread would show in its count.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    scaler.reset();
    otherInits = qev::win32::com::initCount();
    CoUninitialize();
  }).join();
  EXPECT_EQ(otherInits, 1);
  EXPECT_EQ(qev::win32::com::callCount(), calls);  // the factory was not released
  EXPECT_EQ(log.takeStarting("ScreenFrameScalerWic destructed"),
            std::vector<std::string>{"ScreenFrameScalerWic destructed on different thread, cur_tid=" +
                                     std::to_string(other) + ", old_tid=" + std::to_string(owner)});
  // The owner thread still holds its COM start-up and the factory; tidy up here.
  EXPECT_EQ(qev::win32::com::initCount(), 1);
  abandoned->Release();
  CoUninitialize();
}

}  // namespace
