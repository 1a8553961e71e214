#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "effect/bef_effect_ai_api.h"
#include "effect/effect_testing.h"

namespace {

class EffectLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { bef_testing::ClearCalls(); }
};

TEST_F(EffectLibraryTest, RefusesUnknownAndDestroyedHandles) {
  int before = bef_testing::LiveHandles();
  bef_effect_handle_t h = nullptr;
  ASSERT_EQ(bef_effect_ai_create(&h), BEF_RESULT_SUC);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(bef_testing::LiveHandles(), before + 1);
  EXPECT_EQ(bef_effect_ai_set_render_api(h, 1), BEF_RESULT_SUC);
  int stranger = 0;
  EXPECT_EQ(bef_effect_ai_set_render_api(&stranger, 1), BEF_RESULT_INVALID_HANDLE);
  EXPECT_EQ(bef_effect_ai_destroy(h), BEF_RESULT_SUC);
  EXPECT_EQ(bef_testing::LiveHandles(), before);
  EXPECT_EQ(bef_effect_ai_set_effect(h, ""), BEF_RESULT_INVALID_HANDLE);
  EXPECT_EQ(bef_effect_ai_destroy(h), BEF_RESULT_INVALID_HANDLE);
  // The log names the refused handle as unknown.
  auto calls = bef_testing::Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().function, "bef_effect_ai_destroy");
  EXPECT_EQ(calls.back().args, std::vector<std::string>{"?"});
}

TEST_F(EffectLibraryTest, InitNeedsAnExistingModelFolderAndProgrammedResultsReplaceOneCall) {
  bef_effect_handle_t h = nullptr;
  ASSERT_EQ(bef_effect_ai_create(&h), 0);
  EXPECT_EQ(bef_effect_ai_init(h, 64, 48, "/nonexistent/qev/model/", ""),
            BEF_RESULT_FILE_NOT_FOUND);
  std::string folder = ::testing::TempDir();
  EXPECT_EQ(bef_effect_ai_init(h, 64, 48, folder.c_str(), ""), BEF_RESULT_SUC);
  bef_testing::SetNextResult("bef_effect_ai_init", -9);
  EXPECT_EQ(bef_effect_ai_init(h, 64, 48, folder.c_str(), ""), -9);
  EXPECT_EQ(bef_effect_ai_init(h, 64, 48, folder.c_str(), ""), BEF_RESULT_SUC);
  auto calls = bef_testing::Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{calls[1].args[0], "64", "48",
                                                     "/nonexistent/qev/model/", ""}));
  bef_effect_ai_destroy(h);
}

TEST_F(EffectLibraryTest, DrawingBeforeTheLoadersFails) {
  bef_testing::ForgetLoaders();
  bef_effect_handle_t h = nullptr;
  ASSERT_EQ(bef_effect_ai_create(&h), 0);
  ASSERT_EQ(bef_effect_ai_init(h, 64, 48, ::testing::TempDir().c_str(), ""), 0);
  int draws = bef_testing::Draws();
  EXPECT_EQ(bef_effect_ai_process_texture(h, 1, 2, 1.5), BEF_RESULT_GL_NOT_LOADED);
  EXPECT_EQ(bef_testing::Draws(), draws);
  // A lookup that resolves nothing is refused as well.
  EXPECT_NE(bef_effect_ai_load_egl_library_with_func([](const char*) -> void* { return nullptr; }),
            0);
  EXPECT_NE(bef_effect_ai_load_glesv2_library_with_func(nullptr), 0);
  EXPECT_EQ(bef_effect_ai_process_texture(h, 1, 2, 1.5), BEF_RESULT_GL_NOT_LOADED);
  EXPECT_EQ(bef_effect_ai_destroy(h), 0);  // no context: memory only
}

}  // namespace
