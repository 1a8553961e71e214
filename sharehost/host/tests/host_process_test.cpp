// The real jixhost program driven by a test parent over real channels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "d3d/d3d_test.h"
#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"
#include "jix/testing/host_process.h"

namespace {

using namespace std::chrono_literals;
using jix::ipc::readField;
using jix::ipc::writeField;
using Clock = std::chrono::steady_clock;

using jix::testing::Queue;

struct RawChunk {
  uint8_t flags;
  int32_t size;
  std::string text;
  jix::ipc::LogChunk chunk;
};

// Plays the parent: opens its ends, starts the host, reads events, log pieces and frames.
class TestParent {
 public:
  struct Options {
    bool log = true;
    bool ncap = false;
    bool dpi0 = true;
    int padTo = 0;  // pad the command line so that the start-up log line has this total length
    bool readLog = true;
    bool hdx = false;  // HDX=1: the present hooks
    int heartBeatMs = 0;  // the host's heart-beat period when not 0 (its test switch)
    bool answerHeartBeats = false;  // keeps a host alive while the test attends to another
    // Set in the host's environment only: hosts of the suite start from several threads at once.
    std::vector<std::pair<std::string, std::string>> env;
  };

  explicit TestParent(Options o) : opt_(std::move(o)) {
    static std::atomic<int> n{0};
    mid_ = std::to_string(getpid() % 100000) + std::to_string(++n);
    id_ = jix::ipc::makeIpcId(!opt_.ncap, std::to_string(getpid()), mid_);
    cmd_ = std::make_shared<ipc::CommandChannel>(1);
    evt_ = std::make_shared<ipc::EventChannel>(0);
    EXPECT_TRUE(cmd_->open(id_ + "_CMD"));
    EXPECT_TRUE(evt_->open(id_ + "_EVENT"));
    eventReader_.start<jix::ipc::Event, 32>(evt_, [this](ipc::EventChannel::Packet& p) {
      if (opt_.answerHeartBeats && p.payload.type == jix::ipc::kEvtHeartBeat) (void)send(2);
      events_.push(p.payload);
    });
    if (opt_.log) {
      log_ = std::make_shared<ipc::LogChannel>(0);
      EXPECT_TRUE(log_->open(id_ + "_LOG"));
      if (opt_.readLog) logReader_.start<jix::ipc::Chunk<512>, 300>(log_, [this](ipc::LogChannel::Packet& p) {
        RawChunk c{p.payload.bytes[0], readField<int32_t>(&p.payload, 4), {}, p.payload};
        chunks_.push(c);
      });
    }
    if (!opt_.ncap && opt_.dpi0) {
      EXPECT_TRUE(frames_.openReading(id_ + "_FRAME"));
      frames_.startReading([this](const jix::ipc::FrameBase& f, const uint8_t* pixels) {
        std::vector<uint8_t> data(pixels, pixels + f.size);
        frameQueue_.push({f, std::move(data)});
      });
    }
  }

  ~TestParent() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      EXPECT_TRUE(waitExit(10s)) << "the host outlived SIGKILL";
    }
    eventReader_.stop();
    logReader_.stop();
    frames_.close();
  }

  void spawn(const std::string& parentPid = "") {
    std::vector<std::string> args = {std::string(QEV_BIN_DIR) + "/jixhost",
                                     "PID=" + (parentPid.empty() ? std::to_string(getpid()) : parentPid),
                                     "MID=" + mid_};
    if (opt_.dpi0) args.push_back("DPI=0");
    if (opt_.log) args.push_back("LOG=1");
    if (opt_.ncap) args.push_back("NCAP=1");
    if (opt_.hdx) args.push_back("HDX=1");
    jix::testing::ChildOptions child;
    child.env = opt_.env;
    if (opt_.heartBeatMs != 0) child.env.emplace_back("JIX_HEARTBEAT_PERIOD_MS", std::to_string(opt_.heartBeatMs));
    if (opt_.padTo > 0) {
      // "[pid:pid] [screen] _tWinMain, lpCmdLine=[...], old_dpi=0, cur_dpi=0": the child takes
      // the pid's digits off the padding.
      std::string line;
      for (std::size_t i = 1; i < args.size(); ++i) line += (i > 1 ? " " : "") + args[i];
      const std::size_t fixed = 4 + std::strlen("[screen] _tWinMain, lpCmdLine=[") + line.size() +
                                std::strlen(" PAD=") + std::strlen("], old_dpi=0, cur_dpi=0");
      args.push_back("PAD=" + std::string(opt_.padTo - fixed, 'x'));
      child.trimLastForPid = true;
    }
    pid_ = jix::testing::spawnProgram(args, child);
  }

  bool send(int type, const std::function<void(jix::ipc::Command&)>& args = {}) {
    return cmd_->wait_for([&](ipc::CommandChannel::Packet& p) {
      std::memset(&p, 0, sizeof(p));
      p.payload.type = type;
      if (args) args(p.payload);
    }, false, 1000);
  }
  bool initClient(int32_t pid = getpid()) {
    return send(0, [pid](jix::ipc::Command& c) {
      for (int i = 0; i < 4; ++i) writeField<uint16_t>(&c, 8 + 2 * i, jix::ipc::kProtocolVersion[i]);
      writeField<int32_t>(&c, 16, pid);
    });
  }

  std::optional<jix::ipc::Event> nextEvent(std::chrono::milliseconds t = 10s) { return events_.pop(t); }
  // The next event of a type, skipping heart beats.
  std::optional<jix::ipc::Event> waitEvent(int type, std::chrono::milliseconds t = 10s) {
    const auto end = Clock::now() + t;
    while (Clock::now() < end) {
      auto e = events_.pop(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
      if (e && e->type == type) return e;
    }
    return std::nullopt;
  }
  std::optional<RawChunk> nextChunk(std::chrono::milliseconds t = 10s) { return chunks_.pop(t); }
  std::optional<std::pair<jix::ipc::FrameBase, std::vector<uint8_t>>> nextFrame(std::chrono::milliseconds t = 10s) {
    return frameQueue_.pop(t);
  }

  // Exit code, or -1000 - signal, or nullopt on time-out.
  std::optional<int> waitExit(std::chrono::milliseconds t) { return jix::testing::waitExit(pid_, t); }

  pid_t pid() const { return pid_; }
  const std::string& id() const { return id_; }
  const std::string& mid() const { return mid_; }

 private:
  Options opt_;
  std::string mid_, id_;
  pid_t pid_ = -1;
  std::shared_ptr<ipc::CommandChannel> cmd_;
  std::shared_ptr<ipc::EventChannel> evt_;
  std::shared_ptr<ipc::LogChannel> log_;
  ipc::ChannelReader eventReader_, logReader_;
  jix::ipc::CFramesIpcChannel<0> frames_;
  Queue<jix::ipc::Event> events_;
  Queue<RawChunk> chunks_;
  Queue<std::pair<jix::ipc::FrameBase, std::vector<uint8_t>>> frameQueue_;
};

TestParent::Options options(bool log, bool ncap = false, int padTo = 0) {
  TestParent::Options o;
  o.log = log;
  o.ncap = ncap;
  o.padTo = padTo;
  return o;
}

template <class Record>
Record failedAt(std::string step) {
  Record r;
  r.failed = std::move(step);
  return r;
}

// What a host did whose parent answered three heart beats and then fell silent.
struct SilencedHost {
  std::string failed;  // the step the parent could not take, if any
  Clock::duration silent{};  // from the last answer to the host's end
  int beats = 0;             // heart beats after the last answer
  std::optional<int> exit;
};

// On a heart-beat period of 250 ms instead of 1000 (the host's test switch): the counting is the
// same, the wait a quarter as long.
SilencedHost runSilencedHost() {
  SilencedHost r;
  TestParent::Options o = options(false);
  o.heartBeatMs = 250;
  TestParent parent(o);
  parent.spawn();
  if (!parent.initClient()) return failedAt<SilencedHost>("InitClient not taken");
  if (!parent.waitEvent(0)) return failedAt<SilencedHost>("no OnInitConfirm");
  // Answer three heart beats, then fall silent.
  for (int i = 0; i < 3; ++i) {
    if (!parent.waitEvent(1, 5s)) return failedAt<SilencedHost>("no heart beat " + std::to_string(i + 1));
    if (!parent.send(2)) return failedAt<SilencedHost>("HeartBeat " + std::to_string(i + 1) + " not taken");
  }
  const auto silentSince = Clock::now();
  r.exit = parent.waitExit(10s);
  r.silent = Clock::now() - silentSince;
  // Every beat it sent is in once it has ended: counted then, not after a quiet spell.
  while (parent.waitEvent(1, 200ms)) ++r.beats;
  return r;
}

// How a host ended whose parent stopped reading its log and never sent a HeartBeat command.
struct UnreadHost {
  std::string failed;
  std::optional<int> exit;
};

UnreadHost runUnreadHost() {
  TestParent::Options o = options(true);
  o.readLog = false;
  // Half the real period: the host still lives long enough to read the commands below.
  o.heartBeatMs = 500;
  TestParent parent(o);
  parent.spawn();
  if (!parent.initClient()) return failedAt<UnreadHost>("InitClient not taken");
  if (!parent.waitEvent(0)) return failedAt<UnreadHost>("no OnInitConfirm");
  // Each command logs a line: 300 fill the log channel, the rest find no free slot.
  for (int i = 0; i < 303; ++i)
    if (!parent.send(4, [i](jix::ipc::Command& c) { writeField<int32_t>(&c, 8, i); }))
      return failedAt<UnreadHost>("command " + std::to_string(i) + " not taken");
  UnreadHost r;
  r.exit = parent.waitExit(40s);
  return r;
}

// The heart-beat cases wait out seconds of the host's timer. Their hosts start with the suite and
// run beside the other cases, each on a thread of its own that only records; each of these cases
// then checks what its host did.
class HostProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (selected("HeartBeatsKeepItAliveAndItEndsOnTheSeventhSilentTick"))
      silenced_ = std::async(std::launch::async, runSilencedHost);
    if (selected("AParentThatStopsReadingLogsCannotKeepTheHostAlive"))
      unread_ = std::async(std::launch::async, runUnreadHost);
  }
  // A case that did not take its host's record: the host still ends before the next suite.
  static void TearDownTestSuite() {
    if (silenced_.valid()) silenced_.get();
    if (unread_.valid()) unread_.get();
  }
  static bool selected(const std::string& name) {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    for (int i = 0; suite && i < suite->total_test_count(); ++i)
      if (suite->GetTestInfo(i)->name() == name) return suite->GetTestInfo(i)->should_run();
    return false;
  }

  static std::future<SilencedHost> silenced_;
  static std::future<UnreadHost> unread_;
};

std::future<SilencedHost> HostProcessTest::silenced_;
std::future<UnreadHost> HostProcessTest::unread_;

TEST_F(HostProcessTest, HandshakeIsAnsweredEachTimeAndTerminateEndsWithZero) {
  TestParent parent(options(true));
  parent.spawn();
  ASSERT_TRUE(parent.initClient());
  auto confirm = parent.waitEvent(0);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(readField<int32_t>(&*confirm, 8), 0x00010001);
  EXPECT_EQ(readField<int32_t>(&*confirm, 12), 0x00080000);
  EXPECT_EQ(readField<int32_t>(&*confirm, 16), 0);
  EXPECT_EQ(readField<uint32_t>(&*confirm, 20), static_cast<uint32_t>(parent.pid()));
  EXPECT_EQ(readField<int32_t>(&*confirm, 24), 1);
  ASSERT_TRUE(parent.initClient());
  EXPECT_TRUE(parent.waitEvent(0));

  ASSERT_TRUE(parent.send(3));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcessTest, InitClientOfAnotherProcessIsRefused) {
  TestParent parent(options(true));
  parent.spawn();
  ASSERT_TRUE(parent.initClient(getpid() + 1));
  ASSERT_TRUE(parent.send(29));  // would be answered with event 11 after a good handshake
  ASSERT_TRUE(parent.initClient());
  ASSERT_TRUE(parent.send(29));
  // Commands are handled in order: the first answers (heart beats aside) are the good handshake's
  // and the second check's, nothing for the refused handshake or the check before the good one.
  std::vector<int32_t> answers;
  while (answers.size() < 2) {
    auto e = parent.nextEvent();
    ASSERT_TRUE(e);
    if (e->type != jix::ipc::kEvtHeartBeat) answers.push_back(e->type);
  }
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 11}));
  ASSERT_TRUE(parent.send(32));
  auto d3d = parent.waitEvent(13);
  ASSERT_TRUE(d3d);
  // A device on the graphics stand-in; 3 where no EGL context can be made.
  EXPECT_EQ(readField<int32_t>(&*d3d, 8), qev::d3d::eglAvailable() ? 0 : 3);
  ASSERT_TRUE(parent.send(3));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcessTest, Direct3DCheckAnswersTwoWithoutTheLibrary) {
  TestParent::Options o = options(true);
  o.env = {{"QEV_WIN32_HIDDEN_MODULES", "D3D11.dll"}};
  TestParent parent(o);
  parent.spawn();
  ASSERT_TRUE(parent.initClient());
  ASSERT_TRUE(parent.waitEvent(0));
  ASSERT_TRUE(parent.send(32));
  auto d3d = parent.waitEvent(13);
  ASSERT_TRUE(d3d);
  EXPECT_EQ(readField<int32_t>(&*d3d, 8), 2);
  ASSERT_TRUE(parent.send(3));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcessTest, LogLinesArriveInPiecesAndReassemble) {
  // The three hosts start side by side; each is then read on its own.
  const int totals[] = {499, 500, 1500};
  std::vector<std::unique_ptr<TestParent>> parents;
  for (int total : totals) {
    TestParent::Options o = options(true, false, total);
    o.answerHeartBeats = true;
    parents.push_back(std::make_unique<TestParent>(o));
    parents.back()->spawn();
  }
  for (std::size_t i = 0; i < parents.size(); ++i) {
    const int total = totals[i];
    SCOPED_TRACE(total);
    TestParent& parent = *parents[i];
    std::vector<RawChunk> pieces;
    jix::ipc::LogChunkAssembler assembler;
    std::optional<jix::ipc::LogChunkAssembler::Line> line;
    // The padded line, after the lines of the start-up that came before the channel was up.
    while (!line || line->text.find("_tWinMain, lpCmdLine=[") == std::string::npos) {
      if (line) pieces.clear();
      auto c = parent.nextChunk();
      ASSERT_TRUE(c);
      pieces.push_back(*c);
      line = assembler.feed(c->chunk);
    }
    ASSERT_EQ(line->text.size(), static_cast<std::size_t>(total)) << line->text;
    EXPECT_NE(line->text.find("[screen] _tWinMain, lpCmdLine=["), std::string::npos);
    EXPECT_EQ(line->text.rfind("[" + std::to_string(parent.pid()) + ":", 0), 0u);
    EXPECT_EQ(line->level, 3);
    const std::size_t expectPieces = total <= 499 ? 1 : 1 + (total - 499 + 502) / 503;
    ASSERT_EQ(pieces.size(), expectPieces);
    EXPECT_EQ(pieces[0].flags, expectPieces == 1 ? 3 : 1);
    EXPECT_EQ(pieces[0].size, std::min(total, 499) + 4);
    EXPECT_EQ(pieces.back().flags, expectPieces == 1 ? 3 : 2);
    ASSERT_TRUE(parent.send(3));
    EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
  }
}

TEST_F(HostProcessTest, SharedFramesArriveAsI420OfEvenSize) {
  TestParent parent(options(false));
  parent.spawn();
  ASSERT_TRUE(parent.initClient());
  ASSERT_TRUE(parent.waitEvent(0));
  jix::ipc::StartRecord r;
  r.shareType = 1;
  r.displayId = 0x30011;  // the first monitor of the stand-in's desktop, in every process
  r.filterWindows = 1;    // kind 0 holds (unfiltered screen shares ask for duplication, which needs a display)
  r.fps = 20;
  r.maxWidth = 321;
  r.maxHeight = 241;
  ASSERT_TRUE(parent.send(5, [&](jix::ipc::Command& c) { jix::ipc::writeStartRecord(r, c); }));
  auto state = parent.waitEvent(5);
  ASSERT_TRUE(state);
  EXPECT_EQ(readField<int32_t>(&*state, 8), 1) << "reason " << readField<int32_t>(&*state, 12);
  auto frame = parent.nextFrame();
  ASSERT_TRUE(frame);
  const jix::ipc::FrameBase& f = frame->first;
  // The 1920x1080 display fitted into 321x241, then cut to even sides.
  EXPECT_EQ(f.type, 8);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 180);
  EXPECT_EQ(f.size, 320u * 180u * 3u / 2u);
  EXPECT_EQ(f.offset[1], 320 * 180);
  EXPECT_EQ(f.valid, 1);
  EXPECT_EQ(f.right, 1920);
  EXPECT_GT(f.captureTime, 0);
  ASSERT_TRUE(parent.send(8));  // stop the share, then the host
  ASSERT_TRUE(parent.send(3));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcessTest, HdxInstallsThePresentHooksOnlyWhenAsked) {
  // Both hosts start side by side; each is then read on its own.
  std::vector<std::unique_ptr<TestParent>> parents;
  for (bool hdx : {true, false}) {
    TestParent::Options o = options(true);
    o.hdx = hdx;
    o.answerHeartBeats = true;
    parents.push_back(std::make_unique<TestParent>(o));
    parents.back()->spawn();
  }
  for (std::size_t i = 0; i < parents.size(); ++i) {
    const bool hdx = i == 0;
    SCOPED_TRACE(hdx ? "HDX=1" : "no HDX");
    TestParent& parent = *parents[i];
    ASSERT_TRUE(parent.initClient());
    ASSERT_TRUE(parent.waitEvent(0));
    // The start-up lines come before the handshake's answer; the log is read until Terminate.
    ASSERT_TRUE(parent.send(3));
    EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
    // Read up to the host's last line (lines arrive in order), however long a loaded machine takes.
    std::string all;
    jix::ipc::LogChunkAssembler assembler;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (all.find("Terminate received") == std::string::npos && std::chrono::steady_clock::now() < end)
      if (auto c = parent.nextChunk(500ms))
        if (auto line = assembler.feed(c->chunk)) all += line->text + "\n";
    ASSERT_NE(all.find("Terminate received"), std::string::npos) << all;
    EXPECT_NE(all.find("[screen] _tWinMain, lpCmdLine="), std::string::npos) << all;
    EXPECT_EQ(all.find("[screen] _tWinMain, HDX") != std::string::npos, hdx) << all;
    // Lines of the start-up and the hooks' set-up, logged before the channel is up, reach the
    // parent too, before the first line logged after it.
    const std::size_t dpi = all.find("[ShareHost] enableDPIAware, old=");
    EXPECT_NE(dpi, std::string::npos) << all;
    EXPECT_LT(dpi, all.find("[screen] _tWinMain, lpCmdLine=")) << all;
    EXPECT_EQ(all.find("hdx enabled") != std::string::npos, hdx) << all;
    EXPECT_EQ(all.find("[hlog] Hooked IDirect3DSwapChain9::Present") != std::string::npos, hdx) << all;
  }
}

// A window share of the GDI kind: the start record's byte +99 makes the host choose the window
// capturer, its absence the screen capturer (which then shares the window's area).
TEST_F(HostProcessTest, TheStartRecordsWindowCapturerFlagPicksTheHostsGdiCapturer) {
  // Both hosts start side by side; each then gets its start record.
  std::vector<std::unique_ptr<TestParent>> parents;
  for (int i = 0; i < 2; ++i) {
    TestParent::Options o = options(true);
    o.answerHeartBeats = true;
    parents.push_back(std::make_unique<TestParent>(o));
    parents.back()->spawn();
  }
  for (std::size_t i = 0; i < parents.size(); ++i) {
    const bool flag = i == 0;
    SCOPED_TRACE(flag ? "flag" : "no flag");
    TestParent& parent = *parents[i];
    ASSERT_TRUE(parent.initClient());
    ASSERT_TRUE(parent.waitEvent(0));
    jix::ipc::StartRecord r;
    r.shareType = 3;
    r.capturerType = 0;
    r.newGdiWindowCapture = flag ? 1 : 0;
    r.fps = 5;
    r.maxWidth = 320;
    r.maxHeight = 240;
    r.lists[0] = {0x1234};  // the window: its capture may fail, the choice is made before
    ASSERT_TRUE(parent.send(5, [&](jix::ipc::Command& c) { jix::ipc::writeStartRecord(r, c); }));
    const std::string made = flag ? "WindowCapturerGdi::WindowCapturerGdi" : "ScreenCapturerGdi::ScreenCapturerGdi";
    std::string all;
    jix::ipc::LogChunkAssembler assembler;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (all.find("ScreenCaptureEngine::initCapturer") == std::string::npos ||
           all.find("CapturerGdi::", all.find("ScreenCaptureEngine::initCapturer")) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) break;
      if (auto c = parent.nextChunk(500ms))
        if (auto line = assembler.feed(c->chunk)) all += line->text + "\n";
    }
    EXPECT_NE(all.find("USE_NEW_GDI_WINDOW_CAP, enabled=" + std::string(flag ? "1" : "0")), std::string::npos) << all;
    EXPECT_NE(all.find("[screen] " + made), std::string::npos) << all;
    ASSERT_TRUE(parent.send(8));
    ASSERT_TRUE(parent.send(3));
    EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
  }
}

TEST_F(HostProcessTest, NoCaptureHostOpensNoFrameChannel) {
  TestParent parent(options(false, true));
  EXPECT_NE(parent.id().find("jix_host_ncap_"), std::string::npos);
  parent.spawn();
  ASSERT_TRUE(parent.initClient());
  ASSERT_TRUE(parent.waitEvent(0));
  HANDLE frames = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, (parent.id() + "_FRAME_shm").c_str());
  EXPECT_EQ(frames, nullptr);
  if (frames) CloseHandle(frames);
  ASSERT_TRUE(parent.send(3));
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcessTest, ChannelsThatCannotOpenEndWithMinusOne) {
  TestParent::Options o;
  o.log = false;
  o.ncap = true;
  TestParent parent(o);
  // Another kind of object holds the name of a frame channel's event: its creation fails.
  const std::string blocked = "jix_host_ncap_1_blocked" + parent.mid();
  HANDLE squatter = CreateMutexA(nullptr, FALSE, (blocked + "_CMD_evt_avl").c_str());
  ASSERT_NE(squatter, nullptr);
  const pid_t pid = jix::testing::spawnProgram(
      {std::string(QEV_BIN_DIR) + "/jixhost", "PID=1", "MID=blocked" + parent.mid(), "NCAP=1"});
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(static_cast<int8_t>(WEXITSTATUS(status)), -1);
  CloseHandle(squatter);
}

// The PID= value is the one process whose handshake the host accepts: a value that names no
// process id (one that would wrap past 32 bits onto another process, or onto 0, which accepts
// any) ends the start.
TEST_F(HostProcessTest, APidValueThatIsNoProcessIdEndsWithMinusOne) {
  for (const char* pid : {"4294967296", "4294967297", "0", "12x"}) {
    SCOPED_TRACE(pid);
    const pid_t host = jix::testing::spawnProgram({std::string(QEV_BIN_DIR) + "/jixhost", std::string("PID=") + pid,
                                                   "MID=badpid" + std::to_string(getpid()), "NCAP=1"});
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<int8_t>(WEXITSTATUS(status)), -1);
  }
}

TEST_F(HostProcessTest, CtrlCStopsTheHostAndASecondOneFindsItStopped) {
  TestParent parent(options(false));
  parent.spawn();
  ASSERT_TRUE(parent.initClient());
  ASSERT_TRUE(parent.waitEvent(0));
  kill(parent.pid(), SIGINT);
  kill(parent.pid(), SIGINT);
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(0));
}

TEST_F(HostProcessTest, FatalSignalLeavesACrashReportForTheParent) {
  const auto dir = std::filesystem::temp_directory_path() / ("jix-host-crash-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  TestParent::Options o = options(false);
  o.env = {{"JIX_CRASH_DIR", dir.string()}};
  TestParent parent(o);
  parent.spawn();
  ASSERT_TRUE(parent.initClient());
  ASSERT_TRUE(parent.waitEvent(0));
  // At the main thread: it always runs program code (another thread may still be starting).
  const pid_t host = parent.pid();
  syscall(SYS_tgkill, host, host, SIGSEGV);
  EXPECT_EQ(parent.waitExit(15s), std::optional<int>(-1000 - SIGSEGV));
  const auto report = dir / ("jixhost_crash_" + std::to_string(getpid()) + "_" + parent.mid() + "_" +
                             std::to_string(host) + ".txt");
  std::ifstream in(report, std::ios::binary);
  ASSERT_TRUE(in.good()) << report;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  EXPECT_EQ(text.rfind("Version: ", 0), 0u);
  EXPECT_NE(text.find("\r\nException Type: EXCEPTION_ACCESS_VIOLATION\r\nCrashed Thread: " +
                      std::to_string(host) + "\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("jixhost+0x"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

// Last in the suite, so that their hosts' waits overlap the cases above.
TEST_F(HostProcessTest, HeartBeatsKeepItAliveAndItEndsOnTheSeventhSilentTick) {
  const SilencedHost r = silenced_.get();
  ASSERT_EQ(r.failed, "");
  EXPECT_EQ(r.exit, std::optional<int>(0));
  EXPECT_GE(r.beats, 5);
  EXPECT_LE(r.beats, 7);
  EXPECT_GE(r.silent, 5 * 250ms);
}

TEST_F(HostProcessTest, AParentThatStopsReadingLogsCannotKeepTheHostAlive) {
  const UnreadHost r = unread_.get();
  ASSERT_EQ(r.failed, "");
  // No HeartBeat command is ever sent: the time-out must still end the host.
  EXPECT_EQ(r.exit, std::optional<int>(0));
}

}  // namespace
