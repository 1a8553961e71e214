#include "jix/cmdline.h"

namespace jix {

std::vector<std::string> splitCmdLine(const std::string& line, std::string_view separators) {
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : line) {
    if (separators.find(c) != std::string_view::npos) {
      if (!cur.empty()) tokens.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens.push_back(std::move(cur));
  return tokens;
}

std::string joinCmdLineArgs(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

std::string getCmdLineValue(const std::string& key, const std::vector<std::string>& tokens) {
  const std::string head = key + "=";
  for (const auto& t : tokens)
    if (t.compare(0, head.size(), head) == 0) return t.substr(head.size());
  return {};
}

bool hasCmdLineToken(const std::string& text, const std::vector<std::string>& tokens) {
  for (const auto& t : tokens)
    if (t == text) return true;
  return false;
}

std::optional<uint32_t> parseProcessId(const std::string& value) {
  if (value.empty()) return std::nullopt;
  uint64_t id = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<uint64_t>(c - '0');
    if (id > UINT32_MAX) return std::nullopt;
  }
  if (id == 0) return std::nullopt;
  return static_cast<uint32_t>(id);
}

}  // namespace jix
