#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/records.h"
#include "agent_support.h"
#include "qev/testsupport/eventually.h"
#include "voz/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using ipc::CommandChannel;
using Packet = CommandChannel::Packet;

std::string uniqueName(const std::string& what) {
  static std::atomic<int> n{0};
  return "jixtest_" + std::to_string(getpid()) + "_" + what + "_" + std::to_string(++n);
}

// A peer process of tests/peer/ipc_peer.cpp.
struct Peer {
  pid_t pid = -1;
  int stdinFd = -1;
  int stdoutFd = -1;

  static Peer start(std::vector<std::string> args) {
    Peer p;
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string exe = std::string(QEV_BIN_DIR) + "/jix_ipc_peer";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&p.pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    p.stdinFd = in[1];
    p.stdoutFd = out[0];
    return p;
  }
  // The next line exactly as the peer wrote it (a channel writes nothing to standard output).
  std::string readLine() {
    std::string s;
    char c;
    while (read(stdoutFd, &c, 1) == 1 && c != '\n') s += c;
    return s;
  }
  std::string readAll() {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(stdoutFd, buf, sizeof(buf))) > 0) s.append(buf, n);
    return s;
  }
  void closeStdin() {
    if (stdinFd >= 0) close(stdinFd);
    stdinFd = -1;
  }
  int wait() {
    closeStdin();
    int status = 0;
    waitpid(pid, &status, 0);
    if (stdoutFd >= 0) close(stdoutFd);
    stdoutFd = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill() { ::kill(pid, SIGKILL); }
};

int32_t header(const uint8_t* base, int off) { return jix::ipc::readField<int32_t>(base, off); }

TEST(ChannelLayoutTest, FreshMappingHasTheGoldenHeaderAndLinks) {
  CommandChannel w(1);
  ASSERT_TRUE(w.open(uniqueName("golden")));
  const uint8_t* base = w.core().mappingBase();
  uint8_t expect[24] = {};
  const int32_t words[6] = {0, 31, 0, -1, -1, 0};
  std::memcpy(expect + 0, &words[0], 4);
  std::memcpy(expect + 4, &words[1], 4);
  std::memcpy(expect + 12, &words[3], 4);
  std::memcpy(expect + 16, &words[4], 4);
  EXPECT_EQ(std::memcmp(base, expect, 24), 0);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(header(base, 24 + 12 * i), i == 31 ? -1 : i + 1);
    EXPECT_EQ(header(base, 24 + 12 * i + 4), i - 1);
    EXPECT_EQ(header(base, 24 + 12 * i + 8), i);
  }
  for (std::size_t i = 24 + 12 * 32; i < CommandChannel::kMappingSize; ++i) ASSERT_EQ(base[i], 0);
  EXPECT_EQ(ipc::EventChannel::kMappingSize, 34712u);
  EXPECT_EQ(ipc::LogChannel::kMappingSize, 169224u);
  EXPECT_EQ(ipc::FrameChannel1080p::kMappingSize, 24883624u);
  EXPECT_EQ(ipc::FrameChannel4k::kMappingSize, 66355488u);
}

TEST(ChannelLayoutTest, TheCreatingOpenLogsItsMissingMappingOnlyWhenLookingClosely) {
  const int before = voz::getTraceLevel();
  agenttest::LogCapture log;
  voz::setTraceLevel(4);
  const std::string name = uniqueName("created");
  CommandChannel w(1);
  ASSERT_TRUE(w.open(name));
  CommandChannel r(0);
  ASSERT_TRUE(r.open(name));  // joins: nothing to say
  const auto lines = log.lines();
  voz::setTraceLevel(before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_NE(lines[0].text.find("ipc::channel::open, no mapping to open, err=2, name=" + name + "_shm"),
            std::string::npos)
      << lines[0].text;
}

// The channel's behaviour as a table: each case runs on a fresh pair of ends.
struct EdgeCase {
  const char* name;
  std::function<void(CommandChannel& w, CommandChannel& r)> run;
  friend void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }
};

int getType(CommandChannel& r, int timeoutMs) {
  int t = -1;
  if (!r.get([&](Packet& p) { t = p.payload.type; }, timeoutMs)) return -100;
  return t;
}

bool putType(CommandChannel& w, int type, bool overwrite = false) {
  return w.put([type](Packet& p) { p.payload.type = type; }, overwrite);
}

class ChannelEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ChannelEdgeTest, Behaves) {
  CommandChannel w(1), r(0);
  const std::string name = uniqueName("edge");
  ASSERT_TRUE(w.open(name));
  ASSERT_TRUE(r.open(name));
  GetParam().run(w, r);
}

const EdgeCase kEdgeCases[] = {
    {"PutsFillSlotsInOrderAndOverwriteReusesTheOldest",
     [](CommandChannel& w, CommandChannel& r) {
       std::vector<std::ptrdiff_t> slots;
       for (int i = 0; i < 32; ++i)
         ASSERT_TRUE(w.put([&, i](Packet& p) {
           p.payload.type = i;
           slots.push_back(reinterpret_cast<uint8_t*>(&p) - w.core().mappingBase());
         }, false));
       for (int i = 0; i < 32; ++i) EXPECT_EQ(slots[i], 408 + 1072 * i);
       EXPECT_FALSE(putType(w, 99));
       ptrdiff_t reused = -1;
       ASSERT_TRUE(w.put([&](Packet& p) {
         EXPECT_EQ(p.payload.type, 0);  // the previous contents are still in place
         p.payload.type = 32;
         reused = reinterpret_cast<uint8_t*>(&p) - w.core().mappingBase();
       }, true));
       EXPECT_EQ(reused, 408);
       EXPECT_EQ(getType(r, 0), 1);  // slot 1 is now the oldest
     }},
    {"GetWithZeroTimeoutOnEmptyReturnsAtOnce",
     [](CommandChannel&, CommandChannel& r) {
       const auto t0 = std::chrono::steady_clock::now();
       EXPECT_EQ(getType(r, 0), -100);
       EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
     }},
    {"WrongRoleOperationsFail",
     [](CommandChannel& w, CommandChannel& r) {
       EXPECT_FALSE(putType(r, 1));
       EXPECT_FALSE(w.get([](Packet&) {}, 0));
       EXPECT_EQ(getType(r, 0), -100);  // and left nothing behind
     }},
    {"OperationsAfterCloseFail",
     [](CommandChannel& w, CommandChannel& r) {
       ASSERT_TRUE(putType(w, 5));
       w.close();
       r.close();
       EXPECT_FALSE(putType(w, 1));
       EXPECT_FALSE(w.wait_for([](Packet&) {}, false, 10));
       EXPECT_EQ(getType(r, 0), -100);
     }},
    {"WaitForTimesOutOnAFullChannel",
     [](CommandChannel& w, CommandChannel&) {
       for (int i = 0; i < 32; ++i) ASSERT_TRUE(putType(w, i));
       EXPECT_FALSE(w.wait_for([](Packet&) {}, false, 50));
     }},
    {"WaitForCountsWaitersUntilAPutOrTheCloseEndsIt",
     [](CommandChannel& w, CommandChannel& r) {
       for (int i = 0; i < 32; ++i) ASSERT_TRUE(putType(w, i));
       EXPECT_FALSE(w.wait_for([](Packet&) {}, false, 0));
       EXPECT_FALSE(w.wait_for([](Packet&) {}, false, 0));
       // A time-out keeps the count (one more try when a stale slot-freed signal was pending).
       EXPECT_GE(w.core().waiters(), 2);
       EXPECT_LE(w.core().waiters(), 3);
       w.core().setWaitersForTest(ipc::ChannelCore::kWaiterLimit);
       EXPECT_FALSE(w.wait_for([](Packet&) {}, false, 0));
       EXPECT_GE(w.core().waiters(), 1);  // reset at the limit, then counted
       EXPECT_LE(w.core().waiters(), 2);
       EXPECT_EQ(getType(r, 1000), 0);
       EXPECT_TRUE(w.wait_for([](Packet&) {}, false, 0));
       EXPECT_EQ(w.core().waiters(), 0);
       EXPECT_FALSE(w.wait_for([](Packet&) {}, false, 0));
       EXPECT_GE(w.core().waiters(), 1);
       w.wake();
       EXPECT_FALSE(w.wait_for([](Packet&) {}, false, -1));
       EXPECT_EQ(w.core().waiters(), 0);
     }},
    {"WaitForWithoutLimitBlocksUntilTheChannelCloses",
     [](CommandChannel& w, CommandChannel&) {
       for (int i = 0; i < 32; ++i) ASSERT_TRUE(putType(w, i));
       auto waiter = std::async(std::launch::async, [&] { return w.wait_for([](Packet&) {}, false, -1); });
       EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
       w.wake();
       ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
       EXPECT_FALSE(waiter.get());
     }},
    {"WakeEndsTheWaitsOfEveryThread",
     [](CommandChannel& w, CommandChannel&) {
       for (int i = 0; i < 32; ++i) ASSERT_TRUE(putType(w, i));
       std::vector<std::future<bool>> waiters;
       for (int i = 0; i < 3; ++i)
         waiters.push_back(std::async(std::launch::async, [&] { return w.wait_for([](Packet&) {}, false, -1); }));
       // Every thread has failed its try and waits (or is about to: a signal set before its wait
       // is kept for it).
       ASSERT_TRUE(qev::testsupport::eventually([&] { return w.core().waiters() >= 3; }));
       w.wake();
       for (auto& f : waiters) {
         ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
         EXPECT_FALSE(f.get());
       }
     }},
    {"WaitForSucceedsWhenTheReaderFreesASlot",
     [](CommandChannel& w, CommandChannel& r) {
       for (int i = 0; i < 32; ++i) ASSERT_TRUE(putType(w, i));
       auto reader = std::async(std::launch::async, [&] {
         // The slot is freed only once the writer waits for one.
         if (!qev::testsupport::eventually([&] { return w.core().waiters() >= 1; })) return -2;
         return getType(r, 1000);
       });
       EXPECT_TRUE(w.wait_for([](Packet& p) { p.payload.type = 77; }, false, 10000));
       EXPECT_EQ(reader.get(), 0);
     }},
    {"WrittenPacketsArriveInOrderWithTheirBytes",
     [](CommandChannel& w, CommandChannel& r) {
       for (int i = 0; i < 40; ++i) {
         ASSERT_TRUE(w.put([i](Packet& p) {
           p.payload.type = i;
           std::memset(p.payload.args, i, sizeof(p.payload.args));
         }, false));
         ASSERT_TRUE(r.get([i](Packet& p) {
           EXPECT_EQ(p.payload.type, i);
           EXPECT_EQ(p.payload.args[1023], static_cast<uint8_t>(i));
         }, 0));
       }
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChannelEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelProcessTest, GetWithoutLimitWakesOnAPutOfAnotherProcess) {
  const std::string name = uniqueName("wake");
  CommandChannel r(0);
  ASSERT_TRUE(r.open(name));
  Peer peer = Peer::start({"putafter", name, "200", "42"});
  EXPECT_EQ(getType(r, -1), 42);
  peer.kill();
  peer.wait();
}

TEST(ChannelProcessTest, SecondProcessSeesWhatTheFirstLeft) {
  const std::string name = uniqueName("join");
  ipc::EventChannel w(1);
  ASSERT_TRUE(w.open(name));
  ASSERT_TRUE(w.put([](ipc::EventChannel::Packet& p) {
    p.payload.type = 0;
    jix::ipc::writeField<int32_t>(&p.payload, 8, 0);
  }, false));
  // The peer joins the live mapping and reads the packet that waits there.
  Peer peer = Peer::start({"read", name, "1", "1"});
  EXPECT_EQ(peer.readLine(), "ready");
  EXPECT_EQ(peer.readLine(), "ok");
  EXPECT_EQ(peer.wait(), 0);
}

TEST(ChannelProcessTest, FourWriterThreadsLoseAndRepeatNothing) {
  const std::string name = uniqueName("stress");
  Peer reader = Peer::start({"read", name, "4", "10000"});
  EXPECT_EQ(reader.readLine(), "ready");
  ipc::EventChannel w(1);
  ASSERT_TRUE(w.open(name));
  std::vector<std::thread> threads;
  std::atomic<bool> failed{false};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i)
        if (!w.wait_for([&](ipc::EventChannel::Packet& p) {
              p.payload.type = t;
              jix::ipc::writeField<int32_t>(&p.payload, 8, i);
            }, false, -1))
          failed = true;
    });
  for (auto& th : threads) th.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(reader.readLine(), "ok");
  EXPECT_EQ(reader.wait(), 0);
}

TEST(ChannelProcessTest, SimultaneousOpensNeverCorruptTheLists) {
  const std::string prefix = uniqueName("opens");
  Peer writer = Peer::start({"opens", prefix, "1000", "1"});
  Peer reader = Peer::start({"opens", prefix, "1000", "0"});
  const std::string out = reader.readAll();
  EXPECT_EQ(reader.wait(), 0) << out;
  writer.closeStdin();
  const std::string writerOut = writer.readAll();
  EXPECT_EQ(writer.wait(), 0) << writerOut;
}

TEST(ChannelIntegrityTest, CorruptedIndicesAreRefusedNotFollowed) {
  struct Corruption {
    int offset;
    int32_t value;
  };
  for (const Corruption c : {Corruption{0, 999}, Corruption{0, -7}, Corruption{12, 32},
                             Corruption{24 + 4 * 0, 0}}) {
    SCOPED_TRACE(c.offset);
    CommandChannel w(1), r(0);
    const std::string name = uniqueName("corrupt");
    ASSERT_TRUE(w.open(name));
    ASSERT_TRUE(r.open(name));
    if (c.offset == 12) {
      ASSERT_TRUE(putType(w, 1));  // the filled head is read by get
    }
    jix::ipc::writeField<int32_t>(w.core().mappingBase(), c.offset, c.value);
    if (c.offset == 12) {
      EXPECT_EQ(getType(r, 0), -100);
      EXPECT_TRUE(r.closed());
    } else {
      EXPECT_FALSE(putType(w, 1));
      EXPECT_TRUE(w.closed());
    }
  }
}

TEST(ChannelReaderTest, StopWhileWaitingReturnsAfterTheThreadLeftGet) {
  const std::string name = uniqueName("reader");
  auto r = std::make_shared<CommandChannel>(0);
  ASSERT_TRUE(r->open(name));
  CommandChannel w(1);
  ASSERT_TRUE(w.open(name));
  std::atomic<int> seen{0};
  ipc::ChannelReader reader;
  reader.start<jix::ipc::Command, 32>(r, [&](Packet&) { ++seen; });
  ASSERT_TRUE(putType(w, 1));
  for (int i = 0; i < 500 && seen.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(seen.load(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  reader.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_TRUE(r->closed());
}

TEST(ChannelTest, DestroyingTheObjectInsideItsHandlerEndsGetSafely) {
  const std::string name = uniqueName("destroy");
  auto r = std::make_shared<CommandChannel>(0);
  ASSERT_TRUE(r->open(name));
  CommandChannel w(1);
  ASSERT_TRUE(w.open(name));
  ASSERT_TRUE(putType(w, 3));
  CommandChannel* raw = r.get();
  EXPECT_TRUE(raw->get([&](Packet&) { r.reset(); }, 0));
  EXPECT_EQ(r, nullptr);
}

TEST(FramesChannelTest, FourFramesIntoThreeSlotsLeaveTheNewestThree) {
  const std::string name = uniqueName("frames");
  jix::ipc::CFramesIpcChannel<0> writer, reader;
  ASSERT_TRUE(writer.open(name));
  ASSERT_TRUE(reader.openReading(name));
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(writer.putFrame("", [i](jix::ipc::FrameBase& f) {
      EXPECT_EQ(f.size, 8294400u);
      f.type = 8;
      f.width = i;
      f.size = 3;
      std::memset(jix::ipc::frameData(f), i, 3);
    }));
  std::promise<std::vector<int>> got;
  std::vector<int> widths;
  ASSERT_TRUE(reader.startReading([&](const jix::ipc::FrameBase& f, const uint8_t* pixels) {
    EXPECT_EQ(pixels[2], f.width);
    widths.push_back(f.width);
    if (widths.size() == 3) got.set_value(widths);
  }));
  auto fut = got.get_future();
  ASSERT_EQ(fut.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(fut.get(), (std::vector<int>{2, 3, 4}));
  reader.close();
}

// The host can write a slot at any moment, also between the reader's check of the record and its
// use: the handler gets the record as it was checked, never a size past the slot.
TEST(FramesChannelTest, ARecordRewrittenAfterItsCheckReachesTheHandlerAsChecked) {
  const std::string name = uniqueName("rewrite");
  jix::ipc::CFramesIpcChannel<0> writer, reader;
  ASSERT_TRUE(writer.open(name));
  ASSERT_TRUE(reader.openReading(name));
  ASSERT_TRUE(writer.putFrame("", [](jix::ipc::FrameBase& f) {
    f.type = 4;
    f.width = 2;
    f.height = 1;
    f.stride[0] = 8;
    f.size = 8;
    for (uint8_t i = 0; i < 8; ++i) jix::ipc::frameData(f)[i] = static_cast<uint8_t>(i + 1);
  }));
  struct Unhook {
    ~Unhook() { jix::ipc::testing::setFrameCheckedHook(nullptr); }
  } unhook;
  jix::ipc::testing::setFrameCheckedHook([](jix::ipc::FrameBase& slot) {
    slot.size = 0xFFFFFFF0u;  // past the slot and the whole mapping
    slot.type = 8;
    slot.width = slot.height = 0x4000;
    slot.stride[0] = 0x4000;
    slot.offset[1] = 0x7FFFFFFF;
  });
  std::promise<std::pair<jix::ipc::FrameBase, std::vector<uint8_t>>> got;
  ASSERT_TRUE(reader.startReading([&](const jix::ipc::FrameBase& f, const uint8_t* pixels) {
    got.set_value({f, std::vector<uint8_t>(pixels, pixels + std::min<uint32_t>(f.size, 8))});
  }));
  auto fut = got.get_future();
  ASSERT_EQ(fut.wait_for(10s), std::future_status::ready);
  const auto [record, pixels] = fut.get();
  reader.close();
  EXPECT_EQ(record.size, 8u);
  EXPECT_EQ(record.type, 4);
  EXPECT_EQ(record.width, 2);
  EXPECT_EQ(record.height, 1);
  EXPECT_EQ(record.stride[0], 8);
  EXPECT_EQ(record.offset[1], 0);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace

// Frame data lands byte for byte and nothing beside it changes, whatever the size (below and past
// the streaming threshold) and the alignment of either end.
TEST(FramesChannelTest, CopyFrameDataCopiesExactlyTheBytesAskedForAtAnyAlignment) {
  using jix::ipc::kStreamingCopyMin;
  const std::size_t sizes[] = {0, 5, 64, kStreamingCopyMin - 1, kStreamingCopyMin, kStreamingCopyMin + 77, 8294400};
  const std::size_t kGuard = 256;
  for (std::size_t n : sizes) {
    for (std::size_t dstSkew : {0, 1, 15}) {
      for (std::size_t srcSkew : {0, 3}) {
        SCOPED_TRACE("n=" + std::to_string(n) + " dst+" + std::to_string(dstSkew) + " src+" + std::to_string(srcSkew));
        std::vector<uint8_t> src(n + 64), dst(n + 2 * kGuard + 64, 0xEE);
        for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 131 + 7);
        uint8_t* out = dst.data() + kGuard + dstSkew;
        jix::ipc::copyFrameData(out, src.data() + srcSkew, n);
        EXPECT_EQ(std::memcmp(out, src.data() + srcSkew, n), 0);
        const auto untouched = [](const uint8_t* from, const uint8_t* to) {
          return std::all_of(from, to, [](uint8_t b) { return b == 0xEE; });
        };
        EXPECT_TRUE(untouched(dst.data(), out));
        EXPECT_TRUE(untouched(out + n, dst.data() + dst.size()));
      }
    }
  }
}
