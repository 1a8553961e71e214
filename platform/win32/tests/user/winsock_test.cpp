// The socket watch (WSAAsyncSelect over epoll) on loopback, and the Winsock calls Linux lacks.
#include "recorder.h"

#include "win32/process.h"
#include "win32/winsock.h"
#include "win32/winsock_test.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

namespace qev::win32::testing {
namespace {

using namespace std::chrono_literals;

constexpr UINT kSocketMsg = 1057;

struct Note {
  long event;
  int error;
  bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n) { return os << "{" << n.event << "," << n.error << "}"; }

// A message-only window that collects socket notes and lets a test act on each one.
class SocketWindow {
 public:
  SocketWindow() {
    static bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = L"QevSocketWindow";
      RegisterClassW(&wc);
      return true;
    }();
    (void)registered;
    hwnd_ = CreateWindowExW(0, L"QevSocketWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
  }
  ~SocketWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }

  std::function<void(SOCKET, long)> onNote;
  std::vector<Note> notes;

  // Pumps (real clock) until `count` notes arrived or the time is up, then `settle` more.
  void PumpFor(std::size_t count, std::chrono::milliseconds settle = 100ms) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (notes.size() < count && std::chrono::steady_clock::now() < until) PumpOnce(20ms);
    EXPECT_GE(notes.size(), count) << "fewer notifications than awaited came";
    auto quiet = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < quiet) PumpOnce(10ms);
  }

 private:
  static void PumpOnce(std::chrono::milliseconds wait) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait.count()), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    auto* self = reinterpret_cast<SocketWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (m == kSocketMsg && self != nullptr) {
      self->notes.push_back({WSAGETSELECTEVENT(l), WSAGETSELECTERROR(l)});
      if (self->onNote) self->onNote(static_cast<SOCKET>(w), WSAGETSELECTEVENT(l));
      return 0;
    }
    return DefWindowProcW(h, m, w, l);
  }

  HWND hwnd_ = nullptr;
};

SOCKET Listener(sockaddr_in* addr) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, 16);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *addr = a;
  return s;
}

class SocketWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener_ = Listener(&addr_);
  }
  void TearDown() override {
    if (client_ != INVALID_SOCKET) closesocket(client_);
    if (peer_ != INVALID_SOCKET) close(peer_);
    close(listener_);
    WSACleanup();
  }
  // A client registered before connect(), connected, with its server side accepted.
  void Connect(long events) {
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(WSAAsyncSelect(client_, win_.hwnd(), kSocketMsg, events), 0);
    int r = connect(client_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_);
    if (r != 0) {
      ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    peer_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
  }
  SocketWindow win_;
  sockaddr_in addr_{};
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;
  int peer_ = -1;
};

TEST_F(SocketWatchTest, ConnectGivesFdConnectThenOneFdWrite) {
  Connect(FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
  win_.PumpFor(2, 200ms);
  EXPECT_EQ(win_.notes, (std::vector<Note>{{FD_CONNECT, 0}, {FD_WRITE, 0}}));
}

// A connect that completes while the watch looks at the socket it registered fresh (which reads
// as hung up) is a connect, not a close: many quick loopback connects, none heard as closed.
TEST_F(SocketWatchTest, AQuickConnectIsNeverHeardAsAClose) {
  for (int i = 0; i < 3000; ++i) {
    SocketWindow win;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(WSAAsyncSelect(s, win.hwnd(), kSocketMsg, FD_CONNECT | FD_WRITE | FD_CLOSE), 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) != 0) {
      ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    const int peer = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // FD_CONNECT, FD_WRITE and a false FD_CLOSE would be posted together.
    win.PumpFor(2, 0ms);
    ASSERT_EQ(win.notes, (std::vector<Note>{{FD_CONNECT, 0}, {FD_WRITE, 0}})) << "connect " << i;
    closesocket(s);
    close(peer);
  }
}

TEST_F(SocketWatchTest, DataGivesFdReadAndNothingMoreOnceRead) {
  Connect(FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
  std::string got;
  win_.onNote = [&](SOCKET s, long ev) {
    if (ev != FD_READ) return;
    char buf[64];
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  };
  win_.PumpFor(2);
  ASSERT_EQ(send(peer_, "hello", 5, 0), 5);
  win_.PumpFor(3, 150ms);
  EXPECT_EQ(got, "hello");
  EXPECT_EQ(win_.notes, (std::vector<Note>{{FD_CONNECT, 0}, {FD_WRITE, 0}, {FD_READ, 0}}));
}

TEST_F(SocketWatchTest, ReadingPartOfTheDataBringsAnotherFdReadUntilAllIsRead) {
  Connect(FD_READ | FD_CLOSE);
  std::size_t total = 0;
  int reads = 0;
  win_.onNote = [&](SOCKET s, long ev) {
    if (ev != FD_READ) return;
    ++reads;
    char buf[1000];
    ssize_t n = recv(s, buf, sizeof buf, 0);  // one read per note, as the framework does
    if (n > 0) total += static_cast<std::size_t>(n);
  };
  std::string data(20000, 'x');
  ASSERT_EQ(send(peer_, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  auto until = std::chrono::steady_clock::now() + 10s;
  while (total < data.size() && std::chrono::steady_clock::now() < until) win_.PumpFor(win_.notes.size() + 1, 0ms);
  win_.PumpFor(0, 100ms);
  EXPECT_EQ(total, data.size());
  EXPECT_GE(reads, 20);
  EXPECT_LE(reads, 22);  // at most a spare note that finds nothing left
}

TEST_F(SocketWatchTest, UnreadDataIsAnnouncedOnce) {
  Connect(FD_READ | FD_CLOSE);
  ASSERT_EQ(send(peer_, "abc", 3, 0), 3);
  win_.PumpFor(1, 200ms);
  EXPECT_EQ(win_.notes, (std::vector<Note>{{FD_READ, 0}}));
}

// Waits until a socket note is queued for the window, without retrieving it.
bool AwaitQueuedNote(HWND hwnd) {
  MSG queued{};
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!PeekMessageW(&queued, hwnd, kSocketMsg, kSocketMsg, PM_NOREMOVE) &&
         std::chrono::steady_clock::now() < until)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  return queued.message == kSocketMsg;
}

struct CloseCase {
  const char* name;
  bool readOnNote;
  // The socket shut its sending side first, and the peer's FIN comes after the data was announced:
  // the kernel then counts the FIN on a connection that reads as closed, not as closing.
  bool sendingShutFirst;
};

class PeerCloseTest : public SocketWatchTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(PeerCloseTest, PeerCloseWithUnreadDataGivesFdReadThenFdClose) {
  Connect(FD_READ | FD_CLOSE);
  if (GetParam().readOnNote)
    win_.onNote = [](SOCKET s, long ev) {
      char buf[64];
      if (ev == FD_READ) (void)recv(s, buf, sizeof buf, 0);
    };
  if (GetParam().sendingShutFirst) {
    ASSERT_EQ(shutdown(client_, SD_SEND), 0);
    char c;
    ASSERT_EQ(recv(peer_, &c, 1, 0), 0) << "the peer did not hear the end of the stream";
  }
  ASSERT_EQ(send(peer_, "bye", 3, 0), 3);
  if (GetParam().sendingShutFirst) {
    ASSERT_TRUE(AwaitQueuedNote(win_.hwnd())) << "the data was not announced";
  }
  close(peer_);
  peer_ = -1;
  win_.PumpFor(2, 150ms);
  EXPECT_EQ(win_.notes, (std::vector<Note>{{FD_READ, 0}, {FD_CLOSE, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Table, PeerCloseTest,
                         ::testing::Values(CloseCase{"ReaderReads", true, false},
                                           CloseCase{"ReaderLeavesIt", false, false},
                                           CloseCase{"SendingShutReaderReads", true, true},
                                           CloseCase{"SendingShutReaderLeavesIt", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The kernel takes a TCP socket's state before its counters, so a read of them that a segment lands
// in counts the segment while the state still reads as before. Wherever the peer's FIN, or more
// data, lands among the counter reads the watch makes until the reader has handled the announce
// (each read in turn, until one lands past the last), the unread data is announced once, and the
// FIN as the close.
struct LandingCase {
  const char* name;
  bool fin;  // the peer's FIN lands, else four more bytes
};

class CounterReadLandingTest : public SocketWatchTest, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(CounterReadLandingTest, UnreadDataIsAnnouncedOnceWhereverTheSegmentLands) {
  const bool fin = GetParam().fin;
  const auto owner = std::this_thread::get_id();
  for (int at = 1;; ++at) {
    SCOPED_TRACE(::testing::Message() << "landing in counter read " << at);
    ASSERT_LE(at, 64) << "the watch never stops reading the counters";
    SocketWindow win;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // More data is news once the announce is posted, rightly announced again: it lands only in the
    // watch's reads before that, which a socket registered once connected makes all on the one edge
    // the first data brings (one registered before connect may read again on a later edge, after
    // the post). The FIN may land anywhere: that socket is registered before connect, as above.
    if (fin) {
      ASSERT_EQ(WSAAsyncSelect(s, win.hwnd(), kSocketMsg, FD_READ | FD_CLOSE), 0);
    }
    if (connect(s, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) != 0) {
      ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    int peer = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    if (!fin) {
      ASSERT_EQ(WSAAsyncSelect(s, win.hwnd(), kSocketMsg, FD_READ | FD_CLOSE), 0);
    }
    // Used by the hook only, under the watch's lock, and read here once it is unset.
    int reads = 0;
    bool landed = false;
    bool arrived = false;
    winsock::setCounterReadHook([&](SOCKET fd) {
      if (fd != s || landed) return;
      // Nor in those of the owner, made once it retrieved the announce.
      if (!fin && std::this_thread::get_id() == owner) return;
      if (++reads != at) return;
      landed = true;
      auto until = std::chrono::steady_clock::now() + 10s;
      if (fin) {
        close(peer);
        peer = -1;
        pollfd p{fd, POLLRDHUP, 0};
        while (!arrived && poll(&p, 1, 10000) > 0) arrived = (p.revents & POLLRDHUP) != 0;
      } else {
        send(peer, "more", 4, 0);
        for (int n = 0; !arrived && std::chrono::steady_clock::now() < until; std::this_thread::yield())
          arrived = ioctl(fd, FIONREAD, &n) == 0 && n == 7;
      }
    });
    struct Unhook {
      ~Unhook() { winsock::setCounterReadHook({}); }
    } unhook;  // also when an assertion ends the test early
    ASSERT_EQ(send(peer, "bye", 3, 0), 3);
    win.PumpFor(1, 0ms);  // the announce, retrieved and handled
    winsock::setCounterReadHook({});
    const bool wasLanded = landed;
    EXPECT_EQ(arrived, wasLanded) << "what landed did not arrive";
    if (fin && !wasLanded) {
      close(peer);
      peer = -1;
    }
    win.PumpFor(fin ? 2 : 1, 150ms);
    EXPECT_EQ(win.notes, fin ? (std::vector<Note>{{FD_READ, 0}, {FD_CLOSE, 0}}) : (std::vector<Note>{{FD_READ, 0}}));
    closesocket(s);
    if (peer >= 0) close(peer);
    if (!wasLanded) break;  // past the last counter read before the announce was handled
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CounterReadLandingTest,
                         ::testing::Values(LandingCase{"PeerFin", true}, LandingCase{"MoreData", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketWatchTest, ResetGivesFdCloseWithConnReset) {
  Connect(FD_READ | FD_CLOSE);
  linger lg{1, 0};
  setsockopt(peer_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(peer_);
  peer_ = -1;
  win_.PumpFor(1);
  ASSERT_EQ(win_.notes.size(), 1u);
  EXPECT_EQ(win_.notes[0], (Note{FD_CLOSE, WSAECONNRESET}));
}

// A reset ends the input as a FIN does, but without the sequence number a FIN takes: data announced
// before it and left unread is not announced again.
TEST_F(SocketWatchTest, ResetAfterUnreadDataGivesNoSecondFdRead) {
  Connect(FD_READ | FD_CLOSE);
  ASSERT_EQ(send(peer_, "abc", 3, 0), 3);
  ASSERT_TRUE(AwaitQueuedNote(win_.hwnd())) << "the data was not announced";
  linger lg{1, 0};
  setsockopt(peer_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(peer_);
  peer_ = -1;
  win_.PumpFor(2, 150ms);
  EXPECT_EQ(win_.notes, (std::vector<Note>{{FD_READ, 0}, {FD_CLOSE, WSAECONNRESET}}));
}

TEST_F(SocketWatchTest, RefusedConnectGivesFdConnectWithTheErrorAndNoFdWrite) {
  close(listener_);
  listener_ = socket(AF_INET, SOCK_STREAM, 0);  // the port is closed now
  client_ = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(WSAAsyncSelect(client_, win_.hwnd(), kSocketMsg, FD_CONNECT | FD_WRITE | FD_CLOSE), 0);
  connect(client_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_);
  win_.PumpFor(1, 150ms);
  EXPECT_EQ(win_.notes, (std::vector<Note>{{FD_CONNECT, WSAECONNREFUSED}}));
}

TEST_F(SocketWatchTest, FdWriteComesBackOnlyAfterASendMetWouldBlock) {
  Connect(FD_CONNECT | FD_WRITE);
  win_.PumpFor(2);
  ASSERT_EQ(win_.notes.size(), 2u);
  // Sending with room left announces nothing.
  ASSERT_EQ(send(client_, "x", 1, 0), 1);
  win_.PumpFor(2, 100ms);
  EXPECT_EQ(win_.notes.size(), 2u) << ::testing::PrintToString(win_.notes);
  // Fill the buffer as a Windows sender does: send until "would block", and again on each FD_WRITE,
  // until no FD_WRITE comes because the peer reads nothing.
  std::string chunk(65536, 'y');
  std::size_t sent = 1;
  auto fill = [&] {
    for (;;) {
      ssize_t n = send(client_, chunk.data(), chunk.size(), 0);
      if (n < 0) break;
      sent += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  };
  fill();
  for (int round = 0; round < 100; ++round) {
    std::size_t before = win_.notes.size();
    win_.PumpFor(before, 100ms);
    if (win_.notes.size() == before) break;
    fill();
  }
  std::size_t stuck = win_.notes.size();
  std::vector<char> sink(1 << 20);
  std::size_t drained = 0;
  while (drained < sent) {
    ssize_t n = recv(peer_, sink.data(), sink.size(), 0);
    ASSERT_GT(n, 0);
    drained += static_cast<std::size_t>(n);
  }
  win_.PumpFor(stuck + 1, 100ms);
  ASSERT_GT(win_.notes.size(), stuck);
  EXPECT_EQ(win_.notes.back(), (Note{FD_WRITE, 0}));
  for (std::size_t i = 1; i < win_.notes.size(); ++i) EXPECT_EQ(win_.notes[i].event, FD_WRITE);
}

TEST_F(SocketWatchTest, ListenerGetsFdAcceptForEachWaitingConnection) {
  ASSERT_EQ(WSAAsyncSelect(listener_, win_.hwnd(), kSocketMsg, FD_ACCEPT), 0);
  std::vector<SOCKET> accepted;
  win_.onNote = [&](SOCKET s, long ev) {
    if (ev != FD_ACCEPT) return;
    SOCKET a = accept(s, nullptr, nullptr);  // one per note
    if (a >= 0) accepted.push_back(a);
  };
  SOCKET c1 = socket(AF_INET, SOCK_STREAM, 0), c2 = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(c1, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_), 0);
  ASSERT_EQ(connect(c2, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_), 0);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (accepted.size() < 2 && std::chrono::steady_clock::now() < until) win_.PumpFor(win_.notes.size() + 1, 0ms);
  EXPECT_EQ(accepted.size(), 2u);
  for (SOCKET a : accepted) close(a);
  close(c1);
  close(c2);
  WSAAsyncSelect(listener_, win_.hwnd(), 0, 0);
}

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A socket registered for read and write must not make the watch or the pump spin while idle.
TEST_F(SocketWatchTest, IdleSocketRegisteredForReadAndWriteUsesNoCpu) {
  Connect(FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
  win_.PumpFor(2, 50ms);
  ASSERT_EQ(win_.notes.size(), 2u);
  // Pump in GetMessage on this thread for a while; a quit from a helper ends it.
  std::thread stopper;
  DWORD me = GetCurrentThreadId();
  double before = ProcessCpuMs();
  auto start = std::chrono::steady_clock::now();
  stopper = std::thread([me] {
    std::this_thread::sleep_for(500ms);
    PostThreadMessageW(me, WM_QUIT, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  stopper.join();
  double cpu = ProcessCpuMs() - before;
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("idle_cpu_ms", std::to_string(cpu));
  RecordProperty("idle_wall_ms", std::to_string(wall));
  EXPECT_LT(cpu, 0.2 * wall) << "cpu " << cpu << " ms over " << wall << " ms";
  EXPECT_EQ(win_.notes.size(), 2u);
}

// Registering a connected socket for FD_WRITE (as a transport moved to another thread does) gives
// one FD_WRITE when it can send, whatever it sent before; a full buffer defers it until space returns.
TEST_F(SocketWatchTest, RegisteringAConnectedSocketGivesOneFdWriteWhenItCanSend) {
  enum class Before { AcceptedSentNothing, SentAndAcknowledged, BufferFull };
  for (Before before : {Before::AcceptedSentNothing, Before::SentAndAcknowledged, Before::BufferFull}) {
    SCOPED_TRACE(static_cast<int>(before));
    SocketWindow win;
    int client = socket(AF_INET, SOCK_STREAM, 0);
    if (before == Before::BufferFull) {
      int small = 4096;
      setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // the accepted side inherits it
    }
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_), 0);
    int accepted = accept(listener_, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    int watched = before == Before::AcceptedSentNothing ? accepted : client;
    int reader = watched == client ? accepted : client;
    std::size_t sent = 0;
    if (before == Before::SentAndAcknowledged) {
      ASSERT_EQ(send(client, "abc", 3, 0), 3);
      char buf[8];
      ASSERT_EQ(recv(accepted, buf, sizeof buf, 0), 3);
      tcp_info info{};
      for (int i = 0; i < 500; ++i) {  // wait for the acknowledgement
        socklen_t len = sizeof info;
        getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &len);
        if (info.tcpi_unacked == 0) break;
        std::this_thread::sleep_for(2ms);
      }
    } else if (before == Before::BufferFull) {
      fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
      std::string chunk(65536, 'z');
      // Fill until the peer's window is shut too: writable space must not come back by itself.
      for (int i = 0; i < 200; ++i) {
        for (;;) {
          ssize_t n = send(client, chunk.data(), chunk.size(), 0);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        std::this_thread::sleep_for(50ms);
        pollfd p{client, POLLOUT, 0};
        if (poll(&p, 1, 0) != 0) continue;
        std::this_thread::sleep_for(100ms);
        if (poll(&p, 1, 0) == 0) break;
      }
    }
    ASSERT_EQ(WSAAsyncSelect(watched, win.hwnd(), kSocketMsg, FD_READ | FD_WRITE | FD_CLOSE), 0);
    if (before == Before::BufferFull) {
      // No note may come while the buffer stays full: pump a quiet spell, without first waiting
      // the ten seconds PumpFor gives a note that is due.
      win.PumpFor(0, 500ms);
      EXPECT_TRUE(win.notes.empty()) << ::testing::PrintToString(win.notes);
      std::vector<char> sink(1 << 20);
      std::size_t drained = 0;
      while (drained < sent) {
        ssize_t n = recv(reader, sink.data(), sink.size(), 0);
        ASSERT_GT(n, 0);
        drained += static_cast<std::size_t>(n);
      }
    }
    win.PumpFor(1, 150ms);
    EXPECT_EQ(win.notes, (std::vector<Note>{{FD_WRITE, 0}}));
    closesocket(watched);
    close(reader);
  }
}

// An ICMP port-unreachable on a datagram socket is announced as FD_READ (the reader takes the
// error) and never ends the watch: a second one is announced again, and no FD_CLOSE comes.
TEST(WinsockDatagramTest, ErrorsAreAnnouncedAsFdReadAndTheWatchGoesOn) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family);
    SocketWindow win;
    sockaddr_storage closed{};
    socklen_t len = 0;
    int probe = socket(family, SOCK_DGRAM, 0);
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&closed);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&closed);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    // A port that was bound and then closed: nobody listens there.
    if (bind(probe, reinterpret_cast<sockaddr*>(&closed), len) != 0) {
      close(probe);
      GTEST_SKIP() << "no loopback for this family";
    }
    getsockname(probe, reinterpret_cast<sockaddr*>(&closed), &len);
    close(probe);
    SOCKET s = socket(family, SOCK_DGRAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&closed), len), 0);
    ASSERT_EQ(WSAAsyncSelect(s, win.hwnd(), kSocketMsg, FD_READ | FD_CLOSE), 0);
    for (int round = 1; round <= 2; ++round) {
      ASSERT_EQ(send(s, "x", 1, 0), 1);
      win.PumpFor(static_cast<std::size_t>(round), 100ms);
      ASSERT_EQ(win.notes.size(), static_cast<std::size_t>(round)) << ::testing::PrintToString(win.notes);
      EXPECT_EQ(win.notes.back(), (Note{FD_READ, 0}));
      char c;
      EXPECT_EQ(recv(s, &c, 1, 0), -1);
      EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    }
    closesocket(s);
  }
}

TEST(WinsockTest, KeepaliveValuesAndVersion) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  tcp_keepalive ka{1, 30000, 1000};
  DWORD ret = 99;
  ASSERT_EQ(WSAIoctl(s, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &ret, nullptr, nullptr), 0);
  int v = 0;
  socklen_t len = sizeof v;
  getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &v, &len);
  EXPECT_EQ(v, 1);
  getsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &v, &len);
  EXPECT_EQ(v, 30);
  getsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &v, &len);
  EXPECT_EQ(v, 1);
  ka.onoff = 0;
  ASSERT_EQ(WSAIoctl(s, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &ret, nullptr, nullptr), 0);
  getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &v, &len);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(WSAIoctl(s, 0x12345678, &ka, sizeof ka, nullptr, 0, &ret, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  close(s);
  OSVERSIONINFOA vi{};
  EXPECT_FALSE(GetVersionExA(&vi));
  vi.dwOSVersionInfoSize = sizeof vi;
  ASSERT_EQ(sizeof vi, 148u);
  ASSERT_TRUE(GetVersionExA(&vi));
  EXPECT_EQ(vi.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(vi.dwMajorVersion, 10u);
}

// A reader that takes what was announced while as much again arrives still hears of the new data
// (the socket looks the same by its size alone), for streams and for datagrams.
TEST_F(SocketWatchTest, DataArrivingAsTheReaderTakesTheSameAmountIsAnnounced) {
  Connect(FD_READ | FD_CLOSE);
  int reads = 0;
  win_.onNote = [&](SOCKET s, long ev) {
    if (ev != FD_READ) return;
    char buf[16];
    if (recv(s, buf, sizeof buf, 0) == 5 && ++reads == 1) send(peer_, "67890", 5, 0);
  };
  ASSERT_EQ(send(peer_, "12345", 5, 0), 5);
  win_.PumpFor(2, 150ms);
  EXPECT_EQ(reads, 2);

  SocketWindow dwin;
  int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(rx, reinterpret_cast<sockaddr*>(&a), len);
  getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(WSAAsyncSelect(rx, dwin.hwnd(), kSocketMsg, FD_READ), 0);
  int datagrams = 0;
  dwin.onNote = [&](SOCKET s, long ev) {
    if (ev != FD_READ) return;
    char buf[16];
    // One datagram per note, as a Windows reader takes them.
    if (recv(s, buf, sizeof buf, 0) == 4 && ++datagrams == 1)
      sendto(tx, "same", 4, 0, reinterpret_cast<sockaddr*>(&a), len);
  };
  sendto(tx, "same", 4, 0, reinterpret_cast<sockaddr*>(&a), len);
  dwin.PumpFor(2, 150ms);
  EXPECT_EQ(datagrams, 2);
  closesocket(rx);
  close(tx);
}

// A connection arriving while the owner accepts the one announced leaves the queue as long as it
// was; it is announced all the same.
TEST_F(SocketWatchTest, ConnectionArrivingAsTheOwnerAcceptsIsAnnounced) {
  ASSERT_EQ(WSAAsyncSelect(listener_, win_.hwnd(), kSocketMsg, FD_ACCEPT), 0);
  std::vector<SOCKET> accepted;
  SOCKET c2 = INVALID_SOCKET;
  win_.onNote = [&](SOCKET s, long ev) {
    if (ev != FD_ACCEPT) return;
    SOCKET a = accept(s, nullptr, nullptr);
    if (a >= 0) accepted.push_back(a);
    if (accepted.size() == 1 && c2 == INVALID_SOCKET) {
      c2 = socket(AF_INET, SOCK_STREAM, 0);
      connect(c2, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_);
      // Let the watch see the arrival while this note is still being handled.
      std::this_thread::sleep_for(50ms);
    }
  };
  SOCKET c1 = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(c1, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_), 0);
  win_.PumpFor(2, 150ms);
  EXPECT_EQ(accepted.size(), 2u);
  for (SOCKET a : accepted) close(a);
  close(c1);
  if (c2 != INVALID_SOCKET) close(c2);
  WSAAsyncSelect(listener_, win_.hwnd(), 0, 0);
}

// A note queued for a socket that is then closed names the closed socket's number: that number is
// not handed to the next socket, so the note cannot pass for one of the new socket's.
TEST_F(SocketWatchTest, ANoteOfAClosedSocketNeverReachesTheNextSocket) {
  Connect(FD_CLOSE);
  close(peer_);
  peer_ = -1;
  MSG queued;
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!PeekMessageW(&queued, win_.hwnd(), kSocketMsg, kSocketMsg, PM_NOREMOVE) &&
         std::chrono::steady_clock::now() < until)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  ASSERT_EQ(queued.message, kSocketMsg) << "the peer's close was not announced";
  const SOCKET closed = client_;
  ASSERT_EQ(closesocket(closed), 0);
  client_ = INVALID_SOCKET;
  const SOCKET next = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(next, INVALID_SOCKET);
  EXPECT_NE(next, closed);
  ASSERT_EQ(WSAAsyncSelect(next, win_.hwnd(), kSocketMsg, FD_CLOSE | FD_READ), 0);
  std::vector<SOCKET> named;
  win_.onNote = [&](SOCKET s, long) { named.push_back(s); };
  win_.PumpFor(1);
  EXPECT_EQ(named, std::vector<SOCKET>{closed}) << "the queued note keeps the closed socket's number";
  // The closed number behaves as a closed handle.
  char c = 0;
  EXPECT_EQ(send(closed, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(closed), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(next), 0);
}

TEST(WinsockTest, WsaErrorsUseWindowsCodes) {
  struct Case {
    int err;
    int wsa;
  } cases[] = {{EAGAIN, WSAEWOULDBLOCK},    {EINPROGRESS, WSAEWOULDBLOCK}, {ECONNREFUSED, WSAECONNREFUSED},
               {ECONNRESET, WSAECONNRESET}, {ETIMEDOUT, WSAETIMEDOUT},     {EADDRINUSE, WSAEADDRINUSE},
               {ENOTSOCK, WSAENOTSOCK},     {ENOTCONN, WSAENOTCONN},       {0, 0}};
  for (auto& c : cases) {
    errno = c.err;
    EXPECT_EQ(WSAGetLastError(), c.wsa) << c.err;
  }
  WSASetLastError(WSAEDISCON);
  EXPECT_EQ(WSAGetLastError(), WSAEDISCON);
  EXPECT_EQ(closesocket(1 << 20), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  int fd = open("/dev/null", O_RDONLY);
  EXPECT_EQ(WSAAsyncSelect(fd, nullptr, kSocketMsg, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  close(fd);
}

TEST(WinsockTest, StartupCleanupAndIoctl) {
  WSADATA d;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
  EXPECT_EQ(d.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 1), &d), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSACleanup(), 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  unsigned long on = 1;
  ASSERT_EQ(ioctlsocket(sv[0], FIONBIO, &on), 0);
  EXPECT_TRUE(fcntl(sv[0], F_GETFL) & O_NONBLOCK);
  char c;
  EXPECT_EQ(recv(sv[0], &c, 1, 0), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_EQ(send(sv[1], "abcd", 4, 0), 4);
  unsigned long avail = 0;
  ASSERT_EQ(ioctlsocket(sv[0], FIONREAD, &avail), 0);
  EXPECT_EQ(avail, 4u);
  EXPECT_EQ(closesocket(sv[0]), 0);
  EXPECT_EQ(closesocket(sv[1]), 0);
}

}  // namespace
}  // namespace qev::win32::testing
