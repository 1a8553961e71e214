#include "cefrelay/relay_parse.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace cefsi::relay {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool ValidHostChars(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  for (unsigned char c : host)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
  return true;
}

}  // namespace

bool SplitHostPort(const std::string& text, int default_port, std::string* host, int* port) {
  std::string h;
  std::string p;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return false;
    h = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      p = text.substr(close + 2);
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, h.c_str(), &a6) != 1) return false;
  } else {
    size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) return false;
    h = text.substr(0, colon);
    if (colon != std::string::npos) p = text.substr(colon + 1);
    if (h.find(':') != std::string::npos) return false;
  }
  if (!ValidHostChars(h)) return false;
  long n = default_port;
  if (!p.empty() || (text.size() && text.back() == ':')) {
    if (p.empty() || p.size() > 5) return false;
    n = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
  }
  if (n < 1 || n > 65535) return false;
  *host = h;
  *port = static_cast<int>(n);
  return true;
}

std::string Unalias(const std::string& host) {
  const std::string suffix = kLoopbackAliasSuffix;
  if (host.size() > suffix.size() && Lower(host.substr(host.size() - suffix.size())) == suffix) {
    const std::string name = host.substr(0, host.size() - suffix.size());
    if (IsLoopbackName(name)) return name;
  }
  return host;
}

namespace {
// The text with an alias of a loopback name in it undone (a Host value or an authority).
std::string UnaliasIn(const std::string& text) {
  const std::string suffix = kLoopbackAliasSuffix;
  std::string lower = Lower(text);
  const size_t at = lower.find(suffix);
  if (at == std::string::npos) return text;
  std::string out = text;
  out.erase(at, suffix.size());
  return out;
}
}  // namespace

Parse ParseRequestHead(const char* data, size_t size, RequestHead* head, size_t* head_size) {
  const std::string text(data, std::min(size, kMaxHead + 4));
  const size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return size > kMaxHead ? Parse::kBad : Parse::kNeedMore;
  *head_size = end + 4;
  // Every CR in the head starts a line end and every LF ends one; a lone one is refused, since a
  // rewrite (an alias undone) could otherwise join a CR and an LF into a line end of the sender's choosing.
  for (size_t i = 0; i < end; ++i)
    if ((text[i] == '\r' && text[i + 1] != '\n') || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')))
      return Parse::kBad;
  const size_t line_end = text.find("\r\n");
  const std::string line = text.substr(0, line_end);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos)
    return Parse::kBad;
  RequestHead h;
  h.method = line.substr(0, sp1);
  const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string version = line.substr(sp2 + 1);
  if (h.method.empty() || version.compare(0, 5, "HTTP/") != 0) return Parse::kBad;
  for (unsigned char c : h.method)
    if (!std::isupper(c)) return Parse::kBad;
  // The header fields, each "name: value".
  std::vector<std::pair<std::string, std::string>> fields;
  size_t at = line_end + 2;
  while (at < end) {
    size_t next = text.find("\r\n", at);
    if (next == std::string::npos || next > end) next = end;
    const std::string field = text.substr(at, next - at);
    at = next + 2;
    const size_t colon = field.find(':');
    if (colon == std::string::npos || colon == 0) return Parse::kBad;
    fields.emplace_back(Trim(field.substr(0, colon)), Trim(field.substr(colon + 1)));
  }
  auto headers = [&](bool for_origin, bool keep_connection) {
    std::string out;
    for (const auto& [name, value] : fields) {
      const std::string lower = Lower(name);
      if (lower == "host") {
        out += name + ": " + UnaliasIn(value) + "\r\n";
        continue;
      }
      if (!keep_connection && (lower == "proxy-connection" || lower == "connection" || lower == "keep-alive")) continue;
      if (for_origin && lower == "proxy-authorization") continue;
      out += name + ": " + value + "\r\n";
    }
    return out;
  };
  if (h.method == "CONNECT") {
    h.connect = true;
    h.scheme = "https";
    if (!SplitHostPort(target, 0, &h.host, &h.port)) return Parse::kBad;
    h.host = Unalias(h.host);
    h.proxy_head = "CONNECT " + UnaliasIn(target) + " " + version + "\r\n" + headers(false, true) + "\r\n";
    *head = std::move(h);
    return Parse::kDone;
  }
  if (Lower(target.substr(0, 7)) != "http://") return Parse::kBad;
  h.scheme = "http";
  const size_t path_at = target.find_first_of("/?#", 7);
  const std::string authority = target.substr(7, path_at == std::string::npos ? std::string::npos : path_at - 7);
  if (authority.find('@') != std::string::npos) return Parse::kBad;
  if (!SplitHostPort(authority, 80, &h.host, &h.port)) return Parse::kBad;
  h.host = Unalias(h.host);
  std::string path = path_at == std::string::npos ? "/" : target.substr(path_at);
  if (path[0] != '/') path = "/" + path;
  if (path.find('#') != std::string::npos) path.resize(path.find('#'));
  h.origin_head = h.method + " " + path + " " + version + "\r\n" + headers(true, false) + "Connection: close\r\n\r\n";
  h.proxy_head = h.method + " http://" + UnaliasIn(authority) + path + " " + version + "\r\n" + headers(false, false) +
                 "Connection: close\r\nProxy-Connection: close\r\n\r\n";
  *head = std::move(h);
  return Parse::kDone;
}

Parse ParseSocks5Reply(const uint8_t* data, size_t size, int* code, size_t* reply_size) {
  if (size < 5) return Parse::kNeedMore;
  if (data[0] != 5 || data[2] != 0) return Parse::kBad;
  size_t length = 0;
  switch (data[3]) {
    case 1: length = 4 + 4 + 2; break;
    case 4: length = 4 + 16 + 2; break;
    case 3: length = 4 + 1 + data[4] + 2; break;
    default: return Parse::kBad;
  }
  if (size < length) return Parse::kNeedMore;
  *code = data[1];
  *reply_size = length;
  return Parse::kDone;
}

bool BuildSocks5Connect(const std::string& host, int port, std::vector<uint8_t>* out) {
  if (port < 1 || port > 65535) return false;
  out->assign({5, 1, 0});
  in_addr a4{};
  in6_addr a6{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) {
    out->push_back(1);
    const auto* b = reinterpret_cast<const uint8_t*>(&a4);
    out->insert(out->end(), b, b + 4);
  } else if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
    out->push_back(4);
    const auto* b = reinterpret_cast<const uint8_t*>(&a6);
    out->insert(out->end(), b, b + 16);
  } else {
    if (host.empty() || host.size() > 255) return false;
    out->push_back(3);
    out->push_back(static_cast<uint8_t>(host.size()));
    out->insert(out->end(), host.begin(), host.end());
  }
  out->push_back(static_cast<uint8_t>(port >> 8));
  out->push_back(static_cast<uint8_t>(port & 0xff));
  return true;
}

bool ParseProxyRules(const std::string& text, Rules* rules) {
  Rules r;
  bool any_scheme = false;
  Server fallback;
  size_t at = 0;
  while (at <= text.size()) {
    size_t semi = text.find(';', at);
    if (semi == std::string::npos) semi = text.size();
    std::string item = Trim(text.substr(at, semi - at));
    at = semi + 1;
    if (item.empty()) continue;
    std::string applies;
    const size_t eq = item.find('=');
    if (eq != std::string::npos) {
      applies = Lower(Trim(item.substr(0, eq)));
      item = Trim(item.substr(eq + 1));
    }
    Server s;
    std::string kind = "http";
    const size_t sep = item.find("://");
    if (sep != std::string::npos) {
      kind = Lower(item.substr(0, sep));
      item = item.substr(sep + 3);
    }
    if (kind == "direct") {
      s.kind = Server::kDirect;
    } else {
      int default_port = kind == "socks5" ? 1080 : 80;
      if (kind == "http") s.kind = Server::kHttp;
      else if (kind == "socks5") s.kind = Server::kSocks5;
      else return false;
      while (!item.empty() && item.back() == '/') item.pop_back();
      if (!SplitHostPort(item, default_port, &s.host, &s.port)) return false;
    }
    if (applies.empty()) {
      fallback = s;
    } else if (applies == "http") {
      r.http = s, any_scheme = true;
    } else if (applies == "https") {
      r.https = s, any_scheme = true;
    } else if (applies == "socks") {
      r.other = s;
    } else {
      return false;
    }
  }
  // An entry without a scheme serves every scheme that has none of its own.
  if (!any_scheme) r.http = r.https = fallback;
  else {
    if (r.http.kind == Server::kDirect && r.http.host.empty()) r.http = fallback;
    if (r.https.kind == Server::kDirect && r.https.host.empty()) r.https = fallback;
  }
  if (r.other.kind == Server::kDirect && r.other.host.empty()) r.other = fallback;
  *rules = r;
  return true;
}

bool IsLoopbackName(const std::string& host) {
  std::string h = Lower(host);
  if (!h.empty() && h[0] == '[') h = h.substr(1, h.find(']') == std::string::npos ? std::string::npos : h.find(']') - 1);
  if (h == "localhost" || (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0)) return true;
  in_addr a4{};
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  return h == "::1";
}

}  // namespace cefsi::relay
