// The waiting room's JSON texts: room information, the member array and a search answer, with
// texts that do not parse, the wrong shape, fields missing or of the wrong type.
#include <gtest/gtest.h>

#include "qevmembers/waiting_json.h"

namespace {

using namespace qev::members;

TEST(WaitingJson, RoomStateByTable) {
  struct Case {
    const char* text;
    std::optional<bool> state;
  };
  const Case cases[] = {
      {R"({"termId":1,"since":1700000000000,"state":1,"creator":"a","cid":"c","mid":9,"totalWaitingMembers":2,"onlineWaitingMembers":1})", true},
      {R"({"state":0})", false},
      {R"({"state":-3})", true},
      {R"({"state":"1"})", false},  // not an integer: off
      {R"({})", false},
      {R"([{"state":1}])", std::nullopt},  // not an object
      {R"({"state":1)", std::nullopt},     // does not parse
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWaitingRoomState(c.text), c.state) << c.text;
}

TEST(WaitingJson, MembersInOrderWithMissingAndWrongFields) {
  auto m = ParseWaitingMembers(
      R"([{"Id":"3001","Name":"Ann","JoinTime":1700000000001},
          {"Id":"18446744073709551615","Name":"张三"},
          7,
          {"Id":42,"Name":null,"JoinTime":"5"},
          {"Id":"3004","Name":"Dee","JoinTime":-2}])");
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 4u);  // the number 7 is not a member
  EXPECT_EQ((*m)[0].userId, 3001u);
  EXPECT_EQ((*m)[0].utf8Name, "Ann");
  EXPECT_EQ((*m)[0].joinTime, 1700000000001);
  EXPECT_EQ((*m)[1].userId, UINT64_MAX);
  EXPECT_EQ((*m)[1].utf8Name, "张三");
  EXPECT_EQ((*m)[1].joinTime, 0);  // "JoinTime" missing
  EXPECT_EQ((*m)[2].userId, 0u);   // an id that is not text
  EXPECT_EQ((*m)[2].utf8Name, "");
  EXPECT_EQ((*m)[2].joinTime, 0);
  EXPECT_EQ((*m)[3].joinTime, -2);
  for (const char* bad : {"", "{", R"({"Id":"1"})", "null"}) EXPECT_FALSE(ParseWaitingMembers(bad).has_value()) << bad;
  // Nesting past the reader's limit is a text that does not parse, not an exception.
  const std::string deep(1200, '[');
  EXPECT_FALSE(ParseWaitingMembers(deep).has_value());
  EXPECT_FALSE(ParseWaitingRoomState(deep).has_value());
  EXPECT_FALSE(ParseWaitingSearchIds(deep).has_value());
  EXPECT_EQ(ParseWaitingMembers("[]")->size(), 0u);
}

TEST(WaitingJson, SearchAnswerIds) {
  auto ids = ParseWaitingSearchIds(R"([{"nid":"3001","platform":"win"},{"platform":"web"},"x",{"nid":5}])");
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(*ids, (std::vector<std::string>{"3001", "", "", ""}));
  EXPECT_FALSE(ParseWaitingSearchIds(R"({"nid":"1"})").has_value());
  EXPECT_FALSE(ParseWaitingSearchIds("[").has_value());
}

}  // namespace
