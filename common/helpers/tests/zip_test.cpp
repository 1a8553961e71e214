#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "helpers/zip.h"
#include "qev/testsupport/test_folder.h"

using qev::testsupport::TestFolder;

namespace {

// Builds an archive with the given entries in order (a name ending in '/' is a folder entry).
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (auto& [name, data] : entries) {
    zip_fileinfo zi{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    if (!data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    }
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

TEST(ZipArchiveTest, ExtractionCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    bool ok;
    std::vector<std::pair<std::string, std::string>> files;  // expected afterwards
  };
  const std::string big(10000, 'x');  // several 4,096-byte pieces
  const std::vector<Case> cases = {
      {"folder entry first", {{"skin/", ""}, {"skin/a.xml", "<a/>"}, {"b.bin", big}}, true,
       {{"skin/a.xml", "<a/>"}, {"b.bin", big}}},
      {"folder entry missing", {{"skin/a.xml", "<a/>"}}, false, {}},
      {"empty archive", {}, true, {}},
      {"parent escape refused", {{"../x", "evil"}}, false, {}},
      {"nested escape refused", {{"skin/", ""}, {"skin/../../x", "evil"}}, false, {}},
      {"absolute refused", {{"/tmp/qev_sdkf_abs", "evil"}}, false, {}},
      {"name longer than the name buffer refused", {{std::string(600, 'n'), "x"}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder dir;
    MakeZip(dir.file("a.zip"), c.entries);
    std::filesystem::create_directories(dir.file("out/inner"));
    EXPECT_EQ(ExtractZipArchive(dir.file("a.zip"), dir.file("out/inner")), c.ok);
    for (auto& [name, data] : c.files) EXPECT_EQ(dir.read("out/inner/" + name), data) << name;
    EXPECT_FALSE(dir.exists("out/x"));
    EXPECT_FALSE(dir.exists("x"));
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/qev_sdkf_abs"));
  EXPECT_FALSE(ExtractZipArchive("/nonexistent.zip", "/tmp"));
}

// Entry names of an archive as the unzip tool lists them.
std::vector<std::string> ListNames(const std::string& archive) {
  std::vector<std::string> names;
  std::string cmd = "unzip -Z1 '" + archive + "' 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::string n = line;
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
    names.push_back(n);
  }
  if (::pclose(p) != 0) names.clear();  // "Empty zipfile." and the like
  return names;
}

void Age(const std::string& path, long long seconds) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = std::time(nullptr) - seconds;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

std::string Cwd() {
  char buf[4096] = {};
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

TEST(ZipPackingTest, WholeFolderNamesEveryFileBelowTheFolderAsGiven) {
  TestFolder dir;
  std::string big(250 * 1024, 'z');
  dir.write("work/log/big.bin", big);
  dir.write("work/log/meeting/a.log", "line\r\n");
  dir.write("work/log/.hidden", "x");
  ::symlink("..", dir.file("work/log/meeting/loop").c_str());  // never descended
  const std::string before = Cwd();
  for (const char* folder : {"log", "./log", "log/"}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(ZipWholeFolder(dir.file("work"), folder, "out.zip"));
    EXPECT_EQ(ListNames(dir.file("work/out.zip")), (std::vector<std::string>{"log/big.bin", "log/meeting/a.log"}));
    TestFolder out;
    std::filesystem::create_directories(out.file("log/meeting"));
    ASSERT_TRUE(ExtractZipArchive(dir.file("work/out.zip"), out.path()));
    EXPECT_EQ(out.read("log/big.bin"), big);
    EXPECT_EQ(out.read("log/meeting/a.log"), "line\r\n");
  }
  // An absolute folder: names without the leading '/'.
  ASSERT_TRUE(ZipWholeFolder(dir.file("work"), dir.file("work/log/meeting"), dir.file("abs.zip")));
  std::string expect = dir.file("work/log/meeting/a.log").substr(1);
  EXPECT_EQ(ListNames(dir.file("abs.zip")), (std::vector<std::string>{expect}));
  EXPECT_EQ(Cwd(), before);  // packing never moves the process's current folder
}

TEST(ZipPackingTest, RecentLogsAndFailures) {
  TestFolder dir;
  dir.write("log/old.log", "old");
  dir.write("log/hour.log", "hour");
  dir.write("log/future.log", "future");
  Age(dir.file("log/old.log"), 2 * 86400);
  Age(dir.file("log/hour.log"), 3600);
  Age(dir.file("log/future.log"), -86400);
  ASSERT_TRUE(ZipRecentLogs(dir.path(), "log", "recent.zip"));
  EXPECT_EQ(ListNames(dir.file("recent.zip")), (std::vector<std::string>{"log/future.log", "log/hour.log"}));
  // A missing folder still leaves an empty, valid archive.
  EXPECT_FALSE(ZipRecentLogs(dir.path(), "missing", "empty.zip"));
  ASSERT_TRUE(dir.exists("empty.zip"));
  EXPECT_TRUE(ListNames(dir.file("empty.zip")).empty());
  EXPECT_TRUE(ExtractZipArchive(dir.file("empty.zip"), dir.path()));
  // An empty folder name means nothing: false and no archive.
  EXPECT_FALSE(ZipWholeFolder(dir.path(), "", "none.zip"));
  EXPECT_FALSE(dir.exists("none.zip"));
  EXPECT_FALSE(ZipWholeFolder(dir.path(), "log", "no/such/folder/a.zip"));
}

TEST(ZipPackingTest, SingleFileCreatesOrAdds) {
  TestFolder dir;
  dir.write("a.dmp", std::string(40000, 'd'));
  dir.write("b.txt", "b");
  ASSERT_TRUE(ZipSingleFile(dir.file("a.dmp"), dir.file("s.zip"), true));
  ASSERT_TRUE(ZipSingleFile(dir.file("b.txt"), dir.file("s.zip"), false));
  EXPECT_EQ(ListNames(dir.file("s.zip")), (std::vector<std::string>{dir.file("a.dmp").substr(0), dir.file("b.txt")}));
  EXPECT_FALSE(ZipSingleFile(dir.file("missing"), dir.file("t.zip"), true));
  EXPECT_EQ(FileTimeToUnixSeconds(116444736000000000ULL), 0);
  EXPECT_EQ(FileTimeToUnixSeconds(116444736000000000ULL + 10000000ULL * 86400), 86400);
}

TEST(ZipUnpackingTest, UnzipToFolderWritesEntriesWholeAndRefusesEscapes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"plain", {{"a.txt", "A"}, {"b.bin", std::string(70000, 'b')}}, true},
      {"parent", {{"../x", "evil"}}, false},
      {"absolute", {{"/tmp/qev_helpers_abs_x", "evil"}}, false},
      {"backslash parent", {{"..\\x", "evil"}}, false},
      {"drive", {{"C:\\x", "evil"}}, false},
      // Cut to the buffer it would name "<d...>/eeeee", another file than the archive's.
      {"name longer than the name buffer", {{std::string(250, 'd') + "/" + std::string(40, 'e'), "x"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder dir;
    MakeZip(dir.file("a.zip"), c.entries);
    std::filesystem::create_directories(dir.file("out/in"));
    EXPECT_EQ(UnzipToFolder(dir.file("a.zip"), dir.file("out/in")), c.ok);
    if (c.ok) {
      for (auto& [name, data] : c.entries) EXPECT_EQ(dir.read("out/in/" + name), data);
    }
    EXPECT_FALSE(dir.exists("out/x"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/qev_helpers_abs_x"));
  }
  TestFolder dir;
  dir.write("not.zip", "this is no archive");
  EXPECT_FALSE(UnzipToFolder(dir.file("not.zip"), dir.path()));
  EXPECT_FALSE(ExtractZipArchive(dir.file("not.zip"), dir.file("out")));
  EXPECT_FALSE(dir.exists("out"));
}

}  // namespace
