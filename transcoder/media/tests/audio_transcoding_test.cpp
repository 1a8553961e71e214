#include "transc/audio_transcoding.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "voz/trace.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

std::mutex g_lock;
std::vector<std::string> g_log;
void capture(int, const char* text) {
  std::lock_guard<std::mutex> l(g_lock);
  g_log.emplace_back(text);
}
int countLines(const std::string& part) {
  std::lock_guard<std::mutex> l(g_lock);
  int n = 0;
  for (auto& line : g_log) n += line.find(part) != std::string::npos;
  return n;
}

SharedFrame floatFrame(int samples, float value) {
  SharedFrame f = makeAudioFrame(48000, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_FLTP, samples);
  for (int p = 0; p < 2; ++p) {
    auto* s = reinterpret_cast<float*>(f->data[p]);
    for (int k = 0; k < samples; ++k) s[k] = value;
  }
  return f;
}

SharedFrame s16Frame(int samples, int16_t value) {
  SharedFrame f = makeAudioFrame(48000, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_S16, samples);
  auto* s = reinterpret_cast<int16_t*>(f->data[0]);
  for (int k = 0; k < samples * 2; ++k) s[k] = value;
  return f;
}

TEST(AudioMixerTest, MixTable) {
  AudioMixer mixer;
  SharedFrame out;
  EXPECT_EQ(mixer.mix({}, out), -1);
  SharedFrame one = floatFrame(960, 0.25f);
  ASSERT_EQ(mixer.mix({one}, out), 0);
  EXPECT_EQ(out, one);  // a single source is handed on as it is

  // Float: the sum, first frame's length (960 + 1024 -> 960).
  ASSERT_EQ(mixer.mix({floatFrame(960, 0.25f), floatFrame(1024, 0.5f)}, out), 0);
  EXPECT_EQ(out->nb_samples, 960);
  EXPECT_FLOAT_EQ(reinterpret_cast<float*>(out->data[1])[959], 0.75f);

  struct Row {
    std::vector<int16_t> inputs;
    int16_t expected;
  } rows[] = {
      {{1000, 3000}, 2000},                    // halved and summed
      {{30000, 30000, 30000}, 32767},          // saturates instead of wrapping
      {{-30000, -30000, -30000}, -32768},
      {{-100, 100}, 0},
  };
  for (const Row& row : rows) {
    std::vector<SharedFrame> batch;
    for (int16_t v : row.inputs) batch.push_back(s16Frame(960, v));
    ASSERT_EQ(mixer.mix(batch, out), 0);
    const auto* s = reinterpret_cast<const int16_t*>(out->data[0]);
    EXPECT_EQ(s[0], row.expected);
    EXPECT_EQ(s[960 * 2 - 1], row.expected);
  }
  SharedFrame other = makeAudioFrame(48000, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_DBL, 10);
  EXPECT_EQ(mixer.mix({other, other}, out), -1);
}

orvortc::RecordingBlock pcm(uint8_t source, uint32_t ts, size_t samples = 960) {
  orvortc::RecordingBlock b;
  b.type = 0;
  b.timestamp = ts;
  b.sourceId = source;
  b.channels = 2;
  b.bytesPerSample = 2;
  b.sampleRate = 48000;
  b.payload.resize(samples * 4);
  auto* s = reinterpret_cast<int16_t*>(b.payload.data());
  for (size_t k = 0; k < samples * 2; ++k) s[k] = static_cast<int16_t>(4000 * std::sin(k * 0.05));
  return b;
}

orvortc::RecordingBlock sourceEnd(uint8_t source) {
  orvortc::RecordingBlock b;
  b.sourceId = source;
  return b;
}

class AudioTranscodingTest : public testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    voz::setTraceFunction(&capture);
    ASSERT_TRUE(unit_.init(orvortc::AudioFormat{}));
    unit_.setPacketCallback([this](std::vector<SharedPacket>&& p) {
      for (auto& x : p) packets_.push_back(x);
    });
  }
  void TearDown() override { voz::setTraceFunction(nullptr); }

  ktc::AudioTranscoding unit_;
  std::vector<SharedPacket> packets_;
};

TEST_F(AudioTranscodingTest, OneSourceQueuesThreeThenOneStepPerBlock) {
  unit_.setStartTimestamp(0);
  for (uint32_t i = 0; i < 3; ++i) unit_.handleBlock(pcm(1, i * 20));
  EXPECT_EQ(unit_.outPts(), 0);
  unit_.handleBlock(pcm(1, 60));
  EXPECT_EQ(unit_.outPts(), 960);
  unit_.handleBlock(pcm(1, 80));
  EXPECT_EQ(unit_.outPts(), 1920);
  bool done = false;
  unit_.flush([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(unit_.outPts(), 5 * 960);
  // 4800 samples: 5 encoder frames (the last one padded) and the encoder's delay packet.
  EXPECT_EQ(packets_.size(), 6u);
  EXPECT_FALSE(unit_.handleBlock([] {
    orvortc::RecordingBlock b;
    b.type = 1;
    return b;
  }()));
}

TEST_F(AudioTranscodingTest, SourceEndDrainsAndAGapMovesTheClock) {
  unit_.setStartTimestamp(0);
  for (uint32_t i = 0; i < 100; ++i) unit_.handleBlock(pcm(1, i * 20));
  unit_.handleBlock(sourceEnd(1));
  EXPECT_EQ(unit_.outPts(), 96000);
  unit_.handleBlock(pcm(1, 5000));
  EXPECT_EQ(unit_.outPts(), 240000);
  EXPECT_EQ(countLines("[transc] syncOutPts, sync out pts to 240000, offset timestamp: 5000, "
                       "diff pts: 144000, this="), 1);
  EXPECT_EQ(countLines("Resample audio info changed"), 2);  // the source came back anew
  // A frame still queued goes out first, then the clock moves to the block's time.
  unit_.handleBlock(pcm(1, 9000));
  EXPECT_EQ(unit_.outPts(), 432000);
}

// Pauses and quiet spells of a source that sends no end block. Each row: 1 s of blocks from 0,
// then its events and 1 s of blocks from `resumeAt`; the output holds 2 s plus the silence that
// a gap which is not a pause keeps.
TEST_F(AudioTranscodingTest, PausesAreTakenOffAndQuietGapsResynchronise) {
  struct Row {
    const char* name;
    bool pause;
    bool audioBeforeResume;  // the first block after the pause comes before the resume event
    uint32_t resumeAt;
    int64_t outPts;
    int syncLines;
  } rows[] = {
      {"pause", true, false, 3000, 96000, 0},
      {"pause, audio before the resume", true, true, 3000, 96000, 0},
      {"quiet 2 s without an end block", false, false, 3000, 192000, 1},
      {"80 ms late: no resync", false, false, 1080, 96000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_log.clear();
    ktc::AudioTranscoding unit;
    ASSERT_TRUE(unit.init(orvortc::AudioFormat{}));
    unit.setStartTimestamp(0);
    for (uint32_t i = 0; i < 50; ++i) unit.handleBlock(pcm(1, i * 20));
    if (r.pause) unit.onPaused(1000);
    if (r.audioBeforeResume) unit.handleBlock(pcm(1, r.resumeAt));
    if (r.pause) unit.onResumed(r.resumeAt);
    for (uint32_t i = r.audioBeforeResume ? 1 : 0; i < 50; ++i) unit.handleBlock(pcm(1, r.resumeAt + i * 20));
    unit.flush(nullptr);
    EXPECT_EQ(unit.outPts(), r.outPts);
    EXPECT_EQ(countLines("syncOutPts"), r.syncLines);
  }
}

// A pause told before the output opened (the dispatch hears events before the first media block)
// takes nothing off the output, as the video unit forgets it at its start: a later real gap is
// still filled.
TEST_F(AudioTranscodingTest, APauseBeforeTheStartDoesNotMoveTheClock) {
  ktc::AudioTranscoding unit;
  unit.onPaused(0);
  ASSERT_TRUE(unit.init(orvortc::AudioFormat{}));
  unit.setStartTimestamp(1000);
  for (uint32_t i = 0; i < 50; ++i) unit.handleBlock(pcm(1, 1000 + i * 20));
  unit.handleBlock(sourceEnd(1));
  for (uint32_t i = 0; i < 50; ++i) unit.handleBlock(pcm(1, 3000 + i * 20));
  unit.flush(nullptr);
  EXPECT_EQ(unit.outPts(), 3 * 48000);  // 1 s, the 1 s gap, 1 s
}

// The silence that fills gaps is bounded by what the recording shows: a real 10-minute gap is
// filled, one block claiming hours or weeks (the offset is a signed 32-bit count of
// milliseconds) is a discontinuity past the bound, and neither do many jumps add up past it.
TEST_F(AudioTranscodingTest, GapsAreFilledOnlyAsFarAsTheRecordingShows) {
  constexpr int64_t kRate = 48000;
  const int64_t bound = ktc::AudioTranscoding::kFreeGapMs * kRate / 1000;
  struct Row {
    const char* name;
    std::vector<uint32_t> jumps;  // blocks after 1 s of audio, each followed by 1 s of audio from 1 s on
    bool real;                    // the gap is the recording's own: the second second comes after it
    int64_t minOut, maxOut;
  } rows[] = {
      {"a real 10-minute gap", {600000}, true, 601 * kRate, 601 * kRate + kRate / 10},
      {"one block at 3 h", {3 * 3600 * 1000}, false, 2 * kRate, 4 * kRate + bound},
      {"one block at 24.8 days", {0x7ffffff0u}, false, 2 * kRate, 4 * kRate + bound},
      {"twenty jumps of 10 minutes", {}, false, 2 * kRate, 5 * kRate + bound},
  };
  for (uint32_t k = 1; k <= 20; ++k) rows[3].jumps.push_back(k * 600000);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ktc::AudioTranscoding unit;
    ASSERT_TRUE(unit.init(orvortc::AudioFormat{}));
    size_t packets = 0;
    unit.setPacketCallback([&](std::vector<SharedPacket>&& p) { packets += p.size(); });
    const auto started = std::chrono::steady_clock::now();
    unit.setStartTimestamp(0);
    for (uint32_t i = 0; i < 50; ++i) unit.handleBlock(pcm(1, i * 20));
    for (uint32_t jump : r.jumps) unit.handleBlock(pcm(1, jump));
    const uint32_t from = r.real ? r.jumps.back() + 20 : 1000;
    for (uint32_t i = 0; i < 50; ++i) unit.handleBlock(pcm(1, from + i * 20));
    unit.flush(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty(std::string("seconds ") + r.name, std::to_string(seconds));
    EXPECT_GE(unit.outPts(), r.minOut);
    EXPECT_LE(unit.outPts(), r.maxOut);
    EXPECT_LE(static_cast<int64_t>(packets), r.maxOut / 1024 + 2);
  }
}

// Two minutes of 10 ms blocks at 11,025 and 22,050 Hz, as their sources send them: the audio
// keeps pace with the recording by itself, with no silence put in to catch up, and ends within
// one block of its time.
TEST_F(AudioTranscodingTest, LowRatesKeepPaceWithTheRecording) {
  for (uint32_t rate : {11025u, 22050u}) {
    SCOPED_TRACE(rate);
    g_log.clear();
    ktc::AudioTranscoding unit;
    ASSERT_TRUE(unit.init(orvortc::AudioFormat{}));
    unit.setStartTimestamp(0);
    uint64_t in = 0;
    for (uint32_t i = 0; i < 12000; ++i) {
      const uint64_t upTo = (uint64_t{i} + 1) * rate / 100;
      orvortc::RecordingBlock b = pcm(1, i * 10, static_cast<size_t>(upTo - in));
      b.sampleRate = rate;
      in = upTo;
      unit.handleBlock(b);
    }
    unit.handleBlock(sourceEnd(1));
    unit.flush(nullptr);
    EXPECT_EQ(countLines("syncOutPts"), 0);
    EXPECT_NEAR(static_cast<double>(unit.outPts()), 120.0 * 48000, 480);
  }
}

TEST_F(AudioTranscodingTest, BlockBeforeTheSyncPointChangesNothing) {
  unit_.setStartTimestamp(10000);
  unit_.handleBlock(pcm(1, 9000));
  EXPECT_EQ(unit_.outPts(), 0);
  EXPECT_EQ(countLines("syncOutPts"), 0);
}

TEST_F(AudioTranscodingTest, TwoSourcesAlternatingMixOneOfEach) {
  unit_.setStartTimestamp(0);
  for (uint32_t i = 0; i < 4; ++i) {
    unit_.handleBlock(pcm(1, i * 20));
    unit_.handleBlock(pcm(2, i * 20));
  }
  // A's fourth block forces one step over both queues; B's fourth then finds 2 queued.
  EXPECT_EQ(unit_.outPts(), 960);
  unit_.flush(nullptr);
  EXPECT_EQ(unit_.outPts(), 4 * 960);
}

TEST(AudioPassThroughTest, PacketsKeepTheirTimes) {
  ktc::AudioTranscoding unit;
  orvortc::AudioFormat format;
  format.audioFormat = 1;
  ASSERT_TRUE(unit.init(format));
  orvortc::RecordingBlock b;
  b.payload = {1, 2, 3, 4};
  b.pts = 4096;
  b.duration = 1024;
  EXPECT_TRUE(unit.handleBlock(b));  // no callback: dropped
  std::vector<SharedPacket> got;
  unit.setPacketCallback([&](std::vector<SharedPacket>&& p) { got = p; });
  EXPECT_TRUE(unit.handleBlock(b));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->pts, 4096);
  EXPECT_EQ(got[0]->dts, 4096);
  EXPECT_EQ(got[0]->duration, 1024);
  EXPECT_EQ(got[0]->size, 4);
  EXPECT_EQ(std::memcmp(got[0]->data, b.payload.data(), 4), 0);
  bool done = false;
  unit.flush([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(got.size(), 1u);
}

}  // namespace

