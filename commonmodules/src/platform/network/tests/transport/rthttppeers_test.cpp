// The HTTP client channel against real peers on loopback: Debian's nginx as the origin (Basic login
// from an htpasswd file) and squid as the proxy with its Basic and Digest file helpers
// (tools/packages.txt installs them: a test fails, naming the program, where it is missing).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include <fstream>

#include "rthttpauthinfo.h"
#include "rthttpchannel.h"
#include "rthttpproxy.h"
#include "rthttptesthelpers.h"
#include "rtpeertesthelpers.h"
#include "win32/dialog_test.h"

namespace {

const char kPassword[] = "peer-s3cret";

class HttpPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = user_.Get();
    qev::win32::dialog::setPromptHandler([this](HWND dlg, int) {
      ++dialogs_;
      SetDlgItemTextA(dlg, CRtHttpAuthInfoGetterWin32::IDC_USER, "alice");
      SetDlgItemTextA(dlg, CRtHttpAuthInfoGetterWin32::IDC_PASSWORD, password_.c_str());
      qev::win32::dialog::pressButton(dlg, IDOK);
    });
    sink_.onConnect = [this](RtResult aReason, IRtChannel*) {
      if (aReason == RT_OK && sink_.Connects() > 1) SendNow();
    };
  }
  void TearDown() override {
    if (channel_) ReleaseOn(thread_, channel_);
    EXPECT_TRUE(WaitTransportsGone());
    qev::win32::dialog::setPromptHandler(nullptr);
    EXPECT_EQ(0, log_.Count(kPassword)) << "the password is never logged";
  }
  // nginx on a free port: /files/ open, /private/ behind a Basic login.
  void StartNginx() { StartNginx(dir_, nginx_); }
  void StartNginx(TempDir& dir_, Daemon& nginx_) {
    ASSERT_TRUE(Exists("/usr/sbin/nginx")) << "nginx is not installed (Debian package nginx, tools/packages.txt)";
    ASSERT_TRUE(Exists("/usr/bin/htpasswd"))
        << "htpasswd is not installed (Debian package apache2-utils, tools/packages.txt)";
    ASSERT_EQ(0, RunProgram({"/usr/bin/htpasswd", "-bc", dir_.path + "/users", "alice", kPassword}));
    mkdir((dir_.path + "/www").c_str(), 0755);
    mkdir((dir_.path + "/www/files").c_str(), 0755);
    mkdir((dir_.path + "/www/private").c_str(), 0755);
    dir_.Write("www/files/a.txt", "file a\n");
    dir_.Write("www/private/p.txt", "private\n");
    const std::string d = dir_.path;
    nginxPort_ = nginx_.StartOnAFreePort([&](uint16_t aPort) {
      dir_.Write("nginx.conf",
                 NginxConfig(d, " server {\n  listen 127.0.0.1:" + std::to_string(aPort) + ";\n  root " + d + "/www;\n"
                                "  location /private/ { auth_basic \"files\"; auth_basic_user_file " + d + "/users; }\n"
                                "  location = /empty { return 204; }\n }\n"));
      return std::vector<std::string>{"/usr/sbin/nginx", "-c", d + "/nginx.conf", "-p", d};
    });
    ASSERT_NE(0, nginxPort_) << "nginx did not come up";
  }
  // squid on a free port with one login scheme ("basic" or "digest") for user alice.
  void StartSquid(TempDir& dir_, Daemon& squid_, const std::string& aScheme) {
    ASSERT_TRUE(Exists("/usr/sbin/squid")) << "squid is not installed (Debian package squid, tools/packages.txt)";
    const std::string d = dir_.path;
    std::string helper = aScheme == "basic"
                             ? "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + d + "/users\n"
                               "auth_param basic realm gw\n"
                             : "auth_param digest program /usr/lib/squid/digest_file_auth " + d + "/digest\n"
                               "auth_param digest realm gw\n";
    dir_.Write("digest", std::string("alice:") + kPassword + "\n");
    mkdir((d + "/squid").c_str(), 0777);
    chmod((d + "/squid").c_str(), 0777);
    chmod((d + "/users").c_str(), 0644);
    chmod((d + "/digest").c_str(), 0644);
    squidPort_ = squid_.StartOnAFreePort([&](uint16_t aPort) {
      dir_.Write("squid.conf",
                 "http_port 127.0.0.1:" + std::to_string(aPort) + "\n" + helper +
                 "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n"
                 "pid_filename " + d + "/squid/squid.pid\ncache_log " + d + "/squid/cache.log\n"
                 "access_log none\ncache deny all\ncoredump_dir " + d + "/squid\n"
                 "dns_nameservers 127.0.0.1\nnetdb_filename none\npinger_enable off\nicp_port 0\nhtcp_port 0\n"
                 "shutdown_lifetime 0 seconds\nworkers 1\n");
      return std::vector<std::string>{"/usr/sbin/squid", "-N", "-f", d + "/squid.conf"};
    });
    ASSERT_NE(0, squidPort_) << "squid did not come up";
  }
  void Open(const std::string& aUrl, CRtHttpProxyInfo* aPi = nullptr) {
    RunOn(thread_, [&] {
      CRtHttpUrl* url = nullptr;
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, aUrl));
      if (aPi) {
        ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClientWithProxyInfo(channel_, url, aPi));
      } else {
        ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(channel_, url, 0));
      }
      url->ReleaseReference();
      ASSERT_EQ(RT_OK, channel_->AsyncOpen(&sink_));
    });
    ASSERT_TRUE(WaitUntil([&] { return sink_.Connects() == 1; }));
    ASSERT_EQ(RT_OK, sink_.connects[0]);
  }
  void SendNow() {
    CRtMessageBlock mb(0u);
    channel_->SendData(mb);
  }
  void Send() {
    RunOn(thread_, [&] { SendNow(); });
  }
  std::string Origin(const std::string& aPath) { return "http://127.0.0.1:" + std::to_string(nginxPort_) + aPath; }

  TestLog log_;
  TempDir dir_;
  Daemon nginx_, squid_;
  uint16_t nginxPort_ = 0, squidPort_ = 0;
  UserThread user_;
  CRtThread* thread_ = nullptr;
  ChannelSink sink_;
  std::atomic<int> dialogs_{0};
  std::string password_ = kPassword;
  IRtChannelHttpClient* channel_ = nullptr;
};

}  // namespace

TEST_F(HttpPeersTest, NginxKeepAliveAndEmptyAnswer) {
  StartNginx();
  if (HasFatalFailure()) return;
  Open(Origin("/files/a.txt"));
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 2; }));
  RunOn(thread_, [&] { channel_->SetPath("/empty"); });
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"file a\n", "file a\n", ""}), sink_.bodies);
  int status = 0;
  RunOn(thread_, [&] { channel_->GetResponseStatus(status); });
  EXPECT_EQ(204, status);
  EXPECT_EQ(1u, sink_.Connects()) << "one connection for all three";
  EXPECT_EQ(0u, sink_.Disconnects());
}

TEST_F(HttpPeersTest, NginxBasicLoginTable) {
  struct Case {
    const char* password;
    std::vector<std::string> bodies;
    std::vector<RtResult> disconnects;
    int dialogs;
  };
  const Case cases[] = {{kPassword, {"private\n"}, {}, 1}, {"wrong", {}, {RT_ERROR_FAILURE}, 4}};
  StartNginx();
  if (HasFatalFailure()) return;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    password_ = c.password;
    dialogs_ = 0;
    ChannelSink sink;
    IRtChannelHttpClient* channel = nullptr;
    RunOn(thread_, [&] {
      CRtHttpUrl* url = nullptr;
      CRtChannelManager::Instance()->CreateUrl(url, Origin("/private/p.txt"));
      CRtChannelManager::Instance()->CreateChannelHttpClient(channel, url, 0);
      url->ReleaseReference();
      channel->AsyncOpen(&sink);
    });
    ASSERT_TRUE(WaitUntil([&] { return sink.Connects() == 1; }));
    RunOn(thread_, [&] {
      CRtMessageBlock mb(0u);
      channel->SendData(mb);
    });
    ASSERT_TRUE(WaitUntil([&] { return sink.Bodies() == c.bodies.size() && sink.Disconnects() == c.disconnects.size(); }));
    EXPECT_EQ(c.bodies, sink.bodies);
    EXPECT_EQ(c.disconnects, sink.disconnects);
    EXPECT_EQ(c.dialogs, dialogs_.load());
    EXPECT_EQ(1u, sink.Connects()) << "every answer on the same connection";
    ReleaseOn(thread_, channel);
  }
  EXPECT_EQ(1, log_.Count("CRtChannelHttpClient::ProcessAuthorization, exceed auth times."));
}

TEST_F(HttpPeersTest, SquidProxyLoginTable) {
  for (const std::string scheme : {"basic", "digest"}) {
    SCOPED_TRACE(scheme);
    TempDir dir;  // fresh peers for each scheme
    Daemon nginx, squid;
    StartNginx(dir, nginx);
    if (HasFatalFailure()) return;
    StartSquid(dir, squid, scheme);
    if (HasFatalFailure()) return;
    CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
    pi->AddReference();
    ASSERT_EQ(RT_OK, pi->Init("127.0.0.1:" + std::to_string(squidPort_), CRtHttpProxyInfo::HTTP_PROXY));
    ChannelSink sink;
    IRtChannelHttpClient* channel = nullptr;
    dialogs_ = 0;
    RunOn(thread_, [&] {
      CRtHttpUrl* url = nullptr;
      CRtChannelManager::Instance()->CreateUrl(url, Origin("/files/a.txt"));
      CRtChannelManager::Instance()->CreateChannelHttpClientWithProxyInfo(channel, url, pi);
      url->ReleaseReference();
      channel->AsyncOpen(&sink);
    });
    ASSERT_TRUE(WaitUntil([&] { return sink.Connects() == 1; }));
    RunOn(thread_, [&] {
      CRtMessageBlock mb(0u);
      channel->SendData(mb);
    });
    ASSERT_TRUE(WaitUntil([&] { return sink.Bodies() == 1 || sink.Disconnects() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"file a\n"}, sink.bodies);
    EXPECT_EQ(0u, sink.Disconnects());
    EXPECT_EQ(1, dialogs_.load());
    EXPECT_EQ(1u, sink.Connects()) << "the answer goes on the proxy connection";
    EXPECT_EQ("alice", pi->GetUserName()) << "kept for the next channel through the proxy";
    EXPECT_EQ(scheme == "basic" ? "Basic" : "", pi->GetAuthScheme()) << "only Basic is remembered";
    ReleaseOn(thread_, channel);
    ReleaseOn(thread_, pi);
    EXPECT_TRUE(WaitTransportsGone());
  }
}

// The peers' folder: open to the peers' own users, and one that cannot be made fails the case with
// the reason instead of handing out no path.
TEST(PeerTempDir, OpenToThePeersUsersAndFailsClearlyWhereItCannotBeMade) {
  {
    TempDir dir;
    struct stat st {};
    ASSERT_EQ(0, stat(dir.path.c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
    EXPECT_EQ(0u, dir.path.rfind("/tmp/qev-peers-", 0)) << dir.path;
  }
  const std::string missing = "/tmp/qev-peers-missing-" + std::to_string(getpid()) + "/under";
  try {
    TempDir dir(missing);
    ADD_FAILURE() << "made " << dir.path;
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::errc::no_such_file_or_directory, e.code());
    EXPECT_NE(std::string::npos, std::string(e.what()).find(missing + "/qev-peers-XXXXXX")) << e.what();
  }
}
