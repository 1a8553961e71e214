// The real OrvoFenn program driven by a test parent over real channels.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fenn_parent.h"
#include "jix/ipc/records.h"

namespace {

using namespace std::chrono_literals;
using fenn::testing::FennParent;
using fenn::testing::ReceivedEvent;
using jix::ipc::readField;
using Clock = std::chrono::steady_clock;

FennParent::Options withLog(bool log) {
  FennParent::Options o;
  o.log = log;
  return o;
}

// The host's heart-beat period shortened to `ms` (its test switch): the counting is the same, the
// waits shorter.
FennParent::Options withBeat(bool log, int ms) {
  FennParent::Options o = withLog(log);
  o.env.push_back("FENN_HEARTBEAT_PERIOD_MS=" + std::to_string(ms));
  return o;
}

// The OnInitConfirm events a host sent, taken once it has ended: every event it sent is in by then.
int confirmsAfterTheEnd(FennParent& parent) {
  int n = 0;
  while (auto e = parent.nextEvent(200ms)) n += e->event.type == fenn::ipc::kInputEvtOnInitConfirm ? 1 : 0;
  return n;
}

bool allZero(const fenn::ipc::Event& e, std::size_t from) {
  const auto* b = reinterpret_cast<const uint8_t*>(&e);
  for (std::size_t i = from; i < sizeof(e); ++i)
    if (b[i] != 0) return false;
  return true;
}

// What a host did that no one kept alive: every event until it went quiet, the time-out line, the end.
struct SilentHost {
  std::vector<ReceivedEvent> events;
  bool timeoutLine = false;
  std::optional<int> exit;
};

SilentHost runSilentHost() {
  SilentHost r;
  FennParent parent(withBeat(true, 250));
  parent.spawn();
  // The host logs its time-out on the seventh silent tick and ends: every event it sent is in by
  // then, so they are taken after its end instead of after a quiet spell of seconds.
  r.timeoutLine = parent.waitLogLine("[fenn] IpcHost::OnTimer, heart beat timeout, will terminate process", 20s).has_value();
  r.exit = parent.waitExit(10s);
  while (auto e = parent.nextEvent(200ms)) r.events.push_back(*e);
  return r;
}

template <class Record>
Record failedAt(std::string step) {
  Record r;
  r.failed = std::move(step);
  return r;
}

// What a host did whose parent sent a HeartBeat command after each of eight heart beats.
struct KeptHost {
  std::string failed;  // the step the parent could not take, if any
  int beats = 0;
  bool endedEarly = false;
  std::optional<int> exit;
};

KeptHost runKeptHost() {
  KeptHost r;
  FennParent parent(withBeat(false, 250));
  parent.spawn();
  if (!parent.initClient(getpid())) return failedAt<KeptHost>("InitClient not taken");
  if (!parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s)) return failedAt<KeptHost>("no OnInitConfirm");
  if (!parent.send(fenn::ipc::kInputCmdFiniClient)) return failedAt<KeptHost>("FiniClient not taken");  // changes nothing
  // Eight beats answered: one past the seventh tick, on which a silent host ends. Counted, not
  // timed, so that a loaded machine's slower ticks still make the same case; the bound ends a hang.
  const auto end = Clock::now() + 30s;
  while (r.beats < 8 && Clock::now() < end) {
    if (parent.waitEvent(fenn::ipc::kInputEvtHeartBeat, 3s)) ++r.beats;
    if (!parent.send(fenn::ipc::kInputCmdHeartBeat)) return failedAt<KeptHost>("HeartBeat not taken after " + std::to_string(r.beats));
  }
  r.endedEarly = parent.waitExit(100ms).has_value();
  if (!parent.send(fenn::ipc::kInputCmdTerminate)) r.failed = "Terminate not taken";
  r.exit = parent.waitExit(15s);
  return r;
}

// How a host ended whose parent stopped reading its log and never sent a HeartBeat command.
struct UnreadHost {
  std::string failed;
  std::optional<int> exit;
};

UnreadHost runUnreadHost() {
  // Half the real period: the host still lives long enough to take the commands below.
  FennParent::Options o = withBeat(true, 500);
  o.readLog = false;
  FennParent parent(o);
  parent.spawn();
  if (!parent.initClient(getpid())) return failedAt<UnreadHost>("InitClient not taken");
  if (!parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s)) return failedAt<UnreadHost>("no OnInitConfirm");
  // Each FiniClient logs a line: 300 fill the log channel, the rest find no free slot.
  for (int i = 0; i < 305; ++i)
    if (!parent.send(fenn::ipc::kInputCmdFiniClient)) return failedAt<UnreadHost>("FiniClient " + std::to_string(i) + " not taken");
  UnreadHost r;
  r.exit = parent.waitExit(40s);
  return r;
}

// The heart-beat cases wait out seven ticks and more of the host's timer, each. Their hosts start
// with the suite and run beside the other cases, each on a thread of its own that only
// records; each of these cases then checks what its host did.
class HostProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (selected("WithoutHeartBeatCommandsExactlySixBeatsThenExitZero"))
      silent_ = std::async(std::launch::async, runSilentHost);
    if (selected("HeartBeatCommandsKeepItAlivePastTheTimeOut")) kept_ = std::async(std::launch::async, runKeptHost);
    if (selected("AParentThatStopsReadingTheLogCannotKeepTheHostAlive"))
      unread_ = std::async(std::launch::async, runUnreadHost);
  }
  // A case that did not take its host's record: the host still ends before the next suite.
  static void TearDownTestSuite() {
    if (silent_.valid()) silent_.get();
    if (kept_.valid()) kept_.get();
    if (unread_.valid()) unread_.get();
  }

  static bool selected(const std::string& name) {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    for (int i = 0; suite && i < suite->total_test_count(); ++i)
      if (suite->GetTestInfo(i)->name() == name) return suite->GetTestInfo(i)->should_run();
    return false;
  }

  static std::future<SilentHost> silent_;
  static std::future<KeptHost> kept_;
  static std::future<UnreadHost> unread_;
};

std::future<SilentHost> HostProcess::silent_;
std::future<KeptHost> HostProcess::kept_;
std::future<UnreadHost> HostProcess::unread_;

TEST_F(HostProcess, InitClientIsConfirmedWithItsWordsAndTerminateEndsWithZero) {
  FennParent parent(withLog(true));
  parent.spawn();
  ASSERT_TRUE(parent.initClient(getpid()));
  auto confirm = parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->name, "OnInitConfirm");
  const fenn::ipc::Event& e = confirm->event;
  EXPECT_EQ(readField<int32_t>(&e, 4), 1);
  EXPECT_EQ(readField<int32_t>(&e, 8), 0);
  EXPECT_EQ(readField<int32_t>(&e, 12), 0);
  EXPECT_EQ(readField<int32_t>(&e, 16), parent.pid());
  EXPECT_EQ(readField<int32_t>(&e, 20), 1);
  EXPECT_TRUE(allZero(e, 24));
  EXPECT_TRUE(parent.waitLogLine("[fenn] IpcHost::onIpcCommand, InitClient, pid=" + std::to_string(getpid()), 10s));
  // Each InitClient gets its own confirm.
  ASSERT_TRUE(parent.initClient(getpid()));
  EXPECT_TRUE(parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s));
  ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdTerminate));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcess, InputAndHandshakesOfOtherProcessesAreRefusedUntilTheParentsInit) {
  FennParent parent(withLog(true));
  parent.spawn();
  ASSERT_TRUE(parent.mouse(4, 0, 10, 10));
  EXPECT_TRUE(parent.waitLogLine("IpcHost::onIpcCommand, no client yet, input dropped type=5", 10s));
  ASSERT_TRUE(parent.key(1, 0x41, 0));
  EXPECT_TRUE(parent.waitLogLine("IpcHost::onIpcCommand, no client yet, input dropped type=6", 10s));
  ASSERT_TRUE(parent.initClient(getpid() + 1));
  EXPECT_TRUE(parent.waitLogLine("InitClient refused, pid=" + std::to_string(getpid() + 1), 10s));
  ASSERT_TRUE(parent.initClient(getpid()));
  EXPECT_TRUE(parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s));
  ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdTerminate));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
  // Events come in the order of the commands: a confirm of the refused handshake would have come
  // first, and the good one's would be left.
  EXPECT_EQ(confirmsAfterTheEnd(parent), 0);
}

TEST_F(HostProcess, AHostWhosePidTokenIsNotItsParentAcceptsNoClient) {
  FennParent::Options o = withLog(true);
  o.pidToken = "1";  // PID=1: the host's real parent is this test
  FennParent parent(o);
  parent.spawn();
  ASSERT_TRUE(parent.initClient(1));
  EXPECT_TRUE(parent.waitLogLine("InitClient refused, pid=1", 10s));
  ASSERT_TRUE(parent.initClient(getpid()));
  EXPECT_TRUE(parent.waitLogLine("InitClient refused, pid=" + std::to_string(getpid()), 10s));
  ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdTerminate));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
  EXPECT_EQ(confirmsAfterTheEnd(parent), 0);
}

TEST_F(HostProcess, WithoutHeartBeatCommandsExactlySixBeatsThenExitZero) {
  const SilentHost r = silent_.get();
  for (const ReceivedEvent& e : r.events) {
    EXPECT_EQ(e.event.type, fenn::ipc::kInputEvtHeartBeat);
    EXPECT_EQ(e.name, "HeartBeat");
  }
  EXPECT_EQ(r.events.size(), 6u);
  EXPECT_TRUE(r.timeoutLine);
  EXPECT_EQ(r.exit, std::optional<int>(0));
}

TEST_F(HostProcess, HeartBeatCommandsKeepItAlivePastTheTimeOut) {
  const KeptHost r = kept_.get();
  ASSERT_EQ(r.failed, "");
  EXPECT_EQ(r.beats, 8);
  EXPECT_FALSE(r.endedEarly) << "the host ended while its parent was alive";
  EXPECT_EQ(r.exit, std::optional<int>(0));
}

TEST_F(HostProcess, ReusedEventSlotsCarryNoBytesOfEarlierEvents) {
  FennParent parent(withBeat(false, 100));
  parent.spawn();
  // More confirms than slots: later heart beats land in slots that held a confirm. HeartBeat
  // commands keep the host alive meanwhile.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdHeartBeat));
    ASSERT_TRUE(parent.initClient(getpid()));
    ASSERT_TRUE(parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s));
  }
  ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdHeartBeat));
  for (int i = 0; i < 2; ++i) {
    auto beat = parent.waitEvent(fenn::ipc::kInputEvtHeartBeat, 5s);
    ASSERT_TRUE(beat);
    EXPECT_TRUE(allZero(beat->event, 4));
  }
  ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdTerminate));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

struct ChunkCase {
  int total;
  std::vector<std::pair<int, int>> pieces;  // flags, size
};

TEST_F(HostProcess, LogLinesTravelInPiecesOfTheirSize) {
  // FiniClient's line is 40 bytes of text behind the "[pid:tid] " prefix.
  {
    FennParent parent(withLog(true));
    parent.spawn();
    ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdFiniClient));
    const std::string prefix = "[" + std::to_string(parent.pid()) + ":" + std::to_string(parent.pid()) + "] ";
    bool found = false;
    while (auto c = parent.nextChunk(10s)) {
      const std::string text(reinterpret_cast<const char*>(c->chunk.bytes + 12), static_cast<std::size_t>(c->size - 4));
      if (text.find("FiniClient") == std::string::npos) continue;
      EXPECT_EQ(c->flags, 3);
      EXPECT_EQ(c->size, 4 + static_cast<int>(prefix.size()) + 40);
      EXPECT_EQ(text, prefix + "[fenn] IpcHost::onIpcCommand, FiniClient");
      EXPECT_EQ(readField<int32_t>(&c->chunk, 8), 3);  // INFO
      found = true;
      break;
    }
    EXPECT_TRUE(found);
    ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdTerminate));
    EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
  }
  for (const ChunkCase& c : {ChunkCase{499, {{3, 503}}}, ChunkCase{500, {{1, 503}, {2, 1}}},
                             ChunkCase{1505, {{1, 503}, {0, 503}, {2, 503}}}}) {
    SCOPED_TRACE(c.total);
    FennParent::Options o = withLog(true);
    o.padTo = c.total;
    FennParent parent(o);
    parent.spawn();
    // The padded start-up line is the first line the log channel carries.
    std::string text;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      auto piece = parent.nextChunk(10s);
      ASSERT_TRUE(piece);
      EXPECT_EQ(piece->flags, c.pieces[i].first);
      EXPECT_EQ(piece->size, c.pieces[i].second);
      const int skip = i == 0 ? 12 : 8;
      text.append(reinterpret_cast<const char*>(piece->chunk.bytes + skip),
                  static_cast<std::size_t>(piece->size - (i == 0 ? 4 : 0)));
    }
    EXPECT_EQ(text.size(), static_cast<std::size_t>(c.total));
    EXPECT_NE(text.find("[fenn] _tWinMain, lpCmdLine=[PID="), std::string::npos) << text;
    ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdTerminate));
    EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
  }
}

TEST_F(HostProcess, LogForwardingOffOpensNoLogChannel) {
  FennParent parent(withLog(false));
  parent.spawn();
  ASSERT_TRUE(parent.initClient(getpid()));
  ASSERT_TRUE(parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s));
  HANDLE log = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, (parent.id() + "_LOG_shm").c_str());
  EXPECT_EQ(log, nullptr);
  if (log) CloseHandle(log);
  ASSERT_TRUE(parent.send(fenn::ipc::kInputCmdTerminate));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcess, AParentThatStopsReadingTheLogCannotKeepTheHostAlive) {
  const UnreadHost r = unread_.get();
  ASSERT_EQ(r.failed, "");
  // No HeartBeat command is ever sent: the time-out must still end the host.
  EXPECT_EQ(r.exit, std::optional<int>(0));
}

struct StartFailure {
  const char* name;
  const char* pid;
  const char* mid;
  bool squat;
};

class HostStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(HostStartFailure, EndsWithMinusOne) {
  const StartFailure& f = GetParam();
  const std::string mid = std::string(f.mid) + std::to_string(getpid());
  HANDLE squatter = nullptr;
  if (f.squat) {
    // Another kind of object holds the name of the command channel's event: it cannot open.
    squatter = CreateMutexA(nullptr, FALSE, ("fenn_host_" + std::string(f.pid) + "_" + mid + "_CMD_evt_avl").c_str());
    ASSERT_NE(squatter, nullptr);
  }
  const pid_t pid = fenn::testing::spawnProgram(
      {std::string(QEV_BIN_DIR) + "/OrvoFenn", std::string("PID=") + f.pid, "MID=" + mid}, "");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(static_cast<int8_t>(WEXITSTATUS(status)), -1);
  if (squatter) CloseHandle(squatter);
}

INSTANTIATE_TEST_SUITE_P(Starts, HostStartFailure,
                         ::testing::Values(StartFailure{"ChannelTaken", "1", "9", true},
                                           StartFailure{"PidWithPath", "../x", "9", false},
                                           StartFailure{"PidTooLong", "12345678901", "9", false},
                                           // Past 32 bits: it would wrap onto 0 or another process.
                                           StartFailure{"PidWrapsToZero", "4294967296", "9", false},
                                           StartFailure{"PidWrapsToOne", "4294967297", "9", false},
                                           StartFailure{"PidZero", "0", "9", false},
                                           StartFailure{"MidNotDigits", "1", "a/", false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(HostProcess, CtrlCIsSwallowedAndSigtermEndsWithZero) {
  FennParent parent(withBeat(false, 250));
  parent.spawn();
  ASSERT_TRUE(parent.initClient(getpid()));
  ASSERT_TRUE(parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s));
  kill(parent.pid(), SIGINT);
  EXPECT_TRUE(parent.waitEvent(fenn::ipc::kInputEvtHeartBeat, 5s));
  EXPECT_FALSE(parent.waitExit(500ms));
  kill(parent.pid(), SIGTERM);
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcess, AFaultLeavesACrashReportNamedForTheParent) {
  const auto dir = std::filesystem::temp_directory_path() / ("fenn-crash-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  FennParent::Options o = withLog(false);
  o.env = {"JIX_CRASH_DIR=" + dir.string()};
  FennParent parent(o);
  parent.spawn();
  ASSERT_TRUE(parent.initClient(getpid()));
  ASSERT_TRUE(parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s));
  const pid_t host = parent.pid();
  syscall(SYS_tgkill, host, host, SIGSEGV);
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(-1000 - SIGSEGV));
  const auto report =
      dir / ("fennhost_crash_" + std::to_string(getpid()) + "_" + parent.mid() + "_" + std::to_string(host) + ".txt");
  std::ifstream in(report, std::ios::binary);
  ASSERT_TRUE(in.good()) << report;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  EXPECT_EQ(text.rfind("Version: ", 0), 0u);
  EXPECT_NE(text.find("\r\nException Type: EXCEPTION_ACCESS_VIOLATION\r\nCrashed Thread: " + std::to_string(host) +
                      "\r\n"),
            std::string::npos)
      << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
