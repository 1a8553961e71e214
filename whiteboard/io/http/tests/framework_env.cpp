// The network framework comes up once, on the test program's main thread.
#include <gtest/gtest.h>

#include "rtthreadmanager.h"

namespace {
class FrameworkEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // A loaded machine can take longer than the shipped limit for a thread to wind down at exit;
    // one left running then shows as a leak. The limit only bounds a hang here.
    CRtThreadManager::s_dwJoinTimeoutMs = 10000;
    ASSERT_NE(CRtThreadManager::Instance(), nullptr);
  }
};
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);
}  // namespace
