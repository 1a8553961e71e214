#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "rtreactorwin32message.h"
#include "rttesthelpers.h"
#include "rtwinsock.h"

namespace {
// A connected loopback TCP pair.
struct SocketPair {
  SocketPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(listener, 1);
    socklen_t len = sizeof(addr);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    a = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    b = ::accept(listener, nullptr, nullptr);
    ::close(listener);
  }
  ~SocketPair() {
    if (a >= 0) ::closesocket(a);
    if (b >= 0) ::close(b);
  }
  int a = -1;
  int b = -1;
};

class Handler : public IRtEventHandler {
 public:
  explicit Handler(int aFd) : m_Fd(aFd) {}
  RT_HANDLE GetHandle() const override { return m_Fd; }
  int OnInput(RT_HANDLE) override {
    unsigned long pending = 0;
    ::ioctlsocket(m_Fd, FIONREAD, &pending);
    Record("in:" + std::to_string(pending));
    return m_nInputResult;
  }
  int OnOutput(RT_HANDLE) override {
    Record("out");
    return 0;
  }
  int OnClose(RT_HANDLE, MASK aMask) override {
    Record("close:" + RtGetMaskText(aMask));
    return 0;
  }
  void Record(const std::string& aWhat) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Events.push_back(aWhat);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Events;
  }
  bool Has(const std::string& aWhat) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& e : m_Events)
      if (e == aWhat) return true;
    return false;
  }
  int m_Fd;
  int m_nInputResult = 0;
  std::mutex m_Mutex;
  std::vector<std::string> m_Events;
};

class ReactorTest : public ::testing::Test {
 protected:
  CRtThread* Net() { return CRtThreadManager::Instance()->GetDefaultNetworkThread(); }
  IRtReactor* Reactor() { return Net()->GetReactor(); }
  RtResult OnNet(std::function<RtResult()> aFunc) {
    RtResult rv = RT_ERROR_FAILURE;
    RunOn(Net(), [&] { rv = aFunc(); });
    return rv;
  }
};
}  // namespace

TEST(MaskText, NamesInTableOrder) {
  EXPECT_EQ(RtGetMaskText(IRtEventHandler::WRITE_MASK | IRtEventHandler::READ_MASK),
            "READ_MASK WRITE_MASK ");
  EXPECT_EQ(RtGetMaskText(IRtEventHandler::CLOSE_MASK), "CLOSE_MASK ");
  EXPECT_EQ(RtGetMaskText(0), "");
}

TEST_F(ReactorTest, RegisterAndRemoveMaskTable) {
  SocketPair pair;
  Handler h(pair.a);
  LogCapture log;
  EXPECT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK); }), RT_OK);
  EXPECT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK); }), RT_OK);
  EXPECT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&h, IRtEventHandler::WRITE_MASK); }),
            RT_ERROR_FOUND);
  EXPECT_EQ(OnNet([&] {
              return Reactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK | IRtEventHandler::WRITE_MASK);
            }),
            RT_ERROR_FOUND);
  EXPECT_EQ(OnNet([&] { return Reactor()->RemoveHandler(&h, IRtEventHandler::WRITE_MASK); }),
            RT_ERROR_FOUND);
  EXPECT_EQ(OnNet([&] { return Reactor()->RemoveHandler(&h, IRtEventHandler::WRITE_MASK); }), RT_OK);
  EXPECT_EQ(log.Count("mask is equal"), 1);
  EXPECT_EQ(OnNet([&] { return Reactor()->RemoveHandler(&h, IRtEventHandler::READ_MASK); }), RT_OK);
  // While the write mask was on, the socket's first FD_WRITE may have been delivered; nothing may
  // arrive once the handler is gone.
  const size_t deliveredWhileRegistered = h.Events().size();
  EXPECT_EQ(OnNet([&] { return Reactor()->RemoveHandler(&h, IRtEventHandler::READ_MASK); }),
            RT_ERROR_NOT_FOUND);
  EXPECT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&h, IRtEventHandler::SHOULD_CALL); }),
            RT_ERROR_INVALID_ARG);
  EXPECT_EQ(OnNet([&] { return Reactor()->RegisterHandler(nullptr, IRtEventHandler::READ_MASK); }),
            RT_ERROR_INVALID_ARG);
  // Removed without OnClose, and nothing is delivered any more. A second socket, still registered,
  // hears of data sent after: the socket watch and the reactor's window handle both sockets in the
  // order their data arrived, so once the second's input is delivered, the first's would have been.
  SocketPair later;
  Handler laterHandler(later.a);
  ASSERT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&laterHandler, IRtEventHandler::READ_MASK); }), RT_OK);
  ::send(pair.b, "x", 1, 0);
  ::send(later.b, "y", 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return laterHandler.Has("in:1"); }));
  EXPECT_EQ(OnNet([&] { return Reactor()->RemoveHandler(&laterHandler); }), RT_OK);
  EXPECT_EQ(h.Events().size(), deliveredWhileRegistered);
  for (auto& e : h.Events()) EXPECT_EQ(e, "out");
}

TEST_F(ReactorTest, DataThenCloseArriveAsInputThenClose) {
  SocketPair pair;
  Handler h(pair.a);
  ASSERT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK); }), RT_OK);
  ASSERT_EQ(::send(pair.b, "0123456789", 10, 0), 10);
  ::shutdown(pair.b, SHUT_WR);
  ASSERT_TRUE(WaitUntil([&] { return h.Has("close:READ_MASK "); }));
  std::vector<std::string> ev = h.Events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], "in:10");  // unread data is delivered before the close
  EXPECT_EQ(ev.back(), "close:READ_MASK ");
  // The handler is gone: a second close from the reactor's side is not delivered.
  EXPECT_EQ(OnNet([&] { return Reactor()->RemoveHandler(&h, IRtEventHandler::READ_MASK); }),
            RT_ERROR_NOT_FOUND);
}

TEST_F(ReactorTest, SocketErrorClosesWithReason20001AndCloseWith20003) {
  SocketPair pair;
  Handler h(pair.a);
  LogCapture log;
  ASSERT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK); }), RT_OK);
  auto* imp = static_cast<CRtReactorWin32Message*>(static_cast<CRtReactor*>(Reactor())->GetImp());
  ::PostMessageA(imp->GetWindow(), CRtReactorWin32Message::WM_WIN32_SOCKET_SELECT,
                 static_cast<WPARAM>(pair.a), WSAMAKESELECTREPLY(FD_READ, WSAECONNRESET));
  ASSERT_TRUE(WaitUntil([&] { return h.Has("close:READ_MASK "); }));
  EXPECT_EQ(log.Count("rvError=20001"), 1);

  SocketPair pair2;
  Handler h2(pair2.a);
  ASSERT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&h2, IRtEventHandler::READ_MASK); }), RT_OK);
  ::close(pair2.b);
  pair2.b = -1;
  ASSERT_TRUE(WaitUntil([&] { return h2.Has("close:READ_MASK "); }));
  EXPECT_EQ(log.Count("rvError=20003"), 1);
}

TEST_F(ReactorTest, InputResultsKeepOrRemoveTheHandler) {
  SocketPair pair;
  Handler h(pair.a);
  h.m_nInputResult = -2;
  ASSERT_EQ(OnNet([&] { return Reactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK); }), RT_OK);
  auto* imp = static_cast<CRtReactorWin32Message*>(static_cast<CRtReactor*>(Reactor())->GetImp());
  EXPECT_EQ(OnNet([&] { return imp->ProcessHandleEvent(pair.a, IRtEventHandler::READ_MASK, 0, false); }),
            RT_ERROR_WOULD_BLOCK);
  h.m_nInputResult = -1;
  EXPECT_EQ(OnNet([&] { return imp->ProcessHandleEvent(pair.a, IRtEventHandler::READ_MASK, 0, false); }),
            RT_ERROR_FAILURE);
  EXPECT_TRUE(h.Has("close:READ_MASK "));
  // A mask outside the registration (now none) is not delivered.
  EXPECT_EQ(OnNet([&] { return imp->ProcessHandleEvent(pair.a, IRtEventHandler::READ_MASK, 0, false); }),
            RT_ERROR_NOT_FOUND);
}

TEST_F(ReactorTest, PostedEventsDrainInBatchesOfFive) {
  std::atomic<bool> gate{false};
  std::vector<uint32_t> seen;
  std::mutex m;
  std::atomic<bool> holding{false};
  Net()->PostNetworkEvent([&] {
    holding = true;
    while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // The twelve are queued while the thread is held, so none is taken with the holding event.
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
  for (int i = 0; i < 12; ++i)
    Net()->PostNetworkEvent([&] {
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(Reactor()->GetPendingEventsCount());
    });
  gate = true;
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(m);
    return seen.size() == 12;
  }));
  std::vector<uint32_t> want = {7, 7, 7, 7, 7, 2, 2, 2, 2, 2, 0, 0};
  EXPECT_EQ(seen, want);
}

TEST_F(ReactorTest, ReadAndWriteRegisteredDoesNotSpin) {
  SocketPair pair;
  Handler h(pair.a);
  ASSERT_EQ(OnNet([&] {
              return Reactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK | IRtEventHandler::WRITE_MASK);
            }),
            RT_OK);
  // The connected socket hears FD_WRITE once on registration; the measure starts after it.
  ASSERT_TRUE(WaitUntil([&] { return h.Has("out"); }));
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto outs = [&] {
    int n = 0;
    for (auto& e : h.Events()) n += e == "out";
    return n;
  };
  int outsBefore = outs();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  getrusage(RUSAGE_SELF, &after);
  auto cpuMs = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
  };
  EXPECT_LT(cpuMs(after) - cpuMs(before), 700.0);  // a spinning loop would burn ~2000 ms
  EXPECT_EQ(outs(), outsBefore);
  OnNet([&] { return Reactor()->RemoveHandler(&h); });
}

TEST_F(ReactorTest, MainReactorRefusesSocketsAndClosedReactorRefusesTimers) {
  SocketPair pair;
  Handler h(pair.a);
  CRtThread* mainThread = CRtThreadManager::Instance()->GetMainThread();
  ASSERT_TRUE(CRtThreadManager::IsEqualCurrentThread(mainThread->GetThreadId()));
  EXPECT_EQ(mainThread->GetReactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK),
            RT_ERROR_UNEXPECTED);
  EXPECT_EQ(mainThread->GetReactor()->RemoveHandler(&h, IRtEventHandler::READ_MASK),
            RT_ERROR_NOT_FOUND);

  CRtReactorWin32AsyncSelect closed;
  struct Th : IRtTimerHandler {
    void OnTimeout(const CRtTimeValue&, void*) override {}
  } th;
  EXPECT_EQ(closed.ScheduleTimer(&th, nullptr, CRtTimeValue(1), 1), RT_ERROR_NOT_INITIALIZED);
}

TEST_F(ReactorTest, MainThreadEventsRunInsideItsOwnMessageLoop) {
  CRtThread* mainThread = CRtThreadManager::Instance()->GetMainThread();
  std::atomic<bool> ran{false};
  std::thread poster([&] { mainThread->PostNetworkEvent([&] { ran = true; }); });
  poster.join();
  EXPECT_FALSE(ran);  // nothing runs until this thread pumps its messages
  MSG msg;
  for (int i = 0; i < 1000 && !ran; ++i) {
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(ran);
}
