// Proxy tunnels beside curl through the same proxies in the same run, each counted from the
// connect call to the first body byte of a 100-byte page from nginx:
//  - TLS through tinyproxy's CONNECT (certificate and name checked), beside `curl -x` with the
//    same CA (curl's time_starttransfer);
//  - plain HTTP through microsocks with the name left to the proxy, beside
//    `curl --socks5-hostname`.
// The proxy comes from the process-wide proxy manager, as for every caller. Counter
// framework_to_peer_ratio: above 1 the framework is faster. nginx, tinyproxy, microsocks or curl
// missing: the benchmark says so and is skipped.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "../../commonmodules/src/platform/network/tests/transport/rtpeertesthelpers.h"
#include "../../commonmodules/src/platform/network/tests/transport/rttlstesthelpers.h"
#include "rtconnectionmanager.h"
#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"
#include "rtinetaddr.h"
#include "rtmessageblock.h"
#include "rttimevalue.h"
#include "rthttpproxy.h"
#include "rtregistry.h"

namespace {

using Clock = std::chrono::steady_clock;

// The one proxy the bench wants the manager to hand out.
class OneProxyGetter : public IRtHttpProxyInfoGetter {
 public:
  uint32_t AddReference() override { return ++m_nRef; }
  uint32_t ReleaseReference() override { return --m_nRef; }
  RtResult StartUp(const std::string&) override { return RT_OK; }
  bool Reset(const std::string&, uint16_t) override {
    std::lock_guard<std::mutex> l(m);
    given = false;
    return true;
  }
  int GetProxyInfo(const std::string&, uint16_t, CRtHttpProxyInfo*& aInfo) override {
    std::lock_guard<std::mutex> l(m);
    if (given) return 1;
    given = true;
    return CRtHttpProxyManager::Instance()->CreateProxyInfo(proxy, type, aInfo) ? 0 : 1;
  }
  std::mutex m;
  std::string proxy;
  int type = CRtHttpProxyInfo::HTTP_PROXY;
  bool given = false;
  std::atomic<uint32_t> m_nRef{0};
};
OneProxyGetter* g_getter = nullptr;

void UseProxy(const std::string& aProxy, int aType) {
  if (!g_getter) {
    g_getter = new OneProxyGetter();
    CRtHttpProxyManager::SetGetterFactory(
        [](int, const std::string&, int, int) -> IRtHttpProxyInfoGetter* { return g_getter; });
    CRtRegistry& reg = CRtRegistry::Instance();
    const char* kIE = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    reg.SetString(CRtRegistry::ROOT_CLASSES, "http\\shell\\open\\command", "", "iexplore.exe");
    reg.SetDword(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyEnable", 1);
    reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyServer", "127.0.0.1:9");
  }
  {
    std::lock_guard<std::mutex> l(g_getter->m);
    g_getter->proxy = aProxy;
    g_getter->type = aType;
  }
  CRtHttpProxyManager* mgr = CRtHttpProxyManager::Instance();
  for (int i = 0; i < 100 && mgr->RefreshProxyInfo("x", 1) != RT_OK; ++i) {
  }
}

// nginx with a plain and a TLS server for the page, tinyproxy and microsocks in front of them.
class Peers {
 public:
  Peers() : pki(dir.path) {
    pki.Issue("server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    std::filesystem::create_directories(dir.path + "/www");
    std::ofstream(dir.path + "/www/small") << std::string(100, 's');
    plain = FreePort();
    tls = FreePort();
    const std::string d = dir.path;
    dir.Write("nginx.conf",
              "daemon off; master_process off; pid " + d + "/nginx.pid; error_log " + d + "/error.log;\nevents {}\n"
              "http {\n access_log off;\n client_body_temp_path " + d + "/b; proxy_temp_path " + d + "/p;"
              " fastcgi_temp_path " + d + "/f; uwsgi_temp_path " + d + "/u; scgi_temp_path " + d + "/s;\n"
              " server { listen 127.0.0.1:" + std::to_string(plain) + "; root " + d + "/www; }\n"
              " server { listen 127.0.0.1:" + std::to_string(tls) + " ssl; root " + d + "/www;\n"
              "  ssl_certificate " + pki.Path("server.pem") + "; ssl_certificate_key " + pki.Path("server.key") +
              "; }\n}\n");
    if (!Exists("/usr/sbin/nginx") || !Exists("/usr/bin/curl")) return;
    if (!nginx.Start({"/usr/sbin/nginx", "-c", d + "/nginx.conf", "-p", d}, plain) || !Accepts(tls)) return;
    if (Exists("/usr/bin/tinyproxy")) {
      tiny = FreePort();
      dir.Write("tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(tiny) +
                                      "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\n"
                                      "ConnectPort " + std::to_string(tls) + "\n");
      if (!tinyproxy.Start({"/usr/bin/tinyproxy", "-d", "-c", d + "/tinyproxy.conf"}, tiny)) tiny = 0;
    }
    if (Exists("/usr/bin/microsocks")) {
      socks = FreePort();
      if (!microsocks.Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(socks)}, socks)) socks = 0;
    }
    up = true;
  }
  TempDir dir;
  TestPki pki;
  Daemon nginx, tinyproxy, microsocks;
  uint16_t plain = 0, tls = 0, tiny = 0, socks = 0;
  bool up = false;
};

Peers* g_peers = nullptr;
Peers& GetPeers() { return *g_peers; }

// One fetch through the framework: connect, one GET, the first body byte.
class Fetch : public IRtAcceptorConnectorSink, public IRtTransportSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason != RT_OK || !aTrpt) {
      failed = true;
      return;
    }
    trpt = aTrpt;
    trpt->AddReference();
    trpt->OpenWithSink(this);
    const std::string req = "GET /small HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    CRtMessageBlock mb(static_cast<uint32_t>(req.size()), req.data(), CRtMessageBlock::DONT_DELETE,
                       static_cast<uint32_t>(req.size()));
    trpt->SendData(mb);
  }
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override {
    data += aData.FlattenChainedToString();
    const size_t head = data.find("\r\n\r\n");
    if (!done && head != std::string::npos && data.size() > head + 4) {
      end = Clock::now();
      ok = data.compare(0, 12, "HTTP/1.1 200") == 0;
      done = true;
    }
  }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override {
    if (!done) failed = true;
  }
  IRtTransport* trpt = nullptr;
  IRtConnector* connector = nullptr;
  std::string data;
  Clock::time_point start, end;
  std::atomic<bool> done{false}, failed{false};
  bool ok = false;
};

// Seconds to the first body byte, or a negative number on failure.
double FrameworkFetch(CRtThread* aThread, RtConnectionType aType, const CRtInetAddr& aDest) {
  Fetch f;
  RunOn(aThread, [&] {
    f.start = Clock::now();
    if (CRtConnectionManager::Instance()->CreateConnClient(aType, f.connector, 0) != RT_OK) {
      f.failed = true;
      return;
    }
    CRtTimeValue timeout(static_cast<int64_t>(20), static_cast<int64_t>(0));
    f.connector->AsycConnect(&f, aDest, &timeout, nullptr);
  });
  WaitUntil([&] { return f.done.load() || f.failed.load(); }, 30000);
  RunOn(aThread, [&] {
    if (f.connector) {
      f.connector->CancelConnect();
      f.connector->ReleaseReference();
    }
    if (f.trpt) {
      f.trpt->Disconnect(RT_OK);
      f.trpt->ReleaseReference();
    }
  });
  if (!f.done || !f.ok) return -1;
  return std::chrono::duration<double>(f.end - f.start).count();
}

double CurlFetch(const std::vector<std::string>& aArgs, const std::string& aOut) {
  std::vector<std::string> args{"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_starttransfer}",
                                "-o", "/dev/null"};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&fa);
  if (!spawned) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  int code = 0;
  double t = -1;
  std::ifstream in(aOut);
  in >> code >> t;
  return code == 200 ? t : -1;
}

void Run(benchmark::State& state, bool aTls) {
  Peers& peers = GetPeers();
  if (!peers.up || (aTls ? !peers.tiny : !peers.socks)) {
    state.SkipWithError("nginx, curl, tinyproxy or microsocks is not installed or did not start");
    return;
  }
  CRtInetAddr dest;
  std::vector<std::string> curl;
  RtConnectionType type;
  if (aTls) {
    UseProxy("127.0.0.1:" + std::to_string(peers.tiny), CRtHttpProxyInfo::HTTP_PROXY);
    dest = CRtInetAddr("127.0.0.1", peers.tls);
    type = CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY;
    curl = {"--cacert", peers.pki.Path("ca.pem"), "-x", "http://127.0.0.1:" + std::to_string(peers.tiny),
            "https://127.0.0.1:" + std::to_string(peers.tls) + "/small"};
  } else {
    UseProxy("127.0.0.1:" + std::to_string(peers.socks), CRtHttpProxyInfo::SOCK5_PROXY);
    dest.SetHostName("localhost", peers.plain);
    type = CRtConnectionManager::CTYPE_PROXY;
    curl = {"--socks5-hostname", "127.0.0.1:" + std::to_string(peers.socks),
            "http://localhost:" + std::to_string(peers.plain) + "/small"};
  }
  UserThread user;
  const std::string out = peers.dir.path + "/curl.out";
  double rt = 0, peer = 0;
  for (auto _ : state) {
    const double a = FrameworkFetch(user.Get(), type, dest);
    const double b = CurlFetch(curl, out);
    if (a < 0 || b < 0) {
      state.SkipWithError(a < 0 ? "the framework's fetch failed" : "curl's fetch failed");
      return;
    }
    rt += a;
    peer += b;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["framework_ms"] = rt / n * 1e3;
  state.counters["curl_ms"] = peer / n * 1e3;
  state.counters["framework_to_peer_ratio"] = peer / rt;
}

void BM_TlsThroughTinyproxy(benchmark::State& state) { Run(state, true); }
void BM_HttpThroughMicrosocks(benchmark::State& state) { Run(state, false); }

}  // namespace

BENCHMARK(BM_TlsThroughTinyproxy)->Name("TlsThroughTinyproxy/small")->UseRealTime()->Iterations(3);
BENCHMARK(BM_TlsThroughTinyproxy)->Name("TlsThroughTinyproxy/full")->UseRealTime()->Iterations(50);
BENCHMARK(BM_HttpThroughMicrosocks)->Name("HttpThroughMicrosocks/small")->UseRealTime()->Iterations(3);
BENCHMARK(BM_HttpThroughMicrosocks)->Name("HttpThroughMicrosocks/full")->UseRealTime()->Iterations(50);

int main(int argc, char** argv) {
  SharedLog::Instance().Install();
  // The servers and the CA come first: the TLS layer reads its trust store when it starts.
  g_peers = new Peers();
  setenv("SSL_CERT_FILE", g_peers->pki.Path("ca.pem").c_str(), 1);
  RtTransportsStartUp();
  CRtThreadManager::SetNetworkThreadCount(2);
  CRtThreadManager::Instance();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_peers;
  return 0;
}
