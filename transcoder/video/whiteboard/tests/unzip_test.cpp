#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transc/unzip.h"
#include "voz/trace.h"

namespace fs = std::filesystem;
using ktc::unzipToFolder;

namespace {

class UnzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("transc_unzip_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "base");
    target = dir / "base" / "out";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Entries in order: a name ending in "/" is a folder entry.
  std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string path = (dir / "in.zip").string();
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
      zip_fileinfo info{};
      EXPECT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION),
                ZIP_OK);
      if (!content.empty()) zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
      zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return path;
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Every path under dir other than the archive and the target's own tree.
  std::vector<std::string> outside() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string rel = fs::relative(entry.path(), dir).string();
      if (rel == "in.zip" || rel == "base" || rel == "base/out" || rel.rfind("base/out/", 0) == 0) continue;
      out.push_back(rel);
    }
    return out;
  }

  fs::path dir;
  fs::path target;
};

}  // namespace

TEST_F(UnzipTest, NestedFoldersWithoutFolderEntriesAndBackslashNames) {
  const std::string big(20000, 'z');  // more than one copy buffer
  const auto zip = makeZip({{"a/", ""}, {"a/b.txt", "bee"}, {"c/d/e.png", big}, {"f\\g.txt", "gee"}});
  const fs::path before = fs::current_path();
  ASSERT_TRUE(unzipToFolder(zip, target.string()));
  EXPECT_EQ(read(target / "a" / "b.txt"), "bee");
  EXPECT_EQ(read(target / "c" / "d" / "e.png"), big);
  EXPECT_EQ(read(target / "f" / "g.txt"), "gee");
  EXPECT_EQ(fs::current_path(), before);
}

TEST_F(UnzipTest, EmptyArchiveAndNonZip) {
  EXPECT_TRUE(unzipToFolder(makeZip({}), target.string()));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
  std::ofstream(dir / "not.zip") << "plain text, not an archive";
  const fs::path before = fs::current_path();
  EXPECT_FALSE(unzipToFolder((dir / "not.zip").string(), (dir / "other").string()));
  EXPECT_FALSE(unzipToFolder((dir / "missing.zip").string(), (dir / "other").string()));
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST_F(UnzipTest, EntryCollidingWithAFolderFailsAndStops) {
  fs::create_directories(target / "x");
  const auto zip = makeZip({{"first.txt", "1"}, {"x", "file where a folder is"}, {"third.txt", "3"}});
  EXPECT_FALSE(unzipToFolder(zip, target.string()));
  EXPECT_EQ(read(target / "first.txt"), "1");
  EXPECT_TRUE(fs::is_directory(target / "x"));
  EXPECT_FALSE(fs::exists(target / "third.txt"));
}

TEST_F(UnzipTest, AnEntryThatCannotBeReadToItsEndFails) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += std::to_string(i * 7919 % 10007) + ",";
  const auto zip = makeZip({{"data.txt", content}, {"after.txt", "a"}});
  std::string bytes = read(zip);
  // Damage the compressed data of the first entry (its local header is 30 bytes plus the name).
  for (size_t i = 30 + 8 + 100; i < 30 + 8 + 140; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_FALSE(unzipToFolder(zip, target.string()));
  EXPECT_FALSE(fs::exists(target / "after.txt"));
}

TEST_F(UnzipTest, EscapingNamesAreRefusedAndSkipped) {
  const std::string longName(300, 'n');
  const auto zip = makeZip({{"../evil", "e"},
                            {"a/../../evil2", "e"},
                            {"/abs", "e"},
                            {"C:/drive", "e"},
                            {"..\\evil3", "e"},
                            {longName, "e"},
                            {"good.txt", "g"}});
  EXPECT_FALSE(unzipToFolder(zip, target.string()));
  EXPECT_EQ(read(target / "good.txt"), "g");
  EXPECT_EQ(outside(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists("/abs"));
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(target)) written.push_back(entry.path().filename());
  EXPECT_EQ(written, std::vector<std::string>{"good.txt"});
}

TEST_F(UnzipTest, ALinkInTheTargetIsNotFollowed) {
  fs::create_directories(target);
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", target / "link");
  fs::create_symlink(dir / "elsewhere" / "victim", target / "file");
  const auto zip = makeZip({{"link/planted", "p"}, {"file", "f"}});
  EXPECT_FALSE(unzipToFolder(zip, target.string()));
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "planted"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "victim"));
}

TEST_F(UnzipTest, WorkingFolderNeverChangesDuringExtraction) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 200; ++i) entries.emplace_back("d" + std::to_string(i % 7) + "/f" + std::to_string(i), std::string(4000, 'q'));
  const auto zip = makeZip(entries);
  const fs::path before = fs::current_path();
  std::atomic<bool> done{false};
  std::atomic<int> changed{0};
  std::atomic<int> looks{0};
  std::thread watcher([&] {
    while (!done.load()) {
      if (fs::current_path() != before) ++changed;
      ++looks;
    }
  });
  // The extraction starts once the watcher looks: on a busy machine it may not run before.
  while (looks.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(unzipToFolder(zip, target.string()));
  done = true;
  watcher.join();
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(changed.load(), 0);
  EXPECT_EQ(read(target / "d3" / "f199").size(), 4000u);
}

namespace {
std::mutex g_logLock;
std::vector<std::string> g_log;
void captureLog(int, const char* text) {
  std::lock_guard<std::mutex> l(g_logLock);
  g_log.emplace_back(text);
}
}  // namespace

// An archive past a bound is not unpacked: one error line, and nothing the call wrote or made
// stays; what was in the target before stays. At the bounds it is unpacked.
TEST_F(UnzipTest, AnArchivePastABoundLeavesNothing) {
  const ktc::UnzipBounds saved = ktc::unzipBounds();
  const std::string part(4000, 'p');
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"a/", ""}, {"a/one.txt", part}, {"b/c/two.txt", part}, {"three.txt", part}};
  struct Case {
    const char* name;
    ktc::UnzipBounds bounds;
    bool targetExists;
    const char* line;  // the error line's end; empty: unpacked
  };
  const Case cases[] = {
      {"bytes, new target", {11999, 100}, false, "add up to more than the bound of 11999 bytes; nothing unpacked"},
      {"bytes, existing target", {11999, 100}, true, "add up to more than the bound of 11999 bytes; nothing unpacked"},
      {"entries", {1u << 20, 3}, false, "lists 4 entries, more than the bound of 3; nothing unpacked"},
      {"at the bounds", {12000, 4}, false, ""},
  };
  const auto zip = makeZip(entries);
  voz::setTraceFunction(&captureLog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target);
    if (c.targetExists) {
      fs::create_directories(target);
      std::ofstream(target / "kept.txt") << "mine";
    }
    g_log.clear();
    ktc::setUnzipBounds(c.bounds);
    const bool unpacked = unzipToFolder(zip, target.string());
    ktc::setUnzipBounds(saved);
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> l(g_logLock);
      lines = g_log;
    }
    if (*c.line == '\0') {
      EXPECT_TRUE(unpacked);
      EXPECT_EQ(read(target / "a" / "one.txt"), part);
      EXPECT_EQ(read(target / "b" / "c" / "two.txt"), part);
      EXPECT_EQ(read(target / "three.txt"), part);
      EXPECT_EQ(lines, std::vector<std::string>{});
      continue;
    }
    EXPECT_FALSE(unpacked);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("unzip, " + zip), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    if (c.targetExists) {
      std::vector<std::string> left;
      for (const auto& e : fs::recursive_directory_iterator(target)) left.push_back(fs::relative(e.path(), target));
      EXPECT_EQ(left, std::vector<std::string>{"kept.txt"});
      EXPECT_EQ(read(target / "kept.txt"), "mine");
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(outside(), std::vector<std::string>{});
  }
  voz::setTraceFunction(nullptr);
}

TEST(UnzipNames, SafeEntryPathTable) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a/b.txt", "a/b.txt"}, {"a\\b.txt", "a/b.txt"}, {"a/", "a/"},   {"..a/b", "..a/b"}, {"a..b", "a..b"},
      {"", ""},               {"..", ""},              {"a/..", ""},   {"a/../b", ""},     {"/x", ""},
      {"\\x", ""},            {"c:x", ""},             {"a\\..\\b", ""}, {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), ""},
  };
  for (const auto& [name, expected] : rows) EXPECT_EQ(ktc::safeEntryPath(name), expected) << name;
}
