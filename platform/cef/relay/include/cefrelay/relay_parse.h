// Parsers of the proxy relay: the browser's proxy requests, SOCKS5 replies of an upstream proxy,
// and the proxy rules of the "proxy" preference. Pure functions over bytes and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cefsi::relay {

// One request head the browser sent to its proxy: "CONNECT host:port" or an absolute-form
// "METHOD http://host[:port]/path".
struct RequestHead {
  bool connect = false;
  std::string method;
  std::string host;  // without brackets
  int port = 0;
  std::string scheme;  // "http" for absolute-form, "https" for CONNECT
  // For absolute-form only: the head rewritten for the origin server (origin-form target, the
  // proxy's own headers dropped, "Connection: close").
  std::string origin_head;
  // The head for an upstream HTTP proxy: loopback aliases undone, and for absolute-form one request
  // per connection ("Connection: close", "Proxy-Connection: close").
  std::string proxy_head;
};

// The browser never sends loopback requests to a proxy, so the runtime hands them over under an
// alias: the loopback name followed by this suffix. The relay undoes it.
constexpr const char kLoopbackAliasSuffix[] = ".loopback.qev-relay";
// The loopback name behind an alias; the name itself when it is none.
std::string Unalias(const std::string& host);

enum class Parse { kNeedMore, kDone, kBad };

constexpr size_t kMaxHead = 64 * 1024;

// Parses the head at the start of `data`; `head_size` gets its length with the blank line.
Parse ParseRequestHead(const char* data, size_t size, RequestHead* head, size_t* head_size);

// The reply to a SOCKS5 CONNECT (after the method choice): kDone with `code` (0 success) and
// `reply_size` its length.
Parse ParseSocks5Reply(const uint8_t* data, size_t size, int* code, size_t* reply_size);

// The SOCKS5 CONNECT request for host (a domain name, at most 255 bytes, or an IP literal).
bool BuildSocks5Connect(const std::string& host, int port, std::vector<uint8_t>* out);

// A proxy server of a rule.
struct Server {
  enum Kind { kDirect, kHttp, kSocks5 } kind = kDirect;
  std::string host;
  int port = 0;
};

// The routes of a "fixed_servers" rule text ("http=h:p;h:p", "socks5://h:p", "h:p", ...): the one
// for http URLs, for https (and tunnels) and for everything else. Unknown or empty entries mean
// direct; false when an entry cannot be read.
struct Rules {
  Server http, https, other;
  const Server& For(const std::string& scheme) const {
    return scheme == "http" ? http : scheme == "https" ? https : other;
  }
};
bool ParseProxyRules(const std::string& text, Rules* rules);

// "host:port" / "[v6]:port" with a port of 1 to 65535.
bool SplitHostPort(const std::string& text, int default_port, std::string* host, int* port);

// Names that stay on this machine: localhost, *.localhost, 127.0.0.0/8, ::1.
bool IsLoopbackName(const std::string& host);

}  // namespace cefsi::relay
