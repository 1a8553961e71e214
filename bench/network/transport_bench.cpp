// The transports beside named peers in the same run: bulk TCP between two network threads against
// plain non-blocking sockets with epoll, writev and read; the same through TLS against plain
// SSL_write/SSL_read with the same cipher suite; 1 KiB sends from a user task thread through the
// cross-thread proxy against the same sends made on the network thread; 1,200-byte datagrams into
// a listening UDP endpoint against a plain sendto/recvfrom loop. Each reports both rates and the
// ratio framework / peer (above 1: the framework is faster).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/network.h"
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "rtnetworkthreadmanager.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransportopenssl.h"
#include "rttransportthreadproxy.h"
#include "rttransporttcp.h"
#include "rttransportudp.h"
#include "rtudpendpoint.h"

namespace {
using qev::bench::Clock;
using qev::bench::CloseOn;
using qev::bench::Pump;
using qev::bench::RunOn;
using qev::bench::Seconds;
using qev::bench::SharedPayload;
using qev::bench::TcpPair;

void Report(benchmark::State& state, const char* unit, double work, double rtSeconds, double peerSeconds) {
  state.counters[std::string("framework_") + unit] = work / rtSeconds;
  state.counters[std::string("peer_") + unit] = work / peerSeconds;
  state.counters["framework_to_peer_ratio"] = peerSeconds / rtSeconds;
}

class Counter : public IRtTransportSink {
 public:
  explicit Counter(uint64_t aTotal) : m_total(aTotal) {}
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override {
    m_got += aData.GetChainedLength();
    if (m_got >= m_total && !m_done.exchange(true)) m_promise.set_value();
  }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override {}
  uint64_t Got() const { return m_got; }
  bool Wait(int aSeconds) { return m_promise.get_future().wait_for(std::chrono::seconds(aSeconds)) == std::future_status::ready; }

 private:
  uint64_t m_total;
  uint64_t m_got = 0;
  std::atomic<bool> m_done{false};
  std::promise<void> m_promise;
};

// ---- TCP ----

// The transport and the bare loop in turn, several rounds each (see RunPaired): the ratio is the
// median of the rounds' ratios, so a burst of load on the machine during one path's run does not
// decide the figure.
double TcpTransportSeconds(const std::vector<CRtThread*>& nets, uint64_t total, uint32_t chunk) {
  TcpPair pair;
  auto* s = new CRtTransportTcp(nets[0]);
  auto* r = new CRtTransportTcp(nets[1]);
  s->AddReference();
  r->AddReference();
  s->GetPeer().SetHandle(pair.a);
  r->GetPeer().SetHandle(pair.b);
  Pump pump(chunk, total, false, s);
  Counter counter(total);
  RunOn(nets[1], [&] { r->OpenWithSink(&counter); });
  RunOn(nets[0], [&] { s->OpenWithSink(&pump); });
  auto t0 = Clock::now();
  RunOn(nets[0], [&] { pump.Start(); });
  bool ok = counter.Wait(60) && !pump.failed;
  double seconds = Seconds(t0, Clock::now());
  if (!ok) {
    int outq = -1, inq = -1;
    ioctl(pair.a, SIOCOUTQ, &outq);
    ioctl(pair.b, FIONREAD, &inq);
    fprintf(stderr, "transfer stopped: sent=%llu got=%llu outq=%d inq=%d\n", (unsigned long long)pump.Sent(),
            (unsigned long long)counter.Got(), outq, inq);
  }
  CloseOn(nets[0], s);
  CloseOn(nets[1], r);
  return ok ? seconds : -1;
}

void BM_TcpBulk(benchmark::State& state) {
  const qev::bench::Paired paired = qev::bench::BulkBesideBareLoop(
      state, TcpTransportSeconds, "framework_bytes_per_s", "peer_bytes_per_s", "framework_to_peer_ratio");
  if (!paired.ok) return;
  state.counters["ratio_min"] = *std::min_element(paired.ratios.begin(), paired.ratios.end());
  state.counters["ratio_max"] = *std::max_element(paired.ratios.begin(), paired.ratios.end());
}
BENCHMARK(BM_TcpBulk)->Args({16 << 20, 1})->Name("TcpTransport64KiB/small")->UseRealTime()->Iterations(1);
BENCHMARK(BM_TcpBulk)->Args({256 << 20, qev::bench::Rounds(8)})->Name("TcpTransport64KiB/full")->UseRealTime()->Iterations(1);

// ---- TLS ----

class Pki {
 public:
  Pki() {
    m_dir = std::filesystem::temp_directory_path() / ("qev_bench_tls_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair<int, const char*>{NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_subject_alt_name, "IP:127.0.0.1"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(x, key, EVP_sha256());
    FILE* f = fopen(Cert().c_str(), "w");
    PEM_write_X509(f, x);
    fclose(f);
    f = fopen(Key().c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    X509_free(x);
    EVP_PKEY_free(key);
    setenv("SSL_CERT_FILE", Cert().c_str(), 1);
  }
  ~Pki() { std::filesystem::remove_all(m_dir); }
  std::string Cert() const { return (m_dir / "cert.pem").string(); }
  std::string Key() const { return (m_dir / "key.pem").string(); }

 private:
  std::filesystem::path m_dir;
};

const char* kSuite = "TLS_AES_128_GCM_SHA256";

SSL_CTX* ServerCtx(const Pki& aPki) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(ctx, aPki.Cert().c_str());
  SSL_CTX_use_PrivateKey_file(ctx, aPki.Key().c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_set_ciphersuites(ctx, kSuite);
  return ctx;
}

// A blocking SSL_read loop until aTotal bytes.
void SslDrain(SSL* aSsl, uint64_t aTotal) {
  timeval tv{60, 0};  // a stalled sender ends the run instead of hanging it
  setsockopt(SSL_get_fd(aSsl), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::vector<char> buf(64 * 1024);
  uint64_t got = 0;
  while (got < aTotal) {
    int n = SSL_read(aSsl, buf.data(), static_cast<int>(buf.size()));
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
}

void BM_TlsBulk(benchmark::State& state) {
  static Pki pki;
  const uint64_t total = static_cast<uint64_t>(state.range(0));
  const uint32_t chunk = 64 * 1024;
  auto nets = qev::bench::NetworkThreads();
  double rt = 0, peer = 0;
  for (auto _ : state) {
    {
      TcpPair pair;
      SSL_CTX* sctx = ServerCtx(pki);
      SSL* server = SSL_new(sctx);
      SSL_set_fd(server, pair.b);
      std::promise<void> accepted;
      std::thread rx([&] {
        if (SSL_accept(server) == 1) {
          accepted.set_value();
          SslDrain(server, total);
        } else {
          accepted.set_value();
        }
      });
      auto* s = new CRtTransportOpenSsl(nets[0]);
      s->AddReference();
      s->GetPeer().SetHandle(pair.a);
      bool ok = s->InitSsl(CRtConnectionManager::CTYPE_SSL_DIRECT, CRtTransportOpenSsl::ROLE_CLIENT) == 0;
      if (ok) {
        SSL_set_fd(s->GetSsl(), pair.a);
        SSL_set_connect_state(s->GetSsl());
        ok = SSL_connect(s->GetSsl()) == 1;
      }
      accepted.get_future().wait();
      Pump pump(chunk, total, false, s);
      auto t0 = Clock::now();
      if (ok) {
        RunOn(nets[0], [&] {
          s->OpenWithSink(&pump);
          pump.Start();
        });
      } else {
        state.SkipWithError("TLS handshake failed");
        ::shutdown(pair.b, SHUT_RDWR);
      }
      rx.join();
      rt += Seconds(t0, Clock::now());
      RunOn(nets[0], [&] {
        s->Disconnect(1);
        s->ReleaseReference();
      });
      SSL_free(server);
      SSL_CTX_free(sctx);
      ::close(pair.b);
    }
    {
      TcpPair pair;
      SSL_CTX* sctx = ServerCtx(pki);
      SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
      SSL_CTX_set_ciphersuites(cctx, kSuite);
      SSL* server = SSL_new(sctx);
      SSL* client = SSL_new(cctx);
      SSL_set_fd(server, pair.b);
      SSL_set_fd(client, pair.a);
      std::thread rx([&] {
        if (SSL_accept(server) == 1) SslDrain(server, total);
      });
      if (SSL_connect(client) == 1) {
        auto t0 = Clock::now();
        std::vector<char> buf(chunk, 'p');
        uint64_t sent = 0;
        while (sent < total) {
          int n = SSL_write(client, buf.data(), static_cast<int>(buf.size()));
          if (n <= 0) break;
          sent += static_cast<uint64_t>(n);
        }
        rx.join();
        peer += Seconds(t0, Clock::now());
      } else {
        rx.join();
      }
      SSL_free(client);
      SSL_free(server);
      SSL_CTX_free(cctx);
      SSL_CTX_free(sctx);
      ::close(pair.a);
      ::close(pair.b);
    }
  }
  Report(state, "bytes_per_s", static_cast<double>(total) * state.iterations(), rt, peer);
}
BENCHMARK(BM_TlsBulk)->Arg(8 << 20)->Name("TlsTransport64KiB/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_TlsBulk)->Arg(1LL << 30)->Name("TlsTransport64KiB/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

// ---- the cross-thread proxy ----

class UserPump : public IRtTransportSink {
 public:
  UserPump(IRtTransport* aTrpt, uint64_t aCount) : m_trpt(aTrpt), m_payload(1024), m_count(aCount) {}
  void OnReceive(CRtMessageBlock&, IRtTransport*) override {}
  void OnSend(IRtTransport*) override { Send(); }
  void OnDisconnect(RtResult, IRtTransport*) override {}
  void Send() {
    while (m_sent < m_count) {
      CRtMessageBlock* mb = m_payload.Next();
      RtResult rv = m_trpt->SendData(*mb, 0, true);
      if (rv != RT_OK) {
        mb->DestroyChained();
        if (rv != RT_ERROR_PARTIAL_DATA) failed = true;
        return;
      }
      ++m_sent;
    }
  }
  std::atomic<bool> failed{false};

 private:
  IRtTransport* m_trpt;
  SharedPayload m_payload;
  uint64_t m_count;
  uint64_t m_sent = 0;
};

void BlockingDrain(int aFd, uint64_t aTotal) {
  timeval tv{60, 0};
  setsockopt(aFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::vector<char> buf(128 * 1024);
  uint64_t got = 0;
  while (got < aTotal) {
    ssize_t n = ::recv(aFd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
}

void BM_ProxySends(benchmark::State& state) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  auto nets = qev::bench::NetworkThreads();
  CRtThread* user = nullptr;
  CRtThreadManager::Instance()->CreateUserTaskThread(user, true);
  double rt = 0, peer = 0;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      TcpPair pair;
      auto* lower = new CRtTransportTcp(nets[0]);
      lower->AddReference();
      lower->GetPeer().SetHandle(pair.a);
      std::thread rx(BlockingDrain, pair.b, count * 1024);
      if (side == 0) {
        auto* proxy = new CRtTransportThreadProxy(lower, nets[0], user, CRtConnectionManager::CTYPE_TCP, 0);
        proxy->AddReference();
        UserPump pump(proxy, count);
        RunOn(nets[0], [&] { lower->OpenWithSink(proxy); });
        proxy->OpenWithSink(&pump);
        auto t0 = Clock::now();
        RunOn(user, [&] { pump.Send(); });
        rx.join();
        rt += Seconds(t0, Clock::now());
        RunOn(user, [&] {
          proxy->Disconnect(RT_OK);
          proxy->ReleaseReference();
        });
        RunOn(nets[0], [&] {
          lower->Disconnect(1);
          lower->ReleaseReference();
        });
      } else {
        UserPump pump(lower, count);
        RunOn(nets[0], [&] { lower->OpenWithSink(&pump); });
        auto t0 = Clock::now();
        RunOn(nets[0], [&] { pump.Send(); });
        rx.join();
        peer += Seconds(t0, Clock::now());
        RunOn(nets[0], [&] {  // before the pump, its sink, goes
          lower->Disconnect(1);
          lower->ReleaseReference();
        });
      }
      ::close(pair.b);
    }
  }
  user->Stop();
  user->Join(5000);
  user->Destory(0);
  Report(state, "sends_per_s", static_cast<double>(count) * state.iterations(), rt, peer);
}
BENCHMARK(BM_ProxySends)->Arg(20000)->Name("ProxySends1KiB/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_ProxySends)->Arg(500000)->Name("ProxySends1KiB/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

// ---- UDP ----

class DatagramCounter : public IRtTransportSink, public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    aTrpt->AddReference();
    aTrpt->OpenWithSink(this);
    accepted.push_back(aTrpt);
  }
  void OnReceive(CRtMessageBlock&, IRtTransport*) override { ++got; }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override {}
  std::atomic<uint64_t> got{0};
  std::vector<IRtTransport*> accepted;
};

class DummyAcceptor : public IRtAcceptorConnectorId {
 public:
  uint32_t AddReference() override { return 1; }
  uint32_t ReleaseReference() override { return 1; }
  bool IsConnector() override { return false; }
};

// Sends in batches of 32 and waits (at most 200 ms) for each batch, so that both sides lose little.
bool WaitCount(const std::function<uint64_t()>& aGot, uint64_t aWant) {
  auto end = Clock::now() + std::chrono::milliseconds(200);
  while (aGot() < aWant) {
    if (Clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

void BM_UdpDatagrams(benchmark::State& state) {
  const uint64_t count = static_cast<uint64_t>(state.range(0));
  const uint32_t size = 1200;
  const uint64_t batch = 32;
  auto nets = qev::bench::NetworkThreads();
  auto* mgr = static_cast<CRtUdpEndpointManager*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(0));
  double rt = 0, peer = 0;
  uint64_t rtGot = 0, peerGot = 0;
  for (auto _ : state) {
    {
      DummyAcceptor acceptor;
      DatagramCounter counter;
      CRtInetAddr any("127.0.0.1", 1);
      any.SetPort(0);
      RunOn(nets[1], [&] { mgr->StartListen(&acceptor, &counter, any, false); });
      CRtInetAddr listen;
      for (const CRtInetAddr& a : mgr->GetLocalAddresses(nets[1]->GetThreadId())) listen = a;
      CRtTransportUdp* t = nullptr;
      RunOn(nets[0], [&] {
        mgr->Connect(listen, nullptr, t, nullptr);
        if (t) t->AddReference();
      });
      SharedPayload payload(size);
      auto t0 = Clock::now();
      // The whole sending loop runs on the sender's network thread, as the plain loop runs on its own.
      RunOn(nets[0], [&] {
        for (uint64_t sent = 0; t && sent < count;) {
          for (uint64_t i = 0; i < batch; ++i) {
            CRtMessageBlock* mb = payload.Next();
            if (t->SendData(*mb, 0, true) != RT_OK) mb->DestroyChained();
          }
          sent += batch;
          WaitCount([&] { return counter.got.load(); }, sent);
        }
      });
      rt += Seconds(t0, Clock::now());
      rtGot += counter.got;
      if (t) {
        RunOn(nets[0], [&] {
          t->Disconnect(RT_OK);
          t->ReleaseReference();
        });
      }
      RunOn(nets[1], [&] {
        mgr->StopListen(listen);
        for (IRtTransport* a : counter.accepted) a->ReleaseReference();
      });
    }
    {
      int rx = ::socket(AF_INET, SOCK_DGRAM, 0), tx = ::socket(AF_INET, SOCK_DGRAM, 0);
      int buf = 262144;
      setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buf, sizeof(buf));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof(a);
      ::bind(rx, reinterpret_cast<sockaddr*>(&a), len);
      ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
      std::atomic<uint64_t> got{0};
      std::atomic<bool> stop{false};
      std::thread reader([&] {
        std::vector<char> in(65536);
        while (!stop) {
          pollfd p{rx, POLLIN, 0};
          if (poll(&p, 1, 20) <= 0) continue;
          while (::recvfrom(rx, in.data(), in.size(), MSG_DONTWAIT, nullptr, nullptr) > 0) ++got;
        }
      });
      std::vector<char> out(size, 'u');
      auto t0 = Clock::now();
      for (uint64_t sent = 0; sent < count;) {
        for (uint64_t i = 0; i < batch; ++i)
          ::sendto(tx, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&a), len);
        sent += batch;
        WaitCount([&] { return got.load(); }, sent);
      }
      peer += Seconds(t0, Clock::now());
      stop = true;
      reader.join();
      peerGot += got;
      ::close(rx);
      ::close(tx);
    }
  }
  state.counters["framework_received"] = static_cast<double>(rtGot);
  state.counters["peer_received"] = static_cast<double>(peerGot);
  Report(state, "datagrams_per_s", static_cast<double>(count) * state.iterations(), rt, peer);
}
BENCHMARK(BM_UdpDatagrams)->Arg(4096)->Name("UdpDatagrams1200/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_UdpDatagrams)->Arg(262144)->Name("UdpDatagrams1200/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

}  // namespace

int main(int argc, char** argv) {
  qev::bench::StartNetwork();  // the framework's main thread is this one
  return qev::bench::Run(&argc, argv);
}
