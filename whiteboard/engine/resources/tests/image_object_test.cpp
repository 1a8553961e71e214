#include "quira/QuiraImageImpl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "TestImages.h"
#include "quira/QuiraCacheFiles.h"

namespace quira::test {
namespace {

class ImageObjectTest : public ::testing::Test {
protected:
  // A resident 4-channel image of 3 x 2 whose backing file is `path` (not yet written).
  std::shared_ptr<QuiraImageImpl> make(const fs::path& path) {
    auto image = std::make_shared<QuiraImageImpl>(4);
    *image->getImageInfo() = QuiraImageInfo{4, 3, 2, 12};
    image->getFilePath() = path.string();
    std::uint8_t** slot = image->lockData(&creator);
    *slot = static_cast<std::uint8_t*>(std::malloc(pixels.size()));
    std::memcpy(*slot, pixels.data(), pixels.size());
    return image;
  }
  Scratch scratch;
  int creator = 0, drawerA = 0, drawerB = 0, stranger = 0;
  const Bytes pixels = pixelsOf(3, 2, [](int x, int y) { return Rgba{std::uint8_t(x * 80), std::uint8_t(y * 90), 7, 200}; });
};

TEST_F(ImageObjectTest, LastUnlockPagesOutAndALockReloads) {
  const fs::path file = scratch.sys() / "a.png";
  auto image = make(file);
  std::uint8_t** slot = image->lockData(&creator);  // the same holder twice is one entry
  image->unlockData(&creator);
  EXPECT_EQ(*slot, nullptr);
  ASSERT_TRUE(fs::exists(file));

  slot = image->lockData(&drawerA);
  ASSERT_NE(*slot, nullptr);
  EXPECT_EQ(0, std::memcmp(*slot, pixels.data(), pixels.size()));
  image->lockData(&drawerB);
  image->unlockData(&drawerA);
  EXPECT_NE(*slot, nullptr) << "another holder still has the pixels";
  image->unlockData(&drawerB);
  EXPECT_EQ(*slot, nullptr);
}

TEST_F(ImageObjectTest, ExistingBackingFileKeepsPixelsUntilAForeignUnlockWritesThem) {
  const fs::path file = scratch.sys() / "b.png";
  writeBytes(file, {1, 2, 3});
  auto image = make(file);
  std::uint8_t** slot = image->lockData(&creator);
  image->unlockData(&creator);
  EXPECT_NE(*slot, nullptr);
  EXPECT_EQ(readBytes(file), (Bytes{1, 2, 3}));
  fs::remove(file);
  image->unlockData(&stranger);  // never locked, but nobody holds the image
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(decodeFile(file).px, pixels);
}

TEST_F(ImageObjectTest, UnwritableAndUnreadableBackingFiles) {
  auto image = make(scratch.sys() / "no/such/c.png");
  std::uint8_t** slot = image->lockData(&creator);
  image->unlockData(&creator);
  EXPECT_NE(*slot, nullptr) << "pixels stay when they cannot be written";
  EXPECT_EQ(image->saveToCache(), -2);

  const fs::path broken = scratch.sys() / "d.png";
  auto paged = make(broken);
  paged->unlockData(&creator);
  writeBytes(broken, {9, 9, 9});
  std::uint8_t** again = paged->lockData(&drawerA);
  EXPECT_EQ(*again, nullptr);
  EXPECT_EQ(paged->getImageInfo()->width, 3);
  paged->unlockData(&drawerA);
}

TEST_F(ImageObjectTest, DestructionDeletesOnlyTempBackingFiles) {
  const fs::path temp = scratch.sys() / "cache" / "e.png";
  const fs::path kept = scratch.kept() / "e.png";  // ".../quira-out/": not a temp folder
  fs::create_directories(temp.parent_path());
  {
    auto a = make(temp);
    auto b = make(kept);
    a->unlockData(&creator);
    b->unlockData(&creator);
    ASSERT_TRUE(fs::exists(temp));
    ASSERT_TRUE(fs::exists(kept));
  }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(fs::exists(kept));
}

TEST(TempPath, ComponentWisePrefixOfTheSystemTempFolder) {
  Scratch scratch;
  const std::string sys = scratch.sys().string();
  EXPECT_TRUE(isTempPath(sys + "/x.png"));
  EXPECT_TRUE(isTempPath(sys + "/a/../b/x.png"));
  EXPECT_TRUE(isTempPath(sys));
  EXPECT_FALSE(isTempPath(sys + "-other/x.png"));
  EXPECT_FALSE(isTempPath(sys + "/../quira-out/x.png"));
  EXPECT_FALSE(isTempPath((scratch.kept() / "quira" / "x.png").string()));
  EXPECT_FALSE(isTempPath(""));
}

}  // namespace
}  // namespace quira::test
