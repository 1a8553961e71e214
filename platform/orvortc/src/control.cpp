// Test control of the simulation.
#include "sim_engine.h"

namespace orvortc::sim {
void clearJournalForReset();
}

namespace orvortc::simimpl {

World& world() {
  static World* w = [] {
    auto* created = new World;  // lives until exit: engine threads may still look at it
    resetDevicesLocked(*created);
    return created;
  }();
  return *w;
}

void resetDevicesLocked(World& w) {
  w.mics = {{"Microphone (Sim Audio)", "sim-mic-1"}, {"Headset Microphone (Sim Audio)", "sim-mic-2"}};
  w.speakers = {{"Speakers (Sim Audio)", "sim-spk-1"}, {"Headset (Sim Audio)", "sim-spk-2"}};
  w.cameras = {{"Sim Camera", "sim-cam-1"}, {"Sim Camera 2", "sim-cam-2"}};
  w.defaultMic = "sim-mic-1";
  w.defaultSpeaker = "sim-spk-1";
  w.sources.displays = {{1001, "Display 1"}, {1002, "Display 2"}};
  w.sources.applications = {{4242, "Notes"}};
  w.sources.windows = {{2001, "Notes - untitled"}, {2002, "Terminal"}};
}

namespace {

SimEngine* engineLocked(int engineId) {
  auto it = world().engines.find(engineId);
  return it == world().engines.end() ? nullptr : it->second;
}

Room* findRoomLocked(std::string_view meetingId) {
  auto it = world().rooms.find(meetingId);
  return it == world().rooms.end() ? nullptr : &it->second;
}

void postAll(const std::function<void(IRtcEngineEventHandler&)>& ev) {
  for (auto& [id, e] : world().engines)
    if (e->initialized) e->postEvent(ev);
}

}  // namespace
}  // namespace orvortc::simimpl

namespace orvortc::sim {

using namespace simimpl;

void configure(const Settings& s) {
  std::lock_guard lock(world().mu);
  world().settings = s;
}

Settings settings() {
  std::lock_guard lock(world().mu);
  return world().settings;
}

void reset() {
  {
    std::lock_guard lock(world().mu);
    auto& w = world();
    w.settings = Settings{};
    w.refusedTokens.clear();
    w.occupiedCameras.clear();
    w.surfaces.clear();
    w.surfaceFrames.clear();
    resetDevicesLocked(w);
  }
  clearJournalForReset();
}

int lastEngineId() {
  std::lock_guard lock(world().mu);
  return world().nextEngineId - 1;
}

std::vector<uint8_t> optionValue(int engineId, int optionId) {
  std::lock_guard lock(world().mu);
  SimEngine* e = engineLocked(engineId);
  if (!e) return {};
  auto it = e->options.find(optionId);
  return it == e->options.end() ? std::vector<uint8_t>{} : it->second;
}

void refuseToken(const std::string& token, int reason) {
  std::lock_guard lock(world().mu);
  world().refusedTokens[token] = reason;
}

void kick(std::string_view meetingId, uint64_t userId, int reason) {
  std::lock_guard lock(world().mu);
  if (Room* r = findRoomLocked(meetingId))
    if (auto it = r->members.find(userId); it != r->members.end()) it->second.engine->forceOutLocked(reason, true);
}

void closeRoom(std::string_view meetingId, int reason) {
  std::lock_guard lock(world().mu);
  Room* r = findRoomLocked(meetingId);
  if (!r) return;
  std::vector<SimEngine*> members;
  for (auto& [id, m] : r->members) members.push_back(m.engine);
  for (SimEngine* e : members) e->forceOutLocked(reason, false);  // the last one erases the room
}

void lockRoom(std::string_view meetingId, bool locked) {
  std::lock_guard lock(world().mu);
  Room* r = findRoomLocked(meetingId);
  if (!r) return;
  r->locked = locked;
  for (auto& [id, m] : r->members)
    m.engine->postEvent([locked](IRtcEngineEventHandler& h) { h.onLockStatusChanged(locked); });
}

void failNextPublish(int engineId, int reason) {
  std::lock_guard lock(world().mu);
  if (SimEngine* e = engineLocked(engineId)) e->publishFailure = reason;
}

void networkLoss(int engineId) {
  std::lock_guard lock(world().mu);
  if (SimEngine* e = engineLocked(engineId); e && e->channel == Channel::Joined) {
    e->lost = true;
    e->postEvent([](IRtcEngineEventHandler& h) { h.onConnectionStateChanged(kRtcReconnecting); });
  }
}

void networkRecover(int engineId) {
  std::lock_guard lock(world().mu);
  if (SimEngine* e = engineLocked(engineId); e && e->lost) {
    e->lost = false;
    e->postEvent([](IRtcEngineEventHandler& h) { h.onConnectionStateChanged(kRtcReconnected); });
  }
}

void setSpeaking(std::string_view meetingId, uint64_t userId, int level) {
  std::lock_guard lock(world().mu);
  if (Room* r = findRoomLocked(meetingId))
    if (auto it = r->members.find(userId); it != r->members.end()) it->second.level = std::max(0, level);
}

void cameraOccupied(const std::string& deviceId, bool occupied) {
  std::lock_guard lock(world().mu);
  if (occupied)
    world().occupiedCameras.insert(deviceId);
  else
    world().occupiedCameras.erase(deviceId);
  for (auto& [id, e] : world().engines) {
    for (auto& [key, s] : e->localStreams) {
      if (!s.started || s.device != deviceId || s.suspended == occupied) continue;
      s.suspended = occupied;
      const int streamKey = key;
      e->postEvent([streamKey, deviceId, occupied](IRtcEngineEventHandler& h) {
        h.onVideoCaptureStateChanged(streamKey, deviceId.c_str(), occupied ? 2 : 1);
      });
      UserVideoState st{e->uid, key, occupied ? 1 : 0, 0, 0};
      e->notifyRoomLocked([st](IRtcEngineEventHandler& h) { h.onUserVideoState(&st, 1); });
    }
  }
}

void pushMediaStats(int engineId, const MeetingMediaStats& stats) {
  struct Copy {
    MeetingMediaStats stats;
    std::vector<LocalStreamStats> localVideo;
    std::vector<RemoteAudioStats> remoteAudio;
    std::vector<RemoteVideoStats> remoteVideo, remoteShare;
    std::vector<Stats16> fourth;
  };
  auto c = std::make_shared<Copy>();
  c->stats = stats;
  auto take = [](auto* p, int32_t n, auto& into) {
    if (p && n > 0) into.assign(p, p + n);
  };
  take(stats.localVideo, stats.localVideoCount, c->localVideo);
  take(stats.remoteAudio, stats.remoteAudioCount, c->remoteAudio);
  take(stats.remoteVideo, stats.remoteVideoCount, c->remoteVideo);
  take(stats.remoteShare, stats.remoteShareCount, c->remoteShare);
  take(stats.fourth, stats.fourthCount, c->fourth);
  c->stats.localVideo = c->localVideo.data();
  c->stats.localVideoCount = static_cast<int32_t>(c->localVideo.size());
  c->stats.remoteAudio = c->remoteAudio.data();
  c->stats.remoteAudioCount = static_cast<int32_t>(c->remoteAudio.size());
  c->stats.remoteVideo = c->remoteVideo.data();
  c->stats.remoteVideoCount = static_cast<int32_t>(c->remoteVideo.size());
  c->stats.remoteShare = c->remoteShare.data();
  c->stats.remoteShareCount = static_cast<int32_t>(c->remoteShare.size());
  c->stats.fourth = c->fourth.data();
  c->stats.fourthCount = static_cast<int32_t>(c->fourth.size());
  post(engineId, [c](IRtcEngineEventHandler& h) { h.onMediaStats(&c->stats); });
}

void post(int engineId, std::function<void(IRtcEngineEventHandler&)> event) {
  std::lock_guard lock(world().mu);
  if (SimEngine* e = engineLocked(engineId)) e->postEvent(std::move(event));
}

void plugAudioDevice(int type, const Device& device, bool added) {
  std::lock_guard lock(world().mu);
  auto& list = type == 1 ? world().mics : world().speakers;
  std::erase_if(list, [&](const Device& d) { return d.id == device.id; });
  if (added) list.push_back(device);
  const std::string id = device.id;
  postAll([id, type, added](IRtcEngineEventHandler& h) { h.onAudioDeviceStateChanged(id.c_str(), type, added ? 0 : 1); });
}

void setDefaultAudioDevice(int type, const std::string& id) {
  std::lock_guard lock(world().mu);
  (type == 1 ? world().defaultMic : world().defaultSpeaker) = id;
  postAll([id, type](IRtcEngineEventHandler& h) { h.onAudioDefaultDeviceChanged(id.c_str(), type); });
}

void plugCamera(const Device& device, bool added) {
  std::lock_guard lock(world().mu);
  auto& list = world().cameras;
  std::erase_if(list, [&](const Device& d) { return d.id == device.id; });
  if (added) list.push_back(device);
  const std::string id = device.id;
  postAll([id, added](IRtcEngineEventHandler& h) { h.onVideoDeviceStateChanged(id.c_str(), 1, added ? 0 : 1); });
}

std::vector<Device> audioDevices(int type) {
  std::lock_guard lock(world().mu);
  return type == 1 ? world().mics : world().speakers;
}

std::vector<Device> cameras() {
  std::lock_guard lock(world().mu);
  return world().cameras;
}

void setScreenSources(const ScreenSources& sources) {
  std::lock_guard lock(world().mu);
  world().sources = sources;
}

std::vector<MemberInfo> members(std::string_view meetingId) {
  std::lock_guard lock(world().mu);
  std::vector<MemberInfo> out;
  Room* r = findRoomLocked(meetingId);
  if (!r) return out;
  for (auto& [id, m] : r->members) {
    MemberInfo info;
    info.userId = id;
    info.name = m.name;
    info.audioOn = m.engine->audioOn;
    info.audioMuted = m.engine->audioMuted;
    for (auto& [key, s] : m.engine->localStreams)
      if (s.started && !s.suspended) info.videoStreams.push_back(key);
    info.shareState = m.engine->shareState;
    info.topics.assign(m.engine->topics.begin(), m.engine->topics.end());
    out.push_back(std::move(info));
  }
  return out;
}

bool roomLocked(std::string_view meetingId) {
  std::lock_guard lock(world().mu);
  Room* r = findRoomLocked(meetingId);
  return r && r->locked;
}

bool windowSurface(intptr_t window, WindowSurface* out) {
  std::lock_guard lock(world().mu);
  auto it = world().surfaces.find(window);
  if (it == world().surfaces.end()) return false;
  if (out) *out = it->second;
  return true;
}

}  // namespace orvortc::sim
