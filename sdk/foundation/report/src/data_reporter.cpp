#include "qevsdk/data_reporter.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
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

  void LoadCache() {
    std::ifstream in(cachePath, std::ios::binary);
    if (!in) return;
    // Copying and writing a value recurse once per level: a file nested far past any batch of ours
    // would overflow the loop's stack, so it is refused whole.
    bool tooDeep = false;
    const json doc = json::parse(
        in,
        [&tooDeep](int depth, json::parse_event_t, json&) {
          tooDeep = tooDeep || depth > kMaxCacheDepth;
          return !tooDeep;
        },
        false);
    if (tooDeep || !doc.is_array()) {
      LOGW << "cache unreadable path=" << cachePath;
      return;
    }
    for (const auto& b : doc) {
      if (!b.is_object() || !b.contains("metrics") || !b["metrics"].is_array()) continue;
      // Ids that are not texts would throw on the loop and end the process: not a batch of ours.
      const auto mid = b.find("mid"), cid = b.find("cid");
      if ((mid != b.end() && !mid->is_string()) || (cid != b.end() && !cid->is_string())) continue;
      pending.push_back({b.value("mid", ""), b.value("cid", ""), b["metrics"]});
    }
    // An earlier run's records wait for the timer like new ones, not for the next record.
    if (!pending.empty()) ArmTimer();
  }

  void SaveCache() {
    std::error_code ec;
    if (pending.empty()) {
      fs::remove(cachePath, ec);
      return;
    }
    json doc = json::array();
    for (const auto& b : pending) doc.push_back({{"mid", b.mid}, {"cid", b.cid}, {"metrics", b.metrics}});
    const std::string tmp = cachePath + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << doc.dump();
      if (!out.flush()) {
        LOGE << "cache write failed path=" << tmp;
        return;
      }
    }
    fs::rename(tmp, cachePath, ec);
    if (ec) LOGE << "cache rename failed path=" << cachePath << " error=" << ec.message();
  }

  void Queue(json record) {
    if (pending.empty() || pending.back().mid != meetingId || pending.back().cid != session) {
      pending.push_back({meetingId, session, json::array()});
    }
    pending.back().metrics.push_back(std::move(record));
    SaveCache();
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
    SaveCache();
  }
};

DataReporter::DataReporter(IDataReporterApi* api, std::string cacheFolder, int sendIntervalMs)
    : impl_(std::make_shared<Impl>()),
      loop_(comm::EventLoop::Create("datareporter_event_loop", 1)) {
  impl_->api = api;
  impl_->sendIntervalMs = sendIntervalMs;
  impl_->loop = loop_;
  impl_->self = impl_;
  if (cacheFolder.empty()) cacheFolder = GetModuleDirectory(false);
  impl_->cachePath = (fs::path(cacheFolder) / kCacheFileName).string();
  loop_->Post([impl = impl_] { impl->LoadCache(); });
}

DataReporter::~DataReporter() { loop_->Release(); }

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
