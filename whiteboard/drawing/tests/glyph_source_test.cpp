// The glyph source over a font folder of the test's own: faces by key, fall-backs, synthetic bold
// and italic, the outline blob both ways, and blobs from other participants that must be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LogCapture.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/QuiraByteBuffer.h"
#include "quira/QzFtFont.h"

namespace quira {
namespace {

namespace fs = std::filesystem;
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

class FontFolder : public ::testing::Test {
protected:
  void place(const char* face, const char* as) { fs::copy_file(kDejaVu / face, dir.path() / as); }
  qev::testsupport::TempFolder dir{"qev-wb-fonts-"};
};

TEST_F(FontFolder, FontsByKeyAndTheirFiles) {
  test::LogCapture log(3);
  {
    std::ofstream(dir / "arialbd.ttf") << "not a font";
  }
  QzFtFontConfig config(dir.path().string(), 96);
  QzFtFontFactory factory(&config);
  // No regular file: family 1 is a font without a face, and it loads nothing.
  QzFtFont* regular = factory.getOrCreateFont(1);
  ASSERT_NE(regular, nullptr);
  EXPECT_FALSE(regular->hasFace());
  EXPECT_EQ(factory.getOrCreateFont(1), regular);
  std::uint32_t index = 7;
  EXPECT_EQ(regular->loadFtChar('A', index), nullptr);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(regular->getLineHeight(), 0);
  // A file that is not a face: null, and tried again on the next request.
  EXPECT_EQ(factory.getOrCreateFont(0x2001), nullptr);
  EXPECT_EQ(factory.getOrCreateFont(0x2001), nullptr);
  EXPECT_EQ(log.count("QzFtFont::getFont FT_New_Face error "), 2);
  // Family 0 and the unused families have no file.
  EXPECT_EQ(config.fontPath(0), "");
  EXPECT_EQ(config.fontPath(5), "");
  EXPECT_EQ(config.fontPath(3), "");
}

TEST_F(FontFolder, StyleFilesFallBackToTheRegularFaceMadeBoldAndSlanted) {
  place("DejaVuSans.ttf", "arial.ttf");
  place("DejaVuSans-Bold.ttf", "arialbd.ttf");
  place("DejaVuSans.ttf", "msyh.ttf");
  QzFtFontConfig config(dir.path().string(), 96);
  EXPECT_EQ(config.fontPath(0x1001), config.fontPath(1));  // no "ariali.ttf"
  EXPECT_EQ(config.fontPath(3), (dir / "msyh.ttf").string());
  QzFtFontFactory factory(&config);

  auto load = [&](std::uint32_t key, std::int32_t style) {
    QzFtFont* f = factory.getOrCreateFont(key);
    EXPECT_NE(f, nullptr);
    f->setCharSize(40);
    f->setStyleBits(style);
    std::uint32_t index = 0;
    QzFtChar* c = f->loadFtChar('H', index);
    EXPECT_NE(c, nullptr);
    EXPECT_NE(index, 0u);
    return c ? c->getMetrics() : QzFtCharMetrics{};
  };
  const QzFtCharMetrics boldPlain = load(0x2001, 0);
  const QzFtCharMetrics boldStyled = load(0x2001, 0x2000);  // the face is bold already
  EXPECT_EQ(boldStyled.width, boldPlain.width);
  EXPECT_EQ(boldStyled.rows, boldPlain.rows);
  const QzFtCharMetrics plain = load(1, 0);
  const QzFtCharMetrics bold = load(1, 0x2000);
  const QzFtCharMetrics boldItalic = load(1, 0x3000);
  EXPECT_GT(bold.width, plain.width);        // one pixel of emboldening
  EXPECT_GT(boldItalic.width, bold.width + 5);  // a quarter of the height in slant
  EXPECT_EQ(boldItalic.rows, bold.rows);
}

TEST_F(FontFolder, UnmappedCodeLoadsTheIndexZeroGlyphWithOneWarning) {
  place("DejaVuSans.ttf", "msyh.ttf");
  QzFtFontConfig config(dir.path().string(), 96);
  QzFtFontFactory factory(&config);
  test::LogCapture log(2);
  QzFtFont* cjk = factory.getOrCreateFont(3);
  ASSERT_NE(cjk, nullptr);
  cjk->setCharSize(20);
  std::uint32_t index = 9;
  QzFtChar* c = cjk->loadFtChar(0x4E2D, index);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(index, 0u);
  EXPECT_GT(c->getMetrics().advance, 0);
  EXPECT_EQ(log.count("QzFtFont::loadFtChar index = 0, ch = 20013"), 1);
}

TEST_F(FontFolder, BlobRoundTripRebuildsTheSameBitmap) {
  place("DejaVuSans.ttf", "arial.ttf");
  QzFtFontConfig config(dir.path().string(), 96);
  QzFtFontFactory factory(&config);
  QzFtFont* font = factory.getOrCreateFont(1);
  QzFtFont* bare = factory.getOrCreateFont(0);
  ASSERT_TRUE(font && bare);
  EXPECT_FALSE(bare->hasFace());
  font->setCharSize(32);
  for (std::uint16_t code : {u'g', u'&', u'W'}) {
    std::uint32_t index = 0;
    QzFtChar* c = font->loadFtChar(code, index);
    ASSERT_NE(c, nullptr);
    std::vector<std::uint8_t> blob;
    std::uint32_t n = 0;
    c->serializeOutline(blob, n);
    ASSERT_EQ(n, blob.size());
    QzFtChar* r = bare->getChar(code);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->setCharOutline(blob.data(), n), 0);
    const QzFtCharMetrics a = c->getMetrics(), b = r->getMetrics();
    EXPECT_EQ(std::vector<int>({b.width, b.rows, b.left, b.top, b.advance}),
              std::vector<int>({a.width, a.rows, a.left, a.top, a.advance}))
        << char(code);
    EXPECT_EQ(std::vector<std::uint8_t>(b.bitmap, b.bitmap + b.rows * b.pitch),
              std::vector<std::uint8_t>(a.bitmap, a.bitmap + a.rows * a.pitch));
  }
  std::uint32_t index = 0;
  QzFtChar* space = font->loadFtChar(' ', index);
  ASSERT_NE(space, nullptr);
  std::vector<std::uint8_t> blob;
  std::uint32_t n = 0;
  space->serializeOutline(blob, n);
  EXPECT_EQ(n, 12u);
}

// flags, C, P, the ends, P points (x, y, tag), the advance.
std::vector<std::uint8_t> blobOf(std::int16_t c, std::int16_t p, std::vector<std::int16_t> ends, int extra = 0) {
  const std::size_t len = 12 + 2 * static_cast<std::size_t>(std::max<int>(c, 0)) +
                          5 * static_cast<std::size_t>(std::max<int>(p, 0)) + extra;
  std::vector<std::uint8_t> b(std::max<std::size_t>(len, 8), 0);
  QuiraByteBuffer w(b.data(), static_cast<std::uint32_t>(b.size()));
  w.write(std::uint32_t{0});
  w.write(c);
  w.write(p);
  for (std::int16_t e : ends) w.write(e);
  for (int i = 0; i < p; ++i) {
    w.write(static_cast<std::int16_t>(i * 64));
    w.write(static_cast<std::int16_t>((i % 2) * 640));
    w.write(std::uint8_t{1});
  }
  w.write(std::int32_t{10});
  return b;
}

TEST(GlyphBlob, CraftedOutlinesAreRefusedAndLeaveTheCharacter) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  {
    test::LogCapture log(1);
    QzFtChar ch;
    ASSERT_TRUE(ch.init(lib, u'x'));
    const auto good = blobOf(1, 3, {2});
    ASSERT_EQ(ch.setCharOutline(good.data(), static_cast<std::uint32_t>(good.size())), 0);
    const QzFtCharMetrics before = ch.getMetrics();
    EXPECT_GT(before.width, 0);

    struct Row {
      const char* what;
      std::vector<std::uint8_t> blob;
    };
    const Row rows[] = {
        {"negative contours", blobOf(-1, 3, {})},
        {"negative points", blobOf(1, -3, {2})},
        {"more contours than points", blobOf(3, 2, {0, 1, 1})},
        {"ends not increasing", blobOf(2, 4, {2, 1})},
        {"end past the points", blobOf(1, 3, {3})},
        {"last end short of the last point", blobOf(1, 3, {1})},
        {"a byte too many", blobOf(1, 3, {2}, 1)},
        {"shorter than its counts", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"only a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 6)},
        {"huge counts", blobOf(0x7FFF, 0x7FFF, {}, -(2 * 0x7FFF + 5 * 0x7FFF))},
    };
    for (const Row& r : rows) {
      EXPECT_EQ(ch.setCharOutline(r.blob.data(), static_cast<std::uint32_t>(r.blob.size())), -2) << r.what;
      const QzFtCharMetrics m = ch.getMetrics();
      EXPECT_EQ(std::vector<int>({m.width, m.rows, m.advance}),
                std::vector<int>({before.width, before.rows, before.advance}))
          << r.what;
    }
    EXPECT_EQ(ch.setCharOutline(nullptr, 12), -2);
  }
  FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace quira
