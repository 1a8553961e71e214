// The HTTP layer beside named peers in the same run:
//  - parsing responses (heads, Content-Length and chunked bodies) beside Debian's http-parser on the
//    same bytes in the same pieces;
//  - small GETs on one kept-alive client channel to nginx, beside libcurl doing the same on one
//    handle;
//  - one large body from nginx, beside `curl -s -o /dev/null` from the same server;
//  - the server channel answering `wrk` (a fixed request count), beside nginx answering the same
//    bytes under the same wrk run.
// Counter framework_to_peer_ratio: above 1 the framework is faster. nginx, curl and wrk missing:
// the benchmark says so and is skipped.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/network.h"
#include "qev/testsupport/temp_folder.h"
#include <curl/curl.h>
#include <fcntl.h>
#include <http_parser.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>

#include "rtacceptor.h"
#include "rtacceptorthreadproxy.h"
#include "rthttpchannel.h"
#include "rthttpparser.h"
#include "rthttpserver.h"
#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"
#include "rttransporttesthelpers.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using qev::bench::Seconds;

bool Exists(const std::string& aPath) { return access(aPath.c_str(), X_OK) == 0; }

using qev::bench::FreePort;

bool Accepts(uint16_t aPort) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(aPort);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(s);
  return ok;
}

pid_t Spawn(const std::vector<std::string>& aArgs, const std::string& aOut = std::string()) {
  std::vector<char*> argv;
  for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, aOut.empty() ? "/dev/null" : aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int Wait(pid_t aPid) {
  int status = 0;
  waitpid(aPid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// nginx serving a folder on a free loopback port for as long as the object lives.
class Nginx {
 public:
  explicit Nginx(size_t aLargeBytes) {
    mkdir((dir + "/www").c_str(), 0755);
    std::ofstream(dir + "/www/small") << std::string(100, 's');
    {
      std::ofstream big(dir + "/www/large", std::ios::binary);
      std::string mb(1 << 20, 'L');
      for (size_t n = 0; n < aLargeBytes; n += mb.size()) big.write(mb.data(), std::min(mb.size(), aLargeBytes - n));
    }
    port = FreePort();
    std::ofstream(dir + "/nginx.conf")
        << "daemon off; master_process off; pid " << dir << "/nginx.pid; error_log " << dir << "/error.log;\n"
        << "events {}\nhttp {\n access_log off; keepalive_requests 1000000;\n client_body_temp_path " << dir
        << "/b; proxy_temp_path " << dir << "/p; fastcgi_temp_path " << dir << "/f; uwsgi_temp_path " << dir
        << "/u; scgi_temp_path " << dir << "/s;\n server {\n  listen 127.0.0.1:" << port << ";\n  root " << dir
        << "/www;\n  location = /hello { default_type text/plain; return 200 \"hello\"; }\n }\n}\n";
    pid_ = Spawn({"/usr/sbin/nginx", "-c", dir + "/nginx.conf", "-p", dir});
    for (int i = 0; i < 1500 && pid_ && !Accepts(port); ++i) usleep(20000);
    up = pid_ && Accepts(port);
  }
  ~Nginx() {
    if (pid_) {
      kill(pid_, SIGTERM);
      Wait(pid_);
    }
  }
  std::string Url(const std::string& aPath) const { return "http://127.0.0.1:" + std::to_string(port) + aPath; }
  qev::testsupport::TempFolder folder{"qev-http-bench-"};  // the site, nginx's files and logs
  const std::string dir = folder.path().string();
  uint16_t port = 0;
  bool up = false;

 private:
  pid_t pid_ = 0;
};

// ---- parsing ----

std::string MakeResponses(int aCount) {
  std::string s;
  const std::string body(1024, 'b');
  for (int i = 0; i < aCount; ++i) {
    s += "HTTP/1.1 200 OK\r\nServer: bench\r\nDate: Sun, 13 Dec 2026 23:00:00 GMT\r\nContent-Type: text/plain\r\n"
         "Cache-Control: no-cache\r\nX-Request-Id: 0123456789abcdef\r\nConnection: keep-alive\r\n";
    if (i % 2) {
      s += "Content-Length: 1024\r\n\r\n" + body;
    } else {
      s += "Transfer-Encoding: chunked\r\n\r\n";
      for (int c = 0; c < 4; ++c) s += "100;ext=1\r\n" + body.substr(0, 256) + "\r\n";
      s += "0\r\nX-Trailer: t\r\n\r\n";
    }
  }
  return s;
}

struct Owner {
  bool finished = false;
  void OnParserFinished() { finished = true; }
};

size_t ParseFramework(const std::string& aStream, size_t aPiece) {
  CRtHttpResponseHead head;
  Owner owner;
  CRtHttpParserT<CRtHttpResponseHead, Owner> parser(head, &owner);
  size_t bodyBytes = 0;
  for (size_t off = 0; off < aStream.size(); off += aPiece) {
    size_t n = std::min(aPiece, aStream.size() - off);
    CRtMessageBlock mb(static_cast<uint32_t>(n), aStream.data() + off, CRtMessageBlock::DONT_DELETE,
                       static_cast<uint32_t>(n));
    while (true) {
      if (owner.finished) {
        owner.finished = false;
        parser.Reset();
      }
      if (!head.HaveAllHeaders()) {
        if (parser.ParseHead(mb) != RT_OK) return 0;
        if (!head.HaveAllHeaders()) break;
      }
      int rv = parser.HandleContent(mb);
      if (rv == RT_ERROR_PARTIAL_DATA) break;
      if (rv != RT_OK) return 0;
      CRtMessageBlock* body = nullptr;
      if (parser.GetContent(body) == RT_OK && body) {
        bodyBytes += body->GetChainedLength();
        body->DestroyChained();
      }
      if (!mb.GetChainedLength()) break;
    }
  }
  return bodyBytes;
}

size_t ParsePeer(const std::string& aStream, size_t aPiece) {
  http_parser parser;
  http_parser_init(&parser, HTTP_RESPONSE);
  size_t bodyBytes = 0;
  parser.data = &bodyBytes;
  http_parser_settings settings;
  http_parser_settings_init(&settings);
  // The same work as the framework: each header kept, each body collected.
  struct State {
    std::string field, value, body;
    size_t total = 0;
  } st;
  parser.data = &st;
  settings.on_header_field = [](http_parser* p, const char* at, size_t len) {
    static_cast<State*>(p->data)->field.assign(at, len);
    return 0;
  };
  settings.on_header_value = [](http_parser* p, const char* at, size_t len) {
    static_cast<State*>(p->data)->value.assign(at, len);
    return 0;
  };
  settings.on_body = [](http_parser* p, const char* at, size_t len) {
    static_cast<State*>(p->data)->body.append(at, len);
    return 0;
  };
  settings.on_message_complete = [](http_parser* p) {
    auto* s = static_cast<State*>(p->data);
    s->total += s->body.size();
    s->body.clear();
    return 0;
  };
  for (size_t off = 0; off < aStream.size(); off += aPiece) {
    size_t n = std::min(aPiece, aStream.size() - off);
    if (http_parser_execute(&parser, &settings, aStream.data() + off, n) != n) return 0;
  }
  return st.total;
}

void BM_ParseResponses(benchmark::State& state) {
  const std::string stream = MakeResponses(static_cast<int>(state.range(0)));
  double rt = 0, peer = 0;
  size_t a = 0, b = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    a = ParseFramework(stream, 16384);
    auto t1 = Clock::now();
    b = ParsePeer(stream, 16384);
    auto t2 = Clock::now();
    rt += Seconds(t0, t1);
    peer += Seconds(t1, t2);
  }
  if (a != b || a == 0) state.SkipWithError("the parsers disagree on the body bytes");
  const double mb = static_cast<double>(stream.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["framework_MB_per_s"] = mb / rt;
  state.counters["http_parser_MB_per_s"] = mb / peer;
  state.counters["framework_to_peer_ratio"] = peer / rt;
}
BENCHMARK(BM_ParseResponses)->Arg(20)->Name("ParseResponses/small")->UseRealTime()->Iterations(qev::bench::Rounds(3));
BENCHMARK(BM_ParseResponses)->Arg(20000)->Name("ParseResponses/full")->UseRealTime()->Iterations(qev::bench::Rounds(5));

// ---- client channel ----

class GetSink : public IRtChannelSink {
 public:
  void OnConnect(RtResult aReason, IRtChannel*) override {
    std::lock_guard<std::mutex> l(m);
    connected = aReason == RT_OK ? 1 : -1;
    cv.notify_all();
  }
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override {
    bytes += aData.GetChainedLength();
    if (++done < target) {
      CRtMessageBlock mb(0u);
      channel->SendData(mb);
      return;
    }
    std::lock_guard<std::mutex> l(m);
    cv.notify_all();
  }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override {
    std::lock_guard<std::mutex> l(m);
    failed = true;
    cv.notify_all();
  }
  bool WaitConnected() {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(30), [&] { return connected != 0; }) && connected == 1;
  }
  bool WaitDone() {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(600), [&] { return done.load() >= target || failed; }) && !failed;
  }
  IRtChannelHttpClient* channel = nullptr;
  std::mutex m;
  std::condition_variable cv;
  int connected = 0;
  bool failed = false;
  std::atomic<int> done{0};
  int target = 0;
  std::atomic<size_t> bytes{0};
};

// Opens a channel on aThread, runs aCount GETs of aPath one after another; seconds from the first
// send to the last body, or -1.
double ChannelGets(CRtThread* aThread, const std::string& aUrl, int aCount, size_t& aBytes) {
  GetSink sink;
  sink.target = aCount;
  RunOn(aThread, [&] {
    CRtHttpUrl* url = nullptr;
    CRtChannelManager::Instance()->CreateUrl(url, aUrl);
    CRtChannelManager::Instance()->CreateChannelHttpClient(sink.channel, url, 0);
    url->ReleaseReference();
    sink.channel->AsyncOpen(&sink);
  });
  double secs = -1;
  if (sink.WaitConnected()) {
    auto t0 = Clock::now();
    RunOn(aThread, [&] {
      CRtMessageBlock mb(0u);
      sink.channel->SendData(mb);
    });
    if (sink.WaitDone()) secs = Seconds(t0, Clock::now());
  }
  aBytes = sink.bytes;
  RunOn(aThread, [&] {
    sink.channel->Disconnect(RT_OK);
    sink.channel->ReleaseReference();
  });
  return secs;
}

size_t Discard(char*, size_t aSize, size_t aCount, void* aBytes) {
  *static_cast<size_t*>(aBytes) += aSize * aCount;
  return aSize * aCount;
}

double CurlGets(const std::string& aUrl, int aCount, size_t& aBytes) {
  CURL* h = curl_easy_init();
  aBytes = 0;
  curl_easy_setopt(h, CURLOPT_URL, aUrl.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &aBytes);
  auto t0 = Clock::now();
  for (int i = 0; i < aCount; ++i)
    if (curl_easy_perform(h) != CURLE_OK) {
      curl_easy_cleanup(h);
      return -1;
    }
  double secs = Seconds(t0, Clock::now());
  curl_easy_cleanup(h);
  return secs;
}

void BM_KeepAliveGets(benchmark::State& state) {
  if (!Exists("/usr/sbin/nginx")) {
    state.SkipWithError("nginx is not installed (Debian package nginx)");
    return;
  }
  Nginx nginx(1);
  if (!nginx.up) {
    state.SkipWithError("nginx did not come up");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  UserThread user;
  double rt = 0, peer = 0;
  for (auto _ : state) {
    size_t a = 0, b = 0;
    double x = ChannelGets(user.Get(), nginx.Url("/small"), n, a);
    double y = CurlGets(nginx.Url("/small"), n, b);
    if (x < 0 || y < 0 || a != b) {
      state.SkipWithError("a run failed or the bodies differ");
      return;
    }
    rt += x;
    peer += y;
  }
  WaitTransportsGone();
  state.counters["framework_gets_per_s"] = n * static_cast<double>(state.iterations()) / rt;
  state.counters["libcurl_gets_per_s"] = n * static_cast<double>(state.iterations()) / peer;
  state.counters["framework_to_peer_ratio"] = peer / rt;
}
BENCHMARK(BM_KeepAliveGets)->Arg(50)->Name("KeepAliveGets/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_KeepAliveGets)->Arg(10000)->Name("KeepAliveGets/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

void BM_LargeBody(benchmark::State& state) {
  if (!Exists("/usr/sbin/nginx") || !Exists("/usr/bin/curl")) {
    state.SkipWithError("nginx or curl is not installed (Debian packages nginx, curl)");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  Nginx nginx(size);
  if (!nginx.up) {
    state.SkipWithError("nginx did not come up");
    return;
  }
  UserThread user;
  double rt = 0, peer = 0;
  for (auto _ : state) {
    size_t got = 0;
    double x = ChannelGets(user.Get(), nginx.Url("/large"), 1, got);
    auto t0 = Clock::now();
    int rc = Wait(Spawn({"/usr/bin/curl", "-s", "-o", "/dev/null", nginx.Url("/large")}));
    double y = Seconds(t0, Clock::now());
    if (x < 0 || got != size || rc != 0) {
      state.SkipWithError("a download failed");
      return;
    }
    rt += x;
    peer += y;
  }
  WaitTransportsGone();
  const double mb = static_cast<double>(size) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["framework_MB_per_s"] = mb / rt;
  state.counters["curl_MB_per_s"] = mb / peer;
  state.counters["framework_to_peer_ratio"] = peer / rt;
}
BENCHMARK(BM_LargeBody)->Arg(1)->Name("LargeBody/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_LargeBody)->Arg(256)->Name("LargeBody/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

// ---- server channel ----

class HelloServer : public IRtChannelServerAcceptorSink, public IRtTransportSink {
 public:
  void OnServerCreation(IRtChannelHttpServer* aServer) override {
    aServer->AddReference();
    aServer->OpenWithSink(this);
    servers.push_back(aServer);
  }
  void OnReceive(CRtMessageBlock&, IRtTransport* aTrpt) override {
    auto* s = static_cast<IRtChannelHttpServer*>(aTrpt);
    CRtMessageBlock body(5u, "hello", CRtMessageBlock::DONT_DELETE, 5u);
    s->SetOrAddResponseHeader("Content-Type", "text/plain");
    s->AppendResponseContent(body);
    s->SendResponse();
  }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override {}
  std::vector<IRtChannelHttpServer*> servers;
};

// Seconds wrk took for aRequests requests over 4 connections to aPort (wrk counts time; we run it
// with a duration long enough and read its own request rate), or -1.
double WrkRate(uint16_t aPort, int aSeconds) {
  char out[] = "/tmp/qev-wrk-XXXXXX";
  int fd = mkstemp(out);
  if (fd < 0) return -1;
  close(fd);
  int rc = Wait(Spawn({"/usr/bin/wrk", "-t1", "-c4", "-d" + std::to_string(aSeconds) + "s",
                       "http://127.0.0.1:" + std::to_string(aPort) + "/hello"},
                      out));
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(out);
  std::smatch m;
  if (rc != 0 || !std::regex_search(text, m, std::regex("Requests/sec:\\s*([0-9.]+)"))) return -1;
  if (std::regex_search(text, std::regex("Non-2xx|Socket errors"))) return -1;
  return std::stod(m[1]);
}

void BM_ServerUnderWrk(benchmark::State& state) {
  if (!Exists("/usr/sbin/nginx") || !Exists("/usr/bin/wrk")) {
    state.SkipWithError("nginx or wrk is not installed (Debian packages nginx, wrk)");
    return;
  }
  Nginx nginx(1);
  if (!nginx.up) {
    state.SkipWithError("nginx did not come up");
    return;
  }
  UserThread user;
  HelloServer sink;
  IRtChannelServerAcceptor* acceptor = nullptr;
  CRtChannelManager::Instance()->CreateChannelHttpServerAcceptor(acceptor, false);
  uint16_t port = 0;
  RunOn(user.Get(), [&] {
    CRtInetAddr local(short(AF_INET));
    local.SetIpAddr("127.0.0.1");
    acceptor->StartListen(&sink, local);
    auto* proxy = static_cast<CRtAcceptorThreadProxy*>(static_cast<CRtChannelHttpServerAcceptor*>(acceptor)->GetAcceptor());
    port = static_cast<CRtAcceptorTcp*>(proxy->GetInnerAcceptor())->GetListenAddr().GetPort();
  });
  const int seconds = static_cast<int>(state.range(0));
  double rt = 0, peer = 0;
  for (auto _ : state) {
    rt = WrkRate(port, seconds);
    peer = WrkRate(nginx.port, seconds);
  }
  RunOn(user.Get(), [&] {
    for (auto* s : sink.servers) {
      s->Disconnect(RT_OK);
      s->ReleaseReference();
    }
    acceptor->StopListen(RT_OK);
    acceptor->ReleaseReference();
  });
  WaitTransportsGone();
  if (rt <= 0 || peer <= 0) {
    state.SkipWithError("a wrk run failed");
    return;
  }
  state.counters["framework_requests_per_s"] = rt;
  state.counters["nginx_requests_per_s"] = peer;
  state.counters["framework_to_peer_ratio"] = rt / peer;
}
BENCHMARK(BM_ServerUnderWrk)->Arg(1)->Name("ServerUnderWrk/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_ServerUnderWrk)->Arg(10)->Name("ServerUnderWrk/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

}  // namespace

int main(int argc, char** argv) {
  SharedLog::Instance().Install();
  qev::bench::StartNetwork();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  curl_global_cleanup();
  return rc;
}
