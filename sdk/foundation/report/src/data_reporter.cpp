#include "qevsdk/data_reporter.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <tracekit/trace_kit.h>

#include "qevsdk/event_loop.h"
#include "qevsdk/helpers.h"
#include "qevsdk/sdk_log.h"

namespace fs = std::filesystem;
using namespace orvortc;
using nlohmann::json;

namespace {

// Batches nest six levels deep (list, batch, metrics, record, remote list, entry).
constexpr int kMaxCacheDepth = 32;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

json StreamJson(const LocalStreamStats& s) {
  return {{"bitrate", s.sendBitrate}, {"loss", s.lossRatio}, {"rtt", s.rtt},
          {"width", s.width},         {"height", s.height},  {"fps", s.frameRate}};
}

json RemoteVideoJson(const RemoteVideoStats& s) {
  // User ids as text: the pages' numbers lose precision above 2^53.
  return {{"uid", std::to_string(s.userId)}, {"bitrate", s.recvBitrate}, {"loss", s.lossRatio},
          {"width", s.width},                {"height", s.height},       {"fps", s.frameRate}};
}

}  // namespace

struct DataReporter::Impl {
  struct Batch {
    std::string mid, cid;
    json metrics = json::array();
  };

  IDataReporterApi* api = nullptr;
  std::string cachePath;
  int sendIntervalMs = DataReporter::kSendIntervalMs;
  std::weak_ptr<comm::EventLoop> loop;
  std::weak_ptr<Impl> self;
  // Loop thread only from here on.
  std::string session, meetingId;
  bool reporting = false;
  bool timerArmed = false;
  std::vector<Batch> pending;

  bool cacheWriteFailed = false;  // logged once until a write succeeds again

  // One batch of the cache: an object {"mid", "cid", "metrics": [...]} with text ids and at least
  // one record.
  static bool ReadBatch(const json& b, Batch& out) {
    if (!b.is_object() || !b.contains("metrics") || !b["metrics"].is_array() || b["metrics"].empty()) return false;
    // Ids that are not texts would throw on the loop and end the process: not a batch of ours.
    const auto mid = b.find("mid"), cid = b.find("cid");
    if ((mid != b.end() && !mid->is_string()) || (cid != b.end() && !cid->is_string())) return false;
    out = {b.value("mid", ""), b.value("cid", ""), b["metrics"]};
    return true;
  }

  // Copying and writing a value recurse once per level: a text nested far past any batch of ours
  // would overflow the loop's stack, so it is refused whole.
  static json ParseBounded(const std::string& text) {
    bool tooDeep = false;
    json doc = json::parse(
        text,
        [&tooDeep](int depth, json::parse_event_t, json&) {
          tooDeep = tooDeep || depth > kMaxCacheDepth;
          return !tooDeep;
        },
        false);
    return tooDeep ? json(json::value_t::discarded) : doc;
  }

  void AddLoaded(Batch b) {
    if (!pending.empty() && pending.back().mid == b.mid && pending.back().cid == b.cid) {
      for (auto& r : b.metrics) pending.back().metrics.push_back(std::move(r));
    } else {
      pending.push_back(std::move(b));
    }
  }

  // The cache holds one batch per line, a record appended as it is queued; an earlier version's
  // file is one list of batches. A line cut by a crash is dropped, the others are read.
  void LoadCache() {
    std::ifstream in(cachePath, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    bool unreadable = false;
    if (first != std::string::npos && text[first] == '[') {
      const json doc = ParseBounded(text);
      unreadable = !doc.is_array();
      for (const auto& b : doc.is_array() ? doc : json::array()) {
        Batch batch;
        if (ReadBatch(b, batch)) AddLoaded(std::move(batch));
      }
    } else {
      std::size_t at = 0;
      while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        Batch batch;
        if (ReadBatch(ParseBounded(line), batch)) AddLoaded(std::move(batch));
      }
    }
    if (unreadable) LOGW << "cache unreadable path=" << cachePath;
    // Written again once in lines, so that later records can be appended to it.
    RewriteCache();
    // An earlier run's records wait for the timer like new ones, not for the next record.
    if (!pending.empty()) ArmTimer();
  }

  void RewriteCache() {
    std::error_code ec;
    if (pending.empty()) {
      fs::remove(cachePath, ec);
      return;
    }
    std::string text;
    for (const auto& b : pending) text += json{{"mid", b.mid}, {"cid", b.cid}, {"metrics", b.metrics}}.dump() + "\n";
    const std::string tmp = cachePath + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) {
        CacheWriteFailed(tmp);
        return;
      }
    }
    fs::rename(tmp, cachePath, ec);
    if (ec) LOGE << "cache rename failed path=" << cachePath << " error=" << ec.message();
  }

  // A record costs one line at the end of the cache, whatever is pending before it.
  void AppendCache(const Batch& batch, const json& record) {
    std::ofstream out(cachePath, std::ios::binary | std::ios::app);
    out << json{{"mid", batch.mid}, {"cid", batch.cid}, {"metrics", json::array({record})}}.dump() << '\n';
    if (!out.flush()) {
      CacheWriteFailed(cachePath);
      return;
    }
    cacheWriteFailed = false;
  }

  void CacheWriteFailed(const std::string& path) {
    if (!cacheWriteFailed) LOGE << "cache write failed path=" << path;
    cacheWriteFailed = true;
  }

  void Queue(json record) {
    if (pending.empty() || pending.back().mid != meetingId || pending.back().cid != session) {
      pending.push_back({meetingId, session, json::array()});
    }
    AppendCache(pending.back(), record);
    pending.back().metrics.push_back(std::move(record));
    ArmTimer();
  }

  void ArmTimer() {
    if (timerArmed) return;
    auto l = loop.lock();
    if (!l) return;
    timerArmed = true;
    l->PostDelayed(
        [weak = self] {
          if (auto i = weak.lock()) {
            i->timerArmed = false;
            i->Send();
          }
        },
        sendIntervalMs);
  }

  void Send() {
    for (const auto& b : pending) {
      json doc = {{"mid", b.mid}, {"cid", b.cid}, {"metrics", b.metrics}};
      api->NotifyHost(doc.dump());
    }
    pending.clear();
    std::error_code ec;
    fs::remove(cachePath, ec);
  }
};

DataReporter::DataReporter(IDataReporterApi* api, std::string cacheFolder, int sendIntervalMs)
    : impl_(std::make_shared<Impl>()),
      loop_(comm::EventLoop::Create("datareporter_event_loop", 1)) {
  impl_->api = api;
  impl_->sendIntervalMs = sendIntervalMs;
  impl_->loop = loop_;
  impl_->self = impl_;
  if (cacheFolder.empty()) cacheFolder = UserCacheFolder();
  impl_->cachePath = (fs::path(cacheFolder) / kCacheFileName).string();
  loop_->Post([impl = impl_] { impl->LoadCache(); });
}

DataReporter::~DataReporter() { loop_->Release(); }

std::string DataReporter::UserCacheFolder() {
  // The user's own data folder: a program folder may not be writable, and is shared by every user
  // of the machine.
  char base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base)) || !base[0]) {
    LOGE << "no user data folder for the metrics cache";
    return GetModuleDirectory(false);
  }
  const fs::path folder = fs::path(base) / "qevHalvora" / "report";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) LOGE << "cache folder not made path=" << folder.string() << " error=" << ec.message();
  return folder.string();
}

std::string DataReporter::CacheFilePath() const { return impl_->cachePath; }

void DataReporter::Start(const std::string& session, const std::string& meetingId) {
  loop_->Post([impl = impl_, session, meetingId] {
    if (impl->reporting && impl->session == session) return;
    LOGI << "start reporting session=" << session << " meeting=" << meetingId;
    impl->session = session;
    impl->meetingId = meetingId;
    impl->reporting = true;
  });
}

void DataReporter::Stop() {
  loop_->Post([impl = impl_] {
    impl->Send();
    impl->reporting = false;
    impl->session.clear();
    impl->meetingId.clear();
  });
}

void DataReporter::AddMeetingRecord(std::shared_ptr<MeetingMetrics> record) {
  if (!record) return;
  loop_->Post([impl = impl_, record] {
    const MeetingMetrics& m = *record;
    impl->Queue({{"type", "meeting"},
                 {"time", NowMs()},
                 {"session", m.session},
                 {"meetingId", m.meetingId},
                 {"userId", m.userId},
                 {"joinDurationMs", m.joinDurationMs},
                 {"mediaJoinDurationMs", m.mediaJoinDurationMs},
                 {"mediaJoinResult", m.mediaJoinResult},
                 {"connectElapsedMs", m.connectElapsedMs},
                 {"connectState", m.connectState},
                 {"message", m.message}});
  });
}

void DataReporter::AddStats(int tag, const MeetingMediaStats& stats) {
  // The lists live only during the engine's call: format here, queue the result.
  json rec = {{"type", "stats"},
              {"tag", tag},
              {"time", NowMs()},
              {"audioSendBitrate", stats.audioSendBitrate},
              {"audioLoss", stats.audioLossRatio},
              {"audioRtt", stats.audioRtt},
              {"cpuLoad", stats.cpuLoad},
              {"memoryLoad", stats.memoryLoad},
              {"share", StreamJson(stats.localShare)}};
  json video = json::array();
  for (int i = 0; stats.localVideo && i < stats.localVideoCount; ++i)
    video.push_back(StreamJson(stats.localVideo[i]));
  rec["video"] = std::move(video);
  // Microphone states here too: the API object answers them from the meeting window, which only
  // its own (the caller's) thread may read.
  rec["micOn"] = impl_->api->IsSelfMicrophoneOn();
  json audio = json::array();
  for (int i = 0; stats.remoteAudio && i < stats.remoteAudioCount; ++i) {
    const RemoteAudioStats& a = stats.remoteAudio[i];
    audio.push_back({{"uid", std::to_string(a.userId)},
                     {"bitrate", a.recvBitrate},
                     {"loss", a.lossRatio},
                     {"rtt", a.rtt},
                     {"micOn", impl_->api->IsUserMicrophoneOn(a.userId)}});
  }
  rec["remoteAudio"] = std::move(audio);
  json rv = json::array(), rs = json::array();
  for (int i = 0; stats.remoteVideo && i < stats.remoteVideoCount; ++i)
    rv.push_back(RemoteVideoJson(stats.remoteVideo[i]));
  for (int i = 0; stats.remoteShare && i < stats.remoteShareCount; ++i)
    rs.push_back(RemoteVideoJson(stats.remoteShare[i]));
  rec["remoteVideo"] = std::move(rv);
  rec["remoteShare"] = std::move(rs);
  loop_->Post([impl = impl_, rec = std::move(rec)]() mutable { impl->Queue(std::move(rec)); });
}

void DataReporter::SendNow() {
  loop_->Post([impl = impl_] { impl->Send(); });
}

void DataReporter::Flush() {
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  loop_->Post([done] { done->set_value(); });
  fut.wait();
}

bool ReportStartSharing(bool statsLogOn, bool screen) {
  if (!statsLogOn) return false;
  trace_kit::utils::ObjectNode node;
  node.SetInt32("sharing_type", screen ? 0 : 1);
  return TraceKit::AddEvent("start_sharing", node) == 0;
}
