// What another of the user's processes sends to this process's window listener: a request record
// (a send or an IsWindow question) and, for WM_COPYDATA, the record's bytes. The bytes go through a
// connected socket to the listener's own reader. The request's window field is taken relative to a
// window of this process, so 0 names it whatever handle it got.
//
// Checked: a window procedure sees a copy-data record of exactly the bytes sent (no more are
// readable), never a system message that could carry a pointer, and only requests that arrived
// whole; the reply is the procedure's answer, or a refusal.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "../fuzz_temp_dir.h"
#include "win32/crossproc_test.h"

namespace {

struct Wire {  // the request record as it travels
  std::uint32_t magic, op;
  std::uint64_t hwnd;
  std::uint32_t msg, pad;
  std::uint64_t wParam;
  std::int64_t lParam;
  std::uint64_t dwData;
  std::uint32_t cbData, pad2;
};
static_assert(sizeof(Wire) == 56);

struct Reply {
  std::uint32_t ok, pad;
  std::int64_t result;
};

constexpr std::uint32_t kMagic = 0x51455657;
constexpr std::uint32_t kMaxCopyData = 64u << 20;

bool g_serving = false;
int g_calls = 0;
UINT g_msg = 0;
std::vector<char> g_seen;  // the copy-data bytes the procedure read
ULONG_PTR g_dwData = 0;
bool g_nullData = false;

LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!g_serving) return DefWindowProcW(h, msg, wp, lp);
  ++g_calls;
  g_msg = msg;
  if (msg < WM_USER && msg != WM_NULL && msg != WM_CLOSE && msg != WM_COPYDATA) std::abort();
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    g_dwData = cds->dwData;
    g_nullData = cds->lpData == nullptr;
    // Every byte the record claims is read, so a short copy shows.
    g_seen.assign(static_cast<const char*>(cds->lpData), static_cast<const char*>(cds->lpData) + cds->cbData);
    return 0x10000 + static_cast<LRESULT>(cds->cbData);
  }
  return static_cast<LRESULT>(static_cast<std::uint64_t>(wp) * 3 + static_cast<std::uint64_t>(lp));
}

HWND Window() {
  static HWND h = [] {
    // The user's window registry and sockets in a folder of this run's own.
    setenv("XDG_RUNTIME_DIR", qevfuzz::FreshDir("runtime").c_str(), 1);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = L"QevFuzzRequests";
    wc.lpfnWndProc = Proc;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, L"QevFuzzRequests", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const HWND own = Window();
  if (own == nullptr) std::abort();
  if (size > (64u << 10)) return 0;  // stays within the socket's buffer
  std::vector<char> bytes(data, data + size);
  Wire q{};
  const bool whole = size >= sizeof q;
  if (whole) {
    std::memcpy(&q, bytes.data(), sizeof q);
    q.hwnd ^= reinterpret_cast<std::uintptr_t>(own);
    std::memcpy(bytes.data(), &q, sizeof q);
  }

  int s[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s) != 0) std::abort();
  if (!bytes.empty() && ::send(s[0], bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::shutdown(s[0], SHUT_WR);
  g_serving = true;
  g_calls = 0;
  g_seen.clear();
  qev::win32::desktop::serveCrossProcessRequest(s[1]);
  g_serving = false;
  ::close(s[1]);
  char reply[sizeof(Reply) + 1];
  std::size_t got = 0;
  for (ssize_t r; (r = ::recv(s[0], reply + got, sizeof reply - got, 0)) > 0;) got += static_cast<std::size_t>(r);
  ::close(s[0]);

  const bool ours = whole && q.hwnd == reinterpret_cast<std::uintptr_t>(own);
  const bool refused = q.op == 1 && q.msg < WM_USER && q.msg != WM_COPYDATA && q.msg != WM_NULL && q.msg != WM_CLOSE;
  const bool arrived = whole && q.magic == kMagic && q.cbData <= kMaxCopyData &&
                       (refused || size - sizeof q >= q.cbData);
  if (!arrived) {
    if (g_calls != 0 || got != 0) std::abort();
    return 0;
  }
  if (got != sizeof(Reply)) std::abort();
  Reply r;
  std::memcpy(&r, reply, sizeof r);
  if (refused && (r.ok != 0 || g_calls != 0)) std::abort();
  if (!ours) return 0;
  if (q.op == 2 && r.ok != 1) std::abort();
  if (q.op != 1 || refused) {
    if (g_calls != 0) std::abort();
    return 0;
  }
  if (g_calls != 1 || g_msg != q.msg || r.ok != 1) std::abort();
  if (q.msg == WM_COPYDATA) {
    if (g_dwData != q.dwData || g_nullData != (q.cbData == 0) || g_seen.size() != q.cbData ||
        (q.cbData != 0 && std::memcmp(g_seen.data(), bytes.data() + sizeof q, q.cbData) != 0) ||
        r.result != 0x10000 + static_cast<std::int64_t>(q.cbData))
      std::abort();
  } else if (static_cast<std::uint64_t>(r.result) != q.wParam * 3 + static_cast<std::uint64_t>(q.lParam)) {
    std::abort();
  }
  return 0;
}
