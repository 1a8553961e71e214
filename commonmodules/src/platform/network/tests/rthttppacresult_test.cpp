#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "rthttppacresult.h"

namespace {
char* Copy(const char* aText) {
  char* p = new char[strlen(aText) + 1];
  strcpy(p, aText);
  return p;
}

std::vector<std::pair<std::string, int>> Drain(const char* aText) {
  CPacResultAnaly analy(Copy(aText));
  std::vector<std::pair<std::string, int>> out;
  std::string proxy = "unchanged";
  int type = -1;
  while (analy.GetAProxy(proxy, type)) out.emplace_back(proxy, type);
  // Once exhausted it stays exhausted and leaves the proxy text alone.
  std::string after = "kept";
  EXPECT_FALSE(analy.GetAProxy(after, type));
  EXPECT_EQ("kept", after);
  return out;
}
}  // namespace

TEST(PacResult, EntriesInOrderOfPreference) {
  using E = std::vector<std::pair<std::string, int>>;
  struct Case {
    const char* text;
    E want;
  } cases[] = {
      {"", {}},
      {";  ;", {}},
      {" \t\r\n\v\f;;", {}},
      {"DIRECT", {{"", 1}}},
      {"direct", {{"", 1}}},
      {"DIRECT \t ; ", {{"", 1}}},
      {"PROXY a:8080; SOCKS b:1080", {{"a:8080", 1}, {"b:1080", 3}}},
      {"Proxy a:1;socks\tb:2;DiReCt", {{"a:1", 1}, {"b:2", 3}, {"", 1}}},
      {"PROXYa", {}},
      {"PROXYa:1; DIRECT", {{"", 1}}},
      {"DIRECTLY; PROXY x:1", {{"x:1", 1}}},
      {"PROXY ", {}},
      {"PROXY   ;SOCKS s:5", {{"s:5", 3}}},
      {"HTTPS h:443; PROXY p:3128", {{"p:3128", 1}}},
      // The proxy part goes on unchanged, trailing blanks included.
      {"PROXY a:8080 ;SOCKS  b:1080  ", {{"a:8080 ", 1}, {"b:1080  ", 3}}},
      {"SOCKS", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Drain(c.text)) << "text: \"" << c.text << "\"";
}

TEST(PacResult, EmptyProxyEntrySetsTheTypeButGivesNothing) {
  CPacResultAnaly analy(Copy("SOCKS  "));
  std::string proxy = "kept";
  int type = 0;
  EXPECT_FALSE(analy.GetAProxy(proxy, type));
  EXPECT_EQ("kept", proxy);
  EXPECT_EQ(3, type);
}

TEST(PacResult, NullTextHasNoEntries) {
  CPacResultAnaly analy(nullptr);
  std::string proxy = "kept";
  int type = 7;
  EXPECT_FALSE(analy.GetAProxy(proxy, type));
  EXPECT_EQ("kept", proxy);
  EXPECT_EQ(7, type);
}
