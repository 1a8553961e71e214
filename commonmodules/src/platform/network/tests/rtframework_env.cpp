// The framework is brought up once, on the main test thread, which becomes its main thread.
#include <gtest/gtest.h>

#include "rtthreadmanager.h"

namespace {
class FrameworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(CRtThreadManager::Instance(), nullptr); }
};
const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);
}  // namespace
