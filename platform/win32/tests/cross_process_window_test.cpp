// Windows of another process: unique handles, sends that run on the owner's window thread, the
// copy-data record carried byte for byte, and a gone process's window.
#include "support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"

namespace {

// The windows of this program and of the helpers it starts share a runtime folder of their own (a
// process chooses its folder at its first window): a test program of the same user running beside
// this one never takes a block of handles in their registry, nor clears the entries and sockets of
// their killed helpers before a case has looked at them.
class PrivateRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_.emplace("qev-win32-run-");
    if (const char* old = ::getenv("XDG_RUNTIME_DIR")) previous_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder_->path().c_str(), 1);
  }
  void TearDown() override {
    if (previous_) ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    folder_.reset();
  }

 private:
  std::optional<qev::testsupport::TempFolder> folder_;
  std::optional<std::string> previous_;
};

[[maybe_unused]] const ::testing::Environment* const g_runtimeFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

class CrossProcessWindow : public Win32Test {
 protected:
  // A helper's window: its handle, read from the mapping NAME once the helper is in position.
  HWND startWindowHelper(const std::string& name, HANDLE* child) {
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str());
    EXPECT_NE(mapping, nullptr);
    if (mapping == nullptr) return nullptr;
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    HANDLE ready = readySemaphore(name);
    *child = startHelper("window " + name);
    HWND w = nullptr;
    if (WaitForSingleObject(ready, 60000) == WAIT_OBJECT_0)
      w = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(view, nullptr, 10)));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(ready);
    return w;
  }
};

// The socket a process of the user listens on for sends to its windows, or empty when there is none.
std::filesystem::path socketOf(HANDLE process) {
  const std::string sock = std::to_string(GetProcessId(process)) + ".sock";
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  for (std::filesystem::path folder : {std::filesystem::path(runtime ? runtime : "") / "qev-win32",
                                       std::filesystem::path("/tmp/qev-win32-" + std::to_string(::getuid()))})
    if (std::filesystem::exists(folder / sock)) return folder / sock;
  return {};
}

TEST_F(CrossProcessWindow, SendsReachTheOwnersProcedure) {
  const std::string name = ns_ + "-win";
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str());
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  HANDLE ready = readySemaphore(name);
  HANDLE child = startHelper("window " + name);
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  const HWND remote = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(view, nullptr, 10)));
  ASSERT_NE(remote, nullptr);

  // Our own window gets a handle no other process of the user has.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = L"QevCrossLocal";
  wc.lpfnWndProc = DefWindowProcW;
  RegisterClassExW(&wc);
  HWND local = CreateWindowExW(0, L"QevCrossLocal", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_NE(local, remote);
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(remote), 0x80000000u);

  EXPECT_TRUE(IsWindow(remote));
  EXPECT_EQ(SendMessageW(remote, WM_USER + 1, 40, 2), 42);
  const char text[] = "hello world";
  COPYDATASTRUCT cds{1, 5, const_cast<char*>(text)};  // only the first five bytes travel
  EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, reinterpret_cast<WPARAM>(local), reinterpret_cast<LPARAM>(&cds)),
            100000 + 5000 + (104 + 101 + 108 + 108 + 111) % 1000);
  COPYDATASTRUCT empty{2, 0, nullptr};
  EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 200000);
  // A system message whose lParam points into our memory does not travel: the owner would read
  // our address in its own space.
  EXPECT_EQ(SendMessageW(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"not for another process")), 0);
  EXPECT_EQ(SendMessageW(remote, WM_USER + 1, 40, 2), 42) << "the owner still answers";

  // The owner listens on a socket of its own in the user's folder, which goes when it ends.
  const std::filesystem::path socket = socketOf(child);
  ASSERT_FALSE(socket.empty()) << GetProcessId(child);

  // Closed by a send: the process ends and its handle answers no more, at once.
  SendMessageW(remote, WM_CLOSE, 0, 0);
  EXPECT_EQ(exitCodeOf(child), 0u);
  EXPECT_FALSE(std::filesystem::exists(socket)) << socket;
  EXPECT_FALSE(IsWindow(remote));
  SetLastError(0);
  EXPECT_EQ(SendMessageW(remote, WM_USER + 1, 1, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  DestroyWindow(local);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(ready);
}

// A killed owner runs no exit handler: its registry entry and socket are left behind, and go as
// soon as a lookup finds the owner dead or another process takes a block of handles.
TEST_F(CrossProcessWindow, AKilledOwnersSocketGoesOnceItIsFoundDead) {
  struct Case {
    const char* name;
    std::function<void(HWND dead)> findDead;
  };
  HANDLE other = nullptr;
  HWND otherWindow = nullptr;
  const std::vector<Case> cases = {
      {"a lookup of its window", [](HWND dead) { EXPECT_FALSE(IsWindow(dead)); }},
      {"another process's new block", [&](HWND) { ASSERT_NE(otherWindow = startWindowHelper(ns_ + "-other", &other), nullptr); }},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HANDLE child = nullptr;
    const HWND remote = startWindowHelper(ns_ + "-killed" + std::to_string(++n), &child);
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(IsWindow(remote));
    const std::filesystem::path socket = socketOf(child);
    ASSERT_FALSE(socket.empty()) << GetProcessId(child);
    ASSERT_TRUE(TerminateProcess(child, 9));
    ASSERT_EQ(exitCodeOf(child), 9u);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "no exit handler ran";
    k.findDead(remote);
    EXPECT_FALSE(std::filesystem::exists(socket)) << socket;
    EXPECT_FALSE(IsWindow(remote));
  }
  ASSERT_NE(otherWindow, nullptr);
  SendMessageW(otherWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(exitCodeOf(other), 0u);
}

}  // namespace
