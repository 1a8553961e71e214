// The HTTP server channel behind its acceptor: curl as a real client, and a raw socket for exact
// bytes (pipelined requests, hand-made multipart bodies). The acceptor and channels run on a user
// thread, as their callers do.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>

#include "qev/testsupport/temp_folder.h"
#include "rtacceptor.h"
#include "rtacceptorthreadproxy.h"
#include "rthttpserver.h"
#include "rthttptesthelpers.h"
#include "rttransporttesthelpers.h"

namespace {

struct Request {
  std::string method, path, body, contentType;
};

// Keeps every channel it is offered, opens it and answers each request through `respond`.
class ServerSink : public IRtChannelServerAcceptorSink, public IRtTransportSink {
 public:
  void OnServerCreation(IRtChannelHttpServer* aServer) override {
    aServer->AddReference();
    EXPECT_EQ(RT_OK, aServer->OpenWithSink(this));
    EXPECT_EQ(RT_OK, aServer->OpenWithSink(this)) << "a second open only replaces the sink";
    if (onCreate) onCreate(aServer);
    std::lock_guard<std::mutex> l(m);
    servers.push_back(aServer);
  }
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrpt) override {
    auto* s = static_cast<CRtChannelHttpServer*>(static_cast<IRtChannelHttpServer*>(aTrpt));
    Request r;
    s->GetRequestMethod(r.method);
    s->GetRequestPath(r.path);
    s->GetRequestHeader("Content-Type", r.contentType);
    r.body = aData.FlattenChainedToString();
    {
      // Recorded before the answer leaves, so a client that has its answer sees the record.
      std::lock_guard<std::mutex> l(m);
      requests.push_back(r);
    }
    if (respond) respond(s, aData, r);
  }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult aReason, IRtTransport*) override {
    std::lock_guard<std::mutex> l(m);
    disconnects.push_back(aReason);
  }
  size_t Requests() {
    std::lock_guard<std::mutex> l(m);
    return requests.size();
  }
  size_t Disconnects() {
    std::lock_guard<std::mutex> l(m);
    return disconnects.size();
  }
  size_t Servers() {
    std::lock_guard<std::mutex> l(m);
    return servers.size();
  }
  std::mutex m;
  std::vector<IRtChannelHttpServer*> servers;
  std::vector<Request> requests;
  std::vector<RtResult> disconnects;
  std::function<void(IRtChannelHttpServer*)> onCreate;
  std::function<void(CRtChannelHttpServer*, CRtMessageBlock&, const Request&)> respond;
};

RtResult SendText(IRtChannelHttpServer* aServer, const std::string& aText) {
  CRtMessageBlock mb(static_cast<uint32_t>(aText.size()), aText.data(), CRtMessageBlock::DONT_DELETE,
                     static_cast<uint32_t>(aText.size()));
  return aServer->SendData(mb);
}

// A file of the given bytes, removed with the object.
struct TempFile {
  explicit TempFile(const std::string& aBytes) {
    std::ofstream out(path, std::ios::binary);
    out << aBytes;
    EXPECT_TRUE(out.flush()) << "could not write " << path;
  }
  qev::testsupport::TempFolder folder{"rthttpserver-"};
  std::string path = (folder / "body").string();
};

struct CurlResult {
  int exit = -1;
  std::string out;
};

// Runs curl (silent, errors shown) and returns its exit code and output.
CurlResult Curl(const std::string& aArgs) {
  CurlResult r;
  std::string cmd = "curl -sS --max-time 60 " + aArgs + " 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) r.out.append(buf, n);
  int st = pclose(f);
  r.exit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Sends aBytes on a new loopback connection and reads until aExpect bytes came or the peer closed.
std::string RawExchange(uint16_t aPort, const std::string& aBytes, size_t aExpect) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(aPort);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      write(fd, aBytes.data(), aBytes.size()) == static_cast<ssize_t>(aBytes.size())) {
    while (got.size() < aExpect) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;  // bounds a hang
      char b[4096];
      ssize_t n = read(fd, b, sizeof(b));
      if (n <= 0) break;
      got.append(b, static_cast<size_t>(n));
    }
  }
  close(fd);
  return got;
}

class HttpServerChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpServerAcceptor(acceptor_, false));
    RunOn(user_.Get(), [&] {
      CRtInetAddr local(short(AF_INET));
      local.SetIpAddr("127.0.0.1");
      ASSERT_EQ(RT_OK, acceptor_->StartListen(&sink_, local));
      auto* proxy = static_cast<CRtAcceptorThreadProxy*>(
          static_cast<CRtChannelHttpServerAcceptor*>(acceptor_)->GetAcceptor());
      port_ = static_cast<CRtAcceptorTcp*>(proxy->GetInnerAcceptor())->GetListenAddr().GetPort();
    });
    ASSERT_NE(0, port_);
  }
  void TearDown() override {
    RunOn(user_.Get(), [&] {
      for (auto* s : sink_.servers) {
        s->Disconnect(RT_OK);
        s->ReleaseReference();
      }
      EXPECT_EQ(RT_OK, acceptor_->StopListen(RT_OK));
      acceptor_->ReleaseReference();
    });
    size_t made = sink_.servers.size();
    EXPECT_TRUE(WaitUntil([&] { return log_.Count("~CRtChannelHttpServer") >= static_cast<int>(made); }));
    EXPECT_TRUE(WaitTransportsGone());
  }
  std::string Url(const std::string& aPath) { return "http://127.0.0.1:" + std::to_string(port_) + aPath; }

  TestLog log_;
  UserThread user_;
  ServerSink sink_;
  IRtChannelServerAcceptor* acceptor_ = nullptr;
  uint16_t port_ = 0;
};

// GET, POST with a length, a chunked POST and a large POST from a file, two of each on one
// kept-alive connection.
TEST_F(HttpServerChannelTest, CurlRequestsReachTheSinkAndGetTheirAnswers) {
  sink_.respond = [](CRtChannelHttpServer* s, CRtMessageBlock&, const Request& r) {
    EXPECT_EQ(RT_OK, s->SetResponseStatus(201, "Made"));
    EXPECT_EQ(RT_OK, s->SetOrAddResponseHeader("X-Served", "yes"));
    EXPECT_EQ(RT_OK, SendText(s, r.method + " " + r.path + " [" + std::to_string(r.body.size()) + ":" +
                                     r.body.substr(0, 16) + "]"));
  };
  const std::string big = Pattern(300000);
  TempFile file(big);
  struct Case {
    const char* name;
    std::string args;
    const char* method;
    std::string body;
  };
  const Case cases[] = {
      {"get", "", "GET", ""},
      {"post with length", "--data-binary 'a=1&b=2'", "POST", "a=1&b=2"},
      {"chunked post", "-H 'Transfer-Encoding: chunked' --data-binary 'chunky body'", "POST", "chunky body"},
      {"large post", "-H 'Content-Type: application/octet-stream' --data-binary @" + file.path, "POST", big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = sink_.Requests();
    size_t conns = sink_.Servers();
    CurlResult r = Curl(c.args + " '" + Url("/a/b?x=1") + "' '" + Url("/second") + "'");
    ASSERT_EQ(0, r.exit);
    ASSERT_EQ(before + 2, sink_.Requests());
    EXPECT_EQ(conns + 1, sink_.Servers()) << "both requests on one connection";
    std::string tag = "[" + std::to_string(c.body.size()) + ":" + c.body.substr(0, 16) + "]";
    EXPECT_EQ(std::string(c.method) + " /a/b?x=1 " + tag + c.method + " /second " + tag, r.out);
    std::lock_guard<std::mutex> l(sink_.m);
    EXPECT_EQ(c.body, sink_.requests[before].body);
    EXPECT_EQ(c.body, sink_.requests[before + 1].body);
  }
  // The response head as curl saw it.
  CurlResult head = Curl("-i '" + Url("/h") + "'");
  ASSERT_EQ(0, head.exit);
  EXPECT_EQ("HTTP/1.1 201 Made\r\nX-Served: yes\r\nContent-Length: 11\r\n\r\nGET /h [0:]", head.out);
}

// Option 314 bounds a POST body by its Content-Length: the head parser refuses it, the connection
// closes and the sink hears of it; nothing reaches OnReceive.
TEST_F(HttpServerChannelTest, PostAboveTheLengthLimitClosesTheConnection) {
  uint32_t kind = 0, limit = 0;
  sink_.onCreate = [&](IRtChannelHttpServer* s) {
    uint32_t max = 1000;
    EXPECT_EQ(RT_OK, s->SetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &max));
    s->GetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &limit);
    s->GetOption(RT_OPT_TRANSPORT_KIND, &kind);
  };
  sink_.respond = [](CRtChannelHttpServer* s, CRtMessageBlock&, const Request&) { SendText(s, "ok"); };
  CurlResult small = Curl("--data-binary '" + std::string(1000, 'x') + "' '" + Url("/up") + "'");
  EXPECT_EQ(0, small.exit);
  EXPECT_EQ("ok", small.out);
  CurlResult r = Curl("--data-binary '" + std::string(2000, 'x') + "' '" + Url("/up") + "'");
  EXPECT_EQ(52, r.exit) << "empty reply: the server closed";
  // The first connection's close comes too, in either order.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(sink_.m);
    return std::count(sink_.disconnects.begin(), sink_.disconnects.end(), RT_ERROR_FAILURE) == 1;
  }));
  EXPECT_EQ(1, log_.Count("CRtHttpHeaderArray::ParseLine, content too long! length=2000 max=1000"));
  EXPECT_EQ(1u, sink_.Requests());
  EXPECT_EQ(1000u, limit);
  EXPECT_EQ(static_cast<uint32_t>(RT_TRANSPORT_KIND_HTTP), kind);
}

// The bound holds for every request body the server keeps whole: another method's Content-Length
// and a chunked body that grows past it close the connection too; within it they are answered.
TEST_F(HttpServerChannelTest, AnyBodyAboveTheLengthLimitClosesTheConnection) {
  sink_.onCreate = [&](IRtChannelHttpServer* s) {
    uint32_t max = 1000;
    EXPECT_EQ(RT_OK, s->SetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &max));
  };
  sink_.respond = [](CRtChannelHttpServer* s, CRtMessageBlock&, const Request&) { SendText(s, "ok"); };
  struct Case {
    const char* name;
    const char* args;
    size_t size;
    int exit;
  } cases[] = {
      {"PUT within", "-X PUT", 1000, 0},
      {"PUT above", "-X PUT", 2000, 52},
      {"chunked within", "-H 'Transfer-Encoding: chunked'", 1000, 0},
      {"chunked above", "-H 'Transfer-Encoding: chunked'", 2000, 52},
  };
  for (const Case& c : cases) {
    CurlResult r = Curl(std::string(c.args) + " --data-binary '" + std::string(c.size, 'x') + "' '" + Url("/up") + "'");
    EXPECT_EQ(c.exit, r.exit) << c.name;
    if (c.exit == 0) {
      EXPECT_EQ("ok", r.out) << c.name;
    }
  }
  EXPECT_EQ(1, log_.Count("CRtHttpHeaderArray::ParseLine, content too long! length=2000 max=1000"));
  EXPECT_EQ(1, log_.Count("CRtHttpParserT::HandleContent, chunked content too long!"));
  EXPECT_EQ(2u, sink_.Requests());
}

// A bound of 2 GiB or more is a bound like any other (the option is unsigned): requests with a
// Content-Length within it, 0 included, are answered, and the option reads back what was set.
TEST_F(HttpServerChannelTest, BoundsOf2GiBAndMoreAdmitBodiesWithinThem) {
  for (uint32_t bound : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bound);
    uint32_t read = 0;
    sink_.onCreate = [&](IRtChannelHttpServer* s) {
      uint32_t max = bound;
      EXPECT_EQ(RT_OK, s->SetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &max));
      s->GetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &read);
    };
    sink_.respond = [](CRtChannelHttpServer* s, CRtMessageBlock&, const Request&) { SendText(s, "ok"); };
    for (size_t size : {size_t(0), size_t(1000)}) {
      CurlResult r = Curl("-H 'Content-Type: text/plain' --data-binary '" + std::string(size, 'x') + "' '" + Url("/up") + "'");
      EXPECT_EQ(0, r.exit) << size;
      EXPECT_EQ("ok", r.out) << size;
    }
    EXPECT_EQ(bound, read);
  }
  EXPECT_EQ(0, log_.Count("content too long"));
}

// Kept response content leaves as one response; an empty one still carries its length, so a
// kept-alive client reads the next answer on the same connection.
TEST_F(HttpServerChannelTest, AppendedContentIsOneResponseAndEmptyAnswersCarryALength) {
  sink_.respond = [](CRtChannelHttpServer* s, CRtMessageBlock&, const Request& r) {
    if (r.path == "/two") {
      CRtMessageBlock a(2u, "ab", CRtMessageBlock::DONT_DELETE, 2u);
      CRtMessageBlock b(3u, "cde", CRtMessageBlock::DONT_DELETE, 3u);
      CRtMessageBlock none(0u);
      s->AppendResponseContent(a);
      s->AppendResponseContent(none);
      s->AppendResponseContent(b);
    }
    EXPECT_EQ(RT_OK, s->SendResponse());
  };
  CurlResult r = Curl("-i '" + Url("/two") + "' '" + Url("/empty") + "' '" + Url("/two") + "'");
  ASSERT_EQ(0, r.exit);
  const std::string two = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde";
  EXPECT_EQ(two + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" + two, r.out);
  EXPECT_EQ(1u, sink_.Servers());
}

// Requests sent in one write are answered in order; bytes after a request are never body.
TEST_F(HttpServerChannelTest, PipelinedRequestsAreEachDelivered) {
  sink_.respond = [](CRtChannelHttpServer* s, CRtMessageBlock&, const Request& r) {
    SendText(s, r.path + "=" + r.body);
  };
  const std::string reqs =
      "GET /1 HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /2 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
      "POST /3 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n";
  const std::string want =
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n/1="
      "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n/2=abc"
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n/3=hi";
  EXPECT_EQ(want, RawExchange(port_, reqs, want.size()));
  EXPECT_EQ(3u, sink_.Requests());
}

// The file of one form field: curl's own multipart body, then hand-made bodies for the cases
// curl does not make.
TEST_F(HttpServerChannelTest, UploadedFilesAreFoundByFieldName) {
  struct Got {
    RtResult rv = -1;
    std::string name = "unchanged", content;
  };
  std::vector<Got> got;
  std::string field = "upload";
  sink_.respond = [&](CRtChannelHttpServer* s, CRtMessageBlock& aData, const Request&) {
    Got g;
    g.rv = s->GetUploadFileInfo(aData, field, g.name, g.content);
    got.push_back(g);
    s->SendResponse();
  };
  std::string bytes = Pattern(5000) + "\r\n--not-the-boundary\r\n\r\n" + std::string(3, '\0');
  TempFile file(bytes);
  CurlResult r = Curl("-F 'note=first part' -F 'UPLOAD=@" + file.path + ";filename=report 1.bin' '" +
                      Url("/form") + "'");
  ASSERT_EQ(0, r.exit);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(RT_OK, got[0].rv);
  EXPECT_EQ("report 1.bin", got[0].name);
  EXPECT_EQ(bytes, got[0].content);

  struct Case {
    const char* name;
    std::string type;
    std::string body;
    RtResult rv;
    std::string fileName;
    std::string content;
    const char* warn;
  };
  auto part = [](const std::string& aDisposition, const std::string& aContent) {
    return "--XyZ\r\nContent-Disposition: form-data; " + aDisposition + "\r\n\r\n" + aContent + "\r\n";
  };
  const std::string end = "--XyZ--\r\n";
  const Case cases[] = {
      {"quoted boundary and a later parameter", "multipart/form-data; boundary=\"XyZ\"; charset=x",
       part("name=\"upload\"; filename=\"a.txt\"", "AAA") + end, RT_OK, "a.txt", "AAA", nullptr},
      {"windows path", "Multipart/Form-Data; boundary=XyZ",
       part("name=\"upload\"; filename=\"C:\\dir\\b.txt\"", "B") + end, RT_OK, "b.txt", "B", nullptr},
      {"forward slashes", "multipart/form-data; boundary=XyZ",
       part("name=\"upload\"; filename=\"x/y/c.txt\"", "C") + end, RT_OK, "c.txt", "C", nullptr},
      {"no filename", "multipart/form-data; boundary=XyZ", part("name=\"upload\"", "D") + end, RT_OK,
       "unchanged", "D", "'filename=\"' not found!"},
      {"earlier file names the field", "multipart/form-data; boundary=XyZ",
       part("name=\"other\"; filename=\"o\"", "name=\"upload\"; filename=\"evil\"\r\n\r\nX") +
           part("name=\"upload\"; filename=\"e.txt\"", "E") + end,
       RT_OK, "e.txt", "E", nullptr},
      {"filename is no field name", "multipart/form-data; boundary=XyZ",
       part("filename=\"upload\"", "F") + end, RT_ERROR_FAILURE, "unchanged", "", "'name=\"' not found!"},
      {"empty content", "multipart/form-data; boundary=XyZ", part("name=\"upload\"; filename=\"g\"", "") + end,
       RT_OK, "g", "", nullptr},
      {"traversal", "multipart/form-data; boundary=XyZ",
       part("name=\"upload\"; filename=\"..\"", "H") + end, RT_ERROR_FAILURE, "unchanged", "", "unsafe file name"},
      {"drive form", "multipart/form-data; boundary=XyZ", part("name=\"upload\"; filename=\"C:x\"", "I") + end,
       RT_ERROR_FAILURE, "unchanged", "", "unsafe file name"},
      {"control character", "multipart/form-data; boundary=XyZ",
       part("name=\"upload\"; filename=\"a\tb\"", "J") + end, RT_ERROR_FAILURE, "unchanged", "", "unsafe file name"},
      {"no end boundary", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"upload\"\r\n\r\nK", RT_ERROR_FAILURE, "unchanged", "",
       "ending boundary string not found!"},
      {"no header end", "multipart/form-data; boundary=XyZ", "--XyZ\r\nContent-Disposition: form-data;",
       RT_ERROR_FAILURE, "unchanged", "", "double 'cr-ln' not found!"},
      {"no boundary parameter", "multipart/form-data; charset=x", part("name=\"upload\"", "L") + end,
       RT_ERROR_FAILURE, "unchanged", "", "boundary param not found!"},
      {"not multipart", "text/plain", "x", RT_ERROR_FAILURE, "unchanged", "", "invalid Content-Type:text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    got.clear();
    log_.Clear();
    std::string req = "POST /f HTTP/1.1\r\nHost: x\r\nContent-Type: " + c.type +
                      "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    std::string resp = RawExchange(port_, req, 38);
    EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", resp);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.rv, got[0].rv);
    EXPECT_EQ(c.fileName, got[0].name);
    EXPECT_EQ(c.content, got[0].content);
    if (c.warn) {
      EXPECT_EQ(1, log_.Count(std::string("CRtChannelHttpServer::GetUploadFileInfo, ") + c.warn));
    }
  }
}

// The acceptor's own failures: no sink, and TLS listening, which the connection manager refuses.
TEST(HttpServerAcceptorTest, StartFailuresLeaveTheAcceptorIdle) {
  TestLog log;
  UserThread user;
  ServerSink sink;
  for (bool ssl : {false, true}) {
    SCOPED_TRACE(ssl);
    IRtChannelServerAcceptor* acc = nullptr;
    ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpServerAcceptor(acc, ssl));
    RunOn(user.Get(), [&] {
      CRtInetAddr local(short(AF_INET));
      local.SetIpAddr("127.0.0.1");
      if (!ssl) {
        EXPECT_EQ(RT_ERROR_INVALID_ARG, acc->StartListen(nullptr, local));
      } else {
        EXPECT_EQ(RT_ERROR_INVALID_ARG, acc->StartListen(&sink, local));
        EXPECT_EQ(1, log.Count("CRtConnectionManager::CreateConnectionServer, wrong type=5"));
      }
      EXPECT_EQ(nullptr, static_cast<CRtChannelHttpServerAcceptor*>(acc)->GetAcceptor());
      EXPECT_EQ(RT_OK, acc->StopListen(RT_OK));
      acc->ReleaseReference();
    });
  }
}

}  // namespace

// The sink lets go of a server channel it opened, and before the channel's deletion comes the
// transport has more for it in the same run of the thread (a request, room to send, the loss):
// none of it reaches the sink, the channel closes its transport, and it goes.
TEST(HttpServerChannelRelease, NothingReachesASinkAfterItLetGo) {
  struct Case {
    const char* name;
    std::function<void(CRtChannelHttpServer*, FakeTransport*)> next;
  };
  const Case cases[] = {
      {"a request",
       [](CRtChannelHttpServer* aCh, FakeTransport* aTrpt) {
         std::string r = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n";
         CRtMessageBlock mb(static_cast<uint32_t>(r.size()), r.data(), CRtMessageBlock::DONT_DELETE,
                            static_cast<uint32_t>(r.size()));
         aCh->OnReceive(mb, aTrpt);
       }},
      {"room to send", [](CRtChannelHttpServer* aCh, FakeTransport* aTrpt) { aCh->OnSend(aTrpt); }},
      {"the loss",
       [](CRtChannelHttpServer* aCh, FakeTransport* aTrpt) { aCh->OnDisconnect(RT_ERROR_NETWORK_SOCKET_ERROR, aTrpt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserThread user;
    TestLog log;
    FakeTransport trpt;
    RecordingSink sink;
    RunOn(user.Get(), [&] {
      auto* server = new CRtChannelHttpServer(&trpt);
      server->AddReference();
      ASSERT_EQ(RT_OK, server->OpenWithSink(&sink));
      // Answers that the transport cannot take yet, the second held back: room to send is news.
      uint32_t one = 1;
      server->SetOption(RT_OPT_CHANNEL_SEND_BUF_LEN, &one);
      trpt.result = RT_ERROR_PARTIAL_DATA;
      CRtMessageBlock mb(0u);
      EXPECT_EQ(RT_OK, server->SendData(mb));
      EXPECT_EQ(RT_ERROR_PARTIAL_DATA, server->SendData(mb));
      trpt.result = RT_OK;
      server->ReleaseReference();
      c.next(server, &trpt);
    });
    EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpServer") == 1; }));
    RunOn(user.Get(), [] {});
    EXPECT_EQ(0, sink.Receives());
    EXPECT_EQ(0, sink.Sends());
    EXPECT_TRUE(sink.Disconnects().empty());
    EXPECT_EQ(1, trpt.disconnects);
    EXPECT_EQ(0, trpt.refs.load());
  }
}
