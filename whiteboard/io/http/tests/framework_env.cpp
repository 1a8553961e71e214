// The network framework comes up once, on the test program's main thread.
#include <gtest/gtest.h>

#include "rtthreadmanager.h"

namespace {
class FrameworkEnvironment : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_NE(CRtThreadManager::Instance(), nullptr); }
};
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);
}  // namespace
