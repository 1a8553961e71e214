// A download still running when the program ends: the downloader goes before the network
// framework's exit handler, so exit is clean (the sanitizer build checks leaks and use after free).
#include <gtest/gtest.h>

#include "../http_test_support.h"
#include "LoopbackHttpServer.h"
#include "quira/FileDownloader.h"

namespace quira {
namespace {

TEST(FileDownloaderExit, PendingDownloadAtExit) {
  // Made before the downloader, so it is destroyed after it at exit.
  static test::LoopbackHttpServer server;
  server.on("/hangs", {test::LoopbackHttpServer::Kind::Hang, ""});
  DownloadFileItem item;
  item.url = server.url("/hangs");
  item.onFailure = [](const std::string&) { ADD_FAILURE() << "no report at exit"; };
  ASSERT_TRUE(FileDownloader::instance().push(std::move(item), 60000, 0));
  ASSERT_TRUE(test::waitFor([] { return server.count("/hangs") == 1; }));
}

}  // namespace
}  // namespace quira
