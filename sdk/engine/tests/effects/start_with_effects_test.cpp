// The camera start with effects with CommonInfo's beauty worker in: the worker's hooks are set
// once for this program, as the SDK's hook caller does, and another member of the room receives
// what the processor made of the camera picture.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"
#include "qevbeauty/beauty_effect_worker.h"
#include "qevbeauty/external_processor.h"
#include "qevsdk/sdk_hooks.h"
#include "qevtestbed/engine_test_support.h"

using namespace enginetest;

namespace {

// Mesa reads the platform once per process: surfaceless before any EGL call, no display needed.
const bool kPlatformSet = [] {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  return true;
}();

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The other member's view of a stream: the mean luma of each frame, beside its capture time.
class LumaSink : public orvortc::RtcRenderSink {
 public:
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override {
    sim::FrameTag tag;
    if (!sim::readFrameTag(data, length, desc, &tag) || desc->height < 2) return 0;
    // Row 0 holds the tag; every other luma byte is picture.
    const uint8_t* y = data + desc->offsets[0];
    double sum = 0;
    for (int r = 1; r < desc->height; ++r)
      for (int c = 0; c < desc->width; ++c) sum += y[static_cast<size_t>(r) * desc->strides[0] + c];
    std::lock_guard lock(mu_);
    frames_.push_back({tag.userId, tag.captureNs, sum / (double(desc->width) * (desc->height - 1))});
    return 0;
  }
  // Mean lumas of the first `n` frames of `userId` captured after `sinceNs`; fewer on a hang.
  std::vector<double> LumasCapturedAfter(uint64_t userId, int64_t sinceNs, size_t n) {
    std::vector<double> out;
    EXPECT_TRUE(PumpUntil([&] {
      out.clear();
      std::lock_guard lock(mu_);
      for (auto& f : frames_)
        if (f.userId == userId && f.captureNs > sinceNs && out.size() < n) out.push_back(f.luma);
      return out.size() == n;
    })) << out.size() << " of " << n << " frames came";
    return out;
  }

 private:
  struct Frame {
    uint64_t userId;
    int64_t captureNs;
    double luma;
  };
  std::mutex mu_;
  std::vector<Frame> frames_;
};

// The worker is one per process: CommonInfo makes it on first request, its thread reads the
// module folder then, and it lives until the process ends. So the folder and the hooks are set up
// once for the process, and a later pass (a repeat) finds the worker already started.
class StartWithEffectsTest : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    static const bool once = [] {
      // The effect needs the model folder of its resources.
      static const qev::testsupport::TempFolder moduleDir("qev-engine-fx-");
      for (const char* sub : {"resource", "resource/model"}) std::filesystem::create_directories(moduleDir / sub);
      setenv("QEV_MODULE_DIR", (moduleDir.path().string() + "/").c_str(), 1);
      qev::sdk::Hooks hooks;
      OrvoMeetEngine::FillHooks(hooks);
      InstallBeautyWorkerHooks(hooks);
      qev::sdk::SetHooks(hooks);
      return true;
    }();
    (void)once;
  }
};

constexpr uint64_t kSelf = 1001;
constexpr uint64_t kOther = 2002;

TEST_F(StartWithEffectsTest, TheOtherMemberSeesTheBeautyLevelOfTheCamera) {
  LumaSink sink;  // outlives the other member's subscription
  Join("m-fx", kSelf);
  Peer other("m-fx", kOther);
  ASSERT_TRUE(RoomHas("m-fx", 2));
  const int stream = engine->createVideoStream("sim-cam-1");
  ASSERT_GT(stream, 0);

  BeautyEffectWorker* worker = CommonInfo::GetInstance()->GetBeautyWorker();
  ASSERT_NE(worker, nullptr) << "the worker hooks are in: CommonInfo makes a worker";
  LocalVideoProfile profile{orvortc::Low};
  CommonInfo::GetInstance()->SetEngineFlag(0);
  ::testing::internal::CaptureStdout();  // the context's own texts
  ASSERT_EQ(engine->StartSelfVideoStreamWithEffect(stream, nullptr, &profile, false), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(worker->isActive());
  EXPECT_TRUE(CommonInfo::GetInstance()->GetEngineFlag());
  ASSERT_NE(engine->beautyProcessor(), nullptr);
  EXPECT_NE(dynamic_cast<qevBeautyExternalProcessor*>(engine->beautyProcessor()), nullptr);
  ASSERT_TRUE(worker->stats().graphicsReady) << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";

  ASSERT_EQ(other.meeting->getVideo()->subscribe(kSelf, stream, &sink, orvortc::Low), 0);
  const double plain = sim::memberLuma(kSelf, stream);
  ASSERT_LT(plain, 200) << "room above the camera's plain luma for the brightening to show";

  // Off, 0.5, off again: each level holds for every frame captured after it was set.
  struct Step {
    float level;
    bool brighter;
  };
  double seenAtHalf = 0;
  for (Step step : {Step{0.f, false}, Step{0.5f, true}, Step{0.f, false}}) {
    SCOPED_TRACE(step.level);
    worker->setBeautyLevel(step.level);
    const auto lumas = sink.LumasCapturedAfter(kSelf, SteadyNs(), 3);
    ASSERT_EQ(lumas.size(), 3u) << "frames stopped reaching the other member";
    for (double luma : lumas) {
      if (step.brighter)
        EXPECT_GT(luma, plain + 8) << "plain " << plain;
      else
        EXPECT_EQ(luma, plain);
    }
    if (step.brighter) seenAtHalf = lumas[0];
  }
  std::printf("camera of %llu: plain luma %.0f; seen by %llu at beauty 0.5: %.1f\n",
              static_cast<unsigned long long>(kSelf), plain, static_cast<unsigned long long>(kOther), seenAtHalf);
  EXPECT_EQ(other.meeting->getVideo()->unsubscribe(kSelf, stream), 0);
}

}  // namespace
