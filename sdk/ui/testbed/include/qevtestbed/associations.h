// Desktop associations of a test's own: PDF files, shell scripts and web addresses open with
// "true" (found on PATH), so that a default program exists and really starts. The XDG variables
// are restored when the scope ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qevtestbed {

class AssociationScope {
 public:
  explicit AssociationScope(const std::filesystem::path& xdg) {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (xdg / "etc").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (xdg / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (xdg / "data").c_str(), 1);
    Write(xdg / "data" / "mime" / "globs2", "50:application/pdf:*.pdf\n50:text/x-shellscript:*.sh\n");
    Write(xdg / "data" / "applications" / "viewer.desktop", "[Desktop Entry]\nType=Application\nExec=true %u\n");
    Write(xdg / "config" / "mimeapps.list",
          "[Default Applications]\napplication/pdf=viewer.desktop\ntext/x-shellscript=viewer.desktop\n"
          "x-scheme-handler/http=viewer.desktop\nx-scheme-handler/https=viewer.desktop\n");
  }
  ~AssociationScope() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  AssociationScope(const AssociationScope&) = delete;
  AssociationScope& operator=(const AssociationScope&) = delete;

 private:
  static void Write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace qevtestbed
