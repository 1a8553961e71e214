// Bandwidth control on the manual clock.
#include <gtest/gtest.h>

#include <win32/clock.h>

#include "rtbandwidthctrl.h"
#include "rttesthelpers.h"

namespace {

namespace clk = qev::win32::clock;

TEST(BandWidthCtrl, AllowanceFollowsTheLimitPerSlotAndSecond) {
  clk::ManualScope manual(std::chrono::seconds(1000));  // a whole second of the tick counter
  CBandWidthCtrl bw;
  EXPECT_EQ(bw.GetAllowance(5000000), 1048576u);  // the maximum chunk

  struct LimitCase {
    uint32_t asked;
    uint32_t stored;
  } limits[] = {{10, 1024}, {200000000, 134217728}, {100000, 100000}};
  for (const LimitCase& c : limits) {
    bw.SetLimit(c.asked);
    EXPECT_EQ(bw.GetConfiguredLimit(), c.stored) << c.asked;
  }
  // Takes effect at the next second boundary only.
  EXPECT_EQ(bw.GetEffectiveLimit(), 134217728u);
  bw.Refresh();
  EXPECT_EQ(bw.GetEffectiveLimit(), 100000u);
  EXPECT_EQ(bw.GetSlotBudget(), 10000u);
  EXPECT_EQ(bw.GetAllowance(50000), 10000u);
  bw.Book(10000);
  EXPECT_EQ(bw.GetAllowance(50000), 0u);
  // Within the slot nothing changes, however often it is refreshed.
  clk::advanceMs(50);
  bw.Refresh();
  bw.Refresh();
  EXPECT_EQ(bw.GetAllowance(50000), 0u);
  // The next slot brings a new budget.
  clk::advanceMs(50);
  bw.Refresh();
  EXPECT_EQ(bw.GetAllowance(50000), 10000u);
  // Nine more slots of the same second exhaust the second's allowance.
  for (int i = 0; i < 9; ++i) {
    bw.Book(10000);
    clk::advanceMs(100);
    bw.Refresh();
  }
  EXPECT_EQ(bw.GetAllowance(50000), 10000u);  // a new second began with the tenth advance
}

TEST(BandWidthCtrl, ADivisorOfZeroCountsAsOne) {
  clk::ManualScope manual(std::chrono::seconds(2000));
  CBandWidthCtrl bw(4096, 0, 65536);
  EXPECT_EQ(bw.GetDivisor(), 1u);
  EXPECT_EQ(bw.GetSlotBudget(), 4096u);
  bw.Refresh();
  EXPECT_EQ(bw.GetAllowance(10000), 4096u);
  bw.SetDivisor(0);
  EXPECT_EQ(bw.GetDivisor(), 1u);
  bw.SetDivisor(50);
  EXPECT_EQ(bw.GetDivisor(), 10u);
  bw.Book(4096);
  clk::advanceMs(999);
  bw.Refresh();
  EXPECT_EQ(bw.GetAllowance(10000), 0u);
}

}  // namespace
