// The transcoder beside the ffmpeg command line, same machine, same run (--seconds=N, 60 by
// default): a recording on a 1280 x 720 canvas with two cameras at 15 fps, one screen share and
// two PCM sources in the gallery layout goes through OrvoTranscoder (the program's job); ffmpeg
// does the same work on the recording's elementary files: H.264 decoding of each stream, scaling
// and xstack onto 1280 x 720, amix, libx264 superfast/zerolatency at 1.8 Mbit/s and AAC at
// 64 kbit/s into an MP4. Prints wall times and their ratio (ffmpeg / ours; above 1: ours is
// faster), the peak RSS of both, and the transcoder's peak RSS on the recording and on one ten
// times as long (60 s and 600 s by default), which should stay flat.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qev/bench/bench.h"
#include "zqr/scenario.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;
};

// Runs the program with its output to the log file; wall time and the child's peak RSS.
Run runChild(const std::vector<std::string>& args, const std::string& log) {
  Run r;
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (null >= 0) dup2(null, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.peakKb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

zqr::Scenario recording(uint32_t seconds) {
  const uint32_t ms = seconds * 1000;
  zqr::Scenario sc;
  sc.header.canvasWidth = 1280;
  sc.header.canvasHeight = 720;
  zqr::PcmSource a;
  a.id = 1;
  a.frequency = 440;
  a.endMs = ms;
  zqr::PcmSource b = a;
  b.id = 2;
  b.sampleRate = 16000;
  b.channels = 1;
  b.frequency = 1000;
  sc.pcm = {a, b};
  const char* names[] = {"cam1", "cam2", "screen"};
  for (int i = 0; i < 3; ++i) {
    zqr::VideoSource v;
    v.type = i == 2 ? orvortc::kBlockScreen : orvortc::kBlockVideo;
    v.userId = 1001 + static_cast<uint64_t>(i);
    v.width = i == 2 ? 960 : 320;
    v.height = i == 2 ? 540 : 240;
    v.pattern = true;
    v.endMs = ms;
    v.name = names[i];
    sc.video.push_back(v);
  }
  sc.elementaryPictures = false;
  orvortc::LayoutUpdateEvent gallery;
  gallery.mode = 0;
  sc.events.push_back({0, zqr::eventBody(gallery)});
  return sc;
}

bool write(const std::string& dir, uint32_t seconds, std::string& error) {
  fs::create_directories(dir);
  return zqr::writeScenario(recording(seconds), dir + "/rec.zqr", dir, &error);
}

Run ours(const std::string& dir) { return runChild({QEV_TRANSCODER_PROGRAM, dir + "/rec.zqr"}, dir + "/ours.log"); }

Run ffmpeg(const std::string& dir) {
  return runChild({"ffmpeg", "-v", "error", "-y", "-framerate", "15", "-i", dir + "/cam1.h264", "-framerate", "15", "-i",
                   dir + "/cam2.h264", "-framerate", "15", "-i", dir + "/screen.h264", "-i", dir + "/pcm_1.wav", "-i",
                   dir + "/pcm_2.wav", "-filter_complex",
                   "[0:v]scale=640:360[a];[1:v]scale=640:360[b];[2:v]scale=640:360[c];"
                   "color=black:s=640x360:r=15[d];[a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0:shortest=1[v];"
                   "[3:a][4:a]amix=inputs=2[m]",
                   "-map", "[v]", "-map", "[m]", "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency",
                   "-b:v", "1.8M", "-c:a", "aac", "-b:a", "64k", dir + "/peer.mp4"},
                  dir + "/ffmpeg.log");
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = static_cast<uint32_t>(std::max(1, std::atoi(argv[i] + 10)));
  }
  // A quick run transcodes one second, and two for the memory check of the long recording.
  seconds = static_cast<uint32_t>(qev::bench::Rounds(seconds, 1));
  const uint32_t longSeconds = seconds * static_cast<uint32_t>(qev::bench::Rounds(10, 2));
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/transcoder_bench_" + std::to_string(getpid());
  const std::string shortDir = base + "/short", longDir = base + "/long";
  std::string error;
  int rc = 0;
  if (!write(shortDir, seconds, error)) {
    std::fprintf(stderr, "transcoder_bench: cannot make the recording: %s\n", error.c_str());
    rc = 1;
  }
  Run o, f, l;
  if (rc == 0) {
    o = ours(shortDir);
    f = ffmpeg(shortDir);
    if (!o.ok) std::fprintf(stderr, "transcoder_bench: OrvoTranscoder failed (log %s/ours.log)\n", shortDir.c_str());
    if (!f.ok) std::fprintf(stderr, "transcoder_bench: ffmpeg failed (log %s/ffmpeg.log)\n", shortDir.c_str());
    if (!o.ok || !f.ok) rc = 1;
  }
  if (rc == 0) {
    if (!write(longDir, longSeconds, error)) {
      std::fprintf(stderr, "transcoder_bench: cannot make the long recording: %s\n", error.c_str());
      rc = 1;
    } else {
      l = ours(longDir);
      if (!l.ok) {
        std::fprintf(stderr, "transcoder_bench: OrvoTranscoder failed on the long recording\n");
        rc = 1;
      }
    }
  }
  if (rc == 0) {
    qev::bench::Ratio("%u s recording: 1280x720, two cameras and a share at 15 fps, two PCM sources, gallery\n", seconds);
    qev::bench::Ratio("wall    ours %.3f s  ffmpeg %.3f s  ratio %.2f (ffmpeg / ours)\n", o.seconds, f.seconds, f.seconds / o.seconds);
    qev::bench::Ratio("peak    ours %ld KiB  ffmpeg %ld KiB\n", o.peakKb, f.peakKb);
    qev::bench::Ratio("ours    peak RSS at %u s: %ld KiB, at %u s: %ld KiB (ratio %.2f)\n", seconds, o.peakKb, longSeconds, l.peakKb,
                static_cast<double>(l.peakKb) / static_cast<double>(o.peakKb));
  } else {
    std::fprintf(stderr, "transcoder_bench: files kept in %s\n", base.c_str());
    return rc;
  }
  fs::remove_all(base);
  return rc;
}
