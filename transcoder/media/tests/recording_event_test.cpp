#include "transc/recording_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transc/event_handling.h"
#include "voz/trace.h"

namespace {

using orvortc::ByteBufferWriter;
using orvortc::ByteReader;
using orvortc::ByteVectorWriter;
using Bytes = std::vector<uint8_t>;

TEST(RecordingEventTest, EveryClassRoundTripsAndSizeIsTheBytesWritten) {
  orvortc::LayoutUpdateEvent layout;
  layout.mode = 3;
  orvortc::AslUpdateEvent asl;
  asl.userIds = {1, 0x0102030405060708ull, UINT64_MAX};
  orvortc::AslUpdateEvent emptyAsl;
  orvortc::PauseResumeEvent pause;
  pause.paused = true;
  orvortc::SpeakerUpdateEvent speaker;
  speaker.userId = 0xCAFEull;
  orvortc::AudioFormatUpdateEvent format;
  format.format = {1, 1, 2, 16000, -3};
  const orvortc::RecordingEvent* events[] = {&layout, &asl, &emptyAsl, &pause, &speaker, &format};
  for (const orvortc::RecordingEvent* e : events) {
    SCOPED_TRACE(int{e->type()});
    ByteVectorWriter vw;
    EXPECT_TRUE(e->serialize(vw));
    EXPECT_EQ(vw.data().size(), e->size());
    EXPECT_EQ(vw.data()[0], e->type());
    Bytes buffer(e->size());
    ByteBufferWriter bw(buffer.data(), buffer.size());
    EXPECT_TRUE(e->serialize(bw));
    EXPECT_EQ(bw.length(), e->size());
    EXPECT_EQ(buffer, vw.data());

    ByteReader reader(vw.data().data() + 1, vw.data().size() - 1);
    std::unique_ptr<orvortc::RecordingEvent> back;
    switch (e->type()) {
      case 1: back = std::make_unique<orvortc::LayoutUpdateEvent>(); break;
      case 2: back = std::make_unique<orvortc::AslUpdateEvent>(); break;
      case 3: back = std::make_unique<orvortc::PauseResumeEvent>(); break;
      case 4: back = std::make_unique<orvortc::SpeakerUpdateEvent>(); break;
      default: back = std::make_unique<orvortc::AudioFormatUpdateEvent>(); break;
    }
    ASSERT_TRUE(back->parse(reader));
    ByteVectorWriter again;
    back->serialize(again);
    EXPECT_EQ(again.data(), vw.data());
  }
  EXPECT_EQ(format.size(), 12u);
  EXPECT_EQ(asl.size(), 25u);
}

TEST(RecordingEventTest, ShortBufferWritesWhatFitsBeforeTheFirstShortage) {
  orvortc::SpeakerUpdateEvent speaker;
  speaker.userId = 0x1122334455667788ull;
  Bytes exact(9);
  ByteBufferWriter fits(exact.data(), exact.size());
  EXPECT_TRUE(speaker.serialize(fits));
  EXPECT_EQ(exact, (Bytes{4, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  Bytes shortBuf(8, 0xEE);
  ByteBufferWriter shortWriter(shortBuf.data(), shortBuf.size());
  EXPECT_FALSE(speaker.serialize(shortWriter));
  EXPECT_EQ(shortWriter.length(), 1u);
  EXPECT_EQ(shortBuf[0], 4);
  EXPECT_EQ(shortBuf[1], 0xEE);
  // Once false, a writer stays false, also for values that would fit.
  EXPECT_FALSE(shortWriter.writeU8(1));
  EXPECT_EQ(shortWriter.length(), 1u);
}

// Records what the event handling hands the video unit.
struct VideoUnitDouble {
  std::vector<std::string> calls;
  void onRecordingLayoutUpdated(int mode) { calls.push_back("layout " + std::to_string(mode)); }
  void onActiveSpeakersUpdated(std::vector<uint64_t>&& ids) {
    std::string s = "speakers";
    for (uint64_t id : ids) s += " " + std::to_string(id);
    calls.push_back(s);
  }
  void onPaused(uint32_t ts) { calls.push_back("paused " + std::to_string(ts)); }
  void onResumed(uint32_t ts) { calls.push_back("resumed " + std::to_string(ts)); }
  void onSpeakerUpdated(uint64_t id) { calls.push_back("speaker " + std::to_string(id)); }
};

std::mutex g_lock;
std::vector<std::string> g_lines;
void capture(int, const char* text) {
  std::lock_guard<std::mutex> l(g_lock);
  g_lines.emplace_back(text);
}

Bytes u64(uint64_t v) {
  Bytes b;
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  return b;
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RecordingEventTest, PayloadTableAgainstAVideoUnitDouble) {
  struct Row {
    const char* name;
    Bytes payload;
    std::vector<std::string> calls;
    std::string line;  // the INFO line, or empty
    bool formatChanged;
  };
  const Row rows[] = {
      {"empty", {}, {}, "", false},
      {"layout_alone", {1}, {}, "", false},
      {"layout_3", {1, 3}, {"layout 3"}, "[transc] MediaTranscoding::handleEventBlock, layout=3", false},
      {"speakers_empty", {2}, {"speakers"}, "", false},
      {"speakers_one", cat({2}, u64(1001)), {"speakers 1001"}, "", false},
      {"speakers_nine_bytes", cat(cat({2}, u64(1001)), {7}), {}, "", false},
      {"resume", {3, 0}, {"resumed 500"}, "[transc] MediaTranscoding::handleEventBlock, paused=0", false},
      {"pause", {3, 5}, {"paused 500"}, "[transc] MediaTranscoding::handleEventBlock, paused=1", false},
      {"pause_alone", {3}, {}, "", false},
      {"speaker_7", {4, 1, 2, 3, 4, 5, 6, 7}, {}, "", false},
      {"speaker_8", cat({4}, u64(77)), {"speaker 77"}, "", false},
      {"speaker_12", cat(cat({4}, u64(78)), {9, 9, 9, 9}), {"speaker 78"}, "", false},
      {"audio_format", {5, 1, 2, 2, 0, 0, 0xBB, 0x80, 0, 0, 0, 8}, {},
       "[transc] MediaTranscoding::handleEventBlock, audioFormat=1", true},
      {"audio_format_44100", {5, 0, 2, 2, 0, 0, 0xAC, 0x44, 0, 0, 0, 8}, {},
       "[transc] MediaTranscoding::handleEventBlock, audioFormat=0", true},
      {"audio_format_mono", {5, 0, 1, 2, 0, 0, 0xBB, 0x80, 0, 0, 0, 8}, {},
       "[transc] MediaTranscoding::handleEventBlock, unsupported audio format, channels=1, "
       "sampleRate=48000, sampleFormat=8", false},
      {"audio_format_s16", {5, 0, 2, 2, 0, 0, 0xBB, 0x80, 0, 0, 0, 1}, {},
       "[transc] MediaTranscoding::handleEventBlock, unsupported audio format, channels=2, "
       "sampleRate=48000, sampleFormat=1", false},
      {"audio_format_rate_12345", {5, 0, 2, 2, 0, 0, 0x30, 0x39, 0, 0, 0, 8}, {},
       "[transc] MediaTranscoding::handleEventBlock, unsupported audio format, channels=2, "
       "sampleRate=12345, sampleFormat=8", false},
      {"audio_format_short", {5, 1, 2, 2, 0, 0, 0xBB, 0x80, 0, 0, 0}, {}, "", false},
      {"unknown", {9, 1, 2}, {}, "[transc] MediaTranscoding::handleEventBlock, unknown event: 9", false},
  };
  voz::setTraceFunction(&capture);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_lines.clear();
    VideoUnitDouble video;
    orvortc::AudioFormat format;
    orvortc::RecordingBlock block;
    block.type = orvortc::kBlockEvent;
    block.timestamp = 500;
    block.payload = r.payload;
    orvortc::handleEventBlock(block, format, video);
    EXPECT_EQ(video.calls, r.calls);
    if (r.line.empty()) {
      EXPECT_TRUE(g_lines.empty());
    } else {
      EXPECT_EQ(g_lines, std::vector<std::string>{r.line});
    }
    if (r.formatChanged && r.payload[1] == 0) {
      EXPECT_EQ(format, (orvortc::AudioFormat{0, 2, 2, 44100, 8}));
    } else if (r.formatChanged) {
      EXPECT_EQ(format, (orvortc::AudioFormat{1, 2, 2, 48000, 8}));
    } else {
      EXPECT_EQ(format, orvortc::AudioFormat{});
    }
  }
  voz::setTraceFunction(nullptr);
}

}  // namespace
