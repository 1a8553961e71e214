// CRtBitStream: the bit-packed buffer of the reliable UDP datagrams. Bits go most significant
// first within each byte; a multi-byte value goes in its memory order on a little-endian host
// (low byte first). Both peers read this layout, so it must not change by a bit.
//
// Threading: one stream belongs to one thread.
#pragma once

#include <cstdint>

class CRtBitStream {
 public:
  static constexpr int kStackBytes = 256;
  static constexpr int kStackBits = kStackBytes * 8;

  // For writing, with room for aInitialBytes (the inline buffer up to 256 bytes).
  explicit CRtBitStream(int aInitialBytes);
  // Over received bytes, read in place: the caller's buffer must outlive the stream.
  CRtBitStream(const uint8_t* aData, int aLengthBytes);
  // Empty over the inline buffer.
  CRtBitStream();
  ~CRtBitStream();
  CRtBitStream(const CRtBitStream&) = delete;
  CRtBitStream& operator=(const CRtBitStream&) = delete;

  void WriteBits(const uint8_t* aSrc, int aBits, bool aRightAligned = true);
  void Write0();
  void Write1();
  void WriteBytes(const void* aSrc, int aCount);
  void WriteAlignedBytes(const void* aSrc, int aCount);
  void WriteCompressed(const uint8_t* aSrc, int aBits, bool aUnsigned);
  void WriteBitsFromStream(CRtBitStream& aOther, int aBits);
  // Little-endian helpers over the forms above.
  void WriteU16(uint16_t aValue);
  void WriteCompressedU16(uint16_t aValue);
  void WriteU8Bits(uint8_t aValue, int aBits) { WriteBits(&aValue, aBits, true); }

  bool ReadBits(uint8_t* aDst, int aBits, bool aRightAligned = true);
  // The caller checks that a bit remains.
  bool ReadBit();
  bool ReadAlignedBytes(void* aDst, int aCount);
  bool ReadCompressed(uint8_t* aDst, int aBits, bool aUnsigned);
  bool ReadU16(uint16_t& aValue);
  bool ReadCompressedU16(uint16_t& aValue);
  bool ReadU8Bits(uint8_t& aValue, int aBits) { return ReadBits(&aValue, aBits, true); }

  void SetNumberOfBitsAllocated(int aLengthInBits);
  // Empties the stream (keeps its buffer).
  void Reset() {
    m_numberOfBitsUsed = 0;
    m_readOffset = 0;
  }
  void AlignReadToByteBoundary() { m_readOffset = (m_readOffset + 7) & ~7; }

  int GetNumberOfBitsUsed() const { return m_numberOfBitsUsed; }
  int GetNumberOfBytesUsed() const { return (m_numberOfBitsUsed + 7) >> 3; }
  int GetNumberOfBitsAllocated() const { return m_numberOfBitsAllocated; }
  int GetNumberOfUnreadBits() const { return m_numberOfBitsUsed - m_readOffset; }
  int GetReadOffset() const { return m_readOffset; }
  const uint8_t* GetData() const { return m_data; }
  bool IsCopyData() const { return m_copyData; }

 private:
  void AddBitsAndReallocate(int aBits);

  int m_numberOfBitsUsed = 0;
  int m_numberOfBitsAllocated = kStackBits;
  int m_readOffset = 0;
  uint8_t* m_data = nullptr;
  bool m_copyData = true;
  uint8_t m_stackData[kStackBytes];
};
