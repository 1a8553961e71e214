// The exports linked in, not loaded: an InitSDK that fails inside its initialisation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "qev/testsupport/temp_folder.h"
#include "qevapi/qev_api_impl.h"
#include "qevsdk/qev_sdk.h"

namespace {

class ApiExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* dir = std::getenv("QEV_MODULE_DIR")) moduleDirBefore_ = dir;
    setenv("QEV_MODULE_DIR", (folder_.path().string() + "/").c_str(), 1);
  }
  void TearDown() override {
    qevApiImpl::SetInitFaultForTest(nullptr);
    EXPECT_EQ(ReleaseSDK(), 0);
    if (moduleDirBefore_) setenv("QEV_MODULE_DIR", moduleDirBefore_->c_str(), 1);
    else unsetenv("QEV_MODULE_DIR");
  }
  qev::testsupport::TempFolder folder_{"qev-sdk-exports-"};
  std::optional<std::string> moduleDirBefore_;
};

TEST_F(ApiExportsTest, AFailedInitSdkLeavesNothingAndTheNextOneStartsAfresh) {
  qevApiImpl::SetInitFaultForTest([] { throw std::runtime_error("the engine did not start"); });
  EXPECT_EQ(InitSDK(nullptr, "app", "127.0.0.1"), -1);
  qevApiImpl::SetInitFaultForTest(nullptr);
  // No SDK: the exports that need one refuse, and there is nothing to release.
  EXPECT_EQ(JoinMeeting("{}"), -1);
  EXPECT_EQ(SetLanguage("en-US"), -1);
  EXPECT_EQ(ReleaseSDK(), 0);
  // Built afresh, and released.
  ASSERT_EQ(InitSDK(nullptr, "app", "127.0.0.1"), 0);
  EXPECT_EQ(SetLanguage("en-US"), 0);
  EXPECT_EQ(ReleaseSDK(), 0);
}

}  // namespace
