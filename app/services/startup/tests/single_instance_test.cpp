// One instance per user, in real processes: later starts wake the first and hand over the link.
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    ns_ = "qevsi-" + std::to_string(::getpid()) + "-" + std::to_string(++run);
    ::setenv("QEV_WIN32_NAMESPACE", ns_.c_str(), 1);
    published_ = CreateSemaphoreA(nullptr, 0, 10, (ns_ + "-published").c_str());
    hold_ = CreateSemaphoreA(nullptr, 0, 10, (ns_ + "-hold").c_str());
  }
  void TearDown() override {
    for (pid_t p : running_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    CloseHandle(published_);
    CloseHandle(hold_);
    ::unsetenv("QEV_WIN32_NAMESPACE");
  }
  pid_t start(const std::vector<std::string>& args, bool hold = false) {
    std::vector<std::string> argv{std::string(QEV_BIN_DIR) + "/app_handover_probe"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    std::vector<std::string> env{"QEV_PROBE_RECORD=" + record_.string(), "QEV_PROBE_PUBLISHED=" + ns_ + "-published"};
    if (hold) env.push_back("QEV_PROBE_HOLD=" + ns_ + "-hold");
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QEV_PROBE_", 10) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), envp.data()), 0);
    running_.push_back(pid);
    return pid;
  }
  // Exit code of a process that ends by itself.
  int finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  pid_t startFirst() {
    const pid_t first = start({});
    EXPECT_EQ(WaitForSingleObject(published_, 60000), WAIT_OBJECT_0);
    return first;
  }
  std::string received() {
    std::ifstream in(record_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Ends the first instance through WM_CLOSE to its published window.
  void closeFirst(pid_t first) {
    HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"ShareMemory");
    ASSERT_NE(m, nullptr);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    client::InstanceRecord r;
    std::memcpy(&r, view, sizeof r);
    UnmapViewOfFile(view);
    CloseHandle(m);
    SendMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(r.window)), WM_CLOSE, 0, 0);
    EXPECT_EQ(finish(first), 0);
  }
  std::string ns_;
  qev::testsupport::TempFolder folder_{"qev_single_"};
  const fs::path record_ = folder_ / "record.txt";
  HANDLE published_ = nullptr, hold_ = nullptr;
  std::vector<pid_t> running_;
};

TEST_F(SingleInstance, LaterStartsHandOverTheLink) {
  const pid_t first = startFirst();
  {
    // The record: ready, the window, and nothing after the first 8 bytes.
    HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"ShareMemory");
    ASSERT_NE(m, nullptr);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    EXPECT_EQ(view[0], 1);
    EXPECT_NE(view[4] | view[5] | view[6] | view[7], 0);
    bool zero = true;
    for (int i = 8; i < 1024; ++i) zero = zero && view[i] == 0;
    EXPECT_TRUE(zero);
    UnmapViewOfFile(view);
    CloseHandle(m);
  }
  const std::string link511(511 - std::strlen("join?cid="), '7');
  const struct {
    std::vector<std::string> args;
    const char* expect;
  } cases[] = {
      {{}, "3028\n3032\n"},
      {{"halvora2.0://abc/"}, "3028\n3032\ncopydata:abc\n"},
      {{"halvora2.0://join?cid=" + link511}, nullptr},  // 511 bytes: whole
      {{"halvora2.0://join?cid=" + link511 + "8"}, "3028\n3032\n"},  // 512 bytes: not sent
  };
  for (const auto& c : cases) {
    fs::remove(record_);
    EXPECT_EQ(finish(start(c.args)), 0);
    const std::string expect =
        c.expect != nullptr ? c.expect : "3028\n3032\ncopydata:join?cid=" + link511 + "\n";
    EXPECT_EQ(received(), expect) << (c.args.empty() ? "" : c.args[0].substr(0, 40));
  }
  closeFirst(first);
  // The mapping went with the first instance: the next start is the first.
  const pid_t next = startFirst();
  closeFirst(next);
}

TEST_F(SingleInstance, BeforePublishingAndAfterAKill) {
  const pid_t first = start({}, /*hold=*/true);
  // The first instance's mapping exists before it publishes.
  HANDLE m = nullptr;
  for (int i = 0; i < 6000 && m == nullptr; ++i) {
    m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"ShareMemory");
    if (m == nullptr) ::usleep(10000);
  }
  ASSERT_NE(m, nullptr);
  CloseHandle(m);
  EXPECT_EQ(finish(start({"halvora2.0://abc/"})), 0);
  EXPECT_EQ(received(), "");
  ReleaseSemaphore(hold_, 1, nullptr);
  ASSERT_EQ(WaitForSingleObject(published_, 60000), WAIT_OBJECT_0);
  ::kill(first, SIGKILL);
  finish(first);
  const pid_t next = startFirst();  // the killed instance's mapping is gone
  closeFirst(next);
}

TEST_F(SingleInstance, TwoStartsAtOnceRunOne) {
  const pid_t a = start({});
  const pid_t b = start({});
  ASSERT_EQ(WaitForSingleObject(published_, 60000), WAIT_OBJECT_0);
  // One of them handed over (or found nothing published yet) and ended; the other runs.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 6000 && ended == 0; ++i) {
    ended = ::waitpid(-1, &status, WNOHANG);
    if (ended == 0) ::usleep(10000);
  }
  ASSERT_TRUE(ended == a || ended == b);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  running_.erase(std::remove(running_.begin(), running_.end(), ended), running_.end());
  closeFirst(ended == a ? b : a);
}

TEST(HandOverLink, ReadsOnlyWithinTheRecord) {
  char buf[8] = {'a', 'b', 'c', 0, 'x', 'y', 'z', 'w'};
  const struct {
    COPYDATASTRUCT cds;
    std::optional<std::string> link;
  } cases[] = {
      {{1, 8, buf}, std::string("abc")},
      {{1, 4, buf}, std::string("abc")},
      {{1, 3, buf}, std::nullopt},  // no NUL within cbData
      {{2, 8, buf}, std::nullopt},  // another kind
      {{1, 8, nullptr}, std::nullopt},
      {{1, 0, buf}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(client::ReadHandOverLink(&c.cds), c.link) << c.cds.dwData << " " << c.cds.cbData;
  EXPECT_EQ(client::ReadHandOverLink(nullptr), std::nullopt);
}

}  // namespace
