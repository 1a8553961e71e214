// The desktop's associations behind the shell's "open": a private XDG tree whose entries start a
// recording program, so every document and address takes the road a user's desktop sets up.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

#include "qev/testsupport/temp_folder.h"
#include "win32/shell_test.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class ShellAssocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir_ / "etc").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir_ / "data").string().append(":").append((dir_ / "data2").string()).c_str(), 1);
    ::setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    // The program writes its arguments, then its done mark.
    Write(dir_ / "bin" / "qevopen",
          "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '[%s]' \"$@\" > \"$d/args.tmp\"\nmv \"$d/args.tmp\" \"$d/args\"\n");
    fs::permissions(dir_ / "bin" / "qevopen", fs::perms::owner_all);
    Write(dir_ / "data" / "mime" / "globs2",
          "# weight:type:glob\n"
          "50:application/vnd.openxmlformats-officedocument.wordprocessingml.document:*.docx\n"
          "50:application/x-qevnone:*.qnone\n"
          "50:text/x-qevlow:*.qlow\n"
          "60:application/x-qevhigh:*.qlow\n"
          "50:application/x-qevlost:*.qlost\n");
    Write(dir_ / "data" / "applications" / "qevwriter.desktop",
          "[Desktop Entry]\nType=Application\nName=Writer\nExec=qevopen --doc %f\n");
    Write(dir_ / "data" / "applications" / "qevbrowser.desktop",
          "[Desktop Entry]\nType=Application\nExec=qevopen \"--url=a b\" %u %i\n");
    Write(dir_ / "data" / "applications" / "qevhigh.desktop", "[Desktop Entry]\nExec=qevopen --high\n");
    Write(dir_ / "data" / "applications" / "qevlost.desktop", "[Desktop Entry]\nExec=qev-not-installed %f\n");
    Write(dir_ / "config" / "mimeapps.list",
          "[Added Associations]\nx-scheme-handler/https=qevhigh.desktop\n"
          "[Default Applications]\n"
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document=missing.desktop;qevwriter.desktop;\n"
          "x-scheme-handler/https=qevbrowser.desktop\n"
          "application/x-qevhigh=qevhigh.desktop\n"
          "application/x-qevlost=qevlost.desktop\n");
    Write(dir_ / "data2" / "applications" / "defaults.list",
          "[Default Applications]\nx-scheme-handler/http=qevbrowser.desktop\n");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  // Opens the target and returns the program's arguments once it ended; the last error on failure.
  std::string Open(const std::string& target, DWORD* error = nullptr) {
    fs::remove(dir_ / "bin" / "args");
    const std::wstring file(target.begin(), target.end());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    SetLastError(0);
    if (!ShellExecuteExW(&info)) {
      if (error) *error = GetLastError();
      EXPECT_LE(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
      EXPECT_EQ(info.hProcess, nullptr);
      return "failed";
    }
    if (info.hProcess == nullptr) return "no process";
    EXPECT_GT(GetProcessId(info.hProcess), 0u);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    return ReadAll(dir_ / "bin" / "args");
  }

  qev::testsupport::TempFolder folder_{"qev_assoc_"};
  const fs::path dir_ = folder_.path();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ShellAssocTest, DocumentsAndAddressesStartTheirDefaultProgramWithAnArgumentVector) {
  const fs::path doc = dir_ / "a b;$(touch x).DOCX";
  Write(doc, "x");
  const std::string bin = (dir_ / "bin").string();
  // The first listed entry that exists; the case of the extension does not matter.
  EXPECT_EQ(Open(doc.string()), "[--doc][" + doc.string() + "]");
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "x"));
  // https from mimeapps.list (not its added associations), http from a data folder's defaults.list.
  EXPECT_EQ(Open("https://docs.test/q?a=1&b=$(id)"), "[--url=a b][https://docs.test/q?a=1&b=$(id)]");
  EXPECT_EQ(Open("HTTP://docs.test/x"), "[--url=a b][HTTP://docs.test/x]");
  // The higher weight of two globs wins; a line without field codes gets the target appended.
  const fs::path low = dir_ / "n.qlow";
  Write(low, "x");
  EXPECT_EQ(Open(low.string()), "[--high][" + low.string() + "]");
}

TEST_F(ShellAssocTest, FailuresNameTheirCause) {
  Write(dir_ / "u.qxyz", "x");
  Write(dir_ / "n.qnone", "x");
  Write(dir_ / "l.qlost", "x");
  struct Case {
    std::string target;
    DWORD error;
  } cases[] = {
      {(dir_ / "u.qxyz").string(), ERROR_NO_ASSOCIATION},       // type unknown
      {(dir_ / "n.qnone").string(), ERROR_NO_ASSOCIATION},      // type without a default program
      {(dir_ / "l.qlost").string(), ERROR_NO_ASSOCIATION},      // its program is not installed
      {"mailto:someone@example.test", ERROR_NO_ASSOCIATION},
      {(dir_ / "missing.docx").string(), ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(Open(c.target, &error), "failed") << c.target;
    EXPECT_EQ(error, c.error) << c.target;
  }
  // ShellExecuteW answers the same.
  const std::wstring unknown = (dir_ / "u.qxyz").wstring();
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", unknown.c_str(), nullptr, nullptr, SW_SHOW)),
            SE_ERR_NOASSOC);
  const std::wstring missing = (dir_ / "missing.docx").wstring();
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, missing.c_str(), nullptr, nullptr, SW_SHOW)),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(ShellAssocTest, AssocQueryStringGivesTheVerifiedProgram) {
  const std::string program = (dir_ / "bin" / "qevopen").string();
  for (const char* assoc : {".docx", ".Docx", "http", "https"}) {
    char out[512] = {};
    DWORD n = sizeof out;
    EXPECT_EQ(AssocQueryStringA(ASSOCF_VERIFY, ASSOCSTR_EXECUTABLE, assoc, nullptr, out, &n), S_OK) << assoc;
    EXPECT_EQ(std::string(out), program) << assoc;
    EXPECT_EQ(n, program.size() + 1);
  }
  DWORD n = 0;
  EXPECT_EQ(AssocQueryStringA(ASSOCF_VERIFY, ASSOCSTR_EXECUTABLE, ".docx", nullptr, nullptr, &n), S_FALSE);
  EXPECT_EQ(n, program.size() + 1);
  char small[4];
  n = sizeof small;
  EXPECT_EQ(AssocQueryStringA(ASSOCF_VERIFY, ASSOCSTR_EXECUTABLE, ".docx", nullptr, small, &n), E_POINTER);
  EXPECT_EQ(n, program.size() + 1);
  for (const char* assoc : {".qxyz", ".qnone", ".qlost", "mailto"}) {
    char out[512];
    n = sizeof out;
    EXPECT_EQ(AssocQueryStringA(ASSOCF_VERIFY, ASSOCSTR_EXECUTABLE, assoc, nullptr, out, &n),
              HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION))
        << assoc;
  }
  EXPECT_EQ(AssocQueryStringA(ASSOCF_VERIFY, ASSOCSTR_COMMAND, ".docx", nullptr, nullptr, &n), E_INVALIDARG);
}

TEST(ShellPathTest, FileExistsAndFileName) {
  EXPECT_TRUE(PathFileExistsA("/tmp"));
  EXPECT_TRUE(PathFileExistsA("/bin/sh"));
  EXPECT_FALSE(PathFileExistsA("/tmp/qev-no-such-file-here"));
  EXPECT_FALSE(PathFileExistsA(""));
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\Program Files\\Writer\\writer.exe", "writer.exe"},
               {"/usr/bin/qevopen", "qevopen"},
               {"writer.exe", "writer.exe"},
               {"C:\\dir\\", "dir\\"},
               {"a/b\\c", "c"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_STREQ(PathFindFileNameA(c.path), c.name) << c.path;
}

TEST(ShellReadersTest, ExecLinesFieldCodesListsAndGlobs) {
  struct Split {
    const char* exec;
    std::vector<std::string> argv;
    bool ok;
  } splits[] = {
      {"writer --new %U", {"writer", "--new", "%U"}, true},
      {"\"/opt/My App/run\" \"a \\\"q\\\" \\$HOME\" x", {"/opt/My App/run", "a \"q\" $HOME", "x"}, true},
      {"  spaced\t  out  ", {"spaced", "out"}, true},
      {"\"unterminated", {}, false},
      {"", {}, false},
  };
  for (const Split& s : splits) {
    std::vector<std::string> argv;
    EXPECT_EQ(shell_test::splitExec(s.exec, argv), s.ok) << s.exec;
    EXPECT_EQ(argv, s.argv) << s.exec;
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(shell_test::expandFieldCodes({"--a", "%F", "%i", "100%%", "--c=%c"}, "/t x"), (V{"--a", "/t x", "100%", "--c="}));
  EXPECT_EQ(shell_test::expandFieldCodes({"--a"}, "/t"), (V{"--a", "/t"}));
  EXPECT_EQ(shell_test::expandFieldCodes({"--file=%f", "%u"}, "/t"), (V{"--file=/t", "/t"}));

  shell_test::DesktopEntry entry;
  EXPECT_TRUE(shell_test::parseDesktopEntry(
      "# c\n[Desktop Action x]\nExec=other\n[Desktop Entry]\nExec[de]=no\nExec = run\\sfast %f\nHidden=true\nExec=late\n",
      entry));
  EXPECT_EQ(entry.exec, "run fast %f");
  EXPECT_TRUE(entry.hidden);
  EXPECT_FALSE(shell_test::parseDesktopEntry("[Other]\nExec=x\n", entry));

  EXPECT_EQ(shell_test::defaultApplications(
                "[Added Associations]\ntext/plain=no.desktop\n[Default Applications]\r\nText/Plain = a.desktop; ;b.desktop\r\n",
                "text/plain"),
            (V{"a.desktop", "b.desktop"}));

  std::vector<shell_test::GlobRule> rules;
  shell_test::readGlobs("50:text/x-a:*.a\n80:text/x-long:*.tar.a\n50:text/x-cs:*.C:cs\nbad line\n101:x/y:*.z\n", true, rules);
  shell_test::readGlobs("text/x-old:*.old\n", false, rules);
  EXPECT_EQ(rules.size(), 4u);
  EXPECT_EQ(shell_test::matchGlobs(rules, "x.A"), "text/x-a");
  EXPECT_EQ(shell_test::matchGlobs(rules, "x.tar.a"), "text/x-long");
  EXPECT_EQ(shell_test::matchGlobs(rules, "x.C"), "text/x-cs");
  EXPECT_EQ(shell_test::matchGlobs(rules, "x.c"), "");
  EXPECT_EQ(shell_test::matchGlobs(rules, "x.OLD"), "text/x-old");
}

}  // namespace
