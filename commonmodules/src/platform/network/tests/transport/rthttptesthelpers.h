// Loopback peers of the HTTP channel tests: a scripted server that answers each request with the
// next scripted bytes, a channel sink that records what reaches it, one that acts inside its
// callbacks, and a lower transport whose send results the test chooses.
#pragma once

#include <poll.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rthttpchannel.h"
#include "rttransporttesthelpers.h"

// Accepts connections on 127.0.0.1, reads each request whole (head, then a Content-Length body)
// and answers with the next scripted action. Requests are recorded in order.
class ScriptedServer {
 public:
  struct Action {
    std::string bytes;
    bool close = false;
    // When set, makes the answer from the request (head and body).
    std::function<std::string(const std::string&)> answer;
  };
  // On aPort when given (a port a server of the test held before), else on one the system picks.
  explicit ScriptedServer(uint16_t aPort = 0) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(aPort);
    bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(m_listen, 8);
    m_thread = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    m_stop = true;
    m_thread.join();
    if (m_listen >= 0) close(m_listen);
  }
  // From an answer (the server's own thread): later connects are refused; the connections open
  // stay. Done before the answer goes out, so a client that reconnects on it finds nobody.
  void StopListening() {
    close(m_listen);
    m_listen = -1;
  }
  // While held, the server reads nothing more, so that a client's send fills the socket and waits
  // for the socket to take more; reading goes on once released.
  void HoldReading(bool aHold) { m_hold = aHold; }
  void Push(std::string aBytes, bool aClose = false) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_actions.push_back(Action{std::move(aBytes), aClose, nullptr});
  }
  void PushAnswer(std::function<std::string(const std::string&)> aAnswer, bool aClose = false) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_actions.push_back(Action{std::string(), aClose, std::move(aAnswer)});
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_requests;
  }
  int Accepted() { return m_accepted.load(); }
  uint16_t port = 0;

 private:
  static size_t BodyLength(const std::string& aHead) {
    size_t p = aHead.find("Content-Length: ");
    return p == std::string::npos ? 0 : static_cast<size_t>(atoi(aHead.c_str() + p + 16));
  }
  void Run() {
    std::vector<int> conns;
    std::vector<std::string> bufs;
    while (!m_stop) {
      // A negative descriptor is skipped by poll: a server that stopped listening polls its
      // connections only.
      std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
      const bool hold = m_hold;
      for (int c : conns) fds.push_back({hold ? -1 : c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = accept(m_listen, nullptr, nullptr);
        if (c >= 0) {
          conns.push_back(c);
          bufs.emplace_back();
          ++m_accepted;
        }
      }
      for (size_t i = 0; i + 1 < fds.size(); ++i) {
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP))) continue;
        char b[65536];
        ssize_t n = read(conns[i], b, sizeof(b));
        if (n <= 0) {
          close(conns[i]);
          conns[i] = -1;
          continue;
        }
        bufs[i].append(b, n);
        while (true) {
          size_t end = bufs[i].find("\r\n\r\n");
          if (end == std::string::npos) break;
          size_t total = end + 4 + BodyLength(bufs[i].substr(0, end + 4));
          if (bufs[i].size() < total) break;
          Action act;
          {
            std::lock_guard<std::mutex> l(m_mutex);
            m_requests.push_back(bufs[i].substr(0, total));
            if (!m_actions.empty()) {
              act = m_actions.front();
              m_actions.pop_front();
            }
          }
          if (act.answer) act.bytes = act.answer(bufs[i].substr(0, total));
          bufs[i].erase(0, total);
          size_t off = 0;
          while (off < act.bytes.size()) {
            // A client that stopped reading and closed is no signal to this process.
            ssize_t w = send(conns[i], act.bytes.data() + off, act.bytes.size() - off, MSG_NOSIGNAL);
            if (w <= 0) break;
            off += static_cast<size_t>(w);
          }
          if (act.close) {
            close(conns[i]);
            conns[i] = -1;
            break;
          }
        }
      }
      for (size_t i = conns.size(); i-- > 0;) {
        if (conns[i] < 0) {
          conns.erase(conns.begin() + static_cast<long>(i));
          bufs.erase(bufs.begin() + static_cast<long>(i));
        }
      }
    }
    for (int c : conns) close(c);
  }
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_hold{false};
  std::atomic<int> m_accepted{0};
  std::thread m_thread;
  std::mutex m_mutex;
  std::deque<Action> m_actions;
  std::vector<std::string> m_requests;
};

class ChannelSink : public IRtChannelSink {
 public:
  void OnConnect(RtResult aReason, IRtChannel* aChannel) override {
    {
      std::lock_guard<std::mutex> l(m);
      connects.push_back(aReason);
    }
    if (onConnect) onConnect(aReason, aChannel);
  }
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrpt) override {
    {
      std::lock_guard<std::mutex> l(m);
      bodies.push_back(aData.FlattenChainedToString());
    }
    if (onReceive) onReceive(aTrpt);
  }
  void OnSend(IRtTransport*) override { ++sends; }
  void OnDisconnect(RtResult aReason, IRtTransport*) override {
    std::lock_guard<std::mutex> l(m);
    disconnects.push_back(aReason);
  }
  size_t Connects() {
    std::lock_guard<std::mutex> l(m);
    return connects.size();
  }
  size_t Bodies() {
    std::lock_guard<std::mutex> l(m);
    return bodies.size();
  }
  size_t Disconnects() {
    std::lock_guard<std::mutex> l(m);
    return disconnects.size();
  }
  std::mutex m;
  std::vector<RtResult> connects;
  std::vector<std::string> bodies;
  std::vector<RtResult> disconnects;
  std::atomic<int> sends{0};
  std::function<void(IRtTransport*)> onReceive;
  std::function<void(RtResult, IRtChannel*)> onConnect;
};

// A lower transport whose send results the test chooses.
class FakeTransport : public IRtTransport {
 public:
  uint32_t AddReference() override { return ++refs; }
  uint32_t ReleaseReference() override { return --refs; }
  RtResult OpenWithSink(IRtTransportSink* aSink) override {
    sink = aSink;
    return RT_OK;
  }
  IRtTransportSink* GetSink() override { return sink; }
  RtResult SendData(CRtMessageBlock& aData, uint8_t, bool, uint32_t, bool, uint64_t) override {
    ++sendCalls;
    if (result == RT_OK) {
      sent += aData.FlattenChainedToString();
      aData.AdvanceChainedReadPtr(aData.GetChainedLength());
    }
    return result;
  }
  RtResult SetOption(uint32_t, void*) override { return RT_ERROR_NOT_IMPLEMENTED; }
  RtResult GetOption(uint32_t, void*) override { return RT_ERROR_NOT_IMPLEMENTED; }
  RtResult Disconnect(RtResult) override {
    ++disconnects;
    return RT_OK;
  }
  std::atomic<int> refs{0};
  IRtTransportSink* sink = nullptr;
  RtResult result = RT_OK;
  int sendCalls = 0;
  int disconnects = 0;
  std::string sent;
};

enum class SinkAct { kHangUp, kRelease, kSend };
enum class SinkAt { kConnect, kReceive, kSendReady, kDisconnect };

inline const char* Name(SinkAct a) { return a == SinkAct::kHangUp ? "hang up" : a == SinkAct::kRelease ? "release" : "send"; }
inline const char* Name(SinkAt w) {
  return w == SinkAt::kConnect ? "connect" : w == SinkAt::kReceive ? "receive" : w == SinkAt::kSendReady ? "send-ready" : "disconnect";
}

// A channel sink that sends a request on each successful connect (but where it acts instead), and
// acts once where the case says: hangs up, lets go of the channel (it holds the only reference) or
// sends (opens again once the channel is closed).
class ActingChannelSink : public IRtChannelSink {
 public:
  ActingChannelSink(SinkAct aAct, SinkAt aAt) : m_act(aAct), m_at(aAt) {}
  void OnConnect(RtResult aReason, IRtChannel*) override {
    Heard();
    ++connects;
    if (aReason != RT_OK) {
      connectFailed = true;
      return;
    }
    if (m_at == SinkAt::kConnect && !acted) {
      Act_i();
      return;
    }
    if (m_at != SinkAt::kSendReady || acted) Request();
  }
  void OnReceive(CRtMessageBlock&, IRtTransport*) override {
    Heard();
    ++bodies;
    if (acted) ++bodiesAfterAct;
    if (m_at == SinkAt::kReceive && !acted) Act_i();
  }
  void OnSend(IRtTransport*) override {
    Heard();
    if (m_at == SinkAt::kSendReady && !acted) Act_i();
  }
  void OnDisconnect(RtResult, IRtTransport*) override {
    Heard();
    ++disconnects;
    if (m_at == SinkAt::kDisconnect && !acted) Act_i();
  }
  RtResult Request() {
    CRtMessageBlock mb(0u);
    return channel->SendData(mb);
  }

  IRtChannelHttpClient* channel = nullptr;
  std::atomic<bool> acted{false}, released{false}, hungUp{false}, connectFailed{false};
  std::atomic<int> connects{0}, bodies{0}, bodiesAfterAct{0}, disconnects{0};
  // Callbacks after the sink hung up or let go.
  std::atomic<int> late{0};
  std::atomic<RtResult> actResult{1}, afterResult{RT_OK};

 private:
  void Heard() {
    if (released || hungUp) ++late;
  }
  void Act_i() {
    acted = true;
    if (m_act == SinkAct::kHangUp) {
      hungUp = true;
      channel->Disconnect(RT_OK);
      afterResult = Request();
    } else if (m_act == SinkAct::kRelease) {
      released = true;
      channel->ReleaseReference();
    } else {
      // The request of the act is known by its path; a closed channel is opened again.
      channel->SetPath("/act");
      actResult = m_at == SinkAt::kDisconnect ? channel->AsyncOpen(this) : Request();
    }
  }
  SinkAct m_act;
  SinkAt m_at;
};
