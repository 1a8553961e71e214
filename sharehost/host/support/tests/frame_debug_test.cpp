#include "jix/frame_debug.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class FrameDebugTest : public ::testing::Test {
 protected:
  qev::testsupport::TempFolder tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(FrameDebugTest, SavedImagesReadBackWithTheirColours) {
  // A 2x1 frame: a red pixel, then a blue one, in each layout.
  struct Case {
    int type;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {{1, {255, 0, 0, 0, 0, 255}},
                                   {2, {0, 0, 255, 255, 0, 0}},
                                   {3, {255, 0, 0, 255, 0, 0, 255, 255}},
                                   {4, {0, 0, 255, 255, 255, 0, 0, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    jix::FrameFormat f;
    ASSERT_TRUE(f.init(c.type, 2, 1));
    const std::string path = (dir_ / ("img" + std::to_string(c.type) + ".png")).string();
    ASSERT_TRUE(jix::saveFrameImage(f, c.bytes.data(), path));
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 6), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
    stbi_image_free(px);
  }
}

TEST_F(FrameDebugTest, UnknownTypesAndEndingsAreRefusedWithoutWriting) {
  jix::FrameFormat f;
  f.init(5, 2, 2);
  std::vector<uint8_t> px(16, 1);
  EXPECT_FALSE(jix::saveFrameImage(f, px.data(), (dir_ / "a.png").string()));
  f.init(4, 2, 2);
  EXPECT_FALSE(jix::saveFrameImage(f, px.data(), (dir_ / "a.jpg").string()));
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_TRUE(jix::saveFrameImage(f, px.data(), (dir_ / "a.bmp").string()));
  EXPECT_TRUE(jix::saveFrameImage(f, px.data(), (dir_ / "a.jpeg").string()));
}

TEST_F(FrameDebugTest, I420FramesAreWrittenAsColourImages) {
  jix::FrameFormat f;
  f.init(8, 4, 4);
  std::vector<uint8_t> px(static_cast<std::size_t>(f.dataSize()), 128);
  const std::string path = (dir_ / "i420.png").string();
  ASSERT_TRUE(jix::saveFrameImage(f, px.data(), path));
  int w = 0, h = 0, n = 0;
  uint8_t* img = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_NEAR(img[0], 130, 4);  // mid grey
  stbi_image_free(img);
}

TEST(InvertFrameTest, ColourBytesInvertAndAlphaStays) {
  jix::FrameFormat f;
  f.init(4, 1, 1);
  uint8_t bgra[4] = {0, 10, 255, 77};
  jix::invertFrame(f, bgra);
  EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 4), (std::vector<uint8_t>{255, 245, 0, 77}));
  f.init(5, 1, 1);
  uint8_t argb[4] = {77, 0, 10, 255};
  jix::invertFrame(f, argb);
  EXPECT_EQ(std::vector<uint8_t>(argb, argb + 4), (std::vector<uint8_t>{77, 255, 245, 0}));
  f.init(8, 2, 2);
  std::vector<uint8_t> yuv(6, 0);
  jix::invertFrame(f, yuv.data());
  EXPECT_EQ(yuv, std::vector<uint8_t>(6, 255));
}

TEST_F(FrameDebugTest, PruningKeepsSixteenAndNothingOlderThanTwoDays) {
  const std::time_t now = std::time(nullptr);
  auto make = [&](const std::string& name, std::time_t mtime) {
    const std::string p = (dir_ / name).string();
    std::ofstream(p) << "x";
    struct utimbuf t {mtime, mtime};
    utime(p.c_str(), &t);
    return p;
  };
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) files.push_back(make("jix.img." + std::to_string(i), now - 1000 + i));
  const auto deleted = jix::pruneDebugImages(files, now);
  EXPECT_EQ(deleted, (std::vector<std::string>{files[0], files[1], files[2], files[3]}));
  EXPECT_FALSE(fs::exists(files[3]));
  EXPECT_TRUE(fs::exists(files[4]));

  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const std::vector<std::string> three = {make("jix.img.a", now - 3 * 86400), make("jix.img.b", now - 10),
                                          make("jix.img.c", now)};
  EXPECT_EQ(jix::pruneDebugImages(three, now), (std::vector<std::string>{three[0]}));
}

TEST_F(FrameDebugTest, LogDirFollowsTheTemporaryFolder) {
  tmp_.useAsTmpdir();  // TMPDIR back as it was with the folder, however the case ends
  setenv("TMPDIR", (dir_.string() + "/").c_str(), 1);
  EXPECT_EQ(jix::getLogDir(), dir_.string() + "/jix_logs");
  setenv("TMPDIR", dir_.c_str(), 1);
  EXPECT_EQ(jix::getLogDir(), dir_.string() + "/jix_logs");
  jix::FrameFormat f;
  f.init(3, 2, 2);
  std::vector<uint8_t> px(16, 9);
  EXPECT_TRUE(jix::dumpFrameImage(f, px.data(), 60));
  int found = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "jix_logs")) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.rfind("jix.img.", 0), 0u);
    EXPECT_NE(name.find(".60.png"), std::string::npos);
    ++found;
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(fs::status(dir_ / "jix_logs").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
