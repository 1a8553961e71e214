#include <gtest/gtest.h>
#include <libyuv/convert.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jix/capture_module.h"
#include "jix/driver_profile.h"
#include "jix/monitor_manager.h"
#include "jix/screen_frame.h"
#include "win32/user_test.h"
#include "jix/host_helpers.h"
#include "jix/ipc/records.h"
#include "jix/screen_capture_engine_ipc.h"
#include "recording_engine.h"

namespace {

using namespace jix;
using ipc::readField;
using ipc::writeField;
using Calls = std::vector<std::string>;

struct SentFrame {
  ipc::FrameBase base;
  std::vector<uint8_t> data;
};

// A bridge wired to a recording engine, an event list and a frame slot of a given capacity.
class BridgeTest : public ::testing::Test {
 protected:
  explicit BridgeTest(uint32_t capacity = 8294400) : capacity_(capacity) {
    bridge_ = std::make_unique<ScreenCaptureEngineIpc>(
        test::recordingFactory(log_),
        [this](const std::string&, ScreenCaptureEngineIpc::EventFill fill) {
          auto e = std::make_unique<ipc::Event>();
          std::memset(e.get(), 0xEE, sizeof(ipc::Event));
          fill(*e);
          events_.push_back(*e);
          return true;
        },
        [this](const std::string&, ScreenCaptureEngineIpc::FrameFill fill) {
          // A slot: the record followed by exactly `capacity` bytes, so an overrun is caught.
          std::vector<uint8_t> slot(sizeof(ipc::FrameBase) + capacity_);
          auto* base = reinterpret_cast<ipc::FrameBase*>(slot.data());
          base->size = capacity_;
          base->address = ipc::kFrameDataOffset;
          fill(*base);
          frames_.push_back({*base, std::vector<uint8_t>(slot.begin() + 80, slot.begin() + 80 + base->size)});
          return true;
        });
  }
  ~BridgeTest() override {
    bridge_.reset();
    setProcessDpiAwareness(2);
  }

  void command(int type, const std::function<void(ipc::Command&)>& args = {}) {
    auto c = std::make_unique<ipc::Command>();
    std::memset(c.get(), 0, sizeof(ipc::Command));
    c->type = type;
    if (args) args(*c);
    bridge_->onCommand(*c);
  }
  void startShare(const ipc::StartRecord& r) {
    auto c = std::make_unique<ipc::Command>();
    std::memset(c.get(), 0, sizeof(ipc::Command));
    ipc::writeStartRecord(r, *c);
    bridge_->onCommand(*c);
  }

  uint32_t capacity_;
  test::EngineLog log_;
  std::vector<ipc::Event> events_;
  std::vector<SentFrame> frames_;
  std::unique_ptr<ScreenCaptureEngineIpc> bridge_;
};

TEST_F(BridgeTest, StartShareConfiguresAFreshEngineInOrder) {
  ipc::StartRecord r;
  r.shareType = 1;
  r.capturerType = 3;
  r.contentType = 2;
  r.backgroundColor = 0x112233;
  r.foregroundColor = 0x445566;
  r.animationOff = 0;
  r.noCropping = 1;
  r.captureCursor = 7;
  r.fps = 30;
  r.maxWidth = 1920;
  r.maxHeight = 1080;
  r.systemDpi = 96;
  r.displayId = 2;
  r.sourceX = 10;
  r.sourceY = 20;
  r.sourceWidth = 100;
  r.sourceHeight = 50;
  r.magFpsAdapter = 1;
  r.lists[0] = {101};
  r.lists[2] = {55};
  r.lists[5] = {9};
  startShare(r);
  const Calls expected = {
      "opt 1=1122867/4", "opt 2=4478310/4", "opt 3=2/4", "opt 257=1/1", "opt 6=0/1",
      "opt 256=96/4", "opt 7=0/1", "opt 4=0/4", "opt 26=0/4", "opt 8=0/1", "opt 5=0/1",
      "opt 11=1/1", "opt 12=0/1", "opt 17=0/1", "opt 19=0/1", "opt 21=0/4", "opt 20=0/1",
      "opt 24=0/1", "opt 30=0/1", "opt 31=0/4", "opt 41=0/1", "opt 43=0/1", "opt 44=1/1",
      "opt 46=0/4", "opt 47=0/1", "fps 30", "max 1920x1080", "capturer 3", "source 10,20,110,70",
      "addSharedWindow 101", "addSharedApp 55", "addTranslucentWindow 9", "display 2", "start"};
  EXPECT_EQ(log_.take(), expected);
  EXPECT_FALSE(stopRequested.load());

  // A second start makes a new engine first, then stops and frees the old one.
  startShare(ipc::StartRecord{});
  const Calls second = log_.take();
  ASSERT_GE(second.size(), 3u);
  EXPECT_EQ(second[0], "stop");
  EXPECT_EQ(second[1], "~");
  EXPECT_EQ(log_.created, 2);
  EXPECT_EQ(second.back(), "start");
}

// Byte +99 carries the GDI window capturer's option: exactly 1 is on; an old parent leaves the
// byte as the slot held it, which must not turn the option on.
TEST_F(BridgeTest, TheWindowCapturerFlagIsSetOnEveryStartFromByte99) {
  const struct {
    uint8_t byte;
    const char* option;
  } cases[] = {{1, "opt 47=1/1"}, {0, "opt 47=0/1"}, {0xAB, "opt 47=0/1"}, {2, "opt 47=0/1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    command(ipc::kCmdStartShare, [&](ipc::Command& cmd) {
      ipc::writeStartRecord(ipc::StartRecord{}, cmd);
      ipc::writeField<uint8_t>(&cmd, 99, c.byte);
    });
    const Calls calls = log_.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.option), 1);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("opt 47=", 0) == 0; }), 1);
  }
}

TEST_F(BridgeTest, SourceRectangleEdgesStayInRange) {
  ipc::StartRecord r;
  r.sourceX = INT32_MAX - 5;
  r.sourceWidth = 100;
  r.sourceY = INT32_MIN + 5;
  r.sourceHeight = -100;
  startShare(r);
  const Calls calls = log_.take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "source 2147483642,-2147483643,2147483647,-2147483648"),
            calls.end());
}

struct CommandCase {
  const char* name;
  int type;
  std::function<void(ipc::Command&)> args;
  Calls calls;
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class BridgeCommandTest : public BridgeTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(BridgeCommandTest, MakesTheEngineCalls) {
  startShare(ipc::StartRecord{});
  log_.take();
  command(GetParam().type, GetParam().args);
  EXPECT_EQ(log_.take(), GetParam().calls);
}

auto i32(int32_t v) {
  return [v](ipc::Command& c) { writeField<int32_t>(&c, 8, v); };
}
auto i64(int64_t v) {
  return [v](ipc::Command& c) { writeField<int64_t>(&c, 8, v); };
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BridgeCommandTest,
    ::testing::Values(
        CommandCase{"Pause", 6, {}, {"pause"}}, CommandCase{"Resume", 7, {}, {"resume"}},
        CommandCase{"Stop", 8, {}, {"stop", "~"}}, CommandCase{"Fps", 9, i32(7), {"fps 7"}},
        CommandCase{"MaxSize", 10,
                    [](ipc::Command& c) {
                      writeField<int32_t>(&c, 8, 640);
                      writeField<int32_t>(&c, 12, 480);
                    },
                    {"max 640x480"}},
        CommandCase{"KeyFrame", 11, {}, {"opt 0=1/1"}}, CommandCase{"Unnamed12", 12, {}, {}},
        CommandCase{"Unknown40", 40, {}, {}},
        CommandCase{"Background", 13, i32(0xABCDEF), {"opt 1=11259375/4"}},
        CommandCase{"DisplayLowHalf", 15, i64(0x00000001FFFFFFFFll), {"display -1"}},
        CommandCase{"SharedApp", 17, i32(4242), {"addSharedApp 4242"}},
        CommandCase{"RemoveUnsharedApp", 20, i32(7), {"removeUnsharedApp 7"}},
        CommandCase{"WindowLowHalf", 21, i64(-2), {"addSharedWindow -2"}},
        CommandCase{"TranslucentOff", 28, i64(0x100000005ll), {"removeTranslucentWindow 5"}},
        CommandCase{"Cursor", 30, i32(2), {"opt 11=1/1"}},
        CommandCase{"ContentType", 31, i32(1), {"opt 3=1/4"}},
        CommandCase{"SourceKeepsDisplay", 16,
                    [](ipc::Command& c) {
                      ipc::SourceRecord s;
                      s.reset = 1;
                      s.displayId = 0x00000000FFFFFFFFll;
                      s.lists[1] = {3};
                      ipc::writeSourceRecord(s, c);
                    },
                    {"begin 1", "addUnsharedWindow 3", "commit"}},
        CommandCase{"SourceSelectsDisplayZero", 16,
                    [](ipc::Command& c) {
                      ipc::SourceRecord s;
                      s.reset = 0;
                      s.displayId = 0;
                      ipc::writeSourceRecord(s, c);
                    },
                    {"begin 0", "display 0", "commit"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, CommandsWithoutAnEngineOnlyMoveTheHookInterval) {
  command(13, i32(5));
  command(16, {});
  command(6, {});
  EXPECT_TRUE(log_.take().empty());
  EXPECT_EQ(log_.created, 0);

  presentHooksActive.store(true);
  command(9, i32(0));
  EXPECT_EQ(hookFrameIntervalMs(), 15);
  command(9, i32(7));
  EXPECT_EQ(hookFrameIntervalMs(), 142);
  presentHooksActive.store(false);
  command(9, i32(50));
  EXPECT_EQ(hookFrameIntervalMs(), 142);
}

// In a process of its own: the notice is sent once per process.
TEST_F(BridgeTest, ModeChangesCarryTheHostModeAndTheDxgiNoticeComesOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [this] {
    ipc::StartRecord r;
    r.magFpsAdapter = 1;
    startShare(r);
    setDxgiSupportQuery([] { return false; });
    bridge_->onCaptureEvent(101, 5, 7);
    bridge_->onCaptureEvent(100, 3, 9);
    bridge_->onCaptureEvent(100, 4, 1);
    setDxgiSupportQuery(nullptr);
    ASSERT_EQ(events_.size(), 3u);
    auto mode = [](const ipc::Event& e) {
      return std::vector<int64_t>{e.type, readField<int32_t>(&e, 8), readField<int64_t>(&e, 16),
                                  readField<int64_t>(&e, 24)};
    };
    EXPECT_EQ(mode(events_[0]), (std::vector<int64_t>{12, 3, 9, 7}));
    EXPECT_EQ(mode(events_[1]), (std::vector<int64_t>{12, 997, 0, 0}));
    EXPECT_EQ(mode(events_[2]), (std::vector<int64_t>{12, 4, 1, 7}));

    bridge_->onCaptureEvent(2, -1, -5);
    const ipc::Event& e = events_.back();
    EXPECT_EQ(e.type, 10);
    EXPECT_EQ(readField<int64_t>(&e, 16), -1);            // sign-extended
    EXPECT_EQ(readField<int64_t>(&e, 24), 0xFFFFFFFBll);  // zero-extended

    // The texts of a capturer switch and a crash report stay in the host: the parent gets 0.
    const std::string reason = "type-1: timeout";
    for (int type : {3, 4}) {
      bridge_->onCaptureEvent(type, 65536, reinterpret_cast<intptr_t>(reason.c_str()));
      const ipc::Event& t = events_.back();
      EXPECT_EQ(t.type, 10);
      EXPECT_EQ(readField<int32_t>(&t, 8), type);
      EXPECT_EQ(readField<int64_t>(&t, 16), 65536);
      EXPECT_EQ(readField<int64_t>(&t, 24), 0);
    }
  };
  EXPECT_EXIT(
      {
        run();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BridgeTest, RectanglesAreScaledForAHostThatIsNotDpiAware) {
  setProcessDpiAwareness(0);
  if (queryProcessDpiAwareness() != 0) GTEST_SKIP() << "awareness cached by an earlier test";
  // A second monitor right of the first whose mode has 1.5 times its logical size.
  namespace desktop = qev::win32::desktop;
  std::vector<desktop::Monitor> set = desktop::defaultMonitors();
  desktop::Monitor second = set.front();
  second.primary = false;
  second.device = L"\\\\.\\DISPLAY2";
  second.rcMonitor = second.rcWork = RECT{1920, 0, 3840, 1080};
  second.physical = RECT{1920, 0, 4800, 1620};
  set.push_back(second);
  desktop::setMonitors(set);
  jix::testing::resetMonitorManager();
  MonitorManager::instance().update();
  int32_t id = -1;
  for (const auto& m : MonitorManager::instance().getMonitors())
    if (m.rect.left == 1920) id = m.displayId;
  ASSERT_NE(id, -1);
  bridge_->onCaptureDisplayChanged(id, 1920, 0, 3840, 1080);
  bridge_->onCapturePositionChanged(2020, 100, 2120, 200);
  ipc::RectRecord rec{4, 2020, 100, 2120, 200};
  bridge_->onCaptureWindowsChanged(&rec, 1);
  desktop::reset();
  jix::testing::resetMonitorManager();
  ASSERT_EQ(events_.size(), 3u);
  auto ints = [](const ipc::Event& e, int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(readField<int32_t>(&e, 8 + 4 * i));
    return v;
  };
  EXPECT_EQ(ints(events_[0], 6), (std::vector<int32_t>{id, 0, 1920, 0, 2880, 1620}));
  EXPECT_EQ(ints(events_[1], 4), (std::vector<int32_t>{2070, 150, 150, 150}));
  const auto rects = ipc::readRectsEvent(events_[2]);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].id, 4);
  EXPECT_EQ(rects[0].left, 2070);
  EXPECT_EQ(rects[0].bottom, 300);
}

TEST_F(BridgeTest, ManyRectanglesAreCutToWhatTheEventHolds) {
  std::vector<ipc::RectRecord> recs(70, ipc::RectRecord{1, 0, 0, 1, 1});
  bridge_->onCaptureWindowsChanged(recs.data(), static_cast<int32_t>(recs.size()));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(readField<uint16_t>(&events_[0], 8), 51);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&events_[0])[1031], 0xEE);  // nothing past the area
}

// A frame of the engine holding the given bytes in the type's default layout.
std::shared_ptr<ScreenFrame> frameOf(int32_t type, int w, int h, const std::vector<uint8_t>& bytes) {
  auto f = makeScreenFrame();
  f->allocate(type, w, h);
  f->appendData(bytes.data(), bytes.size());
  return f;
}

int64_t sizeOf(int32_t type, int w, int h) {
  FrameFormat f;
  f.init(type, w, h);
  return f.dataSize();
}

std::vector<uint8_t> pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 4093);
  return v;
}

TEST_F(BridgeTest, BgraFramesBecomeEvenSizedI420WithRowsFlipped) {
  const int w = 1921, h = 1081;
  const auto src = pattern(std::size_t(w) * h * 4);
  auto f = frameOf(4, w, h, src);
  bridge_->onCaptureFrame(f->data, 1234, {0, 0, w, h});
  ASSERT_EQ(frames_.size(), 1u);
  const ipc::FrameBase& b = frames_[0].base;
  EXPECT_EQ(b.type, 8);
  EXPECT_EQ(b.width, 1920);
  EXPECT_EQ(b.height, 1080);
  EXPECT_EQ(b.size, 3110400u);
  EXPECT_EQ(b.stride[1], 960);
  EXPECT_EQ(b.offset[2], 1920 * 1080 + 1920 * 1080 / 4);
  EXPECT_EQ(b.valid, 1);
  EXPECT_EQ(b.captureTime, 1234);
  // The reference conversion of the same pixels, read from the last row up.
  std::vector<uint8_t> ref(3110400);
  libyuv::ARGBToI420(src.data(), w * 4, ref.data(), 1920, ref.data() + 2073600, 960,
                     ref.data() + 2073600 + 518400, 960, 1920, -1080);
  EXPECT_EQ(frames_[0].data, ref);
}

TEST_F(BridgeTest, I420FramesAreCopiedByTheirOwnLayoutAndOtherTypesDropped) {
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1919, 1081}}) {
    const auto src = pattern(static_cast<std::size_t>(sizeOf(8, w, h)));  // exactly its bytes
    auto f = frameOf(8, w, h, src);
    bridge_->onCaptureFrame(f->data, 1, {0, 0, w, h});
    ASSERT_FALSE(frames_.empty());
    EXPECT_EQ(frames_.back().base.size, src.size());
    EXPECT_EQ(frames_.back().data, src);
  }
  EXPECT_EQ(frames_[0].base.size, 3110400u);
  auto bgr = frameOf(2, 4, 4, std::vector<uint8_t>(48));
  bridge_->onCaptureFrame(bgr->data, 1, {});
  EXPECT_EQ(frames_.size(), 2u);
}

class SmallSlotBridgeTest : public BridgeTest {
 protected:
  SmallSlotBridgeTest() : BridgeTest(1000) {}
};

TEST_F(SmallSlotBridgeTest, FrameLongerThanTheSlotIsPublishedEmpty) {
  const auto src = pattern(static_cast<std::size_t>(sizeOf(8, 64, 64)));
  auto f = frameOf(8, 64, 64, src);
  bridge_->onCaptureFrame(f->data, 1, {});
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].base.size, 0u);
  EXPECT_EQ(frames_[0].base.address, 0u);
  EXPECT_EQ(frames_[0].base.type, 8);
}

}  // namespace
