#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "effect/effect_testing.h"
#include "qevsdk/common_info.h"
#include "qevsdk/gl_api.h"

namespace {

const char* kEglLoader = "bef_effect_ai_load_egl_library_with_func";
const char* kGlesLoader = "bef_effect_ai_load_glesv2_library_with_func";

std::vector<std::string> loaderCalls() {
  std::vector<std::string> out;
  for (auto& c : bef_testing::Calls()) out.push_back(c.function);
  return out;
}

struct LoadCase {
  const char* name;
  const char* egl;
  const char* gles;
  int eglLoaderResult;   // programmed; 0 = the loader's own answer
  int glesLoaderResult;
  bool loaded;
  std::vector<std::string> calls;
  bool eglFilled, glesFilled;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class GLLibrariesTest : public ::testing::TestWithParam<LoadCase> {
 protected:
  void TearDown() override {
    CommonInfo::GetInstance()->SetGLLibraryNames("libEGL.so.1", "libGLESv2.so.2");
    bef_testing::ClearCalls();
  }
};

TEST_P(GLLibrariesTest, FillsTablesThenHandsLookupsToTheEffectLibraryInOrder) {
  const LoadCase& c = GetParam();
  auto info = CommonInfo::GetInstance();
  info->SetGLLibraryNames(c.egl, c.gles);
  bef_testing::ClearCalls();
  if (c.eglLoaderResult) bef_testing::SetNextResult(kEglLoader, c.eglLoaderResult);
  if (c.glesLoaderResult) bef_testing::SetNextResult(kGlesLoader, c.glesLoaderResult);

  EXPECT_EQ(info->LoadGLLibraries(), c.loaded);
  EXPECT_EQ(loaderCalls(), c.calls);
  EXPECT_EQ(qev::gl::EglComplete(), c.eglFilled);
  EXPECT_EQ(qev::gl::GlesComplete(), c.glesFilled);
  EXPECT_EQ(qev::gl::egl.eglGetDisplay != nullptr, c.eglFilled);
  EXPECT_EQ(qev::gl::gles.glTexImage2D != nullptr, c.glesFilled);
  EXPECT_EQ(qev::gl::EglLookup("eglGetCurrentContext") != nullptr, c.eglFilled);
  EXPECT_EQ(qev::gl::GlesLookup("glDrawArrays") != nullptr, c.glesFilled);
  // Mesa has no ANGLE program cache: the optional entry stays null and is never called.
  EXPECT_EQ(qev::gl::egl.eglProgramCacheResizeANGLE, nullptr);

  // Loaded libraries answer true at once, without a second hand-over.
  bef_testing::ClearCalls();
  if (c.eglFilled && c.glesFilled) {
    EXPECT_TRUE(info->LoadGLLibraries());
    EXPECT_TRUE(loaderCalls().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GLLibrariesTest,
    ::testing::Values(
        LoadCase{"Both", "libEGL.so.1", "libGLESv2.so.2", 0, 0, true, {kEglLoader, kGlesLoader},
                 true, true},
        LoadCase{"EglHandOverFails", "libEGL.so.1", "libGLESv2.so.2", -4, 0, false, {kEglLoader},
                 true, true},
        LoadCase{"GlesHandOverFails", "libEGL.so.1", "libGLESv2.so.2", 0, -4, false,
                 {kEglLoader, kGlesLoader}, true, true},
        LoadCase{"EglMissing", "libqev-missing-egl.so.1", "libGLESv2.so.2", 0, 0, false,
                 {kEglLoader}, false, true},
        LoadCase{"GlesMissing", "libEGL.so.1", "libqev-missing-gles.so.2", 0, 0, false,
                 {kEglLoader, kGlesLoader}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
