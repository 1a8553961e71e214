#include "duilib/UIDisplayScale.h"

#include "win32/user_test.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayScale, DpiBandsSnapToStepsWithLimitsTakingTheLowerStep) {
  const struct {
    UINT dpi;
    double scale;
  } rows[] = {{0, 1.0},    {96, 1.0},   {108, 1.0},  {109, 1.25}, {120, 1.25}, {132, 1.25}, {133, 1.5},
              {144, 1.5},  {156, 1.5},  {157, 1.75}, {180, 1.75}, {181, 2.0},  {192, 2.0},  {240, 2.0},
              {241, 3.0},  {288, 3.0}};
  for (auto& r : rows) EXPECT_EQ(DuiLib::DisplayScaleForDpi(r.dpi), r.scale) << r.dpi;
}

TEST(DisplayScale, ComputedOnceFromTheDesktopsMonitor) {
  auto monitors = qev::win32::desktop::defaultMonitors();
  monitors[0].dpi = 144;
  qev::win32::desktop::setMonitors(monitors);
  EXPECT_EQ(DuiLib::GetDisplayScale(), 1.5);
  monitors[0].dpi = 192;
  qev::win32::desktop::setMonitors(monitors);
  EXPECT_EQ(DuiLib::GetDisplayScale(), 1.5);
  qev::win32::desktop::setMonitors(qev::win32::desktop::defaultMonitors());
}

}  // namespace
