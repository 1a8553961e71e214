// The text rasteriser over the installed faces: names to faces, the CJK fallback, line layout by
// the format flags, coverage blended inside the clip, and a missing face reported with its package.
#include "textraster/textraster.h"

#include <gtest/gtest.h>
#include <qev/testsupport/temp_folder.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace qev::textraster;
namespace fs = std::filesystem;

std::shared_ptr<const Font> Open(const std::string& family, int pixels, bool bold = false, bool italic = false,
                                 bool underline = false) {
  std::shared_ptr<const Font> f;
  std::string why;
  EXPECT_EQ(OpenFont(FontSpec{family, pixels, bold, italic, underline}, f, &why), Status::kOk) << why;
  return f;
}

int Ink(const GlyphImage& g) { return std::accumulate(g.cover.begin(), g.cover.end(), 0); }

TEST(FontTest, EveryNameDrawsWithAnInstalledFace) {
  const std::wstring text = L"Manage members 成员 (3)";
  auto sans = Open("DejaVu Sans", 14);
  ASSERT_TRUE(sans);
  for (const char* name : {"Microsoft YaHei", "Sans", "", "No Such Face", "  sans  "}) {
    auto f = Open(name, 14);
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(f->Width(text), sans->Width(text)) << name;
    EXPECT_EQ(f->Height(), sans->Height()) << name;
  }
  // The monospaced family: one advance for every Latin character, unlike the default family.
  auto mono = Open("Consolas", 14);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->Width(L"iiii"), mono->Width(L"WWWW"));
  EXPECT_NE(sans->Width(L"iiii"), sans->Width(L"WWWW"));
  EXPECT_EQ(mono->Width(L"x"), Open("DejaVu Sans Mono", 14)->Width(L"x"));
  EXPECT_NE(Open("Times New Roman", 14)->Width(text), sans->Width(text));
  // Sizes and styles measure apart; a line is the face's ascent and descent, at least the em.
  EXPECT_GT(Open("Sans", 14, true)->Width(L"Members"), sans->Width(L"Members"));
  EXPECT_GT(Open("Sans", 16)->Width(L"Members"), sans->Width(L"Members"));
  for (int px : {10, 12, 14, 16, 22}) {
    auto f = Open("Sans", px);
    EXPECT_GE(f->Height(), px);
    EXPECT_GT(f->Ascent(), f->Descent());
    EXPECT_GT(f->AverageCharWidth(), 0);
  }
}

TEST(FontTest, ChineseGlyphsComeFromTheCjkFaceAndAreNotTheNotdefBox) {
  for (bool bold : {false, true}) {
    auto f = Open("Microsoft YaHei", 12, bold);
    ASSERT_TRUE(f);
    const GlyphImage notdef = f->Notdef();
    for (char32_t c : {U'会', U'议', U'成', U'员', U'，'}) {
      const GlyphImage g = f->Glyph(c);
      EXPECT_TRUE(g.fallback) << int(c);
      EXPECT_FALSE(g.missing) << int(c);
      EXPECT_GT(Ink(g), 0) << int(c);
      EXPECT_TRUE(g.cover != notdef.cover || g.width != notdef.width) << int(c);
      EXPECT_GE(g.advance, 11) << int(c);  // a full-width character
    }
    const GlyphImage latin = f->Glyph(U'M');
    EXPECT_FALSE(latin.fallback);
    EXPECT_GT(Ink(latin), 0);
    // A character that no face has: the notdef glyph, with its advance.
    const GlyphImage none = f->Glyph(char32_t(0x0378));
    EXPECT_TRUE(none.missing);
    EXPECT_EQ(none.cover, notdef.cover);
    EXPECT_EQ(f->Width(L"\u0378"), notdef.advance);
  }
  // The CJK face has one style: bold and italic are made from its outline and show.
  const GlyphImage regular = Open("Sans", 16)->Glyph(U'会');
  const GlyphImage bold = Open("Sans", 16, true)->Glyph(U'会');
  const GlyphImage italic = Open("Sans", 16, false, true)->Glyph(U'会');
  EXPECT_GT(Ink(bold), Ink(regular) * 11 / 10);
  EXPECT_GE(bold.advance, regular.advance);
  EXPECT_TRUE(italic.cover != regular.cover);
}

std::vector<std::wstring> TextsOf(const Layout& l) {
  std::vector<std::wstring> out;
  for (const Line& line : l.lines) out.push_back(line.text);
  return out;
}

TEST(LayoutTest, LinesBreakAtBlanksAndBetweenChineseCharactersWithinTheRoom) {
  auto f = Open("Sans", 12);
  ASSERT_TRUE(f);
  // The room is always read from the font: a width that just holds the named text.
  struct Case {
    const wchar_t* text;
    const wchar_t* fits;  // the text the room holds
    unsigned format;
    std::vector<std::wstring> lines;
  } cases[] = {
      {L"aaa bbb ccc", L"aaa bbb", kWordBreak, {L"aaa bbb", L"ccc"}},
      {L"aaa bbb ccc", L"aaa bb", kWordBreak, {L"aaa", L"bbb", L"ccc"}},
      {L"aaa   aaa", L"aaa", kWordBreak, {L"aaa", L"aaa"}},  // blanks at a break hang past the edge
      {L"成员列表", L"成员", kWordBreak, {L"成员", L"列表"}},
      {L"你好，世界", L"你好", kWordBreak, {L"你", L"好，", L"世界"}},  // "，" does not begin a line
      {L"Hello 世界", L"Hello 世", kWordBreak, {L"Hello 世", L"界"}},
      {L"mmmmmmmmmm", L"mmmm", kWordBreak, {L"mmmm", L"mmmm", L"mm"}},  // a word longer than the room
      {L"one\ntwo three", L"one two three", kWordBreak, {L"one", L"two three"}},
      {L"one\r\ntwo", L"o", 0, {L"one", L"two"}},  // line feeds break without word breaks
      {L"one\ntwo", L"o", kSingleLine, {L"onetwo"}},
      {L"one two", L"o", kSingleLine | kWordBreak, {L"one two"}},
      {L"", L"o", kWordBreak, {L""}},
      {L"Alice Walker", L"Alice W...", kSingleLine | kEndEllipsis, {L"Alice W..."}},
      {L"Alice Walker", L"Alice Walker", kSingleLine | kEndEllipsis, {L"Alice Walker"}},
      {L"成员列表很长", L"成员...", kSingleLine | kEndEllipsis, {L"成员..."}},
      {L"/home/user/docs/report.pdf", L"/home/.../report.pdf", kSingleLine | kPathEllipsis, {L"/home/.../report.pdf"}},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE("case " + std::to_string(n));
    const int room = f->Width(c.fits);
    const Layout l = f->Lay(c.text, Box{10, 20, 10 + room, 500}, c.format);
    EXPECT_EQ(TextsOf(l), c.lines);
    int widest = 0;
    for (size_t i = 0; i < l.lines.size(); ++i) {
      EXPECT_EQ(l.lines[i].width, f->Width(l.lines[i].text));
      EXPECT_EQ(l.lines[i].x, 10);
      EXPECT_EQ(l.lines[i].y, 20 + int(i) * f->Height());
      widest = std::max(widest, l.lines[i].width);
    }
    EXPECT_EQ(l.extent.left, 10);
    EXPECT_EQ(l.extent.top, 20);
    EXPECT_EQ(l.extent.right, 10 + widest);
    EXPECT_EQ(l.extent.bottom, 20 + int(l.lines.size()) * f->Height());
    // The measure alone is the whole text's layout, not shortened.
    const unsigned whole = c.format & ~(kEndEllipsis | kPathEllipsis);
    const Box e = f->Extent(c.text, Box{10, 20, 10 + room, 500}, whole);
    const Box laid = f->Lay(c.text, Box{10, 20, 10 + room, 500}, whole).extent;
    EXPECT_TRUE(e.left == laid.left && e.top == laid.top && e.right == laid.right && e.bottom == laid.bottom)
        << e.right << "x" << e.bottom << " against " << laid.right << "x" << laid.bottom;
  }
  // Word breaks with an end ellipsis: the last line that fits the box's height ends in "...".
  const int room = std::max(f->Width(L"one two"), f->Width(L"three..."));
  const Layout cut = f->Lay(L"one two three four", Box{0, 0, room, 2 * f->Height() + 1}, kWordBreak | kEndEllipsis);
  EXPECT_EQ(TextsOf(cut), (std::vector<std::wstring>{L"one two", L"three..."}));
}

TEST(LayoutTest, LinesAreAlignedInTheBox) {
  auto f = Open("Sans", 14);
  ASSERT_TRUE(f);
  const Box box{5, 7, 205, 67};
  const int w = f->Width(L"Leave"), h = f->Height();
  struct Case {
    unsigned format;
    int x, y;
  } cases[] = {
      {kSingleLine, 5, 7},
      {kSingleLine | kCenter, 5 + (200 - w) / 2, 7},
      {kSingleLine | kRight, 205 - w, 7},
      {kSingleLine | kVCenter, 5, 7 + (60 - h) / 2},
      {kSingleLine | kBottom | kRight, 205 - w, 67 - h},
      {kWordBreak | kVCenter | kCenter, 5 + (200 - w) / 2, 7 + (60 - h) / 2},
  };
  for (const Case& c : cases) {
    const Layout l = f->Lay(L"Leave", box, c.format);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].x, c.x) << c.format;
    EXPECT_EQ(l.lines[0].y, c.y) << c.format;
  }
  // Two lines centred as a block, each line centred on its own.
  const Layout two = f->Lay(L"Leave\nEnd meeting", box, kCenter | kVCenter);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_EQ(two.lines[0].y, 7 + (60 - 2 * h) / 2);
  EXPECT_EQ(two.lines[1].y, two.lines[0].y + h);
  EXPECT_EQ(two.lines[1].x, 5 + (200 - f->Width(L"End meeting")) / 2);
}

struct Picture {
  int w, h;
  std::vector<std::uint32_t> px;
  Picture(int width, int height, std::uint32_t fill) : w(width), h(height), px(size_t(width) * size_t(height), fill) {}
  std::uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

TEST(DrawTest, CoverageBlendsTheColourOnlyInsideTheClip) {
  auto f = Open("Sans", 16);
  ASSERT_TRUE(f);
  const Layout l = f->Lay(L"HgH", Box{4, 4, 100, 40}, kSingleLine);
  const Box clip{4, 4, 4 + f->Width(L"Hg"), 4 + f->Ascent()};  // cuts the last H and g's tail
  for (std::uint32_t colour : {0xFF204080u, 0x00204080u}) {  // alpha 0 counts as opaque
    Picture p(100, 40, 0xFFFFFFFF);
    Draw(*f, l, p.px.data(), p.w, p.h, p.w, clip, colour);
    int exact = 0, partial = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const std::uint32_t v = p.at(x, y);
        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        if (!inside) {
          EXPECT_EQ(v, 0xFFFFFFFFu) << x << "," << y;
          continue;
        }
        if (v == (0xFF000000u | colour)) ++exact;
        else if (v != 0xFFFFFFFFu) ++partial;
      }
    EXPECT_GT(exact, 10);   // the H's stems
    EXPECT_GT(partial, 0);  // anti-aliased edges
  }
  // What Draw blends is what Render gives: the same pixels from a picture of our own.
  Picture mine(100, 40, 0xFFFFFFFF), drawn(100, 40, 0xFFFFFFFF);
  Draw(*f, l, drawn.px.data(), drawn.w, drawn.h, drawn.w, Box{0, 0, 100, 40}, 0xFF000000);
  f->Render(l, Box{0, 0, 100, 40}, [&](const Coverage& c) {
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.width; ++x) {
        const unsigned a = c.cover[size_t(y) * size_t(c.pitch) + size_t(x)];
        const unsigned v = 255 - a;
        mine.px[size_t(c.y + y) * 100 + size_t(c.x + x)] = 0xFF000000u | (v << 16) | (v << 8) | v;
      }
  });
  EXPECT_EQ(mine.px, drawn.px);
}

TEST(DrawTest, UnderlineRunsUnderTheLineWithinTheClip) {
  auto plain = Open("Sans", 16), under = Open("Sans", 16, false, false, true);
  ASSERT_TRUE(plain && under);
  const Layout l = under->Lay(L"H H", Box{0, 0, 80, 30}, kSingleLine);
  Picture a(80, 30, 0xFFFFFFFF), b(80, 30, 0xFFFFFFFF);
  Draw(*plain, l, a.px.data(), 80, 30, 80, Box{0, 0, 80, 30}, 0xFF000000);
  Draw(*under, l, b.px.data(), 80, 30, 80, Box{0, 0, 80, 30}, 0xFF000000);
  // Below the baseline, under the blank between the H's: only the underline.
  const int mid = under->Width(L"H") + under->Width(L" ") / 2;
  int rows = 0;
  for (int y = under->Ascent(); y < under->Height(); ++y) {
    EXPECT_EQ(a.at(mid, y), 0xFFFFFFFFu);
    rows += b.at(mid, y) == 0xFF000000u;
  }
  EXPECT_GE(rows, 1);
  EXPECT_EQ(b.at(l.lines[0].width + 2, under->Ascent() + 2), 0xFFFFFFFFu);  // past the line's end
}

// A face file that is not there: OpenFont says which and where it comes from; fonts held before
// the folder changed go on drawing.
// The process's resident size now, bytes (its allocator's pages in use, not its peak).
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Whether freed memory goes back to this process's pool at once (not a sanitizer's quarantine).
constexpr bool kPlainAllocator =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

// Text from outside (chat, members' names) may hold any number of characters no face has, and
// wchar_t values past Unicode: each is the one notdef glyph and the cache keeps nothing for it.
TEST(GlyphCacheTest, CharactersNoFaceHasShareTheNotdefAndTakeNoRoom) {
  auto f = Open("Sans", 14);
  ASSERT_TRUE(f);
  const GlyphImage notdef = f->Notdef();
  for (char32_t c : {char32_t(0x10FFFD), char32_t(0x110000), char32_t(0x7FFFFFFF)}) {
    const GlyphImage g = f->Glyph(c);
    EXPECT_TRUE(g.missing) << std::hex << std::uint32_t(c);
    EXPECT_EQ(g.cover, notdef.cover);
    EXPECT_EQ(g.advance, notdef.advance);
  }
  f->Width(L"Members");
  const std::size_t cached = f->CachedBytes();
  const long before = ResidentBytes();
  std::wstring chunk;
  for (std::uint32_t i = 0; i < 400000; ++i) {
    // Supplementary private use planes first (no face has them), then values past U+10FFFF.
    chunk.push_back(wchar_t(i < 131000 ? 0xF0000 + i : 0x110000 + i));
    if (chunk.size() == 1000) {
      EXPECT_EQ(f->Width(chunk), 1000 * notdef.advance);
      chunk.clear();
    }
  }
  EXPECT_EQ(f->CachedBytes(), cached);
  if (kPlainAllocator) {
    EXPECT_LE(ResidentBytes() - before, 24L << 20);
  }
}

// Many distinct glyphs (a CJK chat) fill the cache to its bound; older glyphs are let go and come
// back the same when asked again, and a layout that needs more glyphs than the cache holds draws
// every one of them.
TEST(GlyphCacheTest, DistinctGlyphsPastTheBoundAreLetGoAndComeBackTheSame) {
  auto f = Open("Sans", 48);
  ASSERT_TRUE(f);
  const GlyphImage first = f->Glyph(0x4E00);
  ASSERT_TRUE(first.fallback);
  const long before = ResidentBytes();
  std::wstring all;
  for (wchar_t c = 0x4E00; c < 0x9FA0; ++c) all.push_back(c);
  const int width = f->Width(all);
  const std::size_t bound = f->CachedBytes();
  EXPECT_GT(bound, 0u);
  EXPECT_LE(bound, std::size_t{16} << 20);
  if (kPlainAllocator) {
    EXPECT_LE(ResidentBytes() - before, 24L << 20);
  }
  const GlyphImage again = f->Glyph(0x4E00);
  EXPECT_EQ(again.cover, first.cover);
  EXPECT_EQ(again.advance, first.advance);
  EXPECT_EQ(f->Width(all), width);
  // One line of every glyph: each painted glyph is whole while the cache lets it go.
  Layout layout;
  layout.lines.push_back(Line{all, 0, 0, width});
  long painted = 0, expected = 0;
  f->Render(layout, Box{0, 0, width, f->Height()}, [&](const Coverage& c) {
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.width; ++x) painted += c.cover[size_t(y) * size_t(c.pitch) + size_t(x)];
  });
  for (wchar_t c : all) expected += Ink(f->Glyph(char32_t(c)));
  EXPECT_EQ(painted, expected);
  EXPECT_LE(f->CachedBytes(), bound + (std::size_t{1} << 20));
}

// A size past any screen is made at the largest one: measuring costs what that size costs.
TEST(GlyphCacheTest, SizesPastAScreenAreMadeAtTheLargest) {
  auto largest = Open("Sans", kMaxPixels);
  ASSERT_TRUE(largest);
  for (int px : {kMaxPixels + 1, 20000, 1 << 30}) {
    auto f = Open("Sans", px);
    ASSERT_TRUE(f);
    EXPECT_EQ(f, largest) << px;  // the one font of that size
    EXPECT_EQ(f->Width(L"AB"), largest->Width(L"AB"));
  }
  EXPECT_EQ(Open("Sans", 0)->Height(), Open("Sans", 1)->Height());
}

TEST(FontFolderTest, AMissingFaceFailsNamingItsFileAndPackage) {
  auto held = Open("Sans", 13);
  ASSERT_TRUE(held);
  qev::testsupport::TempFolder dir;
  struct Restore {
    std::string old;
    ~Restore() { SetFontFolder(old); }
  } restore{SetFontFolder(dir.path().string())};
  struct Step {
    const char* copy;  // a face file made available before the step, or null
    const char* file;
    const char* package;
  } steps[] = {
      {nullptr, "truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core"},
      {"truetype/dejavu/DejaVuSans.ttf", "truetype/wqy/wqy-zenhei.ttc", "fonts-wqy-zenhei"},
  };
  for (const Step& s : steps) {
    if (s.copy) {
      fs::create_directories((dir.path() / s.copy).parent_path());
      fs::copy_file(fs::path(restore.old) / s.copy, dir.path() / s.copy);
    }
    std::shared_ptr<const Font> f;
    std::string why;
    EXPECT_EQ(OpenFont(FontSpec{"Sans", 13}, f, &why), Status::kFontMissing);
    EXPECT_FALSE(f);
    EXPECT_NE(why.find((dir.path() / s.file).string()), std::string::npos) << why;
    EXPECT_NE(why.find(s.package), std::string::npos) << why;
  }
  std::shared_ptr<const Font> f;
  EXPECT_EQ(OpenFont(FontSpec{"Sans", 13, false, true}, f), Status::kFontMissing);  // the oblique face
  Picture p(60, 20, 0xFFFFFFFF);
  Draw(*held, held->Lay(L"Hi 好", Box{0, 0, 60, 20}, kSingleLine), p.px.data(), 60, 20, 60, Box{0, 0, 60, 20},
       0xFF000000);
  EXPECT_NE(std::count(p.px.begin(), p.px.end(), 0xFF000000u), 0);
}

}  // namespace
