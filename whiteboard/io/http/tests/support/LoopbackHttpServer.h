// A scripted HTTP/1.1 server on 127.0.0.1 for the tests: answers by request path, records every
// request whole (head and a Content-Length body), and can stay silent or close instead of answering,
// or send a head and then body bytes without end until the client goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quira::test {

class LoopbackHttpServer {
public:
  // Endless: `bytes` (a head), then filler for as long as the client reads.
  enum class Kind { Answer, Hang, Close, Late, Endless };
  struct Action {
    Kind kind = Kind::Answer;
    std::string bytes;
  };

  // A port the kernel picks. With QEV_TEST_LOOPBACK_SAME_PORT=1 in the environment, every server
  // of the process after the first takes the port of the one made before it, as the kernel does now
  // and then: a later pass then sees the same addresses as an earlier one.
  LoopbackHttpServer() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char* same = std::getenv("QEV_TEST_LOOPBACK_SAME_PORT");
    if (same && std::string(same) == "1" && previousPort() != 0) {
      const int on = 1;
      setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
      a.sin_port = htons(previousPort());
    }
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && a.sin_port != 0) {
      a.sin_port = 0;  // taken meanwhile: any port
      bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    socklen_t len = sizeof(a);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    previousPort() = port;
    listen(m_listen, 16);
    m_thread = std::thread([this] { run(); });
  }
  ~LoopbackHttpServer() {
    m_stop = true;
    m_thread.join();
    for (auto& t : m_endless) t.join();
    ::close(m_listen);
  }

  static std::string response(int status, const std::string& body, const std::string& extra = std::string()) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extra + "\r\n" + body;
  }
  // Answers of a path, used in order; the last one repeats.
  void on(const std::string& path, Action action) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_routes[path].push_back(std::move(action));
  }
  void answer(const std::string& path, int status, const std::string& body, const std::string& extra = std::string()) {
    on(path, Action{Kind::Answer, response(status, body, extra)});
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_requests;
  }
  int count(const std::string& path) {
    int n = 0;
    for (const auto& r : requests()) n += r.find(" " + path + " HTTP/1.1") != std::string::npos;
    return n;
  }

  // Lets answers of kind Late go out.
  void releaseLate() { m_late = true; }

  std::uint16_t port = 0;

private:
  static std::atomic<std::uint16_t>& previousPort() {
    static std::atomic<std::uint16_t> last{0};
    return last;
  }
  static std::size_t bodyLength(const std::string& head) {
    std::size_t p = head.find("Content-Length: ");
    return p == std::string::npos ? 0 : static_cast<std::size_t>(std::atoll(head.c_str() + p + 16));
  }
  Action next(const std::string& request) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_requests.push_back(request);
    std::size_t sp = request.find(' ');
    std::size_t sp2 = request.find(' ', sp + 1);
    std::string path = request.substr(sp + 1, sp2 - sp - 1);
    auto it = m_routes.find(path);
    if (it == m_routes.end() || it->second.empty()) return Action{Kind::Answer, response(404, "")};
    Action a = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return a;
  }
  void run() {
    std::vector<int> conns;
    std::vector<std::string> bufs;
    std::vector<std::pair<int, std::string>> pending;
    while (!m_stop) {
      if (m_late && !pending.empty()) {
        for (auto& p : pending) {
          bool open = false;
          for (int c : conns) open = open || c == p.first;
          if (open && p.first >= 0) (void)!write(p.first, p.second.data(), p.second.size());
        }
        pending.clear();
      }
      std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
      for (int c : conns) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = accept(m_listen, nullptr, nullptr);
        if (c >= 0) {
          conns.push_back(c);
          bufs.emplace_back();
        }
      }
      for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP))) continue;
        char b[65536];
        ssize_t n = read(conns[i], b, sizeof(b));
        if (n <= 0) {
          for (auto& p : pending) if (p.first == conns[i]) p.first = -1;
          ::close(conns[i]);
          conns[i] = -1;
          continue;
        }
        bufs[i].append(b, static_cast<std::size_t>(n));
        while (conns[i] >= 0) {
          std::size_t end = bufs[i].find("\r\n\r\n");
          if (end == std::string::npos) break;
          std::size_t total = end + 4 + bodyLength(bufs[i].substr(0, end + 4));
          if (bufs[i].size() < total) break;
          Action act = next(bufs[i].substr(0, total));
          bufs[i].erase(0, total);
          if (act.kind == Kind::Close) {
            ::close(conns[i]);
            conns[i] = -1;
          } else if (act.kind == Kind::Late) {
            pending.emplace_back(conns[i], act.bytes);
          } else if (act.kind == Kind::Endless) {
            // The writer owns the connection from here.
            const int c = conns[i];
            conns[i] = -1;
            m_endless.emplace_back([this, c, head = act.bytes] { endless(c, head); });
          } else if (act.kind == Kind::Answer) {
            std::size_t off = 0;
            while (off < act.bytes.size()) {
              ssize_t w = write(conns[i], act.bytes.data() + off, act.bytes.size() - off);
              if (w <= 0) break;
              off += static_cast<std::size_t>(w);
            }
          }
        }
      }
      for (std::size_t i = conns.size(); i-- > 0;) {
        if (conns[i] < 0) {
          conns.erase(conns.begin() + static_cast<long>(i));
          bufs.erase(bufs.begin() + static_cast<long>(i));
        }
      }
    }
    for (int c : conns) ::close(c);
  }

  void endless(int c, std::string bytes) {
    const std::string filler(65536, 'x');
    std::size_t off = 0;
    while (!m_stop) {
      if (off == bytes.size()) {
        bytes = filler;
        off = 0;
      }
      pollfd p{c, POLLOUT, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) break;
      const ssize_t w = ::send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
    ::close(c);
  }

  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_late{false};
  std::thread m_thread;
  std::vector<std::thread> m_endless;  // started by the server's thread, joined after it
  std::mutex m_mutex;
  std::map<std::string, std::vector<Action>> m_routes;
  std::vector<std::string> m_requests;
};

}  // namespace quira::test
