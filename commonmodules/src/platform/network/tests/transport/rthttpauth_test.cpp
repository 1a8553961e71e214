// Basic and Digest authenticators: the published vectors, the Digest challenge parser and the
// values built from it. Channels come from the factory and are never opened.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "rthttpauth.h"
#include "rthttpchannel.h"
#include "rttransporttesthelpers.h"

namespace {

std::string Md5Hex(const std::string& aText) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(aText.data(), aText.size(), d, &n, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned int i = 0; i < n; ++i) s += std::string(1, kHex[d[i] >> 4]) + kHex[d[i] & 15];
  return s;
}

class HttpAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunOn(user_.Get(), [&] {
      CRtHttpUrl* url = nullptr;
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, "http://host.invalid/dir/index.html"));
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(channel_, url, 0));
      url->ReleaseReference();
    });
  }
  void TearDown() override {
    CRtHttpDigestAuth::SetClientNonceForTest(nullptr);
    ReleaseOn(user_.Get(), channel_);
    EXPECT_TRUE(WaitUntil([&] { return log_.Count("~CRtChannelHttpClient") >= 1; }));
  }
  // One authenticator of the scheme, asked once.
  std::string Generate(const char* aScheme, const char* aChallenge, const char* aUser, const char* aPassword) {
    IRtHttpAuthenticator* a = IRtHttpAuthenticator::GetAuthenticatorFromScheme(aScheme);
    if (!a) return "no authenticator";
    a->AddReference();
    std::string v = a->GenerateCredentials(channel_, aChallenge, aUser, aPassword);
    EXPECT_TRUE(a->HaveAuthenticateComplete());
    EXPECT_EQ("", a->GenerateCredentials(channel_, aChallenge, aUser, aPassword)) << "one step only";
    EXPECT_EQ(1, a->GetStepsDone());
    a->ReleaseReference();
    return v;
  }
  TestLog log_;
  UserThread user_;
  IRtChannelHttpClient* channel_ = nullptr;
};

TEST_F(HttpAuthTest, SchemesAndChallengeWords) {
  struct Case {
    const char* word;
    const char* scheme;  // null: no authenticator
    bool reusable;
  };
  const Case cases[] = {{"Basic", "Basic", true}, {"digest", "Digest", false}, {"BASIC", "Basic", true},
                        {"Negotiate", nullptr, false}, {"", nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    IRtHttpAuthenticator* a = IRtHttpAuthenticator::GetAuthenticatorFromScheme(c.word);
    if (!c.scheme) {
      EXPECT_EQ(nullptr, a);
      continue;
    }
    ASSERT_NE(nullptr, a);
    a->AddReference();
    EXPECT_STREQ(c.scheme, a->GetScheme());
    EXPECT_EQ(c.reusable, a->IsChallengeReusable());
    EXPECT_FALSE(a->CanTryWithoutUserName());
    EXPECT_EQ(0, a->GetStepsDone());
    a->ReleaseReference();
  }
  EXPECT_EQ("Digest", IRtHttpAuthenticator::GetSchemeFromChallenge("Digest realm=\"x\""));
  EXPECT_EQ("Basic", IRtHttpAuthenticator::GetSchemeFromChallenge("Basic"));
  EXPECT_EQ("", IRtHttpAuthenticator::GetSchemeFromChallenge(" Basic"));
}

TEST_F(HttpAuthTest, BasicValues) {
  struct Case {
    const char* challenge;
    const char* user;
    const char* password;
    const char* value;
  };
  const Case cases[] = {
      {"Basic realm=\"WallyWorld\"", "Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"basic", "u", nullptr, "Basic dTo="},
      {"Digest realm=\"x\"", "u", "p", ""},
      {"Basic realm=\"x\"", "", "p", ""},
      {"Basic realm=\"x\"", nullptr, "p", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.value, Generate("Basic", c.challenge, c.user, c.password));
  }
  EXPECT_EQ(0, log_.Count("open sesame"));
}

TEST_F(HttpAuthTest, DigestPublishedVector) {
  CRtHttpDigestAuth::SetClientNonceForTest("0a4f113b");
  std::string v = Generate("Digest",
                           "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                           "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
                           "Mufasa", "Circle Of Life");
  EXPECT_EQ(
      "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001, cnonce=\"0a4f113b\"",
      v);
  EXPECT_EQ(0, log_.Count("Circle Of Life"));
}

TEST_F(HttpAuthTest, DigestChallengeTable) {
  CRtHttpDigestAuth::SetClientNonceForTest("c0ffee");
  const std::string ha1 = Md5Hex("u:r:p");
  const std::string ha2 = Md5Hex("GET:/dir/index.html");
  const std::string plain = Md5Hex(ha1 + ":n:" + ha2);
  const std::string withQop = Md5Hex(ha1 + ":n:00000001:c0ffee:auth:" + ha2);
  unsigned char raw[16];
  unsigned int rawLen = 0;
  EVP_Digest("u:r:p", 5, raw, &rawLen, EVP_md5(), nullptr);
  const std::string sessA1 = Md5Hex(std::string(reinterpret_cast<char*>(raw), 16) + ":n:c0ffee");
  const std::string sess = Md5Hex(sessA1 + ":n:00000001:c0ffee:auth:" + ha2);
  const std::string head = "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/dir/index.html\"";
  struct Case {
    const char* name;
    std::string challenge;
    std::string value;
    const char* log;
  };
  const Case cases[] = {
      {"no algorithm, no qop", "Digest realm=\"r\", nonce=\"n\"", head + ", response=\"" + plain + "\"", nullptr},
      {"auth-int only", "Digest realm=\"r\",nonce=n,qop=\"auth-int\"", head + ", response=\"" + plain + "\"",
       nullptr},
      {"empty opaque", "Digest realm=\"r\", nonce=\"n\", opaque=\"\", qop=\"auth-int, auth\"",
       head + ", response=\"" + withQop + "\", qop=auth, nc=00000001, cnonce=\"c0ffee\"", nullptr},
      {"MD5 named", "Digest realm=\"r\", nonce=\"n\", algorithm=md5, stale=false, domain=\"/\"",
       head + ", algorithm=MD5, response=\"" + plain + "\"", nullptr},
      {"MD5-sess", "Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess, qop=auth",
       head + ", algorithm=MD5-sess, response=\"" + sess + "\", qop=auth, nc=00000001, cnonce=\"c0ffee\"", nullptr},
      {"repeated realm", "Digest realm=\"x\", realm=\"y\", nonce=\"n\"",
       "Digest username=\"u\", realm=\"xy\", nonce=\"n\", uri=\"/dir/index.html\", response=\"" +
           Md5Hex(Md5Hex("u:xy:p") + ":n:" + ha2) + "\"",
       nullptr},
      {"SHA-256", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", "",
       "unsupported algorithm requested by Digest authentication"},
      {"unterminated quote", "Digest realm=\"r, nonce=\"n", "", nullptr},
      {"name without value", "Digest realm", "", "ParseChallenge() failed!"},
      {"bare word", "Digest", "", "ParseChallenge() failed!"},
      {"over 8 KiB", "Digest realm=\"" + std::string(9000, 'r') + "\", nonce=\"n\"", "", "ParseChallenge() failed!"},
      {"another scheme", "Basic realm=\"r\"", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    std::string v = Generate("Digest", c.challenge.c_str(), "u", "p");
    EXPECT_EQ(c.value, v);
    if (c.log) {
      EXPECT_EQ(1, log_.Count(std::string("CRtHttpDigestAuth::::do_GenerateCredentials, ") + c.log));
    }
  }
}

// Without the seam the client nonce is sixteen hex characters, fresh for each authenticator.
TEST_F(HttpAuthTest, DigestClientNonceIsRandom) {
  auto cnonce = [&] {
    std::string v = Generate("Digest", "Digest realm=\"r\", nonce=\"n\", qop=auth", "u", "p");
    size_t at = v.find("cnonce=\"");
    return at == std::string::npos ? std::string() : v.substr(at + 8, v.size() - at - 9);
  };
  std::string a = cnonce(), b = cnonce();
  EXPECT_EQ(16u, a.size());
  EXPECT_EQ(std::string::npos, a.find_first_not_of("0123456789abcdef"));
  EXPECT_NE(a, b);
}

}  // namespace
