// TestFolder: a fresh temporary folder per test, removed afterwards, with the few file helpers
// tests use on it (paths as strings, text written and read whole).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qev/testsupport/temp_folder.h"

namespace qev::testsupport {

class TestFolder {
 public:
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `text` to the file `name`, making the folders on its way.
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::path p(file(name));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

 private:
  TempFolder folder_;
  std::string path_ = folder_.path().string();
};

}  // namespace qev::testsupport
