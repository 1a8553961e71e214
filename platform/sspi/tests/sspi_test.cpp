// The NTLM package against a GSSAPI NTLM acceptor in the same process: real negotiate,
// challenge and authenticate messages; the logged-on user's file; the test switches.
#include <gssapi/gssapi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sspi_test.h"
#include "win32/process.h"

namespace {

gss_OID_desc g_ntlm = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

// The server side of one exchange.
class Acceptor {
 public:
  Acceptor() {
    gss_OID_set_desc mechs{1, &g_ntlm};
    OM_uint32 minor;
    gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT, &cred_, nullptr, nullptr);
  }
  ~Acceptor() {
    OM_uint32 minor;
    if (ctx_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx_, GSS_C_NO_BUFFER);
    if (cred_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred_);
  }
  // GSS major status; aOut gets the answer token.
  OM_uint32 Accept(const std::vector<unsigned char>& aIn, std::vector<unsigned char>& aOut) {
    OM_uint32 minor;
    gss_buffer_desc in{aIn.size(), const_cast<unsigned char*>(aIn.data())}, out{0, nullptr};
    OM_uint32 major = gss_accept_sec_context(&minor, &ctx_, cred_, &in, GSS_C_NO_CHANNEL_BINDINGS, nullptr, nullptr,
                                             &out, nullptr, nullptr, nullptr);
    aOut.assign(static_cast<unsigned char*>(out.value), static_cast<unsigned char*>(out.value) + out.length);
    gss_release_buffer(&minor, &out);
    return major;
  }

 private:
  gss_cred_id_t cred_ = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t ctx_ = GSS_C_NO_CONTEXT;
};

class SspiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::sspi::registerModule();
    qev::sspi::test::reset();
    char path[] = "/tmp/qev-ntlm-users-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char line[] = "CORP:alice:s3cret\n";
    ASSERT_EQ(static_cast<ssize_t>(sizeof(line) - 1), write(fd, line, sizeof(line) - 1));
    close(fd);
    file_ = path;
    qev::sspi::test::setLoggedOnUserFile(file_);
  }
  void TearDown() override {
    qev::sspi::test::setLoggedOnUserFile("");
    qev::sspi::test::reset();
    unlink(file_.c_str());
  }
  // One InitializeSecurityContextA call; aCtx null the first time.
  SECURITY_STATUS Step(CredHandle& aCred, CtxtHandle* aCtx, CtxtHandle& aNew, const std::vector<unsigned char>& aIn,
                       std::vector<unsigned char>& aOut) {
    std::vector<unsigned char> buf(2888);
    SecBuffer outBuf{static_cast<ULONG>(buf.size()), SECBUFFER_TOKEN, buf.data()};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuf};
    SecBuffer inBuf{static_cast<ULONG>(aIn.size()), SECBUFFER_TOKEN, const_cast<unsigned char*>(aIn.data())};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuf};
    ULONG attrs = 0;
    TimeStamp expiry;
    char target[] = "InetSvcs";
    SECURITY_STATUS ss = InitializeSecurityContextA(&aCred, aCtx, target, 0, 0, SECURITY_NATIVE_DREP,
                                                    aCtx ? &inDesc : nullptr, 0, &aNew, &outDesc, &attrs, &expiry);
    aOut.assign(buf.begin(), buf.begin() + (ss >= 0 ? outBuf.cbBuffer : 0));
    return ss;
  }
  // A whole exchange; the acceptor's final major status.
  OM_uint32 Exchange(SEC_WINNT_AUTH_IDENTITY_A* aId, SECURITY_STATUS& aFirst) {
    CredHandle cred{};
    char pkg[] = "NTLM";
    EXPECT_EQ(SEC_E_OK, AcquireCredentialsHandleA(nullptr, pkg, SECPKG_CRED_OUTBOUND, nullptr, aId, nullptr, nullptr,
                                                  &cred, nullptr));
    CtxtHandle ctx{};
    std::vector<unsigned char> negotiate, challenge, authenticate;
    aFirst = Step(cred, nullptr, ctx, {}, negotiate);
    OM_uint32 major = GSS_S_FAILURE;
    if (aFirst == SEC_I_CONTINUE_NEEDED) {
      EXPECT_EQ(0, memcmp(negotiate.data(), "NTLMSSP\0\1\0\0\0", 12)) << "type 1 message";
      Acceptor server;
      EXPECT_EQ(static_cast<OM_uint32>(GSS_S_CONTINUE_NEEDED), server.Accept(negotiate, challenge));
      EXPECT_EQ(0, memcmp(challenge.data(), "NTLMSSP\0\2\0\0\0", 12)) << "type 2 message";
      EXPECT_EQ(SEC_E_OK, Step(cred, &ctx, ctx, challenge, authenticate));
      EXPECT_EQ(0, memcmp(authenticate.data(), "NTLMSSP\0\3\0\0\0", 12)) << "type 3 message";
      std::vector<unsigned char> none;
      major = server.Accept(authenticate, none);
      EXPECT_EQ(SEC_E_OK, DeleteSecurityContext(&ctx));
    }
    EXPECT_EQ(SEC_E_OK, FreeCredentialsHandle(&cred));
    return major;
  }
  std::string file_;
};

SEC_WINNT_AUTH_IDENTITY_A Identity(const char* aDomain, const char* aUser, const char* aPassword) {
  auto u = [](const char* s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s)); };
  return {u(aUser), static_cast<ULONG>(strlen(aUser)), u(aDomain), static_cast<ULONG>(strlen(aDomain)),
          u(aPassword), static_cast<ULONG>(strlen(aPassword)), SEC_WINNT_AUTH_IDENTITY_ANSI};
}

}  // namespace

TEST_F(SspiTest, ExchangesAcceptedAndRejected) {
  struct Case {
    const char* name;
    bool identity;
    const char* password;
    bool accepted;
  };
  const Case cases[] = {{"logged-on user", false, nullptr, true},
                        {"identity", true, "s3cret", true},
                        {"wrong password", true, "wrong", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SEC_WINNT_AUTH_IDENTITY_A id = Identity("CORP", "alice", c.password ? c.password : "");
    SECURITY_STATUS first = 0;
    OM_uint32 major = Exchange(c.identity ? &id : nullptr, first);
    EXPECT_EQ(SEC_I_CONTINUE_NEEDED, first);
    EXPECT_EQ(c.accepted, major == GSS_S_COMPLETE) << std::hex << major;
  }
}

TEST_F(SspiTest, LogonDeniedWithoutTheUsersFileOrBySwitch) {
  SECURITY_STATUS first = 0;
  qev::sspi::test::setLoggedOnUserFile("");
  Exchange(nullptr, first);
  EXPECT_EQ(SEC_E_LOGON_DENIED, first);
  qev::sspi::test::setLoggedOnUserFile(file_);
  qev::sspi::test::setLogonDenied(true);
  Exchange(nullptr, first);
  EXPECT_EQ(SEC_E_LOGON_DENIED, first);
}

TEST_F(SspiTest, PackageInfoAndTheLibraryThroughLoadLibrary) {
  PSecPkgInfoA info = nullptr;
  char ntlm[] = "ntlm", kerberos[] = "Kerberos";
  ASSERT_EQ(SEC_E_OK, QuerySecurityPackageInfoA(ntlm, &info));
  EXPECT_STREQ("NTLM", info->Name);
  EXPECT_EQ(2888u, info->cbMaxToken);
  EXPECT_EQ(SEC_E_OK, FreeContextBuffer(info));
  EXPECT_EQ(SEC_E_SECPKG_NOT_FOUND, QuerySecurityPackageInfoA(kerberos, &info));

  HMODULE lib = LoadLibraryA("security.dll");
  ASSERT_NE(nullptr, lib);
  EXPECT_EQ(reinterpret_cast<FARPROC>(&InitializeSecurityContextA), GetProcAddress(lib, "InitializeSecurityContextA"));
  EXPECT_NE(nullptr, GetProcAddress(lib, "CompleteAuthToken"));
  qev::sspi::test::setCompleteAuthTokenPresent(false);
  EXPECT_EQ(nullptr, GetProcAddress(lib, "CompleteAuthToken"));
  EXPECT_NE(nullptr, GetProcAddress(lib, "FreeCredentialsHandle"));
  FreeLibrary(lib);
  qev::sspi::test::setLibraryPresent(false);
  EXPECT_EQ(nullptr, LoadLibraryA("security.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

// A challenge naming a target type but carrying no target name is refused as malformed; the
// same challenge with its name goes through.
TEST_F(SspiTest, ChallengeWithoutItsTargetNameIsAnInvalidToken) {
  CredHandle cred{};
  char pkg[] = "NTLM";
  ASSERT_EQ(SEC_E_OK, AcquireCredentialsHandleA(nullptr, pkg, SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr, nullptr,
                                                &cred, nullptr));
  CtxtHandle ctx{};
  std::vector<unsigned char> negotiate, challenge, authenticate;
  ASSERT_EQ(SEC_I_CONTINUE_NEEDED, Step(cred, nullptr, ctx, {}, negotiate));
  Acceptor server;
  ASSERT_EQ(static_cast<OM_uint32>(GSS_S_CONTINUE_NEEDED), server.Accept(negotiate, challenge));
  ASSERT_GE(challenge.size(), 24u);
  ASSERT_TRUE((challenge[20] & 1) && (challenge[22] & 3)) << "Unicode, with a target type";
  std::vector<unsigned char> nameless = challenge;
  for (int i = 12; i < 16; ++i) nameless[i] = 0;  // length and room of the target name
  CtxtHandle same = ctx;
  EXPECT_EQ(SEC_E_INVALID_TOKEN, Step(cred, &ctx, same, nameless, authenticate));
  EXPECT_EQ(SEC_E_OK, Step(cred, &ctx, ctx, challenge, authenticate));
  EXPECT_EQ(0, memcmp(authenticate.data(), "NTLMSSP\0\3\0\0\0", 12));
  std::vector<unsigned char> none;
  EXPECT_EQ(static_cast<OM_uint32>(GSS_S_COMPLETE), server.Accept(authenticate, none));
  EXPECT_EQ(SEC_E_OK, DeleteSecurityContext(&ctx));
  EXPECT_EQ(SEC_E_OK, FreeCredentialsHandle(&cred));
}
