// The HTTP client against loopback servers the tests start: request lines, multipart parts,
// failures, proxies and the protocols it speaks.
#include "app/http_request.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <filesystem>
#include <fstream>
#include <regex>

#include "qev/testsupport/temp_folder.h"
#include "recording_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Lines of a request head after its request line.
std::vector<std::string> HeaderLines(const std::string& head) {
  std::vector<std::string> out;
  std::size_t start = head.find("\r\n") + 2;
  for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(head.substr(start, end - start));
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(HttpRequestTable, MethodsHeaderLinesAndBodies) {
  RecordingServer server("{\"ok\":1}");
  HttpRequest http;
  const HttpRequest::Headers headers{"token:abc", "X-Client: halvora"};
  EXPECT_EQ(http.postRequest(server.Url("/p"), "{\"a\":1}", headers, 5, 30), "{\"ok\":1}");
  EXPECT_EQ(http.putRequest(server.Url("/u"), "{\"b\":2}", headers), "{\"ok\":1}");
  EXPECT_EQ(http.deleteRequest(server.Url("/d"), "{\"c\":3}", headers), "{\"ok\":1}");
  EXPECT_EQ(http.getRequest(server.Url("/g"), "tok"), "{\"ok\":1}");
  EXPECT_TRUE(http.IsNetWorkConnected(server.Url("/n"), 5, 30));
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 5u);
  const struct {
    const char* requestLine;
    const char* body;
    bool json;
  } expect[] = {{"POST /p HTTP/1.1", "{\"a\":1}", true},
                {"PUT /u HTTP/1.1", "{\"b\":2}", true},
                {"DELETE /d HTTP/1.1", "{\"c\":3}", true},
                {"GET /g HTTP/1.1", "", false},
                {"GET /n HTTP/1.1", "", false}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(reqs[i].first.substr(0, reqs[i].first.find("\r\n")), expect[i].requestLine);
    EXPECT_EQ(reqs[i].second, expect[i].body) << expect[i].requestLine;
    const auto lines = HeaderLines(reqs[i].first);
    if (expect[i].json) {
      // The caller's lines in order, then the content type.
      auto a = std::find(lines.begin(), lines.end(), "token:abc");
      auto b = std::find(lines.begin(), lines.end(), "X-Client: halvora");
      auto t = std::find(lines.begin(), lines.end(), "Content-Type:application/json;charset=UTF-8");
      ASSERT_TRUE(a != lines.end() && b != lines.end() && t != lines.end()) << reqs[i].first;
      EXPECT_TRUE(a < b && b < t);
    }
  }
  EXPECT_TRUE(Has(HeaderLines(reqs[3].first), "Authorization: Bearer tok"));
  EXPECT_FALSE(Has(HeaderLines(reqs[4].first), "Authorization: Bearer tok"));
}

TEST(HttpRequestTable, MultipartPartsInNameOrderWithFiles) {
  const qev::testsupport::TempFolder dir("qev_http_");
  std::ofstream(dir / "a.png") << "PNGDATA";
  std::ofstream(dir / "b.jpg") << "JPGDATA";
  std::ofstream(dir / "log.zip") << "ZIPDATA";
  RecordingServer server("{\"code\":0}");
  HttpRequest http;
  HttpRequest::Form form;
  form.emplace("logFile", (dir / "log.zip").string());
  form.emplace("imgFile", (dir / "a.png").string());
  form.emplace("type", "WIN");
  form.emplace("imgFile", (dir / "b.jpg").string());
  form.emplace("app", "halvora");
  EXPECT_EQ(http.postRequestMultipartFormData(server.Url("/up"), form, {"token:t"}, 5, 30), "{\"code\":0}");
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].first.find("Content-Type: multipart/form-data; boundary="), std::string::npos) << "HEAD:" << reqs[0].first;
  std::regex disposition("Content-Disposition: form-data; name=\"([^\"]+)\"(; filename=\"([^\"]+)\")?");
  std::vector<std::string> parts;
  const std::string& body = reqs[0].second;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), disposition); it != std::sregex_iterator(); ++it)
    parts.push_back((*it)[1].str() + "|" + (*it)[3].str());
  EXPECT_EQ(parts, (std::vector<std::string>{"app|", "imgFile|a.png", "imgFile|b.jpg",
                                             "logFile|" + (dir / "log.zip").string(), "type|"}));
  EXPECT_NE(body.find("Content-Type: image/png\r\n\r\nPNGDATA"), std::string::npos);
  EXPECT_NE(body.find("ZIPDATA"), std::string::npos);
  // A missing file fails the transfer: the error text with libcurl's code.
  form.emplace("logFile", (dir / "missing.zip").string());
  const std::string failed = http.postRequestMultipartFormData(server.Url("/up"), form, {}, 5, 30);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(failed, m, std::regex("\\{\"code\":(\\d+),\"message\":\"(.+)\"\\}"))) << failed;
  EXPECT_NE(m[1].str(), "0");
  EXPECT_EQ(failed, HttpRequest::UploadErrorText(std::stoi(m[1].str())));
  EXPECT_EQ(m[2].str(), "\u65e5\u5fd7\u6587\u4ef6\u8fc7\u5927\u6216\u7f51\u7edc\u8fde\u63a5\u72b6\u6001\u4e0d\u4f73"
                        "\uff0c\u8bf7\u7a0d\u540e\u91cd\u8bd5");
}

TEST(HttpRequestTable, FailuresAndRefusedProtocols) {
  int port;
  {
    RecordingServer closed;
    port = closed.Port();
  }
  HttpRequest http;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  EXPECT_EQ(http.postRequest(url, "{}", {}, 5, 10), "");
  EXPECT_FALSE(http.IsNetWorkConnected(url, 5, 10));
  // Only http and https: a file address reads nothing.
  const qev::testsupport::TempFolder dir("qev_http_");
  std::ofstream(dir / "secret.txt") << "local file";
  EXPECT_EQ(http.getRequest("file://" + (dir / "secret.txt").string(), "t"), "");
}

TEST(HttpRequestTable, NothingOnStandardError) {
  RecordingServer server;
  const qev::testsupport::TempFolder dir("qev_http_err_");
  const std::string path = (dir / "stderr").string();
  const int capture = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(capture, 0) << path << ": " << std::strerror(errno);
  const int saved = ::dup(2);
  ::dup2(capture, 2);
  HttpRequest http;
  (void)http.postRequest(server.Url(), "{}", {"token:SECRET-TOKEN"}, 5, 30);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(capture);
  std::ifstream in(path);
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(err.find("SECRET-TOKEN"), std::string::npos) << err;
}

TEST(HttpRequestTable, Proxies) {
  RecordingServer target("direct"), proxy("proxied");
  // An empty ip goes direct, whatever the type.
  HttpRequest direct(ProxyInfo{"http", "", std::to_string(proxy.Port()), "u", "p", true});
  EXPECT_EQ(direct.getRequest(target.Url("/d"), "t"), "direct");
  EXPECT_TRUE(proxy.Requests().empty());

  HttpRequest http;
  http.SetProxy(ProxyInfo{"http", "127.0.0.1", std::to_string(proxy.Port()), "alice", "pw", true});
  EXPECT_EQ(http.getRequest("http://meeting.example.invalid/api", "t"), "proxied");
  auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first.rfind("GET http://meeting.example.invalid/api HTTP/1.1", 0), 0u) << seen[0].first;
  EXPECT_TRUE(Has(HeaderLines(seen[0].first), "Proxy-Authorization: Basic YWxpY2U6cHc="));  // alice:pw
  http.ClearProxy();
  EXPECT_EQ(http.getRequest(target.Url("/again"), "t"), "direct");

  RecordingServer socks("", RecordingServer::Mode::Socks5);
  http.SetProxy(ProxyInfo{"socks5", "127.0.0.1", std::to_string(socks.Port()), "", "", true});
  EXPECT_EQ(http.postRequest("http://meeting.example.invalid/api", "{}", {}, 5, 30), "");
  seen = socks.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "meeting.example.invalid");  // the proxy resolves the name
}

// A self-signed loopback HTTPS server (openssl s_server): refused until its certificate is trusted.
TEST(HttpRequestTable, CertificatesAreChecked) {
  ASSERT_EQ(::access("/usr/bin/openssl", X_OK), 0) << "openssl is not installed (Debian package openssl, tools/packages.txt)";
  const qev::testsupport::TempFolder dir("qev_https_");
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string make = "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  int port;
  {
    RecordingServer probe;
    port = probe.Port();
  }
  std::vector<std::string> args{"/usr/bin/openssl", "s_server", "-quiet", "-www", "-accept",
                                "127.0.0.1:" + std::to_string(port), "-cert", cert, "-key", key};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Up once it accepts a connection.
  bool up = false;
  for (int i = 0; i < 3000 && !up; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(up);
  HttpRequest http;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_FALSE(http.IsNetWorkConnected(url, 5, 30));
  HttpRequest::SetCaBundle(cert);
  EXPECT_TRUE(http.IsNetWorkConnected(url, 5, 30));
  HttpRequest::SetCaBundle("");
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

TEST(HttpRequestTable, TimestampIsUnixMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto t = HttpRequest::GetTimestampMs();
  EXPECT_GE(t, before);
  EXPECT_GT(t, 1700000000000LL);
}

}  // namespace
