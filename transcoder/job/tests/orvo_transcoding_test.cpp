#include "transc/orvo_transcoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch_double.h"
#include "voz/trace.h"
#include "zqr/recording_writer.h"

namespace {

namespace fs = std::filesystem;
using zqr::Bytes;

// Collects the reports of one job and waits for its end report.
struct Reports {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int32_t, uint32_t>> all;
  bool stopReturned = false;
  bool reportAfterStop = false;

  static void onReport(int32_t type, uint32_t value, void* user) {
    auto* self = static_cast<Reports*>(user);
    std::lock_guard<std::mutex> l(self->lock);
    if (self->stopReturned) self->reportAfterStop = true;
    self->all.emplace_back(type, value);
    self->changed.notify_all();
  }
  int32_t waitEnd() {
    std::unique_lock<std::mutex> l(lock);
    const bool got = changed.wait_for(l, std::chrono::seconds(30), [&] {
      for (auto& r : all) if (r.first != kReportProgress) return true;
      return false;
    });
    if (!got) return -1;
    for (auto& r : all) if (r.first != kReportProgress) return r.first;
    return -1;
  }
  std::vector<uint32_t> progress() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<uint32_t> p;
    for (auto& r : all) if (r.first == kReportProgress) p.push_back(r.second);
    return p;
  }
  int ends() {
    std::lock_guard<std::mutex> l(lock);
    int n = 0;
    for (auto& r : all) n += r.first != kReportProgress;
    return n;
  }
};

std::mutex g_logLock;
std::vector<std::pair<int, std::string>> g_log;
void captureLog(int level, const char* text) {
  std::lock_guard<std::mutex> l(g_logLock);
  g_log.emplace_back(level, text);
}

class OrvoTranscodingTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "/job_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dispatchDouble().reset();
    setOpenFolderHook([this](const std::string& f) {
      std::lock_guard<std::mutex> l(g_logLock);
      opened_.push_back(f);
    });
    g_log.clear();
    voz::setTraceFunction(&captureLog);
  }
  void TearDown() override {
    transcodingStop();
    setOpenFolderHook(nullptr);
    voz::setTraceFunction(nullptr);
    fs::remove_all(dir_);
  }

  static Bytes header() {
    Bytes b;
    orvortc::RecordingFileHeader h;
    h.canvasWidth = 640;
    h.canvasHeight = 360;
    zqr::appendHeader(b, h);
    return b;
  }
  // A recording of `audioBlocks` PCM blocks (media) after one event.
  static Bytes recording(int audioBlocks) {
    Bytes b = header();
    zqr::appendBlock(b, 4, 0, {1, 2});
    for (int i = 0; i < audioBlocks; ++i) {
      zqr::appendBlock(b, 0, static_cast<uint32_t>(i * 20), zqr::pcmAudioBody(1, 2, 2, 48000, Bytes(64, 0)));
    }
    return b;
  }
  std::string write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(zqr::writeFile(path, bytes));
    return path;
  }

  std::string dir_;
  std::vector<std::string> opened_;
};

TEST_F(OrvoTranscodingTest, InputAndOutputPathTable) {
  const Bytes rec = recording(2);
  fs::create_directories(dir_ + "/only2");
  write("only2/meeting_02.zqr", rec);
  write("only2/meeting_11.zqr", rec);
  fs::create_directories(dir_ + "/none");
  write("none/meeting_1.zqr", rec);
  write("talk.2022.zqr", rec);
  struct Row {
    std::string path;
    int result;
    std::string output;
  } rows[] = {
      {dir_ + "/only2", 0, dir_ + "/only2/meeting_02.mp4"},
      {dir_ + "/only2/", 0, dir_ + "/only2//meeting_02.mp4"},
      {dir_ + "/none", -1, ""},
      {dir_ + "/talk.2022.zqr", 0, dir_ + "/talk.2022.mp4"},
      {dir_ + "/missing.zqr", -1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    dispatchDouble().lastOutputPath.clear();
    Reports reports;
    testing::internal::CaptureStdout();
    EXPECT_EQ(transcodingStart(r.path.c_str(), &Reports::onReport, &reports, 0), r.result);
    testing::internal::GetCapturedStdout();
    if (r.result == 0) {
      EXPECT_EQ(reports.waitEnd(), kReportFinished);
      EXPECT_EQ(dispatchDouble().lastOutputPath, r.output);
    }
    transcodingStop();
  }
  // A bare relative name gives "./x.mp4".
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  write("x.zqr", rec);
  Reports reports;
  EXPECT_EQ(transcodingStart("x.zqr", &Reports::onReport, &reports, 0), 0);
  EXPECT_EQ(reports.waitEnd(), kReportFinished);
  EXPECT_EQ(dispatchDouble().lastOutputPath, "./x.mp4");
  transcodingStop();
  fs::current_path(cwd);
}

TEST_F(OrvoTranscodingTest, ProgressIsMonotoneToHundredWithALineEveryTenPercent) {
  const std::string path = write("long.zqr", recording(200));
  Reports reports;
  ASSERT_EQ(transcodingStart(path.c_str(), &Reports::onReport, &reports, 0), 0);
  ASSERT_EQ(reports.waitEnd(), kReportFinished);
  const std::vector<uint32_t> p = reports.progress();
  ASSERT_FALSE(p.empty());
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_GT(p[i], p[i - 1]);
  EXPECT_EQ(p.back(), 100u);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> l(g_logLock);
    for (const auto& [level, line] : g_log) {
      if (line.find("OrvoTranscoding, processing ") != std::string::npos) lines.push_back(line);
    }
  }
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.back(), "[transc] OrvoTranscoding, processing 100 %");
  bool sawDone = false, sawFinish = false;
  {
    std::lock_guard<std::mutex> l(g_logLock);
    for (const auto& [level, line] : g_log) {
      sawDone |= line == "[transc] OrvoTranscoding done, read=" + std::to_string(fs::file_size(path)) +
                             ", total=" + std::to_string(fs::file_size(path));
      sawFinish |= line == "[transc] OrvoTranscoding finish, deleteFile=0, state=2";
    }
  }
  EXPECT_TRUE(sawDone);
  EXPECT_TRUE(sawFinish);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], dir_);
}

TEST_F(OrvoTranscodingTest, EndStatesAndTheDeleteRule) {
  struct Row {
    const char* name;
    Bytes file;
    int refuseAt;
    bool writeFails;
    int32_t state;
    bool inputKept;
  };
  Bytes cut = recording(5);
  zqr::appendRawBlock(cut, 0, 200, 7 + 64, Bytes(7 + 10, 0));
  Bytes damaged = recording(5);
  zqr::appendRawBlock(damaged, 1, 200, 10, Bytes(10, 0));  // L below the 16-byte sub-header
  zqr::appendBlock(damaged, 4, 300, {1, 1});
  Bytes eventsOnly = header();
  for (int i = 0; i < 5; ++i) zqr::appendBlock(eventsOnly, 4, static_cast<uint32_t>(i), {1, 2});
  const Row rows[] = {
      {"complete", recording(5), -1, false, kStateFinished, false},
      {"complete_write_error", recording(5), -1, true, kStateFailed, true},
      {"cut_last_block", cut, -1, false, kStateFinished, true},
      {"damaged_block", damaged, -1, false, kStateFailed, true},
      {"refused_block", recording(5), 2, false, kStateFailed, true},
      {"events_only", eventsOnly, -1, false, kStateFinished, true},
      {"header_only", header(), -1, false, kStateFinished, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dispatchDouble().refuseAtBlock = r.refuseAt;
    dispatchDouble().writeFails = r.writeFails;
    const std::string path = write(std::string(r.name) + ".zqr", r.file);
    Reports reports;
    ASSERT_EQ(transcodingStart(path.c_str(), &Reports::onReport, &reports, 1), 0);
    EXPECT_EQ(reports.waitEnd(), r.state);
    transcodingStop();
    EXPECT_EQ(reports.ends(), 1);
    EXPECT_EQ(fs::exists(path), r.inputKept);
  }
}

// Every refused start leaves one ERROR line naming the file and the reason; a job that fails while
// reading names the damaged block.
TEST_F(OrvoTranscodingTest, RefusalsAndFailuresWriteOneErrorLineWithFileAndReason) {
  Bytes wrongMagic = header();
  wrongMagic[0] = 'X';
  Bytes garbage(4096);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  Bytes shortHeader = header();
  shortHeader.resize(20);
  Bytes damaged = recording(2);
  const std::size_t damagedAt = damaged.size();
  zqr::appendRawBlock(damaged, 2, 100, 3, Bytes(3, 0));  // L below the video sub-header
  fs::create_directories(dir_ + "/empty_folder");
  struct Row {
    std::string path;
    Bytes file;  // written when not empty
    int result;
    std::string reason;
  } rows[] = {
      {dir_ + "/magic.zqr", wrongMagic, -1, "bad magic"},
      {dir_ + "/garbage.zqr", garbage, -1, "bad magic"},
      {dir_ + "/short.zqr", shortHeader, -1, "short header (20 of 36 bytes)"},
      {dir_ + "/empty_folder", {}, -1, "no recording in the folder"},
      {dir_ + "/missing.zqr", {}, -1, "cannot be opened"},
      {dir_ + "/damaged.zqr", damaged, 0, "damaged block at byte " + std::to_string(damagedAt)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    if (!r.file.empty()) write(fs::path(r.path).filename().string(), r.file);
    {
      std::lock_guard<std::mutex> l(g_logLock);
      g_log.clear();
    }
    Reports reports;
    testing::internal::CaptureStdout();
    EXPECT_EQ(transcodingStart(r.path.c_str(), &Reports::onReport, &reports, 0), r.result);
    testing::internal::GetCapturedStdout();
    if (r.result == 0) {
      EXPECT_EQ(reports.waitEnd(), kReportFailed);
      EXPECT_TRUE(OrvoTranscoding::instance().refusal().empty());
    } else {
      EXPECT_EQ(OrvoTranscoding::instance().refusal().rfind(r.path + ": " + r.reason, 0), 0u)
          << OrvoTranscoding::instance().refusal();
    }
    transcodingStop();
    std::vector<std::string> errors;
    {
      std::lock_guard<std::mutex> l(g_logLock);
      for (const auto& [level, line] : g_log) {
        if (level == 1) errors.push_back(line);
      }
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(r.path + ": " + r.reason), std::string::npos) << errors[0];
  }
}

TEST_F(OrvoTranscodingTest, StopMidJobEndsInStateTwoKeepsTheInputAndReportsNothingAfterwards) {
  dispatchDouble().blockInPush = true;
  const std::string path = write("stopped.zqr", recording(50));
  Reports reports;
  ASSERT_EQ(transcodingStart(path.c_str(), &Reports::onReport, &reports, 1), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!dispatchDouble().insidePush && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(dispatchDouble().insidePush);
  transcodingStop();
  {
    std::lock_guard<std::mutex> l(reports.lock);
    reports.stopReturned = true;
  }
  ASSERT_EQ(reports.ends(), 1);
  EXPECT_EQ(reports.waitEnd(), kReportFinished);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_LT(dispatchDouble().blocks.load(), 51);
  transcodingStop();  // a second stop is harmless and reports nothing
  EXPECT_FALSE(reports.reportAfterStop);
  EXPECT_EQ(OrvoTranscoding::instance().state(), kStateIdle);
}

TEST_F(OrvoTranscodingTest, SecondStartStopsTheFirstAndReusesTheDispatch) {
  const int stops = dispatchDouble().stops;
  dispatchDouble().blockInPush = true;
  const std::string first = write("first.zqr", recording(20));
  const std::string second = write("second.zqr", recording(20));
  Reports a, b;
  ASSERT_EQ(transcodingStart(first.c_str(), &Reports::onReport, &a, 0), 0);
  dispatchDouble().blockInPush = false;
  ASSERT_EQ(transcodingStart(second.c_str(), &Reports::onReport, &b, 0), 0);
  EXPECT_EQ(a.waitEnd(), kReportFinished);  // stopped
  EXPECT_EQ(b.waitEnd(), kReportFinished);
  EXPECT_EQ(dispatchDouble().constructed, 1);  // one dispatch for the life of the job object
  EXPECT_GT(dispatchDouble().stops, stops);
  EXPECT_EQ(dispatchDouble().lastOutputPath, dir_ + "/second.mp4");
}

// Signals when the thread that touched it ends (its thread-local object is destroyed then).
class ThreadEnd {
 public:
  void touch() { local().owner = this; }
  bool wait() {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::seconds(30), [&] { return ended_; });
  }

 private:
  struct Local {
    ThreadEnd* owner = nullptr;
    ~Local() {
      if (!owner) return;
      std::lock_guard<std::mutex> l(owner->lock_);
      owner->ended_ = true;
      owner->changed_.notify_all();
    }
  };
  static Local& local() {
    thread_local Local l;
    return l;
  }
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// A report that stops the job, or starts the next one, from inside itself: the thread that
// reported must touch nothing of the job once the report returns, and the next job runs alone.
TEST_F(OrvoTranscodingTest, StopOrStartInsideAReport) {
  struct Row {
    const char* name;
    int32_t reportType;  // the report that acts
    bool startNext;      // false: stop only
  } rows[] = {
      {"stop_in_progress", kReportProgress, false},
      {"start_in_progress", kReportProgress, true},
      {"stop_in_end_report", kReportFinished, false},
      {"start_in_end_report", kReportFinished, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dispatchDouble().reset();
    {
      std::lock_guard<std::mutex> l(g_logLock);
      opened_.clear();
    }
    struct Inside {
      const Row* row;
      std::string next;
      Reports first, second;
      ThreadEnd reporter;
      std::atomic<int> acted{0};
      int32_t startResult = -2;
      static void onReport(int32_t type, uint32_t value, void* user) {
        auto* self = static_cast<Inside*>(user);
        Reports::onReport(type, value, &self->first);
        if (type != self->row->reportType || self->acted.fetch_add(1) != 0) return;
        self->reporter.touch();
        if (self->row->startNext) {
          self->startResult = transcodingStart(self->next.c_str(), &Reports::onReport, &self->second, 0);
        } else {
          transcodingStop();
        }
      }
    } inside;
    inside.row = &row;
    inside.next = write(std::string(row.name) + "_next.zqr", recording(40));
    const std::string path = write(std::string(row.name) + ".zqr", recording(40));
    ASSERT_EQ(transcodingStart(path.c_str(), &Inside::onReport, &inside, 0), 0);
    ASSERT_TRUE(inside.reporter.wait());
    if (row.startNext) {
      ASSERT_EQ(inside.startResult, 0);
      EXPECT_EQ(inside.second.waitEnd(), kReportFinished);
      transcodingStop();
      EXPECT_EQ(inside.second.ends(), 1);
      EXPECT_EQ(dispatchDouble().lastOutputPath, dir_ + "/" + row.name + "_next.mp4");
      // Every block of the next job went through the dispatch once, after the first job's.
      EXPECT_EQ(dispatchDouble().blocks.load(),
                (row.reportType == kReportProgress ? 1 : 41) + 41);
    } else {
      EXPECT_EQ(OrvoTranscoding::instance().state(), kStateIdle);
      std::lock_guard<std::mutex> l(g_logLock);
      // The stopped job neither finished nor opened its folder after the stop.
      EXPECT_EQ(opened_.size(), row.reportType == kReportProgress ? 0u : 1u);
    }
    // The first job's reports end with the acting one.
    std::lock_guard<std::mutex> l(inside.first.lock);
    ASSERT_FALSE(inside.first.all.empty());
    EXPECT_EQ(inside.first.all.back().first, row.reportType);
    EXPECT_EQ(inside.first.all.size() == 1, row.reportType == kReportProgress);
  }
}

TEST_F(OrvoTranscodingTest, JobThreadIsNamedAndHelpersSplitPaths) {
  std::string folder, stem;
  struct Row {
    const char* path;
    const char* folder;
    const char* stem;
  } rows[] = {
      {"D:\\rec\\meeting_01.zqr", "D:\\rec", "meeting_01"},
      {"/a.b/c", "/a.b", "c"},
      {"a\\b/c.d.zqr", "a\\b", "c.d"},
      {"x.zqr", ".", "x"},
      {"noext", ".", "noext"},
  };
  for (const Row& r : rows) {
    splitPath(r.path, folder, stem);
    EXPECT_EQ(folder, r.folder) << r.path;
    EXPECT_EQ(stem, r.stem) << r.path;
  }
  std::string seen;
  std::thread t([&] {
    setCurrentThreadName("OrvoTranscodingThread");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    seen = name;
  });
  t.join();
  EXPECT_EQ(seen, "OrvoTranscoding");
}

}  // namespace
