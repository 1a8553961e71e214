// The reliable-TCP PDUs: golden bytes, header sizes, decoding across reads, and the byte stream's
// sticky failure.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rtconnrlbtcppdu.h"
#include "rttesthelpers.h"

namespace {

std::string Hex(const std::string& aBytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : aBytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

template <class Record>
std::string Encoded(Record& aRecord, uint8_t aType) {
  CRtMessageBlock mb(GetPduHeaderSize(aType));
  aRecord.Encode(mb);
  std::string out = mb.FlattenChainedToString();
  for (CRtMessageBlock* p = mb.GetNext(); p;) {  // a payload linked behind the header
    CRtMessageBlock* next = p->GetNext();
    delete p;
    p = next;
  }
  return out;
}

CRtMessageBlock* Payload(const std::string& aText) {
  CRtMessageBlock local(static_cast<uint32_t>(aText.size()), aText.data(), CRtMessageBlock::MALLOC_AND_COPY,
                        static_cast<uint32_t>(aText.size()));
  return local.DuplicateTopLevel();
}

TEST(RlbTcpPdu, GoldenBytes) {
  CRtConnRlbTcpPduConnReq a(0x60001 >> 16, 0, 0, 0);
  EXPECT_EQ(Hex(Encoded(a, 'A')), "41 06 00 00 00 00 00 00 00 00 00");
  CRtConnRlbTcpPduConnReq a2(0x1E, 1, 0, 7);
  EXPECT_EQ(Hex(Encoded(a2, 'A')), "41 1e 00 01 00 00 00 07 00 00 00");
  CRtConnRlbTcpPduConnResp b(0, 5, 258, 0x01020304);
  EXPECT_EQ(Hex(Encoded(b, 'B')), "42 00 00 00 00 05 00 02 01 04 03 02 01");
  CRtConnRlbTcpPduDisconn c;
  EXPECT_EQ(Hex(Encoded(c, 'C')), "43");
  CRtConnRlbTcpPduKeepAlive d(258);
  EXPECT_EQ(Hex(Encoded(d, 'D')), "44 02 01");
  CRtConnRlbTcpPduRtt h(0x10002);
  EXPECT_EQ(Hex(Encoded(h, 'H')), "48 02 00 01 00");
  CRtConnRlbTcpPduIdleTimeout i(90);
  EXPECT_EQ(Hex(Encoded(i, 'I')), "49 5a 00");

  struct DataCase {
    uint8_t type;
    uint16_t ack;
    const char* payload;
    const char* bytes;
  } data[] = {{'E', 0, "xyz", "45 03 00 00 00 78 79 7a"},
              {'G', 258, "xyz", "47 02 01 03 00 00 00 78 79 7a"},
              {'G', 0x1234, "abc", "47 34 12 03 00 00 00 61 62 63"},
              {'F', 7, "", "46 07 00 00 00 00 00"}};
  for (const DataCase& c : data) {
    CRtConnRlbTcpPduData pdu(c.type, *c.payload ? Payload(c.payload) : nullptr,
                             static_cast<uint32_t>(strlen(c.payload)));
    pdu.SetAck(c.ack);
    EXPECT_EQ(Hex(Encoded(pdu, c.type)), c.bytes) << c.type;
  }
}

TEST(RlbTcpPdu, HeaderSizes) {
  const uint32_t sizes[] = {11, 13, 1, 3, 5, 7, 7, 5, 3};
  for (uint8_t t = 'A'; t <= 'I'; ++t) EXPECT_EQ(GetPduHeaderSize(t), sizes[t - 'A']) << t;
  for (uint8_t t : {uint8_t(0x40), uint8_t(0x4A), uint8_t(0), uint8_t(0xFF)}) EXPECT_EQ(GetPduHeaderSize(t), 0u) << t;
}

// A small receiver in the manner of the reliable connection: bytes are appended as they come, a PDU
// is decoded once its header (and payload) is complete.
class TestDecoder {
 public:
  std::vector<std::string> pdus;  // "<type>:<fields>"
  bool invalid = false;

  void Feed(const std::string& aBytes) {
    m_pending += aBytes;
    for (;;) {
      if (m_pending.empty()) return;
      uint8_t type = static_cast<uint8_t>(m_pending[0]);
      uint32_t header = GetPduHeaderSize(type);
      if (header == 0) {
        invalid = true;
        return;
      }
      if (m_pending.size() < header) return;
      CRtMessageBlock mb(header, m_pending.data(), 0, header);
      mb.AdvanceTopLevelReadPtr(1);
      std::string out(1, static_cast<char>(type));
      size_t consumed = header;
      switch (type) {
        case 'A': {
          CRtConnRlbTcpPduConnReq r;
          r.Decode(mb);
          out += ":" + std::to_string(r.m_connTypeHigh) + "," + std::to_string(r.m_channel) + "," +
                 std::to_string(r.m_ack) + "," + std::to_string(r.m_ticket);
          break;
        }
        case 'D': {
          CRtConnRlbTcpPduKeepAlive r;
          r.Decode(mb);
          out += ":" + std::to_string(r.m_ack);
          break;
        }
        case 'E':
        case 'F':
        case 'G': {
          CRtConnRlbTcpPduData r(type);
          r.Decode(mb);
          if (m_pending.size() < header + r.m_dataLen) return;  // wait for the payload
          out += ":" + std::to_string(r.m_ack) + "," + m_pending.substr(header, r.m_dataLen);
          consumed += r.m_dataLen;
          break;
        }
        default:
          break;
      }
      pdus.push_back(out);
      m_pending.erase(0, consumed);
    }
  }

 private:
  std::string m_pending;
};

TEST(RlbTcpPdu, DecodingAcrossReads) {
  std::string stream;
  CRtConnRlbTcpPduConnReq a(6, 2, 3, 99);
  stream += Encoded(a, 'A');
  CRtConnRlbTcpPduData g('G', Payload("hello world"), 11);
  g.SetAck(258);
  stream += Encoded(g, 'G');
  CRtConnRlbTcpPduKeepAlive d(17);
  stream += Encoded(d, 'D');
  CRtConnRlbTcpPduData e('E', Payload("z"), 1);
  stream += Encoded(e, 'E');
  const std::vector<std::string> expected = {"A:6,2,3,99", "G:258,hello world", "D:17", "E:0,z"};

  struct Case {
    const char* title;
    std::vector<size_t> cuts;
  } cases[] = {{"one read", {}}, {"byte by byte", {}}, {"split inside header and payload", {5, 13, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TestDecoder dec;
    if (std::string(c.title) == "byte by byte") {
      for (char ch : stream) dec.Feed(std::string(1, ch));
    } else {
      size_t pos = 0;
      for (size_t cut : c.cuts) {
        dec.Feed(stream.substr(pos, cut - pos));
        pos = cut;
      }
      dec.Feed(stream.substr(pos));
    }
    EXPECT_EQ(dec.pdus, expected);
    EXPECT_FALSE(dec.invalid);
  }
  TestDecoder bad;
  bad.Feed("J");
  EXPECT_TRUE(bad.invalid);
}

TEST(RlbTcpPdu, FailuresAreStickyAndForeignDataTypesAreRefused) {
  LogCapture log;
  CRtMessageBlock two(2u, "ab", 0, 2);
  CRtRlbTcpByteStream s(two);
  uint32_t v = 0;
  s >> v;  // needs 4 bytes
  EXPECT_FALSE(s.IsGood());
  uint8_t b = 0;
  s >> b;  // would fit, but the stream has failed
  EXPECT_EQ(b, 0);
  EXPECT_EQ(log.Count("CRtByteStreamT::Read, can't read. m_ResultRead="), 1);

  CRtMessageBlock mb(8u);
  CRtConnRlbTcpPduData wrong('H', nullptr, 0);
  wrong.Encode(mb);
  EXPECT_EQ(mb.GetChainedLength(), 1u);  // the type byte only
  EXPECT_EQ(log.Count("Assert failed: false"), 1);
  CRtMessageBlock in(7u, "\x02\x01\x03\x00\x00\x00", 0, 6);
  CRtConnRlbTcpPduData e('E');
  e.Decode(in);
  EXPECT_EQ(e.m_ack, 0);
  EXPECT_EQ(e.m_dataLen, 0x00030102u);
}

}  // namespace
