// Binding the window-capture library from the program's folder: a probe program is copied with
// library variants into a temporary folder and reports its loads and log lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = QEV_BIN_DIR;
const fs::path kMain = kBin / "libvelt.so";
const fs::path kOrvo = kBin / "velt_variants/orvo/liborvovelt.so";
const fs::path kNoLog = kBin / "velt_variants/nolog/libvelt.so";
const fs::path kNoCursor = kBin / "velt_variants/nocursor/libvelt.so";

struct Placed {
  fs::path from;
  std::string as;
  enum Kind { Copy, GroupWritable, Link } kind = Copy;
};

// Copies the probe and the libraries into a fresh folder, runs it there with args and answers its
// output lines.
std::vector<std::string> runProbe(const qev::testsupport::TempFolder& dir, const std::vector<Placed>& libs,
                                  const std::vector<std::string>& args) {
  const fs::path probe = dir / "jix_velt_probe";
  fs::copy_file(kBin / "jix_velt_probe", probe, fs::copy_options::overwrite_existing);
  for (const Placed& p : libs) {
    const fs::path to = dir / p.as;
    if (p.kind == Placed::Link) {
      fs::create_symlink(p.from, to);
      continue;
    }
    fs::copy_file(p.from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, p.kind == Placed::GroupWritable ? fs::perms(0775) : fs::perms(0755));
  }
  // The copy finds the shared libraries of the build where the original does.
  std::string cmd = "LD_LIBRARY_PATH='" + kBin.string() + "' '" + probe.string() + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  std::vector<std::string> lines;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    std::string l = buf;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  const int status = pclose(f);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
  return lines;
}

std::vector<std::string> loaderLines(const std::vector<std::string>& out) {
  std::vector<std::string> l;
  for (const auto& s : out)
    if (s.rfind("line ", 0) == 0 && s.find("load_velt") != std::string::npos) l.push_back(s);
  return l;
}

TEST(VeltLoader, FindsBindsOrRefusesTheLibraryBesideTheProgram) {
  struct Case {
    const char* name;
    std::vector<Placed> libs;
    std::vector<std::string> want;  // the probe's load and loader lines
  };
  const std::vector<Case> cases = {
      {"velt.dll", {{kMain, "libvelt.so"}}, {"load=1"}},
      {"velt.dll missing, OrvoVelt.dll present: loaded without a line", {{kOrvo, "liborvovelt.so"}}, {"load=1"}},
      {"neither: both error numbers", {}, {"line 2 load_velt failed, err1=126, err2=126", "load=0"}},
      {"without wgc_logfunc", {{kNoLog, "libvelt.so"}}, {"load=1"}},
      {"without wgc_cursor_supported, never called but required", {{kNoCursor, "libvelt.so"}}, {"load=0", "load=0"}},
      {"group-writable: refused",
       {{kMain, "libvelt.so", Placed::GroupWritable}},
       {"line 2 load_velt, refused: DIR/libvelt.so is writable by others", "line 2 load_velt failed, err1=5, err2=126",
        "load=0"}},
      {"a symbolic link: refused, the second name still tried",
       {{kMain, "libvelt.so", Placed::Link}, {kOrvo, "liborvovelt.so"}},
       {"line 2 load_velt, refused: DIR/libvelt.so is not a regular file", "load=1"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    qev::testsupport::TempFolder dir("velt-loader-");
    std::vector<std::string> args = {"load"};
    if (std::string(k.name).find("never called") != std::string::npos) args.push_back("load");
    const auto out = runProbe(dir, k.libs, args);
    std::vector<std::string> got;
    for (const auto& s : out) {
      if (s.rfind("load=", 0) == 0 || s.find("load_velt") != std::string::npos) {
        std::string t = s;
        const size_t at = t.find(dir.path().string());
        if (at != std::string::npos) t.replace(at, dir.path().string().size(), "DIR");
        got.push_back(t);
      }
    }
    EXPECT_EQ(got, k.want);
  }
}

TEST(VeltLoader, RetriesAfterAFailureAndFindsALibraryPlacedLater) {
  qev::testsupport::TempFolder dir("velt-loader-");
  const auto out = runProbe(dir, {}, {"load", "place:" + kMain.string() + ":" + (dir / "libvelt.so").string(), "load", "load"});
  EXPECT_EQ(loaderLines(out), (std::vector<std::string>{"line 2 load_velt failed, err1=126, err2=126"}));
  std::vector<std::string> loads;
  for (const auto& s : out)
    if (s.rfind("load=", 0) == 0) loads.push_back(s);
  EXPECT_EQ(loads, (std::vector<std::string>{"load=0", "load=1", "load=1"}));
}

TEST(VeltLoader, ThreadsBindingAtOnceBindTheLibraryOnce) {
  // Several rounds widen the window in which unguarded loads would overlap.
  for (int round = 0; round < 5; ++round) {
    qev::testsupport::TempFolder dir("velt-loader-");
    const auto out = runProbe(dir, {{kMain, "libvelt.so"}}, {"race:16"});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "race=16,binds=1") << round;
  }
}

TEST(VeltLoader, LibraryLogLinesLandAtTheirLevelsFromItsThread) {
  qev::testsupport::TempFolder dir("velt-loader-");
  const std::vector<std::pair<int, int>> levels = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {9, 3}, {0, 3}};
  std::vector<std::string> args = {"load"};
  for (auto [given, want] : levels) args.push_back("log:" + std::to_string(given) + ":from velt " + std::to_string(given));
  const auto out = runProbe(dir, {{kMain, "libvelt.so"}}, args);
  std::vector<std::string> got;
  for (const auto& s : out)
    if (s.find("from velt") != std::string::npos) got.push_back(s);
  std::vector<std::string> want;
  for (auto [given, at] : levels) want.push_back("line " + std::to_string(at) + " from velt " + std::to_string(given));
  EXPECT_EQ(got, want);

  // Without wgc_logfunc the library's lines go nowhere.
  qev::testsupport::TempFolder quiet("velt-loader-");
  const auto none = runProbe(quiet, {{kNoLog, "libvelt.so"}}, {"load", "log:2:unheard"});
  for (const auto& s : none) EXPECT_EQ(s.find("unheard"), std::string::npos) << s;
}

}  // namespace
