#include "app/client_app_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <libconfig.h++>
#include <map>
#include <vector>

#include "helpers/log.h"
#include "helpers/text.h"

namespace client::config {
namespace {

struct TopSetting {
  std::string name;
  std::size_t begin = 0, end = 0;
};

bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '*'; }
bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '*' || c == '_' || c == '-';
}

// Past blanks and the three comment forms.
std::size_t SkipBlank(const std::string& t, std::size_t i) {
  const std::size_t n = t.size();
  while (i < n) {
    char c = t[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' || (c == '/' && i + 1 < n && t[i + 1] == '/')) {
      while (i < n && t[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      std::size_t e = t.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
    } else {
      break;
    }
  }
  return i;
}

// The settings at the top level, with the span of each (name up to its terminator, or up to the
// next setting's name when it has none).
std::vector<TopSetting> TopLevelSettings(const std::string& t) {
  std::vector<TopSetting> out;
  const std::size_t n = t.size();
  std::size_t i = 0;
  int depth = 0;
  bool inSetting = false, valueStarted = false;
  auto close = [&](std::size_t end) {
    if (inSetting) out.back().end = end;
    inSetting = false;
  };
  while ((i = SkipBlank(t, i)) < n) {
    char c = t[i];
    if (depth == 0) {
      bool nextName = NameStart(c) && (!inSetting || valueStarted);
      if (nextName && inSetting) {
        std::size_t e = i;
        while (e < n && NameChar(t[e])) ++e;
        std::string word = t.substr(i, e - i);
        for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (word == "true" || word == "false") nextName = false;
      }
      if (nextName) {
        close(i);
        std::size_t e = i;
        while (e < n && NameChar(t[e])) ++e;
        out.push_back({t.substr(i, e - i), i, n});
        inSetting = true;
        valueStarted = false;
        i = e;
        continue;
      }
      if ((c == '=' || c == ':') && !valueStarted) {
        ++i;
        continue;
      }
      if (c == ';' || c == ',') {
        close(i + 1);
        ++i;
        continue;
      }
    }
    if (c == '"') {
      for (++i; i < n && t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
      ++i;
      valueStarted = true;
      continue;
    }
    if (c == '{' || c == '[' || c == '(') {
      ++depth;
      valueStarted = true;
      ++i;
      continue;
    }
    if (c == '}' || c == ']' || c == ')') {
      if (depth > 0) --depth;
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < n && !std::isspace(static_cast<unsigned char>(t[e])) && !std::strchr("\"{}[]();,=:#/", t[e])) ++e;
    i = e > i ? e : i + 1;
    valueStarted = true;
  }
  close(n);
  return out;
}

}  // namespace

std::string DropEarlierDuplicates(const std::string& text) {
  std::vector<TopSetting> settings = TopLevelSettings(text);
  std::map<std::string, std::size_t> last;
  for (std::size_t k = 0; k < settings.size(); ++k) last[settings[k].name] = k;
  std::string out = text;
  for (std::size_t k = 0; k < settings.size(); ++k) {
    if (last[settings[k].name] == k) continue;
    for (std::size_t i = settings[k].begin; i < settings[k].end && i < out.size(); ++i)
      if (out[i] != '\n') out[i] = ' ';
  }
  return out;
}

}  // namespace client::config

ClientAppConfig& ClientAppConfig::GetInstance() {
  static ClientAppConfig instance("config_app.ini");
  return instance;
}

ClientAppConfig::ClientAppConfig(const std::string& fileName)
    : path_(GetModuleDirectory(false) + fileName), config_(std::make_unique<libconfig::Config>()) {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);  // left empty
  if (fd >= 0) ::close(fd);
}

ClientAppConfig::~ClientAppConfig() = default;

bool ClientAppConfig::Reload(const char* kind) {
  auto fresh = [this] {
    config_ = std::make_unique<libconfig::Config>();
    // Writing options only: the file is never written.
    config_->setOptions(libconfig::Setting::OptionColonAssignmentForGroups |
                        libconfig::Setting::OptionOpenBraceOnSeparateLine);
  };
  fresh();
  try {
    config_->readFile(path_.c_str());
    return true;
  } catch (const libconfig::ParseException& e) {
    // This libconfig refuses a repeated name; the file's rule is that the later one counts.
    if (std::strstr(e.getError(), "duplicate") != nullptr) {
      std::ifstream in(path_, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      fresh();
      try {
        config_->readString(client::config::DropEarlierDuplicates(text));
        return true;
      } catch (const libconfig::ConfigException&) {
      }
    }
    LOGE << kind << " lookup: " << path_ << " does not parse, line " << e.getLine() << ": " << e.getError();
  } catch (const libconfig::FileIOException&) {
    LOGE << kind << " lookup: " << path_ << " cannot be read";
  }
  fresh();
  return false;
}

int ClientAppConfig::GetInt(const std::string& key) {
  int value = -1;
  if (!Reload("integer")) return value;
  const libconfig::Setting& root = config_->getRoot();
  if (!root.exists(key)) return value;
  const libconfig::Setting& s = root[key.c_str()];
  if (s.getType() == libconfig::Setting::TypeInt) {
    value = static_cast<int>(s);
  } else if (s.getType() == libconfig::Setting::TypeInt64) {
    long long v = s;
    if (v >= INT32_MIN && v <= INT32_MAX) value = static_cast<int>(v);
  }
  return value;
}

std::string ClientAppConfig::GetString(const std::string& key) {
  if (!Reload("string")) return {};
  const libconfig::Setting& root = config_->getRoot();
  if (!root.exists(key)) return {};
  const libconfig::Setting& s = root[key.c_str()];
  if (s.getType() != libconfig::Setting::TypeString) return {};
  return std::string(s.c_str());
}
