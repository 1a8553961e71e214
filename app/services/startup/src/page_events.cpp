#include "app/page_events.h"

#include <json/json.h>

#include <cstdio>

#include "app/single_instance.h"
#include "helpers/log.h"

namespace client {

bool DeliverHandOverLink(const COPYDATASTRUCT* record, int networkState, PageEventSink& sink) {
  if (record == nullptr || record->dwData != 1 || record->lpData == nullptr) return false;
  qevlog::Write(qevlog::info, __PRETTY_FUNCTION__, __LINE__, "WM_COPYDATA");
  const auto link = ReadHandOverLink(record);
  if (!link) return false;
  sink.SendEventToPage("joinMeetingByWeb", *link);
  Json::Value status;
  status["status"] = networkState;
  sink.SendEventToPage("OnNetWorkChanged", status.toStyledString());
  return true;
}

void PlainPageSink::SendEventToPage(const std::string& event, const std::string& text) {
  qevlog::Write(qevlog::info, __PRETTY_FUNCTION__, __LINE__,
                "event:" + event + " length:" + std::to_string(text.size()));
  events_.emplace_back(event, text);
  std::printf("page event: %s %s\n", event.c_str(), text.c_str());
  std::fflush(stdout);
}

}  // namespace client
