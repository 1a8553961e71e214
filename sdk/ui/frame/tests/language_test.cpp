// The SDK's shipped language packages hold a text for every id the frame's windows use, and each
// pattern holds the conversions its caller fills.
#include "qevtestbed/frame_testbed.h"

#include <qevsdk/language.h>
#include <qevsdk/text_format.h>

namespace {

std::vector<int> UsedIds() {
  std::vector<int> ids = {20, 21, 215, 363, 364, 509, 20014, 20055, 20056, 20057, 20058, 20110, 20174, 30002, 30046};
  for (int id = 30; id <= 37; ++id) ids.push_back(id);
  for (int id : {60, 61, 62, 63, 64, 80, 81, 82, 85, 185, 186, 187, 300, 20010, 20011, 20012, 20013}) ids.push_back(id);
  for (int id = 70; id <= 79; ++id) ids.push_back(id);
  for (int id : {140, 141, 142, 170, 172, 173}) ids.push_back(id);
  for (int id = 20140; id <= 20149; ++id) ids.push_back(id);
  for (int id = 150; id <= 167; ++id) ids.push_back(id);
  for (int id : {200, 201, 202, 203, 204, 210, 211, 212, 213, 377, 388, 600, 601, 602}) ids.push_back(id);
  for (int id = 520; id <= 583; ++id)
    if (id != 547 && id != 548 && id != 576) ids.push_back(id);
  for (int id = 610; id <= 616; ++id) ids.push_back(id);
  for (int id = 630; id <= 635; ++id) ids.push_back(id);
  for (int id = 640; id <= 643; ++id) ids.push_back(id);
  for (int id = 20076; id <= 20095; ++id)
    if (id != 20079 && id != 20090) ids.push_back(id);
  return ids;
}

TEST(LanguagePackagesTest, EveryUsedIdHasATextAndPatternsMatchTheirCalls) {
  for (const char* code : {"zh-CN", "en-US"}) {
    SCOPED_TRACE(code);
    qevLanguageManager lang(QEV_SKIN_DIR);
    lang.SetLanguage(code, true);
    for (int id : UsedIds()) EXPECT_FALSE(lang.GetText(id).empty()) << id;
    const std::pair<int, int> patterns[] = {{616, 1},   {633, 2},   {20094, 2}, {20095, 1}, {20076, 1}, {20078, 1},
                                            {20086, 1}, {20087, 1}, {20091, 1}, {20092, 1}, {20093, 1}, {20174, 1}};
    for (auto [id, n] : patterns) EXPECT_EQ(qev::CountConversions(lang.GetText(id)), n) << id;
    EXPECT_EQ(qev::CountConversions(lang.GetText(542)), 0);
    // The recording-finished tip takes its texts from the tooltip attribute.
    for (int id : {379, 381, 382, 383, 384, 385, 387}) EXPECT_FALSE(lang.GetToolTip(id).empty()) << id;
  }
}

}  // namespace
