// Received HTTP bytes: the first input byte picks a response or a request parser and where the
// stream is cut; the rest is fed in pieces as a channel would, through the head, the body framing
// and the chunked decoder, with the messages taken out as they complete. A response stream runs
// twice: without a bound on its bodies, as the channel starts, and with one that it may pass.
#include <cstdint>
#include <string>

#include "rthttphead.h"
#include "rthttpparser.h"
#include "rtthreadmanager.h"

namespace {
struct Owner {
  bool finished = false;
  void OnParserFinished() { finished = true; }
};

template <class Head>
void Run(const std::string& aStream, size_t aStep, int64_t aMaxBody = -1) {
  Head head;
  Owner owner;
  CRtHttpParserT<Head, Owner> parser(head, &owner);
  parser.m_nMaxBody = aMaxBody;
  for (size_t off = 0; off < aStream.size(); off += aStep) {
    std::string piece = aStream.substr(off, aStep);
    CRtMessageBlock mb(static_cast<uint32_t>(piece.size()), piece.data(), CRtMessageBlock::DONT_DELETE,
                       static_cast<uint32_t>(piece.size()));
    while (true) {
      if (owner.finished) {
        owner.finished = false;
        parser.Reset();
      }
      if (!head.HaveAllHeaders()) {
        if (parser.ParseHead(mb) != RT_OK) return;
        if (!head.HaveAllHeaders()) break;
      }
      int rv = parser.HandleContent(mb);
      if (rv == RT_ERROR_PARTIAL_DATA) break;
      if (rv != RT_OK) return;
      CRtMessageBlock* body = nullptr;
      if (parser.GetContent(body) == RT_OK && body) body->DestroyChained();
      (void)head.GetHeadText();
      (void)head.ListsToken(CRtHttpAtomList::Connection, "close");
      if (!mb.GetChainedLength()) break;
    }
  }
  parser.FinishAtClose();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRtThreadManager::Instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t step = (data[0] & 0x3F) + 1;
  std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 0x80) {
    Run<CRtHttpRequestHead>(stream, step);
  } else {
    Run<CRtHttpResponseHead>(stream, step);
    Run<CRtHttpResponseHead>(stream, step, static_cast<int64_t>(stream.size() / 4));
  }
  return 0;
}
