// The JSON reader and writer of the values, on text a page can send: nesting, numbers past an int,
// and strings cut inside a character.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cef/cef_values.h"

namespace {

std::string nested(int levels, char open, char close, const std::string& inner = "1") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open == '{' ? std::string("{\"a\":") : std::string(1, open);
  s += inner;
  s.append(static_cast<std::size_t>(levels), close);
  return s;
}

TEST(CefJson, NestingPastTwoHundredLevelsAnswersNull) {
  struct Case {
    int levels;
    char open, close;
    bool parses;
  };
  const Case cases[] = {{200, '[', ']', true},  {201, '[', ']', false},  {200, '{', '}', true},
                        {201, '{', '}', false}, {50000, '[', ']', false}, {50000, '{', '}', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels of " + c.open);
    CefString error;
    CefRefPtr<CefValue> v = CefParseJSONAndReturnError(nested(c.levels, c.open, c.close), JSON_PARSER_RFC, error);
    if (!c.parses) {
      EXPECT_EQ(v, nullptr);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_NE(v, nullptr);
    // The innermost value is where the text put it.
    CefRefPtr<CefValue> at = v;
    for (int i = 0; i < c.levels; ++i)
      at = c.open == '[' ? at->GetList()->GetValue(0) : at->GetDictionary()->GetValue("a");
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->GetInt(), 1);
    EXPECT_EQ(CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString(), nested(c.levels, c.open, c.close));
  }
  // Mixed, and a deep value inside a wide one.
  EXPECT_EQ(CefParseJSON("[" + nested(200, '{', '}') + "]", JSON_PARSER_RFC), nullptr);
  EXPECT_NE(CefParseJSON("[1," + nested(199, '{', '}') + "]", JSON_PARSER_RFC), nullptr);
}

TEST(CefJson, NumbersPastAnIntKeepTheirValueAndGetIntOfOneOutsideIsZero) {
  struct Case {
    const char* text;
    CefValueType type;
    double value;
    int asInt;
  };
  const Case cases[] = {
      {"2147483647", VTYPE_INT, 2147483647.0, 2147483647},
      {"-2147483648", VTYPE_INT, -2147483648.0, -2147483647 - 1},
      {"2147483648", VTYPE_DOUBLE, 2147483648.0, 0},
      {"9223372036854775807", VTYPE_DOUBLE, 9223372036854775807.0, 0},
      {"9223372036854775808", VTYPE_DOUBLE, 9223372036854775808.0, 0},
      {"18446744073709551615", VTYPE_DOUBLE, 18446744073709551615.0, 0},
      {"-9223372036854775808", VTYPE_DOUBLE, -9223372036854775808.0, 0},
      {"1e300", VTYPE_DOUBLE, 1e300, 0},
      {"-1e300", VTYPE_DOUBLE, -1e300, 0},
      {"2.5", VTYPE_DOUBLE, 2.5, 2},
      {"-2147483648.5", VTYPE_DOUBLE, -2147483648.5, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CefRefPtr<CefValue> v = CefParseJSON(c.text, JSON_PARSER_RFC);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetType(), c.type);
    EXPECT_EQ(v->GetDouble(), c.value);
    EXPECT_EQ(v->GetInt(), c.asInt);
  }
  // Through a dictionary, as a page's flags are read.
  CefRefPtr<CefValue> flags = CefParseJSON(R"({"isTouchable":1e300})", JSON_PARSER_RFC);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(flags->GetDictionary()->GetInt("isTouchable"), 0);
  CefRefPtr<CefValue> nan = CefValue::Create();
  nan->SetDouble(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan->GetInt(), 0);
  nan->SetDouble(std::numeric_limits<double>::infinity());
  EXPECT_EQ(nan->GetInt(), 0);
}

TEST(CefJson, StringsCutInsideACharacterAreWrittenWithTheReplacementCharacter) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\xE4\xB8\xAD\xE6", "\"\xE4\xB8\xAD\xEF\xBF\xBD\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE4\xB8\xAD", "\"\xE4\xB8\xAD\""},
  };
  for (const Case& c : cases) {
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetString(c.in);
    EXPECT_EQ(CefWriteJSON(v, JSON_WRITER_DEFAULT).ToString(), c.out);
    // Inside a dictionary too, and as a key.
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    d->SetString(c.in, c.in);
    CefRefPtr<CefValue> dv = CefValue::Create();
    dv->SetDictionary(d);
    EXPECT_EQ(CefWriteJSON(dv, JSON_WRITER_DEFAULT).ToString(), "{" + c.out + ":" + c.out + "}");
  }
}

}  // namespace
