// Shared set-up of the USB-key tests: a temporary folder per test, emulated keys in it, and the
// environment that points the library at them.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "key_emulator.h"
#include "qev/testsupport/tools.h"
#include "skf_sim.h"
#include "ukey_config.h"
#include "ukey_main.h"

extern char** environ;

namespace ukeytest {

namespace fs = std::filesystem;

struct CmdResult {
  int status;
  std::string out;
};

// Runs a shell command; its tools are found in the system folders too (fsck.fat is in /usr/sbin).
inline CmdResult RunCmd(const std::string& cmd) {
  std::string full = "PATH=" + qev::testsupport::shellWord(qev::testsupport::toolPath()) + " MTOOLS_SKIP_CHECK=1 " + cmd +
                     " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// A digest of a file's bytes, read a piece at a time: whether a 64 MiB key image changed, without
// holding two copies of it.
inline std::size_t FileDigest(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string piece(1 << 20, '\0');
  std::size_t digest = 0, total = 0;
  while (f.read(piece.data(), static_cast<std::streamsize>(piece.size())) || f.gcount() > 0) {
    const auto n = static_cast<std::size_t>(f.gcount());
    total += n;
    digest = digest * 1000003u ^ std::hash<std::string_view>{}(std::string_view(piece.data(), n));
  }
  return digest ^ total;
}

// In one read: a key's image is 64 MiB, which a string stream copies over and over as it grows.
inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::string bytes(static_cast<std::size_t>(f.tellg()), '\0');
  f.seekg(0);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// One process-wide folder for the log; each test makes its own key folder below it.
class UkeyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ukey_tests_" + std::to_string(getpid()));
    fs::create_directories(root_ / "config");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("QEV_WIN32_NAMESPACE", ("ukeytest" + std::to_string(getpid())).c_str(), 1);
    setenv("PLOVK_UKEY_VENDOR_LIB", (std::string(QEV_BIN_DIR) + "/libSKF_usb.so").c_str(), 1);
    setenv("PLOVK_UKEY_LOCK_WAIT_MS", "20000", 1);
    unsetenv("PLOVK_UKEY_PIN");
    ukey::ReloadSettingsForTest();
    ukey::ProcessAttach();
  }
  void TearDown() override {
    ukey::ProcessDetach();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static fs::path root_;
};

inline fs::path UkeyEnvironment::root_;

inline ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new UkeyEnvironment);

// A test's own folder and drive catalogue.
class KeyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = UkeyEnvironment::root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    drives_.clear();
    setenv("QEV_UKEY_DRIVES", "", 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Makes a key on the letter and adds it to the catalogue; returns its image path.
  std::string AddKey(char letter, ukeydev::KeyConfig config = {}) {
    std::string img = (dir_ / (std::string("key_") + letter + ".img")).string();
    EXPECT_TRUE(ukeydev::KeyImage::Create(img, config));
    AddDrive(std::string(1, letter) + ":removable=" + img);
    return img;
  }
  void AddDrive(const std::string& entry) {
    drives_ += (drives_.empty() ? "" : ";") + entry;
    setenv("QEV_UKEY_DRIVES", drives_.c_str(), 1);
  }
  fs::path dir_;
  std::string drives_;
};

// Reaches the vendor stand-in's test controls.
struct VendorSim {
  VendorSim() {
    handle = dlopen((std::string(QEV_BIN_DIR) + "/libSKF_usb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    reset = reinterpret_cast<PFN_SKFSIM_Reset>(dlsym(handle, "SKFSIM_Reset"));
    setResult = reinterpret_cast<PFN_SKFSIM_SetResult>(dlsym(handle, "SKFSIM_SetResult"));
    callCount = reinterpret_cast<PFN_SKFSIM_CallCount>(dlsym(handle, "SKFSIM_CallCount"));
    lastArgs = reinterpret_cast<PFN_SKFSIM_LastArgs>(dlsym(handle, "SKFSIM_LastArgs"));
    postEvent = reinterpret_cast<PFN_SKFSIM_PostDevEvent>(dlsym(handle, "SKFSIM_PostDevEvent"));
  }
  ~VendorSim() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F Fn(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  void* handle = nullptr;
  PFN_SKFSIM_Reset reset = nullptr;
  PFN_SKFSIM_SetResult setResult = nullptr;
  PFN_SKFSIM_CallCount callCount = nullptr;
  PFN_SKFSIM_LastArgs lastArgs = nullptr;
  PFN_SKFSIM_PostDevEvent postEvent = nullptr;
};

// A helper process (tests/helper/lock_helper.cpp) with pipes to its standard input and output.
struct Child {
  pid_t pid = -1;
  int in = -1;   // the child's stdin
  int out = -1;  // the child's stdout
};

inline Child SpawnHelper(std::vector<std::string> args) {
  int inPipe[2], outPipe[2];
  EXPECT_EQ(pipe(inPipe), 0);
  EXPECT_EQ(pipe(outPipe), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, inPipe[1]);
  posix_spawn_file_actions_addclose(&fa, outPipe[0]);
  std::string prog = std::string(QEV_BIN_DIR) + "/ukey_lock_helper";
  std::vector<char*> argv{prog.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, prog.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(inPipe[0]);
  close(outPipe[1]);
  c.in = inPipe[1];
  c.out = outPipe[0];
  return c;
}

inline std::string ReadLine(int fd) {
  std::string s;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') s.push_back(c);
  return s;
}

// The next line of a helper that is not the SK layer's version text.
inline std::string ReadAnswer(int fd) {
  std::string line = ReadLine(fd);
  while (line.rfind("ver:", 0) == 0) line = ReadLine(fd);
  return line;
}

inline void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

inline std::string LogText() {
  std::string path = (UkeyEnvironment::root_ / "config/plovk-app/logs/vlklog/plovk_ukey_s.log").string();
  return ReadAll(path);
}

}  // namespace ukeytest
