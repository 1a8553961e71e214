// Megabytes per second of a multipart upload ("logFile" part) through HttpRequest, beside the curl
// command line uploading the same file as a form part (`curl -s -F logFile=@...`) to the same
// loopback server in the same run. The server reads each body whole and answers {}. Prints both
// rates and their ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/http_request.h"
#include "qev/testsupport/temp_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Loopback server: one connection at a time; a request's body (Content-Length) is read and
// dropped, "Expect: 100-continue" is honoured at once, the answer is {}.
class SinkServer {
 public:
  SinkServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~SinkServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/log/file/upload"; }
  std::uint64_t BodyBytes() const { return body_.load(); }

 private:
  void Run() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      Serve(c);
      ::close(c);
    }
  }
  void Serve(int c) {
    std::string head;
    char buf[1 << 16];
    std::size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    std::string lower = head.substr(0, end);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::uint64_t length = 0;
    if (auto at = lower.find("content-length:"); at != std::string::npos) length = std::strtoull(lower.c_str() + at + 15, nullptr, 10);
    if (lower.find("expect: 100-continue") != std::string::npos) Send(c, "HTTP/1.1 100 Continue\r\n\r\n");
    std::uint64_t got = head.size() - end - 4;
    while (got < length) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      got += static_cast<std::uint64_t>(n);
    }
    body_ += got;
    Send(c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  }
  static void Send(int c, const std::string& text) { ::send(c, text.data(), text.size(), MSG_NOSIGNAL); }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<std::uint64_t> body_{0};
  std::thread thread_;
};

// The file to upload, range(0) MB of log-like text, in a folder of the run's own.
struct UploadFile {
  explicit UploadFile(std::int64_t megabytes) {
    std::string chunk;
    for (int i = 0; chunk.size() < (1u << 20); ++i)
      chunk += "2024-05-01 08:09:10.250 INFO  [4711] [client::Upload@" + std::to_string(i) + "] sent part\r\n";
    chunk.resize(1u << 20);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < megabytes; ++i) out << chunk;
  }
  qev::testsupport::TempFolder dir{"qev_bench_upload_"};
  fs::path path = dir / "meeting_20240501.log";
};

void BM_HttpRequestUpload(benchmark::State& state) {
  UploadFile file(state.range(0));
  SinkServer server;
  HttpRequest request;
  const HttpRequest::Form form{{"logFile", file.path.string()}, {"QEV-SUPPORT-LEVEL", "INFO"}};
  for (auto _ : state)
    if (request.postRequestMultipartFormData(server.Url(), form, {}, 30, 300) != "{}") state.SkipWithError("upload failed");
  if (server.BodyBytes() < static_cast<std::uint64_t>(state.iterations() * state.range(0)) << 20)
    state.SkipWithError("the server received less than the file");
  state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_HttpRequestUpload)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlCommandUpload(benchmark::State& state) {
  UploadFile file(state.range(0));
  SinkServer server;
  const std::string part = "logFile=@" + file.path.string(), level = "QEV-SUPPORT-LEVEL=INFO", url = server.Url();
  for (auto _ : state) {
    const char* argv[] = {"curl", "-s", "-o", "/dev/null", "--noproxy", "*", "-F", part.c_str(), "-F", level.c_str(),
                          url.c_str(), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) ::waitpid(pid, &status, 0);
    if (status != 0) state.SkipWithError("curl failed");
  }
  if (server.BodyBytes() < static_cast<std::uint64_t>(state.iterations() * state.range(0)) << 20)
    state.SkipWithError("the server received less than the file");
  state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_CurlCommandUpload)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      const std::string base = name.substr(0, name.find('/'));
      std::string arg = name.substr(name.find('/') + 1);
      arg = arg.substr(0, arg.find('/'));
      if (auto it = r.counters.find("bytes_per_second"); it != r.counters.end()) rates_[base][arg] = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    for (auto& [arg, ours] : rates_["BM_HttpRequestUpload"])
      if (rates_["BM_CurlCommandUpload"].count(arg)) {
        const double peer = rates_["BM_CurlCommandUpload"][arg];
        qev::bench::Ratio("upload of %s MB: HttpRequest %.1f MB/s, curl -s -F %.1f MB/s, ratio %.2f\n", arg.c_str(),
                    ours / 1048576.0, peer / 1048576.0, ours / peer);
      }
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
