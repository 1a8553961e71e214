// Typed reads and writes over a message block or a fixed buffer. The first failure is kept and
// every later call of the same direction is skipped. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "rtlog.h"
#include "rtmessageblock.h"

template <class BufferType>
class CRtByteStreamT {
 public:
  explicit CRtByteStreamT(BufferType& aBuffer)
      : m_Buffer(aBuffer), m_ResultRead(RT_OK), m_ResultWrite(RT_OK) {}

  CRtByteStreamT& Write(const void* aSrc, uint32_t aCount) {
    if (RT_FAILED(m_ResultWrite)) {
      RT_ERROR_TRACE_THIS("CRtByteStreamT::Write, can't write. m_ResultWrite=" << m_ResultWrite);
      return *this;
    }
    uint32_t written = 0;
    m_ResultWrite = m_Buffer.Write(aSrc, aCount, &written);
    return *this;
  }

  CRtByteStreamT& Read(void* aDst, uint32_t aCount) {
    if (RT_FAILED(m_ResultRead)) {
      RT_ERROR_TRACE_THIS("CRtByteStreamT::Read, can't read. m_ResultRead=" << m_ResultRead);
      return *this;
    }
    uint32_t got = 0;
    m_ResultRead = m_Buffer.Read(aDst, aCount, &got);
    return *this;
  }

  CRtByteStreamT& operator<<(uint8_t aValue) { return Write(&aValue, sizeof(aValue)); }
  CRtByteStreamT& operator<<(uint16_t aValue) { return Write(&aValue, sizeof(aValue)); }
  CRtByteStreamT& operator<<(uint32_t aValue) { return Write(&aValue, sizeof(aValue)); }
  CRtByteStreamT& operator<<(uint64_t aValue) { return Write(&aValue, sizeof(aValue)); }
  CRtByteStreamT& operator>>(uint8_t& aValue) { return Read(&aValue, sizeof(aValue)); }
  CRtByteStreamT& operator>>(uint16_t& aValue) { return Read(&aValue, sizeof(aValue)); }
  CRtByteStreamT& operator>>(uint32_t& aValue) { return Read(&aValue, sizeof(aValue)); }
  CRtByteStreamT& operator>>(uint64_t& aValue) { return Read(&aValue, sizeof(aValue)); }

  // A text as a 32-bit length followed by its bytes.
  CRtByteStreamT& ReadString(std::string& aText, uint32_t aMaxLength = 0x100000) {
    uint32_t len = 0;
    Read(&len, sizeof(len));
    if (RT_FAILED(m_ResultRead)) return *this;
    if (len > aMaxLength) {
      m_ResultRead = RT_ERROR_PARTIAL_DATA;
      return *this;
    }
    aText.assign(len, '\0');
    if (len) Read(&aText[0], len);
    if (RT_FAILED(m_ResultRead)) aText.clear();
    return *this;
  }

  bool IsGood() const { return RT_SUCCEEDED(m_ResultRead) && RT_SUCCEEDED(m_ResultWrite); }
  RtResult GetReadResult() const { return m_ResultRead; }
  RtResult GetWriteResult() const { return m_ResultWrite; }

 private:
  BufferType& m_Buffer;
  RtResult m_ResultRead;
  RtResult m_ResultWrite;
};
