#include "quira/QuiraUtils.h"

#include <openssl/evp.h>
#include <pthread.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "win32/text.h"

namespace quira {

namespace {

[[noreturn]] void badConversion() { throw std::range_error("bad conversion"); }

}  // namespace

std::u16string utf8ToUtf16(const std::string& text) {
  const std::optional<std::wstring> wide = qev::text::toWideStrict(text);
  if (!wide) badConversion();
  return qev::text::wideToUtf16(*wide);
}

std::string utf16ToUtf8(const std::u16string& text) {
  // The platform decoder turns a lone surrogate into U+FFFD, so only valid text comes back unchanged.
  const std::wstring wide = qev::text::utf16ToWide(text);
  if (qev::text::wideToUtf16(wide) != text) badConversion();
  return qev::text::toUtf8(wide);
}

std::string makeObjectId(std::uint64_t nodeId, std::uint32_t counter) {
  return std::to_string(nodeId) + " " + std::to_string(counter);
}

std::pair<std::uint64_t, std::uint32_t> parseObjectId(const std::string& text) {
  std::istringstream in(text);
  std::uint64_t node = 0;
  std::uint32_t counter = 0;
  if (!(in >> node)) node = 0;
  if (!(in >> counter)) counter = 0;
  return {node, counter};
}

std::string sha1Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string urlForLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

namespace {

// Length of the scheme at `at`: "http:" or "https:" (any case) and at least two slashes, each
// of them maybe escaped ("\/", "\\\/"); 0 when there is none.
std::size_t linkSchemeLength(const std::string& text, std::size_t at) {
  auto lower = [&](std::size_t i) {
    const char c = text[i];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::size_t i = at;
  for (const char c : std::string("http")) {
    if (i >= text.size() || lower(i) != c) return 0;
    ++i;
  }
  if (i < text.size() && lower(i) == 's') ++i;
  if (i >= text.size() || text[i] != ':') return 0;
  ++i;
  int slashes = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] == '\\') ++j;
    if (j >= text.size() || text[j] != '/') break;
    ++slashes;
    i = j + 1;
  }
  return slashes >= 2 ? i - at : 0;
}

bool endsLink(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// A backslash followed by this ends an address: an escaped quote or an escaped control character.
bool endsLinkEscaped(char c) {
  return c == '"' || c == '\'' || c == 'n' || c == 'r' || c == 't' || c == 'b' || c == 'f';
}

}  // namespace

std::string linksForLog(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t scheme = linkSchemeLength(text, i);
    if (scheme == 0) {
      out += text[i++];
      continue;
    }
    out.append(text, i, scheme);
    i += scheme;
    bool cut = false;  // past the query or fragment: left out up to the address's end
    while (i < text.size() && !endsLink(text[i])) {
      std::size_t n = 1;
      char c = text[i];
      if (c == '\\' && i + 1 < text.size()) {
        if (endsLinkEscaped(text[i + 1])) break;
        n = 2;  // an escaped character stays in the address
        c = text[i + 1];
        if (c == 'u' && i + 6 <= text.size()) {
          const std::string code = text.substr(i + 2, 4);
          if (code == "003f" || code == "003F") c = '?';
          if (code == "0023") c = '#';
        }
      }
      if (c == '?' || c == '#') cut = true;
      if (!cut) out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

bool isLocalPath(const std::string& text) {
  if (text.size() < 7) return true;
  bool scheme = false;
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == ':') {
      if (text[i + 1] == '/' && text[i + 2] == '/') scheme = true;
      break;  // only the first colon counts
    }
  }
  if (!scheme) return true;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  return !(lower(text[0]) == 'h' && lower(text[1]) == 't' && lower(text[2]) == 't');
}

bool splitSnapshotName(const std::string& text, const std::string& prefix, std::string* label,
                       std::string* digits) {
  const auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t p = text.find(prefix); p != std::string::npos; p = text.find(prefix, p + 1)) {
    const std::size_t from = p + prefix.size();
    std::size_t end = from;
    while (end < text.size() && !lineEnd(text[end])) ++end;
    // The label ends at an underscore of the line, the last one first.
    for (std::size_t u = end; u-- > from;) {
      if (text[u] != '_') continue;
      std::size_t run = 0;
      while (u + 1 + run < text.size() && digit(text[u + 1 + run])) ++run;
      const std::size_t after = u + 1 + run;
      // One character of the line must follow the digits; the last digit serves when none does.
      if (run == 0 || (run == 1 && (after == text.size() || lineEnd(text[after])))) continue;
      if (after == text.size() || lineEnd(text[after])) --run;
      if (label) *label = text.substr(from, u - from);
      if (digits) *digits = text.substr(u + 1, run);
      return true;
    }
  }
  return false;
}

std::string formatIsoTimeAt(std::int64_t ticks100ns, bool utc) {
  const std::int64_t ms = ticks100ns / 10000;
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  const int millis = static_cast<int>(ms - static_cast<std::int64_t>(secs) * 1000);
  std::tm tm{};
  if (utc) gmtime_r(&secs, &tm);
  else localtime_r(&secs, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%FT%T.", &tm);
  std::string out(buf, n);
  char msbuf[8];
  std::snprintf(msbuf, sizeof msbuf, "%03d", millis);
  out += msbuf;
  if (utc) {
    out += 'Z';
  } else {
    n = std::strftime(buf, sizeof buf, "%z", &tm);
    out.append(buf, n);
  }
  return out;
}

std::string formatIsoTime(bool utc) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return formatIsoTimeAt(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100, utc);
}

int removeFolder(const char* path) {
  if (!path) return 0;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(path), ec);  // outcome ignored, as before
  return 0;
}

void setThreadName(const std::string& name) {
  // The kernel keeps 15 bytes; never cut inside a UTF-8 sequence.
  std::size_t n = name.size() < 15 ? name.size() : 15;
  if (n < name.size()) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  pthread_setname_np(pthread_self(), name.substr(0, n).c_str());
}

}  // namespace quira
