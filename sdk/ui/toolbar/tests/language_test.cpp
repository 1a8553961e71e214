// The shipped language packages hold a text for every id the toolbars use, and the count patterns
// take the one text they are filled with.
#include <gtest/gtest.h>
#include <qevsdk/language.h>
#include <qevsdk/text_format.h>

namespace {

TEST(ToolbarLanguageTest, EveryUsedIdHasATextAndPatternsTakeOneText) {
  std::vector<int> ids = {245, 305, 20072, 30005, 30006, 30007, 30008, 30051, 30054, 30055,
                          30056, 30057, 30058, 30059, 30060, 30061, 30064, 30065};
  for (int id = 230; id <= 243; ++id) ids.push_back(id);
  for (int id = 346; id <= 349; ++id) ids.push_back(id);
  for (int id = 260; id <= 266; ++id) ids.push_back(id);
  for (int id = 20119; id <= 20139; ++id) ids.push_back(id);
  for (int id : {224, 244, 295, 296, 297, 300, 401, 413, 560, 563, 20024, 20059, 20105, 20106, 20107, 30013, 30014,
                 30050, 30052, 30053, 30071, 30116})
    ids.push_back(id);
  for (int id : {100, 101, 102, 103, 104, 190, 191, 192, 193, 194, 590, 591, 592, 593, 20032, 20033, 20034, 20035,
                 20108, 20109, 20110, 20111, 20112, 20173})
    ids.push_back(id);
  for (const char* code : {"zh-CN", "zh-HK", "en-US"}) {
    SCOPED_TRACE(code);
    qevLanguageManager lang(QEV_SKIN_DIR);
    lang.SetLanguage(code, true);
    for (int id : ids) EXPECT_FALSE(lang.GetText(id).empty()) << id;
    for (int id : {242, 243, 245, 20112}) {
      EXPECT_EQ(qev::CountConversions(lang.GetText(id)), 1) << id;
      EXPECT_NE(lang.GetText(id).find(L"%s"), std::wstring::npos) << id;
    }
  }
}

}  // namespace
