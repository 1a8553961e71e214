// The global cookie manager against the browser program: deleting takes the cookies from the
// pages of the global context (and of contexts sharing it), by URL and name, and leaves contexts
// of their own alone. A program of its own: the runtime starts once per process.
#include "cef/cef_cookie.h"
#include "cef/cef_test.h"

#include "../one_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace {

const char kPage[] = "<title>c</title><p>cookies</p>";

class Deleted : public CefDeleteCookiesCallback {
 public:
  void OnComplete(int n) override {
    on_ui = CefCurrentlyOn(TID_UI);
    done.set_value(n);
  }
  std::promise<int> done;
  bool on_ui = false;
  IMPLEMENT_REFCOUNTING(Deleted);
};

CefRefPtr<CefBrowser> Open(CefRefPtr<CefRequestContext> context) {
  CefRefPtr<one_page::Client> client = new one_page::Client();
  auto future = client->created.get_future();
  CefWindowInfo info;
  info.bounds = {0, 0, 300, 200};
  if (!CefBrowserHost::CreateBrowser(info, client.get(), "qevtest://app/c.html", CefBrowserSettings(), nullptr, context))
    return nullptr;
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return nullptr;
  CefRefPtr<CefBrowser> b = future.get();
  if (!cef_test::WaitForScript(b, "document.title === 'c'")) return nullptr;
  return b;
}

std::string Cookies(CefRefPtr<CefBrowser> b) {
  std::string text;
  cef_test::RunScript(b, "document.cookie.split('; ').filter((c) => c).sort().join(' ')", &text);
  return text;
}

// Deletes and waits for the count (-1 when the call was refused, -2 without an answer).
int Delete(const std::string& url, const std::string& name) {
  CefRefPtr<Deleted> cb = new Deleted();
  auto future = cb->done.get_future();
  if (!CefCookieManager::GetGlobalManager(nullptr)->DeleteCookies(url, name, cb.get())) return -1;
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return -2;
  EXPECT_TRUE(cb->on_ui);
  return future.get();
}

class CookieTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, new one_page::App(), nullptr));
    CefRegisterSchemeHandlerFactory("qevtest", "app", new one_page::PageFactory(kPage));
  }
  static void TearDownTestSuite() { CefShutdown(); }
};

TEST_F(CookieTest, DeletingTakesTheGlobalContextsCookiesByUrlAndName) {
  CefRefPtr<CefBrowser> global = Open(CefRequestContext::GetGlobalContext());
  CefRefPtr<CefBrowser> sharing =
      Open(CefRequestContext::CreateContext(CefRequestContext::GetGlobalContext(), nullptr));
  CefRefPtr<CefBrowser> own = Open(CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr));
  ASSERT_TRUE(global && sharing && own);
  for (auto b : {global, own})
    ASSERT_TRUE(cef_test::RunScript(b, "document.cookie = 'a=1; path=/'; document.cookie = 'b=2; path=/'; 0"));
  EXPECT_EQ(Cookies(sharing), "\"a=1 b=2\"");  // one store with the global context
  EXPECT_EQ(Cookies(own), "\"a=1 b=2\"");

  EXPECT_EQ(Delete("", "b"), 1);
  EXPECT_EQ(Cookies(global), "\"a=1\"");
  EXPECT_EQ(Delete("qevtest://elsewhere/", ""), 0);  // not sent to that host
  EXPECT_EQ(Cookies(sharing), "\"a=1\"");
  EXPECT_EQ(Delete("qevtest://app/c.html", ""), 1);
  EXPECT_EQ(Cookies(global), "\"\"");
  EXPECT_EQ(Delete("", ""), 0);
  EXPECT_EQ(Delete("no url", ""), -1);
  // A context of its own keeps its cookies.
  EXPECT_EQ(Cookies(own), "\"a=1 b=2\"");
  for (auto b : {global, sharing, own}) b->GetHost()->CloseBrowser(true);
}

}  // namespace
