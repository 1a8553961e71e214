// What the delegating capturer sends and takes: the start and source records byte by byte, the
// command senders with their routing, the events of the hosts into the engine's callback, and
// frame records into the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capturer_fixture.h"

using namespace captest;
using jix::ScreenCapturerIpc;
using jix::ipc::readField;

namespace {

HWND handle(uint32_t v) { return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(v))); }

TEST_F(CapturerTest, StartRecordGoldenBytes) {
  jix::WindowManager& wm = *context->windowManager;
  wm.addSharedWindow(handle(0x80000001u));
  wm.addSharedApp(11);
  wm.addSharedApp(12);
  wm.addUnsharedApp(13);
  wm.addTranslucentWindow(handle(0x22));
  wm.shareType.store(jix::kShareScreen);
  wm.sharedDisplayId.store(0x1234);
  wm.animationOff.store(true);
  wm.cropping.store(false);
  context->captureFps = 15;
  context->maxWidth = 1280;
  context->maxHeight = 720;
  context->sourceRect = jix::Rect{10, 20, 110, 220};
  auto& o = opts();
  o.backgroundColor.store(0x112233);
  o.foregroundColor.store(0x445566);
  o.reservedFlag8.store(false);
  o.captureCursor.store(true);
  o.filterWindows.store(false);
  o.tempPauseCapturing.store(true);
  o.magCaptureOnHost.store(true);
  o.magCaptureCursor.store(false);
  o.magForceWgc.store(true);
  o.magPreferredMode.store(2);
  o.maxExcludeWindowCount.store(7);
  o.maxCaptureRetryCount.store(4);
  o.reservedFlag5.store(true);
  o.magModeSwitch.store(true);
  o.firstFrameTimeoutMs.store(3000);
  o.magProcessImage.store(true);
  o.magRealPresent.store(false);
  o.magFpsAdapter.store(true);
  o.magThreadMode.store(2);
  o.newGdiWindowCapture.store(true);
  ScreenCapturerIpc& c = make();

  jix::ipc::Command cmd{};
  c.fillStartRecord(cmd);
  uint8_t golden[sizeof(jix::ipc::Command)] = {};
  auto put32 = [&](int at, int32_t v) { std::memcpy(golden + at, &v, 4); };
  put32(0, 5);
  put32(8, 1);      // share type
  put32(12, 1);
  put32(16, 3);     // capturer kind
  put32(20, 0);     // content type
  put32(24, 0x112233);
  put32(28, 0x445566);
  golden[32] = 0;   // option 8
  golden[33] = 1;   // animation off
  const uint8_t flags[] = {1, 0, 1, 1, 0, 1};
  std::memcpy(golden + 34, flags, 6);
  put32(40, 2);
  put32(44, 7);
  put32(48, 4);
  golden[52] = 1;   // cropping off
  golden[53] = 1;   // option 5
  put32(60, 15);
  put32(64, 1280);
  put32(68, 720);
  put32(72, 96);
  put32(80, 0x1234);
  golden[88] = 1;
  put32(92, 3000);
  golden[96] = 1;   // image processing in mode 2
  golden[97] = 0;
  golden[98] = 1;
  golden[99] = 1;   // the GDI window capturer
  put32(100, 2);
  put32(104, 10);
  put32(108, 20);
  put32(112, 100);
  put32(116, 200);
  const uint8_t lists[] = {1, 0, 0x01, 0, 0, 0x80,  // shared windows: the top bit set
                           0, 0,                    // unshared windows
                           2, 0, 11, 0, 0, 0, 12, 0, 0, 0,
                           1, 0, 13, 0, 0, 0,
                           0, 0,                    // transparent
                           1, 0, 0x22, 0, 0, 0};
  std::memcpy(golden + 120, lists, sizeof lists);
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&cmd), reinterpret_cast<uint8_t*>(&cmd) + sizeof cmd),
            std::vector<uint8_t>(golden, golden + sizeof golden));
  // +52 with cropping on, +96 without image processing or in mode 1.
  wm.cropping.store(true);
  o.magPreferredMode.store(1);
  c.fillStartRecord(cmd);
  EXPECT_EQ(readField<uint8_t>(&cmd, 52), 0);
  EXPECT_EQ(readField<uint8_t>(&cmd, 96), 0);
  o.magPreferredMode.store(2);
  o.magProcessImage.store(false);
  c.fillStartRecord(cmd);
  EXPECT_EQ(readField<uint8_t>(&cmd, 96), 0);
  o.magPreferredMode.store(0);
  o.newGdiWindowCapture.store(false);
  c.fillStartRecord(cmd);
  EXPECT_EQ(readField<uint8_t>(&cmd, 99), 0);
}

TEST_F(CapturerTest, ListsThatDoNotFitAreCutWithMatchingCounts) {
  jix::WindowManager& wm = *context->windowManager;
  for (int i = 1; i <= 300; ++i) wm.addSharedApp(i);
  for (int i = 1; i <= 10; ++i) wm.addTranslucentWindow(handle(0x100 + i));
  ScreenCapturerIpc& c = make();
  jix::ipc::Command cmd{};
  c.fillStartRecord(cmd);
  jix::ipc::StartRecord r;
  jix::ipc::readStartRecord(cmd, r);
  // 912 bytes for the six lists: the two empty lists before it and its count leave 906 bytes
  // (226 values); the list behind it keeps its count, the last two no longer fit.
  EXPECT_EQ(r.lists[2].size(), 226u);
  EXPECT_EQ(r.lists[2].back(), 226);
  EXPECT_TRUE(r.lists[5].empty());
  EXPECT_EQ(log.count({"ScreenCapturerIpc::fillStartRecord, list cut, index=2, count=300, written=226"}), 1);
  EXPECT_EQ(log.count({"ScreenCapturerIpc::fillStartRecord, list cut, index=5, count=10, written=0"}), 1);

  jix::SourceConfig config;
  config.displayId = -1;
  for (int i = 1; i <= 300; ++i) config.sharedApps.push_back(i);
  config.unsharedApps = {7};
  ScreenCapturerIpc::fillSourceRecord(config, cmd);
  jix::ipc::SourceRecord s;
  jix::ipc::readSourceRecord(cmd, s);
  EXPECT_EQ(readField<uint8_t>(&cmd, 8), 1);
  EXPECT_EQ(readField<int64_t>(&cmd, 16), 0xFFFFFFFFll);  // display id with a zero high half
  EXPECT_EQ(s.lists[2].size(), (1008u - 8u) / 4u);
  EXPECT_TRUE(s.lists[3].empty());
}

TEST_F(CapturerTest, SendersWriteTheirValuesToTheSlotOfTheDecision) {
  for (bool slot0 : {true, false}) {
    SCOPED_TRACE(slot0);
    // Content 1 at 144 DPI on one monitor chooses slot 1.
    context->contentType = slot0 ? 0 : 1;
    opts().realSystemDpi.store(slot0 ? 96 : 144);
    ScreenCapturerIpc& c = make();
    ASSERT_EQ(c.hq(), slot0);
    const int32_t mid = commandMid();
    c.setCaptureFps(24);
    c.setCaptureFps(24);  // unchanged: nothing sent
    c.setMaxCaptureSize(800, 600);
    c.setMaxCaptureSize(800, 600);
    c.setMaxCaptureSize(800, 601);
    c.selectSharedDisplay(-5);
    c.addSharedWindow(handle(0x80000010u));
    c.removeTranslucentWindow(handle(0x10));
    c.addUnsharedApp(4242);
    c.enableCaptureCursor(true);
    jix::SourceConfig config;
    config.displayId = 3;
    config.sharedWindows = {handle(0x55)};
    c.updateSourceConfig(config);
    capturer.reset();  // StopShare
    jix::ipc::CommandPacket p{};
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdStopShare, p));
    EXPECT_EQ(pair.countCommands(mid, jix::ipc::kCmdSetFPS), 1);
    EXPECT_EQ(pair.countCommands(mid, jix::ipc::kCmdSetMaxCaptureSize), 2);
    EXPECT_EQ(pair.countCommands(pair.client.agent(!slot0).masterId(), jix::ipc::kCmdSetFPS), 0);
    for (const auto& cmd : pair.commands(mid)) EXPECT_EQ(cmd.name[0], 0) << cmd.payload.type;
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdSetFPS, p));
    EXPECT_EQ(readField<int32_t>(&p.payload, 8), 24);
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdSetMaxCaptureSize, p, 2));
    EXPECT_EQ(readField<int32_t>(&p.payload, 8), 800);
    EXPECT_EQ(readField<int32_t>(&p.payload, 12), 601);
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdSelectSharedDisplay, p));
    EXPECT_EQ(readField<int64_t>(&p.payload, 8), 0x00000000FFFFFFFBll);
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdAddSharedWindow, p));
    EXPECT_EQ(readField<int64_t>(&p.payload, 8), static_cast<int64_t>(0xFFFFFFFF80000010ull));
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdRemoveTranslucentWindow, p));
    EXPECT_EQ(readField<int64_t>(&p.payload, 8), 0x10);
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdAddUnSharedProcess, p));
    EXPECT_EQ(readField<int32_t>(&p.payload, 8), 4242);
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdEnableCaptureCursor, p));
    EXPECT_EQ(readField<uint8_t>(&p.payload, 8), 1);
    ASSERT_TRUE(pair.waitCommand(mid, jix::ipc::kCmdUpdateSourceConfig, p));
    EXPECT_EQ(readField<int64_t>(&p.payload, 16), 3);
    EXPECT_EQ(readField<uint16_t>(&p.payload, 24), 1);
    EXPECT_EQ(readField<int32_t>(&p.payload, 26), 0x55);
    // A new share on the next run of the loop starts clean.
    ASSERT_TRUE(pair.client.start(false));
  }
  opts().realSystemDpi.store(96);
}

TEST_F(CapturerTest, HostEventsReachTheEngineCallback) {
  context->windowManager->shareType.store(jix::kShareWindow);
  ScreenCapturerIpc& c = make();
  const bool hq = c.hq();
  auto rects = [](int count) {
    jix::ipc::Event e = event(jix::ipc::kEvtCaptureRectsChanged);
    std::vector<jix::ipc::RectRecord> recs;
    for (int i = 0; i < std::min(count, 51); ++i) recs.push_back({i + 1, 0, 0, 10, 10});
    jix::ipc::writeRectsEvent(e, recs);
    writeField<uint16_t>(&e, 8, static_cast<uint16_t>(count));
    return e;
  };
  auto position = [] {
    jix::ipc::Event e = event(jix::ipc::kEvtCapturePositionChanged);
    writeField<int32_t>(&e, 8, 5);
    writeField<int32_t>(&e, 12, 6);
    writeField<int32_t>(&e, 16, 100);
    writeField<int32_t>(&e, 20, 50);
    return e;
  };
  struct Row {
    const char* what;
    jix::ipc::Event event;
    bool fromOtherSlot;
    std::vector<std::string> calls;
  } rows[] = {
      {"death of the other host only logs", event(jix::ipc::kEvtIpcHostDied), true, {}},
      {"error", twoInts(jix::ipc::kEvtOnError, -7, 0), false, {"error -7"}},
      {"unplugged while a window is shared", twoInts(jix::ipc::kEvtCaptureStateChanged, 4, -16), false, {"state 4 -16"}},
      {"rects 1", rects(1), false, {"windows 1"}},
      {"rects 51", rects(51), false, {"windows 51"}},
      {"rects 52", rects(52), false, {"windows 0"}},
      {"rects 0", rects(0), false, {"windows 0"}},
      {"position", position(), false, {}},
      {"reserved 9", event(9), false, {}},
      {"fps 30", captureEvent(102, 30), false, {}},
      {"other code passed on", captureEvent(5, -3, 0x1FFFFFFFFll), false, {"event 5 -3 -1"}},
      {"mode 998 window 1", modeEvent(998, 1, 0), false, {}},
      {"mode 997", modeEvent(997, 0, 0), false, {"compat"}},
      {"unknown 11", event(11), false, {}},
      {"unknown 13", event(13), false, {}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    c.onEvent(r.event, r.fromOtherSlot ? !hq : hq);
    EXPECT_EQ(callback.take(), r.calls);
  }
  EXPECT_FALSE(c.hostDied());
  EXPECT_FALSE(c.displayPluggedOut());
  EXPECT_EQ(c.position(), (jix::Rect{5, 6, 105, 56}));
  EXPECT_EQ(c.reportedFps(), 30);
  EXPECT_TRUE(c.windowCaptureFlag());
  EXPECT_EQ(c.hostMode(), 0);  // 998 with host value 0 does not change the mode
  EXPECT_EQ(log.count({"ScreenCapturerIpc::onEvent, unknown event, type=11"}), 1);
  // Extents no screen has wrap instead of overflowing.
  jix::ipc::Event far = event(jix::ipc::kEvtCapturePositionChanged);
  writeField<int32_t>(&far, 8, 0x7FFFFFF0);
  writeField<int32_t>(&far, 16, 0x20);
  c.onEvent(far, hq);
  EXPECT_EQ(c.position().right, static_cast<int32_t>(0x80000010u));
  auto hostMode = modeEvent(998, 1, 5);
  c.onEvent(hostMode, hq);
  EXPECT_EQ(c.hostMode(), 998);
  auto hostChanged = captureEvent(101, 4, 0x77);
  c.onEvent(hostChanged, hq);
  EXPECT_EQ(c.hostMode(), 4);
  EXPECT_EQ(log.count({"ScreenCapturerIpc::onCaptureHostChanged, mode=4, data=0x77"}), 1);
}

TEST_F(CapturerTest, FrameRecordsIntoThePoolAndOutOldestFirst) {
  ScreenCapturerIpc& c = make();
  std::vector<std::unique_ptr<FrameRecord>> records;
  for (uint8_t v = 1; v <= 4; ++v) {
    records.push_back(FrameRecord::bgra(8, 4, v));
    c.onFrame(records.back()->base(), records.back()->data());
  }
  EXPECT_EQ(c.queuedFrames(), 3u);  // the fourth found no free frame
  std::set<const uint8_t*> buffers;
  for (uint8_t v = 1; v <= 3; ++v) {
    ASSERT_EQ(capture(), 0);
    EXPECT_EQ(output.width(), 8);
    EXPECT_EQ(output.format().type, 4);
    EXPECT_EQ(output.rect, (jix::Rect{10, 20, 18, 24}));
    EXPECT_EQ(output.pixels()[0], v);
    EXPECT_EQ(output.pixels()[8 * 4 * 4 - 1], v);
    buffers.insert(output.pixels());
  }
  EXPECT_EQ(buffers.size(), 3u);  // the pool's own buffers, handed over by swap
  EXPECT_EQ(capture(), -15);

  // Records that cannot be used are dropped; only the empty one is logged.
  auto empty = FrameRecord::bgra(8, 4, 9);
  empty->base().size = 0;
  auto type11 = FrameRecord::bgra(8, 4, 9);
  type11->base().type = 11;
  auto noStride = FrameRecord::bgra(8, 4, 9);
  noStride->base().stride[0] = 0;
  auto tooBig = FrameRecord::bgra(8, 4, 9);
  tooBig->base().height = 5;  // more rows than bytes
  auto i420 = [](int32_t offset2, int32_t stride2) {
    auto r = std::make_unique<FrameRecord>(96);
    auto& b = r->base();
    b.type = 8;
    b.width = 8;
    b.height = 8;
    b.stride[0] = 8;
    b.stride[1] = 4;
    b.stride[2] = stride2;
    b.offset[1] = 64;
    b.offset[2] = offset2;
    b.size = 96;
    return r;
  };
  auto planeOutside = i420(96, 4);    // third plane starts at the end
  auto planeTooLong = i420(80, 8);    // third plane runs past the end
  auto planeNegative = i420(-16, 4);
  for (FrameRecord* r : {empty.get(), type11.get(), noStride.get(), tooBig.get(), planeOutside.get(),
                         planeTooLong.get(), planeNegative.get()})
    c.onFrame(r->base(), r->data());
  EXPECT_EQ(c.queuedFrames(), 0u);
  EXPECT_EQ(log.count({"ScreenCapturerIpc::onFrame, size=0"}), 1);
  auto good = i420(80, 4);
  c.onFrame(good->base(), good->data());
  EXPECT_EQ(c.queuedFrames(), 1u);
  EXPECT_EQ(capture(), 0);
  EXPECT_EQ(output.format().type, 8);
}

// A record whose rows hold fewer bytes than its width needs is dropped, whatever its type: the
// record is read as width x height pixels further on (scaled, encoded), past the bytes it has.
TEST_F(CapturerTest, RecordsWhoseStrideDoesNotHoldTheirWidthAreDropped) {
  ScreenCapturerIpc& c = make();
  struct Case {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t strides[3];  // 0: as the format makes it for the width
    bool used;
  };
  const Case cases[] = {
      {1, 8, 4, {}, true},          {1, 8, 4, {23}, false},         {2, 8, 4, {}, true},
      {2, 8, 4, {23}, false},       {3, 8, 4, {}, true},            {3, 8, 4, {31}, false},
      {4, 8, 4, {}, true},          {4, 8, 4, {31}, false},         {4, 100000, 100, {4}, false},
      {5, 8, 4, {}, true},          {5, 8, 4, {31}, false},         {6, 8, 4, {}, true},
      {6, 8, 4, {31}, false},       {7, 8, 4, {}, true},            {7, 8, 4, {7}, false},
      {7, 8, 4, {8, 3}, false},     {7, 8, 4, {8, 4, 3}, false},    {8, 9, 4, {}, true},
      {8, 9, 4, {8}, false},        {8, 9, 4, {9, 4}, false},       {8, 9, 4, {9, 5, 4}, false},
      {8, 5000, 3, {2, 1, 1}, false}, {9, 8, 4, {}, true},          {9, 8, 4, {7}, false},
      {9, 9, 4, {9, 9}, false},     {10, 9, 4, {}, true},           {10, 9, 4, {9, 9}, false},
      {4, 0, 4, {4}, false},        {4, 8, 0, {32}, false},         {4, -8, 4, {32}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("type " + std::to_string(k.type) + ", " + std::to_string(k.width) + "x" + std::to_string(k.height) +
                 ", strides " + std::to_string(k.strides[0]) + "/" + std::to_string(k.strides[1]) + "/" +
                 std::to_string(k.strides[2]));
    jix::FrameFormat f;
    f.init(k.type, k.width, k.height);
    for (int i = 0; i < 3; ++i)
      if (k.strides[i] != 0) f.stride[i] = k.strides[i];
    // Planes follow each other at the strides given; the record has exactly their bytes.
    const int64_t chromaRows = (int64_t{k.height} + 1) / 2;
    int64_t at = 0;
    for (int i = 0; i < jix::FrameFormat::planeCount(k.type); ++i) {
      f.offset[i] = static_cast<int32_t>(at);
      at += int64_t{f.stride[i]} * (i == 0 ? k.height : chromaRows);
    }
    const auto size = static_cast<uint32_t>(std::max<int64_t>(at, 1));
    FrameRecord record(size);
    jix::ipc::FrameBase& b = record.base();
    b.type = f.type;
    b.width = k.width;
    b.height = k.height;
    for (int i = 0; i < 4; ++i) {
      b.stride[i] = f.stride[i];
      b.offset[i] = f.offset[i];
    }
    b.size = size;
    b.right = k.width;
    b.bottom = k.height;
    c.onFrame(b, record.data());
    EXPECT_EQ(c.queuedFrames(), k.used ? 1u : 0u);
    if (c.queuedFrames() == 0) continue;
    ASSERT_EQ(capture(), 0);
    EXPECT_EQ(output.format().type, k.type);
    EXPECT_EQ(output.width(), k.width);
  }
}

// Frames of megabytes, whose copy into the pool is shared out in pieces: every byte arrives where
// it was, the piece that is not a whole chunk at the end included.
TEST_F(CapturerTest, LargeFramesArriveWholeByteForByte) {
  ScreenCapturerIpc& c = make();
  for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{{1366, 767}, {1920, 1080}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    auto record = FrameRecord::bgra(width, height, 0);
    uint32_t x = static_cast<uint32_t>(width);
    for (uint32_t i = 0; i < record->base().size; ++i) {
      x = x * 1664525u + 1013904223u;
      record->data()[i] = static_cast<uint8_t>(x >> 24);
    }
    c.onFrame(record->base(), record->data());
    ASSERT_EQ(capture(), 0);
    ASSERT_EQ(output.width(), width);
    ASSERT_EQ(output.height(), height);
    EXPECT_EQ(std::memcmp(output.pixels(), record->data(), record->base().size), 0);
  }
}

TEST_F(CapturerTest, ReportedFpsReachesTheEngineAtTheNextLocalCapture) {
  jix::setWindowCapturerFactory([] {
    struct Ok : jix::WindowCapturer {
      bool init(uint32_t, int32_t) override { return true; }
      int capture(jix::ScreenFrame&) override { return 0; }
    };
    return std::make_unique<Ok>();
  });
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  auto mode = modeEvent(1, 0x42, 0);
  pair.client.onEvent(mode, c.hq());
  auto fps = captureEvent(102, 30);
  pair.client.onEvent(fps, c.hq());
  auto position = [] {
    jix::ipc::Event e = event(jix::ipc::kEvtCapturePositionChanged);
    writeField<int32_t>(&e, 8, 1);
    writeField<int32_t>(&e, 12, 2);
    writeField<int32_t>(&e, 16, 30);
    writeField<int32_t>(&e, 20, 40);
    return e;
  }();
  pair.client.onEvent(position, c.hq());
  EXPECT_EQ(capture(), 0);
  EXPECT_EQ(output.rect, (jix::Rect{1, 2, 31, 42}));
  EXPECT_EQ(capture(), 0);
  EXPECT_EQ(callback.take(), (std::vector<std::string>{"fps 30"}));
}

}  // namespace
