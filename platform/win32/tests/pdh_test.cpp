// "GPU Engine" counters: the size query, instances from a test's table, rates after two samples.
#include "support.h"

#include "win32/system_test.h"

namespace {

namespace os = qev::win32::os;

TEST(Pdh, GpuEngineInstancesAndValues) {
  os::setGpuEngineCounters({{L"pid_10_luid_0x0_0x0_phys_0_eng_0_engtype_3D", 12.5}});
  DWORD cl = 0, il = 0;
  ASSERT_EQ(PdhEnumObjectItemsW(nullptr, nullptr, L"GPU Engine", nullptr, &cl, nullptr, &il, PERF_DETAIL_WIZARD, 0),
            PDH_MORE_DATA);
  std::vector<wchar_t> counters(cl), instances(il);
  ASSERT_EQ(PdhEnumObjectItemsW(nullptr, nullptr, L"GPU Engine", counters.data(), &cl, instances.data(), &il,
                                PERF_DETAIL_WIZARD, 0),
            PDH_CSTATUS_VALID_DATA);
  EXPECT_STREQ(instances.data(), L"pid_10_luid_0x0_0x0_phys_0_eng_0_engtype_3D");
  EXPECT_EQ(instances[il - 1], L'\0');
  EXPECT_NE(PdhEnumObjectItemsW(nullptr, nullptr, L"Processor", nullptr, &cl, nullptr, &il, PERF_DETAIL_WIZARD, 0),
            PDH_MORE_DATA);

  PDH_HQUERY q = nullptr;
  ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &q), PDH_CSTATUS_VALID_DATA);
  PDH_HCOUNTER c = nullptr;
  EXPECT_EQ(PdhAddCounterW(q, L"\\GPU Engine(x)\\Running Time", 0, &c), PDH_CSTATUS_BAD_COUNTERNAME);
  ASSERT_EQ(PdhAddCounterW(q, L"\\GPU Engine(pid_10_luid_0x0_0x0_phys_0_eng_0_engtype_3D)\\Utilization Percentage", 0, &c),
            PDH_CSTATUS_VALID_DATA);
  PDH_FMT_COUNTERVALUE v{};
  ASSERT_EQ(PdhCollectQueryData(q), PDH_CSTATUS_VALID_DATA);
  EXPECT_EQ(PdhGetFormattedCounterValue(c, PDH_FMT_DOUBLE, nullptr, &v), PDH_INVALID_DATA) << "a rate needs two samples";
  ASSERT_EQ(PdhCollectQueryData(q), PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(PdhGetFormattedCounterValue(c, PDH_FMT_DOUBLE, nullptr, &v), PDH_CSTATUS_VALID_DATA);
  EXPECT_DOUBLE_EQ(v.doubleValue, 12.5);
  os::setPdhFailure(os::PdhStep::Collect);
  EXPECT_NE(PdhCollectQueryData(q), PDH_CSTATUS_VALID_DATA);
  EXPECT_EQ(os::openPdhQueries(), 1);
  EXPECT_EQ(PdhCloseQuery(q), PDH_CSTATUS_VALID_DATA);
  EXPECT_EQ(os::openPdhQueries(), 0);
  EXPECT_EQ(PdhGetFormattedCounterValue(c, PDH_FMT_DOUBLE, nullptr, &v), PDH_INVALID_HANDLE);
  os::reset();
}

TEST(Pdh, RealEnumerationAnswersTheSizeQuery) {
  // /proc may or may not hold DRM engine times here; the list is well formed either way.
  DWORD cl = 0, il = 0;
  ASSERT_EQ(PdhEnumObjectItemsW(nullptr, nullptr, L"GPU Engine", nullptr, &cl, nullptr, &il, PERF_DETAIL_WIZARD, 0),
            PDH_MORE_DATA);
  std::vector<wchar_t> counters(cl), instances(il);
  ASSERT_EQ(PdhEnumObjectItemsW(nullptr, nullptr, L"GPU Engine", counters.data(), &cl, instances.data(), &il,
                                PERF_DETAIL_WIZARD, 0),
            PDH_CSTATUS_VALID_DATA);
  for (const wchar_t* p = instances.data(); *p != 0; p += wcslen(p) + 1) EXPECT_EQ(std::wstring(p).rfind(L"pid_", 0), 0u);
}

}  // namespace
