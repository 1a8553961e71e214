// Line assembly, fields per level and the filter, through a recording port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elog.h"

namespace {
std::vector<std::string> g_lines;
int g_locks = 0;
}  // namespace

ElogErrCode elog_port_init() { return ELOG_NO_ERR; }
void elog_port_deinit() {}
void elog_port_output(const char* log, size_t size) { g_lines.emplace_back(log, size); }
void elog_port_output_lock() { g_locks++; }
void elog_port_output_unlock() { g_locks--; }
const char* elog_port_get_time() { return "2026-01-02 03:04:05:006"; }
const char* elog_port_get_p_info() { return "pid:0042"; }
const char* elog_port_get_t_info() { return " tid:0077"; }

namespace {

// Each case starts from an uninitialised kit and an empty record and leaves the kit
// uninitialised, even when it stops early.
class Elog : public ::testing::Test {
 protected:
  void SetUp() override {
    elog_deinit();
    g_lines.clear();
    g_locks = 0;
  }
  void TearDown() override { elog_deinit(); }
};

TEST_F(Elog, FieldsPerLevelFilterAndLength) {
  elog_init();
  elog_set_fmt(ELOG_LVL_ERROR, ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME);
  elog_set_fmt(ELOG_LVL_DEBUG, ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME | ELOG_FMT_P_INFO | ELOG_FMT_T_INFO);
  elog_set_fmt(ELOG_LVL_INFO, ELOG_FMT_LVL | ELOG_FMT_TAG);
  elog_set_filter_lvl(ELOG_LVL_DEBUG);
  elog_e("TAG", "nothing yet");  // not started
  EXPECT_TRUE(g_lines.empty());
  elog_start();
  elog_e("UKEY", "e %d", 1);
  elog_d("UKEY", "d");
  elog_i("ELEVENCHARS", "i");
  elog_v("UKEY", "v");
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0], "E/UKEY     [2026-01-02 03:04:05:006] e 1\n");
  EXPECT_EQ(g_lines[1], "D/UKEY     [2026-01-02 03:04:05:006 pid:0042  tid:0077] d\n");
  EXPECT_EQ(g_lines[2], "I/ELEVENCHARS i\n");
  EXPECT_EQ(g_locks, 0);
  std::string big(10000, 'x');
  elog_e("UKEY", "%s", big.c_str());
  EXPECT_EQ(g_lines.back().size(), static_cast<size_t>(ELOG_LINE_BUF_SIZE));
  EXPECT_EQ(g_lines.back().back(), '\n');
  elog_deinit();
}

}  // namespace
