#include "qevbeauty/color_converter.h"

#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

#include "gl_test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;
const auto& gl = qev::gl::gles;

TEST(ColorConverterFactoryTest, PicksTheClassBySourceAndTarget) {
  struct Case {
    int source, target;
    const std::type_info* type;  // null: no converter
  } cases[] = {
      {3, 1, &typeid(BEF::BGRA_RGBAConverter)}, {4, 1, &typeid(BEF::BGRA_RGBAConverter)},
      {5, 1, &typeid(BEF::YUY2_RGBAConverter)}, {6, 1, &typeid(BEF::I420_RGBAConverter)},
      {1, 6, &typeid(BEF::RGBA_I420Converter)}, {0, 1, &typeid(BEF::BEFColorConverter)},
      {2, 1, &typeid(BEF::BEFColorConverter)},  {7, 1, &typeid(BEF::BEFColorConverter)},
      {1, 5, &typeid(BEF::BEFColorConverter)},  {1, 1, &typeid(BEF::BEFColorConverter)},
      {6, 6, nullptr},                          {5, 6, nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<BEF::BEFColorConverter> conv(BEF::createColorConverter(c.source, c.target));
    if (!c.type) {
      EXPECT_EQ(conv, nullptr) << c.source << "," << c.target;
      continue;
    }
    ASSERT_NE(conv, nullptr) << c.source << "," << c.target;
    const BEF::BEFColorConverter& made = *conv;
    EXPECT_EQ(typeid(made), *c.type) << c.source << "," << c.target;
  }
  // Defaults: no mirroring; YUV family full range, BT.709.
  std::unique_ptr<BEF::BEFColorConverter> i420(BEF::createColorConverter(6, 1));
  EXPECT_EQ(i420->param("flipX"), 0);
  EXPECT_EQ(i420->param("flipY"), 0);
  EXPECT_EQ(i420->param("videoRange"), 0);
  EXPECT_EQ(i420->param("colorSpace"), 1);
  EXPECT_EQ(i420->kind(), 3);
  EXPECT_EQ(std::unique_ptr<BEF::BEFColorConverter>(BEF::createColorConverter(1, 6))->kind(), 4);
  EXPECT_EQ(std::unique_ptr<BEF::BEFColorConverter>(BEF::createColorConverter(5, 1))->kind(), 2);
}

class ColorConverterTest : public beauty_test::GLFixture {
 protected:
  GLuint texture(GLint filter) {
    BEF::BEFColorConverter helper;
    return helper.createTexture(filter, filter, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  }
  // Uploads `in`, converts into a fresh texture of `outFormat` and reads it back.
  Bytes run(BEF::BEFColorConverter& c, const Bytes& in, int inFormat, int outFormat, int w, int h,
            GLint inFilter) {
    EXPECT_EQ(c.buildProgram(), 0);
    GLuint src = c.createTexture(inFilter, inFilter, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    GLuint dst = c.createTexture(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    c.uploadTexture(src, in.data(), w, h, inFormat);
    c.uploadTexture(dst, nullptr, w, h, outFormat);
    EXPECT_EQ(c.convert(src, dst, w, h), 0);
    BEF::TextureLayout l = BEF::textureLayout(outFormat, w, h);
    Bytes out(size_t(l.readWidth) * l.readHeight * (l.format == GL_RED ? 1 : 4));
    EXPECT_EQ(c.readPixels(dst, out.data(), w, h, outFormat), 0);
    c.deleteTexture(src);
    c.deleteTexture(dst);
    return out;
  }
};

// Colour bars: a new colour every 8 columns and every 2 rows, so every chroma row differs from
// its neighbours (horizontal colour edges every two luma rows).
Bytes barsRgba(int w, int h) {
  Bytes px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned seed = unsigned((y / 2) * 7919 + (x / 8) * 104729);
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(seed * 37 % 256);
      p[1] = uint8_t(seed * 91 % 256);
      p[2] = uint8_t(seed * 53 % 256);
      p[3] = 255;
    }
  return px;
}
Bytes barsI420(int w, int h) {
  Bytes rgba = barsRgba(w, h), i420(size_t(w) * h * 3 / 2);
  uint8_t* y = i420.data();
  uint8_t* u = y + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  libyuv::ABGRToI420(rgba.data(), w * 4, y, w, u, w / 2, v, w / 2, w, h);
  return i420;
}

int maxDiff(const Bytes& a, const Bytes& b, int* at = nullptr) {
  int m = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int d = std::abs(int(a[i]) - int(b[i]));
    if (d > m) {
      m = d;
      if (at) *at = int(i);
    }
  }
  return m;
}

TEST_F(ColorConverterTest, TextureStorageFollowsTheFormatTable) {
  if (!gl.glGetTexLevelParameteriv) GTEST_SKIP() << "no texture size query (GLES < 3.1)";
  BEF::BEFColorConverter c;
  struct Case {
    int format, w, h, texW, texH;
    GLint internal;
  } cases[] = {{6, 1280, 720, 1280, 1080, GL_RED}, {5, 1280, 720, 640, 720, GL_RGBA},
               {1, 1280, 720, 1280, 720, GL_RGBA}, {3, 64, 48, 64, 48, GL_RGBA},
               {2, 64, 48, 64, 48, GL_RGB}, {9, 64, 48, 64, 48, GL_RGBA}};
  for (const Case& k : cases) {
    GLuint t = texture(GL_NEAREST);
    EXPECT_EQ(c.uploadTexture(t, nullptr, k.w, k.h, k.format), 0);
    GLint w = 0, h = 0, internal = 0;
    gl.glBindTexture(GL_TEXTURE_2D, t);
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, k.texW) << k.format;
    EXPECT_EQ(h, k.texH) << k.format;
    EXPECT_EQ(internal, k.internal) << k.format;
    EXPECT_EQ(c.deleteTexture(t), 0);
    EXPECT_EQ(c.deleteTexture(t), -1);  // no longer a texture
  }
  EXPECT_EQ(c.deleteTexture(987654), -1);
}

TEST_F(ColorConverterTest, ConvertSetsViewportAndDefaultUniforms) {
  auto getUniform = reinterpret_cast<void (*)(GLuint, GLint, GLfloat*)>(
      qev::gl::GlesLookup("glGetUniformfv"));
  ASSERT_NE(getUniform, nullptr);
  const int w = 64, h = 48;
  for (int source : {6, 1}) {
    int target = source == 6 ? 1 : 6;
    std::unique_ptr<BEF::BEFColorConverter> c(BEF::createColorConverter(source, target));
    ASSERT_EQ(c->buildProgram(), 0);
    GLuint in = c->createTexture(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    GLuint out = c->createTexture(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    c->uploadTexture(in, nullptr, w, h, source);
    c->uploadTexture(out, nullptr, w, h, target);
    EXPECT_EQ(c->convert(in, out, 0, h), -1);
    EXPECT_EQ(c->convert(in, out, w, -2), -1);
    EXPECT_EQ(c->programRecord()->width, 0);  // a refused size touches nothing
    ASSERT_EQ(c->convert(in, out, w, h), 0);
    GLint viewport[4] = {};
    gl.glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], w);
    EXPECT_EQ(viewport[3], source == 1 ? h * 3 / 2 : h);
    GLuint p = c->programRecord()->program;
    GLfloat v[16] = {};
    getUniform(p, gl.glGetUniformLocation(p, "u_flipX"), v);
    EXPECT_EQ(v[0], 1.f);
    getUniform(p, gl.glGetUniformLocation(p, "u_flipY"), v);
    EXPECT_EQ(v[0], 1.f);
    getUniform(p, gl.glGetUniformLocation(p, "u_outputSize"), v);
    EXPECT_EQ(v[0], float(w));
    EXPECT_EQ(v[1], float(h));
    getUniform(p, gl.glGetUniformLocation(p, "u_yuvMat"), v);
    if (source == 6) {
      EXPECT_FLOAT_EQ(v[2], 1.792741f);  // YUV to RGB, BT.709
      getUniform(p, gl.glGetUniformLocation(p, "u_rangeMin"), v);
      EXPECT_EQ((std::vector<float>(v, v + 4)), (std::vector<float>{0, 0, 0, 1}));
      getUniform(p, gl.glGetUniformLocation(p, "u_rangeMax"), v);
      EXPECT_EQ((std::vector<float>(v, v + 4)), (std::vector<float>{1, 1, 1, 1}));
    } else {
      EXPECT_FLOAT_EQ(v[1], 0.614f);  // RGB to YUV, BT.709
    }
    c->deleteTexture(in);
    c->deleteTexture(out);
  }
}

TEST_F(ColorConverterTest, OutputTextureZeroDrawsIntoThePbuffer) {
  BEF::BEFColorConverter c;
  ASSERT_EQ(c.buildProgram(), 0);
  GLuint in = c.createTexture(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  const uint8_t px[4] = {10, 200, 30, 255};
  c.uploadTexture(in, px, 1, 1, BEF::kPixelRGBA);
  ASSERT_EQ(c.convert(in, 0, 1, 1), 0);
  uint8_t back[4] = {};
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(Bytes(back, back + 4), Bytes(px, px + 4));
  c.deleteTexture(in);
}

struct Size {
  int w, h;
};
void PrintTo(const Size& c, std::ostream* os) { *os << c.w << "x" << c.h; }
class ColorAccuracyTest : public ColorConverterTest, public ::testing::WithParamInterface<Size> {};

TEST_P(ColorAccuracyTest, MatchesLibyuvWithinFourLevels) {
  const int w = GetParam().w, h = GetParam().h;
  Bytes i420 = barsI420(w, h);
  const uint8_t* y = i420.data();
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + (w / 2) * (h / 2);
  int at = 0;

  // I420 -> RGBA, default BT.709. libyuv's BT.709 path holds its blue coefficient at 2.0 (its
  // fixed-point limit, 2.112 exactly), so U stays within 32 of neutral here, where that costs
  // less than 4 levels; the rows still differ by far more than the tolerance.
  {
    Bytes mild = i420;
    uint8_t* mu = mild.data() + w * h;
    for (int i = 0; i < (w / 2) * (h / 2); ++i) mu[i] = uint8_t(128 + (mu[i] - 128) * 32 / 128);
    std::unique_ptr<BEF::BEFColorConverter> c(BEF::createColorConverter(6, 1));
    Bytes got = run(*c, mild, 6, 1, w, h, GL_NEAREST);
    Bytes want(size_t(w) * h * 4);
    libyuv::H420ToABGR(mild.data(), w, mu, w / 2, mu + (w / 2) * (h / 2), w / 2, want.data(),
                       w * 4, w, h);
    EXPECT_LE(maxDiff(got, want, &at), 4) << "I420->RGBA 709 at pixel " << at / 4 << " row "
                                          << at / 4 / w;
  }
  // I420 -> RGBA, BT.601.
  {
    std::unique_ptr<BEF::BEFColorConverter> c(BEF::createColorConverter(6, 1));
    c->setParam("colorSpace", 2);
    Bytes got = run(*c, i420, 6, 1, w, h, GL_NEAREST);
    Bytes want(size_t(w) * h * 4);
    libyuv::I420ToABGR(y, w, u, w / 2, v, w / 2, want.data(), w * 4, w, h);
    EXPECT_LE(maxDiff(got, want, &at), 4) << "I420->RGBA 601 at pixel " << at / 4 << " row "
                                          << at / 4 / w;
  }
  // RGBA -> I420, BT.601.
  {
    Bytes rgba = barsRgba(w, h);
    std::unique_ptr<BEF::BEFColorConverter> c(BEF::createColorConverter(1, 6));
    c->setParam("colorSpace", 2);
    Bytes got = run(*c, rgba, 1, 6, w, h, GL_LINEAR);
    Bytes want(size_t(w) * h * 3 / 2);
    uint8_t* wy = want.data();
    uint8_t* wu = wy + w * h;
    uint8_t* wv = wu + (w / 2) * (h / 2);
    libyuv::ABGRToI420(rgba.data(), w * 4, wy, w, wu, w / 2, wv, w / 2, w, h);
    EXPECT_LE(maxDiff(got, want, &at), 4) << "RGBA->I420 601 at byte " << at;
  }
  // YUY2 -> RGBA, BT.601.
  {
    Bytes yuy2(size_t(w) * h * 2);
    libyuv::I420ToYUY2(y, w, u, w / 2, v, w / 2, yuy2.data(), w * 2, w, h);
    std::unique_ptr<BEF::BEFColorConverter> c(BEF::createColorConverter(5, 1));
    c->setParam("colorSpace", 2);
    Bytes got = run(*c, yuy2, 5, 1, w, h, GL_LINEAR);
    Bytes argb(size_t(w) * h * 4), want(size_t(w) * h * 4);
    libyuv::YUY2ToARGB(yuy2.data(), w * 2, argb.data(), w * 4, w, h);
    libyuv::ARGBToABGR(argb.data(), w * 4, want.data(), w * 4, w, h);
    EXPECT_LE(maxDiff(got, want, &at), 4) << "YUY2->RGBA 601 at pixel " << at / 4;
  }
  // BGRA -> RGBA: an exact swap.
  {
    Bytes bgra = barsRgba(w, h), want = bgra;
    for (size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 2]);
    std::unique_ptr<BEF::BEFColorConverter> c(BEF::createColorConverter(3, 1));
    EXPECT_EQ(run(*c, bgra, 3, 1, w, h, GL_NEAREST), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ColorAccuracyTest,
                         ::testing::Values(Size{64, 48}, Size{642, 360}),
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
