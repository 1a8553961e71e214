#include "qevbeauty/beauty_effect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "effect/effect_testing.h"
#include "gl_test_env.h"

namespace {

using Args = std::vector<std::string>;
struct Expected {
  std::string function;
  Args args;  // without the handle
};

// The calls since the last clear, the handle argument left out (handle-less calls keep all).
std::vector<Expected> calls() {
  std::vector<Expected> out;
  for (auto& c : bef_testing::Calls()) {
    Args a = c.args;
    if (!a.empty() && c.function != "bef_effect_ai_create" && c.function.find("load") == std::string::npos)
      a.erase(a.begin());
    out.push_back({c.function.substr(std::string("bef_effect_ai_").size()), a});
  }
  return out;
}

void expectCalls(const std::vector<Expected>& want) {
  auto got = calls();
  ASSERT_EQ(got.size(), want.size()) << "first: " << (got.empty() ? "" : got[0].function);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].function, want[i].function) << i;
    EXPECT_EQ(got[i].args, want[i].args) << i << " " << want[i].function;
  }
}

class BeautyEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bef_testing::ClearCalls();
    composer_ = module_.path() + "resource/material/ComposeMakeup.bundle/ComposeMakeup/";
    stickers_ = module_.path() + "resource/stickers/";
  }
  beauty_test::ModuleFolder module_;
  std::string composer_, stickers_;
};

TEST_F(BeautyEffectTest, InitialisesOnceInTheLibrarysOrder) {
  BeautyEffect effect(module_.path());
  effect.setSize(1280, 720);
  EXPECT_EQ(effect.initResources(), 0);
  expectCalls({{"create", {}},
               {"set_render_api", {"1"}},
               {"init", {"1280", "720", module_.path() + "resource/model/", ""}},
               {"composer_set_mode", {"1", "0"}}});
  bef_testing::ClearCalls();
  EXPECT_EQ(effect.initResources(), 0);
  expectCalls({});
}

TEST_F(BeautyEffectTest, FailedInitialisationPrintsItsTextAndIsNotRetried) {
  struct Case {
    const char* function;
    const char* text;
    size_t callsMade;
  } cases[] = {
      {"bef_effect_ai_create", "create effect handle failed", 1},
      {"bef_effect_ai_init", "init effect handle failed", 3},
      {"bef_effect_ai_composer_set_mode", "bef_effect_ai_composer_set_mode failed", 4},
  };
  for (const Case& c : cases) {
    bef_testing::ClearCalls();
    bef_testing::SetNextResult(c.function, -9);
    BeautyEffect effect(module_.path());
    effect.setSize(64, 48);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(effect.initResources(), -9);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string("error id = -9,  EffectHandle::initializeHandle:: ") + c.text + " !\n");
    EXPECT_EQ(calls().size(), c.callsMade) << c.function;
    // Neither a frame nor another call initialises again.
    bef_testing::ClearCalls();
    effect.initResources();
    effect.process(1, 2, 64, 48);
    for (auto& call : calls()) EXPECT_NE(call.function, "create") << c.function;
  }
  // A model folder that does not exist fails in the library itself.
  bef_testing::ClearCalls();
  BeautyEffect effect("/nonexistent/qev/");
  ::testing::internal::CaptureStdout();
  EXPECT_NE(effect.initResources(), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("init effect handle failed"),
            std::string::npos);
}

TEST_F(BeautyEffectTest, AFrameBeforeTheFirstResizeInitialisesTheHandle) {
  BeautyEffect effect(module_.path());
  effect.setSize(64, 48);
  effect.process(3, 4, 7, 9);  // the stored size counts, not the arguments
  auto got = calls();
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(got[0].function, "create");
  EXPECT_EQ(got[4].function, "set_width_height");
  EXPECT_EQ(got[4].args, (Args{"64", "48"}));
  bef_testing::ClearCalls();
  EXPECT_EQ(effect.initResources(), 0);
  expectCalls({});
}

struct EdgeCase {
  const char* name;
  std::function<void(BeautyEffect&, const std::string& module)> before, act;
  std::function<std::vector<Expected>(const std::string& composer, const std::string& stickers,
                                      const std::string& module)>
      want;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class BeautyEffectEdgeTest : public BeautyEffectTest,
                             public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(BeautyEffectEdgeTest, CallsTheLibraryExactlySo) {
  const EdgeCase& c = GetParam();
  BeautyEffect effect(module_.path());
  effect.setSize(64, 48);
  effect.initResources();
  if (c.before) c.before(effect, module_.path());
  bef_testing::ClearCalls();
  c.act(effect, module_.path());
  expectCalls(c.want(composer_, stickers_, module_.path()));
}

std::vector<Expected> keys(const std::string& node, const char* value) {
  return {{"composer_update_node", {node, "smooth", value}},
          {"composer_update_node", {node, "whiten", value}},
          {"composer_update_node", {node, "sharp", value}}};
}
std::vector<Expected> join(std::vector<Expected> a, const std::vector<Expected>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const char* kImage = "resource/backgroundImage/beach.png";
const char* kCustom = "resource/backgroundImage/custom_img.png";
const char* kBokeh = "resource/backgroundImage/bokeh.png";

INSTANTIATE_TEST_SUITE_P(
    Table, BeautyEffectEdgeTest,
    ::testing::Values(
        EdgeCase{"FirstEnableWithNegativeValueUsesHalf", nullptr,
                 [](BeautyEffect& e, auto&) {
                   e.setBeauty(true, -1.f);
                   ASSERT_EQ(e.handle().beautyNodes().size(), 2u);
                 },
                 [](auto& composer, auto&, auto&) {
                   std::string node = composer + "beauty_Android_lite";
                   return join({{"composer_set_nodes", {"1", node}}}, keys(node, "0.5"));
                 }},
        EdgeCase{"EnablingAgainChangesTheKeysOnly",
                 [](BeautyEffect& e, auto&) { e.setBeauty(true, 0.5f); },
                 [](BeautyEffect& e, auto&) { e.setBeauty(true, 0.75f); },
                 [](auto& composer, auto&, auto&) {
                   return keys(composer + "beauty_Android_lite", "0.75");
                 }},
        EdgeCase{"DisablingWhileOffCallsNothing", nullptr,
                 [](BeautyEffect& e, auto&) { e.setBeauty(false, 0.3f); },
                 [](auto&, auto&, auto&) { return std::vector<Expected>{}; }},
        EdgeCase{"DisablingWhileOnRemovesTheNodes",
                 [](BeautyEffect& e, auto&) { e.setBeauty(true, 0.5f); },
                 [](BeautyEffect& e, auto&) {
                   e.setBeauty(false, 0.f);
                   EXPECT_TRUE(e.handle().beautyNodes().empty());
                 },
                 [](auto&, auto&, auto&) {
                   return std::vector<Expected>{{"composer_set_nodes", {"0"}}};
                 }},
        EdgeCase{"SameImageTwiceIsAppliedOnce", nullptr,
                 [](BeautyEffect& e, auto& m) {
                   e.setBackground(m + kImage);
                   e.setBackground(m + kImage);
                 },
                 [](auto&, auto& stickers, auto& m) {
                   return std::vector<Expected>{
                       {"set_effect", {stickers + "matting_bg"}},
                       {"set_render_cache_texture", {"BCCustomBackground", m + kImage}}};
                 }},
        EdgeCase{"CustomImageTwiceIsAppliedTwice", nullptr,
                 [](BeautyEffect& e, auto& m) {
                   e.setBackground(m + kCustom);
                   e.setBackground(m + kCustom);
                 },
                 [](auto&, auto& stickers, auto& m) {
                   std::vector<Expected> once{
                       {"set_effect", {stickers + "matting_bg"}},
                       {"set_render_cache_texture", {"BCCustomBackground", m + kCustom}}};
                   return join(once, once);
                 }},
        EdgeCase{"ImageThenBokehSetsTheBlurStickerOnly",
                 [](BeautyEffect& e, auto& m) { e.setBackground(m + kImage); },
                 [](BeautyEffect& e, auto& m) { e.setBackground(m + kBokeh); },
                 [](auto&, auto& stickers, auto&) {
                   return std::vector<Expected>{{"set_effect", {stickers + "background_blur"}}};
                 }},
        EdgeCase{"RemovingWhenNoneIsSetCallsNothing", nullptr,
                 [](BeautyEffect& e, auto&) { e.setBackground(""); },
                 [](auto&, auto&, auto&) { return std::vector<Expected>{}; }},
        EdgeCase{"RemovingAnImageClearsStickerAndTexture",
                 [](BeautyEffect& e, auto& m) { e.setBackground(m + kImage); },
                 [](BeautyEffect& e, auto&) {
                   e.setBackground("");
                   EXPECT_EQ(e.handle().backgroundPath(), "");
                 },
                 [](auto&, auto&, auto&) {
                   return std::vector<Expected>{
                       {"set_effect", {""}}, {"set_render_cache_texture", {"BCCustomBackground", ""}}};
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BeautyEffectTest, FramesCarryTheStoredSizeAndWholeMillisecondTimeStamps) {
  BeautyEffect effect(module_.path());
  effect.setSize(640, 360);
  effect.initResources();
  bef_testing::ClearCalls();
  effect.process(5, 6, 1, 1);
  effect.process(5, 6, 1, 1);
  auto got = calls();
  ASSERT_EQ(got.size(), 6u);
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(got[3 * f].function, "set_width_height");
    EXPECT_EQ(got[3 * f].args, (Args{"640", "360"}));
    EXPECT_EQ(got[3 * f + 1].function, "algorithm_texture");
    EXPECT_EQ(got[3 * f + 2].function, "process_texture");
    EXPECT_EQ(got[3 * f + 2].args[0], "5");
    EXPECT_EQ(got[3 * f + 2].args[1], "6");
    // Seconds with millisecond resolution, the same for both calls of a frame.
    double ts = std::stod(got[3 * f + 2].args[2]);
    EXPECT_EQ(got[3 * f + 1].args[1], got[3 * f + 2].args[2]);
    EXPECT_NEAR(ts * 1000.0, std::round(ts * 1000.0), 1e-3);
    double now = std::chrono::duration<double>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    EXPECT_LE(ts, now);
    EXPECT_GT(ts, now - 60);
  }
}

}  // namespace
