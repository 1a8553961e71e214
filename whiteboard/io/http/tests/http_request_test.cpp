// The HTTP request on its own: streamed uploads, `close` during a request, the redirect rules, and
// https over a loopback TLS server.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "LoopbackHttpServer.h"
#include "http_test_support.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/HttpRequest.h"
#include "rttlstesthelpers.h"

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

// The download-to-file mode reports success only for a file written whole, and a failed write
// leaves no partial file. /dev/full refuses every write and a file-size limit stops a file part-way,
// for root as for any user.
TEST(HttpRequest, DownloadToAFileReportsAFileThatCannotBeWritten) {
  qev::testsupport::TempFolder dir;
  const std::string body(20000, 'd');
  LoopbackHttpServer server;
  server.answer("/file", 200, body);
  struct Case {
    const char* name;
    std::string path;
    rlim_t fileSizeLimit;  // 0: none
    const char* error;     // empty: the download completes
  };
  const Case cases[] = {
      {"written", (dir.path() / "got.bin").string(), 0, ""},
      {"device refuses writes", "/dev/full", 0, "could not write download file"},
      {"file size limit", (dir.path() / "cut.bin").string(), 4096, "could not write download file"},
      {"folder missing", (dir.path() / "absent" / "got.bin").string(), 0, "could not open download file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    Calls calls;
    calls.attach(request);
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*savedSignal)(int) = SIG_DFL;
    if (c.fileSizeLimit) {
      savedSignal = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
      rlimit limited = saved;
      limited.rlim_cur = c.fileSizeLimit;
      ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    }
    ASSERT_TRUE(request.download("GET", server.url("/file"), std::string(), c.path));
    const bool ended = waitFor([&] { return calls.complete + calls.error > 0; });
    if (c.fileSizeLimit) {
      ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
      std::signal(SIGXFSZ, savedSignal);
    }
    ASSERT_TRUE(ended);
    request.close();
    if (*c.error == '\0') {
      EXPECT_EQ(1, calls.complete.load()) << calls.message;
      EXPECT_EQ(200, calls.status.load());
      std::ifstream in(c.path, std::ios::binary);
      EXPECT_EQ(body, std::string(std::istreambuf_iterator<char>(in), {}));
    } else {
      EXPECT_EQ(0, calls.complete.load());
      EXPECT_EQ(1, calls.error.load());
      EXPECT_EQ(c.error, calls.message);
    }
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.bin")) << "no partial file";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent"));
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

// Answers every TLS connection with one scripted response.
class TlsServer {
public:
  TlsServer(const TestPki& pki, const std::string& cert, std::string answer) : m_answer(std::move(answer)) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(m_ctx, pki.Path(cert + ".pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(m_ctx, pki.Path(cert + ".key").c_str(), SSL_FILETYPE_PEM);
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(m_fd, 4);
    m_thread = std::thread([this] { run(); });
  }
  ~TlsServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
    SSL_CTX_free(m_ctx);
  }
  std::atomic<int> served{0};
  std::uint16_t port = 0;

private:
  void run() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) continue;
      SSL* ssl = SSL_new(m_ctx);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        std::string req;
        char b[4096];
        while (req.find("\r\n\r\n") == std::string::npos) {
          int n = SSL_read(ssl, b, sizeof(b));
          if (n <= 0) break;
          req.append(b, static_cast<std::size_t>(n));
        }
        SSL_write(ssl, m_answer.data(), static_cast<int>(m_answer.size()));
        ++served;
        // Wait for the client to go before closing.
        while (!m_stop && SSL_read(ssl, b, sizeof(b)) > 0) {
        }
      }
      SSL_free(ssl);
      ::close(c);
    }
  }
  SSL_CTX* m_ctx = nullptr;
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::string m_answer;
};

TEST(HttpRequest, RedirectFromHttpsToHttpIsNotFollowed) {
  qev::testsupport::TempFolder dir;
  TestPki pki(dir.path().string());
  pki.Issue("localhost", "localhost", "DNS:localhost,IP:127.0.0.1");
  setenv("SSL_CERT_FILE", pki.Path("ca.pem").c_str(), 1);
  LoopbackHttpServer plain;
  plain.answer("/clear", 200, "clear text");
  TlsServer tls(pki, "localhost",
                LoopbackHttpServer::response(302, "", "Location: " + plain.url("/clear") + "\r\n"));
  HttpRequest request;
  Calls calls;
  calls.attach(request);
  ASSERT_TRUE(request.request("GET", "https://localhost:" + std::to_string(tls.port) + "/s", std::string()));
  ASSERT_TRUE(waitFor([&] { return calls.complete + calls.error > 0; }));
  EXPECT_EQ(1, calls.complete.load()) << calls.message;
  EXPECT_EQ(302, calls.status.load());
  EXPECT_EQ(1, tls.served.load());
  EXPECT_EQ(0, plain.count("/clear"));
  request.close();
  unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace quira
