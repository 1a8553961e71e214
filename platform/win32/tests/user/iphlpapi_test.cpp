// Network adapters and physical memory as the IP Helper and kernel32 calls report them: this
// machine's interfaces without loopback, the overflow-and-retry protocol, the Wi-Fi mark from a
// test sysfs root, a network namespace made by the test, and the memory through kernel32's
// built-in module.
#include <windows.h>

#include <gtest/gtest.h>
#include <qev/testsupport/tools.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<char> Adapters(ULONG& rc) {
  std::vector<char> buf(648);
  ULONG size = ULONG(buf.size());
  rc = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    EXPECT_GT(size, 648u);
    buf.assign(size, 0);
    rc = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size);
  }
  return buf;
}

std::set<std::string> NonLoopbackInterfaces() {
  std::set<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_name && !(i->ifa_flags & IFF_LOOPBACK)) out.insert(i->ifa_name);
  ::freeifaddrs(list);
  return out;
}

TEST(AdaptersInfoTest, ThisMachinesAdaptersWithoutLoopbackAfterTheOverflowRetry) {
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ULONG(ERROR_BUFFER_OVERFLOW));
  ULONG rc = 0;
  auto buf = Adapters(rc);
  std::set<std::string> expected = NonLoopbackInterfaces();
  if (expected.empty()) {
    EXPECT_EQ(rc, ULONG(ERROR_NO_DATA));
    return;
  }
  ASSERT_EQ(rc, 0u);
  std::set<std::string> seen;
  for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()); a; a = a->Next) {
    seen.insert(a->AdapterName);
    EXPECT_EQ(a->Type, UINT(MIB_IF_TYPE_ETHERNET)) << a->AdapterName;
    EXPECT_NE(a->IpAddressList.IpAddress.String[0], '\0');
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(seen.count("lo"), 0u);
}

TEST(AdaptersInfoTest, WifiAndHardwareAddressFromTheSysfsRoot) {
  std::set<std::string> names = NonLoopbackInterfaces();
  if (names.empty()) GTEST_SKIP() << "this machine has no interface but loopback";
  std::string name = *names.begin();
  fs::path root = fs::path(::testing::TempDir()) / ("netroot_" + std::to_string(::getpid()));
  fs::create_directories(root / name / "wireless");
  std::ofstream(root / name / "address") << "02:00:00:aa:bb:cc\n";
  ::setenv("QEV_WIN32_NET_SYSROOT", root.c_str(), 1);
  ULONG rc = 0;
  auto buf = Adapters(rc);
  ::unsetenv("QEV_WIN32_NET_SYSROOT");
  fs::remove_all(root);
  ASSERT_EQ(rc, 0u);
  bool found = false;
  for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()); a; a = a->Next) {
    if (name != a->AdapterName) {
      EXPECT_EQ(a->Type, UINT(MIB_IF_TYPE_ETHERNET));
      continue;
    }
    found = true;
    EXPECT_EQ(a->Type, UINT(IF_TYPE_IEEE80211));
    ASSERT_EQ(a->AddressLength, 6u);
    EXPECT_EQ(a->Address[0], 0x02);
    EXPECT_EQ(a->Address[5], 0xCC);
  }
  EXPECT_TRUE(found);
}

// Runs `body` in a child process inside a new user and network namespace; 77: namespaces refused.
int InNamespace(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(77);
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    _exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(AdaptersInfoTest, NetworkNamespaceWithOnlyLoopbackAndWithAWiredAdapter) {
  QEV_REQUIRE_TOOL("ip", "iproute2");
  int rc = InNamespace([] {
    ULONG size = 648;
    std::vector<char> buf(size);
    // Only loopback: no adapter at all.
    if (GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size) != ERROR_NO_DATA) return 10;
    if (std::system("ip link add qev0 type dummy 2>/dev/null || ip link add qev0 type veth peer name qev1") != 0)
      return 78;
    if (std::system("ip addr add 10.9.8.7/24 dev qev0 && ip link set qev0 up && "
                    "ip route add default via 10.9.8.1 dev qev0") != 0)
      return 78;
    size = 648;
    buf.assign(size, 0);
    ULONG r = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size);
    if (r == ERROR_BUFFER_OVERFLOW) {
      buf.assign(size, 0);
      r = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size);
    }
    if (r != 0) return 11;
    for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()); a; a = a->Next) {
      if (std::string(a->AdapterName) != "qev0") continue;
      if (std::string(a->IpAddressList.IpAddress.String) != "10.9.8.7") return 12;
      if (std::string(a->IpAddressList.IpMask.String) != "255.255.255.0") return 13;
      if (std::string(a->GatewayList.IpAddress.String) != "10.9.8.1") return 14;
      if (a->Type != MIB_IF_TYPE_ETHERNET) return 15;
      return 0;
    }
    return 16;
  });
  if (rc == 77) GTEST_SKIP() << "this machine refuses user and network namespaces";
  if (rc == 78) GTEST_SKIP() << "no dummy or veth interface can be made in the namespace";
  EXPECT_EQ(rc, 0);
}

TEST(GlobalMemoryStatusTest, KernelModuleAnswersTheTotalOfProcMeminfo) {
  HMODULE k = LoadLibraryA("kernel32.dll");
  ASSERT_NE(k, nullptr);
  using Fn = BOOL (*)(LPMEMORYSTATUSEX);
  auto fn = reinterpret_cast<Fn>(GetProcAddress(k, "GlobalMemoryStatusEx"));
  ASSERT_NE(fn, nullptr);
  MEMORYSTATUSEX m{};
  EXPECT_FALSE(fn(&m));  // the length is not set
  m.dwLength = sizeof m;
  ASSERT_TRUE(fn(&m));
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  in >> key >> kb;
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(m.ullTotalPhys, kb * 1024);
  EXPECT_LE(m.dwMemoryLoad, 100u);
}

}  // namespace
