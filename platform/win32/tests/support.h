// Shared set-up of the Win32 stand-in tests: a name space of their own for named objects (children
// inherit it), removed with whatever a killed process left behind.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    ns_ = "qevt-" + std::to_string(getpid()) + "-" + std::to_string(++run);
    setenv("QEV_WIN32_NAMESPACE", ns_.c_str(), 1);
  }

  void TearDown() override {
    for (HANDLE h : children_) {
      TerminateProcess(h, 1);
      WaitForSingleObject(h, 30000);
      CloseHandle(h);
    }
    if (DIR* d = opendir("/dev/shm")) {
      const std::string prefix = ns_ + ".";
      while (dirent* e = readdir(d)) {
        if (std::string(e->d_name).rfind(prefix, 0) == 0) unlink(("/dev/shm/" + std::string(e->d_name)).c_str());
      }
      closedir(d);
    }
    unsetenv("QEV_WIN32_NAMESPACE");
  }

  static std::string helperPath() { return std::string(QEV_BIN_DIR) + "/win32_kernel_helper"; }

  // Starts the helper with args; the process handle is closed (and the process killed) at the end.
  // `env`: variables ("NAME=value") set for the helper only, over this process's environment.
  HANDLE startHelper(const std::string& args, const std::vector<std::string>& env = {}) {
    std::string line = "\"" + helperPath() + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string block;
    if (!env.empty()) {
      for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : env) replaced = replaced || mine.rfind(name, 0) == 0;
        if (!replaced) block += entry + '\0';
      }
      for (const std::string& mine : env) block += mine + '\0';
      block += '\0';
    }
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.empty() ? nullptr : block.data(),
                        nullptr, &si, &pi)) {
      ADD_FAILURE() << "CreateProcessA failed: " << GetLastError();
      return nullptr;
    }
    CloseHandle(pi.hThread);
    children_.push_back(pi.hProcess);
    return pi.hProcess;
  }

  // The helper's exit code once it ended (generous limit for loaded machines), or ~0 on time-out.
  static DWORD exitCodeOf(HANDLE process, DWORD ms = 30000) {
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return ~0u;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
  }

  // A semaphore the helpers release when they are in position.
  HANDLE readySemaphore(const std::string& name) {
    return CreateSemaphoreA(nullptr, 0, 100, (name + "_ready").c_str());
  }

  std::string ns_;
  std::vector<HANDLE> children_;
};
