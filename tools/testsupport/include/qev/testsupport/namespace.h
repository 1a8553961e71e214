// A fresh name space for the Win32 stand-in's named objects (QEV_WIN32_NAMESPACE, inherited by
// child processes), so that tests running side by side never meet each other's objects.
//
// Threading: construct and destroy on one thread while no other thread opens named objects.
#pragma once

#include <optional>
#include <string>

namespace qev::testsupport {

class Win32Namespace {
 public:
  Win32Namespace();
  // Removes the segments a killed child may have left, then restores the previous setting.
  ~Win32Namespace();
  Win32Namespace(const Win32Namespace&) = delete;
  Win32Namespace& operator=(const Win32Namespace&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace qev::testsupport
