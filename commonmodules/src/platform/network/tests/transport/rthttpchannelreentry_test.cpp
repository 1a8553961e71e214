// The HTTP client channel's sink acting from inside each of its callbacks: it hangs up, lets go of
// its last reference or sends (a new open, once the channel is closed) inside the connect, a
// response, the send-ready notice or the disconnect; on a network thread and through the thread
// proxy of a user thread; to the origin, through a proxy record, with a proxy login in between,
// with a body that runs to the close, and with a login of an unknown scheme that ends the channel. Nothing faults (the sanitizer build watches), the sink hears
// nothing once it has hung up or let go, a call after the hang-up answers with an error, a request
// sent inside arrives, and the channel and its transports go.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>

#include "rthttpchannel.h"
#include "rthttptesthelpers.h"
#include "rttransporttesthelpers.h"

namespace {

struct Route {
  const char* name;
  bool browser;         // the browser-proxy channel, whose first open goes to the origin directly
  bool proxy;           // through a proxy record: the scripted server plays the proxy
  bool login;           // the proxy asks for a Basic login (407) first
  bool loginCloses;     // and closes that connection: the login goes on a new one
  bool closeDelimited;  // every answer's body runs to the close of its connection
  bool unknownScheme;   // the origin asks for a login of a scheme the channel does not know, which
                        // is handed over and ends the channel
  bool EndsWithAnswer() const { return closeDelimited || unknownScheme; }
};

void PrintTo(const Route& aRoute, std::ostream* aOut) { *aOut << aRoute.name; }

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const char k401Unknown[] = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Foo realm=\"o\"\r\nContent-Length: 2\r\n\r\nno";
const char k407[] =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n";
const char k407Close[] =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\nConnection: close\r\n"
    "Content-Length: 0\r\n\r\n";

// Runs aFunc on every network thread in turn: what a user thread posted to any of them before has
// run once it returns.
void DrainNetworkThreads() {
  for (CRtThread* t : NetworkThreads()) RunOn(t, [] {});
}

class HttpChannelReentryTest : public ::testing::TestWithParam<Route> {};

TEST_P(HttpChannelReentryTest, ASinkActingInsideItsCallbacks) {
  const Route route = GetParam();
  for (bool throughProxy : {false, true}) {
    for (SinkAt at : {SinkAt::kConnect, SinkAt::kReceive, SinkAt::kSendReady, SinkAt::kDisconnect}) {
      // The send-ready notice needs a socket kept full: a plain keep-alive road only.
      if (at == SinkAt::kSendReady && (route.login || route.EndsWithAnswer())) continue;
      for (SinkAct act : {SinkAct::kHangUp, SinkAct::kRelease, SinkAct::kSend}) {
        // A request sent inside the answer that ends the connection finds it gone.
        if (route.EndsWithAnswer() && at == SinkAt::kReceive && act == SinkAct::kSend) continue;
        SCOPED_TRACE(std::string(throughProxy ? "user thread " : "network thread ") + Name(at) + " " + Name(act));
        TestLog log;
        UserThread user;
        CRtThread* thread = throughProxy ? user.Get() : NetworkThreads().at(0);
        ScriptedServer server;
        if (route.login) {
          server.Push(route.loginCloses ? k407Close : k407, route.loginCloses);
        }
        const char* answer = route.closeDelimited ? "HTTP/1.0 200 OK\r\n\r\nok" : route.unknownScheme ? k401Unknown : kOk;
        server.Push(answer, route.closeDelimited || at == SinkAt::kDisconnect);
        for (int i = 0; i < 6; ++i) server.Push(answer, route.closeDelimited);
        if (at == SinkAt::kSendReady) server.HoldReading(true);
        ActingChannelSink sink(act, at);
        const std::string origin = "127.0.0.1:" + std::to_string(server.port);
        RunOn(thread, [&] {
          CRtHttpUrl* url = nullptr;
          ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(
                               url, route.proxy ? "http://origin.invalid/x" : "http://" + origin + "/x"));
          if (route.proxy) {
            CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
            pi->AddReference();
            pi->Init(origin, CRtHttpProxyInfo::HTTP_PROXY);
            if (route.login) pi->SetCredentials("carol", "pw");
            ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClientWithProxyInfo(sink.channel, url, pi));
            pi->ReleaseReference();
          } else {
            ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(
                                 sink.channel, url, route.browser ? CRtChannelManager::CFLAG_WITH_BROWER_PROXY : 0));
          }
          url->ReleaseReference();
          if (at == SinkAt::kSendReady) {
            // Any pending data holds further sends back until the transport takes it.
            uint32_t one = 1;
            sink.channel->SetOption(RT_OPT_CHANNEL_SEND_BUF_LEN, &one);
            sink.channel->SetRequestMethod("POST");
          }
          ASSERT_EQ(RT_OK, sink.channel->AsyncOpen(&sink));
        });
        ASSERT_TRUE(WaitUntil([&] { return sink.connects.load() >= 1; }));
        ASSERT_FALSE(sink.connectFailed.load());
        if (at == SinkAt::kSendReady) {
          // A body larger than both socket buffers, then small requests until one is held back.
          const std::string big(32 << 20, 'b');
          RtResult rv = RT_OK;
          RunOn(thread, [&] {
            CRtMessageBlock mb(static_cast<uint32_t>(big.size()), big.data(), CRtMessageBlock::DONT_DELETE,
                               static_cast<uint32_t>(big.size()));
            rv = sink.channel->SendData(mb);
          });
          ASSERT_EQ(RT_OK, rv);
          for (int i = 0; i < 3 && rv == RT_OK; ++i) {
            DrainNetworkThreads();
            RunOn(thread, [&] { rv = sink.Request(); });
          }
          ASSERT_EQ(RT_ERROR_PARTIAL_DATA, rv);
          server.HoldReading(false);
        }
        ASSERT_TRUE(WaitUntil([&] { return sink.acted.load(); }));
        RunOn(thread, [] {});
        if (act == SinkAct::kSend) {
          EXPECT_EQ(RT_OK, sink.actResult.load());
          // The act's request arrives, and an answer comes after the act (to it, or to a request
          // sent before it that the server has not answered yet).
          EXPECT_TRUE(WaitUntil([&] {
            for (const std::string& r : server.Requests()) {
              if (r.find(" /act ") != std::string::npos || r.find("origin.invalid/act ") != std::string::npos) return true;
            }
            return false;
          })) << "the act's request";
          EXPECT_TRUE(WaitUntil([&] { return sink.bodiesAfterAct.load() >= 1; }));
        } else {
          if (act == SinkAct::kHangUp) {
            EXPECT_NE(RT_OK, sink.afterResult.load()) << "a send after the hang-up";
          }
          if (act == SinkAct::kRelease) {
            EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
          }
          // Whatever the server still sends or closes reaches nobody.
          DrainNetworkThreads();
          RunOn(thread, [] {});
          EXPECT_EQ(0, sink.late.load()) << "the sink heard from the channel after it let go";
        }
        RunOn(thread, [&] {
          if (!sink.released) sink.channel->ReleaseReference();
        });
        EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
        RunOn(thread, [] {});
        EXPECT_TRUE(WaitTransportsGone());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, HttpChannelReentryTest,
                         ::testing::Values(Route{"origin", false, false, false, false, false, false},
                                           Route{"browser_channel_direct", true, false, false, false, false, false},
                                           Route{"proxy", false, true, false, false, false, false},
                                           Route{"proxy_login", false, true, true, false, false, false},
                                           Route{"proxy_login_new_connection", false, true, true, true, false, false},
                                           Route{"close_delimited", false, false, false, false, true, false},
                                           Route{"unknown_login_scheme", false, false, false, false, false, true}),
                         [](const ::testing::TestParamInfo<Route>& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
