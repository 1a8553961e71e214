// The QUIC client transport beside Debian's ngtcp2 example server and client (the same ngtcp2 and
// GnuTLS) in the same run: the test server's 64 KiB messages to a CRtTransportQuic, against
// gtlsserver sending a file of the same size to gtlsclient over loopback.
// Also the handshake time from connect to OnConnectIndication(0), beside the framework's TLS
// transport doing what the TLS connector does (TCP connect, then a TLS 1.3 client handshake)
// against an OpenSSL server thread with the same certificate.
// Counter framework_to_peer_ratio: above 1 the framework is faster.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/network.h"
#include "qev/testsupport/tools.h"
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "quictestserver.h"
#include "rttransporttesthelpers.h"
#include "rtconnectionmanager.h"
#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"
#include "rttransportopenssl.h"
#include "rttransportquic.h"
#include "rtudpendpointquic.h"
#include "quic_sink.h"

namespace {

using Clock = std::chrono::steady_clock;
using qev::bench::Seconds;

// Seconds for the framework to receive aCount messages of 64 KiB from the test server.
double FrameworkReceive(size_t aCount) {
  QuicTestServer server;
  CRtThread* thread = NetworkThreads().at(0);
  QuicCountingSink sink;
  CRtTransportQuic* t = nullptr;
  RunOn(thread, [&] {
    CRtInetAddr peer("127.0.0.1", server.Port());
    auto* mgr = static_cast<CRtUdpEndpointManagerQuic*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(1));
    mgr->ConnectQuic(peer, nullptr, t, &sink);
  });
  if (!WaitUntil([&] { return sink.connected.load(); }, 15000) || sink.result != RT_OK) return -1;
  server.Ask("open uni");
  auto start = Clock::now();
  server.Ask("burst 3 " + std::to_string(aCount) + " " + std::to_string(65536 - 6));
  bool done = WaitUntil([&] { return sink.messages >= aCount; }, 600000);
  auto end = Clock::now();
  RunOn(thread, [&] {
    t->Disconnect(RT_OK);
    t->ReleaseReference();
  });
  return done ? Seconds(start, end) : -1;
}

// Whether process aPid holds a UDP socket bound to aPort on the IPv4 address aHexAddress (as
// /proc/net/udp writes it: 0100007F for 127.0.0.1).
bool HoldsUdpPort(int aPid, const char* aHexAddress, int aPort) {
  char local[32];
  std::snprintf(local, sizeof local, "%s:%04X", aHexAddress, unsigned(aPort));
  std::set<std::string> bound;  // "socket:[inode]" of the sockets bound there
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    words >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (address == local && !inode.empty()) bound.insert("socket:[" + inode + "]");
  }
  if (bound.empty()) return false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(aPid) + "/fd", ec)) {
    std::error_code gone;
    if (bound.count(std::filesystem::read_symlink(fd.path(), gone).string())) return true;
  }
  return false;
}

// A loopback UDP port the system has just handed out and that nobody holds now: the peer server
// takes its port from its command line, so it cannot be asked for port 0 itself.
int FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Seconds for gtlsclient to download a file of aBytes from gtlsserver.
double PeerTransfer(size_t aBytes) {
  std::string dir = QuicTestServer::CertDir();
  std::string docs = dir + "/htdocs", down = dir + "/down";
  mkdir(docs.c_str(), 0700);
  mkdir(down.c_str(), 0700);
  {
    std::ofstream f(docs + "/blob", std::ios::binary);
    std::string chunk(65536, 'x');
    for (size_t done = 0; done < aBytes; done += chunk.size()) f.write(chunk.data(), chunk.size());
  }
  int port = FreeUdpPort();
  if (port <= 0) return -1;
  // ngtcp2's server is in /usr/sbin, which a user's PATH lacks.
  const std::string server = qev::testsupport::findTool("gtlsserver"), client = qev::testsupport::findTool("gtlsclient");
  if (server.empty() || client.empty()) {
    std::fprintf(stderr, "%s\n",
                 qev::testsupport::missingTool(server.empty() ? "gtlsserver" : "gtlsclient",
                                               server.empty() ? "ngtcp2-server" : "ngtcp2-client").c_str());
    return -1;
  }
  std::string serverCmd = server + " -q -d " + docs + " 127.0.0.1 " + std::to_string(port) + " " +
                          dir + "/server.key " + dir + "/server.pem >/dev/null 2>&1 & echo $!";
  FILE* p = popen(serverCmd.c_str(), "r");
  int pid = 0;
  if (!p || fscanf(p, "%d", &pid) != 1) return -1;
  pclose(p);
  // The client starts once the server holds its port. Looked for in the kernel's socket table, not
  // by a bind of ours: that would hold the port for a moment, and a server binding in that moment
  // fails ("Could not bind") and ends.
  const auto taken = [port, pid] { return HoldsUdpPort(pid, "0100007F", port); };
  if (!WaitUntil([&] { return kill(pid, 0) != 0 || taken(); }, 30000) || !taken()) {
    std::fprintf(stderr, "gtlsserver did not take port %d\n", port);
    kill(pid, SIGTERM);
    return -1;
  }
  std::string clientCmd = "timeout 600 " + client + " -q --exit-on-all-streams-close --download=" + down +
                          " 127.0.0.1 " + std::to_string(port) + " https://127.0.0.1/blob >/dev/null 2>&1";
  auto start = Clock::now();
  int rc = std::system(clientCmd.c_str());
  auto end = Clock::now();
  kill(pid, SIGTERM);
  struct stat st {};
  bool ok = rc == 0 && stat((down + "/blob").c_str(), &st) == 0 && size_t(st.st_size) >= aBytes;
  return ok ? Seconds(start, end) : -1;
}

void BM_QuicReceive64KiB(benchmark::State& state) {
  size_t count = size_t(state.range(0));
  double rt = 0, peer = 0;
  for (auto _ : state) {
    rt = FrameworkReceive(count);
    peer = PeerTransfer(count * 65536);
  }
  if (rt <= 0 || peer <= 0) {
    state.SkipWithError("a transfer did not complete");
    return;
  }
  state.counters["framework_bytes_per_s"] = double(count) * 65536 / rt;
  state.counters["peer_bytes_per_s"] = double(count) * 65536 / peer;
  state.counters["framework_to_peer_ratio"] = peer / rt;
}
BENCHMARK(BM_QuicReceive64KiB)->Arg(128)->Name("QuicReceive64KiB/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_QuicReceive64KiB)->Arg(4096)->Name("QuicReceive64KiB/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

// Mean seconds from ConnectQuic to OnConnectIndication(0), over aCount handshakes. The test server
// serves one connection, so each handshake has a server of its own (started outside the timing).
double QuicHandshakes(int aCount) {
  CRtThread* thread = NetworkThreads().at(0);
  double total = 0;
  for (int i = 0; i < aCount; ++i) {
    QuicTestServer server;
    QuicCountingSink sink;
    CRtTransportQuic* t = nullptr;
    auto start = Clock::now();
    RunOn(thread, [&] {
      CRtInetAddr peer("127.0.0.1", server.Port());
      auto* mgr = static_cast<CRtUdpEndpointManagerQuic*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(1));
      mgr->ConnectQuic(peer, nullptr, t, &sink);
    });
    bool ok = WaitUntil([&] { return sink.connected.load(); }, 15000) && sink.result == RT_OK;
    total += Seconds(start, Clock::now());
    RunOn(thread, [&] {
      if (t) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
    });
    if (!ok) return -1;
  }
  return total / aCount;
}

// Mean seconds for a TCP connect and the framework TLS transport's client handshake against an
// OpenSSL server thread, over aCount handshakes.
double TlsHandshakes(int aCount) {
  std::string dir = QuicTestServer::CertDir();
  SSL_CTX* sctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(sctx, TLS1_3_VERSION);
  if (SSL_CTX_use_certificate_chain_file(sctx, (dir + "/server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(sctx, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(sctx);
    return -1;
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listener);
    SSL_CTX_free(sctx);
    return -1;
  }
  std::thread serverThread([&] {
    for (int i = 0; i < aCount; ++i) {
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      timeval tv{20, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(sctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        char b;
        SSL_read(ssl, &b, 1);  // until the client goes
      }
      SSL_free(ssl);
      close(fd);
    }
  });
  CRtThread* thread = NetworkThreads().at(0);
  double total = 0;
  bool ok = true;
  for (int i = 0; i < aCount && ok; ++i) {
    auto start = Clock::now();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    CRtTransportOpenSsl* t = nullptr;
    RunOn(thread, [&] {
      t = new CRtTransportOpenSsl(thread);
      t->AddReference();
    });
    if (ok) {
      t->SetExpectedHost("127.0.0.1");
      ok = t->InitSsl(CRtConnectionManager::CTYPE_SSL_DIRECT, CRtTransportOpenSsl::ROLE_CLIENT) == 0;
    }
    if (ok) {
      SSL_set_fd(t->GetSsl(), fd);
      SSL_set_connect_state(t->GetSsl());
      ok = SSL_connect(t->GetSsl()) == 1;
    }
    total += Seconds(start, Clock::now());
    RunOn(thread, [&] {
      t->GetPeer().SetHandle(fd);
      t->Disconnect(RT_OK);
      t->ReleaseReference();
    });
  }
  if (!ok) shutdown(listener, SHUT_RDWR);
  serverThread.join();
  close(listener);
  SSL_CTX_free(sctx);
  return ok ? total / aCount : -1;
}

void BM_Handshake(benchmark::State& state) {
  int count = int(state.range(0));
  double rt = 0, peer = 0;
  for (auto _ : state) {
    rt = QuicHandshakes(count);
    peer = TlsHandshakes(count);
  }
  if (rt <= 0 || peer <= 0) {
    state.SkipWithError("a handshake failed");
    return;
  }
  state.counters["quic_handshake_ms"] = rt * 1000;
  state.counters["tls_handshake_ms"] = peer * 1000;
  state.counters["framework_to_peer_ratio"] = peer / rt;
}
BENCHMARK(BM_Handshake)->Arg(5)->Name("QuicHandshake/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_Handshake)->Arg(100)->Name("QuicHandshake/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

}  // namespace

int main(int argc, char** argv) {
  SharedLog::Instance().Install();
  qev::bench::StartNetwork();
  CRtConnectionManager::GetGlobalOptions()->m_quicText3 = QuicTestServer::CertDir() + "/ca.pem";
  // The framework's TLS client trusts the default store: the test CA stands in for it.
  setenv("SSL_CERT_FILE", (QuicTestServer::CertDir() + "/ca.pem").c_str(), 1);
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
