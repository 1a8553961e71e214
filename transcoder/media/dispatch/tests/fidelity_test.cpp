// Fidelity of whole jobs against what the recording holds: the MP4 is decoded with libavcodec and
// compared with the fixture's own source pictures (scaled with libswscale), with the same board
// pulled from a fresh whiteboard engine, and with the sound and pictures the recording places at
// the same time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "EngineDoubles.h"
#include "GlyphInk.h"
#include "WbTestDoubles.h"
#include "transc/annotation_id.h"
#include "transc/orvo_transcoding.h"
#include "transc/recording_event.h"
#include "zqr/scenario.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;

namespace {

// One decoded picture of the output in I420 with its presentation time.
struct Picture {
  double seconds = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;  // tightly packed planes
};

struct Decoded {
  std::vector<Picture> pictures;
  int sampleRate = 0;
  std::vector<float> left;
  double audioDuration = 0, videoDuration = 0;  // from the streams' headers
};

Decoded decodeFile(const std::string& path) {
  Decoded out;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(in, nullptr);
  std::vector<AVCodecContext*> decoders;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* s = in->streams[i];
    const double d = s->duration > 0 ? static_cast<double>(s->duration) * av_q2d(s->time_base) : 0;
    (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? out.audioDuration : out.videoDuration) = d;
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, s->codecpar);
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    decoders.push_back(c);
  }
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  auto drain = [&](unsigned s) {
    while (avcodec_receive_frame(decoders[s], f) == 0) {
      if (decoders[s]->codec_type == AVMEDIA_TYPE_AUDIO) {
        out.sampleRate = f->sample_rate;
        const auto* l = reinterpret_cast<const float*>(f->data[0]);
        out.left.insert(out.left.end(), l, l + f->nb_samples);
        continue;
      }
      Picture pic;
      pic.seconds = static_cast<double>(f->best_effort_timestamp) * av_q2d(in->streams[s]->time_base);
      pic.width = f->width;
      pic.height = f->height;
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (f->width + 1) / 2 : f->width, h = plane ? (f->height + 1) / 2 : f->height;
        auto& dst = plane == 0 ? pic.y : plane == 1 ? pic.u : pic.v;
        dst.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));  // not regrown row by row
        for (int r = 0; r < h; ++r) dst.insert(dst.end(), f->data[plane] + r * f->linesize[plane], f->data[plane] + r * f->linesize[plane] + w);
      }
      out.pictures.push_back(std::move(pic));
    }
  };
  while (av_read_frame(in, p) == 0) {
    const unsigned s = static_cast<unsigned>(p->stream_index);
    EXPECT_EQ(avcodec_send_packet(decoders[s], p), 0);
    drain(s);
    av_packet_unref(p);
  }
  for (unsigned s = 0; s < decoders.size(); ++s) {
    avcodec_send_packet(decoders[s], nullptr);
    drain(s);
    avcodec_free_context(&decoders[s]);
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avformat_close_input(&in);
  return out;
}

// The scaler of the last sizes and format asked for: a test scales every picture of a run alike,
// and setting up a scaler costs more than scaling one small picture.
class CachedScaler {
 public:
  ~CachedScaler() { sws_freeContext(sws_); }
  SwsContext* get(int srcW, int srcH, AVPixelFormat srcFormat, int w, int h) {
    sws_ = sws_getCachedContext(sws_, srcW, srcH, srcFormat, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                nullptr);
    return sws_;
  }

 private:
  SwsContext* sws_ = nullptr;
};

// Scales a picture of `srcFormat` (planes packed, I420 or RGBA) to w x h I420 with libswscale.
Picture scaleToI420(const uint8_t* const src[3], const int srcStride[3], int srcW, int srcH, AVPixelFormat srcFormat,
                    int w, int h) {
  static CachedScaler scaler;
  Picture out;
  out.width = w;
  out.height = h;
  out.y.resize(static_cast<size_t>(w) * h);
  out.u.resize(static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2));
  out.v.resize(out.u.size());
  SwsContext* sws = scaler.get(srcW, srcH, srcFormat, w, h);
  EXPECT_NE(sws, nullptr);
  if (!sws) return out;
  uint8_t* dst[3] = {out.y.data(), out.u.data(), out.v.data()};
  const int dstStride[3] = {w, (w + 1) / 2, (w + 1) / 2};
  sws_scale(sws, src, srcStride, 0, srcH, dst, dstStride);
  return out;
}

// PSNR of the luma and both chroma planes together over a region of `got` (in luma pixels)
// against `want`, which is that region's size.
double psnr(const Picture& got, int x0, int y0, const Picture& want) {
  double sum = 0;
  size_t n = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane ? 1 : 0;
    const auto& g = plane == 0 ? got.y : plane == 1 ? got.u : got.v;
    const auto& w = plane == 0 ? want.y : plane == 1 ? want.u : want.v;
    const int gw = plane ? (got.width + 1) / 2 : got.width;
    const int ww = plane ? (want.width + 1) / 2 : want.width, wh = plane ? (want.height + 1) / 2 : want.height;
    for (int r = 0; r < wh; ++r) {
      const uint8_t* gr = g.data() + static_cast<size_t>((r + (y0 >> shift)) * gw + (x0 >> shift));
      const uint8_t* wr = w.data() + static_cast<size_t>(r * ww);
      for (int c = 0; c < ww; ++c) {
        const double e = static_cast<double>(gr[c]) - wr[c];
        sum += e * e;
      }
      n += static_cast<size_t>(ww);
    }
  }
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::array<int, 3> yuvAt(const Picture& p, int x, int y) {
  const int cw = (p.width + 1) / 2;
  return {p.y[static_cast<size_t>(y * p.width + x)], p.u[static_cast<size_t>((y / 2) * cw + x / 2)],
          p.v[static_cast<size_t>((y / 2) * cw + x / 2)]};
}

// The board of the whiteboard tests: a document with one page made active, then shapes.
const std::string kDoc =
    R"({"cmd":"resource","resource":{"creator":"5","curpage":"7 100","name":"board","pagelist":["7 100"],"ver":0},"resourceId":"d1","resourceType":"doc","userId":"5"})";
const std::string kActive =
    R"({"cmd":"resource","resource":{"list":["d1"]},"resourceId":"activeDoc","resourceType":"active","userId":"5"})";
std::string draw(int seq, const std::string& object) {
  return R"({"cmd":"draw","name":"ann","nodeId":"7","ntpTime":"2026-12-13T20:35:42.079Z","objSeq":)" +
         std::to_string(seq) + R"(,"object":)" + object + R"(,"pageId":"7 100","timestamp":1,"userId":"5","version":2})";
}
const std::string kPen =
    R"({"data":[200.0,200.0,300.0,260.0,400.0,220.0,500.0,300.0],"order":"normal","orderTime":"2026-01-01T00:00:00.000Z","shape":"pen","style":{"fillcolor":0,"filltype":"","linecolor":65535,"linewidth":8},"visible":true})";
const std::string kRect =
    R"({"data":[700.0,150.0,1000.0,450.0],"order":"normal","orderTime":"2026-01-01T00:00:00.000Z","shape":"rect","style":{"fillcolor":4278190335,"filltype":"color","linecolor":8323327,"linewidth":4},"visible":true})";
// One Chinese character (U+6C38), black, in a box from (150, 500) on the page.
const std::string kChinese =
    R"({"data":[150.0,500.0,400.0,600.0],"font":{"color":255,"data":"","format":"normal","size":64},"order":"normal","orderTime":"2026-01-01T00:00:00.000Z","shape":"text","text":"\u6c38","visible":true})";

class FidelityTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "/fidelity_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    int32_t end = 0;
    static void onReport(int32_t type, uint32_t, void* user) {
      auto* self = static_cast<Reports*>(user);
      if (type == kReportProgress) return;
      std::lock_guard<std::mutex> l(self->lock);
      self->end = type;
      self->changed.notify_all();
    }
  };

  // Writes the recording, transcodes it through the program's job and decodes the MP4.
  Decoded transcode(const zqr::Scenario& sc) {
    const std::string path = dir_ + "/rec.zqr";
    std::string error;
    EXPECT_TRUE(zqr::writeScenario(sc, path, {}, &error)) << error;
    Reports reports;
    EXPECT_EQ(transcodingStart(path.c_str(), &Reports::onReport, &reports, 0), 0);
    {
      std::unique_lock<std::mutex> l(reports.lock);
      reports.changed.wait_for(l, std::chrono::seconds(180), [&] { return reports.end != 0; });
      EXPECT_EQ(reports.end, kReportFinished);
    }
    transcodingStop();
    return decodeFile(dir_ + "/rec.mp4");
  }

  std::string dir_;
};

}  // namespace

// Each output picture of a moving pattern against the source picture the recording holds for
// its time, scaled to the tile; and both streams last as long as the recording.
TEST_F(FidelityTest, MovingPatternKeepsItsPicturesAndDurations) {
  zqr::Scenario sc;
  sc.header.canvasWidth = 640;
  sc.header.canvasHeight = 480;
  zqr::PcmSource tone;
  tone.id = 1;
  tone.endMs = 3000;
  sc.pcm.push_back(tone);
  zqr::VideoSource camera;
  camera.pattern = true;
  camera.endMs = 3000;
  sc.video.push_back(camera);
  zqr::EncodedVideo source;
  ASSERT_TRUE(zqr::encodeVideo(camera, source));

  const Decoded d = transcode(sc);
  ASSERT_GE(d.pictures.size(), 40u);
  // The 4:3 camera fills the 4:3 canvas.
  double worst = 99;
  for (const Picture& got : d.pictures) {
    ASSERT_EQ(got.width, 640);
    ASSERT_EQ(got.height, 480);
    const long index = std::lround(got.seconds * camera.fps);
    ASSERT_LT(static_cast<size_t>(index), source.pictures.size()) << got.seconds;
    const uint8_t* src = source.pictures[static_cast<size_t>(index)].data();
    const int w = camera.width, h = camera.height;
    const uint8_t* planes[3] = {src, src + w * h, src + w * h + (w / 2) * (h / 2)};
    const int strides[3] = {w, w / 2, w / 2};
    const Picture want = scaleToI420(planes, strides, w, h, AV_PIX_FMT_YUV420P, 640, 480);
    const double db = psnr(got, 0, 0, want);
    EXPECT_GE(db, 30.0) << "picture at " << got.seconds << " s (source " << index << ")";
    worst = std::min(worst, db);
  }
  RecordProperty("worst_psnr_db", std::to_string(worst));
  EXPECT_NEAR(d.audioDuration, 3.0, 0.1);
  EXPECT_NEAR(d.videoDuration, 3.0, 0.1);
  EXPECT_NEAR(static_cast<double>(d.left.size()) / d.sampleRate, 3.0, 0.1);
}

// A pause in which nothing is recorded is taken off both streams alike, and each stream's last
// picture or sample is kept: audio and video end together, a picture apart at most.
TEST_F(FidelityTest, PauseIsTakenOffAudioAndVideoAlike) {
  zqr::Scenario sc;
  sc.header.canvasWidth = 320;
  sc.header.canvasHeight = 240;
  const std::pair<uint32_t, uint32_t> pause{1000, 2000};
  zqr::PcmSource tone;
  tone.id = 1;
  tone.endMs = 3000;
  tone.gaps = {pause};
  sc.pcm.push_back(tone);
  zqr::VideoSource camera;
  camera.width = 320;
  camera.height = 240;
  camera.endMs = 3000;
  camera.gaps = {pause};
  sc.video.push_back(camera);
  orvortc::PauseResumeEvent paused;
  paused.paused = true;
  sc.events.push_back({pause.first, zqr::eventBody(paused)});
  orvortc::PauseResumeEvent resumed;
  resumed.paused = false;
  sc.events.push_back({pause.second, zqr::eventBody(resumed)});

  const Decoded d = transcode(sc);
  const double picture = 1.0 / camera.fps;
  EXPECT_NEAR(d.videoDuration, 2.0, picture);
  EXPECT_NEAR(d.audioDuration, 2.0, picture);
  EXPECT_NEAR(d.audioDuration, d.videoDuration, picture);
  EXPECT_NEAR(static_cast<double>(d.left.size()) / d.sampleRate, 2.0, picture);
}

// A whiteboard of real "draw" blocks: the tile against the same board pulled from a fresh engine
// at the tile's size (an opaque board's page is white), and its Chinese text against the CJK
// face's own rendering of the character.
TEST_F(FidelityTest, WhiteboardTileMatchesAFreshEngine) {
  zqr::Scenario sc;
  sc.header.canvasWidth = 1280;
  sc.header.canvasHeight = 720;
  zqr::PcmSource tone;
  tone.id = 1;
  tone.endMs = 1000;
  sc.pcm.push_back(tone);
  // Without cameras each board block's picture is composed at once.
  const std::vector<std::string> messages = {kDoc, kActive, draw(1, kPen), draw(2, kRect), draw(3, kChinese)};
  uint32_t ts = 100;
  for (const std::string& m : messages) sc.whiteboard.push_back({ts += 100, "board-1", 0, 1, m});

  const Decoded d = transcode(sc);
  ASSERT_FALSE(d.pictures.empty());
  const Picture& got = d.pictures.back();
  ASSERT_EQ(got.width, 1280);
  ASSERT_EQ(got.height, 720);

  quira::test::TempDir tmp;
  quira::test::TestImageMgr images{tmp.path() / "cache"};
  quira::test::TranscoderLikeHost host(&images);
  ASSERT_TRUE(host.ok());
  std::vector<uint8_t> frame;
  ASSERT_NE(host.pull(1280, 720, frame), -2) << "no surfaceless GL context for the offscreen render (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  for (const std::string& m : messages) ASSERT_EQ(host.feed(m), 0);
  ASSERT_EQ(host.pull(1280, 720, frame), 0);
  // Over the white page.
  for (size_t i = 0; i < frame.size(); i += 4) {
    const int a = frame[i + 3];
    for (int c = 0; c < 3; ++c) frame[i + c] = static_cast<uint8_t>((frame[i + c] * a + 255 * (255 - a)) / 255);
    frame[i + 3] = 255;
  }
  const uint8_t* planes[3] = {frame.data(), nullptr, nullptr};
  const int strides[3] = {1280 * 4, 0, 0};
  const Picture want = scaleToI420(planes, strides, 1280, 720, AV_PIX_FMT_RGBA, 1280, 720);
  // The board shows at all: the rectangle is red, the page white.
  const auto inRect = yuvAt(got, 850, 300);
  EXPECT_GT(inRect[2], 200) << "red's V";
  EXPECT_NEAR(yuvAt(got, 100, 650)[0], 235, 8) << "white page";
  // The text's ink (dark luma) in its box is the face's glyph of that character, not another's.
  const int bx = 140, by = 490, bw = 300, bh = 150;
  const quira::test::Ink drawn = quira::test::cutInk(bw, bh, [&](int x, int y) {
    return got.y[static_cast<size_t>((by + y) * got.width + bx + x)] < 128;
  });
  ASSERT_GT(drawn.h, 30) << "no text on the transcoded page";
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  const quira::test::Ink own = quira::test::freetypeInk(lib, U'\u6C38', drawn.h);
  const quira::test::Ink other = quira::test::freetypeInk(lib, U'\u4E2D', drawn.h);
  FT_Done_FreeType(lib);
  const double match = quira::test::overlap(drawn, own), mismatch = quira::test::overlap(drawn, other);
  RecordProperty("text_overlap", std::to_string(match));
  EXPECT_NEAR(drawn.w, own.w, 3);
  EXPECT_GT(match, 0.7);
  EXPECT_LT(mismatch, match - 0.2);
  const double db = psnr(got, 0, 0, want);
  RecordProperty("psnr_db", std::to_string(db));
  EXPECT_GE(db, 30.0);
}

// An annotation over a blue share: where the stroke's pixels are opaque the stroke shows, elsewhere
// the share.
TEST_F(FidelityTest, AnnotationBlendsOverTheShare) {
  zqr::Scenario sc;
  sc.header.canvasWidth = 640;
  sc.header.canvasHeight = 360;
  zqr::VideoSource share;
  share.type = orvortc::kBlockScreen;
  share.userId = 5;
  share.width = 640;
  share.height = 360;
  share.red = 0;
  share.green = 0;
  share.blue = 255;
  share.endMs = 2000;
  sc.video.push_back(share);
  const std::string board = makeAnnotationId(5, 0, true);
  // A thick yellow horizontal stroke across the lower half of the annotation page, in pixels of
  // the share, from its left edge to the middle.
  const std::string stroke =
      R"({"data":[0.0,270.0,320.0,270.0],"order":"normal","orderTime":"2026-01-01T00:00:00.000Z","shape":"line","style":{"fillcolor":0,"filltype":"","linecolor":4294902015,"linewidth":30},"visible":true})";
  sc.whiteboard.push_back({500, board, 0, 0, kDoc});
  sc.whiteboard.push_back({510, board, 0, 0, kActive});
  sc.whiteboard.push_back({520, board, 0, 1, draw(1, stroke)});

  const Decoded d = transcode(sc);
  ASSERT_FALSE(d.pictures.empty());
  const Picture& got = d.pictures.back();
  ASSERT_EQ(got.width, 640);
  // Yellow: bright luma, low U; blue: dark luma, high U. The stroke lies where its pixels say.
  for (const auto& [x, y] : {std::pair{20, 270}, std::pair{160, 270}, std::pair{290, 270}}) {
    const auto onStroke = yuvAt(got, x, y);
    EXPECT_GT(onStroke[0], 150) << "stroke at " << x << "," << y;
    EXPECT_LT(onStroke[1], 100) << "stroke at " << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{160, 180}, std::pair{480, 270}, std::pair{160, 330}}) {
    const auto offStroke = yuvAt(got, x, y);
    EXPECT_LT(offStroke[0], 60) << "share at " << x << "," << y;
    EXPECT_GT(offStroke[1], 200) << "share at " << x << "," << y;
  }
}

// A beep and a white flash at the same recording time land within one picture period of each
// other in the output.
TEST_F(FidelityTest, BeepAndFlashStayTogether) {
  zqr::Scenario sc;
  sc.header.canvasWidth = 320;
  sc.header.canvasHeight = 240;
  zqr::PcmSource silence;
  silence.id = 1;
  silence.frequency = 0;
  silence.endMs = 3000;
  zqr::PcmSource beep;
  beep.id = 2;
  beep.frequency = 1000;
  beep.startMs = 1600;
  beep.endMs = 1800;
  sc.pcm = {silence, beep};
  zqr::VideoSource camera;
  camera.red = camera.green = camera.blue = 0;
  camera.endMs = 3000;
  camera.flashes = {{1600, 1800}};
  sc.video.push_back(camera);

  const Decoded d = transcode(sc);
  ASSERT_EQ(d.sampleRate, 48000);
  double flash = -1;
  for (const Picture& p : d.pictures) {
    if (yuvAt(p, 160, 120)[0] > 200) {
      flash = p.seconds;
      break;
    }
  }
  double sound = -1;
  for (size_t i = 0; i < d.left.size(); ++i) {
    if (std::fabs(d.left[i]) > 0.1f) {
      sound = static_cast<double>(i) / d.sampleRate;
      break;
    }
  }
  ASSERT_GE(flash, 0) << "no flash in the output";
  ASSERT_GE(sound, 0) << "no beep in the output";
  RecordProperty("flash_s", std::to_string(flash));
  RecordProperty("beep_s", std::to_string(sound));
  EXPECT_NEAR(flash, 1.6, 1.0 / camera.fps);
  EXPECT_NEAR(sound, 1.6, 1.0 / camera.fps);
  EXPECT_NEAR(flash, sound, 1.0 / camera.fps);
}
