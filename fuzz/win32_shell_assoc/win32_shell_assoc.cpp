// The desktop's association files as the shell stand-in reads them: a desktop entry (its Exec line
// split and expanded), a mimeapps.list / defaults.list, and the globs of shared-mime-info, each from
// the same bytes.
//
// Checked: the program is argv[0] of the split Exec line and stays the first argument after the
// field codes are expanded; the target appears whole as an argument; no desktop id is empty; a
// matched type is one of the rules' types.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

#include "win32/shell_test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  shell_test::DesktopEntry entry;
  if (shell_test::parseDesktopEntry(text, entry)) {
    std::vector<std::string> argv;
    if (shell_test::splitExec(entry.exec, argv)) {
      if (argv.empty() || argv[0].empty()) std::abort();
      const std::string target = "/tmp/a b;$(x).docx";
      const std::vector<std::string> args(argv.begin() + 1, argv.end());
      const std::vector<std::string> expanded = shell_test::expandFieldCodes(args, target);
      bool whole = false;
      for (const std::string& a : expanded) whole = whole || a.find(target) != std::string::npos;
      if (!whole) std::abort();
    }
  }
  for (const char* type : {"text/plain", "x-scheme-handler/http"}) {
    for (const std::string& id : shell_test::defaultApplications(text, type)) {
      if (id.empty()) std::abort();
    }
  }
  for (bool globs2 : {true, false}) {
    std::vector<shell_test::GlobRule> rules;
    shell_test::readGlobs(text, globs2, rules);
    for (const char* name : {"Report.DOCX", "a.tar.gz", "README"}) {
      const std::string type = shell_test::matchGlobs(rules, name);
      if (type.empty()) continue;
      bool known = false;
      for (const auto& r : rules) known = known || r.mimeType == type;
      if (!known) std::abort();
    }
  }
  return 0;
}
