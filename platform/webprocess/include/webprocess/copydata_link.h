// WM_COPYDATA between processes, for the web-render host and the WebProcess stand-in.
//
// A window that takes WM_COPYDATA from other processes listens on an abstract Unix socket named
// from its handle value and the user id, so a peer needs only the number on its command line.
// Each WM_COPYDATA is one datagram (SOCK_SEQPACKET): a send frame {sender window, dwData, cbData,
// bytes}, answered by an ack frame once the receiver's handler has returned. A sender waits for
// its ack while handling the send frames that reach it meanwhile, as a thread blocked in
// SendMessage does: both sides may send from inside their handlers.
//
// The process helpers start a program by argument vector (no shell) and wait for its end with a
// bound.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qev::webprocess {

constexpr std::size_t kMaxCopyData = 64 * 1024;

struct CopyDataFrame {
  bool ack = false;
  std::uint64_t sender = 0;  // the sending window (wParam)
  std::int64_t dwData = 0;
  std::int64_t result = 0;  // ack frames: the handler's result
  std::vector<std::uint8_t> data;
};

// A window's value as other processes know it: handles of the Win32 stand-in are small numbers of
// one process, so the process id goes into the high 32 bits.
std::uint64_t crossProcessWindow(std::uint64_t localHandle);

// "\0qev-copydata-<uid>-<window>", with its length (abstract names are not NUL-terminated).
std::string socketName(std::uint64_t window);

// A listening socket for `window`, or -1 (errno set).
int listenAs(std::uint64_t window);
// A connected socket to `window`'s listener, or -1.
int connectTo(std::uint64_t window);
// The process id at the other end of a connected socket, or -1.
pid_t peerProcess(int fd);

enum class ReadResult { kFrame, kNothing, kClosed, kBad };
// Reads one frame; kNothing when a non-blocking socket has none waiting, kBad for a datagram that
// is not a well-formed frame (it is consumed).
ReadResult readFrame(int fd, CopyDataFrame* out);
bool writeFrame(int fd, const CopyDataFrame& frame);

// Handles one send frame that arrived; returns the result to acknowledge it with.
using CopyDataHandler = std::function<std::int64_t(const CopyDataFrame&)>;

enum class SendResult { kAcked, kClosed, kTimedOut };
// Sends and waits at most `timeoutMs` for the ack, handling send frames meanwhile.
SendResult sendAndServe(int fd, std::uint64_t sender, std::int64_t dwData, const void* data, std::size_t size,
                        const CopyDataHandler& handler, int timeoutMs, std::int64_t* result = nullptr);
// Handles every send frame waiting on a non-blocking socket; false once the peer has closed.
bool serveWaiting(int fd, const CopyDataHandler& handler);

// Starts `argv[0]` with `argv` (no shell, the caller's environment); the child's pid or -1.
pid_t spawnProgram(const std::vector<std::string>& argv);
// Waits at most `timeoutMs` for `pid` to end and reaps it; false when it still runs.
bool waitForExit(pid_t pid, int timeoutMs);
// Ends `pid` (SIGKILL) and reaps it.
void killAndReap(pid_t pid);

}  // namespace qev::webprocess
