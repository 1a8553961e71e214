// Shared set-up of the beauty tests: Mesa's surfaceless EGL platform (read once per process, so
// set before any EGL call), the graphics libraries, a current context, a module folder.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"
#include "qevbeauty/gl_context.h"
#include "qevsdk/common_info.h"
#include "qevsdk/gl_api.h"

extern char** environ;

namespace beauty_test {

// Every test process of this folder uses the surfaceless platform unless a test asks for the
// default road in a child process of its own.
inline const bool kPlatformSet = [] {
  if (std::getenv("QEV_TEST_DEFAULT_EGL")) {
    unsetenv("EGL_PLATFORM");
  } else {
    setenv("EGL_PLATFORM", "surfaceless", 1);
  }
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  return true;
}();

inline bool loadGraphics() { return CommonInfo::GetInstance()->LoadGLLibraries(); }

// Where the graphics come from: a test fails, naming them, where they are missing.
#define MESA_PACKAGES "(Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)"

// A context current on the calling thread, or a failure where none can be made at all.
class GLFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadGraphics() && qev::gl::EglComplete() && qev::gl::GlesComplete())
        << "no EGL/GLES libraries " MESA_PACKAGES;
    ::testing::internal::CaptureStdout();
    bool ok = context_.initGLContext() && context_.makeCurrent();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << "no EGL context can be made " MESA_PACKAGES;
  }
  void TearDown() override {
    if (context_.state().initialised) {
      context_.releaseCurrent();
      context_.releaseGLContext();
    }
  }
  GLContext context_;
};

// A temporary module folder with the effect library's resource layout.
class ModuleFolder {
 public:
  ModuleFolder() {
    for (const char* sub :
         {"resource", "resource/model", "resource/stickers", "resource/stickers/background_blur",
          "resource/stickers/matting_bg", "resource/material",
          "resource/material/ComposeMakeup.bundle",
          "resource/material/ComposeMakeup.bundle/ComposeMakeup",
          "resource/material/ComposeMakeup.bundle/ComposeMakeup/beauty_Android_lite",
          "resource/material/ComposeMakeup.bundle/ComposeMakeup/reshape_lite",
          "resource/backgroundImage"})
      mkdir((dir_ + sub).c_str(), 0755);
    setenv("QEV_MODULE_DIR", dir_.c_str(), 1);
  }
  ~ModuleFolder() { unsetenv("QEV_MODULE_DIR"); }
  const std::string& path() const { return dir_; }

 private:
  qev::testsupport::TempFolder folder_{"qev-beauty-"};
  std::string dir_ = folder_.path().string() + "/";
};

// Runs this test program again with `filter` and extra environment; returns the exit status and
// fills `out` with its standard output and error.
inline int runSelf(const std::string& filter, const std::vector<std::string>& extraEnv,
                   std::string* out) {
  std::string log = ::testing::TempDir() + "qev-beauty-child-" + std::to_string(getpid()) + ".txt";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("EGL_PLATFORM=", 0) == 0 || v.rfind("GTEST_", 0) == 0) continue;
    env.push_back(v);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::string f = "--gtest_filter=" + filter;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv{exe.data(), f.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  unlink(log.c_str());
  return status;
}

}  // namespace beauty_test
