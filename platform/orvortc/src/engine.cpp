#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "sim_engine.h"

namespace orvortc {

RtcEngine* RtcEngine::create() { return new (std::nothrow) simimpl::SimEngine(); }

}  // namespace orvortc

namespace orvortc::simimpl {
namespace {

std::string kv(std::initializer_list<std::pair<const char*, std::string>> items) {
  std::string out;
  for (const auto& [k, v] : items) {
    if (!out.empty()) out += ", ";
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

std::string str(int64_t v) { return std::to_string(v); }
std::string ustr(uint64_t v) { return std::to_string(v); }

bool empty(const char* s) { return !s || !*s; }

void copyId(char buf[kDeviceIdSize], const std::string& s) {
  if (!buf) return;
  const size_t n = std::min(s.size(), static_cast<size_t>(kDeviceIdSize - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

bool inRoom(Channel c) { return c == Channel::Joined; }

// The engine whose capture tick runs on this thread (processors run there), else null.
thread_local const SimEngine* tlCapturing = nullptr;

struct CapturingScope {
  explicit CapturingScope(const SimEngine* engine) { tlCapturing = engine; }
  ~CapturingScope() { tlCapturing = nullptr; }
  CapturingScope(const CapturingScope&) = delete;
  CapturingScope& operator=(const CapturingScope&) = delete;
};

}  // namespace

SimEngine::SimEngine() : id([] {
  std::lock_guard lock(world().mu);
  return world().nextEngineId++;
}()) {
  {
    std::lock_guard lock(world().mu);
    auto& w = world();
    w.engines[id] = this;
    if (!w.mics.empty()) audioDevices.mic = w.defaultMic;
    if (!w.speakers.empty()) audioDevices.speaker = w.defaultSpeaker;
    localStreams[0] = LocalStream{};
  }
  recordCall(id, "create");
  loop.start();
  render.start([this](const RenderJob& job) { deliver(job); });
  capture.start([this] { captureTick(); });
}

bool SimEngine::programmed(std::string_view op, int* result) { return takeProgrammed(id, op, result); }

void SimEngine::postEvent(std::function<void(IRtcEngineEventHandler&)> ev, int delayMs) {
  loop.postEvent(std::move(ev), &handler_, delayMs);
}

Room* SimEngine::roomLocked() {
  auto it = world().rooms.find(room);
  return it == world().rooms.end() ? nullptr : &it->second;
}

void SimEngine::notifyRoomLocked(const std::function<void(IRtcEngineEventHandler&)>& ev) {
  if (!inRoom(channel)) return;
  if (Room* r = roomLocked())
    for (auto& [memberId, m] : r->members)
      if (m.engine != this) m.engine->postEvent(ev);
}

bool SimEngine::knownCamera(const std::string& deviceId) {
  const auto& cams = world().cameras;
  return std::any_of(cams.begin(), cams.end(), [&](const sim::Device& d) { return d.id == deviceId; });
}

int SimEngine::initialize(const RtcEngineConfig& config) {
  int r;
  if (programmed("initialize", &r)) return r;
  recordCall(id, "initialize",
             kv({{"appId", config.appId},
                 {"serverUrl", config.serverUrl},
                 {"settings", str(config.settingA) + "," + str(config.settingB) + "," + str(config.settingC)},
                 {"proxyType", config.proxyType},
                 {"proxyHost", config.proxyHost},
                 {"proxyPort", str(config.proxyPort)},
                 {"proxyUser", config.proxyUser},
                 {"proxyPassword", config.proxyPassword.empty() ? "" : "<set>"}}));
  if (config.appId.empty() || !config.handler) return kRtcInvalidArgument;
  {
    std::lock_guard lock(world().mu);
    initialized = true;
  }
  handler_.store(config.handler);
  setLogFolderActive();
  return kRtcOk;
}

int SimEngine::setParameters(const char* json) {
  int r;
  if (programmed("setParameters", &r)) return r;
  recordCall(id, "setParameters", safeText(json));
  return empty(json) ? kRtcInvalidArgument : kRtcOk;
}

void SimEngine::release() {
  recordCall(id, "release");
  {
    std::lock_guard lock(world().mu);
    if (channel != Channel::None) dropChannelLocked();
    world().engines.erase(id);
    released = true;
  }
  // The capture hosts feed the render thread too: they end first.
  stopLeftHosts();
  // Capture first (it feeds the render thread), then render, then events: nothing follows.
  capture.stop();
  render.stop();
  loop.stop();
  if (dump_) std::fclose(dump_);
  delete this;
}

int SimEngine::joinChannel(const char* token, const char* channelId, uint64_t userId, int joinMode,
                           const RtcJoinConfig& config) {
  int r;
  if (programmed("joinChannel", &r)) return r;
  recordCall(id, "joinChannel",
             kv({{"channelId", safeText(channelId)},
                 {"userId", ustr(userId)},
                 {"joinMode", str(joinMode)},
                 {"joinFlag", str(config.joinFlag)},
                 {"userName", config.userName},
                 {"trailing", str(config.trailingSetting)}}));
  int refusal = 0;
  uint64_t gen;
  int delay;
  {
    std::lock_guard lock(world().mu);
    if (!initialized) return kRtcNotInitialized;
    if (empty(token) || empty(channelId)) return kRtcInvalidArgument;
    if (channel != Channel::None) return kRtcFailed;
    if (auto it = world().refusedTokens.find(token); it != world().refusedTokens.end()) refusal = it->second;
    channel = Channel::Joining;
    gen = ++generation;
    room = channelId;
    uid = userId;
    name = config.userName;
    delay = world().settings.joinDelayMs;
  }
  postEvent([](IRtcEngineEventHandler& h) { h.onConnectionStateChanged(kRtcConnecting); });
  loop.post([this, gen, refusal] { acceptJoin(gen, refusal); }, delay);
  return kRtcOk;
}

void SimEngine::acceptJoin(uint64_t gen, int refusal) {
  std::vector<std::pair<uint64_t, std::string>> present;
  std::vector<UserVideoState> videoStates;
  std::vector<UserSharingState> shareStates;
  bool locked = false;
  {
    std::lock_guard lock(world().mu);
    if (generation != gen || channel != Channel::Joining) return;
    Room& r = world().rooms[room];
    if (refusal == 0 && r.members.count(uid)) refusal = kRtcFailed;  // the id is already present
    if (refusal != 0) {
      channel = Channel::None;
      ++generation;
      if (r.members.empty()) world().rooms.erase(room);
    } else {
      channel = Channel::Joined;
      locked = r.locked;
      for (auto& [memberId, m] : r.members) {
        present.emplace_back(memberId, m.engine->name);
        for (auto& [key, s] : m.engine->localStreams)
          if (s.started && !s.suspended) videoStates.push_back({memberId, key, 0, 0, 0});
        if (m.engine->shareState >= 0)
          shareStates.push_back({memberId, m.engine->shareState, 0});
      }
      r.members[uid] = Member{this, name, 0};
      std::vector<UserVideoState> mine;
      for (auto& [key, s] : localStreams)
        if (s.started && !s.suspended) mine.push_back({uid, key, 0, 0, 0});
      const uint64_t me = uid;
      const std::string myName = name;
      notifyRoomLocked([me, myName, mine](IRtcEngineEventHandler& h) {
        h.onRemoteUserJoined(me, myName.c_str());
        if (!mine.empty()) h.onUserVideoState(mine.data(), static_cast<int>(mine.size()));
      });
      // The room's whiteboard tells every member's board who is present.
      for (auto& [memberId, m] : r.members) {
        if (m.engine == this) continue;
        m.engine->whiteboard.emit([me, myName](RtcWhiteboard::Callback& cb) { cb.onUserJoined(me, myName.c_str()); });
        const std::string otherName = m.engine->name;
        const uint64_t other = memberId;
        whiteboard.emit([other, otherName](RtcWhiteboard::Callback& cb) { cb.onUserJoined(other, otherName.c_str()); });
      }
      const int speakerEvery = std::max(10, world().settings.speakerIntervalMs);
      const int statsEvery = std::max(10, world().settings.statsIntervalMs);
      loop.post([this, gen] { speakerTick(gen); }, speakerEvery);
      loop.post([this, gen] { statsTick(gen); }, statsEvery);
    }
  }
  auto* h = handler_.load();
  if (!h) return;
  if (refusal != 0) {
    h->onChannelFailed(refusal);
    return;
  }
  h->onConnectionStateChanged(kRtcConnected);
  if (locked) h->onLockStatusChanged(true);
  for (const auto& [memberId, memberName] : present) h->onRemoteUserJoined(memberId, memberName.c_str());
  if (!videoStates.empty()) h->onUserVideoState(videoStates.data(), static_cast<int>(videoStates.size()));
  if (!shareStates.empty()) h->onUserSharingState(shareStates.data(), static_cast<int>(shareStates.size()));
}

void SimEngine::leaveRoomLocked() {
  Room* r = roomLocked();
  if (!r) return;
  std::vector<UserVideoState> stopped;
  for (auto& [key, s] : localStreams)
    if (s.started && !s.suspended) stopped.push_back({uid, key, 1, 0, 0});
  const bool sharing = shareState >= 0;
  const uint64_t me = uid;
  notifyRoomLocked([me, stopped, sharing](IRtcEngineEventHandler& h) {
    if (!stopped.empty()) h.onUserVideoState(stopped.data(), static_cast<int>(stopped.size()));
    if (sharing) {
      UserSharingState s{me, 4, 0};
      h.onUserSharingState(&s, 1);
    }
    h.onRemoteUserLeft(me);
  });
  r->members.erase(uid);
  if (r->members.empty()) world().rooms.erase(room);
}

// Leaves the channel's state behind; returns the render targets whose queued frames must go.
std::vector<void*> SimEngine::dropChannelLocked() {
  if (channel == Channel::Joined) leaveRoomLocked();
  channel = Channel::None;
  ++generation;
  std::vector<void*> targets;
  for (auto& [key, s] : subs) targets.push_back(s.target);
  subs.clear();
  for (auto& [key, s] : localStreams) s.started = false;
  if (shareSink) targets.push_back(shareSink);
  shareSink = nullptr;
  shareState = -1;
  if (std::exchange(shareCaptured, false)) hostsLeft = true;
  soundCardShare = false;
  lost = false;
  lastSpeakers.clear();
  return targets;
}

void SimEngine::forceOutLocked(int reason, bool failed) {
  // Queued frames stay (purging waits for a delivery, which may need this lock): the caller
  // still owns its sinks and will unsubscribe, stop or destroy, and those purge them.
  for (auto& [key, s] : subs) endedSubs[key] = s.target;
  if (shareSink) endedShareSink = shareSink;
  dropChannelLocked();
  postEvent([reason, failed](IRtcEngineEventHandler& h) {
    if (failed)
      h.onChannelFailed(reason);
    else
      h.onLeaveChannel(reason);
  });
}

int SimEngine::leaveChannel() {
  int r;
  if (programmed("leaveChannel", &r)) return r;
  recordCall(id, "leaveChannel");
  std::vector<void*> targets;
  {
    std::lock_guard lock(world().mu);
    if (channel == Channel::None) return kRtcNotJoined;
    targets = dropChannelLocked();
  }
  stopLeftHosts();
  for (void* t : targets) render.purge(t);
  postEvent([](IRtcEngineEventHandler& h) { h.onLeaveChannel(0); });
  return kRtcOk;
}

int SimEngine::setLock(bool locked) {
  const char* op = locked ? "lockChannel" : "unlockChannel";
  int r;
  if (programmed(op, &r)) return r;
  recordCall(id, op);
  std::lock_guard lock(world().mu);
  if (!inRoom(channel)) return kRtcNotJoined;
  Room* room = roomLocked();
  room->locked = locked;
  for (auto& [memberId, m] : room->members)
    m.engine->postEvent([locked](IRtcEngineEventHandler& h) { h.onLockStatusChanged(locked); });
  return kRtcOk;
}

int SimEngine::updateUserName(const char* newName) {
  int r;
  if (programmed("updateUserName", &r)) return r;
  recordCall(id, "updateUserName", safeText(newName));
  if (!newName) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  if (!initialized) return kRtcNotInitialized;
  name = newName;
  if (Room* room = inRoom(channel) ? roomLocked() : nullptr) room->members[uid].name = name;
  return kRtcOk;
}

int SimEngine::setOption(int optionId, const void* value, int size) {
  int r;
  if (programmed("setOption", &r)) return r;
  // Values longer than an integer (keys, texts) are kept but never written to the call log.
  std::string shown;
  if (value && size == 1) shown = str(*static_cast<const uint8_t*>(value));
  if (value && size == 4) {
    int32_t v;
    std::memcpy(&v, value, 4);
    shown = str(v);
  }
  recordCall(id, "setOption", kv({{"id", str(optionId)}, {"size", str(size)}, {"value", shown}}));
  if (size < 0 || (size > 0 && !value)) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  const auto* p = static_cast<const uint8_t*>(value);
  options[optionId] = std::vector<uint8_t>(p, p + size);
  return kRtcOk;
}

int SimEngine::sendFeedback(const OrvoFeedback* fb) {
  int r;
  if (programmed("sendFeedback", &r)) return r;
  if (!fb) {
    recordCall(id, "sendFeedback");
    return kRtcInvalidArgument;
  }
  recordCall(id, "sendFeedback",
             kv({{"kind", str(fb->kind)},
                 {"product", safeText(fb->product)},
                 {"description", safeText(fb->description)},
                 {"flag", str(fb->flag)}}));
  return kRtcOk;
}

int SimEngine::reportLocalMediaState(bool on, bool muted) {
  int r;
  if (programmed("reportLocalMediaState", &r)) return r;
  recordCall(id, "reportLocalMediaState", kv({{"audioOn", str(on)}, {"audioMuted", str(muted)}}));
  std::lock_guard lock(world().mu);
  audioOn = on;
  audioMuted = muted;
  return kRtcOk;
}

int SimEngine::subscribeTopic(const char* topic) {
  int r;
  if (programmed("subscribeTopic", &r)) return r;
  recordCall(id, "subscribeTopic", safeText(topic));
  if (empty(topic)) return kRtcEmptyArgument;
  std::lock_guard lock(world().mu);
  topics.insert(topic);
  return kRtcOk;
}

int SimEngine::unsubscribeTopic(const char* topic) {
  int r;
  if (programmed("unsubscribeTopic", &r)) return r;
  recordCall(id, "unsubscribeTopic", safeText(topic));
  if (empty(topic)) return kRtcEmptyArgument;
  std::lock_guard lock(world().mu);
  return topics.erase(topic) ? kRtcOk : kRtcNotFound;
}

int SimEngine::publishTopic(const char* topic, const void* data, int length, int64_t value) {
  int r;
  if (programmed("publishTopic", &r)) return r;
  recordCall(id, "publishTopic", kv({{"topic", safeText(topic)}, {"length", str(length)}, {"value", str(value)}}));
  if (empty(topic) || !data || length <= 0) return kRtcEmptyArgument;
  std::lock_guard lock(world().mu);
  if (!inRoom(channel)) return kRtcNotJoined;
  const int64_t seq = ++publishSequence;
  const std::string t = topic;
  if (publishFailure != 0) {
    const int reason = std::exchange(publishFailure, 0);
    const int kind = static_cast<int>(value);
    postEvent([t, seq, kind, reason](IRtcEngineEventHandler& h) {
      h.onPublishTopicMessageFailed(t.c_str(), seq, kind, reason);
    });
    return kRtcOk;
  }
  // Receivers get the message as the wire has it: a 16-byte header, then the body without a
  // terminating zero.
  constexpr size_t kHeader = 16;
  auto msg = std::make_shared<std::vector<char>>(kHeader + static_cast<size_t>(length));
  std::memcpy(msg->data(), &seq, 8);
  std::memcpy(msg->data() + 8, &length, 4);
  std::memcpy(msg->data() + kHeader, data, static_cast<size_t>(length));
  const uint64_t sender = uid;
  for (auto& [memberId, m] : roomLocked()->members) {
    if (m.engine == this || !m.engine->topics.count(t)) continue;
    m.engine->postEvent([t, sender, msg, length, value](IRtcEngineEventHandler& h) {
      h.onTopicMessage(t.c_str(), sender, msg->data() + kHeader, length, value);
    });
  }
  return kRtcOk;
}

int SimEngine::startLocalAudio() {
  int r;
  if (programmed("startLocalAudio", &r)) return r;
  recordCall(id, "startLocalAudio");
  std::lock_guard lock(world().mu);
  if (!initialized) return kRtcNotInitialized;
  audioOn = true;
  return kRtcOk;
}

int SimEngine::muteLocalAudio(bool mute) {
  int r;
  if (programmed("muteLocalAudio", &r)) return r;
  recordCall(id, "muteLocalAudio", kv({{"mute", str(mute)}}));
  std::lock_guard lock(world().mu);
  if (!initialized) return kRtcNotInitialized;
  audioMuted = mute;
  return kRtcOk;
}

int SimEngine::unsubscribeUserAudio(uint64_t userId) {
  int r;
  if (programmed("unsubscribeUserAudio", &r)) return r;
  recordCall(id, "unsubscribeUserAudio", kv({{"userId", ustr(userId)}}));
  std::lock_guard lock(world().mu);
  mutedRemoteAudio.insert(userId);
  return kRtcOk;
}

int SimEngine::startAudioDump(const char* path, int maxSize, int maxTime) {
  int r;
  if (programmed("startAudioDump", &r)) return r;
  recordCall(id, "startAudioDump", kv({{"path", safeText(path)}, {"maxSize", str(maxSize)}, {"maxTime", str(maxTime)}}));
  if (empty(path)) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  if (dump_) std::fclose(dump_);
  dump_ = std::fopen(path, "wb");  // no audio flows here, so the dump stays empty
  return dump_ ? kRtcOk : kRtcFailed;
}

int SimEngine::stopAudioDump() {
  int r;
  if (programmed("stopAudioDump", &r)) return r;
  recordCall(id, "stopAudioDump");
  std::lock_guard lock(world().mu);
  if (!dump_) return kRtcNotFound;
  std::fclose(std::exchange(dump_, nullptr));
  return kRtcOk;
}

int SimEngine::startSoundCardShare() {
  int r;
  if (programmed("startSoundCardShare", &r)) return r;
  recordCall(id, "startSoundCardShare");
  std::lock_guard lock(world().mu);
  if (!initialized) return kRtcNotInitialized;
  soundCardShare = true;
  return kRtcOk;
}

int SimEngine::stopSoundCardShare() {
  int r;
  if (programmed("stopSoundCardShare", &r)) return r;
  recordCall(id, "stopSoundCardShare");
  std::lock_guard lock(world().mu);
  return std::exchange(soundCardShare, false) ? kRtcOk : kRtcNotFound;
}

int SimEngine::enableAudioIndication(bool enable) {
  if (int r; programmed("enableAudioIndication", &r)) return r;
  recordCall(id, "enableAudioIndication", kv({{"enable", str(enable)}}));
  std::lock_guard lock(world().mu);
  indication = enable;
  return kRtcOk;
}

int SimEngine::setDevice(int key, const char* deviceId, const char* op) {
  int r;
  if (programmed(op, &r)) return r;
  recordCall(id, op, kv({{"stream", str(key)}, {"device", safeText(deviceId)}}));
  if (empty(deviceId)) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  auto it = localStreams.find(key);
  if (it == localStreams.end()) return kRtcNotFound;
  if (!knownCamera(deviceId)) return kRtcInvalidArgument;
  it->second.device = deviceId;
  return kRtcOk;
}

int SimEngine::getDevice(int key, char buf[kDeviceIdSize]) {
  if (!buf) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  auto it = localStreams.find(key);
  if (it == localStreams.end()) return kRtcNotFound;
  copyId(buf, it->second.device);
  return kRtcOk;
}

int SimEngine::startStream(int key, void* view, const VideoProfile* profile, const char* op) {
  int r;
  if (programmed(op, &r)) return r;
  recordCall(id, op, kv({{"stream", str(key)}, {"profile", profile ? str(profile->profileType) : ""}}));
  if (!profile) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  if (!initialized) return kRtcNotInitialized;
  auto it = localStreams.find(key);
  if (it == localStreams.end()) return kRtcNotFound;
  LocalStream& s = it->second;
  if (s.device.empty()) {
    if (world().cameras.empty()) return kRtcFailed;
    s.device = world().cameras.front().id;
  }
  const bool wasRunning = s.started && !s.suspended;
  s.started = true;
  s.view = view;
  s.profile = profile->profileType > 0 ? profile->profileType : Medium;
  s.suspended = world().occupiedCameras.count(s.device) > 0;
  const int result = s.suspended ? kRtcCameraStartFailed : kRtcOk;
  postEvent([key, result](IRtcEngineEventHandler& h) { h.onVideoStartResult(key, result); });
  if (!s.suspended && !wasRunning) {
    UserVideoState st{uid, key, 0, 0, 0};
    notifyRoomLocked([st](IRtcEngineEventHandler& h) { h.onUserVideoState(&st, 1); });
  }
  return kRtcOk;
}

int SimEngine::stopStream(int key, const char* op) {
  int r;
  if (programmed(op, &r)) return r;
  recordCall(id, op, kv({{"stream", str(key)}}));
  std::lock_guard lock(world().mu);
  auto it = localStreams.find(key);
  if (it == localStreams.end()) return kRtcNotFound;
  LocalStream& s = it->second;
  if (s.started && !s.suspended) {
    UserVideoState st{uid, key, 1, 0, 0};
    notifyRoomLocked([st](IRtcEngineEventHandler& h) { h.onUserVideoState(&st, 1); });
  }
  s.started = false;
  s.suspended = false;
  return kRtcOk;
}

int SimEngine::subscribeTo(uint64_t userId, int streamId, void* target, int profile, const char* op) {
  int r;
  if (programmed(op, &r)) return r;
  recordCall(id, op, kv({{"userId", ustr(userId)}, {"stream", str(streamId)}, {"profile", str(profile)},
                         {"target", isWindowTarget(target) ? "window" : "sink"}}));
  if (!target) return kRtcInvalidArgument;
  void* old = nullptr;
  {
    std::lock_guard lock(world().mu);
    if (!initialized) return kRtcNotInitialized;
    Subscription& s = subs[{userId, streamId}];
    if (s.target != target) old = s.target;
    s = Subscription{target, profile, false, false};
    if (auto ended = endedSubs.find({userId, streamId}); ended != endedSubs.end()) {
      if (!old && ended->second != target) old = ended->second;
      endedSubs.erase(ended);
    }
  }
  if (old) render.purge(old);
  if (streamId == sim::kShareStream)
    postEvent([userId](IRtcEngineEventHandler& h) { h.onSharingSubscribeResult(userId, 0); });
  else
    postEvent([userId, streamId](IRtcEngineEventHandler& h) { h.onVideoSubscribeResult(userId, streamId, 0); });
  return kRtcOk;
}

int SimEngine::unsubscribeFrom(uint64_t userId, int streamId, const char* op) {
  int r;
  if (programmed(op, &r)) return r;
  recordCall(id, op, kv({{"userId", ustr(userId)}, {"stream", str(streamId)}}));
  void* target;
  int result = kRtcOk;
  {
    std::lock_guard lock(world().mu);
    auto it = subs.find({userId, streamId});
    if (it != subs.end()) {
      target = it->second.target;
      subs.erase(it);
    } else {
      // Nothing to remove; a subscription the engine ended still has its frames purged.
      auto ended = endedSubs.find({userId, streamId});
      if (ended == endedSubs.end()) return kRtcNotFound;
      target = ended->second;
      endedSubs.erase(ended);
      result = kRtcNotFound;
    }
  }
  render.purge(target);
  return result;
}

int SimEngine::setExternalVideoProcessor(int streamId, RtcExternalVideoProcessor* processor, bool engineFlag) {
  int r;
  if (programmed("setExternalVideoProcessor", &r)) return r;
  recordCall(id, "setExternalVideoProcessor",
             kv({{"stream", str(streamId)}, {"processor", processor ? "set" : "none"}, {"flag", str(engineFlag)}}));
  const int key = streamId > 0 ? streamId : 0;
  {
    std::lock_guard lock(world().mu);
    auto it = localStreams.find(key);
    if (it == localStreams.end()) return kRtcNotFound;
    it->second.processor = processor;
    it->second.processorFlag = engineFlag;
  }
  // Wait for a frame in the old processor, so the caller may free it on return. Only this
  // engine's own capture thread skips the wait: it holds the lock, and no frame of ours runs
  // beside it. Another engine's capture thread waits like any caller.
  if (tlCapturing != this) std::lock_guard wait(processingMu_);
  return kRtcOk;
}

int SimEngine::getUserStreamIds(uint64_t userId, int* ids, int capacity) {
  std::lock_guard lock(world().mu);
  SimEngine* owner = nullptr;
  if (userId == uid && initialized) owner = this;
  if (!owner && inRoom(channel))
    if (auto it = roomLocked()->members.find(userId); it != roomLocked()->members.end()) owner = it->second.engine;
  if (!owner || !ids || capacity <= 0) return 0;
  int n = 0;
  for (auto& [key, s] : owner->localStreams)
    if (key > 0 && s.started && n < capacity) ids[n++] = key;
  return n;
}

int SimEngine::setShareMode(bool mode) {
  int r;
  if (programmed("setShareMode", &r)) return r;
  recordCall(id, "setShareMode", kv({{"mode", str(mode)}}));
  bool captured;
  capture::Options options;
  {
    std::lock_guard lock(world().mu);
    shareMode = mode;
    captured = shareCaptured && shareState >= 0;
    options = screenSource.captureOptionsLocked();
  }
  if (captured) capture::HostShare::instance().setRate(options.fps, options.maxWidth, options.maxHeight);
  return kRtcOk;
}

int SimEngine::startShare(RtcRenderSink* sink, const ScreenShareConfig* config) {
  int r;
  if (programmed("startShare", &r)) return r;
  recordCall(id, "startShare", kv({{"sink", sink ? "set" : "none"},
                                   {"config", config ? str(config->value1) + "," + str(config->value2) : ""}}));
  if (SimScreenSource::capturing()) return startCapturedShare(sink);
  RtcRenderSink* ended;
  {
    std::lock_guard lock(world().mu);
    if (!inRoom(channel)) return kRtcNotJoined;
    if (shareState >= 0) return kRtcFailed;
    shareState = 0;
    shareSink = sink;
    ended = std::exchange(endedShareSink, nullptr);
    postEvent([](IRtcEngineEventHandler& h) {
      h.onSharingStartResult(0);
      h.onSharingCaptureStateChanged(1, 0);
      h.onCaptureRegionChanged(0, 0, 1920, 1080);
      h.onCaptureVisibility(1);
    });
    UserSharingState st{uid, 0, 0};
    notifyRoomLocked([st](IRtcEngineEventHandler& h) { h.onUserSharingState(&st, 1); });
  }
  if (ended && ended != sink) render.purge(ended);
  return kRtcOk;
}

int SimEngine::stopShare() {
  int r;
  if (programmed("stopShare", &r)) return r;
  recordCall(id, "stopShare");
  RtcRenderSink* sink;
  int result = kRtcOk;
  {
    std::lock_guard lock(world().mu);
    if (shareState < 0) {
      // Nothing to stop; a share the engine ended still has its frames purged.
      sink = std::exchange(endedShareSink, nullptr);
      if (!sink) return kRtcNotFound;
      result = kRtcNotFound;
    } else {
      shareState = -1;
      if (std::exchange(shareCaptured, false)) {
        hostsLeft = true;
        ++shareGeneration;
      }
      sink = std::exchange(shareSink, nullptr);
      postEvent([](IRtcEngineEventHandler& h) {
        h.onCaptureVisibility(0);
        h.onSharingCaptureStateChanged(0, 0);
      });
      UserSharingState st{uid, 4, 0};
      notifyRoomLocked([st](IRtcEngineEventHandler& h) { h.onUserSharingState(&st, 1); });
    }
  }
  // The hosts end before the purge: no captured frame is queued after it.
  stopLeftHosts();
  if (sink) render.purge(sink);
  return result;
}

int SimEngine::setShareState(int state, const char* op) {
  int r;
  if (programmed(op, &r)) return r;
  recordCall(id, op);
  bool captured;
  {
    std::lock_guard lock(world().mu);
    if (shareState < 0) return kRtcNotFound;
    if (shareState == state) return kRtcOk;
    shareState = state;
    captured = shareCaptured;
    UserSharingState st{uid, state, 0};
    notifyRoomLocked([st](IRtcEngineEventHandler& h) { h.onUserSharingState(&st, 1); });
    postEvent([state](IRtcEngineEventHandler& h) { h.onSharingCaptureStateChanged(state == 1 ? 2 : 1, 0); });
  }
  if (captured) {
    auto& hosts = capture::HostShare::instance();
    if (!(state == 1 ? hosts.pause() : hosts.resume())) return kRtcFailed;
  }
  return kRtcOk;
}

IWhiteboardEngine* SimEngine::getWhiteboardEngine() {
  std::lock_guard lock(world().mu);
  return inRoom(channel) && world().settings.whiteboardAvailable ? &whiteboardEngine : nullptr;
}

int SimEngine::enableStats(bool enable) {
  if (int r; programmed("enableStats", &r)) return r;
  recordCall(id, "enableStats", kv({{"enable", str(enable)}}));
  std::lock_guard lock(world().mu);
  stats = enable;
  return kRtcOk;
}

void SimEngine::speakerTick(uint64_t gen) {
  std::vector<AudioLevelEntry> levels;
  std::vector<uint64_t> speakers;
  bool report, changed;
  {
    std::lock_guard lock(world().mu);
    if (generation != gen || !inRoom(channel)) return;
    std::vector<std::pair<int, uint64_t>> order;
    for (auto& [memberId, m] : roomLocked()->members) {
      if (m.level <= 0) continue;
      levels.push_back({memberId, m.level, 0});
      order.emplace_back(-m.level, memberId);
    }
    std::sort(order.begin(), order.end());
    for (auto& [lvl, memberId] : order) speakers.push_back(memberId);
    report = indication;
    changed = speakers != lastSpeakers;
    lastSpeakers = speakers;
    loop.post([this, gen] { speakerTick(gen); }, std::max(10, world().settings.speakerIntervalMs));
  }
  auto* h = handler_.load();
  if (!h) return;
  if (report && !levels.empty()) h->onAudioLevels(levels.data(), static_cast<int>(levels.size()));
  if (changed) h->onActiveSpeakers(speakers.data(), static_cast<int>(speakers.size()));
}

void SimEngine::statsTick(uint64_t gen) {
  std::vector<LocalStreamStats> localVideo;
  std::vector<RemoteAudioStats> remoteAudio;
  std::vector<RemoteVideoStats> remoteVideo, remoteShare;
  std::vector<NetworkQualityEntry> quality;
  MeetingMediaStats st{};
  bool report;
  {
    std::lock_guard lock(world().mu);
    if (generation != gen || !inRoom(channel)) return;
    report = stats;
    const int fps = 1000 / std::max(1, world().settings.frameIntervalMs);
    st.audioSendBitrate = audioOn && !audioMuted ? 32000 : 0;
    st.audioRtt = 40;
    for (auto& [key, s] : localStreams) {
      if (!s.started || s.suspended) continue;
      LocalStreamStats l{};
      profileSize(s.profile, &l.width, &l.height);
      l.frameRate = fps;
      l.sendBitrate = int64_t{l.width} * l.height * fps / 10;
      l.rtt = 40;
      localVideo.push_back(l);
    }
    if (shareState == 0 || shareState == 2) {
      st.localShare.width = 1280;
      st.localShare.height = 720;
      st.localShare.frameRate = fps;
    }
    for (auto& [memberId, m] : roomLocked()->members) {
      quality.push_back({memberId, lost ? 4 : 1, 0});
      if (m.engine == this) continue;
      if (m.engine->audioOn && !mutedRemoteAudio.count(memberId)) {
        RemoteAudioStats a{};
        a.userId = memberId;
        a.recvBitrate = m.engine->audioMuted ? 0 : 32000;
        a.rtt = 40;
        remoteAudio.push_back(a);
      }
      for (auto& [key, sub] : subs) {
        if (key.first != memberId) continue;
        RemoteVideoStats v{};
        v.userId = memberId;
        v.frameRate = fps;
        if (key.second == sim::kShareStream) {
          if (m.engine->shareState != 0 && m.engine->shareState != 2) continue;
          v.width = 1280, v.height = 720;
          remoteShare.push_back(v);
        } else {
          auto ls = m.engine->localStreams.find(key.second);
          if (ls == m.engine->localStreams.end() || !ls->second.started) continue;
          profileSize(sub.profile > 0 ? std::min(sub.profile, ls->second.profile) : ls->second.profile, &v.width, &v.height);
          v.recvBitrate = int64_t{v.width} * v.height * fps / 10;
          remoteVideo.push_back(v);
        }
      }
    }
    st.cpuLoad = 12;
    st.memoryLoad = 40;
    loop.post([this, gen] { statsTick(gen); }, std::max(10, world().settings.statsIntervalMs));
  }
  auto* h = handler_.load();
  if (!h || !report) return;
  st.localVideo = localVideo.data();
  st.localVideoCount = static_cast<int32_t>(localVideo.size());
  st.remoteAudio = remoteAudio.data();
  st.remoteAudioCount = static_cast<int32_t>(remoteAudio.size());
  st.remoteVideo = remoteVideo.data();
  st.remoteVideoCount = static_cast<int32_t>(remoteVideo.size());
  st.remoteShare = remoteShare.data();
  st.remoteShareCount = static_cast<int32_t>(remoteShare.size());
  h->onMediaStats(&st);
  h->onNetworkQuality(quality.data(), static_cast<int>(quality.size()));
}

void SimEngine::captureTick() {
  struct Work {
    int32_t streamId;
    int profile;
    int width, height;
    uint32_t sequence;
    bool share;
    FramePool::Frame frame;
    VideoFrameDesc desc{};
  };
  std::vector<Work> work;
  bool previewing;
  uint64_t me;
  // Held for the whole tick: removing a processor waits for a frame in it.
  std::lock_guard processing(processingMu_);
  CapturingScope capturing(this);
  {
    std::lock_guard lock(world().mu);
    if (released) return;
    me = uid;
    for (auto& [key, s] : localStreams) {
      if (!s.started || s.suspended) continue;
      Work w{key, s.profile, 0, 0, ++s.sequence, false, {}, {}};
      profileSize(s.profile, &w.width, &w.height);
      work.push_back(std::move(w));
    }
    if (inRoom(channel) && (shareState == 0 || shareState == 2) && !shareCaptured)
      work.push_back(Work{sim::kShareStream, High, 1280, 720, ++shareSequence, true, {}, {}});
    previewing = !previews.empty();
  }
  if (work.empty() && !previewing) return;
  const int64_t captured = nowNs();
  for (auto& w : work) {
    w.frame = makeFrame(framePool, w.width, w.height, me, w.streamId, &w.desc);
    if (!w.share) {
      RtcExternalVideoProcessor* p = nullptr;
      {
        std::lock_guard lock(world().mu);
        auto it = localStreams.find(w.streamId);
        if (it != localStreams.end()) p = it->second.processor;
      }
      if (p) p->process(w.frame->data(), static_cast<int>(w.frame->size()), &w.desc);
    }
    stampTag(w.frame->data(), w.desc, sim::FrameTag{me, w.streamId, w.sequence, captured});
  }
  // Every job is queued under the world lock, against the targets of this moment: a removal
  // changes them under the same lock before it purges, so no job for a removed target can be
  // queued after its purge.
  std::lock_guard lock(world().mu);
  const int limit = world().settings.renderQueueLimit;
  for (auto& [dev, p] : previews) {
    int width, height;
    profileSize(p.profile, &width, &height);
    RenderJob job;
    FramePool::Frame f = makeFrame(framePool, width, height, me, 0, &job.desc);
    job.tag = sim::FrameTag{me, 0, ++p.sequence, captured};
    stampTag(f->data(), job.desc, job.tag);
    job.data = std::move(f);
    job.target = p.sink;
    job.subscriber = id;
    job.preview = true;
    render.push(std::move(job), limit);
  }
  if (!inRoom(channel)) return;
  for (auto& w : work) {
    const sim::FrameTag tag{me, w.streamId, w.sequence, captured};
    std::map<int, std::pair<std::shared_ptr<const std::vector<uint8_t>>, VideoFrameDesc>> bySize;
    auto frameAt = [&](int profile) {
      auto it = bySize.find(profile);
      if (it != bySize.end()) return it->second;
      int fw = w.width, fh = w.height;
      if (!w.share) profileSize(profile, &fw, &fh);
      VideoFrameDesc d = w.desc;
      std::shared_ptr<const std::vector<uint8_t>> data;
      if (fw == w.width && fh == w.height) {
        data = w.frame;
      } else {
        auto scaled = scaleFrame(framePool, w.frame->data(), w.desc, fw, fh, &d);
        stampTag(scaled->data(), d, tag);
        data = std::move(scaled);
      }
      return bySize[profile] = {data, d};
    };
    if (w.share && shareSink) {
      auto [data, d] = frameAt(High);
      render.push(RenderJob{data, d, shareSink, tag, id, true}, limit);
    }
    for (auto& [memberId, m] : roomLocked()->members) {
      if (m.engine == this) continue;
      auto it = m.engine->subs.find({me, w.streamId});
      if (it == m.engine->subs.end()) continue;
      Subscription& sub = it->second;
      const int profile = w.share ? High : (sub.profile > 0 ? std::min(sub.profile, w.profile) : w.profile);
      auto [data, d] = frameAt(profile);
      m.engine->render.push(RenderJob{data, d, sub.target, tag, m.engine->id, false}, limit);
      if (!sub.firstData) {
        sub.firstData = true;
        const int32_t sid = w.streamId;
        m.engine->postEvent([me, sid](IRtcEngineEventHandler& h) {
          if (sid == sim::kShareStream)
            h.onFirstSharingDataReceived(me);
          else
            h.onFirstVideoDataReceived(me, sid);
        });
      }
    }
  }
}

void SimEngine::deliver(const RenderJob& job) {
  if (isWindowTarget(job.target)) {
    std::lock_guard lock(world().mu);
    auto& s = world().surfaces[reinterpret_cast<intptr_t>(job.target)];
    s.lastTag = job.tag;
    s.width = job.desc.width;
    s.height = job.desc.height;
    ++s.frames;
    world().surfaceFrames[reinterpret_cast<intptr_t>(job.target)] = {job.data, job.desc};
  } else {
    static_cast<RtcRenderSink*>(job.target)
        ->onRenderData(job.data->data(), static_cast<int>(job.data->size()), &job.desc);
  }
  if (job.preview) return;
  binding.paint(job);
  std::lock_guard lock(world().mu);
  auto it = subs.find({job.tag.userId, job.tag.streamId});
  if (it == subs.end() || it->second.target != job.target || it->second.firstRendered) return;
  it->second.firstRendered = true;
  const uint64_t user = job.tag.userId;
  const int32_t sid = job.tag.streamId;
  postEvent([user, sid](IRtcEngineEventHandler& h) {
    if (sid == sim::kShareStream)
      h.onFirstSharingFrameRendered(user);
    else
      h.onFirstVideoFrameRendered(user, sid);
  });
}

}  // namespace orvortc::simimpl
