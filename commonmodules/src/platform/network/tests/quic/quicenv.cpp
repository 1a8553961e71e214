// The QUIC tests run the framework with two network threads, as the transports' tests do.
#include <gtest/gtest.h>

#include "quictestserver.h"
#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"
#include "rttransporttesthelpers.h"

namespace {
class QuicEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SharedLog::Instance().Install();
    RtTransportsStartUp();
    CRtThreadManager::SetNetworkThreadCount(2);
    CRtThreadManager::s_dwJoinTimeoutMs = 10000;  // bounds a hang at exit on a loaded machine
    ASSERT_NE(CRtThreadManager::Instance(), nullptr);
    QuicTestServer::KeepSpare(true);  // most cases start a default server: one waits ready
    // A server that is not there fails the test that wanted it, with the reason, before the test
    // goes on to meet a connection to port 0.
    QuicTestServer::StartFailureReporter() = [](const std::string& aWhy) { ADD_FAILURE() << aWhy; };
  }
};
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QuicEnvironment);
}  // namespace
