// The video unit driven as the dispatch drives it, with camera blocks encoded by the fixture writer;
// its packets are decoded again and the pictures sampled where each camera's cell is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "../../whiteboard/tests/engine_double.h"
#include "transc/annotation_id.h"
#include "transc/video_transcoding.h"
#include "transc/whiteboard_decoder.h"
#include "zqr/scenario.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

struct Yuv {
  int y, u, v;
};

struct Camera {
  uint32_t streamId;
  uint8_t r, g, b;
  uint64_t userId = 1;
  uint8_t type = orvortc::kBlockVideo;
};

struct Output {
  std::mutex lock;
  std::vector<int64_t> pts;
  std::vector<int64_t> durations;
  std::vector<SharedPacket> packets;
};

// All blocks of the cameras (one second at 15 fps), ordered by time stamp.
std::vector<orvortc::RecordingBlock> cameraBlocks(const std::vector<Camera>& cameras, std::vector<Yuv>& colours,
                                                  uint32_t endMs = 1000) {
  std::multimap<uint32_t, orvortc::RecordingBlock> byTime;
  colours.clear();
  for (const Camera& c : cameras) {
    zqr::VideoSource source;
    source.type = c.type;
    source.userId = c.userId;
    source.streamId = c.streamId;
    source.red = c.r;
    source.green = c.g;
    source.blue = c.b;
    source.endMs = endMs;
    zqr::EncodedVideo encoded;
    EXPECT_TRUE(zqr::encodeVideo(source, encoded));
    const zqr::Bytes& picture = encoded.pictures.front();
    const int w = source.width, h = source.height;
    colours.push_back({picture[(h / 2) * w + w / 2], picture[w * h + (h / 4) * (w / 2) + w / 4],
                       picture[w * h * 5 / 4 + (h / 4) * (w / 2) + w / 4]});
    for (const auto& [ts, unit] : encoded.accessUnits) {
      orvortc::RecordingBlock block;
      block.type = c.type;
      block.timestamp = ts;
      block.userId = c.userId;
      block.streamId = c.streamId;
      block.payload = {0, 0, 0, 1};
      block.payload.insert(block.payload.end(), unit.begin(), unit.end());
      byTime.emplace(ts, std::move(block));
    }
  }
  std::vector<orvortc::RecordingBlock> out;
  for (auto& [ts, block] : byTime) out.push_back(std::move(block));
  return out;
}

// The last picture the packets decode to.
std::shared_ptr<AVFrame> lastPicture(const std::vector<SharedPacket>& packets, const AVCodecContext* encoder) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // The encoder writes its parameter sets into the stream header (the MP4's codec data).
  if (encoder && encoder->extradata_size > 0) {
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(encoder->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, encoder->extradata, encoder->extradata_size);
    ctx->extradata_size = encoder->extradata_size;
  }
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  std::shared_ptr<AVFrame> last(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      av_frame_unref(last.get());
      av_frame_move_ref(last.get(), frame);
    }
  };
  for (const auto& p : packets) {
    avcodec_send_packet(ctx, p.get());
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return last;
}

Yuv at(const AVFrame& f, int x, int y) {
  return {f.data[0][y * f.linesize[0] + x], f.data[1][(y / 2) * f.linesize[1] + x / 2],
          f.data[2][(y / 2) * f.linesize[2] + x / 2]};
}

void expectColour(const AVFrame& f, int x, int y, const Yuv& want, const std::string& what) {
  const Yuv got = at(f, x, y);
  EXPECT_NEAR(got.y, want.y, 6) << what << " at " << x << "," << y;
  EXPECT_NEAR(got.u, want.u, 6) << what << " at " << x << "," << y;
  EXPECT_NEAR(got.v, want.v, 6) << what << " at " << x << "," << y;
}

class VideoUnitTest : public ::testing::Test {
 protected:
  void open(int width = 1280, int height = 720, int32_t startTs = 0) {
    ASSERT_TRUE(unit.init({width, height}));
    unit.setStartTimestamp(startTs);
    unit.start([this](std::vector<SharedPacket>&& packets, bool) {
      std::lock_guard<std::mutex> lock(out.lock);
      for (auto& p : packets) {
        out.pts.push_back(p->pts);
        out.durations.push_back(p->duration);
        out.packets.push_back(p);
      }
    });
  }
  void finish() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    unit.flush([&] {
      std::lock_guard<std::mutex> l(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return done; }));
  }
  void TearDown() override {
    unit.stop();
    unit.stopWorkers();
    unit.release();
  }
  ktc::VideoTranscoding unit;
  Output out;
};

}  // namespace

TEST_F(VideoUnitTest, GalleryAndInParallelPutEachCameraInItsCell) {
  struct Row {
    int layout;  // the layout event before the blocks; -1 none
    std::vector<Camera> cameras;
    std::vector<std::pair<int, int>> centres;  // where camera i must show
  };
  const std::vector<Row> rows = {
      {-1, {{0, 255, 0, 0}, {1, 0, 255, 0}}, {{320, 360}, {960, 360}}},
      {-1, {{0, 255, 0, 0}, {1, 0, 255, 0}, {2, 0, 0, 255}}, {{320, 180}, {960, 180}, {320, 540}}},
      // In-parallel: the first camera fills the main cell, the others the strip on the right.
      {2, {{0, 255, 0, 0}, {1, 0, 255, 0}, {2, 0, 0, 255}}, {{512, 360}, {1152, 90}, {1152, 270}}},
      // Float: the first camera is the whole canvas, the second a small cell at the bottom right.
      {1, {{0, 255, 0, 0}, {1, 0, 0, 255}}, {{640, 200}, {170, 627}}},
  };
  for (const Row& row : rows) {
    ktc::VideoTranscoding& u = unit;
    open();
    if (row.layout >= 0) u.onRecordingLayoutUpdated(row.layout);
    std::vector<Yuv> colours;
    // A third of a second (five pictures a camera) puts each in its cell as well as a second.
    for (const auto& block : cameraBlocks(row.cameras, colours, 333)) u.handleBlock(block);
    finish();
    std::shared_ptr<AVFrame> picture;
    {
      std::lock_guard<std::mutex> lock(out.lock);
      ASSERT_FALSE(out.packets.empty());
      picture = lastPicture(out.packets, unit.getEncoderContext());
    }
    ASSERT_EQ(picture->width, 1280) << "layout " << row.layout;
    ASSERT_EQ(picture->height, 720);
    for (size_t i = 0; i < row.cameras.size(); ++i) {
      expectColour(*picture, row.centres[i].first, row.centres[i].second, colours[i],
                   "layout " + std::to_string(row.layout) + " camera " + std::to_string(i));
    }
    u.stop();
    u.stopWorkers();
    u.release();
    std::lock_guard<std::mutex> lock(out.lock);
    out.pts.clear();
    out.durations.clear();
    out.packets.clear();
  }
}

TEST_F(VideoUnitTest, MainUserAndShareTakeCellZero) {
  // mainUser 0: the share fills cell 0 of the gallery; a main user's camera takes it instead.
  for (uint64_t main : {uint64_t{0}, uint64_t{2}}) {
    open();
    if (main) unit.onSpeakerUpdated(main);
    std::vector<Yuv> colours;
    const std::vector<Camera> cameras = {{0, 255, 0, 0, 1, orvortc::kBlockScreen}, {0, 0, 0, 255, 2}};
    for (const auto& block : cameraBlocks(cameras, colours, 333)) unit.handleBlock(block);
    finish();
    std::shared_ptr<AVFrame> picture;
    {
      std::lock_guard<std::mutex> lock(out.lock);
      picture = lastPicture(out.packets, unit.getEncoderContext());
      out.packets.clear();
      out.pts.clear();
    }
    ASSERT_EQ(picture->width, 1280);
    expectColour(*picture, 320, 360, colours[main ? 1 : 0], "cell 0, main " + std::to_string(main));
    expectColour(*picture, 960, 360, colours[main ? 0 : 1], "cell 1, main " + std::to_string(main));
    unit.stop();
    unit.stopWorkers();
    unit.release();
  }
}

TEST_F(VideoUnitTest, TimesFollowTheRecording) {
  std::vector<Yuv> colours;
  auto blocks = cameraBlocks({{0, 255, 0, 0}}, colours);
  ASSERT_GE(blocks.size(), 10u);
  // Picture k at 1000 + 66 k, a duplicate time stamp after the third, a pause 10 s -> 25 s.
  const int32_t start = 960;
  open(1280, 720, start);
  for (size_t k = 0; k < 4; ++k) {
    blocks[k].timestamp = 1000 + 66 * static_cast<uint32_t>(k);
    unit.handleBlock(blocks[k]);
  }
  blocks[4].timestamp = blocks[3].timestamp;  // same time stamp: its pass emits nothing
  unit.handleBlock(blocks[4]);
  unit.onResumed(5000);  // no pause in force: changes nothing
  blocks[5].timestamp = 1000 + 66 * 4;
  unit.handleBlock(blocks[5]);
  blocks[6].timestamp = 10000;
  unit.handleBlock(blocks[6]);
  unit.onPaused(10000);
  unit.onPaused(12000);  // a second pause keeps the first start
  unit.onResumed(25000);
  blocks[7].timestamp = 25066;
  unit.handleBlock(blocks[7]);
  blocks[8].timestamp = 25132;
  unit.handleBlock(blocks[8]);
  finish();
  std::lock_guard<std::mutex> lock(out.lock);
  const int64_t first = (1000 - start) * 90;
  // 1000, 1066, 1132 and 1198 in 66 ms steps; the duplicate 1198 emits nothing (step 0); 1264
  // follows 66 ms later although a lone resume came between; the pause's own pass emits 10000;
  // 25066 comes 66 ms after it, the 15 s pause taken off once; the last picture, 25132, is shown
  // by the flush.
  const std::vector<int64_t> expected = {first,
                                         first + 5940,
                                         first + 2 * 5940,
                                         first + 3 * 5940,
                                         first + 4 * 5940,
                                         first + 4 * 5940 + (10000 - 1264) * 90,
                                         first + 4 * 5940 + (10000 - 1264) * 90 + 5940,
                                         first + 4 * 5940 + (10000 - 1264) * 90 + 2 * 5940};
  EXPECT_EQ(out.pts, expected);
  ASSERT_EQ(out.durations.size(), out.pts.size());
  for (size_t i = 1; i < out.pts.size(); ++i) EXPECT_EQ(out.durations[i], out.pts[i] - out.pts[i - 1]) << i;
  EXPECT_GT(out.durations[0], 0);
}

TEST_F(VideoUnitTest, BitRateByCanvasSize) {
  const std::vector<std::tuple<int, int, int, int, int64_t>> rows = {
      {0, 0, 1280, 720, 1800000},       {1920, 1080, 1920, 1080, 2800000}, {1080, 1920, 1080, 1920, 2800000},
      {960, 540, 960, 540, 1500000},    {320, 240, 320, 240, 900000},      {200, 200, 200, 200, 300000},
      {0, 480, 1280, 480, 900000},
  };
  for (const auto& [w, h, outW, outH, rate] : rows) {
    ktc::VideoTranscoding u;
    ASSERT_TRUE(u.init({w, h}));
    AVCodecContext* ctx = u.getEncoderContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->width, outW);
    EXPECT_EQ(ctx->height, outH);
    EXPECT_EQ(ctx->bit_rate, rate) << w << "x" << h;
  }
}

// A canvas is bounded by the largest picture of H.264 level 5.2 (36,864 macroblocks: 4096 x 2304,
// or 2304 x 4096) and by the encoder's longest side (16384); a recording header naming a larger one
// is refused before any picture or encoder of that size is made.
TEST_F(VideoUnitTest, CanvasesPastTheLargestPictureAreRefused) {
  const struct {
    int width, height;
    bool opens;
  } rows[] = {
      {3840, 2160, true}, {4096, 2304, true}, {2304, 4096, true}, {16384, 16, true},
      {4096, 2320, false}, {4112, 2304, false}, {8192, 8192, false}, {16386, 2, false}, {2, 16386, false},
      {65534, 2, false},
  };
  for (const auto& r : rows) {
    ktc::VideoTranscoding u;
    EXPECT_EQ(u.init({r.width, r.height}), r.opens) << r.width << "x" << r.height;
    EXPECT_EQ(u.getEncoderContext() != nullptr, r.opens) << r.width << "x" << r.height;
  }
}

// A canvas of any size is encoded: an odd side gets one more column or row of the background, and
// the camera still fills its cell (the picture is not scaled to the even size).
TEST_F(VideoUnitTest, OddCanvasSidesAreEncodedOnePixelLarger) {
  const struct {
    int width, height, encodedWidth, encodedHeight;
  } rows[] = {{1281, 720, 1282, 720}, {1280, 721, 1280, 722}, {641, 361, 642, 362}, {1, 1, 2, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    ktc::VideoTranscoding u;
    ASSERT_TRUE(u.init({r.width, r.height}));
    Output o;
    u.start([&](std::vector<SharedPacket>&& packets, bool) {
      std::lock_guard<std::mutex> lock(o.lock);
      for (auto& p : packets) o.packets.push_back(p);
    });
    std::vector<Yuv> colours;
    auto blocks = cameraBlocks({{0, 0, 255, 0}}, colours, 300);
    for (const auto& block : blocks) u.handleBlock(block);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    u.flush([&] {
      std::lock_guard<std::mutex> l(m);
      done = true;
      cv.notify_all();
    });
    {
      std::unique_lock<std::mutex> l(m);
      ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return done; }));
    }
    std::lock_guard<std::mutex> lock(o.lock);
    ASSERT_FALSE(o.packets.empty());
    auto picture = lastPicture(o.packets, u.getEncoderContext());
    ASSERT_NE(picture->data[0], nullptr);
    EXPECT_EQ(picture->width, r.encodedWidth);
    EXPECT_EQ(picture->height, r.encodedHeight);
    if (r.width > 2) expectColour(*picture, r.width / 2, r.height / 2, colours[0], "camera");
    u.stop();
    u.stopWorkers();
    u.release();
  }
}

TEST_F(VideoUnitTest, RemovalAndMalformedWhiteboardBlocks) {
  open();
  std::vector<Yuv> colours;
  auto blocks = cameraBlocks({{0, 255, 0, 0}, {1, 0, 0, 255}}, colours, 400);
  size_t half = blocks.size() / 2;
  for (size_t i = 0; i < half; ++i) unit.handleBlock(blocks[i]);
  orvortc::RecordingBlock removal;
  removal.type = orvortc::kBlockVideo;
  removal.userId = 1;
  removal.streamId = 1;
  unit.handleBlock(removal);  // empty at time stamp 0: camera 1 is gone
  // A whiteboard block whose id is longer than its payload is dropped before the id is read.
  orvortc::RecordingBlock board;
  board.type = orvortc::kBlockWhiteboard;
  board.timestamp = 5;
  board.boardIdLength = 64;
  board.payload = {'b', 'o'};
  unit.handleBlock(board);
  for (size_t i = half; i < blocks.size(); ++i) {
    if (blocks[i].streamId == 0) unit.handleBlock(blocks[i]);
  }
  finish();
  std::lock_guard<std::mutex> lock(out.lock);
  auto picture = lastPicture(out.packets, unit.getEncoderContext());
  ASSERT_EQ(picture->width, 1280);
  expectColour(*picture, 640, 360, colours[0], "camera 0 alone fills the canvas");
  // Where camera 1 and the first cell of camera 0 were, beside the 4:3 picture, the canvas is black
  // again.
  const Yuv black{0, 128, 128};
  expectColour(*picture, 1200, 360, black, "right of camera 0");
  expectColour(*picture, 80, 360, black, "left of camera 0");
}

TEST_F(VideoUnitTest, QueueBackPressureAndStop) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<size_t> fullAt{0};
  unit.setTestHooks({[&] {
                       std::unique_lock<std::mutex> l(m);
                       cv.wait(l, [&] { return release; });
                     },
                     [&](size_t q) {
                       fullAt = q;
                       std::lock_guard<std::mutex> l(m);
                       cv.notify_all();
                     }});
  open();
  std::vector<Yuv> colours;
  auto blocks = cameraBlocks({{0, 255, 0, 0}}, colours, 3000);
  std::atomic<bool> jobDone{false};
  std::thread job([&] {
    for (const auto& block : blocks) unit.handleBlock(block);
    jobDone = true;
  });
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return fullAt.load() != 0; }));
  }
  EXPECT_EQ(fullAt.load(), 15u);
  EXPECT_FALSE(jobDone.load());
  // A stop releases the encode worker's remaining pictures, so the waiting job thread goes on.
  unit.stop();
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  job.join();
  EXPECT_TRUE(jobDone.load());
}

// A first picture 6.7 hours after the start: its presentation time passes 2^31 without wrapping.
TEST_F(VideoUnitTest, LongStepsDoNotWrap) {
  std::vector<Yuv> colours;
  auto blocks = cameraBlocks({{0, 255, 0, 0}}, colours, 200);
  ASSERT_GE(blocks.size(), 2u);
  open();
  blocks[0].timestamp = 24000000;
  blocks[1].timestamp = 24000066;
  unit.handleBlock(blocks[0]);
  unit.handleBlock(blocks[1]);
  finish();
  std::lock_guard<std::mutex> lock(out.lock);
  EXPECT_EQ(out.pts, (std::vector<int64_t>{int64_t{24000000} * 90, int64_t{24000066} * 90}));
}

// No layout has more than 17 places: the streams past them keep no decoder and no picture, and one
// that comes into view shows its current picture, decoded again from its blocks since its key
// picture.
TEST_F(VideoUnitTest, StreamsOutOfViewKeepNoDecoder) {
  open();
  std::vector<Camera> many;
  for (uint32_t i = 0; i < 200; ++i) many.push_back({i, 200, 40, 40});
  std::vector<Yuv> colours;
  size_t most = 0;
  // One key picture each.
  const auto single = cameraBlocks(many, colours, 67);
  ASSERT_EQ(single.size(), many.size());
  for (const auto& block : single) {
    unit.handleBlock(block);
    most = std::max(most, unit.liveCounts().streamDecoders);
  }
  EXPECT_LE(most, 17u);
  for (uint32_t i = 0; i < 200; ++i) {
    orvortc::RecordingBlock removal;
    removal.type = orvortc::kBlockVideo;
    removal.userId = 1;
    removal.streamId = i;
    unit.handleBlock(removal);
  }
  EXPECT_EQ(unit.liveCounts().streamDecoders, 0u);

  // 18 cameras; once the first two are gone the last is the 16th of a 4 x 4 gallery.
  std::vector<Camera> cameras;
  for (uint32_t i = 0; i < 18; ++i) {
    cameras.push_back({1000 + i, static_cast<uint8_t>(i * 14), static_cast<uint8_t>(255 - i * 14),
                       static_cast<uint8_t>((i % 3) * 120)});
  }
  auto blocks = cameraBlocks(cameras, colours, 333);
  const size_t half = blocks.size() / 2;
  for (size_t i = 0; i < half; ++i) unit.handleBlock(blocks[i]);
  EXPECT_LE(unit.liveCounts().streamDecoders, 17u);
  for (uint32_t id : {1000u, 1001u}) {
    orvortc::RecordingBlock removal;
    removal.type = orvortc::kBlockVideo;
    removal.userId = 1;
    removal.streamId = id;
    unit.handleBlock(removal);
  }
  for (size_t i = half; i < blocks.size(); ++i) {
    if (blocks[i].streamId >= 1002) unit.handleBlock(blocks[i]);
  }
  finish();
  std::lock_guard<std::mutex> lock(out.lock);
  auto picture = lastPicture(out.packets, unit.getEncoderContext());
  ASSERT_EQ(picture->width, 1280);
  for (uint32_t i = 2; i < 18; ++i) {
    const int cell = static_cast<int>(i) - 2;
    expectColour(*picture, 160 + (cell % 4) * 320, 90 + (cell / 4) * 180, colours[i], "camera " + std::to_string(i));
  }
}

// 17 streams whose blocks give no picture take no place: a camera after them still shows, in the
// first cell.
TEST_F(VideoUnitTest, StreamsWithoutAPictureGiveWayInView) {
  open();
  for (uint32_t i = 0; i < 17; ++i) {
    orvortc::RecordingBlock block;
    block.type = orvortc::kBlockVideo;
    block.timestamp = 1 + i;
    block.userId = 1;
    block.streamId = 100 + i;
    block.payload = {0, 0, 0, 1, 0x41, 0x9a, 0x1f, 0xe0, 0x55};  // a slice without parameter sets
    unit.handleBlock(block);
  }
  std::vector<Yuv> colours;
  auto blocks = cameraBlocks({{0, 30, 200, 90}}, colours, 333);
  for (auto& block : blocks) {
    block.timestamp += 100;
    unit.handleBlock(block);
  }
  EXPECT_LE(unit.liveCounts().streamDecoders, 17u);
  finish();
  std::lock_guard<std::mutex> lock(out.lock);
  ASSERT_FALSE(out.packets.empty());
  auto picture = lastPicture(out.packets, unit.getEncoderContext());
  ASSERT_EQ(picture->width, 1280);
  expectColour(*picture, 160, 90, colours[0], "the camera with pictures");
}

namespace {

// The whiteboards' engines are doubles that record what they are told, with the board each is for.
struct BoardEngines {
  static inline std::vector<std::pair<std::string, ktc_test::EngineDouble*>> made;
  static inline int live = 0;
  static inline int most = 0;
  static quira::IQuiraWbEngine* make(const quira::QuiraWbEngineParam* param, quira::QuiraImageMgr*,
                                     quira::IQuiraCourseWare*, quira::IQuiraWbEngineSink*) {
    auto* engine = new ktc_test::EngineDouble();
    made.emplace_back(param->wbId, engine);
    most = std::max(most, ++live);
    return engine;
  }
  static int destroy(quira::IQuiraWbEngine** engine) {
    for (auto& m : made) {
      if (m.second == *engine) m.second = nullptr;
    }
    delete *engine;
    *engine = nullptr;
    --live;
    return 0;
  }
};

class VideoUnitBoardTest : public VideoUnitTest {
 protected:
  void SetUp() override {
    saved = ktc::WhiteboardDecoder::engineFactory();
    ktc::WhiteboardDecoder::engineFactory() = {&BoardEngines::make, &BoardEngines::destroy};
    BoardEngines::made.clear();
    BoardEngines::live = BoardEngines::most = 0;
  }
  void TearDown() override {
    VideoUnitTest::TearDown();
    ktc::WhiteboardDecoder::engineFactory() = saved;
  }
  static orvortc::RecordingBlock board(const std::string& id, const std::string& rest, uint32_t ts, uint8_t render) {
    orvortc::RecordingBlock b;
    b.type = orvortc::kBlockWhiteboard;
    b.timestamp = ts;
    b.boardIdLength = static_cast<uint32_t>(id.size());
    b.renderFlag = render;
    const std::string payload = id + rest;
    b.payload.assign(payload.begin(), payload.end());
    return b;
  }
  ktc::WhiteboardDecoder::EngineFactory saved;
};

}  // namespace

// 100 boards of one short message each, every second one shown: no more engines than a layout
// has places are kept, a board that is not shown gets none, and a board let go gets a new engine
// told all its messages again once it is shown.
TEST_F(VideoUnitBoardTest, EnginesAreBoundedAndABoardLetGoIsToldItsMessagesAgain) {
  open();
  auto name = [](int i) { return "board-" + std::to_string(i); };
  for (int i = 0; i < 100; ++i) unit.handleBlock(board(name(i), "{}", 10 + static_cast<uint32_t>(i), i % 2));
  EXPECT_LE(BoardEngines::most, 17);
  EXPECT_LE(unit.liveCounts().whiteboardDecoders, 17u);
  EXPECT_EQ(static_cast<size_t>(BoardEngines::live), unit.liveCounts().whiteboardDecoders);
  // Once 17 engines are made, a board that is never shown is only kept.
  for (int i = 18; i < 100; i += 2) {
    EXPECT_EQ(std::count_if(BoardEngines::made.begin(), BoardEngines::made.end(),
                            [&](const auto& m) { return m.first == name(i); }),
              0)
        << name(i);
  }
  // Only board-0 is shown from here on; it had an engine first and was let go.
  for (int i = 1; i < 100; i += 2) unit.handleBlock(board(name(i), "", 120, 0));
  EXPECT_NE(std::find_if(BoardEngines::made.begin(), BoardEngines::made.end(),
                         [](const auto& m) { return m.first == "board-0" && m.second == nullptr; }),
            BoardEngines::made.end());
  unit.handleBlock(board("board-0", "{\"b\":1}", 200, 1));
  EXPECT_LE(BoardEngines::most, 17);
  ASSERT_FALSE(BoardEngines::made.empty());
  const auto& [id, engine] = BoardEngines::made.back();
  EXPECT_EQ(id, "board-0");
  ASSERT_NE(engine, nullptr);
  std::vector<std::string> received;
  for (const std::string& call : engine->calls) {
    if (call.rfind("onReceiveWB", 0) == 0) received.push_back(call);
  }
  EXPECT_EQ(received, (std::vector<std::string>{"onReceiveWB 0 {}", "onReceiveWB 0 {\"b\":1}"}));
  finish();
  std::lock_guard<std::mutex> lock(out.lock);
  EXPECT_FALSE(out.packets.empty());
}

// Four boards and 17 annotated cameras in a 16-place gallery: the boards and the first 12 cameras
// get places. An annotation is blended only over a camera that gets a place, so the engines of the
// 16 boards shown suffice and no board is let go and told all its messages again on every pass.
TEST_F(VideoUnitBoardTest, AnnotationsOfCamerasWithoutAPlaceTakeNoEngine) {
  open();
  for (int i = 0; i < 4; ++i) unit.handleBlock(board("board-" + std::to_string(i), "{}", 5, 1));
  std::vector<Camera> cameras;
  for (uint32_t i = 0; i < 17; ++i) cameras.push_back({i, 200, 40, 40});
  std::vector<Yuv> colours;
  const auto blocks = cameraBlocks(cameras, colours, 1000);
  const size_t third = blocks.size() / 3;
  for (size_t i = 0; i < third; ++i) unit.handleBlock(blocks[i]);
  for (uint32_t i = 0; i < 17; ++i) unit.handleBlock(board(makeAnnotationId(1, static_cast<int32_t>(i), false), "{}", 400, 1));
  for (size_t i = third; i < 2 * third; ++i) unit.handleBlock(blocks[i]);
  const size_t made = BoardEngines::made.size();
  for (size_t i = 2 * third; i < blocks.size(); ++i) unit.handleBlock(blocks[i]);
  EXPECT_EQ(BoardEngines::made.size() - made, 0u) << "engines made again over " << blocks.size() - 2 * third
                                                   << " camera blocks";
  EXPECT_LE(BoardEngines::most, 17);
  finish();
  std::lock_guard<std::mutex> lock(out.lock);
  EXPECT_FALSE(out.packets.empty());
}
