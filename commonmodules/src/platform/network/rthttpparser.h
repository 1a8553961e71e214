// Cuts received bytes into one HTTP message for a channel: head lines go to the channel's head,
// then the body is collected, framed by Content-Length, by chunked coding or (responses only) by
// the close of the connection. Bytes after a complete message stay in the chain for the next one.
// A body has no bound unless the owner sets `m_nMaxBody`.
//
// Threading: used on its channel's thread only.
#pragma once

#include <strings.h>

#include <cstdint>
#include <memory>
#include <string>

#include "rtdefines.h"
#include "rthttphead.h"
#include "rtlog.h"
#include "rtmessageblock.h"

// Undoes chunked transfer coding. Finished once the empty line after the trailers is in.
class CRtHttpChunkedDecoder {
 public:
  enum { STATE_SIZE = 0, STATE_DATA = 1, STATE_TRAILER = 2, STATE_DONE = 4 };
  static const size_t kMaxSizeDigits = 16;
  static const size_t kMaxLineLength = 8192;

  CRtHttpChunkedDecoder() { m_strLine.reserve(2024); }
  // Appends the chunk data to aContent; aConsumed receives the bytes used (fewer than aLen only
  // when the body ended inside the buffer). False on a coding error.
  bool HandleChunkedContent(const char* aBuf, uint32_t aLen, std::string& aContent, uint32_t& aConsumed);
  bool IsFinished() const { return m_nState == STATE_DONE; }
  const CRtHttpHeaderArray& GetTrailers() const { return m_Trailers; }

 private:
  bool TakeSizeLine();
  int m_nState = STATE_SIZE;
  std::string m_strLine;
  uint32_t m_dwChunkSize = 0;
  bool m_bCrSeen = false;
  CRtHttpHeaderArray m_Trailers;
};

template <class Head>
struct RtHttpBodyRule;

// The client's response: no body for 1xx, 204, 304 (and 205); without framing the body runs to
// the close of the connection.
template <>
struct RtHttpBodyRule<CRtHttpResponseHead> {
  static bool NoBody(const CRtHttpResponseHead& aHead) {
    int s = aHead.m_nStatus;
    return (s >= 100 && s < 200) || s == 204 || s == 205 || s == 304;
  }
  static const bool kUntilClose = true;
  static bool TooLong(const CRtHttpResponseHead&, size_t) { return false; }
};

// The server's request: without framing there is no body. Its body is kept whole, so a chunked
// one is bounded like a Content-Length (the head's maximum).
template <>
struct RtHttpBodyRule<CRtHttpRequestHead> {
  static bool NoBody(const CRtHttpRequestHead&) { return false; }
  static const bool kUntilClose = false;
  static bool TooLong(const CRtHttpRequestHead& aHead, size_t aBytes) {
    return aHead.m_nMaxContentLength >= 0 && aBytes > static_cast<size_t>(aHead.m_nMaxContentLength);
  }
};

template <class Head, class Channel>
class CRtHttpParserT {
 public:
  static const size_t kMaxHeadBytes = 64 * 1024;

  CRtHttpParserT(Head& aHead, Channel* aChannel) : m_Header(aHead), m_pChannel(aChannel) {}

  int ParseHead(CRtMessageBlock& aData) {
    if (m_Header.HaveAllHeaders()) RT_ASSERT_LOG_("!m_Header.HaveAllHeaders()");
    std::string text = aData.FlattenChainedToString();
    size_t consumed = 0;
    size_t pos = 0;
    while (true) {
      size_t lf = text.find('\n', pos);
      if (lf == std::string::npos) break;
      char before = lf > pos ? text[lf - 1] : (m_strLine.empty() ? '\0' : m_strLine.back());
      if (lf == 0 && m_strLine.empty()) before = '\0';
      if (before != '\r') {
        RT_ERROR_TRACE_THIS("CRtHttpParserT::ParseHead, not \"\\r\\n\"!");
        return RT_ERROR_FAILURE;
      }
      m_strLine.append(text, pos, lf + 1 - pos);
      consumed += lf + 1 - pos;
      m_dwHeadBytes += lf + 1 - pos;
      pos = lf + 1;
      if (m_dwHeadBytes > kMaxHeadBytes) {
        RT_ERROR_TRACE_THIS("CRtHttpParserT::ParseHead, head too long. bytes=" << m_dwHeadBytes);
        return RT_ERROR_FAILURE;
      }
      if (!m_Header.ParseLine(m_strLine)) return RT_ERROR_FAILURE;
      m_strLine.clear();
      if (m_Header.HaveAllHeaders()) {
        aData.AdvanceChainedReadPtr(static_cast<uint32_t>(consumed));
        return RT_OK;
      }
    }
    size_t rest = text.size() - pos;
    m_dwHeadBytes += rest;
    if (m_dwHeadBytes > kMaxHeadBytes) {
      RT_ERROR_TRACE_THIS("CRtHttpParserT::ParseHead, head too long. bytes=" << m_dwHeadBytes);
      return RT_ERROR_FAILURE;
    }
    m_strLine.append(text, pos, rest);
    aData.AdvanceChainedReadPtr(static_cast<uint32_t>(text.size()));
    return RT_OK;
  }

  int HandleContent(CRtMessageBlock& aData) {
    if (!m_bContentInited) {
      int rv = InitContent();
      if (rv != RT_OK) return rv;
    }
    for (CRtMessageBlock* mb = &aData; mb && !m_bFinished; mb = mb->GetNext()) {
      uint32_t len = mb->GetTopLevelLength();
      if (!len) continue;
      const char* p = mb->GetTopLevelReadPtr();
      if (m_pChunkedDecoder) {
        uint32_t used = 0;
        if (!m_pChunkedDecoder->HandleChunkedContent(p, len, m_strContent, used)) return RT_ERROR_FAILURE;
        if (PastBound(m_strContent.size())) return TooLarge(m_strContent.size());
        if (RtHttpBodyRule<Head>::TooLong(m_Header, m_strContent.size())) {
          RT_WARNING_TRACE_THIS("CRtHttpParserT::HandleContent, chunked content too long! length="
                                << m_strContent.size() << " max=" << m_Header.m_nMaxContentLength);
          return RT_ERROR_FAILURE;
        }
        mb->AdvanceTopLevelReadPtr(used);
        if (m_pChunkedDecoder->IsFinished()) Finish();
      } else if (m_bUntilClose) {
        if (PastBound(m_strContent.size() + len)) return TooLarge(m_strContent.size() + len);
        m_strContent.append(p, len);
        mb->AdvanceTopLevelReadPtr(len);
      } else {
        uint32_t want = m_dwContentLength - m_dwContentRead;
        uint32_t take = len < want ? len : want;
        m_strContent.append(p, take);
        mb->AdvanceTopLevelReadPtr(take);
        m_dwContentRead += take;
        if (m_dwContentRead == m_dwContentLength) Finish();
      }
    }
    if (!m_bFinished && !m_pChunkedDecoder && !m_bUntilClose && m_dwContentRead == m_dwContentLength) Finish();
    return m_bFinished ? RT_OK : RT_ERROR_PARTIAL_DATA;
  }

  // The connection closed: a body that runs to the close is complete now. False when no such
  // body was being read.
  bool FinishAtClose() {
    if (!m_bContentInited || m_bFinished || !m_bUntilClose) return false;
    Finish();
    return true;
  }
  bool IsUntilClose() const { return m_bUntilClose; }

  void Reset() {
    m_Header.Clear();
    m_strLine.clear();
    m_strContent.clear();
    m_bContentInited = false;
    m_bFinished = false;
    m_bUntilClose = false;
    m_dwContentRead = 0;
    m_dwContentLength = 0;
    m_dwHeadBytes = 0;
    m_pChunkedDecoder.reset();
  }

  // The largest block GetContent makes: a block's length is 32 bits.
  static constexpr uint32_t kMaxBlockBytes = 0xFFFFFFFFu;

  // The whole body as new blocks (null when it is empty): one block when it fits in aMaxBlock
  // bytes, else a chain of blocks of aMaxBlock bytes and a last one with the rest. A body without
  // a bound (chunked, or up to the close) may pass 4 GiB; the chain's blocks carry all of it,
  // though its 32-bit chained length does not.
  int GetContent(CRtMessageBlock*& aContent, uint32_t aMaxBlock = kMaxBlockBytes) {
    if (!m_bFinished) {
      RT_ASSERT_LOG_("m_bFinished");
      return RT_ERROR_NOT_INITIALIZED;
    }
    aContent = nullptr;
    if (!aMaxBlock) return RT_ERROR_INVALID_ARG;
    CRtMessageBlock* tail = nullptr;
    for (uint64_t at = 0, size = m_strContent.size(); at < size;) {
      uint32_t len = static_cast<uint32_t>(size - at < aMaxBlock ? size - at : aMaxBlock);
      CRtMessageBlock mb(len, m_strContent.data() + at, CRtMessageBlock::DONT_DELETE, len);
      CRtMessageBlock* copy = mb.DuplicateChained();
      if (!copy) {
        if (aContent) aContent->DestroyChained();
        aContent = nullptr;
        return RT_ERROR_OUT_OF_MEMORY;
      }
      if (tail) tail->Append(copy);
      else aContent = copy;
      tail = copy;
      at += len;
    }
    return RT_OK;
  }

  const std::string& GetContentText() const { return m_strContent; }
  const CRtHttpChunkedDecoder* GetDecoder() const { return m_pChunkedDecoder.get(); }

  Head& m_Header;
  bool m_bFinished = false;
  bool m_bNoContent = false;
  // The owner's bound on one body in bytes, -1 for none; kept over Reset. A body that would pass
  // it ends the message with RT_ERROR_TOO_LARGE: a declared length before any of it is read, a
  // chunked body or one that runs to the close as soon as its bytes pass it.
  int64_t m_nMaxBody = -1;

 private:
  void Finish() {
    m_bFinished = true;
    if (m_pChannel) m_pChannel->OnParserFinished();
  }

  bool PastBound(uint64_t aBytes) const { return m_nMaxBody >= 0 && aBytes > static_cast<uint64_t>(m_nMaxBody); }
  int TooLarge(uint64_t aBytes) {
    RT_WARNING_TRACE_THIS("CRtHttpParserT::HandleContent, body larger than its bound. length="
                          << aBytes << " max=" << m_nMaxBody);
    return RT_ERROR_TOO_LARGE;
  }

  int InitContent() {
    m_bContentInited = true;
    m_dwContentLength = 0;
    if (m_bNoContent || RtHttpBodyRule<Head>::NoBody(m_Header)) return RT_OK;
    int64_t length = -1;
    if (!m_Header.GetFramingContentLength(length)) {
      RT_ERROR_TRACE_THIS("CRtHttpParserT::HandleContent, bad Content-Length");
      return RT_ERROR_FAILURE;
    }
    std::string coding;
    if (m_Header.GetHeader(CRtHttpAtomList::Transfer_Encoding, coding)) {
      // Chunked counts only as the last coding of the list.
      size_t comma = coding.rfind(',');
      std::string last = comma == std::string::npos ? coding : coding.substr(comma + 1);
      size_t b = last.find_first_not_of(" \t");
      size_t e = last.find_last_not_of(" \t");
      last = b == std::string::npos ? std::string() : last.substr(b, e - b + 1);
      if (strcasecmp(last.c_str(), "chunked") == 0) {
        if (m_pChunkedDecoder) RT_ASSERT_LOG_("!m_pChunkedDecoder");
        m_pChunkedDecoder.reset(new (std::nothrow) CRtHttpChunkedDecoder());
        if (!m_pChunkedDecoder) return RT_ERROR_OUT_OF_MEMORY;
        m_dwContentLength = 0xFFFFFFFF;
        return RT_OK;
      }
      // Another coding last: the body runs to the close (a request cannot be read then).
      if (!RtHttpBodyRule<Head>::kUntilClose) {
        RT_ERROR_TRACE_THIS("CRtHttpParserT::HandleContent, unknown coding=" << coding);
        return RT_ERROR_FAILURE;
      }
      m_bUntilClose = true;
      return RT_OK;
    }
    if (length >= 0) {
      if (PastBound(static_cast<uint64_t>(length))) return TooLarge(static_cast<uint64_t>(length));
      m_dwContentLength = static_cast<uint32_t>(length);
      return RT_OK;
    }
    m_bUntilClose = RtHttpBodyRule<Head>::kUntilClose;
    return RT_OK;
  }

  std::string m_strLine;
  std::unique_ptr<CRtHttpChunkedDecoder> m_pChunkedDecoder;
  bool m_bContentInited = false;
  bool m_bUntilClose = false;
  std::string m_strContent;
  uint32_t m_dwContentLength = 0;
  uint32_t m_dwContentRead = 0;
  size_t m_dwHeadBytes = 0;
  Channel* m_pChannel;
};
