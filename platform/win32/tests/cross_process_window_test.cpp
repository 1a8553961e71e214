// Windows of another process: unique handles, sends that run on the owner's window thread, the
// copy-data record carried byte for byte, and a gone process's window.
#include "support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class CrossProcessWindow : public Win32Test {};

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
  const std::string sock = std::to_string(GetProcessId(child)) + ".sock";
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path socket;
  for (std::filesystem::path folder : {std::filesystem::path(runtime ? runtime : "") / "qev-win32",
                                       std::filesystem::path("/tmp/qev-win32-" + std::to_string(::getuid()))})
    if (std::filesystem::exists(folder / sock)) socket = folder / sock;
  ASSERT_FALSE(socket.empty()) << sock;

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

}  // namespace
