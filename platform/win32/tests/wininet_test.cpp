// The online probe: the test override, a route table without a default route, and a fresh network
// namespace (only a loopback interface, no routes) where the computer counts as offline.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "win32/wininet_test.h"

namespace {

TEST(WinInet, ProbeOverrideAndFlags) {
  DWORD flags = 0;
  qev::win32::net::setConnectedProbe([] { return false; });
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, DWORD(INTERNET_CONNECTION_OFFLINE));
  qev::win32::net::setConnectedProbe([] { return true; });
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, DWORD(INTERNET_CONNECTION_LAN));
  EXPECT_TRUE(InternetGetConnectedState(nullptr, 0));
  qev::win32::net::setConnectedProbe({});
}

TEST(WinInet, RouteTableWithoutADefaultRouteIsOffline) {
  auto path = std::filesystem::path(::testing::TempDir()) / ("route_" + std::to_string(::getpid()));
  std::ofstream(path) << "Iface\tDestination\tGateway\tFlags\n"
                         "eth0\t0000A8C0\t00000000\t0001\n"
                         "lo\t00000000\t00000000\t0003\n";
  EXPECT_FALSE(qev::win32::net::connectedFrom(path.c_str()));
  std::filesystem::remove(path);
}

TEST(WinInet, AFreshNetworkNamespaceIsOffline) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(77);
    _exit(InternetGetConnectedState(nullptr, 0) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this machine refuses new user and network namespaces";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a namespace with only loopback counted as connected";
}

}  // namespace
