// Proxies on loopback for the proxy tests and the proxy benchmark: a getter that feeds the
// process-wide proxy manager the caller's candidates, Debian's nginx, tinyproxy and microsocks
// with a test CA, and one fetch through a connection type of the connection manager.
//
// The getter is process-wide state: one translation unit per program includes this header.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtconnectionmanager.h"
#include "rthttpproxy.h"
#include "rtinetaddr.h"
#include "rtmessageblock.h"
#include "rtpeertesthelpers.h"
#include "rtregistry.h"
#include "rttimevalue.h"
#include "rttlstesthelpers.h"

namespace {

// Hands out the candidates in order, then nothing; `pending` answers "still looking".
class ListGetter : public IRtHttpProxyInfoGetter {
 public:
  uint32_t AddReference() override { return ++m_nRef; }
  uint32_t ReleaseReference() override { return --m_nRef; }
  RtResult StartUp(const std::string&) override { return RT_OK; }
  bool Reset(const std::string&, uint16_t) override {
    std::lock_guard<std::mutex> l(m);
    next = 0;
    return true;
  }
  int GetProxyInfo(const std::string&, uint16_t, CRtHttpProxyInfo*& aInfo) override {
    std::lock_guard<std::mutex> l(m);
    if (pending) return 2;
    if (next >= proxies.size()) return 1;
    const auto& p = proxies[next++];
    if (!CRtHttpProxyManager::Instance()->CreateProxyInfo(p.first, p.second, aInfo)) return 1;
    if (aInfo) aInfo->SetCredentials(user, password);
    return 0;
  }
  std::mutex m;
  std::vector<std::pair<std::string, int>> proxies;
  size_t next = 0;
  bool pending = false;
  std::string user, password;  // given to every record handed out
  std::atomic<uint32_t> m_nRef{0};
};

ListGetter* g_getter = nullptr;

// The manager asks the getter for every destination: the browser settings name Internet Explorer
// with a proxy, and the factory gives the list getter. Lives until the process ends.
void InstallListGetter() {
  if (g_getter) return;
  g_getter = new ListGetter();
  CRtHttpProxyManager::SetGetterFactory(
      [](int, const std::string&, int, int) -> IRtHttpProxyInfoGetter* { return g_getter; });
  const char* kIE = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  CRtRegistry& reg = CRtRegistry::Instance();
  reg.SetString(CRtRegistry::ROOT_CLASSES, "http\\shell\\open\\command", "", "iexplore.exe");
  reg.SetDword(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyEnable", 1);
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyServer", "127.0.0.1:9");
  CRtHttpProxyManager::Instance();
}

// Candidates for the next attempts; the manager starts over with them.
void SetCandidates(std::vector<std::pair<std::string, int>> aProxies, bool aPending = false,
                   const std::string& aUser = "", const std::string& aPassword = "") {
  {
    std::lock_guard<std::mutex> l(g_getter->m);
    g_getter->proxies = std::move(aProxies);
    g_getter->pending = false;
    g_getter->user = aUser;
    g_getter->password = aPassword;
  }
  CRtHttpProxyManager* mgr = CRtHttpProxyManager::Instance();
  for (int i = 0; i < 100 && mgr->RefreshProxyInfo("x", 1) != RT_OK; ++i) {
  }
  std::lock_guard<std::mutex> l(g_getter->m);
  g_getter->pending = aPending;
}

// nginx serving /small (100 bytes) at every loopback host over plain HTTP and over TLS, once with
// a certificate for 127.0.0.1 and localhost and once with one for another name only; tinyproxy
// allowing CONNECT to both TLS ports, without and with a Basic login (carol, t1ny-pw); microsocks.
// A program that is not installed is named in `missing` and its port stays 0; one installed that
// did not come up is named in `failed`. The CA is ca.pem in the folder.
class ProxyPeers {
 public:
  static constexpr const char* kUser = "carol";
  static constexpr const char* kPassword = "t1ny-pw";

  ProxyPeers() : pki(dir.path) {
    pki.Issue("server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    pki.Issue("other", "other.example", "DNS:other.example");
    std::filesystem::create_directories(dir.path + "/www");
    std::ofstream(dir.path + "/www/small") << std::string(100, 's');
    if (!Exists("/usr/sbin/nginx")) {
      missing = "nginx";
      return;
    }
    const std::string d = dir.path;
    uint16_t plainPort = 0, tlsPort = 0, otherPort = 0;
    auto tlsServer = [&](uint16_t aPort, const char* aCert) {
      return " server {" + NginxListens(aPort, " ssl") + "  root " + d + "/www;\n  ssl_certificate " +
             pki.Path(std::string(aCert) + ".pem") + "; ssl_certificate_key " + pki.Path(std::string(aCert) + ".key") +
             "; }\n";
    };
    // A free port can be taken by another test between the look-up and nginx's bind: then nginx
    // ends and the next attempt takes other ports.
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt) {
      plainPort = FreePort();
      tlsPort = FreePort();
      otherPort = FreePort();
      dir.Write("nginx.conf", NginxConfig(d, " server {" + NginxListens(plainPort) + "  root " + d + "/www; }\n" +
                                                 tlsServer(tlsPort, "server") + tlsServer(otherPort, "other")));
      nginx = std::make_unique<Daemon>();
      up = nginx->Start({"/usr/sbin/nginx", "-c", d + "/nginx.conf", "-p", d}, plainPort) && nginx->Running() &&
           Accepts(tlsPort) && Accepts(otherPort);
    }
    if (!up) {
      failed = "nginx";
      return;
    }
    plain = plainPort;
    tls = tlsPort;
    tlsOther = otherPort;
    if (!Exists("/usr/bin/tinyproxy")) {
      missing = "tinyproxy";
    } else {
      tiny = StartTinyproxy(tinyproxy, "tinyproxy.conf", "");
      tinyLogin = StartTinyproxy(tinyproxyLogin, "tinyproxy-login.conf",
                                 std::string("BasicAuth ") + kUser + " " + kPassword + "\n");
      if (!tiny || !tinyLogin) failed = "tinyproxy";
    }
    if (!Exists("/usr/bin/microsocks")) {
      missing += missing.empty() ? "microsocks" : " microsocks";
    } else {
      socks = microsocks.StartOnAFreePort([](uint16_t aPort) {
        return std::vector<std::string>{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(aPort)};
      });
      if (!socks) failed += failed.empty() ? "microsocks" : " microsocks";
    }
  }

  TempDir dir;
  TestPki pki;
  std::unique_ptr<Daemon> nginx;
  Daemon tinyproxy, tinyproxyLogin, microsocks;
  uint16_t plain = 0, tls = 0, tlsOther = 0, tiny = 0, tinyLogin = 0, socks = 0;
  std::string missing, failed;

 private:
  uint16_t StartTinyproxy(Daemon& aDaemon, const std::string& aConf, const std::string& aExtra) {
    return aDaemon.StartOnAFreePort([&](uint16_t aPort) {
      dir.Write(aConf, "User nobody\nGroup nogroup\nPort " + std::to_string(aPort) +
                           "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\nConnectPort " +
                           std::to_string(tls) + "\nConnectPort " + std::to_string(tlsOther) + "\n" + aExtra);
      return std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", dir.path + "/" + aConf};
    });
  }
};

// One GET of a page through a connection made by the connection manager on a user thread: the
// connect result, what the server sent (until it closed), and the time from the connect call to
// the first body byte.
struct TunnelFetch {
  RtResult reason = RT_ERROR_FAILURE;
  std::string answer;
  double seconds = -1;
  bool Ok() const { return reason == RT_OK && answer.compare(0, 12, "HTTP/1.1 200") == 0 && seconds >= 0; }
  std::string Body() const {
    const size_t head = answer.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : answer.substr(head + 4);
  }
};

TunnelFetch FetchThrough(CRtThread* aThread, RtConnectionType aType, const CRtInetAddr& aDest,
                         const std::string& aPath = "/small") {
  using Clock = std::chrono::steady_clock;
  class Fetch : public IRtAcceptorConnectorSink, public IRtTransportSink {
   public:
    void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
      reason = aReason;
      if (aReason != RT_OK || !aTrpt) {
        ended = true;
        return;
      }
      trpt = aTrpt;
      trpt->AddReference();
      trpt->OpenWithSink(this);
      CRtMessageBlock mb(static_cast<uint32_t>(request.size()), request.data(), CRtMessageBlock::DONT_DELETE,
                         static_cast<uint32_t>(request.size()));
      trpt->SendData(mb);
    }
    void OnReceive(CRtMessageBlock& aData, IRtTransport*) override {
      answer += aData.FlattenChainedToString();
      const size_t head = answer.find("\r\n\r\n");
      if (first == Clock::time_point() && head != std::string::npos && answer.size() > head + 4) first = Clock::now();
    }
    void OnSend(IRtTransport*) override {}
    void OnDisconnect(RtResult, IRtTransport*) override { ended = true; }
    std::string request;
    IRtTransport* trpt = nullptr;
    IRtConnector* connector = nullptr;
    RtResult reason = RT_ERROR_FAILURE;
    std::string answer;
    Clock::time_point start, first;
    std::atomic<bool> ended{false};
  } f;
  f.request = "GET " + aPath + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  RunOn(aThread, [&] {
    f.start = Clock::now();
    if (CRtConnectionManager::Instance()->CreateConnClient(aType, f.connector, 0) != RT_OK) {
      f.ended = true;
      return;
    }
    CRtTimeValue timeout(static_cast<int64_t>(20), static_cast<int64_t>(0));
    f.connector->AsycConnect(&f, aDest, &timeout, nullptr);
  });
  static_cast<void>(WaitUntil([&] { return f.ended.load(); }, 30000));  // a time-out: RT_ERROR_TIMEOUT below
  TunnelFetch result;
  RunOn(aThread, [&] {
    if (f.connector) {
      f.connector->CancelConnect();
      f.connector->ReleaseReference();
    }
    if (f.trpt) {
      f.trpt->Disconnect(RT_OK);
      f.trpt->ReleaseReference();
    }
    result.reason = f.ended ? f.reason : RT_ERROR_TIMEOUT;
    result.answer = f.answer;
    if (f.first != Clock::time_point()) result.seconds = std::chrono::duration<double>(f.first - f.start).count();
  });
  return result;
}

}  // namespace
