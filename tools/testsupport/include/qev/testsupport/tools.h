// The programs the tests, run jobs and benchmarks start by name, found where Debian installs them:
// on PATH, and in the system folders a user's PATH lacks (/usr/local/sbin, /usr/sbin, /sbin), where
// dosfstools' fsck.fat and mkfs.fat and ngtcp2's gtlsserver go.
#pragma once

#include <string>

namespace qev::testsupport {

// PATH with the system folders it lacks after it: for a shell command that runs tools by name.
std::string toolPath();

// The executable `name` on toolPath(): its path, or empty. A name with a '/' is taken as it is.
std::string findTool(const std::string& name);

// Why a tool that tools/packages.txt installs is missing: "NAME is not installed (Debian package
// PACKAGE, tools/packages.txt; looked on PATH and in ...)".
std::string missingTool(const std::string& name, const std::string& package);

// A word for a shell command line: `text` in single quotes.
std::string shellWord(const std::string& text);

}  // namespace qev::testsupport

// In a GoogleTest body: fails the test, naming the tool and its package, when the tool is missing.
#define QEV_REQUIRE_TOOL(name, package)                                                       \
  do {                                                                                        \
    if (::qev::testsupport::findTool(name).empty()) FAIL() << ::qev::testsupport::missingTool(name, package); \
  } while (0)
