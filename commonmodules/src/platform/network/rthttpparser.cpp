#include "rthttpparser.h"

#include <cctype>
#include <cstring>

bool CRtHttpChunkedDecoder::TakeSizeLine() {
  std::string line = m_strLine.substr(0, m_strLine.find(';'));
  size_t b = line.find_first_not_of(" \t");
  line = b == std::string::npos ? std::string() : line.substr(b);
  if (line.size() >= 2 && line[0] == '0' && (line[1] == 'x' || line[1] == 'X')) line.erase(0, 2);
  size_t digits = 0;
  uint64_t size = 0;
  while (digits < line.size() && isxdigit(static_cast<unsigned char>(line[digits]))) {
    char c = line[digits];
    size = size * 16 + static_cast<uint64_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10));
    if (++digits > kMaxSizeDigits) break;
  }
  if (digits == 0 || digits > kMaxSizeDigits || size > 0xFFFFFFFFull) {
    RT_ERROR_TRACE("CRtHttpChunkedDecoder::HandleChunkedContent, sscanf() failed! str=" << m_strLine);
    return false;
  }
  m_dwChunkSize = static_cast<uint32_t>(size);
  m_nState = m_dwChunkSize ? STATE_DATA : STATE_TRAILER;
  m_strLine.clear();
  m_bCrSeen = false;
  return true;
}

bool CRtHttpChunkedDecoder::HandleChunkedContent(const char* aBuf, uint32_t aLen, std::string& aContent,
                                                 uint32_t& aConsumed) {
  aConsumed = 0;
  if (!aBuf) {
    RT_ASSERT_LOG_("aBuf");
    return false;
  }
  uint32_t pos = 0;
  while (pos < aLen && m_nState != STATE_DONE) {
    if (m_nState == STATE_SIZE || m_nState == STATE_TRAILER) {
      const char* lf = static_cast<const char*>(memchr(aBuf + pos, '\n', aLen - pos));
      uint32_t end = lf ? static_cast<uint32_t>(lf - aBuf) : aLen;
      m_strLine.append(aBuf + pos, end - pos);
      if (m_strLine.size() > kMaxLineLength) {
        RT_ERROR_TRACE("CRtHttpChunkedDecoder::HandleChunkedContent, line too long. length=" << m_strLine.size());
        return false;
      }
      if (!lf) {
        pos = aLen;
        break;
      }
      pos = end + 1;
      if (!m_strLine.empty() && m_strLine.back() == '\r') m_strLine.pop_back();
      RtLeftTrimSpaces(m_strLine);
      if (m_nState == STATE_SIZE) {
        if (!TakeSizeLine()) return false;
      } else if (m_strLine.empty()) {
        m_nState = STATE_DONE;
      } else {
        if (!m_Trailers.ParseHeaderLine(m_strLine.c_str(), nullptr, nullptr)) RT_ASSERT_LOG_("rv");
        if (m_Trailers.GetHeaders().size() > CRtHttpHeaderArray::kMaxHeaderLines) {
          RT_ERROR_TRACE("CRtHttpChunkedDecoder::HandleChunkedContent, too many trailers.");
          return false;
        }
        m_strLine.clear();
      }
    } else if (m_dwChunkSize) {
      uint32_t take = aLen - pos < m_dwChunkSize ? aLen - pos : m_dwChunkSize;
      aContent.append(aBuf + pos, take);
      pos += take;
      m_dwChunkSize -= take;
    } else {
      if (!m_bCrSeen) {
        if (aBuf[pos] != '\r') {
          RT_ERROR_TRACE("CRtHttpChunkedDecoder::HandleChunkedContent,*aBuf != '\\r', aBuf="
                         << std::string(aBuf + pos, aLen - pos));
          return false;
        }
        m_bCrSeen = true;
        if (++pos == aLen) break;
      }
      if (aBuf[pos] != '\n') {
        RT_ERROR_TRACE("CRtHttpChunkedDecoder::HandleChunkedContent,*aBuf != '\\n', aBuf="
                       << std::string(aBuf + pos, aLen - pos));
        return false;
      }
      ++pos;
      m_nState = STATE_SIZE;
    }
  }
  aConsumed = pos;
  return true;
}
