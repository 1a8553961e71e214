// The transcoder, as its user runs it, on a recording whose board inserts pictures from a loopback
// server: pictures whose headers claim tens of thousands of pixels a side are refused with their
// reason in the log, the program stays small and ends on its own, and a normal picture still shows
// in the video.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "TestImages.h"
#include "qev/testsupport/temp_folder.h"
#include "zqr/picture_board.h"

extern char** environ;

namespace quira::test {
namespace {

struct ProgramRun {
  bool started = false;
  bool ended = false;  // on its own, within the limit
  int status = -1;
  long peakRssKb = 0;
  double seconds = 0;
};

// Runs `argv` (the program looked up on PATH unless it is a path) with its output into `logPath`. A
// program still running after `limit` is killed and counts as not ended; its peak RSS is the kernel's
// account of the child, as /usr/bin/time -v reports it.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& logPath, std::chrono::seconds limit) {
  ProgramRun run;
  std::vector<char*> list;
  for (const std::string& a : argv) list.push_back(const_cast<char*>(a.c_str()));
  list.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  run.started = posix_spawnp(&pid, list[0], &actions, nullptr, list.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!run.started) return run;
  const int ends = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd p{ends, POLLIN, 0};
  run.ended = ends >= 0 && poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 1;
  if (!run.ended) kill(pid, SIGKILL);
  if (ends >= 0) close(ends);
  rusage usage{};
  wait4(pid, &run.status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakRssKb = usage.ru_maxrss;
  return run;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(PictureRoad, PicturesClaimingHugeSizesAreRefusedAndANormalOneStillShows) {
  qev::testsupport::TempFolder dir;
  dir.useAsTmpdir();  // the transcoder's private cache folder too
  LoopbackHttpServer server;
  const Bytes rgba = pixelsOf(8, 8, [](int x, int y) { return Rgba{std::uint8_t(x * 30), std::uint8_t(y * 30), 90, 255}; });
  struct Huge {
    const char* path;
    Bytes picture;
    int w, h;
  };
  const Huge huge[] = {
      {"/board/progressive.jpg", jpegClaiming(encodeProgressiveJpeg(8, 8, rgba), 65000, 65000), 65000, 65000},
      {"/board/baseline.jpg", jpegClaiming(encodeJpeg(8, 8, rgba), 20000, 20000), 20000, 20000},
      {"/board/huge.png", pngClaiming(30000, 30000), 30000, 30000},
      {"/board/huge.gif", gifClaiming(20000, 20000), 20000, 20000},
  };
  // 64 x 32: red left half, blue right half, shown at twice its size.
  const Bytes normal =
      encodePng(64, 32, 4, pixelsOf(64, 32, [](int x, int) { return x < 32 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}; }));
  server.answer("/board/normal.png", 200, asText(normal), "Content-Type: image/png\r\n");
  std::vector<zqr::BoardPicture> pictures{{server.url("/board/normal.png"), 400, 400, 528, 464, 64, 32}};
  for (std::size_t i = 0; i < std::size(huge); ++i) {
    server.answer(huge[i].path, 200, asText(huge[i].picture));
    const float left = 100.f + 300.f * static_cast<float>(i);
    pictures.push_back({server.url(huge[i].path), left, 100, left + 200, 200, huge[i].w, huge[i].h});
  }
  const std::string recording = (dir / "board.zqr").string();
  std::string error;
  ASSERT_TRUE(zqr::writeScenario(zqr::pictureBoard(pictures, 3000), recording, {}, &error)) << error;

  const std::string log = (dir / "transcoder.log").string();
  const ProgramRun run = runProgram({QEV_TRANSCODER_PROGRAM, recording}, log, std::chrono::seconds(60));
  ASSERT_TRUE(run.started);
  const std::string lines = readText(log);
  ASSERT_TRUE(run.ended) << "still running after 60 s\n" << lines;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << lines;
  EXPECT_LT(run.peakRssKb, 1536L * 1024) << "peak RSS in kB";
  std::printf("OrvoTranscoder: %.2f s, peak RSS %ld kB\n", run.seconds, run.peakRssKb);
  for (const Huge& h : huge) {
    SCOPED_TRACE(h.path);
    EXPECT_EQ(server.count(h.path), 1);
    EXPECT_NE(lines.find("invalid image data with url " + server.url(h.path) + ", too large: " + std::to_string(h.w) +
                         " x " + std::to_string(h.h) + " pixels, above 67108864"),
              std::string::npos);
  }

  // The video's last picture: the normal picture where it lies, nothing where the refused ones lie.
  // ffmpeg writes every picture over the one before: what stays is the last.
  const std::string lastPicture = (dir / "last.rgb").string();
  const ProgramRun decode = runProgram({"ffmpeg", "-v", "error", "-y", "-i", (dir / "board.mp4").string(), "-update", "1",
                                        "-f", "image2", "-c:v", "rawvideo", "-pix_fmt", "rgb24", lastPicture},
                                       (dir / "ffmpeg.log").string(), std::chrono::seconds(60));
  ASSERT_TRUE(decode.started && decode.ended && WIFEXITED(decode.status) && WEXITSTATUS(decode.status) == 0)
      << readText((dir / "ffmpeg.log").string());
  const std::string picture = readText(lastPicture);
  ASSERT_EQ(picture.size(), 1280u * 720 * 3);
  const auto* last = reinterpret_cast<const std::uint8_t*>(picture.data());
  auto near = [&](int x, int y, std::array<int, 3> rgb) {
    const std::uint8_t* p = last + (static_cast<std::size_t>(y) * 1280 + x) * 3;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(p[c] - rgb[c]) > 40) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(432, 432, {255, 0, 0})) << "the normal picture's left half";
  EXPECT_TRUE(near(496, 432, {0, 0, 255})) << "its right half";
  for (std::size_t i = 0; i < std::size(huge); ++i) {
    EXPECT_TRUE(near(200 + 300 * static_cast<int>(i), 150, {255, 255, 255})) << huge[i].path << ": nothing drawn";
  }
}

}  // namespace
}  // namespace quira::test
