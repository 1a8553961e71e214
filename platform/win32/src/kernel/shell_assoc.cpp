#include "shell_assoc.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "win32/shell.h"
#include "win32/shell_test.h"

namespace {

// Association files are small; anything larger is not read.
constexpr std::streamsize kMaxFileBytes = 8 << 20;

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->clear();
  char buf[65536];
  while (in && static_cast<std::streamsize>(out->size()) < kMaxFileBytes) {
    in.read(buf, sizeof buf);
    out->append(buf, static_cast<size_t>(in.gcount()));
  }
  return static_cast<std::streamsize>(out->size()) < kMaxFileBytes;
}

// Absolute entries of a colon list, or of the fallback when the variable is unset or empty.
std::vector<std::string> Dirs(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  std::string list = v && *v ? v : fallback;
  std::vector<std::string> out;
  std::istringstream in(list);
  std::string d;
  while (std::getline(in, d, ':')) {
    if (d.empty() || d[0] != '/') continue;
    if (d.back() != '/') d += '/';
    out.push_back(d);
  }
  return out;
}

std::string HomeDir(const char* var, const char* underHome) {
  const char* v = std::getenv(var);
  if (v && *v == '/') return std::string(v) + "/";
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return {};
  return std::string(home) + "/" + underHome + "/";
}

std::vector<std::string> DataDirs() {
  std::vector<std::string> out;
  std::string home = HomeDir("XDG_DATA_HOME", ".local/share");
  if (!home.empty()) out.push_back(home);
  for (const std::string& d : Dirs("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/")) out.push_back(d);
  return out;
}

std::vector<std::string> ConfigDirs() {
  std::vector<std::string> out;
  std::string home = HomeDir("XDG_CONFIG_HOME", ".config");
  if (!home.empty()) out.push_back(home);
  for (const std::string& d : Dirs("XDG_CONFIG_DIRS", "/etc/xdg")) out.push_back(d);
  return out;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's full path: an absolute name as it stands, a bare name from PATH.
bool FindProgram(const std::string& name, std::string* path) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) {
    if (name[0] != '/' || !IsExecutableFile(name)) return false;
    *path = name;
    return true;
  }
  for (const std::string& d : Dirs("PATH", "/usr/local/bin:/usr/bin:/bin")) {
    if (IsExecutableFile(d + name)) {
      *path = d + name;
      return true;
    }
  }
  return false;
}

// A desktop entry's string value with its escapes (\s \n \t \r \\) undone.
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    switch (c) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += c; break;
    }
  }
  return out;
}

int StarCount(const std::string& p) { return static_cast<int>(std::count(p.begin(), p.end(), '*')); }

}  // namespace

namespace shell_test {

bool parseDesktopEntry(const std::string& text, DesktopEntry& out) {
  out = DesktopEntry{};
  bool inGroup = false, found = false, haveExec = false, haveHidden = false;
  for (const std::string& raw : Lines(text)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      found = found || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (key == "Exec" && !haveExec) {
      out.exec = Unescape(value);
      haveExec = true;
    } else if (key == "Hidden" && !haveHidden) {
      out.hidden = value == "true";
      haveHidden = true;
    }
  }
  return found;
}

bool splitExec(const std::string& exec, std::vector<std::string>& argv) {
  argv.clear();
  std::string cur;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1])) {
        cur += exec[++i];
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
      inArg = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inArg) argv.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (quoted) {
    argv.clear();
    return false;
  }
  if (inArg) argv.push_back(cur);
  return !argv.empty() && !argv[0].empty();
}

std::vector<std::string> expandFieldCodes(const std::vector<std::string>& argv, const std::string& target) {
  std::vector<std::string> out;
  bool used = false;
  for (const std::string& a : argv) {
    std::string r;
    bool dropped = false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != '%' || i + 1 == a.size()) {
        r += a[i];
        continue;
      }
      const char code = a[++i];
      if (code == '%') {
        r += '%';
      } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
        r += target;
        used = true;
      } else {
        dropped = true;
      }
    }
    if (r.empty() && dropped) continue;
    out.push_back(r);
  }
  if (!used) out.push_back(target);
  return out;
}

std::vector<std::string> defaultApplications(const std::string& text, const std::string& mimeType) {
  std::vector<std::string> out;
  const std::string want = Lower(mimeType);
  bool inGroup = false;
  for (const std::string& raw : Lines(text)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Default Applications]";
      continue;
    }
    if (!inGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || Lower(Trim(line.substr(0, eq))) != want) continue;
    std::istringstream ids(line.substr(eq + 1));
    std::string id;
    while (std::getline(ids, id, ';')) {
      id = Trim(id);
      if (!id.empty()) out.push_back(id);
    }
  }
  return out;
}

void readGlobs(const std::string& text, bool globs2, std::vector<GlobRule>& out) {
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string part;
    while (std::getline(in, part, ':')) f.push_back(part);
    GlobRule r;
    if (globs2) {
      if (f.size() < 3) continue;
      char* end = nullptr;
      const long w = std::strtol(f[0].c_str(), &end, 10);
      if (f[0].empty() || *end || w < 0 || w > 100) continue;
      r.weight = static_cast<int>(w);
      r.mimeType = f[1];
      r.pattern = f[2];
      if (f.size() > 3) {
        std::istringstream flags(f[3]);
        std::string flag;
        while (std::getline(flags, flag, ',')) r.caseSensitive = r.caseSensitive || flag == "cs";
      }
    } else {
      if (f.size() != 2) continue;
      r.mimeType = f[0];
      r.pattern = f[1];
    }
    if (r.mimeType.empty() || r.pattern.empty() || r.pattern == "__NOGLOBS__") continue;
    out.push_back(std::move(r));
  }
}

std::string matchGlobs(const std::vector<GlobRule>& rules, const std::string& fileName) {
  const GlobRule* best = nullptr;
  if (fileName.empty()) return {};
  for (const GlobRule& r : rules) {
    // fnmatch is exponential in the number of stars; real globs have one or two.
    if (r.pattern.size() > 255 || StarCount(r.pattern) > 3) continue;
    if (::fnmatch(r.pattern.c_str(), fileName.c_str(), r.caseSensitive ? 0 : FNM_CASEFOLD) != 0) continue;
    if (!best || r.weight > best->weight ||
        (r.weight == best->weight && r.pattern.size() > best->pattern.size()))
      best = &r;
  }
  return best ? best->mimeType : std::string();
}

}  // namespace shell_test

namespace qev::win32::shellassoc {

bool SchemeOf(const std::string& text, std::string* scheme) {
  const size_t colon = text.find(':');
  // One letter before the colon is a drive.
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
  }
  if (scheme) *scheme = Lower(text.substr(0, colon));
  return true;
}

bool MimeTypeOfTarget(const std::string& target, std::string* mimeType, DWORD* error) {
  std::string scheme;
  if (SchemeOf(target, &scheme) && scheme != "file") {
    *mimeType = "x-scheme-handler/" + scheme;
    return true;
  }
  std::string path = target;
  if (scheme == "file") path = target.rfind("file://", 0) == 0 ? target.substr(7) : target.substr(5);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    *error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *mimeType = "inode/directory";
    return true;
  }
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<shell_test::GlobRule> rules;
  for (const std::string& d : DataDirs()) {
    std::string text;
    if (ReadFile(d + "mime/globs2", &text)) {
      shell_test::readGlobs(text, true, rules);
    } else if (ReadFile(d + "mime/globs", &text)) {
      shell_test::readGlobs(text, false, rules);
    }
  }
  *mimeType = shell_test::matchGlobs(rules, name);
  if (mimeType->empty()) {
    *error = ERROR_NO_ASSOCIATION;
    return false;
  }
  return true;
}

bool DefaultCommand(const std::string& mimeType, std::vector<std::string>* argv) {
  std::vector<std::string> lists;
  for (const std::string& d : ConfigDirs()) lists.push_back(d + "mimeapps.list");
  const std::vector<std::string> data = DataDirs();
  for (const std::string& d : data) lists.push_back(d + "applications/mimeapps.list");
  for (const std::string& d : data) lists.push_back(d + "applications/defaults.list");
  for (const std::string& list : lists) {
    std::string text;
    if (!ReadFile(list, &text)) continue;
    for (const std::string& id : shell_test::defaultApplications(text, mimeType)) {
      // A desktop id is a file name; one that reaches elsewhere is not.
      if (id.find('/') != std::string::npos || id == "." || id == "..") continue;
      for (const std::string& d : data) {
        std::string entryText;
        if (!ReadFile(d + "applications/" + id, &entryText)) continue;
        shell_test::DesktopEntry entry;
        std::vector<std::string> args;
        std::string program;
        if (shell_test::parseDesktopEntry(entryText, entry) && !entry.hidden &&
            shell_test::splitExec(entry.exec, args) && FindProgram(args[0], &program)) {
          args[0] = program;
          *argv = std::move(args);
          return true;
        }
        break;  // the first entry of that id decides
      }
    }
  }
  return false;
}

bool CommandForTarget(const std::string& target, std::vector<std::string>* argv, DWORD* error) {
  std::string mime;
  if (!MimeTypeOfTarget(target, &mime, error)) return false;
  std::vector<std::string> command;
  if (!DefaultCommand(mime, &command)) {
    *error = ERROR_NO_ASSOCIATION;
    return false;
  }
  std::string arg = target;
  std::string scheme;
  if (!SchemeOf(target, &scheme) && target[0] != '/') {
    // A relative file as an absolute path: never an argument that reads as an option.
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) arg = std::string(cwd) + "/" + target;
  }
  std::vector<std::string> expanded = shell_test::expandFieldCodes(
      std::vector<std::string>(command.begin() + 1, command.end()), arg);
  argv->assign(1, command[0]);
  argv->insert(argv->end(), expanded.begin(), expanded.end());
  return true;
}

}  // namespace qev::win32::shellassoc

HRESULT AssocQueryStringA(ASSOCF, ASSOCSTR str, LPCSTR pszAssoc, LPCSTR, LPSTR pszOut, DWORD* pcchOut) {
  if (str != ASSOCSTR_EXECUTABLE || pszAssoc == nullptr || *pszAssoc == 0 || pcchOut == nullptr) return E_INVALIDARG;
  std::string mime;
  const std::string assoc = pszAssoc;
  if (assoc[0] == '.') {
    std::vector<shell_test::GlobRule> rules;
    for (const std::string& d : DataDirs()) {
      std::string text;
      if (ReadFile(d + "mime/globs2", &text)) {
        shell_test::readGlobs(text, true, rules);
      } else if (ReadFile(d + "mime/globs", &text)) {
        shell_test::readGlobs(text, false, rules);
      }
    }
    mime = shell_test::matchGlobs(rules, "file" + assoc);
  } else if (qev::win32::shellassoc::SchemeOf(assoc + ":", nullptr)) {
    mime = "x-scheme-handler/" + Lower(assoc);
  }
  std::vector<std::string> command;
  if (mime.empty() || !qev::win32::shellassoc::DefaultCommand(mime, &command))
    return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
  const std::string& program = command[0];
  const DWORD need = static_cast<DWORD>(program.size() + 1);
  if (pszOut == nullptr) {
    *pcchOut = need;
    return S_FALSE;
  }
  if (*pcchOut < need) {
    *pcchOut = need;
    return E_POINTER;
  }
  std::memcpy(pszOut, program.c_str(), need);
  *pcchOut = need;
  return S_OK;
}

BOOL PathFileExistsA(LPCSTR pszPath) {
  if (pszPath == nullptr || *pszPath == 0) return FALSE;
  std::string path = pszPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? TRUE : FALSE;
}

LPSTR PathFindFileNameA(LPCSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  const char* name = pszPath;
  for (const char* p = pszPath; *p; ++p) {
    if ((*p == '\\' || *p == '/') && p[1] != 0 && p[1] != '\\' && p[1] != '/') name = p + 1;
  }
  return const_cast<LPSTR>(name);
}
