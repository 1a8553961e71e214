// The browser program under a temporary folder too deep for the address of the singleton socket it
// keeps there: it starts all the same and its pages load. A program of its own: the runtime starts
// once per process.
#include "cef/cef_test.h"

#include <gtest/gtest.h>
#include <sys/un.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "../one_page.h"
#include "qev/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const char kPage[] = "<title>deep</title><p>deep</p>";

TEST(DeepTmpdir, TheProgramStartsAndItsPagesLoad) {
  const qev::testsupport::TempFolder base;
  const fs::path deep = base.path() / std::string(80, 'd');
  ASSERT_TRUE(fs::create_directory(deep));
  ASSERT_GE(deep.string().size() + std::strlen("/org.chromium.Chromium.XXXXXX/SingletonSocket"),
            sizeof(sockaddr_un::sun_path));
  const char* was = std::getenv("TMPDIR");
  const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
  setenv("TMPDIR", deep.c_str(), 1);

  CefSettings settings;
  settings.multi_threaded_message_loop = 1;
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, new one_page::App(), nullptr));
  CefRegisterSchemeHandlerFactory("qevtest", "app", new one_page::PageFactory(kPage));
  CefRefPtr<one_page::Client> client = new one_page::Client();
  auto created = client->created.get_future();
  CefWindowInfo info;
  info.bounds = {0, 0, 300, 200};
  EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), "qevtest://app/deep.html", CefBrowserSettings(),
                                            nullptr, nullptr));
  if (created.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
    CefRefPtr<CefBrowser> b = created.get();
    EXPECT_TRUE(cef_test::WaitForScript(b, "document.title === 'deep'")) << "the page never loaded";
    b->GetHost()->CloseBrowser(true);
  } else {
    ADD_FAILURE() << "no browser";
  }
  CefShutdown();

  EXPECT_TRUE(fs::is_empty(deep)) << "the temporary folder keeps what the program made";
  if (before) setenv("TMPDIR", before->c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
