// Windows of another user are out of reach: even with the user's socket opened to everyone, a
// request from a process of another uid is closed unanswered (SO_PEERCRED), and no procedure runs.
#include <windows.h>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

int g_calls = 0;

LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) return ++g_calls;
  return DefWindowProcW(h, m, w, l);
}

// A send request as it travels to the listener.
struct Wire {
  std::uint32_t magic, op;
  std::uint64_t hwnd;
  std::uint32_t msg, pad;
  std::uint64_t wParam;
  std::int64_t lParam;
  std::uint64_t dwData;
  std::uint32_t cbData, pad2;
};

TEST(CrossProcessUser, ARequestFromAnotherUidIsClosedUnanswered) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  char tmpl[] = "/tmp/qev_uid_XXXXXX";
  const fs::path runtime = ::mkdtemp(tmpl);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);  // before this process's first window
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = L"QevUidTarget";
  wc.lpfnWndProc = CountingProc;
  RegisterClassExW(&wc);
  const HWND target = CreateWindowExW(0, L"QevUidTarget", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  const fs::path socket = runtime / "qev-win32" / (std::to_string(::getpid()) + ".sock");
  ASSERT_TRUE(fs::exists(socket));
  // Everyone may reach the socket now: only the uid check stands.
  ::chmod(runtime.c_str(), 0711);
  ::chmod((runtime / "qev-win32").c_str(), 0711);
  ::chmod(socket.c_str(), 0666);

  Wire q{};
  q.magic = 0x51455657;
  q.op = 1;
  q.hwnd = reinterpret_cast<std::uintptr_t>(target);
  q.msg = WM_USER + 1;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(socket.string().size(), sizeof a.sun_path);
  std::strcpy(a.sun_path, socket.c_str());
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls here: this process has threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(4);
    timeval bound{60, 0};  // a hang if the request were served: this thread does not pump
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    // The server may have closed the connection already (it checks the peer on accepting): a send
    // into a closed socket fails with EPIPE, not a signal, and counts as closed unanswered.
    if (::send(s, &q, sizeof q, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof q))
      ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 5);
    char reply[16];
    const ssize_t r = ::read(s, reply, sizeof reply);
    // Closed unread: end of file, or a reset for the request left in the socket.
    ::_exit(r == 0 || (r < 0 && errno == ECONNRESET) ? 0 : r > 0 ? 6 : 7);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3/4: could not reach the socket as the other user, 6: answered, 7: no end";
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(g_calls, 0);
  DestroyWindow(target);
  fs::remove_all(runtime);
}

}  // namespace
