#include "quira/QuiraImageCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestImages.h"

namespace quira::test {
namespace {

enum Corner { kRed, kGreen, kBlue, kWhite, kGrey };
const Rgba kColours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255},
                         {128, 128, 128, 255}};

// The colour a pixel is nearest to.
Corner classify(const std::uint8_t* p) {
  int best = 0, bestDist = 1 << 30;
  for (int i = 0; i < 5; ++i) {
    const int dr = p[0] - kColours[i].r, dg = p[1] - kColours[i].g, db = p[2] - kColours[i].b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return static_cast<Corner>(best);
}

// 4 x 2: red top left, green top right, blue bottom left, white bottom right, grey between.
Bytes cornersJpeg() {
  const Bytes px = pixelsOf(4, 2, [](int x, int y) {
    if (x == 0) return kColours[y == 0 ? kRed : kBlue];
    if (x == 3) return kColours[y == 0 ? kGreen : kWhite];
    return kColours[kGrey];
  });
  return encodeJpeg(4, 2, px);
}

struct Shown {
  int w, h;
  Corner tl, tr, bl, br;
};

TEST(ImageCodec, EveryOrientationShowsEachCornerWhereAViewerDoes) {
  const Shown expected[] = {
      {4, 2, kRed, kGreen, kBlue, kWhite},  // 0: none
      {4, 2, kRed, kGreen, kBlue, kWhite},  // 1
      {4, 2, kGreen, kRed, kWhite, kBlue},  // 2: mirrored left to right
      {4, 2, kWhite, kBlue, kGreen, kRed},  // 3: half turn
      {4, 2, kBlue, kWhite, kRed, kGreen},  // 4: mirrored top to bottom
      {2, 4, kRed, kBlue, kGreen, kWhite},  // 5: transposed
      {2, 4, kBlue, kRed, kWhite, kGreen},  // 6: quarter turn clockwise
      {2, 4, kWhite, kGreen, kBlue, kRed},  // 7: transversed
      {2, 4, kGreen, kWhite, kRed, kBlue},  // 8: quarter turn counter-clockwise
      {4, 2, kRed, kGreen, kBlue, kWhite},  // 9: unknown, untouched
  };
  Scratch scratch;
  const Bytes base = cornersJpeg();
  for (int o = 0; o <= 9; ++o) {
    const Bytes file = o == 0 ? base : withOrientation(base, o, o % 2 == 0);
    const fs::path path = scratch.root() / ("o" + std::to_string(o) + ".jpg");
    writeBytes(path, file);
    for (bool fromMemory : {false, true}) {
      SCOPED_TRACE("orientation " + std::to_string(o) + (fromMemory ? " memory" : " file"));
      int w = 0, h = 0, c = 0;
      std::uint8_t* px = fromMemory
                             ? LoadImageFromMemoryRotated(file.data(), static_cast<int>(file.size()), &w, &h, &c)
                             : loadImageFromFile(path.string(), &w, &h, &c);
      ASSERT_NE(px, nullptr);
      const Shown& e = expected[o];
      ASSERT_EQ(w, e.w);
      ASSERT_EQ(h, e.h);
      EXPECT_EQ(c, 3);
      auto at = [&](int x, int y) { return classify(px + (static_cast<std::size_t>(y) * w + x) * 4); };
      EXPECT_EQ(at(0, 0), e.tl);
      EXPECT_EQ(at(w - 1, 0), e.tr);
      EXPECT_EQ(at(0, h - 1), e.bl);
      EXPECT_EQ(at(w - 1, h - 1), e.br);
      freeImageData(&px);
    }
  }
  // A UTF-8 path is opened as it is, so its orientation is read like any other.
  const fs::path named = scratch.root() / "\xe7\x85\xa7\xe7\x89\x87-6.jpg";
  writeBytes(named, withOrientation(base, 6));
  int w = 0, h = 0, c = 0;
  std::uint8_t* px = loadImageFromFile(named.string(), &w, &h, &c);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 2);
  freeImageData(&px);
  EXPECT_EQ(getExifOrientationFromFile((scratch.root() / "o6.jpg").string()), 6);
  EXPECT_EQ(getExifOrientationFromFile((scratch.root() / "missing.jpg").string()), 0);
}

TEST(ImageCodec, LargePhotoWithOrientation6DecodesStanding) {
  Scratch scratch;
  const Bytes px(static_cast<std::size_t>(4000) * 3000 * 4, 0x60);
  const fs::path path = scratch.root() / "big.jpg";
  writeBytes(path, withOrientation(encodeJpeg(4000, 3000, px, 50), 6));
  int w = 0, h = 0, c = 0;
  std::uint8_t* out = loadImageFromFile(path.string(), &w, &h, &c);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(w, 3000);
  EXPECT_EQ(h, 4000);
  freeImageData(&out);
}

TEST(ImageCodec, PngWithoutExifIsNeverTurnedAndBrokenDataFails) {
  const Bytes png = encodePng(3, 1, 4, pixelsOf(3, 1, [](int x, int) { return Rgba{std::uint8_t(x * 100), 0, 0, 200}; }));
  int w = 0, h = 0, c = 0;
  std::uint8_t* px = LoadImageFromMemoryRotated(png.data(), static_cast<int>(png.size()), &w, &h, &c);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(c, 4);
  EXPECT_EQ(px[4], 100);
  EXPECT_EQ(px[7], 200);
  freeImageData(&px);
  const Bytes junk = {1, 2, 3, 4, 5};
  EXPECT_EQ(LoadImageFromMemoryRotated(junk.data(), 5, &w, &h, &c), nullptr);
  EXPECT_EQ(loadImageFromFile("/nonexistent/x.png", &w, &h, &c), nullptr);
}

// Marker segments of a JPEG up to its first scan, as offsets of their 0xFF byte.
std::vector<std::size_t> segmentsBeforeScan(const Bytes& jpeg) {
  std::vector<std::size_t> at;
  for (std::size_t pos = 2; pos + 4 <= jpeg.size();) {
    at.push_back(pos);
    if (jpeg[pos + 1] == 0xDA) break;
    pos += 2 + ((std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3]);
  }
  return at;
}

// A scan naming a Huffman table that no DHT defined used to reach the decoder, which then read the table
// from uninitialised memory: with a plain allocator, a picture decoded before leaves its tables there
// and the damaged one "decodes" with them; other leftovers trip an assertion inside the library.
TEST(ImageCodec, ScanWithAnUndefinedHuffmanTableIsRefused) {
  const Bytes jpeg = encodeJpeg(16, 16, pixelsOf(16, 16, [](int x, int y) {
                                  return Rgba{std::uint8_t(x * 16), std::uint8_t(y * 16), 90, 255};
                                }));
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;
  };
  const Case cases[] = {
      {"no DHT at all",
       [](Bytes b) {
         for (std::size_t at : segmentsBeforeScan(b))
           if (b[at + 1] == 0xC4) {
             const std::size_t len = 2 + ((std::size_t{b[at + 2]} << 8) | b[at + 3]);
             b.erase(b.begin() + at, b.begin() + at + len);
             break;
           }
         return b;
       }},
      {"second component names DC and AC table 3",
       [](Bytes b) {
         const std::size_t sos = segmentsBeforeScan(b).back();
         b[sos + 5 + 2 + 1] = 0x33;  // length, count, first component pair, second component id
         return b;
       }},
  };
  Scratch scratch;
  const fs::path dir = scratch.root();
  int w = 0, h = 0, c = 0;
  std::uint8_t* good = LoadImageFromMemoryRotated(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &c);
  ASSERT_NE(good, nullptr) << "the undamaged picture decodes";
  freeImageData(&good);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Bytes bad = k.damage(jpeg);
    ASSERT_NE(bad, jpeg);
    EXPECT_EQ(LoadImageFromMemoryRotated(bad.data(), static_cast<int>(bad.size()), &w, &h, &c), nullptr);
    const fs::path file = dir / "bad.jpg";
    writeBytes(file, bad);
    EXPECT_EQ(loadImageFromFile(file.string(), &w, &h, &c), nullptr);
  }
  // Fill bytes before the start of the image: no JPEG for libjpeg, but one for the general decoder,
  // whose own JPEG reader trusts the tables as the damaged pictures above name them. Each is
  // refused, the undamaged picture too.
  for (const std::size_t fill : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(std::to_string(fill) + " fill bytes");
    std::vector<Bytes> pictures = {jpeg};
    for (const Case& k : cases) pictures.push_back(k.damage(jpeg));
    for (Bytes b : pictures) {
      b.insert(b.begin(), fill, 0xFF);
      ImageDecodeStatus status;
      std::uint8_t* px = LoadImageFromMemoryRotated(b.data(), static_cast<int>(b.size()), &w, &h, &c, &status);
      EXPECT_EQ(px, nullptr);
      EXPECT_EQ(status.error, ImageDecodeError::kUnreadable);
      freeImageData(&px);
    }
  }
}

// A header of a few bytes can claim gigabytes of pixels. Each is refused with its size before the
// decoder allocates anything for it; the same containers with their own size decode.
TEST(ImageCodec, PicturesAboveTheBudgetAreRefusedBeforeDecoding) {
  const Bytes rgba = pixelsOf(8, 8, [](int x, int y) { return Rgba{std::uint8_t(x * 30), std::uint8_t(y * 30), 90, 255}; });
  const Bytes baseline = encodeJpeg(8, 8, rgba);
  const Bytes progressive = encodeProgressiveJpeg(8, 8, rgba);
  // Every row of an 8200 x 8200 grey picture: a whole picture, 67.2 million pixels.
  const std::uint32_t side = 8200;
  Bytes rows(static_cast<std::size_t>(side + 1) * side, 0);
  const Bytes wholeAboveBudget = greyPng(side, side, rows);
  rows.clear();
  rows.shrink_to_fit();
  struct Case {
    const char* name;
    Bytes fits;  // the same container with a size it holds
    Bytes claims;
    std::int64_t w, h;
  };
  const Case cases[] = {
      {"baseline JPEG", baseline, jpegClaiming(baseline, 20000, 20000), 20000, 20000},
      {"progressive JPEG", progressive, jpegClaiming(progressive, 65000, 65000), 65000, 65000},
      {"baseline JPEG just above", baseline, jpegClaiming(baseline, 8193, 8192), 8193, 8192},
      {"progressive JPEG just above", progressive, jpegClaiming(progressive, 8192, 8193), 8192, 8193},
      {"PNG", pngClaiming(1, 1), pngClaiming(30000, 30000), 30000, 30000},
      {"PNG holding every row", greyPng(4, 2, {0, 1, 2, 3, 4, 0, 5, 6, 7, 8}), wholeAboveBudget, side, side},
      {"GIF", gifClaiming(1, 1), gifClaiming(20000, 20000), 20000, 20000},
      {"GIF just above", gifClaiming(1, 1), gifClaiming(8193, 8192), 8193, 8192},
      {"BMP", bmpClaiming(2, 2), bmpClaiming(20000, 20000), 20000, 20000},
  };
  Scratch scratch;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int w = 0, h = 0, c = 0;
    ImageDecodeStatus status;
    std::uint8_t* px = LoadImageFromMemoryRotated(k.fits.data(), static_cast<int>(k.fits.size()), &w, &h, &c, &status);
    ASSERT_NE(px, nullptr) << describeImageDecodeStatus(status);
    EXPECT_EQ(status.error, ImageDecodeError::kNone);
    freeImageData(&px);

    const fs::path file = scratch.root() / "claims";
    writeBytes(file, k.claims);
    for (bool fromMemory : {true, false}) {
      SCOPED_TRACE(fromMemory ? "memory" : "file");
      status = ImageDecodeStatus{};
      px = fromMemory ? LoadImageFromMemoryRotated(k.claims.data(), static_cast<int>(k.claims.size()), &w, &h, &c, &status)
                      : loadImageFromFile(file.string(), &w, &h, &c, &status);
      EXPECT_EQ(px, nullptr);
      freeImageData(&px);
      EXPECT_EQ(status.error, ImageDecodeError::kTooLarge);
      EXPECT_EQ(status.width, k.w);
      EXPECT_EQ(status.height, k.h);
      EXPECT_EQ(describeImageDecodeStatus(status), "too large: " + std::to_string(k.w) + " x " + std::to_string(k.h) +
                                                       " pixels, above 67108864");
    }
  }
}

// A PNG with the given header fields whose image data is `rows` deflated (each row led by its
// filter byte), after an optional palette.
Bytes pngOf(std::uint32_t w, std::uint32_t h, int depth, int colour, int interlace, const Bytes& rows,
            const Bytes& palette = {}) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header(13, 0);
  putBigEndian32(header, 0, w);
  putBigEndian32(header, 4, h);
  header[8] = static_cast<std::uint8_t>(depth);
  header[9] = static_cast<std::uint8_t>(colour);
  header[12] = static_cast<std::uint8_t>(interlace);
  appendPngChunk(png, "IHDR", header);
  if (!palette.empty()) appendPngChunk(png, "PLTE", palette);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
  packed.resize(size);
  appendPngChunk(png, "IDAT", packed);
  appendPngChunk(png, "IEND", {});
  return png;
}

// The rows of an 8-bit grey w x h picture, Adam7-interlaced: pass by pass, each row led by filter 0.
Bytes interlacedGreyRows(int w, int h, const std::function<std::uint8_t(int, int)>& at) {
  static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes rows;
  for (const auto& p : kPass) {
    if (p[0] >= w || p[1] >= h) continue;
    for (int y = p[1]; y < h; y += p[3]) {
      rows.push_back(0);
      for (int x = p[0]; x < w; x += p[2]) rows.push_back(at(x, y));
    }
  }
  return rows;
}

// The image data of a PNG inflates to far more than its rows: refused, at whatever size the header
// gives, with the passes of an interlaced picture counted; pictures whose data fits still decode.
TEST(ImageCodec, PngImageDataLongerThanItsRowsIsRefused) {
  const auto grey = [](int x, int y) { return static_cast<std::uint8_t>(x * 16 + y); };
  Bytes plain;
  for (int y = 0; y < 13; ++y) {
    plain.push_back(0);
    for (int x = 0; x < 11; ++x) plain.push_back(grey(x, y));
  }
  const Bytes interlaced = interlacedGreyRows(11, 13, grey);
  Bytes bomb(std::size_t{100} << 20, 0);  // 100 MiB of rows for a 1 x 1 picture
  struct Case {
    const char* name;
    Bytes png;
    bool decodes;
  };
  const Case cases[] = {
      {"11 x 13", pngOf(11, 13, 8, 0, 0, plain), true},
      {"11 x 13 interlaced", pngOf(11, 13, 8, 0, 1, interlaced), true},
      {"1 x 1 holding 100 MiB", pngOf(1, 1, 8, 0, 0, bomb), false},
      {"1 x 1 interlaced holding 100 MiB", pngOf(1, 1, 8, 0, 1, bomb), false},
      {"11 x 13 interlaced with one byte more", pngOf(11, 13, 8, 0, 1, [&] {
         Bytes more = interlaced;
         more.push_back(0);
         return more;
       }()), false},
  };
  bomb.clear();
  bomb.shrink_to_fit();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int w = 0, h = 0, c = 0;
    ImageDecodeStatus status;
    std::uint8_t* px = LoadImageFromMemoryRotated(k.png.data(), static_cast<int>(k.png.size()), &w, &h, &c, &status);
    if (k.decodes) {
      ASSERT_NE(px, nullptr) << describeImageDecodeStatus(status);
      ASSERT_EQ(w, 11);
      ASSERT_EQ(h, 13);
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 11; ++x) ASSERT_EQ(px[(y * 11 + x) * 4], grey(x, y)) << x << "," << y;
    } else {
      EXPECT_EQ(px, nullptr);
      EXPECT_EQ(status.error, ImageDecodeError::kUnreadable);
    }
    freeImageData(&px);
  }
}

// A paletted picture of 4 x 4 pixels at `depth` bits, every pixel at `index`, whose palette holds
// `entries` entries of `fill`.
Bytes palettedPng(int depth, int entries, std::uint8_t fill, int index) {
  Bytes rows;
  const int perByte = 8 / depth;
  for (int y = 0; y < 4; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 4; x += perByte) {
      std::uint8_t b = 0;
      for (int i = 0; i < perByte; ++i) b = static_cast<std::uint8_t>(b | (index << (8 - depth * (i + 1))));
      rows.push_back(b);
    }
  }
  return pngOf(4, 4, depth, 3, 0, rows, Bytes(static_cast<std::size_t>(entries) * 3, fill));
}

Bytes palettedBmp(int bpp, int entries, std::uint8_t fill, int index) {
  const int rowBytes = ((4 * bpp + 31) / 32) * 4;
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(entries) * 4;
  Bytes bmp(offset + static_cast<std::size_t>(rowBytes) * 4, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, 4);
  put32(22, 4);
  bmp[26] = 1;
  bmp[28] = static_cast<std::uint8_t>(bpp);
  put32(46, static_cast<std::uint32_t>(entries));
  for (int i = 0; i < entries; ++i) {
    for (int b = 0; b < 3; ++b) bmp[54 + 4 * i + b] = fill;
  }
  for (int y = 0; y < 4; ++y) {
    const int perByte = 8 / bpp;
    for (int x = 0; x < 4; x += perByte) {
      std::uint8_t b = 0;
      for (int i = 0; i < perByte; ++i) b = static_cast<std::uint8_t>(b | (index << (8 - bpp * (i + 1))));
      bmp[offset + static_cast<std::size_t>(y) * rowBytes + x / perByte] = b;
    }
  }
  return bmp;
}

// Indexes past a file's palette: after a picture whose full palette left 0xA5 where the decoder
// keeps its palette, every pixel at such an index is opaque black, never what the earlier call left.
TEST(ImageCodec, PaletteIndexesPastThePaletteAreBlack) {
  struct Case {
    const char* kind;
    int bits;
    int index;
  } cases[] = {{"PNG", 1, 1}, {"PNG", 2, 3}, {"PNG", 4, 15}, {"PNG", 8, 200},
               {"BMP", 1, 1}, {"BMP", 4, 15}, {"BMP", 8, 200}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.kind) + " at " + std::to_string(k.bits) + " bits");
    const bool png = std::string(k.kind) == "PNG";
    const int all = 1 << k.bits;
    const Bytes full = png ? palettedPng(k.bits, all, 0xA5, k.index) : palettedBmp(k.bits, all, 0xA5, k.index);
    const Bytes short1 = png ? palettedPng(k.bits, 1, 0x30, k.index) : palettedBmp(k.bits, 1, 0x30, k.index);
    int w = 0, h = 0, c = 0;
    std::uint8_t* px = LoadImageFromMemoryRotated(full.data(), static_cast<int>(full.size()), &w, &h, &c);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0xA5);
    freeImageData(&px);
    ImageDecodeStatus status;
    px = LoadImageFromMemoryRotated(short1.data(), static_cast<int>(short1.size()), &w, &h, &c, &status);
    ASSERT_NE(px, nullptr) << describeImageDecodeStatus(status);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 4);
    int black = 0;
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* p = px + 4 * i;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) ++black;
    }
    EXPECT_EQ(black, 16) << "pixel 0: " << int{px[0]} << " " << int{px[1]} << " " << int{px[2]} << " " << int{px[3]};
    freeImageData(&px);
  }
}

// Each scan of a progressive picture is a pass over all of it: a few bytes per scan repeated
// thousands of times would cost minutes at a large size.
TEST(ImageCodec, ProgressiveJpegWithTooManyScansIsRefused) {
  const Bytes grey = encodeProgressiveJpeg(8, 8, pixelsOf(8, 8, [](int x, int) { return Rgba{std::uint8_t(x * 30), 0, 0, 255}; }),
                                           true);
  int w = 0, h = 0, c = 0;
  ImageDecodeStatus status;
  const Bytes under = withRepeatedFirstScan(grey, kMaxJpegScans - 10);
  std::uint8_t* px = LoadImageFromMemoryRotated(under.data(), static_cast<int>(under.size()), &w, &h, &c, &status);
  EXPECT_NE(px, nullptr) << describeImageDecodeStatus(status);
  freeImageData(&px);
  const Bytes over = withRepeatedFirstScan(grey, kMaxJpegScans);
  px = LoadImageFromMemoryRotated(over.data(), static_cast<int>(over.size()), &w, &h, &c, &status);
  EXPECT_EQ(px, nullptr);
  freeImageData(&px);
  EXPECT_EQ(status.error, ImageDecodeError::kTooLarge);
  EXPECT_EQ(describeImageDecodeStatus(status), "too large: more than 500 scans");
}

// Sets the calling thread's stop test for one case.
class DecodeStopScope {
public:
  explicit DecodeStopScope(std::function<bool()> stop) { setImageDecodeStop(std::move(stop)); }
  ~DecodeStopScope() { setImageDecodeStop(nullptr); }
};

// The thread's owner can end a decode: asked before any decode, and by a JPEG between its rows
// and scans, so a large picture stops part way through.
TEST(ImageCodec, TheThreadsStopTestEndsItsDecodes) {
  const Bytes png = encodePng(3, 1, 4, Bytes(12, 0x80));
  const Bytes jpeg = encodeProgressiveJpeg(64, 256, Bytes(64 * 256 * 4, 0x80));
  auto decode = [](const Bytes& b, ImageDecodeStatus& status) {
    int w = 0, h = 0, c = 0;
    std::uint8_t* px = LoadImageFromMemoryRotated(b.data(), static_cast<int>(b.size()), &w, &h, &c, &status);
    const bool ok = px != nullptr;
    freeImageData(&px);
    return ok;
  };
  struct Case {
    const char* name;
    const Bytes& picture;
    int stopAt;     // the question answered "stop" (0: none)
    bool decoded;
    int askedAtLeast;
  };
  const Case cases[] = {
      {"PNG, stop at once", png, 1, false, 1},
      {"PNG, never", png, 0, true, 1},
      {"JPEG, stop at once", jpeg, 1, false, 1},
      {"JPEG, stop at the third question", jpeg, 3, false, 3},
      {"JPEG, never: asked once a row at least", jpeg, 0, true, 256},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int asked = 0;
    DecodeStopScope scope([&] { return ++asked == k.stopAt; });
    ImageDecodeStatus status;
    EXPECT_EQ(decode(k.picture, status), k.decoded);
    EXPECT_EQ(status.error, k.decoded ? ImageDecodeError::kNone : ImageDecodeError::kStopped);
    if (k.decoded) {
      EXPECT_GE(asked, k.askedAtLeast);
    } else {
      EXPECT_EQ(asked, k.stopAt) << "no question after the stop";
    }
  }
  ImageDecodeStatus status;
  EXPECT_TRUE(decode(jpeg, status)) << "without a stop test the picture decodes";
}

TEST(ImageCodec, WrittenFilesReadBack) {
  Scratch scratch;
  const int w = 8, h = 4;
  const Bytes px = pixelsOf(w, h, [](int x, int y) {
    return Rgba{std::uint8_t(x * 30), std::uint8_t(y * 60), std::uint8_t(200 - x * 10), std::uint8_t(100 + y * 40)};
  });
  struct Row {
    const char* name;
    int type;
    int tolerance;
    bool alphaKept;
  };
  for (const Row& r : {Row{"out.png", kImagePng, 0, true}, Row{"out.jpg", kImageJpeg, 40, false},
                       Row{"out.bmp", kImageBmp, 0, false}}) {
    SCOPED_TRACE(r.name);
    const fs::path path = scratch.root() / r.name;
    ASSERT_EQ(writeImage(path.string(), w, h, 4, px.data(), w * 4, r.type, false), 1);
    const Decoded d = decodeFile(path);
    ASSERT_EQ(d.w, w);
    ASSERT_EQ(d.h, h);
    for (std::size_t i = 0; i < px.size(); ++i) {
      if (i % 4 == 3) {
        if (r.alphaKept) {
          EXPECT_EQ(d.px[i], px[i]);
        }
        continue;
      }
      EXPECT_NEAR(d.px[i], px[i], r.tolerance) << i;
    }
  }
  // A padded stride and the flip on write (PNG).
  Bytes padded(static_cast<std::size_t>(w * 4 + 8) * h, 0);
  for (int y = 0; y < h; ++y) std::memcpy(&padded[y * (w * 4 + 8)], &px[y * w * 4], w * 4);
  const fs::path flipped = scratch.root() / "flipped.png";
  ASSERT_EQ(writeImage(flipped.string(), w, h, 4, padded.data(), w * 4 + 8, kImagePng, true), 1);
  const Decoded f = decodeFile(flipped);
  ASSERT_EQ(f.w, w);
  EXPECT_EQ(0, std::memcmp(&f.px[0], &px[(h - 1) * w * 4], w * 4));
  // Unknown type, missing folder and a device that takes no bytes.
  EXPECT_EQ(writeImage((scratch.root() / "x.tga").string(), w, h, 4, px.data(), w * 4, 7, false), 0);
  EXPECT_EQ(writeImage((scratch.root() / "no/such/x.png").string(), w, h, 4, px.data(), w * 4, kImagePng, false), 0);
}

TEST(ImageCodec, FlipCropAndResizeBuffers) {
  const Bytes px = pixelsOf(2, 3, [](int x, int y) { return Rgba{std::uint8_t(x), std::uint8_t(y), 0, 255}; });
  Bytes out(px.size());
  ASSERT_EQ(flipImageVertically(px.data(), 2, 3, 8, out.data(), 8), 0);
  EXPECT_EQ(out[1], 2);   // first row was the last
  EXPECT_EQ(out[17], 0);  // last row was the first
  EXPECT_EQ(flipImageVertically(nullptr, 2, 3, 8, out.data(), 8), -1);
  EXPECT_EQ(flipImageVertically(px.data(), 0, 3, 8, out.data(), 8), -1);
  Bytes crop(4);
  ASSERT_EQ(cropImage(px.data(), 2, 3, 8, crop.data(), 1, 2, 1, 1), 0);
  EXPECT_EQ(crop[0], 1);
  EXPECT_EQ(crop[1], 2);
  Bytes big(4 * 4 * 4);
  std::uint8_t* dst = big.data();
  EXPECT_EQ(resizeImage(px.data(), QuiraImageInfo{4, 2, 3, 8}, &dst, QuiraImageInfo{4, 4, 4, 16}, 4), 0);
  bool flip = true;
  EXPECT_EQ(orientationToRotation(6, &flip), 270);
  EXPECT_FALSE(flip);
  EXPECT_EQ(orientationToRotation(7, &flip), 270);
  EXPECT_TRUE(flip);
  EXPECT_EQ(orientationToRotation(12, &flip), 0);
  EXPECT_FALSE(flip);
}

class MergeTest : public ::testing::Test {
protected:
  fs::path picture(const char* name, int w, int h, const std::function<Rgba(int, int)>& at) {
    const fs::path p = scratch.root() / name;
    writeBytes(p, encodePng(w, h, 4, pixelsOf(w, h, at)));
    return p;
  }
  Scratch scratch;
};

TEST_F(MergeTest, BlendsAStraightAlphaOverlay) {
  struct Row {
    const char* name;
    Rgba background, overlay, expected;
  };
  const Row rows[] = {
      {"half_red_on_white", {255, 255, 255, 255}, {255, 0, 0, 128}, {255, 128, 128, 255}},
      // Without premultiplying the overlay this came out white.
      {"half_white_on_black", {0, 0, 0, 255}, {255, 255, 255, 128}, {128, 128, 128, 255}},
      {"opaque_blue", {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}},
      {"transparent", {10, 20, 30, 255}, {255, 255, 255, 0}, {10, 20, 30, 255}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path bg = picture("bg.png", 4, 4, [&](int, int) { return r.background; });
    const fs::path ov = picture("ov.png", 4, 4, [&](int, int) { return r.overlay; });
    const fs::path out = scratch.root() / "out.png";
    ASSERT_EQ(mergeImageFiles(bg.c_str(), ov.c_str(), out.c_str(), false), 0);
    const Decoded d = decodeFile(out);
    ASSERT_EQ(d.w, 4);
    const Rgba got = d.at(2, 2);
    EXPECT_NEAR(got.r, r.expected.r, 2);
    EXPECT_NEAR(got.g, r.expected.g, 2);
    EXPECT_NEAR(got.b, r.expected.b, 2);
  }
}

TEST_F(MergeTest, CropsTheOverlayToTheBackgroundsShapeUnlessKeptWhole) {
  const fs::path bg = picture("bg.png", 4, 2, [](int, int) { return Rgba{255, 255, 255, 255}; });
  // Rows 0-1 red, 2-3 blue, 4-5 green: the centre band of a 4 x 2 crop is rows 2-3... of 4 x 6.
  const fs::path ov = picture("ov.png", 4, 6, [](int, int y) {
    return y < 2 ? Rgba{255, 0, 0, 255} : y < 4 ? Rgba{0, 0, 255, 255} : Rgba{0, 255, 0, 255};
  });
  const fs::path out = scratch.root() / "out.png";
  ASSERT_EQ(mergeImageFiles(bg.c_str(), ov.c_str(), out.c_str(), false), 0);
  Decoded d = decodeFile(out);
  ASSERT_EQ(d.w, 4);
  ASSERT_EQ(d.h, 2);
  EXPECT_EQ(d.at(0, 0).b, 255);
  EXPECT_EQ(d.at(3, 1).b, 255);
  ASSERT_EQ(mergeImageFiles(bg.c_str(), ov.c_str(), out.c_str(), true), 0);
  d = decodeFile(out);
  EXPECT_EQ(d.w, 4);
  EXPECT_EQ(d.h, 6);
  EXPECT_EQ(d.at(0, 0).r, 255);
}

TEST_F(MergeTest, FailuresWriteNothingAndLeaveTheInputsAlone) {
  const fs::path bg = picture("bg.png", 4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; });
  const fs::path ov = picture("ov.png", 4, 4, [](int, int) { return Rgba{255, 0, 0, 128}; });
  const Bytes bgBytes = readBytes(bg), ovBytes = readBytes(ov);
  const fs::path missing = scratch.root() / "missing.png";
  struct Row {
    const char* name;
    fs::path background, overlay, output;
    int result;
  };
  const Row rows[] = {
      {"overlay_missing_output_is_overlay", bg, missing, missing, -2},
      {"background_missing", missing, ov, scratch.root() / "out1.png", -2},
      {"both_missing", missing, scratch.root() / "missing2.png", scratch.root() / "out2.png", -5},
      {"unwritable_output", bg, ov, scratch.root() / "no/such/folder/out.png", -3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(mergeImageFiles(r.background.c_str(), r.overlay.c_str(), r.output.c_str(), false), r.result);
    EXPECT_FALSE(fs::exists(r.output));
    EXPECT_EQ(readBytes(bg), bgBytes);
    EXPECT_EQ(readBytes(ov), ovBytes);
  }
  EXPECT_EQ(mergeImageFiles(nullptr, ov.c_str(), "x.png", false), -4);
  EXPECT_EQ(mergeImageFiles(bg.c_str(), ov.c_str(), nullptr, false), -4);
}

}  // namespace
}  // namespace quira::test

namespace quira::test {
namespace {

// The seed files of the decoder's fuzz corpus decode from memory.
TEST(ImageCodec, SeedFilesDecodeFromMemory) {
  struct Row {
    const char* file;
    int w, h, channels;
  };
  for (const Row& r : {Row{"exif_mm_orientation6.jpg", 4, 8, 3}, Row{"exif_ii_orientation5_subdir.jpg", 4, 8, 3},
                       Row{"plain.jpg", 8, 4, 3}, Row{"alpha.png", 8, 4, 4}, Row{"opaque.png", 8, 4, 3},
                       Row{"small.bmp", 4, 2, 3}}) {
    SCOPED_TRACE(r.file);
    const Bytes data = readBytes(fs::path(QEV_TEST_DATA) / r.file);
    ASSERT_FALSE(data.empty());
    int w = 0, h = 0, c = 0;
    std::uint8_t* px = LoadImageFromMemoryRotated(data.data(), static_cast<int>(data.size()), &w, &h, &c);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, r.w);
    EXPECT_EQ(h, r.h);
    EXPECT_EQ(c, r.channels);
    freeImageData(&px);
  }
}

}  // namespace
}  // namespace quira::test
