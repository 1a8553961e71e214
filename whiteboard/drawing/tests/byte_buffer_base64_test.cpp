// The byte buffer (big-endian, fixed size, failures leave cursor and destination) and the lenient
// Base64 decoding the glyph data relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LogCapture.h"
#include "quira/QuiraByteBuffer.h"
#include "quira/QzBase64.h"

namespace quira {
namespace {

std::vector<std::uint8_t> bytesOf(const QuiraByteBuffer& b) {
  return std::vector<std::uint8_t>(b.data_, b.data_ + b.position_);
}

TEST(ByteBuffer, BigEndianRoundTripTable) {
  QuiraByteBuffer b(32);
  ASSERT_TRUE(b.write(std::uint16_t{0x1234}));
  ASSERT_TRUE(b.write(std::uint32_t{0x01020304}));
  ASSERT_TRUE(b.write(std::int8_t{-2}));
  ASSERT_TRUE(b.write(std::int16_t{-3}));
  ASSERT_TRUE(b.write(std::int32_t{-4}));
  ASSERT_TRUE(b.write(std::uint64_t{0x0102030405060708ULL}));
  EXPECT_EQ(bytesOf(b), (std::vector<std::uint8_t>{0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0xFD,
                                                    0xFF, 0xFF, 0xFF, 0xFC, 1, 2, 3, 4, 5, 6, 7, 8}));
  QuiraByteBuffer r(b.data_, b.position_);
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::uint64_t u64 = 0;
  EXPECT_TRUE(r.read(u16) && r.read(u32) && r.read(i8) && r.read(i16) && r.read(i32) && r.read(u64));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_EQ(i8, -2);
  EXPECT_EQ(i16, -3);
  EXPECT_EQ(i32, -4);
  EXPECT_EQ(u64, 0x0102030405060708ULL);
  EXPECT_EQ(r.position_, r.capacity_);
}

TEST(ByteBuffer, FailuresLeaveCursorAndDestination) {
  test::LogCapture log(2);
  QuiraByteBuffer b(6);
  EXPECT_TRUE(b.write(std::uint32_t{7}));
  EXPECT_TRUE(b.write(std::uint16_t{8}));
  EXPECT_FALSE(b.write(std::uint8_t{9}));
  EXPECT_EQ(b.position_, 6u);
  EXPECT_EQ(log.count("QuiraByteBuffer::write buffer full, this = "), 1);

  b.position_ = 3;
  std::uint32_t dest = 0xAABBCCDD;
  EXPECT_FALSE(b.read(dest));
  EXPECT_EQ(dest, 0xAABBCCDDu);  // never partly written
  EXPECT_EQ(b.position_, 3u);
  EXPECT_EQ(log.count("QuiraByteBuffer::read buffer full"), 1);
  // A length that would wrap the cursor arithmetic is still refused.
  std::uint8_t one = 0x5A;
  EXPECT_FALSE(b.read(&one, 0xFFFFFFFFu));
  EXPECT_FALSE(b.write(&one, 0xFFFFFFFFu));
  EXPECT_EQ(one, 0x5A);
  EXPECT_EQ(b.position_, 3u);

  EXPECT_FALSE(b.read(nullptr, 1));
  EXPECT_EQ(log.count("QuiraByteBuffer::read invalid param data, this = "), 1);
  EXPECT_EQ(b.position_, 3u);
}

TEST(ByteBuffer, ResetOwnedAndBorrowed) {
  std::uint8_t block[4] = {1, 2, 3, 4};
  QuiraByteBuffer borrowed(block, 4);
  ASSERT_TRUE(borrowed.write(std::uint16_t{0}));
  EXPECT_FALSE(borrowed.reset(2));
  EXPECT_EQ(borrowed.position_, 2u);
  EXPECT_EQ(borrowed.data_, block);

  QuiraByteBuffer owned(4);
  std::uint8_t* const first = owned.data_;
  ASSERT_TRUE(owned.write(std::uint16_t{0}));
  EXPECT_TRUE(owned.reset(3));  // fits: same block, rewound
  EXPECT_EQ(owned.data_, first);
  EXPECT_EQ(owned.position_, 0u);
  EXPECT_EQ(owned.capacity_, 4u);
  EXPECT_TRUE(owned.reset(10));
  EXPECT_EQ(owned.capacity_, 10u);
  EXPECT_TRUE(owned.write(std::uint64_t{1}) && owned.write(std::uint16_t{2}));
  EXPECT_FALSE(owned.write(std::uint8_t{3}));
}

TEST(Base64, LineBreakCountsAsValue255) {
  // "Zm\n9": p=25, q=38, r=255, s=61, each output kept to its low 8 bits.
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(Base64Decode("Zm\n9", 4, bytes), 3u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x66, 0x7F, 0xFD}));
  // Only the given length is read; "=" inside the text counts as 0.
  EXPECT_EQ(Base64Decode("Zg==Zg==", 4, bytes), 1u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'f'}));
  EXPECT_EQ(Base64Decode("Z=Zg", 4, bytes), 3u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x64, 0x06, 0x60}));
}

}  // namespace
}  // namespace quira
