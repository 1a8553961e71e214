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

TEST(FileDownloader, QueryStaysOutOfLogLines) {
  LoopbackHttpServer server;
  server.answer("/signed", 404, "");
  LineSink log;
  Outcome out;
  ASSERT_TRUE(FileDownloader::instance().push(out.item(server.url("/signed?Signature=s3cr3t")), 10000, 0));
  ASSERT_TRUE(out.ended());
  EXPECT_EQ("fail:failed status: 404", out.last());
  EXPECT_EQ(1, log.count("FileDownloader::doDownload, url=" + server.url("/signed")));
  EXPECT_EQ(0, log.count("s3cr3t"));
  EXPECT_EQ(1, server.count("/signed?Signature=s3cr3t")) << "the request itself keeps its query";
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
