#include "jix/cmdline.h"

namespace jix {

std::vector<std::string> splitCmdLine(const std::string& line) {
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) tokens.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens.push_back(std::move(cur));
  return tokens;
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

}  // namespace jix
