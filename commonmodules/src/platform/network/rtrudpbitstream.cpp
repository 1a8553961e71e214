#include "rtrudpbitstream.h"

#include <cstdlib>
#include <cstring>

#include "rtlog.h"

CRtBitStream::CRtBitStream(int aInitialBytes) {
  if (aInitialBytes > kStackBytes) {
    m_data = static_cast<uint8_t*>(malloc(static_cast<size_t>(aInitialBytes)));
    if (!m_data) RT_ASSERT_LOG_("data");
    m_numberOfBitsAllocated = aInitialBytes * 8;
  } else {
    m_data = m_stackData;
  }
}

CRtBitStream::CRtBitStream(const uint8_t* aData, int aLengthBytes)
    : m_numberOfBitsUsed(aLengthBytes * 8),
      m_numberOfBitsAllocated(aLengthBytes * 8),
      m_data(const_cast<uint8_t*>(aData)),
      m_copyData(false) {}

CRtBitStream::CRtBitStream() : m_data(m_stackData) {}

CRtBitStream::~CRtBitStream() {
  if (m_copyData && m_numberOfBitsAllocated > kStackBits) free(m_data);
}

void CRtBitStream::AddBitsAndReallocate(int aBits) {
  int needed = aBits + m_numberOfBitsUsed;
  if (m_copyData && needed > 0 && ((m_numberOfBitsAllocated - 1) >> 3) >= ((needed - 1) >> 3)) return;
  if (!m_copyData) {
    // A stream over borrowed bytes gets its own buffer before it is written to.
    int bits = needed * 2 > kStackBits ? needed * 2 : kStackBits;
    uint8_t* buf = bits > kStackBits ? static_cast<uint8_t*>(malloc(static_cast<size_t>((bits + 7) >> 3))) : m_stackData;
    if (m_numberOfBitsUsed) memmove(buf, m_data, static_cast<size_t>((m_numberOfBitsUsed + 7) >> 3));
    m_data = buf;
    m_numberOfBitsAllocated = bits;
    m_copyData = true;
    return;
  }
  int bits = needed * 2;
  int bytes = (bits + 7) >> 3;
  if (m_data == m_stackData) {
    if (bytes > kStackBytes) {
      uint8_t* buf = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
      memcpy(buf, m_stackData, static_cast<size_t>(kStackBytes));
      m_data = buf;
    }
  } else {
    m_data = static_cast<uint8_t*>(realloc(m_data, static_cast<size_t>(bytes)));
  }
  if (!m_data) RT_ASSERT_LOG_("data");
  if (bits > m_numberOfBitsAllocated) m_numberOfBitsAllocated = bits;
}

void CRtBitStream::WriteBits(const uint8_t* aSrc, int aBits, bool aRightAligned) {
  if (aBits <= 0) return;
  AddBitsAndReallocate(aBits);
  int offset = m_numberOfBitsUsed & 7;
  if (offset == 0 && (aBits & 7) == 0) {
    memcpy(m_data + (m_numberOfBitsUsed >> 3), aSrc, static_cast<size_t>(aBits >> 3));
    m_numberOfBitsUsed += aBits;
    return;
  }
  int remaining = aBits;
  int index = 0;
  while (remaining > 0) {
    uint8_t b = aSrc[index++];
    int chunk = remaining < 8 ? remaining : 8;
    if (remaining < 8 && aRightAligned) b = static_cast<uint8_t>(b << (8 - remaining));
    if (remaining < 8) b = static_cast<uint8_t>(b & (0xFF << (8 - remaining)));
    int pos = m_numberOfBitsUsed >> 3;
    if (offset == 0) {
      m_data[pos] = b;  // a write that starts a byte assigns all of it
    } else {
      m_data[pos] = static_cast<uint8_t>(m_data[pos] | (b >> offset));
      if (chunk > 8 - offset) m_data[pos + 1] = static_cast<uint8_t>(b << (8 - offset));
    }
    m_numberOfBitsUsed += chunk;
    offset = m_numberOfBitsUsed & 7;
    remaining -= chunk;
  }
}

void CRtBitStream::Write0() {
  uint8_t z = 0;
  WriteBits(&z, 1, true);
}

void CRtBitStream::Write1() {
  uint8_t o = 1;
  WriteBits(&o, 1, true);
}

void CRtBitStream::WriteBytes(const void* aSrc, int aCount) {
  if (aCount <= 0) return;
  if ((m_numberOfBitsUsed & 7) == 0) {
    AddBitsAndReallocate(aCount * 8);
    memcpy(m_data + (m_numberOfBitsUsed >> 3), aSrc, static_cast<size_t>(aCount));
    m_numberOfBitsUsed += aCount * 8;
  } else {
    WriteBits(static_cast<const uint8_t*>(aSrc), aCount * 8, true);
  }
}

void CRtBitStream::WriteAlignedBytes(const void* aSrc, int aCount) {
  int aligned = (m_numberOfBitsUsed + 7) & ~7;
  if (aligned != m_numberOfBitsUsed) {
    AddBitsAndReallocate(aligned - m_numberOfBitsUsed);
    m_numberOfBitsUsed = aligned;
  }
  WriteBytes(aSrc, aCount);
}

void CRtBitStream::WriteCompressed(const uint8_t* aSrc, int aBits, bool aUnsigned) {
  const uint8_t match = aUnsigned ? 0x00 : 0xFF;
  for (int i = aBits / 8 - 1; i > 0; --i) {
    if (aSrc[i] == match) {
      Write1();
    } else {
      Write0();
      WriteBits(aSrc, (i + 1) * 8, true);
      return;
    }
  }
  bool nibble = aUnsigned ? (aSrc[0] & 0xF0) == 0x00 : (aSrc[0] & 0xF0) == 0xF0;
  if (nibble) {
    Write1();
    WriteBits(aSrc, 4, true);
  } else {
    Write0();
    WriteBits(aSrc, 8, true);
  }
}

void CRtBitStream::WriteBitsFromStream(CRtBitStream& aOther, int aBits) {
  if ((aOther.m_readOffset & 7) == 0 && (m_numberOfBitsUsed & 7) == 0) {
    int avail = aOther.GetNumberOfUnreadBits();
    int bytes = (aBits < avail ? aBits : avail) >> 3;
    if (bytes > 0) {
      WriteBytes(aOther.m_data + (aOther.m_readOffset >> 3), bytes);
      aOther.m_readOffset += bytes * 8;
      aBits -= bytes * 8;
    }
  }
  while (aBits-- > 0 && aOther.GetNumberOfUnreadBits() > 0) {
    if (aOther.ReadBit()) Write1();
    else Write0();
  }
}

void CRtBitStream::WriteU16(uint16_t aValue) {
  uint8_t b[2] = {static_cast<uint8_t>(aValue & 0xFF), static_cast<uint8_t>(aValue >> 8)};
  WriteBits(b, 16, true);
}

void CRtBitStream::WriteCompressedU16(uint16_t aValue) {
  uint8_t b[2] = {static_cast<uint8_t>(aValue & 0xFF), static_cast<uint8_t>(aValue >> 8)};
  WriteCompressed(b, 16, true);
}

bool CRtBitStream::ReadBits(uint8_t* aDst, int aBits, bool aRightAligned) {
  if (aBits <= 0 || aBits > GetNumberOfUnreadBits()) return false;
  memset(aDst, 0, static_cast<size_t>((aBits + 7) >> 3));
  int offset = m_readOffset & 7;
  if (offset == 0 && (aBits & 7) == 0) {
    memcpy(aDst, m_data + (m_readOffset >> 3), static_cast<size_t>(aBits >> 3));
    m_readOffset += aBits;
    return true;
  }
  int index = 0;
  while (aBits > 0) {
    int pos = m_readOffset >> 3;
    uint8_t b = static_cast<uint8_t>(m_data[pos] << offset);
    if (offset > 0 && aBits > 8 - offset) b = static_cast<uint8_t>(b | (m_data[pos + 1] >> (8 - offset)));
    if (aBits >= 8) {
      aDst[index++] = b;
      aBits -= 8;
      m_readOffset += 8;
    } else {
      b = static_cast<uint8_t>(b & (0xFF << (8 - aBits)));
      if (aRightAligned) b = static_cast<uint8_t>(b >> (8 - aBits));
      aDst[index] = b;
      m_readOffset += aBits;
      aBits = 0;
    }
  }
  return true;
}

bool CRtBitStream::ReadBit() {
  bool bit = (m_data[m_readOffset >> 3] & (0x80 >> (m_readOffset & 7))) != 0;
  ++m_readOffset;
  return bit;
}

bool CRtBitStream::ReadAlignedBytes(void* aDst, int aCount) {
  if (aCount <= 0) return false;
  AlignReadToByteBoundary();
  if (static_cast<int64_t>(aCount) * 8 > GetNumberOfUnreadBits()) return false;
  memcpy(aDst, m_data + (m_readOffset >> 3), static_cast<size_t>(aCount));
  m_readOffset += aCount * 8;
  return true;
}

bool CRtBitStream::ReadCompressed(uint8_t* aDst, int aBits, bool aUnsigned) {
  const uint8_t match = aUnsigned ? 0x00 : 0xFF;
  for (int i = aBits / 8 - 1; i > 0; --i) {
    if (GetNumberOfUnreadBits() < 1) return false;
    if (ReadBit()) {
      aDst[i] = match;
    } else {
      return ReadBits(aDst, (i + 1) * 8, true);
    }
  }
  if (GetNumberOfUnreadBits() < 1) return false;
  if (ReadBit()) {
    if (!ReadBits(aDst, 4, true)) return false;
    if (!aUnsigned) aDst[0] = static_cast<uint8_t>(aDst[0] | 0xF0);
    return true;
  }
  return ReadBits(aDst, 8, true);
}

bool CRtBitStream::ReadU16(uint16_t& aValue) {
  uint8_t b[2];
  if (!ReadBits(b, 16, true)) return false;
  aValue = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool CRtBitStream::ReadCompressedU16(uint16_t& aValue) {
  uint8_t b[2] = {0, 0};
  if (!ReadCompressed(b, 16, true)) return false;
  aValue = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

void CRtBitStream::SetNumberOfBitsAllocated(int aLengthInBits) {
  if (aLengthInBits < m_numberOfBitsAllocated) RT_ASSERT_LOG_("lengthInBits >= ( unsigned int ) numberOfBitsAllocated");
  m_numberOfBitsAllocated = aLengthInBits;
}
