#include "qevsdk/data_reporter.h"

#include <gtest/gtest.h>
#include <tracekit/trace_kit.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace orvortc;
using nlohmann::json;

namespace {

struct FakeApi : IDataReporterApi {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> sent;
  bool IsSelfMicrophoneOn() override { return true; }
  bool IsUserMicrophoneOn(uint64_t userId) override { return userId % 2 == 0; }
  void NotifyHost(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu);
    sent.push_back(text);
    cv.notify_all();
  }
  // Whether `n` batches arrived; the bound only ends a hang.
  bool WaitForSent(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return sent.size() >= n; });
  }
  std::vector<json> Docs() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<json> out;
    for (auto& s : sent) out.push_back(json::parse(s));
    return out;
  }
};

class DataReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qev_rep_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::shared_ptr<MeetingMetrics> Record(const std::string& user, int result) {
    auto m = std::make_shared<MeetingMetrics>();
    m->session = "77";
    m->meetingId = "m-1";
    m->userId = user;
    m->joinDurationMs = 1200;
    m->mediaJoinResult = result;
    return m;
  }

  fs::path dir_;
  FakeApi api_;
};

TEST_F(DataReporterTest, RecordsBeforeSendGoOutInOneDocument) {
  DataReporter r(&api_, dir_.string());
  r.Start("77", "m-1");
  r.Start("77", "m-other");  // same session: nothing changes
  r.AddMeetingRecord(Record("u1", 0));

  RemoteAudioStats audio[2] = {};
  audio[0].userId = (uint64_t{1} << 40) + 2;  // above 2^32, kept whole
  audio[1].userId = 5;
  LocalStreamStats video[1] = {};
  video[0].width = 640;
  MeetingMediaStats stats = {};
  stats.audioRtt = 30;
  stats.remoteAudio = audio;
  stats.remoteAudioCount = 2;
  stats.localVideo = video;
  stats.localVideoCount = 1;
  r.AddStats(9, stats);
  r.SendNow();
  r.Flush();

  auto docs = api_.Docs();
  ASSERT_EQ(docs.size(), 1u);
  const json& d = docs[0];
  EXPECT_EQ(d["mid"], "m-1");
  EXPECT_EQ(d["cid"], "77");
  ASSERT_EQ(d["metrics"].size(), 2u);
  const json& meeting = d["metrics"][0];
  EXPECT_EQ(meeting["type"], "meeting");
  EXPECT_EQ(meeting["userId"], "u1");
  EXPECT_EQ(meeting["joinDurationMs"], 1200);
  const json& st = d["metrics"][1];
  EXPECT_EQ(st["type"], "stats");
  EXPECT_EQ(st["tag"], 9);
  EXPECT_EQ(st["audioRtt"], 30);
  EXPECT_EQ(st["micOn"], true);
  ASSERT_EQ(st["remoteAudio"].size(), 2u);
  EXPECT_EQ(st["remoteAudio"][0]["uid"], std::to_string((uint64_t{1} << 40) + 2));
  EXPECT_EQ(st["remoteAudio"][0]["micOn"], true);
  EXPECT_EQ(st["remoteAudio"][1]["micOn"], false);
  EXPECT_EQ(st["video"][0]["width"], 640);
  EXPECT_TRUE(st["remoteShare"].empty());

  // Nothing pending: a second send hands over nothing.
  r.SendNow();
  r.Flush();
  EXPECT_EQ(api_.Docs().size(), 1u);
  EXPECT_FALSE(fs::exists(r.CacheFilePath()));
}

TEST_F(DataReporterTest, PendingRecordsSurviveRestartAndAreSentOnce) {
  {
    DataReporter r(&api_, dir_.string());
    r.Start("77", "m-1");
    r.AddMeetingRecord(Record("u1", 0));
    r.AddMeetingRecord(Record("u2", -3));
    r.Flush();
    EXPECT_TRUE(fs::exists(dir_ / DataReporter::kCacheFileName));
  }  // dropped without sending, as at a crash
  EXPECT_TRUE(api_.Docs().empty());

  DataReporter again(&api_, dir_.string());
  again.Start("88", "m-2");
  again.AddMeetingRecord(Record("u3", 0));
  again.Stop();  // sends what is pending
  again.SendNow();
  again.Flush();
  auto docs = api_.Docs();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["mid"], "m-1");
  EXPECT_EQ(docs[0]["cid"], "77");
  ASSERT_EQ(docs[0]["metrics"].size(), 2u);
  EXPECT_EQ(docs[0]["metrics"][1]["mediaJoinResult"], -3);
  EXPECT_EQ(docs[1]["mid"], "m-2");
  ASSERT_EQ(docs[1]["metrics"].size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / DataReporter::kCacheFileName));

  DataReporter third(&api_, dir_.string());
  third.SendNow();
  third.Flush();
  EXPECT_EQ(api_.Docs().size(), 2u);
}

// Records an earlier run left in the cache go out on the send timer, with no new record to arm it.
TEST_F(DataReporterTest, CachedRecordsGoOutOnTheTimerAlone) {
  std::ofstream(dir_ / DataReporter::kCacheFileName)
      << R"([{"mid":"m-0","cid":"66","metrics":[{"type":"meeting","userId":"u0"}]}])";
  DataReporter r(&api_, dir_.string(), 20);
  r.Start("88", "m-2");
  ASSERT_TRUE(api_.WaitForSent(1));
  r.Flush();
  auto docs = api_.Docs();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["mid"], "m-0");
  EXPECT_EQ(docs[0]["cid"], "66");
  ASSERT_EQ(docs[0]["metrics"].size(), 1u);
  EXPECT_EQ(docs[0]["metrics"][0]["userId"], "u0");
  EXPECT_FALSE(fs::exists(r.CacheFilePath()));
}

// Bytes this process has written so far (every file and stream).
uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// A record costs its own line in the cache, not a rewrite of everything pending: the bytes
// written for N records grow with N. A crash's cut last line loses that record only, and the
// records come back as the batches they were queued in.
TEST_F(DataReporterTest, EachRecordIsAppendedToTheCache) {
  constexpr int kRecords = 400;
  const fs::path cache = dir_ / DataReporter::kCacheFileName;
  uint64_t written = 0;
  {
    DataReporter r(&api_, dir_.string());
    r.Start("77", "m-1");
    r.Flush();
    const uint64_t before = BytesWritten();
    for (int i = 0; i < kRecords; ++i) {
      if (i == kRecords / 2) r.Start("78", "m-1");
      r.AddMeetingRecord(Record("u" + std::to_string(i), i));
    }
    r.Flush();
    written = BytesWritten() - before;
  }  // dropped without sending, as at a crash
  const uint64_t size = fs::file_size(cache);
  RecordProperty("cache_bytes", std::to_string(size));
  RecordProperty("bytes_written", std::to_string(written));
  EXPECT_GE(written, size);
  EXPECT_LT(written, 2 * size) << "the cache was written " << written << " bytes for a file of " << size;

  // A crash in the middle of the last append.
  fs::resize_file(cache, size - 20);
  DataReporter again(&api_, dir_.string());
  again.SendNow();
  again.Flush();
  auto docs = api_.Docs();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["cid"], "77");
  ASSERT_EQ(docs[0]["metrics"].size(), size_t{kRecords / 2});
  EXPECT_EQ(docs[0]["metrics"][0]["userId"], "u0");
  EXPECT_EQ(docs[1]["cid"], "78");
  ASSERT_EQ(docs[1]["metrics"].size(), size_t{kRecords / 2 - 1});
  EXPECT_EQ(docs[1]["metrics"].back()["userId"], "u" + std::to_string(kRecords - 2));
  EXPECT_FALSE(fs::exists(cache));
}

// Without a folder of the caller's the cache lives in the user's data folder, never in the
// program's (which an installed program cannot write and every user of the machine shares).
TEST_F(DataReporterTest, TheDefaultCacheIsInTheUsersDataFolder) {
  struct Env {
    const char* name;
    std::string old;
    bool had;
    Env(const char* n, const std::string& value) : name(n), had(std::getenv(n) != nullptr) {
      if (had) old = std::getenv(n);
      ::setenv(n, value.c_str(), 1);
    }
    ~Env() { had ? (void)::setenv(name, old.c_str(), 1) : (void)::unsetenv(name); }
  };
  const fs::path program = dir_ / "program";
  fs::create_directories(program);
  Env user("QEV_FOLDER_LOCAL_APPDATA", (dir_ / "user").string());
  Env module("QEV_MODULE_DIR", program.string());
  DataReporter r(&api_);
  EXPECT_EQ(fs::path(r.CacheFilePath()), dir_ / "user" / "qevHalvora" / "report" / DataReporter::kCacheFileName);
  r.Start("1", "m");
  r.AddMeetingRecord(Record("u", 0));
  r.Flush();
  EXPECT_TRUE(fs::exists(r.CacheFilePath()));
  EXPECT_TRUE(fs::is_empty(program));
}

TEST_F(DataReporterTest, UnreadableCacheIsIgnored) {
  // Whole file unreadable, or batches that this reporter never writes: those are dropped, the rest go.
  const std::string deep = R"([{"mid":"m-0","cid":"66","metrics":[)" + std::string(100000, '[') +
                           std::string(100000, ']') + "]}]";
  const struct {
    const char* name;
    std::string cache;
    size_t cachedBatches;
  } cases[] = {
      {"nested past any batch of ours", deep, 0},
      {"not json", "{not json", 0},
      {"not a list", R"({"mid":"m-0","cid":"66","metrics":[]})", 0},
      {"batches of another shape", R"([{"mid":5,"cid":"66","metrics":[{}]},{"mid":"m-0","cid":["x"],"metrics":[{}]},)"
                        R"({"mid":"m-0","cid":"66","metrics":{}},"x",{"mid":"m-0","cid":"66","metrics":[{"n":1,"remoteAudio":[{"uid":"5"}]}]}])",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(api_.mu);
      api_.sent.clear();
    }
    std::ofstream(dir_ / DataReporter::kCacheFileName) << c.cache;
    DataReporter r(&api_, dir_.string());
    r.Start("1", "m");
    r.AddMeetingRecord(Record("u", 0));
    r.SendNow();
    r.Flush();
    auto docs = api_.Docs();
    ASSERT_EQ(docs.size(), c.cachedBatches + 1);
    for (size_t i = 0; i < c.cachedBatches; ++i) {
      EXPECT_EQ(docs[i]["mid"], "m-0");
      EXPECT_EQ(docs[i]["metrics"], json::parse(R"([{"n":1,"remoteAudio":[{"uid":"5"}]}])"));
    }
    EXPECT_EQ(docs.back()["mid"], "m");
    EXPECT_EQ(docs.back()["metrics"].size(), 1u);
    EXPECT_FALSE(fs::exists(r.CacheFilePath()));
  }
}

TEST(StartSharingEventTest, SentOnlyWhileStatsLogIsOn) {
  trace_kit::testing::reset();
  ASSERT_EQ(TraceKit::Init("{}"), 0);
  EXPECT_FALSE(ReportStartSharing(false, true));
  EXPECT_TRUE(ReportStartSharing(true, true));
  EXPECT_TRUE(ReportStartSharing(true, false));
  auto events = trace_kit::testing::events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "start_sharing");
  EXPECT_EQ(events[0].node.intOf("sharing_type"), 0);
  EXPECT_EQ(events[1].node.intOf("sharing_type"), 1);
  TraceKit::Shutdown();
}

}  // namespace

namespace {

// The API object answers microphone states from its meeting window, which only the thread that
// owns it may read: the reporter asks them inside AddStats, never on its own loop.
struct ThreadRecordingApi : FakeApi {
  std::vector<std::thread::id> askedOn;  // guarded by mu
  bool IsSelfMicrophoneOn() override {
    std::lock_guard<std::mutex> lock(mu);
    askedOn.push_back(std::this_thread::get_id());
    return false;
  }
  bool IsUserMicrophoneOn(uint64_t) override {
    std::lock_guard<std::mutex> lock(mu);
    askedOn.push_back(std::this_thread::get_id());
    return true;
  }
};

TEST_F(DataReporterTest, MicrophoneStatesAreAskedOnTheCallersThread) {
  ThreadRecordingApi api;
  DataReporter r(&api, dir_.string());
  r.Start("5", "m-5");
  RemoteAudioStats audio[2] = {};
  audio[0].userId = 11;
  audio[1].userId = 12;
  MeetingMediaStats stats = {};
  stats.remoteAudio = audio;
  stats.remoteAudioCount = 2;
  r.AddStats(1, stats);
  r.SendNow();
  r.Flush();
  {
    std::lock_guard<std::mutex> lock(api.mu);
    ASSERT_EQ(api.askedOn.size(), 3u);
    for (const auto& id : api.askedOn) EXPECT_EQ(id, std::this_thread::get_id());
  }
  const auto docs = api.Docs();
  ASSERT_EQ(docs.size(), 1u);
  const auto& st = docs[0]["metrics"][0];
  EXPECT_EQ(st["micOn"], false);
  EXPECT_EQ(st["remoteAudio"][0]["micOn"], true);
  EXPECT_EQ(st["remoteAudio"][1]["uid"], "12");
}

}  // namespace
