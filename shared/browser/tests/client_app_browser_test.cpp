#include "shared/browser/client_app_browser.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientAppBrowser, LoopSettingsFromTheLineWithTheMultiThreadedLoopFirst) {
  const struct {
    const char* line;
    int multi;
    int pump;
  } rows[] = {{"app", 0, 0},
              {"app --multi-threaded-message-loop", 1, 0},
              {"app --external-message-pump", 0, 1},
              {"app --external-message-pump --multi-threaded-message-loop", 1, 0}};
  for (auto& r : rows) {
    auto line = CefCommandLine::CreateCommandLine();
    line->InitFromString(r.line);
    CefSettings s;
    client::ClientAppBrowser::PopulateSettings(line, s);
    EXPECT_EQ(s.multi_threaded_message_loop, r.multi) << r.line;
    EXPECT_EQ(s.external_message_pump, r.pump) << r.line;
    EXPECT_TRUE(s.cookieable_schemes_list.empty());
  }
}

}  // namespace
