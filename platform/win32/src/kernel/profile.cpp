#include "win32/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string slashPath(LPCSTR name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool sameName(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "[name]" gives name; anything else nothing.
std::optional<std::string> sectionOf(const std::string& line) {
  const std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const auto close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return trim(t.substr(1, close - 1));
}

// A "key=value" line of the section, as (key, value).
std::optional<std::pair<std::string, std::string>> entryOf(const std::string& line) {
  const std::string t = trim(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  const auto eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return std::make_pair(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
}

std::optional<std::string> lookUp(LPCSTR app, LPCSTR key, LPCSTR file) {
  if (app == nullptr || key == nullptr || file == nullptr || *file == 0) return std::nullopt;
  bool inSection = false;
  for (const std::string& line : readLines(slashPath(file))) {
    if (auto s = sectionOf(line)) {
      inSection = sameName(*s, app);
      continue;
    }
    if (!inSection) continue;
    if (auto e = entryOf(line); e && sameName(e->first, key)) return e->second;
  }
  return std::nullopt;
}

bool writeWhole(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

UINT GetPrivateProfileIntA(LPCSTR app, LPCSTR key, INT nDefault, LPCSTR file) {
  const auto value = lookUp(app, key, file);
  if (!value) return static_cast<UINT>(nDefault);
  const char* p = value->c_str();
  const bool negative = *p == '-';
  if (negative) ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return static_cast<UINT>(nDefault);
  long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) && v < 0x100000000LL) v = v * 10 + (*p++ - '0');
  return static_cast<UINT>(negative ? -v : v);
}

DWORD GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR out, DWORD size, LPCSTR file) {
  if (out == nullptr || size == 0) return 0;
  const auto value = lookUp(app, key, file);
  const std::string text = value ? *value : (def != nullptr ? trim(def) : std::string());
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

BOOL WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (app == nullptr || file == nullptr || *file == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = slashPath(file);
  std::vector<std::string> lines = readLines(path);
  std::vector<std::string> out;
  bool inSection = false;
  bool sectionSeen = false;
  bool written = false;
  auto closeSection = [&] {
    if (inSection && !written && key != nullptr && value != nullptr) {
      // Behind the section's last entry, before blank lines that separate it from the next.
      auto at = out.end();
      while (at != out.begin() && trim(*(at - 1)).empty()) --at;
      out.insert(at, std::string(key) + "=" + value);
      written = true;
    }
  };
  for (const std::string& line : lines) {
    if (auto s = sectionOf(line)) {
      closeSection();
      inSection = sameName(*s, app);
      sectionSeen = sectionSeen || inSection;
      if (inSection && key == nullptr) continue;  // the section goes
      out.push_back(line);
      continue;
    }
    if (inSection) {
      if (key == nullptr) continue;
      if (auto e = entryOf(line); e && sameName(e->first, key)) {
        if (value != nullptr && !written) out.push_back(std::string(key) + "=" + value);
        written = true;
        continue;
      }
    }
    out.push_back(line);
  }
  closeSection();
  if (!sectionSeen && key != nullptr && value != nullptr) {
    out.push_back(std::string("[") + app + "]");
    out.push_back(std::string(key) + "=" + value);
  }
  if (!writeWhole(path, out)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
