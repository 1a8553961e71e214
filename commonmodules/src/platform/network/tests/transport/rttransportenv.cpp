// The transports' tests run the framework with two network threads, so that transports can move.
#include <gtest/gtest.h>

#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"
#include "rttransporttesthelpers.h"

namespace {
class TransportEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SharedLog::Instance().Install();
    RtTransportsStartUp();
    CRtThreadManager::SetNetworkThreadCount(2);
    CRtThreadManager::s_dwJoinTimeoutMs = 10000;  // bounds a hang at exit on a loaded machine
    ASSERT_NE(CRtThreadManager::Instance(), nullptr);
  }
};
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new TransportEnvironment);
}  // namespace
