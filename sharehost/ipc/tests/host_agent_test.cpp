#include "jix/ipc/host_agent.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent_support.h"
#include "jix/ipc/records.h"
#include "qev/testsupport/temp_folder.h"
#include "voz/trace.h"

namespace fs = std::filesystem;
using agenttest::LogCapture;
using agenttest::ScopedEnv;

namespace {

// Every case of this program leaves the process as it found it: its environment, working folder
// and trace level (a shuffled or repeated run meets what one left behind).
class ProcessStateKept : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { before_ = State::now(); }
  // Before the result is printed: end events reach the listeners last in, first out.
  void OnTestEnd(const ::testing::TestInfo&) override {
    const State after = State::now();
    EXPECT_EQ(after.folder, before_.folder) << "working folder left behind by the case";
    EXPECT_EQ(after.level, before_.level) << "trace level left behind by the case";
    std::vector<std::string> added, gone;
    std::set_difference(after.env.begin(), after.env.end(), before_.env.begin(), before_.env.end(),
                        std::back_inserter(added));
    std::set_difference(before_.env.begin(), before_.env.end(), after.env.begin(), after.env.end(),
                        std::back_inserter(gone));
    EXPECT_EQ(added, std::vector<std::string>{}) << "environment entries left behind by the case";
    EXPECT_EQ(gone, std::vector<std::string>{}) << "environment entries the case took away";
  }

 private:
  struct State {
    fs::path folder;
    int level = 0;
    std::vector<std::string> env;  // sorted
    static State now() {
      State s{fs::current_path(), voz::getTraceLevel(), {}};
      for (char** e = environ; e != nullptr && *e != nullptr; ++e) s.env.emplace_back(*e);
      std::sort(s.env.begin(), s.env.end());
      return s;
    }
  };
  State before_;
};
[[maybe_unused]] const bool kStateKept = (::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateKept), true);

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }
std::wstring hostPath() { return (binDir() / "jixhost").wstring(); }
std::wstring fakeHostPath() { return (binDir() / "jix_fake_host").wstring(); }

bool hasItem(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// An agent whose owner side (event reader and death handler) the test plays.
struct Owner {
  IpcHostAgent agent;
  std::atomic<int> deaths{0};
  std::atomic<int> otherEvents{0};
  std::atomic<int> heartBeats{0};  // heart beats the host sent and the agent was handed

  bool start(int32_t mid, const std::wstring& path, HostStartOptions opts) {
    if (!agent.start(mid, path, opts)) return false;
    agent.setEventHandler([this](jix::ipc::Event& e) {
      if (e.type == jix::ipc::kEvtIpcHostDied) ++deaths;
    });
    if (auto ch = agent.eventChannel()) {
      agent.eventReader().start<jix::ipc::Event, jix::ipc::kEventSlots>(
          ch, [this](::ipc::EventChannel::Packet& p) {
            if (p.payload.type == jix::ipc::kEvtHeartBeat) ++heartBeats;
            agent.routeEvent(p.payload, [this](jix::ipc::Event&) { ++otherEvents; });
          });
    }
    return true;
  }
};

TEST(HostSearch, OnlyTheModuleFolderIsSearchedAndOrvohostWins) {
  qev::testsupport::TempFolder dir;
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string expected;
  } cases[] = {
      {"only jixhost", {"jixhost"}, "jixhost"},
      {"both names", {"jixhost", "orvohost"}, "orvohost"},
      {"neither", {}, ""},
      {"a folder named jixhost", {"jixhost/"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qev::testsupport::TempFolder module;
    for (const auto& f : c.files) {
      if (f.back() == '/') {
        fs::create_directory(module / f.substr(0, f.size() - 1));
      } else {
        std::ofstream(module / f) << "x";
      }
    }
    // A program planted in the working folder is never taken.
    std::ofstream(dir / "jixhost") << "x";
    std::ofstream(dir / "orvohost") << "x";
    fs::current_path(dir.path());
    setShareHostDirForTest(module.path().wstring());
    const std::wstring found = getShareHostPath();
    fs::current_path(cwd);
    setShareHostDirForTest(L"");
    EXPECT_EQ(found, c.expected.empty() ? std::wstring() : (module / c.expected).wstring());
  }
  // Without an override: the folder of this test program, where the real host is built.
  EXPECT_EQ(getShareHostPath(), hostPath());
}

TEST(HostAgent, StartsTheRealHostWithItsCommandLineAndFilteredEnvironment) {
  LogCapture log;
  Owner owner;
  const HostStartOptions opts{.log = true, .dpi = true, .capture = false, .hdx = true};
  {
    ScopedEnv compat("__COMPAT_LAYER=RunAsInvoker"), kept("QEV__COMPAT_LAYER_X=kept"), drive("=C:=C:\\work");
    ASSERT_TRUE(owner.start(7, hostPath(), opts));
  }
  const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm, ver=1.1.0.8, pid=" + std::to_string(pid) + ", mid=7"}));

  const auto args = agenttest::procList(pid, "cmdline");
  const std::vector<std::string> expected = {"PID=" + std::to_string(getpid()), "MID=7", "DPI=1", "LOG=1",
                                             "NCAP=1"};
  ASSERT_EQ(args.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), expected);  // no HDX without capture
  const auto env = agenttest::procList(pid, "environ");
  EXPECT_FALSE(std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("__COMPAT_LAYER=", 0) == 0; }));
  EXPECT_TRUE(hasItem(env, "QEV__COMPAT_LAYER_X=kept"));
  EXPECT_TRUE(hasItem(env, "=C:=C:\\work"));
  EXPECT_EQ(log.count({"IpcHostAgent::init, QEV__COMPAT_LAYER_X=kept"}), 1);
  EXPECT_EQ(log.count({"IpcHostAgent::init, ipc_id=jix_host_ncap_" + std::to_string(getpid()) + "_7, ver=1.1.0.8"}), 1);
  EXPECT_FALSE(owner.agent.frameChannel());
  EXPECT_EQ(owner.agent.getCrashFileName(),
            "jixhost_crash_" + std::to_string(getpid()) + "_7_" + std::to_string(pid) + ".txt");

  // The host's own lines come back behind "[jixhost] ".
  EXPECT_TRUE(log.waitFor({"[jixhost] [", "_tWinMain, lpCmdLine="}));

  // A second start launches nothing.
  EXPECT_TRUE(owner.agent.start(8, hostPath(), opts));
  EXPECT_EQ(log.count({"IpcHostAgent::start, already started, mid=8, master_id=7"}), 1);
  EXPECT_EQ(owner.agent.hostProcessId(), static_cast<uint32_t>(pid));

  owner.agent.stop(false);
  EXPECT_TRUE(agenttest::waitEnded(pid));
  EXPECT_TRUE(owner.agent.idle());
  EXPECT_FALSE(owner.agent.running());
  EXPECT_EQ(owner.deaths.load(), 0);  // a stop is not a death
}

TEST(HostAgent, CaptureHostGetsFrameChannelAndHdx) {
  Owner owner;
  ASSERT_TRUE(owner.start(3, hostPath(), {.log = false, .dpi = false, .capture = true, .hdx = true}));
  const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
  const auto args = agenttest::hostArgs(pid);
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
            (std::vector<std::string>{"PID=" + std::to_string(getpid()), "MID=3", "DPI=0", "HDX=1"}));
  ASSERT_NE(owner.agent.frameChannel(), nullptr);
  EXPECT_EQ(owner.agent.frameChannel()->capacity(), 1920u * 1080u * 4u);
  owner.agent.stop(true);
  EXPECT_TRUE(agenttest::waitEnded(pid));
}

TEST(HostAgent, StopOnAnIdleAgentSendsNothingAndLogsIt) {
  LogCapture log;
  IpcHostAgent agent;
  agent.stop(true);
  EXPECT_EQ(log.count({"IpcHostAgent::stop, mid=0, wait=1, stop=1"}), 1);
  EXPECT_TRUE(agent.idle());
}

TEST(HostAgent, StopWithGraceLetsTheHostEndAfterTerminate) {
  LogCapture log;
  Owner owner;
  ASSERT_TRUE(owner.start(1, hostPath(), {.log = true, .dpi = true, .capture = true, .hdx = false}));
  const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm"}));
  owner.agent.stop(true);
  EXPECT_TRUE(agenttest::waitEnded(pid));
  EXPECT_EQ(owner.deaths.load(), 0);
}

TEST(HostAgent, KilledHostIsReportedOnceAndAStartAfterTheDeathLaunchesNothing) {
  LogCapture log;
  Owner owner;
  const HostStartOptions opts{.log = true, .dpi = true, .capture = false, .hdx = false};
  ASSERT_TRUE(owner.start(1, hostPath(), opts));
  const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm"}));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onProcessDied, host is died, pid=" + std::to_string(pid) + ", mid=1"}));
  EXPECT_TRUE(owner.agent.idle());
  EXPECT_TRUE(owner.agent.running());

  EXPECT_TRUE(owner.agent.start(2, hostPath(), opts));  // answers true, launches nothing
  EXPECT_EQ(owner.agent.hostProcessId(), static_cast<uint32_t>(pid));
  EXPECT_EQ(log.count({"IpcHostAgent::init, pid="}), 1);
  owner.agent.stop(false);
  EXPECT_EQ(owner.deaths.load(), 1);
  EXPECT_FALSE(owner.agent.running());
}

// The death handler may remove or replace itself from inside the death report; what it holds
// stays valid until it returns.
TEST(HostAgent, DeathHandlerThatReplacesItself) {
  struct Row {
    const char* name;
    bool replace;  // false: removes itself
  } rows[] = {{"removes itself", false}, {"replaces itself", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogCapture log;
    Owner owner;
    ASSERT_TRUE(owner.start(1, hostPath(), {.log = true, .dpi = true, .capture = false, .hdx = false}));
    const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
    ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm"}));
    std::mutex lock;
    std::condition_variable done;
    std::string seen;
    bool reported = false;
    // Held on the heap by the handler (more than a handler keeps in place).
    const std::string label = std::string(row.name) + " handler with a long label";
    owner.agent.setEventHandler([&, label, replace = row.replace](jix::ipc::Event& e) {
      if (e.type != jix::ipc::kEvtIpcHostDied) return;
      if (replace)
        owner.agent.setEventHandler([](jix::ipc::Event&) {});
      else
        owner.agent.setEventHandler(nullptr);
      std::lock_guard<std::mutex> l(lock);
      seen = label;
      reported = true;
      done.notify_all();
    });
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    std::unique_lock<std::mutex> l(lock);
    ASSERT_TRUE(done.wait_for(l, std::chrono::seconds(30), [&] { return reported; }));
    EXPECT_EQ(seen, label);
    l.unlock();
    owner.agent.stop(false);
  }
}

TEST(HostAgent, NoDeathReportAfterStop) {
  LogCapture log;
  Owner owner;
  ASSERT_TRUE(owner.start(1, hostPath(), {.log = false, .dpi = true, .capture = false, .hdx = false}));
  const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
  owner.agent.stop(false);
  EXPECT_TRUE(agenttest::waitEnded(pid));
  EXPECT_EQ(owner.deaths.load(), 0);
  EXPECT_EQ(log.count({"onProcessDied"}), 0);
}

TEST(HostAgent, HostOutlivesTheHeartBeatLimitWhileTheAgentAnswers) {
  LogCapture log;
  Owner owner;
  {
    ScopedEnv fast("JIX_HEARTBEAT_PERIOD_MS=200");  // the host's test switch: ticks of 200 ms, not a second
    ASSERT_TRUE(owner.start(1, hostPath(), {.log = true, .dpi = true, .capture = false, .hdx = false}));
  }
  const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm"}));
  // Unanswered, the host ends within eight heart beats; twelve come while the agent answers.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (owner.heartBeats.load() < 12 && !agenttest::processEnded(pid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(owner.heartBeats.load(), 12);
  EXPECT_FALSE(agenttest::processEnded(pid));
  EXPECT_EQ(owner.deaths.load(), 0);
  owner.agent.stop(false);
  // Gone before the next case, whose host would take the same channel names.
  EXPECT_TRUE(agenttest::waitEnded(pid));
}

TEST(HostAgent, FailedLaunchMakesStartFalse) {
  LogCapture log;
  qev::testsupport::TempFolder dir;
  IpcHostAgent agent;
  EXPECT_FALSE(agent.start(1, (dir / "missing-host").wstring(), {.log = true, .dpi = true}));
  EXPECT_TRUE(agent.idle());
  EXPECT_FALSE(agent.running());
  EXPECT_EQ(log.count({"IpcHostAgent::init, Failed to launch media process. Error code = "}), 1);
  EXPECT_EQ(log.count({"IpcHostAgent::start, failed to init host, mid=1"}), 1);
  EXPECT_FALSE(agent.commandChannel());
  // And the agent can start a real host afterwards.
  EXPECT_TRUE(agent.start(2, hostPath(), {.dpi = true}));
  const pid_t pid = static_cast<pid_t>(agent.hostProcessId());
  agent.stop(false);
  EXPECT_TRUE(agenttest::waitEnded(pid));
}

TEST(HostAgent, ForgedHandshakeEndsTheHostAsADeath) {
  struct Case {
    const char* name;
    const char* pidDelta;
    const char* major;
  } cases[] = {{"another process id", "1", "1"}, {"another major version", "0", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Owner owner;
    {
      ScopedEnv delta(std::string("FAKE_HOST_PID_DELTA=") + c.pidDelta), major(std::string("FAKE_HOST_MAJOR=") + c.major);
      ASSERT_TRUE(owner.start(1, fakeHostPath(), {.dpi = true}));
    }
    const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
    ASSERT_TRUE(log.waitFor({"IpcHostAgent::onProcessDied, host is died, pid=" + std::to_string(pid)}));
    EXPECT_EQ(log.count({"IpcHostAgent::onInitConfirm, unexpected host"}), 1);
    EXPECT_TRUE(agenttest::waitEnded(pid));
    owner.agent.stop(false);
    EXPECT_EQ(owner.deaths.load(), 1);
  }
}

TEST(HostAgent, AcceptsTheHandshakeOfItsOwnHost) {
  LogCapture log;
  Owner owner;
  {
    ScopedEnv delta("FAKE_HOST_PID_DELTA=0");
    ASSERT_TRUE(owner.start(1, fakeHostPath(), {.dpi = true}));
  }
  const pid_t pid = static_cast<pid_t>(owner.agent.hostProcessId());
  ASSERT_TRUE(log.waitFor({"IpcHostAgent::onInitConfirm, ver=1.1.0.0, pid=" + std::to_string(pid)}));
  EXPECT_EQ(log.count({"unexpected host"}), 0);
  owner.agent.stop(true);  // the fake host ends on Terminate
  EXPECT_TRUE(agenttest::waitEnded(pid));
  EXPECT_EQ(owner.deaths.load(), 0);
}

TEST(HostAgent, KillingTheParentEndsTheHost) {
  // The fake host never ends by itself (no heart-beat limit): only the job can end it.
  qev::testsupport::TempFolder dir;
  const std::string pidFile = (dir / "host.pid").string();
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    const std::string program = (binDir() / "jix_agent_parent").string();
    const std::string host = (binDir() / "jix_fake_host").string();
    execl(program.c_str(), program.c_str(), host.c_str(), pidFile.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_t host = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host == 0 && std::chrono::steady_clock::now() < end) {
    std::ifstream in(pidFile);
    if (!(in >> host)) {
      host = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_GT(host, 0);
  EXPECT_FALSE(agenttest::processEnded(host));
  kill(parent, SIGKILL);
  int status = 0;
  waitpid(parent, &status, 0);
  EXPECT_TRUE(agenttest::waitEnded(host));
}

// ---- log lines of the host ----

jix::ipc::LogChunk chunk(uint8_t flags, int32_t length, const std::string& data) {
  jix::ipc::LogChunk c{};
  c.bytes[0] = flags;
  jix::ipc::writeField<int32_t>(&c, 4, length);
  std::memcpy(c.bytes + 8, data.data(), std::min<std::size_t>(data.size(), 504));
  return c;
}
std::string levelBytes(int32_t level) { return std::string(reinterpret_cast<const char*>(&level), 4); }

TEST(HostAgentLog, PiecesAreJoinedAndRelogged) {
  LogCapture log;
  IpcHostAgent agent;
  const std::string a(499, 'a'), b(503, 'b'), c = "tail";
  agent.onLogChunk(chunk(1, 503, levelBytes(2) + a));
  agent.onLogChunk(chunk(0, 503, b));
  agent.onLogChunk(chunk(2, 4, c));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(lines[0].text, "[jixhost] " + a + b + c);

  struct Case {
    const char* name;
    jix::ipc::LogChunk piece;
    int level;          // 0: nothing logged
    std::string text;
  } cases[] = {
      {"one piece of 3 bytes is dropped", chunk(3, 3, "abc"), 0, ""},
      {"one whole piece", chunk(3, 9, levelBytes(3) + "hello"), 3, "hello"},
      {"negative length reads as empty", chunk(3, -5, levelBytes(3) + "x"), 0, ""},
      {"oversized length is cut to the piece", chunk(3, 100000, levelBytes(1) + std::string(500, 'z')), 1,
       std::string(499, 'z')},
      {"level out of range is brought into it", chunk(3, 6, levelBytes(77) + "hi"), 5, ""},
  };
  voz::setTraceLevel(5);
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    log.clear();
    agent.onLogChunk(t.piece);
    lines = log.lines();
    if (t.level == 0) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, t.level);
      if (!t.text.empty()) {
        EXPECT_EQ(lines[0].text, "[jixhost] " + t.text);
      }
    }
  }
  voz::setTraceLevel(3);
  // A later piece with a negative length adds nothing and ends the line cleanly.
  log.clear();
  agent.onLogChunk(chunk(1, 8, levelBytes(3) + "abcd"));
  agent.onLogChunk(chunk(2, -1, "zz"));
  lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "[jixhost] abcd");
}

// Pieces with neither their first nor their last bit, for ever: the line the agent holds stops
// growing at a line's bound, and what comes at the last piece is that much of it.
TEST(HostAgentLog, PiecesWithoutAnEndGrowTheLineNoFurtherThanItsBound) {
  LogCapture log;
  IpcHostAgent agent;
  for (bool withFirst : {true, false}) {
    SCOPED_TRACE(withFirst ? "after a first piece" : "without a first piece");
    log.clear();
    // The level leads the line's bytes, with a first piece or without one.
    agent.onLogChunk(chunk(withFirst ? 1 : 0, 503, levelBytes(2) + std::string(499, 'a')));
    const std::string middle(503, 'b');
    for (int i = 0; i < 2000; ++i) agent.onLogChunk(chunk(0, 503, middle));  // a megabyte
    EXPECT_LE(agent.heldLogBytes(), jix::ipc::kMaxLogLineBytes);
    agent.onLogChunk(chunk(2, 4, "tail"));
    EXPECT_EQ(agent.heldLogBytes(), 0u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The level and the text the agent held, cut at the bound.
    EXPECT_LE(lines[0].text.size(), std::string("[jixhost] ").size() + jix::ipc::kMaxLogLineBytes);
    EXPECT_GT(lines[0].text.size(), jix::ipc::kMaxLogLineBytes - 600);
  }
  // The next line is whole.
  log.clear();
  agent.onLogChunk(chunk(3, 9, levelBytes(3) + "hello"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "[jixhost] hello");
}

TEST(HostAgentLog, HostLogEventIsCutTo1017) {
  LogCapture log;
  IpcHostAgent agent;
  jix::ipc::Event e{};
  e.type = jix::ipc::kEvtHostLog;
  jix::ipc::writeField<int32_t>(&e, 8, 3);
  jix::ipc::writeField<uint16_t>(&e, 12, 5000);
  std::memset(reinterpret_cast<uint8_t*>(&e) + 14, 'q', sizeof(e) - 14);
  int owned = 0;
  agent.routeEvent(e, [&](jix::ipc::Event&) { ++owned; });
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "[jixhost] " + std::string(1017, 'q'));
  e.type = jix::ipc::kEvtCaptureStateChanged;
  agent.routeEvent(e, [&](jix::ipc::Event&) { ++owned; });
  EXPECT_EQ(owned, 1);
}

}  // namespace
