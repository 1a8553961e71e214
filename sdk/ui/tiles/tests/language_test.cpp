// The shipped language packages hold a text for every id the tile windows and controls use, and
// their patterns hold the one name they are filled with.
#include <qevsdk/language.h>
#include <qevsdk/text_format.h>

#include "tiles_testbed.h"

namespace {

TEST(TilesLanguageTest, EveryUsedIdHasATextAndPatternsTakeOneName) {
  std::vector<int> ids = {365, 367, 370, 371, 372, 373, 20159, 20160, 20007, 20015, 20113, 20114, 20115, 20116, 20117, 20118, 20158, 20200};
  for (int id = 280; id <= 286; ++id) ids.push_back(id);
  for (int id = 390; id <= 395; ++id) ids.push_back(id);
  for (int id = 20016; id <= 20024; ++id) ids.push_back(id);
  for (const char* code : {"zh-CN", "en-US"}) {
    SCOPED_TRACE(code);
    qevLanguageManager lang(QEV_SKIN_DIR);
    lang.SetLanguage(code, true);
    for (int id : ids) EXPECT_FALSE(lang.GetText(id).empty()) << id;
    for (int id : {281, 282, 283, 284, 285, 286}) EXPECT_FALSE(lang.GetToolTip(id).empty()) << id;
    for (int id : {20116, 20158}) EXPECT_EQ(qev::CountConversions(lang.GetText(id)), 1) << id;
  }
}

}  // namespace
