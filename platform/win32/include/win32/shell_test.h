// Test API of the shell launcher: an observer told of every launch (the recorder's too), on the
// launching thread after the program was started, with the started process id (0: none of ours);
// and the readers of the desktop's association files, which take any bytes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace shell_test {

using LaunchObserver = std::function<void(const std::string& utf8File, DWORD processId)>;
// Empty removes the observer.
void setLaunchObserver(LaunchObserver observer);

// The [Desktop Entry] group of a desktop entry file; false when it has none.
struct DesktopEntry {
  std::string exec;
  bool hidden = false;
};
bool parseDesktopEntry(const std::string& text, DesktopEntry& out);
// An Exec value as its argument vector (quoting and escapes undone); false when malformed or empty.
bool splitExec(const std::string& exec, std::vector<std::string>& argv);
// Field codes replaced: %f %F %u %U by the target, %% by '%', every other code dropped (an
// argument that was only a dropped code goes); the target is appended when none of the four
// appears.
std::vector<std::string> expandFieldCodes(const std::vector<std::string>& argv, const std::string& target);
// The desktop ids that a mimeapps.list or defaults.list text names for the type under
// [Default Applications], in order.
std::vector<std::string> defaultApplications(const std::string& text, const std::string& mimeType);
// One globs file of shared-mime-info ("globs2": weight:type:glob[:flags]; "globs": type:glob).
struct GlobRule {
  int weight = 50;
  std::string mimeType;
  std::string pattern;
  bool caseSensitive = false;
};
void readGlobs(const std::string& text, bool globs2, std::vector<GlobRule>& out);
// The type of a file name by the rules: highest weight, then longest pattern; empty when none.
std::string matchGlobs(const std::vector<GlobRule>& rules, const std::string& fileName);

}  // namespace shell_test

#pragma GCC visibility pop
