// The controller's picture download through the real downloader: a recorded image whose picture is
// not cached is fetched from a loopback server, lands in the image cache and shows on the page.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "EngineDoubles.h"
#include "GoldenScenes.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "WbTestDoubles.h"
#include "quira/FileDownloader.h"

namespace quira::test {
namespace {

std::array<int, 4> px(const std::vector<std::uint8_t>& f, int w, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
  return {f[at], f[at + 1], f[at + 2], f[at + 3]};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PictureDownload, ControllerPictureComesThroughTheDownloader) {
  setQuiraWbObjectFactory(nullptr);
  setQuiraDownloadQueue(&FileDownloader::queue());
  LogCapture log(3);
  TempDir tmp;
  TestImageMgr images(tmp.path() / "cache");
  const std::string png = (tmp.path() / "q.png").string();
  ASSERT_TRUE(writePng(png, quadrantPixels(64, 32), 64, 32));
  LoopbackHttpServer server;
  server.on("/board/quadrants.png", {LoopbackHttpServer::Kind::Answer,
                                     LoopbackHttpServer::response(200, readFile(png), "Content-Type: image/png\r\n")});
  const std::string url = server.url("/board/quadrants.png");

  TranscoderLikeHost host(&images);
  ASSERT_TRUE(host.ok());
  std::ifstream in(std::string(QEV_ENGINE_TEST_DATA) + "/recording.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3) continue;
    std::string text = line.substr(2);
    const std::string recorded = "http://127.0.0.1/board/quadrants.png";
    const std::size_t at = text.find(recorded);
    if (at != std::string::npos) text.replace(at, recorded.size(), url);
    if (line[0] == 'V') {
      EXPECT_EQ(host.vision(text), 0);
    } else {
      EXPECT_EQ(host.feed(text), 0);
    }
  }
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(images.cachePath(url, ".png")); }));
  EXPECT_EQ(1, server.count("/board/quadrants.png"));
  EXPECT_EQ(readFile(png), readFile(images.cachePath(url, ".png").string()));

  ASSERT_TRUE(waitUntil([&] { return log.count("CQzShapeDrawImg::setImgData w=64,h=32") == 1; }));
  std::vector<std::uint8_t> frame;
  const int first = host.pull(1280, 720, frame);
  if (first == -2) {
    host.destroy();
    setQuiraDownloadQueue(nullptr);
    FAIL() << "no surfaceless GL context for the offscreen render (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  }
  // The image (view 200..456 x 350..478) shows its quadrants once the download is drawn.
  const std::array<std::array<int, 4>, 4> quadrants{{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                                     {255, 255, 0, 255}}};
  const int centres[4][2] = {{264, 382}, {392, 382}, {264, 446}, {392, 446}};
  ASSERT_TRUE(waitUntil([&] {
    flushWorker(host.engine());
    std::vector<std::uint8_t> next;
    if (host.pull(1280, 720, next) == 0) frame = std::move(next);  // 1: nothing new, keep the last
    return !frame.empty() && px(frame, 1280, centres[0][0], centres[0][1])[0] > 200;
  }));
  for (int q = 0; q < 4; ++q) {
    const auto got = px(frame, 1280, centres[q][0], centres[q][1]);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], quadrants[q][c], 8) << "quadrant " << q << " channel " << c;
  }
  host.destroy();
  setQuiraDownloadQueue(nullptr);
  setQuiraWbObjectFactory(nullptr);
}

}  // namespace
}  // namespace quira::test
