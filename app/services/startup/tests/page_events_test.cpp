// Page events of a hand-over: the two events a link becomes, and the plain shell's sink, which
// keeps the link out of the log.
#include "app/page_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "helpers/log.h"

namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

class RecordingSink : public client::PageEventSink {
 public:
  void SendEventToPage(const std::string& event, const std::string& text) override { events.emplace_back(event, text); }
  Events events;
};

class LogLines {
 public:
  LogLines() {
    qevlog::SetCapture([this](qevlog::Severity, const std::string& line) { lines_.push_back(line); });
  }
  ~LogLines() { qevlog::SetCapture(nullptr); }
  bool Has(const std::string& text) const {
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::vector<std::string> lines_;
};

TEST(PageEvents, AHandOverLinkBecomesTheJoinEventThenTheNetworkState) {
  char link[] = "abc/def\0tail";
  char unterminated[] = {'a', 'b', 'c'};
  const struct {
    const char* name;
    COPYDATASTRUCT record;
    Events events;
    bool logged;
  } rows[] = {
      {"link", {1, sizeof link, link}, {{"joinMeetingByWeb", "abc/def"}, {"OnNetWorkChanged", "{\n\t\"status\" : 3\n}\n"}}, true},
      {"other kind", {2, sizeof link, link}, {}, false},
      {"no data", {1, 0, nullptr}, {}, false},
      {"no NUL within cbData", {1, sizeof unterminated, unterminated}, {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingSink sink;
    LogLines log;
    EXPECT_EQ(client::DeliverHandOverLink(&row.record, 3, sink), !row.events.empty());
    EXPECT_EQ(sink.events, row.events);
    EXPECT_EQ(log.Has("WM_COPYDATA"), row.logged);
  }
}

TEST(PageEvents, PlainSinkLogsNamesAndLengthsButNeverTheLink) {
  client::PlainPageSink sink;
  LogLines log;
  testing::internal::CaptureStdout();
  sink.SendEventToPage("joinMeetingByWeb", "join?cid=123&pwd=secret");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "page event: joinMeetingByWeb join?cid=123&pwd=secret\n");
  EXPECT_EQ(sink.Events(), (Events{{"joinMeetingByWeb", "join?cid=123&pwd=secret"}}));
  EXPECT_TRUE(log.Has("event:joinMeetingByWeb length:23"));
  EXPECT_FALSE(log.Has("secret"));
}

}  // namespace
