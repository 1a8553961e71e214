// Whiteboard text: layout of 1,000 characters from the fonts, and the glyph data written and read
// back, beside FreeType rendering the same glyphs directly (FT_Render_Glyph); Base64 encoding and
// decoding beside OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock. Prints the ratios.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <openssl/evp.h>

#include <map>
#include <string>
#include <vector>

#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "quira/QzBase64.h"
#include "quira/QzFtFont.h"
#include "quira/QzShapeText.h"

namespace {

using namespace quira;

constexpr std::uint32_t kSize = 24;  // rasterised at 48 points (renderScale 2)

std::string thousandChars() {
  const std::string words[] = {"whiteboard ", "glyph ", "atlas ", "Quick ", "brown ", "foxes ", "JUMP ", "over ",
                               "lazy ",       "dogs, ", "0123 ", "4567; ", "89! ",  "(xyz) ", "WAVE "};
  std::string s;
  for (int i = 0; s.size() < 1000; ++i) s += words[i % 15];
  s.resize(1000);
  return s;
}

struct Env {
  QzFtFontFactory fonts;
  QzViewInfo view;
  std::string text = thousandChars();
  Env() { view.fontFactory = &fonts; }
};
Env& env() {
  static Env e;
  return e;
}

std::unique_ptr<CQzShapeDrawText> laidOut() {
  auto d = std::make_unique<CQzShapeDrawText>();
  d->setViewInfo(&env().view);
  QzTextInfo style;
  style.size = kSize;
  d->setTextStyle(style);
  d->setCorners({0, 0}, {600, 0});
  d->setText(env().text.data(), env().text.size());
  return d;
}

void BM_Layout(benchmark::State& state) {
  for (auto _ : state) {
    auto d = laidOut();
    benchmark::DoNotOptimize(d->lines().size());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_GlyphDataWrite(benchmark::State& state) {
  auto d = laidOut();
  QzTextInfo info;
  for (auto _ : state) {
    d->getTextInfo(info);
    benchmark::DoNotOptimize(info.fontData.size());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_GlyphDataRead(benchmark::State& state) {
  QzTextInfo info;
  laidOut()->getTextInfo(info);
  for (auto _ : state) {
    CQzShapeDrawText d;
    d.setViewInfo(&env().view);
    d.setTextInfo(info);
    benchmark::DoNotOptimize(d.glyphTable().size());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// The same characters loaded and rendered straight from the face at the same size.
void BM_FreeTypeRender(benchmark::State& state) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, QzFtFontConfig::instance().fontPath(1).c_str(), 0, &face)) {
    state.SkipWithError("no face in the font folder");
    if (lib) FT_Done_FreeType(lib);
    return;
  }
  const int dpi = QzFtFontConfig::instance().dpi();
  FT_Set_Char_Size(face, kSize * 2 * 64, kSize * 2 * 64, dpi, dpi);
  const std::u16string text = utf8ToUtf16(env().text);
  for (auto _ : state) {
    for (char16_t c : text) {
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    }
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

std::vector<std::uint8_t> bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  return b;
}
constexpr std::size_t kBase64Bytes = 1 << 20;

void BM_Base64Encode(benchmark::State& state) {
  const auto in = bytes(kBase64Bytes);
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(Base64Encode(in.data(), in.size(), text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBase64Bytes));
}

void BM_OpenSslEncode(benchmark::State& state) {
  const auto in = bytes(kBase64Bytes);
  std::vector<unsigned char> out(4 * ((kBase64Bytes + 2) / 3) + 1);
  for (auto _ : state) benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBase64Bytes));
}

void BM_Base64Decode(benchmark::State& state) {
  const auto in = bytes(kBase64Bytes);
  std::string text;
  Base64Encode(in.data(), in.size(), text);
  std::vector<std::uint8_t> out;
  for (auto _ : state) benchmark::DoNotOptimize(Base64Decode(text, text.size(), out));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBase64Bytes));
}

void BM_OpenSslDecode(benchmark::State& state) {
  const auto in = bytes(kBase64Bytes);
  std::string text;
  Base64Encode(in.data(), in.size(), text);
  std::vector<unsigned char> out(in.size() + 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBase64Bytes));
}

BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphDataWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphDataRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslDecode)->Unit(benchmark::kMicrosecond);

class RatioReporter : public qev::bench::Reporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (!r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    auto ratio = [&](const char* ours, const char* peer, const char* what) {
      auto a = times_.find(ours), b = times_.find(peer);
      if (a == times_.end() || b == times_.end() || a->second <= 0) return;
      qev::bench::Ratio("%s: peer / ours = %g", what, b->second / a->second);
    };
    ratio("BM_Layout", "BM_FreeTypeRender", "layout of 1000 characters beside FT_Render_Glyph of them");
    ratio("BM_GlyphDataWrite", "BM_FreeTypeRender", "glyph data written beside FT_Render_Glyph");
    ratio("BM_GlyphDataRead", "BM_FreeTypeRender", "glyph data read (rasterised again) beside FT_Render_Glyph");
    ratio("BM_Base64Encode", "BM_OpenSslEncode", "Base64 encode beside EVP_EncodeBlock");
    ratio("BM_Base64Decode", "BM_OpenSslDecode", "Base64 decode beside EVP_DecodeBlock");
  }

private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  quira::setLevel(0);
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
