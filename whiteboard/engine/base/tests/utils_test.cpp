#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "quira/QuiraUtils.h"

namespace quira {
namespace {

TEST(QuiraUtils, Sha1HexTable) {
  EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1Hex("The quick brown fox jumps over the lazy dog"), "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12");
}

TEST(QuiraUtils, ObjectIdsTable) {
  EXPECT_EQ(makeObjectId(42, 7), "42 7");
  EXPECT_EQ(makeObjectId(18446744073709551615ull, 4294967295u), "18446744073709551615 4294967295");
  struct Row {
    const char* text;
    std::uint64_t node;
    std::uint32_t counter;
  };
  for (const Row& r : {Row{"42 7", 42, 7}, Row{"  9 65536", 9, 65536}, Row{"12", 12, 0}, Row{"", 0, 0},
                       Row{"abc 5", 0, 0}, Row{"5 x", 5, 0}}) {
    const auto [node, counter] = parseObjectId(r.text);
    EXPECT_EQ(node, r.node) << r.text;
    EXPECT_EQ(counter, r.counter) << r.text;
  }
}

TEST(QuiraUtils, IsLocalPathTable) {
  struct Row {
    const char* text;
    bool local;
  };
  for (const Row& r : {Row{"C:\\dir\\a.png", true}, Row{"http:/", true}, Row{"abcdef", true},
                       Row{"Https://host/a.png", false}, Row{"HTTP://host", false}, Row{"http://h", false},
                       Row{"file:///tmp/a.png", true}, Row{"ftp://host/a", true}, Row{"/tmp/a.png", true},
                       Row{"x:y://host", true}}) {
    EXPECT_EQ(isLocalPath(r.text), r.local) << r.text;
  }
}

// Whole texts for the log: each address loses its query and fragment, whatever the text around it.
TEST(QuiraUtils, LinksForLogTable) {
  struct Row {
    const char* text;
    const char* logged;
  };
  const Row rows[] = {
      {R"({"url":"https://h/p.png?X-Amz-Signature=s1#f","n":1})", R"({"url":"https://h/p.png","n":1})"},
      {"a http://x/y?s=1 b HTTPS://z?t=2", "a http://x/y b HTTPS://z"},
      {"see https://h/?s=1", "see https://h/"},
      {"https://h/p#frag?x", "https://h/p"},
      // Escaped slashes, a JSON text inside a JSON string, escapes inside the query.
      {R"({"u":"https:\/\/h\/p?sig=1"})", R"({"u":"https:\/\/h\/p"})"},
      {R"("{\"u\":\"https://h/p?sig=1\",\"v\":2}")", R"("{\"u\":\"https://h/p\",\"v\":2}")"},
      {R"({"u":"https://h/p?a=1\u0026sig=2"})", R"({"u":"https://h/p"})"},
      {R"({"u":"https://h/p\u003fsig=2","v":"https://h/q\u0023s","w":"http://h/r\?s"})",
       R"({"u":"https://h/p","v":"https://h/q","w":"http://h/r"})"},
      {R"(https://h/p?s=1\nnext)", R"(https://h/p\nnext)"},
      {R"(http://#\b# "https:\\\/\\\/h\\\/p?s=1\\\"")", R"(http://\b# "https:\\\/\\\/h\\\/p\"")"},
      {"https://h/p?s=1\nnext", "https://h/p\nnext"},
      {"<https://h/p?s=1> 'http://h/?s=2' `http://h/?s=3`", "<https://h/p> 'http://h/' `http://h/`"},
      // Not an address: left as it is.
      {"sig=1?x#y", "sig=1?x#y"},
      {"http:/h?x", "http:/h?x"},
      {"ftp://h/p?x", "ftp://h/p?x"},
      {"httpx://h/p?x", "httpx://h/p?x"},
      {"https://h/p", "https://h/p"},
      {"", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(linksForLog(r.text), r.logged) << r.text;
    EXPECT_EQ(linksForLog(r.logged), r.logged) << r.text;
  }
}

TEST(QuiraUtils, SplitSnapshotNameTable) {
  struct Row {
    const char* prefix;
    const char* text;
    bool found;
    const char* label;
    const char* digits;
  };
  const Row rows[] = {
      {"whiteboard_", "/tmp/whiteboard_doc_12.png", true, "doc", "12"},
      {"whiteboard_bg_", "c:/out/whiteboard_bg_file_3.png", true, "file", "3"},
      // The longest label, down to an underscore followed by digits.
      {"whiteboard_", "whiteboard_a_b_7_x", true, "a_b", "7"},
      {"whiteboard_", "whiteboard_whiteboard_snapshot_4.png", true, "whiteboard_snapshot", "4"},
      {"whiteboard_", "whiteboard__9.png", true, "", "9"},
      // One character must follow the digits: the last digit when nothing else does.
      {"whiteboard_", "whiteboard_doc_12", true, "doc", "1"},
      {"whiteboard_", "whiteboard_doc_12\n", true, "doc", "1"},
      {"whiteboard_", "whiteboard_doc_1", false, "", ""},
      {"whiteboard_", "whiteboard_doc_x.png", false, "", ""},
      // The label stays on the prefix's line; a later prefix is tried when the first has no tail.
      {"whiteboard_", "whiteboard_doc_3_\nwhiteboard_x_45.png", true, "doc", "3"},
      {"whiteboard_", "whiteboard_doc\n_5.png", false, "", ""},
      {"whiteboard_bg_", "whiteboard_bg_x_5\rwhiteboard_bg_y_6.png", true, "y", "6"},
      {"whiteboard_bg_", "whiteboard_doc_5.png", false, "", ""},
  };
  for (const Row& r : rows) {
    std::string label, digits;
    EXPECT_EQ(splitSnapshotName(r.text, r.prefix, &label, &digits), r.found) << r.text;
    if (!r.found) continue;
    EXPECT_EQ(label, r.label) << r.text;
    EXPECT_EQ(digits, r.digits) << r.text;
  }
}

TEST(QuiraUtils, FormatIsoTime) {
  // 2024-01-02T03:04:05.005 UTC.
  const std::int64_t secs = 1704164645;
  const std::int64_t ticks = (secs * 1000 + 5) * 10000;
  EXPECT_EQ(formatIsoTimeAt(ticks, true), "2024-01-02T03:04:05.005Z");
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "CST-8", 1);
  tzset();
  EXPECT_EQ(formatIsoTimeAt(ticks, false), "2024-01-02T11:04:05.005+0800");
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  const std::string now = formatIsoTime(true);
  ASSERT_EQ(now.size(), 24u);
  EXPECT_EQ(now[19], '.');
  EXPECT_EQ(now.back(), 'Z');
}

TEST(QuiraUtils, CodePageFamilyNeverThrows) {
  EXPECT_EQ(utf8ToWide(""), L"");
  EXPECT_EQ(utf8ToWide("a\xC3\xA9"), L"a\u00E9");
  EXPECT_EQ(utf8ToWide("\x80"), L"\uFFFD");  // a lone continuation byte
  EXPECT_EQ(utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
  EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x1F600))), "\xF0\x9F\x98\x80");
  EXPECT_EQ(wcharToUtf8(L"ab"), "ab");
  EXPECT_EQ(wcharToUtf8(L""), "");
  EXPECT_EQ(wcharToUtf8(nullptr), "");
  EXPECT_EQ(wideBufToUtf8(L"abc", 2), "ab");
  EXPECT_EQ(wideBufToUtf8(nullptr, 3), "");
  EXPECT_EQ(wideBufToUtf8(L"abc", 0), "");
}

TEST(QuiraUtils, StrictConvertersThrowBadConversion) {
  EXPECT_EQ(utf8ToUtf16("a\xC3\xA9"), u"a\u00E9");
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");  // an emoji as a surrogate pair
  EXPECT_EQ(utf16ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    try {
      utf8ToUtf16(bad);
      ADD_FAILURE() << "no throw";
    } catch (const std::range_error& e) {
      EXPECT_STREQ(e.what(), "bad conversion");
    }
  }
  EXPECT_THROW(utf16ToUtf8(std::u16string(1, u'\xD800')), std::range_error);
  EXPECT_THROW(utf16ToUtf8(std::u16string(1, u'\xDC00')), std::range_error);
}

TEST(QuiraUtils, SteadyClockMovesForward) {
  const auto a = steadyNowNs();
  const auto b = steadyNowNs();
  EXPECT_LE(a, b);
  EXPECT_EQ(steadyNowMs(), steadyNowNs() / 1000000);
}

TEST(QuiraUtils, RemoveFolderRemovesExactlyThatFolder) {
  const auto base = std::filesystem::temp_directory_path() / ("wb-rm-" + std::to_string(::getpid()));
  const auto victim = base / "a b \"q\";x";
  const auto sibling = base / "a b";
  std::filesystem::create_directories(victim / "inner");
  std::filesystem::create_directories(sibling);
  std::ofstream(victim / "inner" / "f.txt") << "x";
  EXPECT_EQ(removeFolder(victim.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(victim));
  EXPECT_TRUE(std::filesystem::exists(sibling));
  EXPECT_EQ(removeFolder(nullptr), 0);
  EXPECT_EQ(removeFolder((base / "missing").c_str()), 0);
  std::filesystem::remove_all(base);
}

std::string threadNameFromProc() {
  std::ifstream in("/proc/self/task/" + std::to_string(gettid()) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(QuiraUtils, ThreadNameReadBackFromProc) {
  std::string got, cut;
  std::thread([&] {
    setThreadName("QuiraWb Work");
    got = threadNameFromProc();
    // 14 ASCII bytes then a two-byte character: the cut falls before it.
    setThreadName("abcdefghijklmn\xC3\xA9xyz");
    cut = threadNameFromProc();
  }).join();
  EXPECT_EQ(got, "QuiraWb Work");
  EXPECT_EQ(cut, "abcdefghijklmn");
}

}  // namespace
}  // namespace quira
