#include "app/hardware_level_identifier.h"

#include <gtest/gtest.h>
#include <wbemidl.h>
#include <wmi/wmi_test.h>
#include <windows.h>
#include <win32/system_test.h>

namespace {

using H = qevHardwareLevelIdentifier;
namespace hw = qev::win32::hardware;

class HardwareFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::reset();
    H::resetCachesForTest();
  }
  void TearDown() override {
    qev::win32::os::setModuleHidden("PowrProf", false);
    hw::reset();
    H::resetCachesForTest();
  }
};

TEST(HardwareGrading, IntelCoreTable) {
  struct Case {
    const char* series;
    const char* number;
    const char* suffix;
    int score;
  } cases[] = {
      {"i7", "660", "LM", 50},   {"i7", "661", "LM", 100},  {"i7", "1000", "M", 100}, {"i7", "1001", "M", 50},
      {"i7", "2699", "M", 50},   {"i7", "2700", "M", 100},  {"i3", "6100", "U", 50},  {"i3", "7100", "U", 100},
      {"i3", "3999", "K", 50},   {"i3", "4000", "UM", 50},  {"i3", "4000", "K", 100}, {"i3", "6100", "u", 100},
      {"i5", "4200", "U", 50},   {"i5", "4999", "Y", 50},   {"i5", "5000", "U", 100}, {"i5", "2499", "M", 50},
      {"i5", "2500", "M", 100},  {"i9", "1000", "U", 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(H::getIntelCoreScore(c.series, c.number, c.suffix), c.score) << c.series << "-" << c.number << c.suffix;
}

TEST(HardwareGrading, CountAndFrequencyTables) {
  const std::pair<int, int> cores[] = {{-1, 100}, {0, 100}, {1, 30},  {2, 40},  {3, 40},  {4, 50},  {5, 50},
                                       {6, 60},   {7, 60},  {8, 70},  {9, 70},  {10, 80}, {11, 80}, {12, 90},
                                       {15, 90},  {16, 100}, {64, 100}};
  for (auto [c, s] : cores) EXPECT_EQ(H::getCoresScore(c), s) << c;
  const std::pair<int, int> freq[] = {{-1, 100},  {0, 100},   {1, 50},    {1024, 50}, {1025, 60}, {2048, 60},
                                      {2049, 70}, {2400, 70}, {2401, 80}, {2800, 80}, {2801, 90}, {3072, 90},
                                      {3073, 95}, {4096, 95}, {4097, 100}};
  for (auto [f, s] : freq) EXPECT_EQ(H::getFrequencyScore(f), s) << f;
}

TEST(HardwareGrading, ModelScoreSearchesTheBrandText) {
  struct Case {
    const char* brand;
    int score;
  } cases[] = {
      {"", 100},
      {"Intel(R) Core(TM) i5-4200U CPU @ 1.60GHz", 50},
      {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 100},  // no letter right after the number
      {"Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz", 100},
      {"       Intel(R) Core(TM) i3-2310M CPU @ 2.10GHz", 50},
      {"AMD Ryzen 5 3600 6-Core Processor", 100},
      {"      ", 100},
      // The greedy first group takes the groups from the last model text.
      {"Intel i7-8650U and i5-4200U", 50},
      {"Intel i5-4200U and i7-8650U", 100},
      // The model is searched on the line of "Intel" only.
      {"Intel i3-2310M\ni7-8650U", 50},
      {"Intel i3-2310M Intel\n i7-8650U", 50},
      {"Intel\ri3-2310M", 100},
      {"i3-2310M Intel", 100},
      // 3 to 5 digits, then 1 to 4 letters of suffix.
      {"Intel i3-2310M i7-865000U", 50},
      {"Intel i3-23M", 100},
      {"Intel i3-5000UM", 50},
      {"Intel i3-5000UMX", 100},
  };
  for (const auto& c : cases) EXPECT_EQ(H::getCpuModelScore(c.brand), c.score) << c.brand;
}

TEST(HardwareGrading, ScoreBlendsCountsAndFrequencyOnlyAboveSixty) {
  EXPECT_EQ(H::getCpuScore(8, 3000, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"), 82);
  EXPECT_EQ(H::getCpuScore(4, 2000, ""), 56);
  EXPECT_EQ(H::getCpuScore(6, 3600, "AMD Ryzen 5 3600 6-Core Processor"), 81);
  EXPECT_EQ(H::getCpuScore(16, 5000, "Intel(R) Core(TM) i5-4200U CPU @ 1.60GHz"), 50);
  EXPECT_EQ(H::getCpuScore(8, -1, "AMD Ryzen"), 100);
  EXPECT_EQ(H::getCpuScore(0, 3000, "AMD Ryzen"), 100);
  EXPECT_EQ(H::getCpuScore(1, 1000, "      "), (30 * 40 + 50 * 60) / 100);
}

TEST(HardwareGrading, BrandTextComesFromCpuid) {
  const std::string brand = H::getCpuBrandString();
  EXPECT_LE(brand.size(), 48u);
  EXPECT_EQ(brand.find('\0'), std::string::npos);
  EXPECT_EQ(H::getCpuBrandString(), brand);
}

TEST_F(HardwareFacts, ProcessorCountIsCachedFromSystemInfo) {
  hw::setFacts({6, 3600, 0, 0});
  EXPECT_EQ(H::getProcessorCount(), 6u);
  hw::setFacts({12, 3600, 0, 0});
  EXPECT_EQ(H::getProcessorCount(), 6u);
}

TEST_F(HardwareFacts, FrequencyOfFirstRecordCachedOnce) {
  hw::setFacts({4, 2800, 0, 0});
  EXPECT_EQ(H::getMaxFrequency(), 2800);
  EXPECT_EQ(hw::powerCalls(), 1);
  hw::setFacts({4, 4000, 0, 0});
  EXPECT_EQ(H::getMaxFrequency(), 2800);
  EXPECT_EQ(hw::powerCalls(), 1);
}

TEST_F(HardwareFacts, BufferDoublesUntilRecordsFit) {
  // 2 processors (48 bytes) but 7 records wanted: 48, 96, 192 bytes.
  hw::setFacts({2, 3100, 7, 0});
  EXPECT_EQ(H::getMaxFrequency(), 3100);
  EXPECT_EQ(hw::powerCalls(), 3);
}

TEST_F(HardwareFacts, BufferNeverGrowsPastTheLimit) {
  // Never fits: 24 bytes doubled until at least 0x200000 (2^17 * 24 > 0x200000 after 17 doublings).
  hw::setFacts({1, 3100, 0x7fffffff, 0});
  EXPECT_EQ(H::getMaxFrequency(), -1);
  EXPECT_EQ(hw::powerCalls(), 18);
}

TEST_F(HardwareFacts, UnknownFrequencyIsMinusOne) {
  struct Case {
    hw::Facts facts;
    bool hideModule;
  } cases[] = {
      {{4, 0, 0, 0}, false},                          // the call gives 0 MHz
      {{4, 3000, 0, STATUS_INVALID_PARAMETER}, false},  // a failed call leaves 0
      {{4, 3000, 0, 0}, true},                        // no PowrProf
  };
  for (const auto& c : cases) {
    H::resetCachesForTest();
    hw::setFacts(c.facts);
    qev::win32::os::setModuleHidden("PowrProf", c.hideModule);
    EXPECT_EQ(H::getMaxFrequency(), -1);
  }
}

TEST_F(HardwareFacts, MachineFactsAnswerWithoutOverrides) {
  EXPECT_GE(H::getProcessorCount(), 1u);
  const int f = H::getMaxFrequency();
  EXPECT_TRUE(f == -1 || f > 0) << f;
}

class VideoControllers : public ::testing::Test {
 protected:
  void TearDown() override { qev::wmi::reset(); }
};

TEST_F(VideoControllers, ListsInWmiOrderInTheAnsiPage) {
  qev::wmi::reset();
  qev::wmi::setVideoControllers({{L"Intel(R) UHD Graphics 630", L"27.20.100.8681"},
                                 {std::nullopt, L"1.0"},
                                 {L"\u663e\u5361", std::nullopt}});
  std::vector<std::string> names, versions;
  H::getVideoControllers(names, versions);
  EXPECT_EQ(names, (std::vector<std::string>{"Intel(R) UHD Graphics 630", "", "\xCF\xD4\xBF\xA8"}));
  EXPECT_EQ(versions, (std::vector<std::string>{"27.20.100.8681", "1.0", ""}));
  // COM was given back on this thread.
  EXPECT_EQ(qev::win32::com::initCount(), 0);
  // Security is set now: a second ask gets nothing.
  names.clear();
  versions.clear();
  H::getVideoControllers(names, versions);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(versions.empty());
  EXPECT_EQ(qev::win32::com::initCount(), 0);
  EXPECT_EQ(qev::wmi::liveObjects(), 0);
}

TEST_F(VideoControllers, FailureKeepsWhatWasListed) {
  qev::wmi::reset();
  qev::wmi::setVideoControllers({{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}});
  qev::wmi::fail(qev::wmi::Call::Next, static_cast<HRESULT>(0x80041006), 1);
  std::vector<std::string> names, versions;
  H::getVideoControllers(names, versions);
  EXPECT_EQ(names, std::vector<std::string>{"a"});
  EXPECT_EQ(versions, std::vector<std::string>{"1"});
  qev::wmi::reset();
  qev::wmi::fail(qev::wmi::Call::ConnectServer, WBEM_E_INVALID_NAMESPACE);
  names.clear();
  H::getVideoControllers(names, versions);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(qev::wmi::liveObjects(), 0);
}

}  // namespace
