// Text shapes over a font folder of DejaVu faces: atlas packing, glyph data both ways and the
// records that must be refused, line breaking, the text box and its drawing.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>

#include "GlTestContext.h"
#include "GlyphInk.h"
#include "LogCapture.h"
#include "PeakResident.h"
#include "TextFixture.h"
#include "quira/QuiraByteBuffer.h"
#include "quira/QuiraUtils.h"
#include "quira/QuiraWbCanvas.h"
#include "quira/QzBase64.h"
#include "quira/QzGLShader.h"
#include "quira/QzShapeFactory.h"
#include "quira/QzShapeText.h"

namespace quira {
namespace {

using test::TextFixture;
using test::Ink;
using test::cutInk;
using test::freetypeInk;
using test::overlap;

// Reads back what a drawer wrote: L, then line height, G and K of the payload.
std::array<std::uint32_t, 4> payloadHead(const std::string& data) {
  std::vector<std::uint8_t> bytes;
  Base64Decode(data, data.size(), bytes);
  if (bytes.size() < 4) return {};
  uLongf n = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (bytes[2] << 8) | bytes[3];
  std::vector<std::uint8_t> p(n);
  if (uncompress(p.data(), &n, bytes.data() + 4, bytes.size() - 4) != Z_OK || n < 12) return {};
  QuiraByteBuffer in(p.data(), static_cast<std::uint32_t>(n));
  std::uint32_t lh = 0, g = 0, k = 0;
  in.read(lh);
  in.read(g);
  in.read(k);
  return {static_cast<std::uint32_t>(n), lh, g, k};
}

TEST_F(TextFixture, EqualLettersPackOnceAndTheTableKeepsLettersThatLeft) {
  CQzShapeDrawText& d = drawer();
  d.setTextStyle(style(20));
  d.setText("aa", 2);
  ASSERT_EQ(d.glyphTable().size(), 1u);
  const QzGlyphInfo a = d.glyphTable().at('a');
  EXPECT_EQ(a.left, 2);
  EXPECT_EQ(d.atlasPages()[0].cursorX, 2 + (a.right - a.left) + 4);
  d.setText("ab", 2);
  ASSERT_EQ(d.glyphTable().size(), 2u);
  EXPECT_EQ(d.glyphTable().at('a').left, a.left);  // not packed again
  EXPECT_EQ(d.glyphTable().at('b').left, a.right + 4);
  d.setText("c", 1);
  EXPECT_EQ(d.glyphTable().size(), 3u);
  QzTextInfo out;
  d.getTextInfo(out);
  EXPECT_EQ(payloadHead(out.fontData)[2], 3u);
  d.setTextStyle(style(21));  // a new size clears the table
  EXPECT_EQ(d.glyphTable().size(), 1u);
}

TEST_F(TextFixture, GlyphsPastPageZeroGoOnAPageBelowIt) {
  test::LogCapture log(1);
  CQzShapeDrawText& d = drawer();
  EXPECT_TRUE(d.atlasPages()[0].pixels.empty());  // no atlas memory before the first glyph
  d.setTextStyle(style(72));
  std::string text;
  for (char c = '!'; c <= '~'; ++c) text += c;
  d.setText(text.data(), text.size());
  ASSERT_EQ(d.atlasPages().size(), 2u);
  // One long word at the size's width: cut again and again, never given up on.
  EXPECT_EQ(log.count("breakline error"), 0);
  EXPECT_GT(d.lines().size(), 10u);
  EXPECT_EQ(d.atlasPages()[1].startX, 2);
  EXPECT_EQ(d.atlasPages()[1].startY, 1026);
  EXPECT_EQ(d.texH(), 2048u);
  bool onPageOne = false;
  for (const auto& [code, g] : d.glyphTable()) {
    EXPECT_LE(g.right, 2046) << code;
    if (g.top >= 1024) {
      onPageOne = true;
      EXPECT_LE(g.bottom, 2048) << code;
    } else {
      EXPECT_LE(g.bottom, 1024) << code;
    }
  }
  EXPECT_TRUE(onPageOne);
  d.setTextStyle(style(70));
  EXPECT_EQ(d.atlasPages().size(), 2u);  // pages are kept
  EXPECT_EQ(d.texH(), 2048u);
}

TEST_F(TextFixture, GlyphDataRoundTripIntoAFreshDrawer) {
  CQzShapeDrawText& sender = drawer();
  sender.setTextStyle(style(30, 0x2000));
  const std::string text = "Hello, AVAW wörld";
  sender.setText(text.data(), text.size());
  QzTextInfo info;
  sender.getTextInfo(info);
  EXPECT_EQ(info.content, text);

  CQzShapeDrawText& receiver = drawer();
  receiver.setTextInfo(info);
  EXPECT_EQ(receiver.text(), sender.text());
  EXPECT_FLOAT_EQ(receiver.lineHeight(), sender.lineHeight());
  ASSERT_EQ(receiver.glyphTable().size(), sender.glyphTable().size());
  EXPECT_EQ(receiver.kerningTable(), sender.kerningTable());
  for (const auto& [code, s] : sender.glyphTable()) {
    const QzGlyphInfo& r = receiver.glyphTable().at(code);
    EXPECT_EQ(std::vector<int>({r.right - r.left, r.bottom - r.top, r.advance, r.bearingX, r.offsetY,
                                static_cast<int>(r.glyphIndex)}),
              std::vector<int>({s.right - s.left, s.bottom - s.top, s.advance, s.bearingX, s.offsetY,
                                static_cast<int>(s.glyphIndex)}))
        << code;
    EXPECT_EQ(r.outlineSize, 0u);
  }
  EXPECT_EQ(receiver.lines().size(), sender.lines().size());
  EXPECT_FLOAT_EQ(receiver.textWidth(), sender.textWidth());
  // The same data again packs next to the old entries.
  const std::int32_t cursor = receiver.atlasPages()[0].cursorX;
  receiver.setTextInfo(info);
  EXPECT_GT(receiver.atlasPages()[0].cursorX, cursor);

  QzTextInfo empty;
  drawer().getTextInfo(empty);
  EXPECT_EQ(payloadHead(empty.fontData), (std::array<std::uint32_t, 4>{12, 0, 0, 0}));
  CQzShapeDrawText& emptyReceiver = drawer();
  empty.size = 18;
  emptyReceiver.setTextInfo(empty);  // an empty text's data is taken
  QzTextInfo back;
  emptyReceiver.getTextStyle(back);
  EXPECT_EQ(back.size, 18);
}

// Builds glyph data as a sender would, with whatever counts and bytes a row needs.
struct DataBuilder {
  std::vector<std::uint8_t> payload;
  void u32(std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) payload.push_back(static_cast<std::uint8_t>(v >> s));
  }
  void u16(std::uint16_t v) {
    payload.push_back(static_cast<std::uint8_t>(v >> 8));
    payload.push_back(static_cast<std::uint8_t>(v));
  }
  // A closed outline from (0, -h/2) to (w, h/2) pixels, in 26.6.
  void boxGlyph(std::uint32_t code, std::int16_t w, std::int16_t h) {
    u32(code);
    u32(12 + 2 + 5 * 4);
    u32(0);
    u16(1);
    u16(4);
    u16(3);
    const std::int16_t xs[4] = {0, 0, w, w}, ys[4] = {static_cast<std::int16_t>(-h / 2), static_cast<std::int16_t>(h / 2),
                                                     static_cast<std::int16_t>(h / 2), static_cast<std::int16_t>(-h / 2)};
    for (int i = 0; i < 4; ++i) {
      u16(static_cast<std::uint16_t>(xs[i] * 64 > 32767 ? 32767 : xs[i] * 64));
      u16(static_cast<std::uint16_t>(ys[i] * 64 > 32767 ? 32767 : (ys[i] * 64 < -32768 ? -32768 : ys[i] * 64)));
      payload.push_back(1);
    }
    u32(static_cast<std::uint32_t>(w + 2));
    u32(5);
  }
  std::string encode(std::uint32_t length) const {
    uLongf n = compressBound(payload.size());
    std::vector<std::uint8_t> b(n + 4);
    compress(b.data() + 4, &n, payload.data(), payload.size());
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    std::string text;
    Base64Encode(b.data(), n + 4, text);
    return text;
  }
  std::string encode() const { return encode(static_cast<std::uint32_t>(payload.size())); }
};

TEST_F(TextFixture, RefusedRecordsKeepTheOldText) {
  DataBuilder good;
  good.u32(30u << 16);
  good.u32(1);
  good.u32(0);
  good.boxGlyph('o', 10, 20);
  CQzShapeDrawText& d = drawer();
  QzTextInfo old = style(20);
  old.content = "o";
  old.fontData = good.encode();
  d.setTextInfo(old);
  ASSERT_EQ(d.text(), u"o");
  ASSERT_EQ(d.glyphTable().size(), 1u);
  const float width = d.textWidth();

  auto payload = [](std::uint32_t lineHeight, std::uint32_t g, std::uint32_t k) {
    DataBuilder b;
    b.u32(lineHeight);
    b.u32(g);
    b.u32(k);
    return b;
  };
  struct Row {
    const char* what;
    std::string data;
    std::string text = "new";
  };
  DataBuilder zeroLine = payload(0, 1, 0);
  zeroLine.boxGlyph('n', 10, 20);
  DataBuilder tall = payload(30u << 16, 1, 0);
  tall.boxGlyph('n', 10, 1100);
  DataBuilder manyGlyphs = payload(30u << 16, 1000, 0);
  manyGlyphs.boxGlyph('n', 10, 20);
  DataBuilder manyPairs = payload(30u << 16, 0, 3);
  manyPairs.u32(1);
  manyPairs.u32(2);
  manyPairs.u32(3);
  DataBuilder underAPixel = payload(0xFFFF, 1, 0);
  underAPixel.boxGlyph('n', 10, 20);
  DataBuilder repeated = payload(30u << 16, 2, 0);
  repeated.boxGlyph('n', 10, 20);
  repeated.boxGlyph('n', 10, 20);
  DataBuilder backwards = payload(30u << 16, 2, 0);
  backwards.boxGlyph('w', 10, 20);
  backwards.boxGlyph('n', 10, 20);
  DataBuilder highLine = payload(2000u << 16, 1, 0);
  highLine.boxGlyph('n', 10, 20);
  DataBuilder badOutline = payload(30u << 16, 1, 0);
  badOutline.boxGlyph('n', 10, 20);
  badOutline.payload[25] = 9;  // contour count 9 of 4 points
  std::string badZlib = good.encode();
  badZlib[10] = badZlib[10] == 'A' ? 'B' : 'A';
  const Row rows[] = {
      {"short", "AAA="},
      {"bad zlib", badZlib},
      {"length below the inflated size", good.encode(static_cast<std::uint32_t>(good.payload.size()) - 1)},
      {"length above the inflated size", good.encode(static_cast<std::uint32_t>(good.payload.size()) + 1)},
      {"huge L", good.encode(0xFFFFFFF0u)},
      {"G beyond the bytes", manyGlyphs.encode()},
      {"K beyond the bytes", manyPairs.encode()},
      {"line height 0", zeroLine.encode()},
      {"line height under a pixel", underAPixel.encode()},
      {"a code twice", repeated.encode()},
      {"codes out of order", backwards.encode()},
      {"line height past the page", highLine.encode()},
      {"a bitmap taller than the page", tall.encode()},
      {"an outline that is not one", badOutline.encode()},
      {"invalid UTF-8", good.encode(), "\xff\xfe"},
  };
  for (const Row& r : rows) {
    QzTextInfo rec = style(40, 0x2000);
    rec.content = r.text;
    rec.fontData = r.data;
    d.setTextInfo(rec);
    EXPECT_EQ(d.text(), u"o") << r.what;
    EXPECT_EQ(d.glyphTable().size(), 1u) << r.what;
    EXPECT_EQ(d.glyphTable().count('o'), 1u) << r.what;
    EXPECT_FLOAT_EQ(d.textWidth(), width) << r.what;
    QzTextInfo st;
    d.getTextStyle(st);
    EXPECT_EQ(st.size, 20) << r.what;
  }
  // setText keeps the old text too.
  d.setText("\xc3", 1);
  EXPECT_EQ(d.text(), u"o");
}

// N records of one large outline under codes of their own, at line heights that stack every row on
// the first, leave the later bitmaps no room, or give each row a page: what the receiver takes while
// reading them stays within what a full atlas holds.
TEST_F(TextFixture, ManyLargeGlyphRecordsTakeNoMoreThanTheAtlasHolds) {
  CQzShapeDrawText& d = drawer();
  QzTextInfo old = style(20);
  old.content = "o";
  DataBuilder good;
  good.u32(30u << 16);
  good.u32(1);
  good.u32(0);
  good.boxGlyph('o', 10, 20);
  old.fontData = good.encode();
  d.setTextInfo(old);
  ASSERT_EQ(d.glyphTable().size(), 1u);
  // A full atlas of 8 pages, 2048 x 1024: 16 MiB of coverage, 64 MiB of pixels.
  constexpr std::size_t kBound = 96u << 20;
  for (const std::uint32_t copies : {200u, 2000u}) {
    for (const std::uint32_t lineHeight : {1u, 100u << 16, 1000u << 16}) {
      DataBuilder b;
      b.u32(lineHeight);
      b.u32(copies);
      b.u32(0);
      for (std::uint32_t i = 0; i < copies; ++i) b.boxGlyph(0x100 + i, 511, 1000);
      QzTextInfo rec = style(20);
      rec.content = "new";
      rec.fontData = b.encode();
      test::PeakResident meter;
      ASSERT_TRUE(meter.reset());
      d.setTextInfo(rec);
      const std::size_t took = meter.peakGrowth();
      const std::string row = std::to_string(copies) + " copies at line height " + std::to_string(lineHeight);
      EXPECT_LT(took, kBound) << row;
      EXPECT_EQ(d.text(), u"o") << row;  // no atlas holds them: refused
      EXPECT_EQ(d.glyphTable().size(), 1u) << row;
    }
  }
}

TEST_F(TextFixture, PageCapClearsTheAtlasForTheReceivedTable) {
  CQzShapeDrawText::setMaxTexturePages(1);
  DataBuilder b;
  b.u32(1000u << 16);
  b.u32(3);
  b.u32(0);
  for (std::uint32_t c : {'a', 'b', 'c'}) b.boxGlyph(c, 1000, 190);
  QzTextInfo rec = style(20);
  rec.content = "abc";
  rec.fontData = b.encode();
  CQzShapeDrawText& d = drawer();
  d.setTextInfo(rec);
  ASSERT_EQ(d.glyphTable().size(), 3u);
  d.setTextInfo(rec);  // a second time: no room left beside the old entries
  EXPECT_EQ(d.glyphTable().size(), 3u);
  EXPECT_EQ(d.atlasPages().size(), 1u);
  EXPECT_EQ(d.glyphTable().at('a').left, 2);
  EXPECT_EQ(d.glyphTable().at('a').top, 2);
}

// Lines of a text laid out with the box's width set to `units` character advances.
std::vector<std::u16string> linesOf(CQzShapeDrawText& d, const std::u16string& text, float units, float advance) {
  const std::string utf8 = utf16ToUtf8(text);
  d.setText(utf8.data(), utf8.size());
  d.setCorners({0, 0}, {units * advance, 0});
  std::vector<std::u16string> out;
  for (const auto& l : d.lines()) out.push_back(l.text);
  return out;
}

TEST_F(TextFixture, LineBreakTable) {
  CQzShapeDrawText& d = drawer();
  d.setTextStyle(style(10));
  d.setText("n\xe4\xb8\x80", 4);
  // Page units per advance of "n" and of a CJK character (renderScale 2).
  const float latin = static_cast<float>(d.glyphTable().at('n').advance) / 2.f;
  const float cjk = static_cast<float>(d.glyphTable().at(0x4E00).advance) / 2.f;
  ASSERT_GT(latin, 0.f);
  ASSERT_GT(cjk, 0.f);
  struct Row {
    const char* what;
    std::u16string text;
    float units;  // box width in advances of "n" (or of a CJK character)
    bool cjk;
    std::vector<std::u16string> lines;
  };
  const Row rows[] = {
      // The second of a pair stays at the start of the next line, where it takes no room.
      {"CR LF", u"nn\r\nnn", 100, false, {u"nn", u"\nnn"}},
      {"LF CR", u"nn\n\rnn", 100, false, {u"nn", u"\rnn"}},
      {"LF LF", u"nn\n\nnn", 100, false, {u"nn", u"", u"nn"}},
      {"wrap inside the second word", u"nnn nnnn", 6.5f, false, {u"nnn ", u"nnnn"}},
      {"wrap on the space", u"nnn nn", 3.2f, false, {u"nnn", u" nn"}},
      {"no break point: cut before the overflow", u"nnnnnnnn", 3.5f, false, {u"nnn", u"nnn", u"nn"}},
      {"CJK between any two", u"\u4e00\u4e01\u4e02\u4e03", 2.5f, true, {u"\u4e00\u4e01", u"\u4e02\u4e03"}},
      {"never before U+FF0C", u"\u4e00\u4e01\u4e02\uff0c\u4e03", 3.5f, true, {u"\u4e00\u4e01", u"\u4e02\uff0c\u4e03"}},
      {"never before U+3002", u"\u4e00\u4e01\u4e02\u3002", 3.5f, true, {u"\u4e00\u4e01", u"\u4e02\u3002"}},
  };
  for (const Row& r : rows) {
    const float unit = r.cjk ? cjk : latin;
    ASSERT_GT(r.units * unit, 10.f) << r.what << ": the size (10) would set the width";
    EXPECT_EQ(linesOf(d, r.text, r.units, unit), r.lines) << r.what;
  }
  // A character wider than the size (a "W" is) stands alone on its line.
  EXPECT_EQ(linesOf(d, u"WW", 0.f, latin), (std::vector<std::u16string>{u"W", u"W", u""}));
  // A box narrower than the size wraps at the size.
  d.setTextStyle(style(static_cast<std::uint32_t>(latin * 3.5f)));
  d.setText("n", 1);
  const float big = static_cast<float>(d.glyphTable().at('n').advance) / 2.f;
  std::vector<std::u16string> narrow = linesOf(d, u"nnnnnnnn", 0.f, big);
  std::vector<std::u16string> sized =
      linesOf(d, u"nnnnnnnn", static_cast<float>(static_cast<std::uint32_t>(latin * 3.5f)) / big, big);
  EXPECT_EQ(narrow, sized);
  EXPECT_GT(narrow.size(), 1u);
}

TEST_F(TextFixture, TextBoxAndQuadsLieOnTheSameSide) {
  CQzShapeText shape({1, 1}, "p", 1);
  view.scale = 1.5f;
  shape.setViewInfo(&view);
  shape.setTextStyle(style(20));
  QzTextInfo st;
  shape.getTextStyle(st);
  EXPECT_EQ(st.size, 30);
  view.scale = 1.f;
  // An empty text: one empty line, no height, width 2, no quads.
  CQzShapeDrawText* d = shape.textDrawer();
  EXPECT_EQ(d->lines().size(), 1u);
  EXPECT_FLOAT_EQ(d->textWidth(), 2.f);
  EXPECT_FALSE(d->buildQuads());
  shape.setText("Hi", 2);
  for (std::uint8_t flip : {0, 1}) {
    for (bool leftwards : {false, true}) {
      view.hFlip = flip;
      shape.setPoints({100, 50, leftwards ? 40.f : 160.f, 50});
      const QzRect r = shape.drawnRect();
      ASSERT_TRUE(d->buildQuads());
      float lo = 1e9f, hi = -1e9f;
      for (std::size_t i = 0; i < d->positions().size(); i += 3) {
        lo = std::min(lo, d->positions()[i]);
        hi = std::max(hi, d->positions()[i]);
      }
      EXPECT_GE(lo, r.left - 1.f) << int(flip) << leftwards;
      EXPECT_LE(hi, r.right + 1.f) << int(flip) << leftwards;
      EXPECT_EQ(leftwards ? r.right : r.left, 100.f);
      // A hit exactly on an edge counts.
      QzPoint edge = view.pageToView({r.right, r.bottom});
      EXPECT_TRUE(shape.hitTest(edge));
    }
  }
  view.hFlip = 0;
}

TEST_F(TextFixture, TextIsDrawnInItsColourInsideItsBox) {
  test::GlTestContext gl(256, 256);
  QZ_REQUIRE_GL(gl);
  QzGLShaderManager::getInstance()->setVersion(3, 0);
  std::unique_ptr<QzGLShader> shader(QzGLShaderManager::getInstance()->createShader());
  ASSERT_TRUE(shader);
  glEnable(GL_BLEND);
  CQzShapeFactory factory;
  CQuiraWbCanvasImpl canvas("p", "d", &factory, nullptr);
  QuiraWbCanvasInitInfo init;
  init.fontFactory = &fonts;
  canvas.initialize(0, &init, nullptr);
  canvas.setWhiteboardViewSize({256, 256});
  QzShapeInfo rec;
  rec.type = 7;
  rec.points = {20, 40, 230, 40};
  rec.text = style(40);
  rec.text.color = {1, 0, 0, 1};
  rec.text.content = "HH";
  rec.order = 2;
  rec.orderTime = "t";
  rec.visible = true;
  rec.mask = kMaskPoints | kMaskText | kMaskOrder | kMaskVisible;
  ASSERT_EQ(canvas.drawShapeObj({1, 1}, 1, rec), 0);
  canvas.draw(shader.get(), true);
  const auto px = gl.readTopDown();
  const QzRect box = canvas.getShapeObj({1, 1})->getRect();
  int red = 0, outside = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * 256 + x) * 4];
      const bool in = x >= box.left - 1 && x <= box.right + 1 && y >= box.top - 1 && y <= box.bottom + 1;
      if (p[3] == 0) continue;
      if (!in) ++outside;
      else if (p[0] > 200 && p[1] < 40 && p[2] < 40) ++red;
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(red, 200);  // two solid 40 px capitals
  canvas.releaseGLResources();
}

// Chinese text draws the CJK face's glyphs: the drawn ink of each character against FreeType's
// own rendering of it (and not of another character, nor the missing-glyph box).
TEST_F(TextFixture, ChineseTextDrawsTheFontsGlyphs) {
  test::GlTestContext gl(256, 128);
  QZ_REQUIRE_GL(gl);
  QzGLShaderManager::getInstance()->setVersion(3, 0);
  std::unique_ptr<QzGLShader> shader(QzGLShaderManager::getInstance()->createShader());
  ASSERT_TRUE(shader);
  glEnable(GL_BLEND);
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  struct Row {
    const char* utf8;
    char32_t code, other;
  } rows[] = {{"\xE6\xB0\xB8", U'\u6C38', U'\u4E2D'}, {"\xE4\xB8\xAD", U'\u4E2D', U'\u6C38'}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.utf8);
    CQzShapeFactory factory;
    CQuiraWbCanvasImpl canvas("p", "d", &factory, nullptr);
    QuiraWbCanvasInitInfo init;
    init.fontFactory = &fonts;
    canvas.initialize(0, &init, nullptr);
    canvas.setWhiteboardViewSize({256, 128});
    QzShapeInfo rec;
    rec.type = 7;
    rec.points = {20, 20, 230, 20};
    rec.text = style(48);
    rec.text.content = r.utf8;
    rec.order = 2;
    rec.orderTime = "t";
    rec.visible = true;
    rec.mask = kMaskPoints | kMaskText | kMaskOrder | kMaskVisible;
    ASSERT_EQ(canvas.drawShapeObj({1, 1}, 1, rec), 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.draw(shader.get(), true);
    const auto px = gl.readTopDown();
    const Ink drawn = cutInk(256, 128, [&px](int x, int y) { return px[(static_cast<std::size_t>(y) * 256 + x) * 4 + 3] > 128; });
    ASSERT_GT(drawn.h, 20);
    const Ink own = freetypeInk(lib, r.code, drawn.h);
    const Ink other = freetypeInk(lib, r.other, drawn.h);
    ASSERT_GT(own.h, 0);
    const double match = overlap(drawn, own), mismatch = overlap(drawn, other);
    RecordProperty(std::string("overlap_") + (r.code == U'\u6C38' ? "yong" : "zhong"), std::to_string(match));
    EXPECT_NEAR(drawn.w, own.w, 2);
    EXPECT_GT(match, 0.7);
    EXPECT_LT(mismatch, match - 0.2);
    canvas.releaseGLResources();
  }
  FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace quira
