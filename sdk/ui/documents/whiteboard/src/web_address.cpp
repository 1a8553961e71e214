#include <cctype>

#include "qevwhiteboard/web_address.h"

namespace qev::whiteboard {

bool IsWebImageAddress(std::string_view text) {
  auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  size_t schemeEnd = 0;
  for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    if (text.size() < scheme.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i) same = lower(text[i]) == scheme[i];
    if (same) {
      schemeEnd = scheme.size();
      break;
    }
  }
  if (schemeEnd == 0) return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '\\') return false;
  }
  // The authority: [user@]host[:port], up to the first '/', '?' or '#'.
  const std::string_view rest = text.substr(schemeEnd);
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    const std::string_view after = host.substr(close + 1);
    host = host.substr(1, close - 1);
    for (char c : host)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    if (!after.empty() && after.front() != ':') return false;
    authority = after;
    host = "[]";
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    authority = authority.substr(colon);
  } else {
    authority = {};
  }
  if (host.empty()) return false;
  if (host != "[]") {
    for (char c : host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' &&
          static_cast<unsigned char>(c) < 0x80)
        return false;
  }
  if (!authority.empty()) {  // ":port"
    const std::string_view port = authority.substr(1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace qev::whiteboard
