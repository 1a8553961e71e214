#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <atomic>
#include <thread>

#include "rtbase.h"
#include "rttesthelpers.h"

namespace {
std::string Hex(const unsigned char* aDigest) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += kHex[aDigest[i] >> 4];
    s += kHex[aDigest[i] & 15];
  }
  return s;
}
}  // namespace

TEST(Md5, Rfc1321SuiteWholeAndInPieces) {
  const std::pair<const char*, const char*> kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kSuite) {
    unsigned char out[16];
    const unsigned char* in = reinterpret_cast<const unsigned char*>(c.first);
    int len = static_cast<int>(strlen(c.first));
    ASSERT_EQ(MD5Digest(in, len, out), out);
    EXPECT_EQ(Hex(out), c.second) << c.first;
    // Fed in pieces of 1, 7 and 63 bytes: crosses every 64-byte border.
    for (int piece : {1, 7, 63}) {
      MD5_CTX ctx;
      MD5Init(&ctx);
      for (int off = 0; off < len; off += piece)
        MD5Update(&ctx, in + off, static_cast<uint32_t>(std::min(piece, len - off)));
      MD5Final(&ctx);
      EXPECT_EQ(Hex(ctx.digest), c.second) << c.first << " piece=" << piece;
    }
  }
}

TEST(Md5, NullOutputIsRefusedInsteadOfSharingABuffer) {
  const unsigned char in[] = "abc";
  EXPECT_EQ(MD5Digest(in, 3, nullptr), nullptr);
}

TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<const char*, const char*> kVectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& v : kVectors) {
    std::string enc, dec;
    Base64EncodeToString(reinterpret_cast<const unsigned char*>(v.first),
                         static_cast<int>(strlen(v.first)), enc);
    EXPECT_EQ(enc, v.second);
    Base64DecodeToString(v.second, dec);
    EXPECT_EQ(dec, v.first);
  }
  std::string dec;
  Base64DecodeToString(" \t Zm8=garbage", dec);
  EXPECT_EQ(dec, "fo");
  const unsigned char bin[] = {0x00, 0xff, 0x10};
  std::string enc;
  Base64EncodeToString(bin, 3, enc);
  Base64DecodeToString(enc.c_str(), dec);
  EXPECT_EQ(dec, std::string(reinterpret_cast<const char*>(bin), 3));
}

// Long texts are written a part at a time: a text ended anywhere (a character outside the alphabet
// or the end itself, inside a later part, at any place of a group) decodes to the bytes before it.
TEST(Base64, LongTextsEndAnywhere) {
  std::string data(20000, '\0');
  uint32_t x = 12345;
  for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  std::string enc, dec;
  Base64EncodeToString(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()), enc);
  ASSERT_EQ(enc.size(), (data.size() + 2) / 3 * 4);
  Base64DecodeToString(enc.c_str(), dec);
  EXPECT_EQ(dec, data);
  for (size_t cut : {4095u, 4096u, 4097u, 4098u, 4099u, 8193u, 26666u}) {
    for (char end : {'=', '\n', '\0'}) {
      std::string text = enc;
      text[cut] = end;
      Base64DecodeToString(text.c_str(), dec);
      const size_t rest = cut % 4;
      EXPECT_EQ(dec, data.substr(0, cut / 4 * 3 + (rest >= 2 ? rest - 1 : 0))) << cut << " " << int(end);
    }
  }
}

TEST(StrRFindNoCase, FindsTheLastPlace) {
  const char* path = "C:\\Program Files\\IE\\IEXPLORE.EXE";
  EXPECT_EQ(RtStrRFindNoCase(path, "iexplore.exe"), path + strlen(path) - 12);
  EXPECT_EQ(RtStrRFindNoCase(path, "FIREFOX.EXE"), nullptr);
  const char* twice = "abcABC";
  EXPECT_EQ(RtStrRFindNoCase(twice, "abc"), twice + 3);
  EXPECT_EQ(RtStrRFindNoCase(twice, ""), nullptr);
  EXPECT_EQ(RtStrRFindNoCase(nullptr, "a"), nullptr);
}

TEST(Clocks, TickCountWrapsAt32Bits) {
  using namespace std::chrono;
  qev::win32::clock::ManualScope manual(milliseconds((1ULL << 32) - 10));
  uint32_t before = RtGetTickCountMs();
  EXPECT_EQ(before, 0xFFFFFFFFu - 9);
  qev::win32::clock::advanceMs(20);
  EXPECT_EQ(RtGetTickCountMs(), 10u);
}

namespace {
std::atomic<int> g_coInit{0}, g_coUninit{0};
RtComApi g_realCom;
}  // namespace

TEST(Com, CountedPerThreadAndForeignInitialisationRefused) {
  g_realCom = RtGetComApi();
  g_coInit = 0;
  g_coUninit = 0;
  RtGetComApi().CoInitialize = [](void* r) { ++g_coInit; return g_realCom.CoInitialize(r); };
  RtGetComApi().CoUninitialize = [] { ++g_coUninit; g_realCom.CoUninitialize(); };
  std::thread t([] {
    LogCapture log;
    EXPECT_EQ(RtCoInitialize(), RT_OK);
    EXPECT_EQ(RtCoInitialize(), RT_OK);
    RtCoUninitialize();
    EXPECT_EQ(g_coUninit, 0);
    RtCoUninitialize();
    EXPECT_EQ(g_coInit, 1);
    EXPECT_EQ(g_coUninit, 1);
    RtCoUninitialize();
    EXPECT_EQ(log.Count("COM initialization record not found"), 1);
    // Initialised by someone else on this thread: refused and not recorded.
    RtGetComApi().CoInitialize(nullptr);
    EXPECT_EQ(RtCoInitialize(), RT_ERROR_FAILURE);
    RtGetComApi().CoUninitialize();
  });
  t.join();
  RtGetComApi() = g_realCom;
}

TEST(NetworkStatusRegistry, ObserversAreCalledOnTheReportingThread) {
  struct Obs : NetworkStatus::Observer {
    void OnNetworkChanged() override { ++calls; }
    int calls = 0;
  } a, b;
  NetworkStatus::Instance()->AddObserver(&a);
  NetworkStatus::Instance()->AddObserver(&a);
  NetworkStatus::Instance()->AddObserver(&b);
  NetworkStatus::Instance()->OnNetworkChanged();
  NetworkStatus::Instance()->RemoveObserver(&b);
  NetworkStatus::Instance()->OnNetworkChanged();
  NetworkStatus::Instance()->RemoveObserver(&a);
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(b.calls, 1);
}
