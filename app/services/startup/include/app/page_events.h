// Events for the application's page. The page bridge's root window delivers them to its page; the
// plain-window shell, which has no page, keeps them and writes them to standard output.
//
// Threading: the root window's thread.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace client {

class PageEventSink {
 public:
  virtual ~PageEventSink() = default;
  // A named event with its text (JSON or plain).
  virtual void SendEventToPage(const std::string& event, const std::string& text) = 0;
};

// The root window's answer to a later start's copy-data record: for a hand-over link (see
// ReadHandOverLink) "joinMeetingByWeb" with the link, then "OnNetWorkChanged" with
// {"status": networkState}; any other record sends nothing. False when nothing was sent.
bool DeliverHandOverLink(const COPYDATASTRUCT* record, int networkState, PageEventSink& sink);

// The plain-window shell's sink: keeps each event, writes "page event: <name> <text>" to standard
// output, and logs the event's name and its text's length (a link may carry a meeting's
// credentials, so its text is never logged).
class PlainPageSink : public PageEventSink {
 public:
  void SendEventToPage(const std::string& event, const std::string& text) override;
  const std::vector<std::pair<std::string, std::string>>& Events() const { return events_; }

 private:
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace client
