// The customised layout's texts: fractions, the grid, the aspect fit and placement, the parse
// rules (profiles, floating and duplicate entries, modes, policies) and texts from a server that
// does not keep to the shapes.
#include <gtest/gtest.h>

#include "qevgallery/customize_layout.h"
#include "qevtestbed/frame_testbed.h"

namespace {

using frametest::LogCapture;

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(CustomizeLayoutTest, FractionsAndTheDenominatorsTheyRecord) {
  struct Case {
    const char* text;
    bool ok;
    float value;
    int32_t denominator;
  } cases[] = {
      {"1/2", true, 0.5f, 2},     {"1", true, 1.f, 0},     {"0", true, 0.f, 0},         {"/3", true, 3.f, 0},
      {"1/0", true, 0.f, 0},      {"2/3/4", true, 2.f / 3.f, 3}, {"", true, 0.f, 0},   {"3/4x", true, 0.75f, 4},
      {"abc", false, 0, 0},       {"1/-3", false, 0, 0},   {"1/abc", false, 0, 0},      {"99999999999/2", false, 0, 0},
  };
  for (const auto& c : cases) {
    float value = -7;
    int32_t denominator = -7;
    EXPECT_EQ(qev::gallery::ParseLayoutFraction(c.text, value, denominator), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_FLOAT_EQ(value, c.value) << c.text;
    EXPECT_EQ(denominator, c.denominator) << c.text;
  }
}

TEST(CustomizeLayoutTest, AspectFitAndPlacement) {
  struct Fit {
    RECT in;
    int32_t num, den;
    RECT out;
  } fits[] = {
      {{0, 0, 1600, 900}, 32, 18, {0, 0, 1600, 900}},
      {{0, 0, 1000, 1000}, 32, 18, {0, 219, 1000, 781}},
      {{0, 0, 1920, 800}, 64, 27, {12, 0, 1908, 800}},
      {{10, 20, 410, 320}, 0, 9, {10, 20, 410, 320}},  // no columns: as it is
      {{10, 20, 410, 320}, 16, 0, {10, 20, 410, 320}},
  };
  for (const auto& f : fits) {
    RECT rc = f.in;
    FitRectToAspect(rc, f.num, f.den);
    EXPECT_TRUE(Same(rc, f.out)) << Str(f.in) << " -> " << Str(rc);
  }
  qevCustomizeViewItem a, b;
  a.SetLayout({0, 0, 0.5f, 0.5f});
  b.SetLayout({0.5f, 0, 0.5f, 0.5f});
  PlaceCustomizeItems(0, 0, 1600, 900, {&a, nullptr, &b});
  EXPECT_TRUE(Same(a.GetRect(), {0, 0, 799, 449})) << Str(a.GetRect());
  EXPECT_TRUE(Same(b.GetRect(), {800, 0, 1599, 449})) << Str(b.GetRect());
  PlaceCustomizeItems(0, 219, 1000, 781, {&a});
  EXPECT_TRUE(Same(a.GetRect(), {0, 219, 499, 499})) << Str(a.GetRect());
  // Fractions far outside the area saturate at the ends of the pixel range.
  a.SetLayout({-3e6f, 0, 3e6f, 2e6f});
  PlaceCustomizeItems(0, 0, 1920, 1080, {&a});
  EXPECT_TRUE(Same(a.GetRect(), {INT32_MIN + 1, 0, INT32_MAX - 1, INT32_MAX - 1})) << Str(a.GetRect());
  EXPECT_EQ(LeastCommonMultiple(4, 6), 12);
  EXPECT_EQ(LeastCommonMultipleOfSet({}), 0);
  EXPECT_EQ(LeastCommonMultipleOfSet({7}), 7);
  EXPECT_EQ(LeastCommonMultipleOfSet({2, 3, 4}), 12);
}

class CustomizeParseTest : public ::testing::Test {
 protected:
  bool Parse(const std::string& items, const std::string& modes = "[]", const std::string& policy = "{}") {
    CustomizeViewConfig c;
    c.layoutKey = "key";
    c.itemsJson = items;
    c.modesJson = modes;
    c.policyJson = policy;
    c.layoutKind = "Common";
    layout.SetConfig(c);
    hasVoice = false;
    return layout.ParseCustomizeViewConfig(&hasVoice);
  }
  static std::string Item(int id, const char* w, const char* h, int z = 0, const char* profile = nullptr,
                          const char* advice = nullptr) {
    std::string s = "{\"id\":\"" + std::to_string(id) + "\"";
    if (profile) s += std::string(",\"profile\":\"") + profile + "\"";
    if (advice) s += std::string(",\"advice_profile\":\"") + advice + "\"";
    s += std::string(",\"layout\":{\"left\":\"0\",\"top\":\"0\",\"width\":\"") + w + "\",\"height\":\"" + h + "\"";
    if (z) s += ",\"zIndex\":" + std::to_string(z);
    return s + "}}";
  }
  qevCustomizeViewLayout layout;
  bool hasVoice = false;
  LogCapture log;
};

TEST_F(CustomizeParseTest, GridProfilesFloatingAndDuplicateEntries) {
  ASSERT_TRUE(Parse("[" + Item(1, "1/2", "1/3", 0, "720p", "1080p") + "," + Item(2, "1/4", "2/3", 0, "720p", "") + "," +
                    Item(3, "1/4", "1/3") + "," + Item(4, "1/2", "1/2", 1) + "," + Item(5, "1", "1", 2) + "," +
                    Item(3, "1/4", "1/3", 0, "360p") + "]  // comments are allowed\n"));
  EXPECT_EQ(layout.GridColumns(), 4);
  EXPECT_EQ(layout.GridRows(), 6);  // 3 and 2 from the heights
  ASSERT_EQ(layout.Items().size(), 3u);
  EXPECT_EQ(layout.FindItemByLayoutId(1)->GetProfile(), 4);
  EXPECT_EQ(layout.FindItemByLayoutId(2)->GetProfile(), 3);
  EXPECT_EQ(layout.FindItemByLayoutId(3)->GetProfile(), 2);  // the second entry with id 3
  ASSERT_NE(layout.FloatItem(), nullptr);
  EXPECT_EQ(layout.FloatItem()->GetLayoutId(), 5);  // the last floating entry
  EXPECT_EQ(layout.FindItemByLayoutId(4), nullptr);
  EXPECT_EQ(layout.FindItemByLayoutId(1)->GetMode(), Auto);
  EXPECT_FLOAT_EQ(layout.FindItemByLayoutId(2)->GetLayout().height, 2.f / 3.f);
  EXPECT_EQ(layout.ItemsOfMode(Auto).size(), 3u);
  // Widths 1/2, 1/4 and heights 1/3, 2/3 alone: 4 x 3, the area 64:27.
  ASSERT_TRUE(Parse("[" + Item(1, "1/2", "1/3") + "," + Item(2, "1/4", "2/3") + "," + Item(3, "1/4", "1") + "]"));
  EXPECT_EQ(layout.GridColumns(), 4);
  EXPECT_EQ(layout.GridRows(), 3);
  EXPECT_TRUE(Same(layout.LayoutArea({0, 0, 1920, 800}), {12, 0, 1908, 800}));
  // No fractions at all: no grid, the client rectangle as it is.
  ASSERT_TRUE(Parse("[" + Item(1, "1", "1") + "]"));
  EXPECT_EQ(layout.GridColumns(), 0);
  EXPECT_TRUE(Same(layout.LayoutArea({0, 0, 1920, 800}), {0, 0, 1920, 800}));
}

TEST_F(CustomizeParseTest, ModesAndPoliciesFillTheTables) {
  const std::string items = "[" + Item(1, "1/2", "1/2") + "," + Item(2, "1/2", "1/2") + "," + Item(3, "1/2", "1/2") +
                            "," + Item(4, "1/2", "1/2") + "," + Item(5, "1/2", "1/2") + "," + Item(9, "1/4", "1/4", 1) + "]";
  const std::string modes = R"([{"layoutId":1,"mode":"fixed","nid":"3001"},
    {"layoutId":2,"mode":"voice"}, {"layoutId":3,"mode":"content"}, {"layoutId":4,"mode":"fixed"},
    {"layoutId":5,"mode":"poll"}, {"layoutId":9,"mode":"fixed","nid":"3009"}, {"layoutId":77,"mode":"voice"},
    {"mode":"content"}, {"layoutId":1,"mode":"other"}])";
  const std::string policy = R"({"interval":7,"policy":[
    {"layoutIds":["4","5"],"nids":["3101","3102"]}, {"layoutIds":["3"]}, {"nids":["3201"]}]})";
  ASSERT_TRUE(Parse(items, modes, policy));
  EXPECT_TRUE(hasVoice);
  EXPECT_EQ(layout.FindItemByLayoutId(1)->GetUserId(), 3001u);
  EXPECT_EQ(layout.FindItemByLayoutId(1)->GetMode(), Fixed);
  EXPECT_EQ(layout.GetVoiceItem(), layout.FindItemByLayoutId(2));
  // Named in a policy: poll even when the modes said otherwise, and a dropped policy still counts.
  EXPECT_EQ(layout.FindItemByLayoutId(3)->GetMode(), Poll);
  EXPECT_EQ(layout.FindItemByLayoutId(4)->GetMode(), Poll);
  EXPECT_EQ(layout.GetContentItem(), nullptr);
  EXPECT_TRUE(layout.HasPollItems());
  ASSERT_EQ(layout.PollPolicies().size(), 1u);
  EXPECT_EQ(layout.PollPolicies().front().m_userIds, (std::vector<uint64_t>{3101, 3102}));
  EXPECT_EQ(layout.GetPollIntervalMs(), 7000);
  // Pinned: policy members (kept or dropped) and fixed members of non-floating rectangles.
  EXPECT_EQ(layout.PinnedUsers(), (std::set<uint64_t>{3001, 3101, 3102, 3201}));
  // The floating rectangle takes its modes entry but is never listed by mode.
  EXPECT_EQ(layout.FloatItem()->GetUserId(), 3009u);
  EXPECT_EQ(layout.FindItemByUser(3009, Fixed), layout.FloatItem());
  for (auto& [mode, list] : std::map<int32_t, std::vector<qevCustomizeViewItem*>>{
           {Fixed, layout.ItemsOfMode(Fixed)}, {Poll, layout.ItemsOfMode(Poll)}, {Voice, layout.ItemsOfMode(Voice)}})
    for (auto* item : list) EXPECT_NE(item, layout.FloatItem()) << mode;
  EXPECT_EQ(layout.ItemsOfMode(Poll).size(), 3u);
  EXPECT_EQ(layout.ItemsOfMode(Fixed).size(), 1u);  // 1 (4 became poll)
  // A new configuration empties the tables.
  layout.SetConfig({});
  EXPECT_TRUE(layout.Items().empty());
  EXPECT_EQ(layout.FloatItem(), nullptr);
  EXPECT_FALSE(layout.HasPollItems());
}

// Texts the server should not send: the parse fails with the line of the text at fault, nothing
// reaches the tables, and nothing is thrown.
TEST_F(CustomizeParseTest, MalformedTextsFailWithoutTouchingTheTables) {
  const std::string good = "[" + Item(1, "1/2", "1/2") + "]";
  struct Case {
    const char* name;
    std::string items, modes, policy;
    int line;
  } cases[] = {
      {"ItemsNotJson", "[{", "[]", "{}", 974},
      {"ModesNotJson", good, "nope", "{}", 979},
      {"PolicyNotJson", good, "[]", "", 984},
      {"ItemsRootObject", "{}", "[]", "{}", 974},
      {"ItemEntryNotObject", "[5]", "[]", "{}", 974},
      {"IdObject", R"([{"id":{},"layout":{}}])", "[]", "{}", 974},
      {"LayoutArray", R"([{"id":"1","layout":[]}])", "[]", "{}", 974},
      {"ZIndexText", R"([{"id":"1","layout":{"zIndex":"top"}}])", "[]", "{}", 974},
      {"WidthObject", R"([{"id":"1","layout":{"width":{}}}])", "[]", "{}", 974},
      {"FractionNotANumber", "[" + Item(1, "abc", "1/2") + "]", "[]", "{}", 974},
      {"NegativeDenominator", "[" + Item(1, "1/-3", "1/2") + "]", "[]", "{}", 974},
      {"FractionOutOfRange", "[" + Item(1, "1/99999999999", "1/2") + "]", "[]", "{}", 974},
      {"GridOverflowsInt32", "[" + Item(1, "1/46337", "1/2") + "," + Item(2, "1/46349", "1/2") + "," +
                                 Item(3, "1/46351", "1/2") + "]", "[]", "{}", 974},
      {"GridTooFine", "[" + Item(1, "1/101", "1/2") + "," + Item(2, "1/103", "1/2") + "]", "[]", "{}", 974},
      {"ModesRootObject", good, "{}", "{}", 979},
      {"LayoutIdText", good, R"([{"layoutId":"one","mode":"voice"}])", "{}", 979},
      {"ModeNumberArray", good, R"([{"layoutId":1,"mode":[1]}])", "{}", 979},
      {"PolicyRootArray", good, "[]", "[]", 984},
      {"IntervalText", good, "[]", R"({"interval":"soon"})", 984},
      {"PolicyNotArray", good, "[]", R"({"policy":{}})", 984},
      {"NidsNotArray", good, "[]", R"({"policy":[{"layoutIds":["1"],"nids":"3001"}]})", 984},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    bool ok = true;
    EXPECT_NO_THROW(ok = Parse(c.items, c.modes, c.policy));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Has("ParseCustomizeViewConfig]line:" + std::to_string(c.line) + " parse json err", qevlog::error));
    EXPECT_TRUE(layout.Items().empty());
    EXPECT_EQ(layout.FloatItem(), nullptr);
    EXPECT_TRUE(layout.PinnedUsers().empty());
    EXPECT_FALSE(hasVoice);
  }
  // Rotation periods from the server are held to 1..3,600 s.
  for (auto [interval, ms] : std::vector<std::pair<const char*, int32_t>>{
           {"0", 1000}, {"-1", 1000}, {"5", 5000}, {"3600", 3600000}, {"2147483647", 3600000}}) {
    ASSERT_TRUE(Parse(good, "[]", std::string("{\"interval\":") + interval + "}")) << interval;
    EXPECT_EQ(layout.GetPollIntervalMs(), ms) << interval;
  }
  // The largest grid still taken.
  EXPECT_TRUE(Parse("[" + Item(1, "1/100", "1/2") + "," + Item(2, "1/25", "1/2") + "]"));
  EXPECT_EQ(layout.GridColumns(), 100);
}

}  // namespace
