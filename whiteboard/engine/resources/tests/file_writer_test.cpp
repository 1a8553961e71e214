#include "quira/FileWriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <future>

#include "TestImages.h"

namespace quira::test {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  bool success = false;
  std::string detail;
};

// Queues one item and waits (bounded) for its callback.
Outcome writeOnce(const fs::path& path, Bytes data) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  WriteFileItem item;
  item.path = path.string();
  item.data = std::move(data);
  item.onSuccess = [promise](const std::string& p) { promise->set_value({true, p}); };
  item.onFailure = [promise](const std::string& reason) { promise->set_value({false, reason}); };
  EXPECT_TRUE(FileWriter::instance().push(std::move(item), 30000, 1));
  if (future.wait_for(20s) != std::future_status::ready) return {false, "no callback"};
  return future.get();
}

// Only the named files in the folder: no partial or temporary leftovers.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileWriter, WritesAndReports) {
  Scratch scratch;
  const fs::path dir = scratch.root() / "w";
  fs::create_directories(dir);
  struct Row {
    const char* name;
    fs::path path;
    Bytes data;
    bool success;
  };
  const Row rows[] = {
      {"plain", dir / "a.bin", Bytes{1, 2, 3}, true},
      {"non_ascii_name", dir / "\xe7\x99\xbd\xe6\x9d\xbf-\xc3\xa9.png", Bytes{4, 5}, true},
      {"missing_folder", dir / "no" / "such" / "b.bin", Bytes{1}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome o = writeOnce(r.path, r.data);
    EXPECT_EQ(o.success, r.success);
    EXPECT_EQ(o.detail, r.success ? r.path.string() : "Execute failed");
    EXPECT_EQ(fs::exists(r.path), r.success);
    if (r.success) {
      EXPECT_EQ(readBytes(r.path), r.data);
    }
  }
  // Empty data truncates an existing file.
  const Outcome o = writeOnce(dir / "a.bin", {});
  EXPECT_TRUE(o.success);
  EXPECT_EQ(fs::file_size(dir / "a.bin"), 0u);
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.bin", "\xe7\x99\xbd\xe6\x9d\xbf-\xc3\xa9.png"}));
}

TEST(FileWriter, FullDeviceFailsAndLeavesNoPartialFile) {
  Scratch scratch;
  const fs::path dir = scratch.root() / "full";
  fs::create_directories(dir);
  writeBytes(dir / "old.bin", Bytes(10, 7));
  // A file-size limit makes the device "full" after 4096 bytes for this process.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Outcome big = writeOnce(dir / "big.bin", Bytes(64 * 1024, 1));
  const Outcome replace = writeOnce(dir / "old.bin", Bytes(64 * 1024, 2));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(big.success);
  EXPECT_EQ(big.detail, "Execute failed");
  EXPECT_FALSE(replace.success);
  EXPECT_EQ(readBytes(dir / "old.bin"), Bytes(10, 7)) << "the previous content survives";
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"old.bin"}));
}

}  // namespace
}  // namespace quira::test
