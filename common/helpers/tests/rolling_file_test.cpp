#include "helpers/rolling_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qev/testsupport/test_folder.h"

using qev::testsupport::TestFolder;

namespace {

// Each write is one letter repeated, so a file's content tells which writes it holds.
std::string Block(char letter, std::size_t n) { return std::string(n, letter); }

TEST(RollingFileTest, RollsOnlyAfterTheFileHasPassedItsLimit) {
  struct Case {
    const char* name;
    std::size_t limit, rolls;
    std::vector<std::size_t> writes;  // write i is letter 'a' + i
    std::vector<std::string> files;   // current, .1, .2, .3: expected letters ("-": no file)
  };
  const Case cases[] = {
      // The write that crosses the limit stays in the file; the next one starts a new file.
      {"crossing write stays", 1000, 2, {600, 600, 10}, {"c", "ab", "-", "-"}},
      {"exactly at the limit", 1000, 2, {1000, 10}, {"ab", "-", "-", "-"}},
      {"oldest roll dropped", 1000, 2, {1001, 1001, 1001, 1001}, {"d", "c", "b", "-"}},
      {"no rolls: grows", 1000, 0, {1500, 1500, 10}, {"abc", "-", "-", "-"}},
      {"limit raised to 1000", 10, 2, {500, 500, 10}, {"abc", "-", "-", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    {
      qevlog::RollingFile file(dir.file("m_1.log"), c.limit, c.rolls, false);
      ASSERT_TRUE(file.IsOpen());
      for (std::size_t i = 0; i < c.writes.size(); ++i)
        ASSERT_TRUE(file.Write(Block(static_cast<char>('a' + i), c.writes[i])));
    }
    const char* names[] = {"m_1.log", "m_1.1.log", "m_1.2.log", "m_1.3.log"};
    for (std::size_t n = 0; n < 4; ++n) {
      SCOPED_TRACE(names[n]);
      if (c.files[n] == "-") {
        EXPECT_FALSE(dir.exists(names[n]));
        continue;
      }
      std::string want;
      for (char letter : c.files[n]) want += Block(letter, c.writes[letter - 'a']);
      EXPECT_EQ(dir.read(names[n]), want);
    }
  }
}

TEST(RollingFileTest, EveryNewFileStartsWithTheByteOrderMarkAndCountsItsSize) {
  TestFolder dir;
  qevlog::RollingFile file(dir.file("m.log"), 1000, 1, true);
  EXPECT_EQ(file.Size(), 3u);
  file.Write(Block('a', 1000));
  file.Write("b");
  file.Flush();
  EXPECT_EQ(dir.read("m.1.log"), "\xEF\xBB\xBF" + Block('a', 1000));
  EXPECT_EQ(dir.read("m.log"), "\xEF\xBB\xBF" "b");
  EXPECT_EQ(file.Size(), 4u);
  // Reopening an existing file appends after what it holds, with no second mark.
  qevlog::RollingFile again(dir.file("m.log"), 1000, 1, true);
  EXPECT_EQ(again.Size(), 4u);
  again.Write("c");
  again.Flush();
  EXPECT_EQ(dir.read("m.log"), "\xEF\xBB\xBF" "bc");
}

// Every process of the program writes the same log: each writer goes on in the file the path
// names once another has rolled it, and counts what the others wrote towards the limit.
TEST(RollingFileTest, WritersOfOnePathFollowEachOthersRollsAndSizes) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::size_t>> writes;  // (writer 0 or 1, bytes); write i is 'a' + i
    std::vector<std::string> files;                   // current, .1, .2: expected letters ("-": none)
  };
  const Case cases[] = {
      // Writer 0 rolls; writer 1's next write goes to the new file, not into roll 1.
      {"after the other's roll", {{0, 1001}, {0, 10}, {1, 10}}, {"bc", "a", "-"}},
      // Together past the limit: the next write rolls, whoever makes it.
      {"sizes add up", {{0, 600}, {1, 600}, {0, 10}, {1, 10}}, {"cd", "ab", "-"}},
      // Both roll in turn, each a file past the limit, none a file the other just began.
      {"rolls in turn", {{0, 1001}, {1, 10}, {1, 1001}, {0, 10}, {1, 10}}, {"de", "bc", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    qevlog::RollingFile w0(dir.file("m.log"), 1000, 2, false), w1(dir.file("m.log"), 1000, 2, false);
    qevlog::RollingFile* writers[] = {&w0, &w1};
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      qevlog::RollingFile& w = *writers[c.writes[i].first];
      ASSERT_TRUE(w.Write(Block(static_cast<char>('a' + i), c.writes[i].second)));
      w.Flush();  // as every process's own warnings and errors are
    }
    const char* names[] = {"m.log", "m.1.log", "m.2.log"};
    for (std::size_t n = 0; n < 3; ++n) {
      SCOPED_TRACE(names[n]);
      if (c.files[n] == "-") {
        EXPECT_FALSE(dir.exists(names[n]));
        continue;
      }
      std::string want;
      for (char letter : c.files[n]) want += Block(letter, c.writes[letter - 'a'].second);
      EXPECT_EQ(dir.read(names[n]), want);
    }
  }
}

// Whether this process holds `path` open, read from its descriptor table.
bool HeldOpen(const std::string& path) {
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec).string() == path) return true;
  }
  return false;
}

TEST(RollingFileTest, AFailedBackupClosesTheFileCopiesAgainAndReopensAtItsEnd) {
  struct Case {
    const char* name;
    int failures;          // copies that fail before one succeeds
    int result, calls;
  };
  const Case cases[] = {
      {"first copy works", 0, 0, 1},
      {"second copy works", 1, 0, 2},
      {"both copies fail", 2, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    const std::string path = dir.file("meeting_20240501-080910.log");
    int calls = 0;
    std::vector<bool> openDuringCopy;
    qevlog::RollingFile file(path, 6000000, 2, true, [&](const std::string& from, const std::string& to) {
      openDuringCopy.push_back(HeldOpen(from));
      if (calls++ < c.failures) return false;
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
      return true;
    });
    file.Write("before\r\n");
    EXPECT_EQ(file.Backup(), c.result);
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(openDuringCopy.size(), static_cast<std::size_t>(c.calls));
    EXPECT_TRUE(openDuringCopy[0]);
    if (c.calls > 1) {
      EXPECT_FALSE(openDuringCopy[1]) << "the retry copies a closed file";
    }
    const std::string backup = dir.file("meeting_20240501-080910_backup.log");
    EXPECT_EQ(dir.read("meeting_20240501-080910_backup.log"),
              c.result == 0 ? std::string("\xEF\xBB\xBF" "before\r\n") : std::string());
    EXPECT_EQ(qevlog::RollingFile::BackupPath(path), backup);
    // Logging goes on at the end of the same file.
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("after\r\n"));
    file.Flush();
    EXPECT_EQ(dir.read("meeting_20240501-080910.log"), "\xEF\xBB\xBF" "before\r\nafter\r\n");
    EXPECT_EQ(file.Size(), 3u + 8 + 7);
  }
}

}  // namespace
