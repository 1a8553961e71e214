#include "jix/ipc/frame_base.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace jix::ipc;

std::size_t putList(uint8_t* at, std::vector<int32_t> values, uint16_t count) {
  std::memcpy(at, &count, 2);
  for (std::size_t i = 0; i < values.size(); ++i) std::memcpy(at + 2 + 4 * i, &values[i], 4);
  return 2 + 4 * values.size();
}

TEST(PackedListTest, ReadsUnalignedListsOneAfterAnother) {
  uint8_t area[64] = {};
  std::size_t pos = 1;  // odd offset: no alignment is assumed
  pos += putList(area + pos, {7, -1}, 2);
  pos += putList(area + pos, {}, 0);
  putList(area + pos, {0x12345678}, 1);

  std::vector<int32_t> a, b, c;
  std::size_t at = 1;
  at += readPackedList(area + at, sizeof(area) - at, a);
  EXPECT_EQ(at, 11u);
  at += readPackedList(area + at, sizeof(area) - at, b);
  EXPECT_EQ(at, 13u);  // a count of 0 uses two bytes
  at += readPackedList(area + at, sizeof(area) - at, c);
  EXPECT_EQ(a, (std::vector<int32_t>{7, -1}));
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c, (std::vector<int32_t>{0x12345678}));
}

TEST(PackedListTest, OversizedCountLeavesEveryListOfTheStartRecordEmpty) {
  Command cmd{};
  cmd.type = kCmdStartShare;
  const uint16_t count = 300;  // 1202 bytes, more than the 912 available
  std::memcpy(cmd.args + 120 - 8, &count, 2);
  StartRecord r;
  readStartRecord(cmd, r);
  for (const auto& l : r.lists) EXPECT_TRUE(l.empty());

  std::vector<int32_t> out;
  EXPECT_EQ(readPackedList(cmd.args, 1, out), 0u);  // fewer than two bytes left
}

TEST(StartRecordTest, RoundTripsAtTheFixedOffsets) {
  StartRecord in;
  in.shareType = 1;
  in.capturerType = 3;
  in.contentType = 2;
  in.backgroundColor = 0x00112233;
  in.animationOff = 1;
  in.noCropping = 1;
  in.fps = 15;
  in.maxWidth = 1920;
  in.maxHeight = 1080;
  in.systemDpi = 144;
  in.displayId = 2;
  in.magThreadMode = 4;
  in.newGdiWindowCapture = 7;  // any non-zero value goes out as 1
  in.sourceX = 10;
  in.sourceHeight = 99;
  in.lists[0] = {11, 12};
  in.lists[5] = {-3};
  auto cmd = std::make_unique<Command>();
  std::memset(cmd.get(), 0xAB, sizeof(Command));
  writeStartRecord(in, *cmd);

  EXPECT_EQ(readField<int32_t>(cmd.get(), 60), 15);
  EXPECT_EQ(readField<int32_t>(cmd.get(), 80), 2);
  EXPECT_EQ(readField<uint8_t>(cmd.get(), 98), 0);
  EXPECT_EQ(readField<uint8_t>(cmd.get(), 99), 1);
  EXPECT_EQ(readField<int32_t>(cmd.get(), 100), 4);
  EXPECT_EQ(readField<int32_t>(cmd.get(), 116), 99);
  EXPECT_EQ(readField<uint16_t>(cmd.get(), 120), 2);
  StartRecord out;
  readStartRecord(*cmd, out);
  EXPECT_EQ(out.fps, 15);
  EXPECT_EQ(out.systemDpi, 144);
  EXPECT_EQ(out.animationOff, 1);
  EXPECT_EQ(out.noCropping, 1);
  EXPECT_EQ(out.newGdiWindowCapture, 1);
  EXPECT_EQ(out.lists[0], (std::vector<int32_t>{11, 12}));
  EXPECT_TRUE(out.lists[1].empty());
  EXPECT_EQ(out.lists[5], (std::vector<int32_t>{-3}));
}

TEST(RectsEventTest, FiftyOneRecordsFillTheAreaAndMoreAreCut) {
  std::vector<RectRecord> recs;
  for (int i = 0; i < 60; ++i) recs.push_back({i, i, i + 1, i + 2, i + 3});
  auto evt = std::make_unique<Event>();
  std::memset(evt.get(), 0xCD, sizeof(Event));
  EXPECT_EQ(writeRectsEvent(*evt, recs), 51);
  EXPECT_EQ(readField<uint16_t>(evt.get(), 8), 51);
  EXPECT_EQ(readField<int32_t>(evt.get(), 10 + 50 * 20 + 16), 53);  // last bottom, bytes 1026..1029
  EXPECT_EQ(reinterpret_cast<uint8_t*>(evt.get())[1030], 0xCD);    // untouched
  EXPECT_EQ(readRectsEvent(*evt).size(), 51u);
  writeField<uint16_t>(evt.get(), 8, 52);
  EXPECT_TRUE(readRectsEvent(*evt).empty());
}

struct FormatCase {
  int type, width, height, stride;
  int s0, s1, s2;
  int64_t size;
  bool known;
  friend void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << "type " << c.type << " " << c.width << "x" << c.height;
  }
};

class FrameFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FrameFormatTest, StridesAndSizes) {
  const FormatCase& c = GetParam();
  jix::FrameFormat f;
  EXPECT_EQ(f.init(c.type, c.width, c.height, c.stride), c.known);
  EXPECT_EQ(f.type, c.type);
  EXPECT_EQ(f.stride[0], c.s0);
  EXPECT_EQ(f.stride[1], c.s1);
  EXPECT_EQ(f.stride[2], c.s2);
  EXPECT_EQ(f.dataSize(), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Types, FrameFormatTest,
    ::testing::Values(FormatCase{1, 10, 2, 0, 30, 0, 0, 60, true},
                      FormatCase{4, 10, 2, 0, 40, 0, 0, 80, true},
                      FormatCase{4, 10, 2, 48, 48, 0, 0, 96, true},
                      FormatCase{8, 1920, 1080, 0, 1920, 960, 960, 3110400, true},
                      // odd sizes keep the last chroma column and row: 1919*1081 + 2*960*541
                      FormatCase{8, 1919, 1081, 0, 1919, 960, 960, 3113159, true},
                      FormatCase{9, 4, 4, 0, 4, 4, 0, 24, true},
                      FormatCase{11, 4, 4, 0, 0, 0, 0, 0, false}));

// A frame record read from the channel carries the peer's fields as they are: the size they
// describe is worked out in 64 bits, whatever the height.
TEST(FrameFormatTest, SizeOfARecordWithTheLargestHeight) {
  jix::FrameFormat f;
  f.type = 8;
  f.width = 2;
  f.height = INT32_MAX;
  f.stride[0] = 2;
  f.stride[1] = f.stride[2] = 1;
  EXPECT_EQ(f.dataSize(), int64_t{2} * INT32_MAX + 2 * (int64_t{INT32_MAX} + 1) / 2);
}

TEST(FrameFormatTest, PlaneCounts) {
  EXPECT_EQ(jix::FrameFormat::planeCount(8), 3);
  EXPECT_EQ(jix::FrameFormat::planeCount(10), 2);
  EXPECT_EQ(jix::FrameFormat::planeCount(4), 1);
  EXPECT_EQ(jix::FrameFormat::planeCount(42), 1);
}

struct Piece {
  uint8_t flags;
  int32_t size;
  std::string text;
};

std::vector<Piece> split(int level, const std::string& prefix, const std::string& line) {
  std::vector<Piece> pieces;
  splitLogLine(level, prefix, line, [&](const std::function<void(LogChunk&)>& fill) {
    LogChunk c{};
    fill(c);
    const int32_t size = readField<int32_t>(&c, 4);
    Piece p{c.bytes[0], size, {}};
    if (p.flags & kChunkFirst) {
      EXPECT_EQ(readField<int32_t>(&c, 8), level);
      p.text.assign(reinterpret_cast<char*>(c.bytes + 12), size - 4);
    } else {
      p.text.assign(reinterpret_cast<char*>(c.bytes + 8), size);
    }
    pieces.push_back(p);
    return true;
  });
  return pieces;
}

struct SplitCase {
  std::size_t total;
  std::vector<std::pair<uint8_t, int32_t>> pieces;  // flags, size field
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.total << " bytes"; }
};

class LogSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LogSplitTest, PiecesAndReassembly) {
  const std::string prefix = "[42:7] ";
  std::string line;
  for (std::size_t i = 0; line.size() + prefix.size() < GetParam().total; ++i)
    line += static_cast<char>('a' + i % 26);
  const auto pieces = split(3, prefix, line);
  ASSERT_EQ(pieces.size(), GetParam().pieces.size());
  LogChunkAssembler assembler;
  std::optional<LogChunkAssembler::Line> got;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].flags, GetParam().pieces[i].first) << i;
    EXPECT_EQ(pieces[i].size, GetParam().pieces[i].second) << i;
    LogChunk c{};
    c.bytes[0] = pieces[i].flags;
    writeField<int32_t>(&c, 4, pieces[i].size);
    if (i == 0) {
      writeField<int32_t>(&c, 8, 3);
      std::memcpy(c.bytes + 12, pieces[i].text.data(), pieces[i].text.size());
    } else {
      std::memcpy(c.bytes + 8, pieces[i].text.data(), pieces[i].text.size());
    }
    got = assembler.feed(c);
    EXPECT_EQ(got.has_value(), i + 1 == pieces.size());
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->level, 3);
  EXPECT_EQ(got->text, prefix + line);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, LogSplitTest,
                         ::testing::Values(SplitCase{499, {{3, 503}}},
                                           SplitCase{500, {{1, 503}, {2, 1}}},
                                           SplitCase{1500, {{1, 503}, {0, 503}, {2, 498}}}));

TEST(LogAssemblerTest, RefusesImpossibleSizes) {
  LogChunkAssembler a;
  LogChunk c{};
  c.bytes[0] = kChunkFirst | kChunkLast;
  writeField<int32_t>(&c, 4, 600);
  EXPECT_FALSE(a.feed(c));
  c.bytes[0] = kChunkLast;
  writeField<int32_t>(&c, 4, -5);
  EXPECT_FALSE(a.feed(c));
}

// A line whose last piece does not come keeps no more than a line's bound; the next line is whole.
TEST(LogAssemblerTest, AnEndlessLineIsKeptToItsBound) {
  {
    LogChunkAssembler a;
    LogChunk c{};
    c.bytes[0] = kChunkFirst;
    writeField<int32_t>(&c, 4, 4 + 10);
    writeField<int32_t>(&c, 8, 2);
    std::memcpy(c.bytes + 12, "0123456789", 10);
    EXPECT_FALSE(a.feed(c));
    LogChunk middle{};
    writeField<int32_t>(&middle, 4, kLaterPieceText);
    std::memset(middle.bytes + 8, 'm', kLaterPieceText);
    for (int i = 0; i < 2000; ++i) ASSERT_FALSE(a.feed(middle));  // a megabyte sent
    LogChunk last{};
    last.bytes[0] = kChunkLast;
    writeField<int32_t>(&last, 4, 4);
    std::memcpy(last.bytes + 8, "tail", 4);
    auto got = a.feed(last);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text.size(), kMaxLogLineBytes);
    EXPECT_EQ(got->text.substr(0, 12), "0123456789mm");
    c.bytes[0] = kChunkFirst | kChunkLast;
    got = a.feed(c);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "0123456789");
  }
}

TEST(IpcIdTest, PartsAreAddedOnlyWhenPresent) {
  EXPECT_EQ(makeIpcId(true, "4242", "7"), "jix_host_4242_7");
  EXPECT_EQ(makeIpcId(false, "100", "3"), "jix_host_ncap_100_3");
  EXPECT_EQ(makeIpcId(true, "", "3"), "jix_host_3");
}

}  // namespace
