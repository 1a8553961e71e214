// The bridge's kept callbacks, outside any page: what a long run of page calls leaves behind.
#include "renderer/client_renderer.h"

#include <gtest/gtest.h>

namespace {

// Every call is sent under its own id; only a call with a callback keeps an entry, which a later
// answer could run. The others keep nothing, however many a page makes.
TEST(JsBridge, OnlyCallsWithACallbackKeepAnEntry) {
  constexpr size_t kCalls = 500;
  struct Row {
    const char* name;
    bool with_callback;
    size_t kept;
  } rows[] = {
      {"without callback", false, 0},
      {"with callback", true, kCalls},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CefRefPtr<qevJsBridge> bridge = new qevJsBridge();
    for (size_t i = 0; i < kCalls; ++i) {
      CefRefPtr<CefV8Value> callback = r.with_callback ? new CefV8Value(CefV8Value::kFunction) : nullptr;
      ASSERT_TRUE(bridge->CallNative("h5.log", "{}", callback));
    }
    EXPECT_EQ(bridge->KeptCallbacks(), r.kept);
  }
}

}  // namespace
