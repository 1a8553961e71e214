// The HTTP request on its own: streamed uploads, `close` during a request, and the redirect rules.
#include <atomic>
#include <fstream>

#include "LoopbackHttpServer.h"
#include "http_test_support.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/HttpRequest.h"

namespace quira {
namespace {

using test::LineSink;
using test::LoopbackHttpServer;
using test::waitFor;

struct Calls {
  std::atomic<int> complete{0};
  std::atomic<int> error{0};
  std::atomic<int> status{0};
  std::mutex m;
  std::string body;
  std::string message;
  void attach(HttpRequest& r) {
    r.setOnComplete([this](int s, const HttpRequest::Headers& h, const std::string& b) {
      EXPECT_TRUE(h.empty());
      {
        std::lock_guard<std::mutex> l(m);
        body = b;
      }
      status = s;
      ++complete;
    });
    r.setOnError([this](int, const std::string& msg) {
      {
        std::lock_guard<std::mutex> l(m);
        message = msg;
      }
      ++error;
    });
  }
};

TEST(HttpRequest, UploadStreamsTheFileAfterOneContentLength) {
  qev::testsupport::TempFolder dir;
  const std::string path = (dir.path() / "up.bin").string();
  std::string content(8192 * 2 + 4096, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  LoopbackHttpServer server;
  server.answer("/up", 200, "stored");
  HttpRequest request;
  Calls calls;
  calls.attach(request);
  ASSERT_TRUE(request.upload("POST", server.url("/up"), path));
  ASSERT_TRUE(waitFor([&] { return calls.complete + calls.error > 0; }));
  ASSERT_EQ(1, calls.complete.load()) << calls.message;
  EXPECT_EQ(200, calls.status.load());
  EXPECT_EQ("stored", calls.body);
  auto reqs = server.requests();
  ASSERT_EQ(1u, reqs.size());
  const std::string& r = reqs[0];
  EXPECT_EQ(0u, r.find("POST /up HTTP/1.1\r\n"));
  std::size_t first = r.find("Content-Length: 20480\r\n");
  EXPECT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, r.find("Content-Length", first + 1)) << "one Content-Length only";
  EXPECT_EQ(content, r.substr(r.find("\r\n\r\n") + 4));
  request.close();
  EXPECT_FALSE(request.upload("POST", server.url("/up"), (dir.path() / "absent.bin").string()));
}

TEST(HttpRequest, CloseDuringARequestSilencesIt) {
  LoopbackHttpServer server;
  server.on("/late", {LoopbackHttpServer::Kind::Late, LoopbackHttpServer::response(200, "late")});
  LineSink log;
  HttpRequest request;
  Calls calls;
  calls.attach(request);
  ASSERT_TRUE(request.request("GET", server.url("/late"), std::string()));
  ASSERT_TRUE(waitFor([&] { return server.count("/late") == 1; }));
  request.close();
  EXPECT_EQ(1, log.count("HttpRequest::close_i"));
  server.releaseLate();
  // The same object serves again on a new task thread; the first request never reports.
  server.answer("/again", 200, "again");
  Calls again;
  again.attach(request);
  ASSERT_TRUE(request.request("GET", server.url("/again"), std::string()));
  ASSERT_TRUE(waitFor([&] { return again.complete == 1; }));
  EXPECT_EQ("again", again.body);
  EXPECT_EQ(0, calls.complete + calls.error);
}

TEST(HttpRequest, RedirectRules) {
  struct Case {
    const char* from;
    const char* to;
    int followed;
    bool allowed;
  };
  const Case cases[] = {
      {"http://a/x", "http://b/y", 0, true},
      {"http://a/x", "https://b/y", 4, true},
      {"https://a/x", "HTTPS://b/y", 0, true},
      {"http://a/x", "http://b/y", 5, false},  // a sixth redirect
      {"https://a/x", "http://a/x", 0, false},
      {"HTTPS://a/x", "http://a/x", 0, false},
      {"http://a/x", "ftp://a/x", 0, false},
      {"http://a/x", "file:///etc/passwd", 0, false},
      {"http://a/x", "/relative", 0, false},
      {"http://a/x", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(c.allowed, httpRedirectRefusal(c.from, c.to, c.followed) == nullptr);
  }
}

}  // namespace
}  // namespace quira
