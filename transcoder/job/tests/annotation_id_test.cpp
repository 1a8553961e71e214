#include "transc/annotation_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AnnotationIdTest, MakeAndRecognise) {
  EXPECT_EQ(makeAnnotationId(1001, 2, false), "orvo-annotation-video-1001-2");
  EXPECT_EQ(makeAnnotationId(1001, -1, false), "orvo-annotation-video-1001--1");
  EXPECT_EQ(makeAnnotationId(1001, 5, true), "orvo-annotation-share-1001");
  const std::string base = "orvo-annotation-";
  EXPECT_TRUE(isAnnotationId(base + std::string(128 - base.size(), 'x')));
  EXPECT_FALSE(isAnnotationId(base + std::string(129 - base.size(), 'x')));
  EXPECT_FALSE(isAnnotationId("orvo-annotatio"));
  EXPECT_FALSE(isAnnotationId("whiteboard-1"));
}

struct ParseRow {
  const char* id;
  bool share;  // parse with the share parser, else the video parser
  bool ok;
  uint64_t user;
  int32_t stream;
  const char* printed;
};

TEST(AnnotationIdTest, ParseTableWithPrintedLines) {
  const ParseRow rows[] = {
      {"orvo-annotation-video-1001-2", false, true, 1001, 2, ""},
      // The last "-" is the sign's: the user part "1001-" converts as 1001 and the stream as 1.
      {"orvo-annotation-video-1001--1", false, true, 1001, 1, ""},
      {"orvo-annotation-video-77", false, true, 77, 77, ""},  // the last "-" is the prefix's own
      {"orvo-annotation-video-x-2", false, false, 0, 0, "+++++ std_stoull, invalid_argument, e=invalid stoull argument\n"},
      {"orvo-annotation-video-5-", false, false, 5, 0, "+++++ std_stoi, null string\n"},
      {"orvo-annotation-video-5-99999999999", false, false, 5, 0, "+++++ std_stoi, out_of_range, e=stoi argument out of range\n"},
      {"orvo-annotation-share-1001-2", false, false, 0, 0, ""},
      {"orvo-annotation-share-1001", true, true, 1001, 0, ""},
      {"orvo-annotation-share-12x", true, true, 12, 0, ""},
      {"orvo-annotation-share-abc", true, false, 0, 0, "+++++ std_stoull, invalid_argument, e=invalid stoull argument\n"},
      {"orvo-annotation-share-", true, false, 0, 0, "+++++ std_stoull, null string\n"},
      {"orvo-annotation-share-99999999999999999999", true, false, 0, 0, "+++++ std_stoull, out_of_range, e=stoull argument out of range\n"},
      {"orvo-annotation-video-1001-2", true, false, 0, 0, ""},
  };
  for (const ParseRow& r : rows) {
    SCOPED_TRACE(r.id);
    uint64_t user = 12345;
    int32_t stream = 12345;
    testing::internal::CaptureStdout();
    const bool ok = r.share ? parseShareAnnotationId(r.id, user) : parseVideoAnnotationId(r.id, user, stream);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
    EXPECT_EQ(ok, r.ok);
    if (ok) {
      EXPECT_EQ(user, r.user);
      if (!r.share) {
        EXPECT_EQ(stream, r.stream);
      }
    } else if (std::string(r.printed).size() > 0) {
      EXPECT_EQ(user, r.user);  // the failed conversion set its output to 0 first
    }
  }
}

TEST(AnnotationIdTest, CheckedConversionsSetZeroFirst) {
  int32_t i = 7;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(std_stoi("", i));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(std_stoi("  -42abc", i));
  EXPECT_EQ(i, -42);
  uint64_t u = 7;
  EXPECT_TRUE(std_stoull("-5", u));  // negation modulo 2^64, as the standard conversion does
  EXPECT_EQ(u, UINT64_MAX - 4);
  EXPECT_FALSE(std_stoull("x", u));
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "+++++ std_stoi, null string\n+++++ std_stoull, invalid_argument, e=invalid stoull argument\n");
}

}  // namespace
