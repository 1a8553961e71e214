#include "qevsdk/file_downloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "loopback_http_server.h"
#include "qevsdk/sdk_log.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string RandomBody(size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void WriteFile(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// The downloader's last reading of its progress clock on this thread: on the download thread,
// inside OnProgress, the very reading that let the report through. A clock read by the listener
// itself would run late by however long the thread was kept from it.
thread_local std::chrono::steady_clock::time_point t_lastTick;

std::chrono::steady_clock::time_point ReadAndKeepTick() {
  t_lastTick = std::chrono::steady_clock::now();
  return t_lastTick;
}

struct Recorder : IFileDownloaderCallback {
  struct Progress {
    uint64_t now, total;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Progress> progress;
  std::vector<std::string> ends;  // "completed", "stopped", "cancelled", "error:N"
  std::string path;

  void OnProgress(const std::string&, uint64_t now, uint64_t total) override {
    std::lock_guard<std::mutex> lock(mu);
    progress.push_back({now, total, t_lastTick});
    cv.notify_all();
  }
  void End(const std::string& p, std::string what) {
    std::lock_guard<std::mutex> lock(mu);
    path = p;
    ends.push_back(std::move(what));
    cv.notify_all();
  }
  void OnCompleted(const std::string& p) override { End(p, "completed"); }
  void OnStopped(const std::string& p) override { End(p, "stopped"); }
  void OnCancelled(const std::string& p) override { End(p, "cancelled"); }
  void OnError(const std::string& p, FileDownloadError e) override {
    End(p, "error:" + std::to_string(static_cast<int>(e)));
  }
  // The first end, waiting up to 30 s.
  [[nodiscard]] std::string WaitEnd() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, 30s, [&] { return !ends.empty(); });
    return ends.empty() ? "timeout" : ends.front();
  }
  [[nodiscard]] bool WaitProgress() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, 30s, [&] { return !progress.empty(); });
  }
  size_t EndCount() {
    std::lock_guard<std::mutex> lock(mu);
    return ends.size();
  }
};

class FileDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileDownloader::SetProgressClockForTesting(&ReadAndKeepTick);
    // A parameterised case is named "Case/Param": one folder per case, not a folder in a folder
    // that the removal below would leave behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("qev_dl_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = (dir_ / "doc.pdf").string();
    partial_ = target_ + FileDownloader::kPartialSuffix;
  }
  void TearDown() override {
    FileDownloader::SetProgressClockForTesting(nullptr);
    fs::remove_all(dir_);
  }

  std::shared_ptr<FileDownloader> Make(const std::string& url, const std::string& sha = "",
                                       int interval = 0) {
    return std::make_shared<FileDownloader>(url, target_, rec_, interval, sha);
  }

  const std::string body_ = RandomBody(300 * 1024);
  LoopbackHttpServer server_{body_};
  fs::path dir_;
  std::string target_, partial_;
  std::shared_ptr<Recorder> rec_ = std::make_shared<Recorder>();
};

struct HashCase {
  const char* name;
  bool correct;
  bool empty;
  const char* end;
};

class FileDownloaderHashTest : public FileDownloaderTest,
                               public ::testing::WithParamInterface<HashCase> {};

TEST_P(FileDownloaderHashTest, ChecksSha256BeforeReplacingTarget) {
  const HashCase& c = GetParam();
  WriteFile(dir_ / "body", body_);
  std::string sha = FileSha256Hex((dir_ / "body").string());
  ASSERT_EQ(sha.size(), 64u);
  if (!c.correct) sha[0] = sha[0] == '0' ? '1' : '0';
  if (c.empty) sha.clear();
  auto d = Make(server_.Url(), sha);
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), c.end);
  EXPECT_EQ(rec_->path, target_);
  EXPECT_FALSE(fs::exists(partial_));
  if (std::string(c.end) == "completed") {
    EXPECT_TRUE(ReadFile(target_) == body_);
  } else {
    EXPECT_FALSE(fs::exists(target_));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileDownloaderHashTest,
                         ::testing::Values(HashCase{"Match", true, false, "completed"},
                                           HashCase{"NoExpectation", true, true, "completed"},
                                           HashCase{"Mismatch", false, false, "error:4"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDownloaderTest, BrokenTransferKeepsPartialAndResumesFromItsSize) {
  LoopbackHttpServer::Options cut;
  cut.dropAfter = 100000;
  server_.SetOptions(cut);
  auto d = Make(server_.Url());
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "error:1");
  ASSERT_TRUE(fs::exists(partial_));
  EXPECT_EQ(fs::file_size(partial_), 100000u);
  EXPECT_FALSE(fs::exists(target_));

  server_.SetOptions({});
  rec_->ends.clear();
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "completed");
  ASSERT_EQ(server_.Ranges().size(), 2u);
  EXPECT_EQ(server_.Ranges()[0], "");
  EXPECT_EQ(server_.Ranges()[1], "bytes=100000-");
  EXPECT_TRUE(ReadFile(target_) == body_);
}

TEST_F(FileDownloaderTest, ServerIgnoringRangeStartsFileOver) {
  WriteFile(partial_, std::string(1000, 'x'));
  LoopbackHttpServer::Options o;
  o.honourRange = false;
  server_.SetOptions(o);
  auto d = Make(server_.Url());
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "completed");
  ASSERT_EQ(server_.Ranges().size(), 1u);
  EXPECT_EQ(server_.Ranges()[0], "bytes=1000-");
  EXPECT_TRUE(ReadFile(target_) == body_);
}

// Partial answers that are not the rest of the file: taken as a server that ignores the range
// (once more from byte zero), and never completed into a file of other bytes.
struct MisfitCase {
  const char* name;
  size_t partial;           // bytes already in the partial file
  long long partialFrom;    // the server answers 206 from here, asked for or not (-1: honest)
  long long rangeTotal;     // whole size the 206 answers announce (-1: the true size)
  const char* end;
  std::vector<std::string> ranges;
};

void PrintTo(const MisfitCase& c, std::ostream* os) { *os << c.name; }

class FileDownloaderMisfitTest : public FileDownloaderTest,
                                 public ::testing::WithParamInterface<MisfitCase> {};

TEST_P(FileDownloaderMisfitTest, MisfitPartialAnswerIsNeverJoined) {
  const MisfitCase& c = GetParam();
  if (c.partial) WriteFile(partial_, body_.substr(0, c.partial));
  LoopbackHttpServer::Options o;
  o.partialFrom = c.partialFrom;
  o.rangeTotal = c.rangeTotal == -2 ? static_cast<long long>(body_.size()) + 500 : c.rangeTotal;
  server_.SetOptions(o);
  auto d = Make(server_.Url());  // no expected hash: nothing else would notice wrong bytes
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), c.end);
  EXPECT_EQ(server_.Ranges(), c.ranges);
  if (std::string(c.end) == "completed") {
    EXPECT_TRUE(ReadFile(target_) == body_);
  } else {
    EXPECT_FALSE(fs::exists(target_));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDownloaderMisfitTest,
    ::testing::Values(
        // The whole body as a 206 to a resumed request, then the same to the plain one.
        MisfitCase{"StartsAtZeroInsteadOfThePartialsEnd", 1000, 0, -1, "completed", {"bytes=1000-", ""}},
        // A piece from the middle to a request that asked for no range, twice.
        MisfitCase{"PieceToAPlainRequest", 0, 1000, -1, "error:1", {"", ""}},
        // The right start, but a whole that the body does not reach.
        MisfitCase{"TotalBeyondTheBody", 1000, -1, -2, "completed", {"bytes=1000-", ""}},
        MisfitCase{"HonestRangeJoins", 1000, -1, -1, "completed", {"bytes=1000-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A peer's body never grows the file past the downloader's bound, whether it announced its size
// or not; the bytes written for a body that went too far are not kept.
struct BoundCase {
  const char* name;
  uint64_t maxBytes;   // 0: the default bound
  size_t partial;      // bytes already in the partial file (resumed)
  bool noLength;       // the answer announces no size
  bool endless;        // ... and never ends
  const char* end;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class FileDownloaderBoundTest : public FileDownloaderTest,
                                public ::testing::WithParamInterface<BoundCase> {};

TEST_P(FileDownloaderBoundTest, BodyNeverGrowsPastTheBound) {
  const BoundCase& c = GetParam();
  if (c.partial) WriteFile(partial_, body_.substr(0, c.partial));
  LoopbackHttpServer::Options o;
  o.noLength = c.noLength;
  o.endless = c.endless;
  o.chunk = 16 * 1024;
  server_.SetOptions(o);
  auto d = Make(server_.Url());
  d->SetMaxBytes(c.maxBytes);
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), c.end);
  if (std::string(c.end) == "completed") {
    EXPECT_TRUE(ReadFile(target_) == body_);
  } else {
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_FALSE(fs::exists(partial_));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDownloaderBoundTest,
    ::testing::Values(
        BoundCase{"EndlessBodyOfNoSize", 100 * 1024, 0, true, true, "error:1"},
        BoundCase{"BodyOfNoSizePastTheBound", 100 * 1024, 0, true, false, "error:1"},
        BoundCase{"BodyOfNoSizeWithinTheBound", 300 * 1024, 0, true, false, "completed"},
        BoundCase{"AnnouncedSizePastTheBound", 300 * 1024 - 1, 0, false, false, "error:1"},
        BoundCase{"AnnouncedSizeAtTheBound", 300 * 1024, 0, false, false, "completed"},
        // The rest of a partial file: the whole it announces is bounded, not the rest alone.
        BoundCase{"ResumedWholePastTheBound", 200 * 1024, 150 * 1024, false, false, "error:1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDownloaderTest, PartialAsLongAsWholeStartsOver) {
  WriteFile(partial_, std::string(body_.size() + 10, 'x'));
  auto d = Make(server_.Url());
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "completed");
  EXPECT_TRUE(ReadFile(target_) == body_);
}

TEST_F(FileDownloaderTest, ExistingTargetCompletesWithoutTransferUnlessRestarted) {
  WriteFile(target_, "old");
  auto d = Make(server_.Url());
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "completed");
  EXPECT_EQ(server_.Requests(), 0);
  EXPECT_EQ(ReadFile(target_), "old");

  WriteFile(partial_, "stale");
  rec_->ends.clear();
  d->Restart();
  EXPECT_EQ(rec_->WaitEnd(), "completed");
  ASSERT_EQ(server_.Ranges().size(), 1u);
  EXPECT_EQ(server_.Ranges()[0], "");
  EXPECT_TRUE(ReadFile(target_) == body_);
}

TEST_F(FileDownloaderTest, StopKeepsPartialForResumeAndCancelDeletesIt) {
  LoopbackHttpServer::Options slow;
  slow.chunk = 4096;
  slow.chunkDelayMs = 20;
  server_.SetOptions(slow);
  auto d = Make(server_.Url(), "", 50);
  d->Start();
  ASSERT_TRUE(rec_->WaitProgress());
  d->Stop(true);
  EXPECT_EQ(rec_->WaitEnd(), "stopped");
  ASSERT_TRUE(fs::exists(partial_));
  const auto kept = fs::file_size(partial_);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, body_.size());
  EXPECT_FALSE(fs::exists(target_));

  rec_->ends.clear();
  rec_->progress.clear();
  d->Start();
  ASSERT_TRUE(rec_->WaitProgress());
  EXPECT_EQ(server_.Ranges().back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_GE(rec_->progress.front().now, kept);
  EXPECT_EQ(rec_->progress.front().total, body_.size());
  d->Cancel(true);
  EXPECT_EQ(rec_->WaitEnd(), "cancelled");
  EXPECT_FALSE(fs::exists(partial_));
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(FileDownloaderTest, StopBeforeThreadRunsReportsStopped) {
  auto d = Make(server_.Url());
  d->Stop(false);
  d->Start();  // clears the flag
  EXPECT_EQ(rec_->WaitEnd(), "completed");
}

TEST_F(FileDownloaderTest, ReleasingLastReferenceStopsAndJoins) {
  LoopbackHttpServer::Options slow;
  slow.chunk = 1024;
  slow.chunkDelayMs = 20;
  server_.SetOptions(slow);
  auto d = Make(server_.Url(), "", 50);
  d->Start();
  ASSERT_TRUE(rec_->WaitProgress());
  d.reset();  // joins: the end has been reported by now
  ASSERT_EQ(rec_->EndCount(), 1u);
  EXPECT_EQ(rec_->ends[0], "stopped");
}

struct IntervalCase {
  const char* name;
  int intervalMs;
  int minGapMs;  // -1: no report at all
};

class FileDownloaderProgressTest : public FileDownloaderTest,
                                   public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(FileDownloaderProgressTest, ReportsAtMostOncePerInterval) {
  const IntervalCase& c = GetParam();
  LoopbackHttpServer::Options slow;
  slow.chunk = 8 * 1024;
  slow.chunkDelayMs = 60;  // about 2.3 s in all
  server_.SetOptions(slow);
  const auto start = std::chrono::steady_clock::now();
  auto d = Make(server_.Url(), "", c.intervalMs);
  d->Start();
  ASSERT_EQ(rec_->WaitEnd(), "completed");
  if (c.minGapMs < 0) {
    EXPECT_TRUE(rec_->progress.empty());
    return;
  }
  ASSERT_FALSE(rec_->progress.empty());
  auto last = start;
  uint64_t lastNow = 0;
  for (const auto& p : rec_->progress) {
    EXPECT_GE(p.at - last, std::chrono::milliseconds(c.minGapMs));
    EXPECT_EQ(p.total, body_.size());
    EXPECT_GE(p.now, lastNow);
    last = p.at;
    lastNow = p.now;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileDownloaderProgressTest,
                         ::testing::Values(IntervalCase{"Off", 0, -1},
                                           IntervalCase{"ClampedTo50", 10, 50},
                                           IntervalCase{"OncePerSecond", 1000, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileDownloaderTest, TwoListenersShareOneTransferAndOneMayLeave) {
  LoopbackHttpServer::Options slow;
  slow.chunk = 8 * 1024;
  slow.chunkDelayMs = 20;
  server_.SetOptions(slow);
  auto group = std::make_shared<FileDownloadListenerGroup>();
  auto other = std::make_shared<Recorder>();
  auto leaving = std::make_shared<Recorder>();
  EXPECT_TRUE(group->Add(rec_));
  EXPECT_TRUE(group->Add(other));
  EXPECT_FALSE(group->Add(other));
  EXPECT_TRUE(group->Add(leaving));
  auto d = std::make_shared<FileDownloader>(server_.Url(), target_, group, 50, "");
  d->Start();
  ASSERT_TRUE(leaving->WaitProgress());
  EXPECT_EQ(group->Remove(leaving), 2u);  // others remain: the transfer goes on
  EXPECT_EQ(rec_->WaitEnd(), "completed");
  EXPECT_EQ(other->WaitEnd(), "completed");
  EXPECT_EQ(leaving->EndCount(), 0u);
  EXPECT_EQ(server_.Requests(), 1);
  EXPECT_EQ(rec_->progress.size(), other->progress.size());
  EXPECT_TRUE(ReadFile(target_) == body_);
}

// A listener that removes another while both hear one report: the removed one hears no more of
// it, whichever report it is.
TEST(FileDownloadListenerGroupTest, ListenerRemovedDuringAReportHearsNoMoreOfIt) {
  struct Remover : Recorder {
    FileDownloadListenerGroup* group = nullptr;
    std::shared_ptr<IFileDownloaderCallback> victim;
    void Drop() {
      if (victim) group->Remove(victim);
    }
    void OnProgress(const std::string& p, uint64_t now, uint64_t total) override {
      Drop();
      Recorder::OnProgress(p, now, total);
    }
    void OnCompleted(const std::string& p) override {
      Drop();
      Recorder::OnCompleted(p);
    }
    void OnError(const std::string& p, FileDownloadError e) override {
      Drop();
      Recorder::OnError(p, e);
    }
  };
  const std::vector<std::pair<const char*, std::function<void(FileDownloadListenerGroup&)>>> reports = {
      {"progress", [](FileDownloadListenerGroup& g) { g.OnProgress("f", 1, 2); }},
      {"completed", [](FileDownloadListenerGroup& g) { g.OnCompleted("f"); }},
      {"error", [](FileDownloadListenerGroup& g) { g.OnError("f", kFileDownloadNetworkError); }},
  };
  for (const auto& [name, report] : reports) {
    SCOPED_TRACE(name);
    FileDownloadListenerGroup group;
    auto first = std::make_shared<Remover>();
    auto removed = std::make_shared<Recorder>();
    auto last = std::make_shared<Recorder>();
    first->group = &group;
    first->victim = removed;
    for (auto l : std::vector<std::shared_ptr<IFileDownloaderCallback>>{first, removed, last}) group.Add(l);
    report(group);
    EXPECT_EQ(removed->EndCount() + removed->progress.size(), 0u);
    EXPECT_EQ(last->EndCount() + last->progress.size(), 1u);
    EXPECT_EQ(group.Count(), 2u);
  }
}

TEST_F(FileDownloaderTest, FileErrorsAreFailuresAndLeaveNoFile) {
  // The partial file lands on a full disk: buffered bytes fail at the latest on close.
  fs::create_symlink("/dev/full", partial_);
  auto d = Make(server_.Url());
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "error:3");
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_FALSE(fs::is_symlink(partial_));

  auto missing = std::make_shared<Recorder>();
  FileDownloader inMissingFolder(server_.Url(), (dir_ / "no" / "doc.pdf").string(), missing, 0, "");
  inMissingFolder.Start();
  EXPECT_EQ(missing->WaitEnd(), "error:2");
}

TEST_F(FileDownloaderTest, OnlyWebAddressesAreFetched) {
  WriteFile(dir_ / "secret", "secret");
  auto d = Make("file://" + (dir_ / "secret").string());
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "error:1");
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(FileDownloaderTest, ProxySettingIsUsedKeptOnBadArgumentsAndReset) {
  std::vector<std::string> lines;
  std::mutex mu;
  qevlog::SetCapture([&](qevlog::Severity, const std::string& l) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(l);
  });
  auto d = Make(server_.Url());
  d->SetProxyInfo("http", "127.0.0.1", "1", "", "");  // nobody listens on port 1
  d->SetProxyInfo("http", "", "8080", "", "");
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "error:1");
  EXPECT_EQ(server_.Requests(), 0);
  {
    std::lock_guard<std::mutex> lock(mu);
    bool found = false;
    for (auto& l : lines) found = found || l.find("param is invalid") != std::string::npos;
    EXPECT_TRUE(found);
  }
  qevlog::SetCapture(nullptr);

  rec_->ends.clear();
  d->ResetProxyInfo();
  d->Start();
  EXPECT_EQ(rec_->WaitEnd(), "completed");
  EXPECT_EQ(server_.Requests(), 1);
}

TEST(ContentRangeTest, OnlyWholeRangeTextsAreRead) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t first, last, total;
  };
  for (const Case& c : {Case{"bytes 1000-307199/307200", true, 1000, 307199, 307200},
                        Case{"  BYTES\t0-0/*  ", true, 0, 0, 0},
                        Case{"bytes 18446744073709551615-18446744073709551615/*", true, UINT64_MAX, UINT64_MAX, 0},
                        Case{"bytes 18446744073709551616-1/2", false, 0, 0, 0},
                        Case{"bytes */307200", false, 0, 0, 0}, Case{"bytes -1-5/10", false, 0, 0, 0},
                        Case{"bytes 1-5/0", false, 0, 0, 0}, Case{"bytes 1-5/1*", false, 0, 0, 0},
                        Case{"bytes=1-5/10", false, 0, 0, 0}, Case{"items 1-5/10", false, 0, 0, 0},
                        Case{"bytes 1-5/10 x", false, 0, 0, 0}, Case{"", false, 0, 0, 0}}) {
    uint64_t first = 7, last = 7, total = 7;
    EXPECT_EQ(ParseContentRange(c.text, first, last, total), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(last, c.last) << c.text;
      EXPECT_EQ(total, c.total) << c.text;
    }
  }
}

TEST(DownloadPathTest, OutsideNamesStayInsideTheFolder) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"report.pdf", "report.pdf"}, {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", "_"},                  {".", "_"},
      {"", "_"},                    {"a\\..\\b", "a_.._b"},
      {"x\ny", "x_y"},              {"文档.docx", "文档.docx"},
  };
  const fs::path root = "/downloads/QEDownloadFile/m1";
  for (const auto& c : cases) {
    const std::string seg = SanitizeDownloadSegment(c.in);
    EXPECT_EQ(seg, c.out) << c.in;
    EXPECT_EQ((root / seg).lexically_normal().parent_path(), root) << c.in;
  }
}

TEST(DownloadUrlTest, TokenOnlyForTheServiceHost) {
  struct Case {
    const char* dlurl;
    const char* token;
    const char* out;
  } cases[] = {
      {"/doc/get?id=1", "T", "https://svc.example:8443/doc/get?id=1&token=T"},
      {"https://svc.example:8443/doc?id=2", "T", "https://svc.example:8443/doc?id=2&token=T"},
      {"https://SVC.example:8443/doc?id=2", "T", "https://SVC.example:8443/doc?id=2&token=T"},
      {"https://cdn.other/doc?id=3", "T", "https://cdn.other/doc?id=3"},
      {"https://svc.example/doc?id=4", "T", "https://svc.example/doc?id=4"},
      {"http://svc.example:8443/doc?id=5", "T", "http://svc.example:8443/doc?id=5"},
      {"https://svc.example:8443@evil.host/x", "T", "https://svc.example:8443@evil.host/x"},
      {"/doc/get?id=6", "", "https://svc.example:8443/doc/get?id=6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildDownloadUrl(c.dlurl, "https://svc.example:8443", c.token), c.out) << c.dlurl;
  }
}

}  // namespace
