// The downloader and its HTTP request against a scripted loopback server: outcomes by answer,
// redirects, time-outs and late answers, and the domain switch through the resolver seam.
#include <netdb.h>

#include <atomic>
#include <cstring>

#include "LoopbackHttpServer.h"
#include "http_test_support.h"
#include "quira/FileDownloader.h"
#include "quira/HttpRequest.h"
#include "rtdnsmanager.h"

namespace quira {
namespace {

using test::LineSink;
using test::LoopbackHttpServer;
using test::waitFor;

// What one item reported, in order: "ok:<body>", "fail:<text>", "domain:0|1".
class Outcome {
public:
  DownloadFileItem item(const std::string& url, const std::string& domain = "", const std::string& back = "") {
    DownloadFileItem it;
    it.url = url;
    it.domain = domain;
    it.backDomain = back;
    it.onSuccess = [this](const std::vector<std::uint8_t>& b) { add("ok:" + std::string(b.begin(), b.end())); };
    it.onFailure = [this](const std::string& t) { add("fail:" + t); };
    it.onDomainResult = [this](bool ok) { add(std::string("domain:") + (ok ? "1" : "0")); };
    return it;
  }
  void add(const std::string& e) {
    std::lock_guard<std::mutex> l(m);
    events.push_back(e);
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> l(m);
    return events;
  }
  // Waits for the item's end (a success or a failure).
  bool ended() {
    return waitFor([this] {
      for (const auto& e : get())
        if (e.rfind("ok:", 0) == 0 || e.rfind("fail:", 0) == 0) return true;
      return false;
    });
  }
  std::string last() {
    auto e = get();
    return e.empty() ? std::string() : e.back();
  }
  std::mutex m;
  std::vector<std::string> events;
};

TEST(FileDownloader, OutcomeByAnswer) {
  LoopbackHttpServer server;
  server.answer("/ok", 200, "hello");
  server.answer("/made", 201, "made");
  server.answer("/missing", 404, "nope");
  server.answer("/empty", 204, "");
  server.answer("/moved", 302, "", "Location: " + server.url("/ok") + "\r\n");
  server.answer("/nowhere", 302, "bare");
  server.on("/closes", {LoopbackHttpServer::Kind::Close, ""});
  server.on("/hangs", {LoopbackHttpServer::Kind::Hang, ""});
  // A chain of redirects /c0 -> /c1 -> ... -> /c6 (200).
  for (int i = 0; i < 6; ++i)
    server.answer("/c" + std::to_string(i), 302, "", "Location: " + server.url("/c" + std::to_string(i + 1)) + "\r\n");
  server.answer("/c6", 200, "end of chain");
  server.answer("/ftp", 302, "", "Location: ftp://127.0.0.1/x\r\n");
  server.answer("/relative", 302, "", "Location: /ok\r\n");

  struct Case {
    const char* path;
    int timeoutMs;
    const char* expect;  // the item's last report (prefix)
    int requests;        // requests the server saw for the item
  };
  const Case cases[] = {
      {"/ok", 10000, "ok:hello", 1},
      {"/made", 10000, "ok:made", 1},
      {"/missing", 10000, "fail:failed status: 404", 1},
      {"/empty", 10000, "ok:", 1},  // an empty body completes
      {"/moved", 10000, "ok:hello", 2},
      {"/nowhere", 10000, "fail:failed status: 302", 1},
      {"/closes", 10000, "fail:network error: connection disconnected: ", 1},
      {"/hangs", 300, "fail:Timeout", 1},
      {"/c1", 10000, "ok:end of chain", 6},           // five redirects followed
      {"/c0", 10000, "fail:failed status: 302", 6},   // the sixth is not
      {"/ftp", 10000, "fail:failed status: 302", 1},  // only http and https are followed
      {"/relative", 10000, "fail:failed status: 302", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LineSink log;
    const std::size_t before = server.requests().size();
    Outcome out;
    ASSERT_TRUE(FileDownloader::instance().push(out.item(server.url(c.path)), c.timeoutMs, 0));
    ASSERT_TRUE(out.ended());
    ASSERT_EQ(1u, out.get().size()) << "one report per item, no domain report without a switch";
    EXPECT_EQ(0u, out.last().rfind(c.expect, 0)) << out.last();
    EXPECT_EQ(static_cast<std::size_t>(c.requests), server.requests().size() - before);
    const bool success = std::strncmp(c.expect, "ok:", 3) == 0;
    EXPECT_TRUE(waitFor([&] { return log.count("HttpRequest::close_i") >= 1; }));
    EXPECT_EQ(success ? 1 : 0, log.count("FileDownloader::onDownloadComplete, success"));
  }
  EXPECT_EQ(0u, server.requests()[0].find("GET /ok HTTP/1.1\r\n"));
}

TEST(FileDownloader, LateAnswerAfterTimeoutReachesNobody) {
  LoopbackHttpServer server;
  server.on("/late", {LoopbackHttpServer::Kind::Late, LoopbackHttpServer::response(200, "too late")});
  server.answer("/next", 200, "next");
  Outcome first;
  Outcome second;
  ASSERT_TRUE(FileDownloader::instance().push(first.item(server.url("/late")), 300, 0));
  ASSERT_TRUE(first.ended());
  EXPECT_EQ(std::vector<std::string>{"fail:Timeout"}, first.get());
  server.releaseLate();
  ASSERT_TRUE(FileDownloader::instance().push(second.item(server.url("/next")), 10000, 0));
  ASSERT_TRUE(second.ended());
  EXPECT_EQ(std::vector<std::string>{"ok:next"}, second.get());
  EXPECT_EQ(std::vector<std::string>{"fail:Timeout"}, first.get());
}

// The item's first report is held until its time-out has fired (the worker is held until that
// report began, and its deadline is already past): the request's close waits for the report, and
// the item ends with that report alone, never with a "Timeout" as well.
TEST(FileDownloader, AReportInProgressAsTheTimeOutFiresIsTheOnlyOutcome) {
  LoopbackHttpServer server;
  server.answer("/ok", 200, "in time");
  server.answer("/missing", 404, "nope");
  server.on("/closes", {LoopbackHttpServer::Kind::Close, ""});
  const std::string timeoutLine = "RequestHandler::run, timeout, tov=0";
  struct Case {
    const char* path;
    const char* expect;  // the one report (prefix)
  };
  const Case cases[] = {
      {"/ok", "ok:in time"},
      {"/missing", "fail:failed status: 404"},
      {"/closes", "fail:network error: connection disconnected: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LineSink log;
    std::atomic<bool> began{false};
    std::atomic<int> reports{0};
    auto hold = [&] {
      if (reports++ != 0) return;
      began = true;
      EXPECT_TRUE(waitFor([&] { return log.count(timeoutLine) >= 1; }));
    };
    Outcome out;
    DownloadFileItem item = out.item(server.url(c.path));
    item.onSuccess = [&](const std::vector<std::uint8_t>& b) {
      hold();
      out.add("ok:" + std::string(b.begin(), b.end()));
    };
    item.onFailure = [&](const std::string& t) {
      hold();
      out.add("fail:" + t);
    };
    FileDownloader::instance().setAfterExecuteForTesting([&] { EXPECT_TRUE(waitFor([&] { return began.load(); })); });
    ASSERT_TRUE(FileDownloader::instance().push(std::move(item), 0, 0));
    // The worker ends once the item is over and its queue is empty.
    EXPECT_TRUE(waitFor([&] { return log.count("RequestHandler::run, complete, exit...") >= 1; }));
    FileDownloader::instance().setAfterExecuteForTesting(nullptr);
    EXPECT_EQ(1, log.count(timeoutLine)) << "the time-out fired while the report ran";
    ASSERT_EQ(1u, out.get().size()) << out.last();
    EXPECT_EQ(0u, out.last().rfind(c.expect, 0)) << out.last();
  }
}

// Signed links carry their signature in the query, and an object store's refusal echoes it in
// its body: neither reaches a log line; a body's length does.
TEST(FileDownloader, NeitherQueryNorBodyReachesTheLog) {
  LoopbackHttpServer server;
  const std::string denied = "<Error><Code>SignatureDoesNotMatch</Code><Signature>s3cr3t</Signature></Error>";
  const std::string made = "picture bytes s3cr3t";
  const std::string query = "?Signature=s3cr3t";
  server.answer("/signed" + query, 404, "");
  server.answer("/denied" + query, 403, denied);
  server.answer("/made" + query, 201, made);
  struct Case {
    const char* path;
    int status;
    std::string expect;
    std::size_t bodyBytes;
  };
  const Case cases[] = {
      {"/signed", 404, "fail:failed status: 404", 0},
      {"/denied", 403, "fail:failed status: 403", denied.size()},
      {"/made", 201, "ok:" + made, made.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LineSink log;
    Outcome out;
    const std::string path = c.path + query;
    ASSERT_TRUE(FileDownloader::instance().push(out.item(server.url(path)), 10000, 0));
    ASSERT_TRUE(out.ended());
    EXPECT_EQ(c.expect, out.last());
    EXPECT_EQ(1, log.count("FileDownloader::doDownload, url=" + server.url(c.path)));
    EXPECT_EQ(1, log.count("HttpRequest::onRequestComplete, status=" + std::to_string(c.status) +
                           ", body bytes=" + std::to_string(c.bodyBytes)));
    EXPECT_EQ(0, log.count("s3cr3t"));
    EXPECT_EQ(1, server.count(path)) << "the request itself keeps its query";
  }
}

// An answer past the process's download bound is not read on, whatever its framing: the item
// fails as a network error with one clear line, and the next item runs; an answer of exactly the
// bound is taken.
TEST(FileDownloader, AnAnswerPastTheBoundFailsAndTheNextItemRuns) {
  constexpr std::uint32_t kBound = 1u << 20;
  setQuiraDownloadMaxBytes(kBound);
  LoopbackHttpServer server;
  server.on("/to-the-close", {LoopbackHttpServer::Kind::Endless, "HTTP/1.1 200 OK\r\n\r\n"});
  server.on("/one-endless-chunk",
            {LoopbackHttpServer::Kind::Endless, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\n"});
  server.on("/declared", {LoopbackHttpServer::Kind::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n"});
  const std::string whole(kBound, 'b');
  server.answer("/at-the-bound", 200, whole);
  const std::string tooLarge = "fail:network error: answer larger than 1048576 bytes";
  struct Case {
    const char* path;
    std::string expect;
  };
  const Case cases[] = {
      {"/to-the-close", tooLarge},
      {"/one-endless-chunk", tooLarge},
      {"/declared", tooLarge},
      {"/at-the-bound", "ok:" + whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LineSink log;
    Outcome out;
    ASSERT_TRUE(FileDownloader::instance().push(out.item(server.url(c.path)), 10000, 0));
    ASSERT_TRUE(out.ended());
    ASSERT_EQ(1u, out.get().size());
    EXPECT_TRUE(out.last() == c.expect) << out.last().substr(0, 100);
    if (c.expect == tooLarge) {
      EXPECT_EQ(1, log.count("FileDownloader::doDownload, url=" + server.url(c.path) +
                             ", error=10019, msg=answer larger than 1048576 bytes"));
    }
  }
  setQuiraDownloadMaxBytes(kQuiraDownloadMaxBytes);
}

TEST(UrlParts, SplitTable) {
  struct Case {
    const char* url;
    bool ok;
    const char *scheme, *host, *port, *path, *query, *fragment;
  };
  const Case cases[] = {
      {"https://cdn.a.example:8443/p/q.png?x=1&y=2#frag", true, "https", "cdn.a.example", "8443", "/p/q.png", "x=1&y=2",
       "frag"},
      {"http://h/", true, "http", "h", "", "/", "", ""},
      {"h.example/x", true, "", "h.example", "", "/x", "", ""},
      {"http://[::1]:80/a", true, "http", "::1", "80", "/a", "", ""},
      {"http://[::1/a", false, "", "", "", "", "", ""},
      {"", false, "", "", "", "", "", ""},
      {"http://", false, "", "", "", "", "", ""},
      {"http://h?q#f", true, "http", "h", "", "", "q", "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlParts p;
    ASSERT_EQ(c.ok, p.parse(c.url));
    if (!c.ok) continue;
    EXPECT_EQ(c.scheme, p.scheme);
    EXPECT_EQ(c.host, p.host);
    EXPECT_EQ(c.port, p.port);
    EXPECT_EQ(c.path, p.path);
    EXPECT_EQ(c.query, p.query);
    EXPECT_EQ(c.fragment, p.fragment);
  }
}

// Names under ".test" do not resolve; everything else goes to the system resolver (only numeric
// loopback addresses are used here).
int fakeGetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  const std::size_t n = node ? std::strlen(node) : 0;
  if (n >= 5 && std::strcmp(node + n - 5, ".test") == 0) return EAI_NONAME;
  return ::getaddrinfo(node, service, hints, res);
}

TEST(FileDownloader, BackUpDomainFlipsOnUnresolvedHosts) {
  CRtDnsManager::SetResolver(&fakeGetAddrInfo, &::freeaddrinfo);
  LineSink log;
  const std::string domain = "prim.test";
  const std::string back = "back.test";
  ASSERT_FALSE(httpUseBackDomain(domain, back));

  // The primary does not resolve: a network error, and the pair switches to the back-up.
  Outcome a;
  ASSERT_TRUE(FileDownloader::instance().push(a.item("http://img.prim.test:8080/p/a.png?k=1#f", domain, back), 10000, 0));
  ASSERT_TRUE(a.ended());
  ASSERT_EQ(1u, a.get().size());
  EXPECT_EQ(0u, a.last().rfind("fail:network error: connect failed: 20007", 0)) << a.last();
  EXPECT_TRUE(httpUseBackDomain(domain, back));

  // The next request goes to the back-up (same prefix, path, query and fragment, no port); it
  // fails the same way, which is reported as the domain outcome after the failure and switches back.
  Outcome b;
  ASSERT_TRUE(FileDownloader::instance().push(b.item("http://img.prim.test:8080/p/b.png?k=2#g", domain, back), 10000, 0));
  ASSERT_TRUE(waitFor([&] { return b.get().size() == 2; }));
  EXPECT_EQ(0u, b.get()[0].rfind("fail:network error: connect failed: 20007", 0));
  EXPECT_EQ("domain:0", b.get()[1]);
  EXPECT_FALSE(httpUseBackDomain(domain, back));
  EXPECT_EQ(1, log.count("HttpRequest::Impl::checkRequestUrl, switch domain, new_url=http://img.back.test/p/b.png, "
                         "old_url=http://img.prim.test:8080/p/b.png"));
  CRtDnsManager::SetResolver(nullptr, nullptr);
}

}  // namespace
}  // namespace quira
