#include "transc/recording_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zqr/recording_writer.h"

namespace {

using orvortc::RecordingBlock;
using zqr::Bytes;

std::string tempPath(const std::string& name) {
  return testing::TempDir() + "/reader_" + std::to_string(getpid()) + "_" + name;
}

Bytes header(uint8_t audioFormat) {
  orvortc::RecordingFileHeader h;
  h.canvasWidth = 1280;
  h.canvasHeight = 720;
  h.canvasExtra = 26;
  h.audioFormat = audioFormat;
  Bytes b;
  zqr::appendHeader(b, h);
  return b;
}

Bytes seq(std::size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

struct Step {
  bool result;
  uint8_t type;
  Bytes payload;
  uint64_t consumed;
};

struct Row {
  const char* name;
  uint8_t audioFormat;
  Bytes blocks;  // after the header
  std::vector<Step> steps;
  bool endsInsideBlock;
};

constexpr uint64_t H = 36;

std::vector<Row> rows() {
  std::vector<Row> r;
  r.push_back({"header_only", 0, {}, {{false, 0, {}, H}}, false});
  {
    Bytes b;
    zqr::appendBlock(b, 1, 5, seq(16));
    r.push_back({"video_L16", 0, b, {{true, 1, {}, H + 9 + 16}, {false, 1, {}, H + 9 + 16}}, false});
  }
  {
    Bytes b;
    Bytes body = seq(16);
    body.push_back(0xAB);
    zqr::appendBlock(b, 1, 5, body);
    r.push_back({"video_L17", 0, b, {{true, 1, {0, 0, 0, 1, 0xAB}, H + 9 + 17}}, false});
  }
  {
    Bytes b;
    zqr::appendBlock(b, 0, 5, seq(10));
    r.push_back({"audio_L10_encoded", 1, b, {{false, 0, {}, H + 9}}, false});
    r.push_back({"audio_L10_pcm", 0, b, {{true, 0, {8, 9, 10}, H + 9 + 10}}, false});
  }
  {
    Bytes b;
    zqr::appendBlock(b, 4, 5, {});
    r.push_back({"event_L0", 0, b, {{true, 4, {}, H + 9}}, false});
  }
  {
    Bytes b;
    zqr::appendBlock(b, 9, 5, seq(100));
    zqr::appendBlock(b, 4, 6, {3, 1});
    r.push_back({"type9_inside", 0, b, {{true, 9, {}, H + 109}, {true, 4, {3, 1}, H + 109 + 11}}, false});
  }
  {
    Bytes b;
    zqr::appendRawBlock(b, 9, 5, 100, seq(50));
    r.push_back({"type9_past_end", 0, b, {{false, 9, {}, H + 9}}, false});
  }
  {
    Bytes b;
    zqr::appendBlock(b, 4, 5, {1, 2});
    b.insert(b.end(), {1, 2, 3, 4, 5});
    r.push_back({"stray_bytes", 0, b, {{true, 4, {1, 2}, H + 11}, {false, 4, {}, H + 16}}, true});
  }
  {
    Bytes b;
    zqr::appendBlock(b, 4, 5, {1, 2});
    zqr::appendRawBlock(b, 1, 6, 16 + 100, seq(16 + 50));
    r.push_back({"cut_last_block", 0, b, {{true, 4, {1, 2}, H + 11}, {false, 1, {}, H + 11 + 9 + 66}}, true});
  }
  return r;
}

template <class Reader>
void checkRow(const Row& row, Reader& reader, const std::string& how) {
  SCOPED_TRACE(std::string(row.name) + " via " + how);
  orvortc::RecordingFileHeader h;
  ASSERT_TRUE(reader.readHeader(h));
  EXPECT_EQ(h.canvasWidth, 1280);
  EXPECT_EQ(h.canvasHeight, 720);
  EXPECT_EQ(h.canvasExtra, 26);
  EXPECT_EQ(h.audioFormat, row.audioFormat);
  RecordingBlock block;
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const Step& s = row.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(reader.readBlock(block), s.result);
    if (s.result) {
      EXPECT_EQ(block.type, s.type);
      EXPECT_EQ(block.payload, s.payload);
    }
    EXPECT_EQ(reader.bytesConsumed, s.consumed);
  }
  EXPECT_EQ(reader.stoppedInsideBlock(), row.endsInsideBlock);
}

TEST(RecordingFileTest, EdgeCaseTableThroughFileAndMemory) {
  for (const Row& row : rows()) {
    Bytes file = header(row.audioFormat);
    file.insert(file.end(), row.blocks.begin(), row.blocks.end());
    const std::string path = tempPath(row.name);
    ASSERT_TRUE(zqr::writeFile(path, file));
    orvortc::RecordingInputFile input;
    ASSERT_TRUE(input.open(path, std::ios::binary));
    input.fileSize = static_cast<uint64_t>(input.measureSize());
    EXPECT_EQ(input.fileSize, file.size());
    checkRow(row, input, "file");
    orvortc::RecordingMemoryFile memory;
    memory.openBuffer(file.data(), file.size());
    checkRow(row, memory, "memory");
    std::filesystem::remove(path);
  }
}

TEST(RecordingFileTest, VideoSubHeaderFieldsAndStaleFieldsOfOtherTypes) {
  Bytes file = header(0);
  zqr::appendBlock(file, 2, 77, zqr::videoBody(0x0102030405060708ull, 9, 3, 1, {0x65}, 4, 5));
  zqr::appendBlock(file, 3, 78, zqr::whiteboardBody("board", 1, 0, {'{', '}'}));
  orvortc::RecordingMemoryFile reader;
  reader.openBuffer(file.data(), file.size());
  orvortc::RecordingFileHeader h;
  ASSERT_TRUE(reader.readHeader(h));
  RecordingBlock b;
  ASSERT_TRUE(reader.readBlock(b));
  EXPECT_EQ(b.timestamp, 77u);
  EXPECT_EQ(b.userId, 0x0102030405060708ull);
  EXPECT_EQ(b.streamId, 9u);
  EXPECT_EQ(b.videoByteA, 4);
  EXPECT_EQ(b.videoByteB, 5);
  EXPECT_EQ(b.rotation, 3);
  EXPECT_EQ(b.mirror, 1);
  ASSERT_TRUE(reader.readBlock(b));
  EXPECT_EQ(b.type, 3);
  EXPECT_EQ(b.boardIdLength, 5u);
  EXPECT_EQ(b.visionFlag, 1);
  EXPECT_EQ(b.renderFlag, 0);
  EXPECT_EQ(b.payload, (Bytes{'b', 'o', 'a', 'r', 'd', '{', '}'}));
  EXPECT_EQ(b.userId, 0x0102030405060708ull);  // left from the video block
}

TEST(RecordingFileTest, HugeBodyLengthIsRefusedBeforeThePayloadIsSized) {
  Bytes file = header(0);
  zqr::appendRawBlock(file, 1, 5, 0xFFFFFFF0u, seq(40));
  orvortc::RecordingMemoryFile reader;
  reader.openBuffer(file.data(), file.size());
  orvortc::RecordingFileHeader h;
  ASSERT_TRUE(reader.readHeader(h));
  RecordingBlock b;
  EXPECT_FALSE(reader.readBlock(b));
  EXPECT_LT(b.payload.capacity(), 4096u);
  EXPECT_EQ(reader.bytesConsumed, file.size());  // what a short read would have counted
  EXPECT_TRUE(reader.stoppedInsideBlock());
}

TEST(RecordingFileTest, WrongMagicShortHeaderAndOpenFailure) {
  Bytes bad = header(0);
  bad[0] = 'x';
  orvortc::RecordingMemoryFile reader;
  orvortc::RecordingFileHeader h;
  reader.openBuffer(bad.data(), bad.size());
  EXPECT_FALSE(reader.readHeader(h));
  reader.openBuffer(bad.data(), 35);
  EXPECT_FALSE(reader.readHeader(h));
  EXPECT_EQ(reader.bytesConsumed, 35u);

  orvortc::RecordingInputFile input;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(input.open("/nonexistent/folder/x.zqr", std::ios::binary));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "+++++ RecordingFile::open, could not open file, err=2, file=/nonexistent/folder/x.zqr\n");
}

TEST(RecordingFileTest, WriterRoundTripOfEveryBlockKind) {
  for (uint8_t audioFormat : {0, 1}) {
    SCOPED_TRACE(int{audioFormat});
    Bytes file = header(audioFormat);
    const Bytes audio = audioFormat ? zqr::encodedAudioBody(3, 123456789012ull, 1024, seq(20))
                                    : zqr::pcmAudioBody(3, 2, 2, 44100, seq(20));
    zqr::appendBlock(file, 0, 10, audio);
    zqr::appendBlock(file, 1, 20, zqr::videoBody(42, 7, 1, 0, seq(30)));
    zqr::appendBlock(file, 2, 30, zqr::videoBody(43, 0, 0, 1, seq(31)));
    zqr::appendBlock(file, 3, 40, zqr::whiteboardBody("orvo-annotation-share-42", 0, 1, seq(5)));
    orvortc::SpeakerUpdateEvent speaker;
    speaker.userId = 42;
    zqr::appendBlock(file, 4, 50, zqr::eventBody(speaker));

    orvortc::RecordingMemoryFile r;
    r.openBuffer(file.data(), file.size());
    orvortc::RecordingFileHeader h;
    ASSERT_TRUE(r.readHeader(h));
    RecordingBlock b;
    ASSERT_TRUE(r.readBlock(b));
    EXPECT_EQ(b.sourceId, 3);
    if (audioFormat) {
      EXPECT_EQ(b.pts, 123456789012ull);
      EXPECT_EQ(b.duration, 1024u);
    } else {
      EXPECT_EQ(b.channels, 2);
      EXPECT_EQ(b.bytesPerSample, 2);
      EXPECT_EQ(b.sampleRate, 44100u);
    }
    EXPECT_EQ(b.payload, seq(20));
    for (uint8_t type : {1, 2}) {
      ASSERT_TRUE(r.readBlock(b));
      EXPECT_EQ(b.type, type);
      EXPECT_EQ(b.userId, type == 1 ? 42u : 43u);
      EXPECT_EQ(b.payload.size(), (type == 1 ? 30u : 31u) + 4);
      EXPECT_EQ(Bytes(b.payload.begin(), b.payload.begin() + 4), (Bytes{0, 0, 0, 1}));
    }
    ASSERT_TRUE(r.readBlock(b));
    EXPECT_EQ(b.boardIdLength, 24u);
    EXPECT_EQ(b.renderFlag, 1);
    ASSERT_TRUE(r.readBlock(b));
    EXPECT_EQ(b.timestamp, 50u);
    EXPECT_EQ(b.payload, zqr::eventBody(speaker));
    EXPECT_FALSE(r.readBlock(b));
    EXPECT_FALSE(r.stoppedInsideBlock());
    EXPECT_EQ(r.bytesConsumed, file.size());
    EXPECT_EQ(orvortc::readRecordingBuffer(file.data(), file.size()), 5);
  }
}

}  // namespace
