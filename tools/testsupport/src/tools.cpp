#include "qev/testsupport/tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace qev::testsupport {

namespace {

const char* const kSystemToolFolders[] = {"/usr/local/sbin", "/usr/sbin", "/sbin"};

std::vector<std::string> pathFolders(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream in(path);
  std::string dir;
  // An empty entry is the working folder, as for the shell.
  while (std::getline(in, dir, ':')) out.push_back(dir.empty() ? "." : dir);
  return out;
}

bool isExecutableFile(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::string toolPath() {
  const char* env = std::getenv("PATH");
  std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  const std::vector<std::string> have = pathFolders(path);
  for (const char* dir : kSystemToolFolders) {
    bool listed = false;
    for (const std::string& d : have) listed = listed || d == dir;
    if (!listed) path += std::string(":") + dir;
  }
  return path;
}

std::string findTool(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  for (const std::string& dir : pathFolders(toolPath())) {
    const std::string file = dir + "/" + name;
    if (isExecutableFile(file)) return file;
  }
  return {};
}

std::string missingTool(const std::string& name, const std::string& package) {
  std::string where = "PATH";
  for (const char* dir : kSystemToolFolders) where += std::string(", ") + dir;
  return name + " is not installed (Debian package " + package + ", tools/packages.txt; looked in " + where + ")";
}

std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace qev::testsupport
