// Windows of another user are out of reach: even with the user's socket opened to everyone, a
// request from a process of another uid is closed unanswered (SO_PEERCRED), and no procedure runs.
#include "support.h"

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
#include <utility>
#include <vector>

#include "qev/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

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

class CrossProcessUser : public Win32Test {};

// Lets every user pass through the folders above `path` that are ours and closed to others (a
// private temporary folder that holds the test's), until it goes.
class Traversable {
 public:
  explicit Traversable(const fs::path& path) {
    for (fs::path dir = path.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
      struct stat st {};
      if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & S_IXOTH) != 0) break;
      if (::chmod(dir.c_str(), (st.st_mode & 07777) | S_IXOTH) != 0) break;
      opened_.emplace_back(dir, st.st_mode & 07777);
    }
  }
  ~Traversable() {
    for (const auto& [dir, mode] : opened_) ::chmod(dir.c_str(), mode);
  }
  Traversable(const Traversable&) = delete;
  Traversable& operator=(const Traversable&) = delete;

 private:
  std::vector<std::pair<fs::path, mode_t>> opened_;
};

// The window lives in a helper whose runtime folder is the test's own (a process chooses its
// folder once, at its first window), so that the test may open that folder to everyone.
TEST_F(CrossProcessUser, ARequestFromAnotherUidIsClosedUnanswered) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  const qev::testsupport::TempFolder runtime("qev-uid-");
  const std::string name = ns_ + "-uid";
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str());
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  HANDLE ready = readySemaphore(name);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, (name + "_done").c_str());
  ASSERT_NE(done, nullptr);
  HANDLE helper = startHelper("counting-window " + name, {"XDG_RUNTIME_DIR=" + runtime.path().string()});
  ASSERT_NE(helper, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  const std::uint64_t target = std::strtoull(view, nullptr, 10);
  ASSERT_NE(target, 0u);
  const fs::path socket = runtime.path() / "qev-win32" / (std::to_string(GetProcessId(helper)) + ".sock");
  ASSERT_TRUE(fs::exists(socket));
  // Everyone may reach the socket now: only the uid check stands.
  const Traversable above(runtime.path());
  ::chmod(runtime.path().c_str(), 0711);
  ::chmod((runtime.path() / "qev-win32").c_str(), 0711);
  ::chmod(socket.c_str(), 0666);

  Wire q{};
  q.magic = 0x51455657;
  q.op = 1;
  q.hwnd = target;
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
    timeval bound{60, 0};  // a hang if the request were taken and never answered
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
  // The helper handles what reached its window and tells how many calls its procedure got.
  ASSERT_TRUE(SetEvent(done));
  EXPECT_EQ(exitCodeOf(helper), 0u) << "calls of the window procedure (200: the helper could not start)";
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(ready);
  CloseHandle(done);
}

}  // namespace
