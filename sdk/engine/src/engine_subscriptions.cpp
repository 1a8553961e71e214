// Remote video subscriptions: one engine subscription per remote stream at the highest profile
// that a bound window asks for; windows are bound to the stream through the render binding.
#include <optional>

#include "engine_internal.h"

using namespace qevengine;

namespace {
constexpr int kProfileLow = orvortc::Low;
constexpr int kProfileHD1080P = orvortc::HD1080P;
constexpr int kNotFound = -8;  // unbind or unsubscribe of nothing: harmless
}  // namespace

orvortc::IRenderBinding* OrvoMeetEngine::renderBinding() const {
  orvortc::OrvoVideo* video = getVideo();
  return video ? video->getRenderBinding() : nullptr;
}

qevVirtualSink* OrvoMeetEngine::virtualSink(uint64_t userId) {
  auto [it, added] = g_mapUserID2VirtualSink.try_emplace(userId, nullptr);
  if (added) it->second = new qevVirtualSink(userId);
  return it->second;
}

void OrvoMeetEngine::logProfileDump(uint64_t userId, const char* prefix, int line) {
  auto it = m_mapUserID2ProfiletypeLst.find(userId);
  if (it == m_mapUserID2ProfiletypeLst.end()) return;
  for (const auto& [profile, windows] : it->second) {
    (void)windows;
    if (line > 0)
      LOGI << prefix << userId << ",tmpIter->first(profile): " << profile << ", mapType2lst size:" << it->second.size()
           << ", line:" << line;
    else
      LOGI << prefix << userId << ",tmpIter->first(profile): " << profile << ", mapType2lst size:" << it->second.size();
  }
}

int OrvoMeetEngine::subscribeVideoStream(uint64_t userId, int streamId, void* target, VideoSubscribeConfig* config,
                                         bool targetIsSink, bool force) {
  VideoSubscribeConfig defaults;
  if (!config) config = &defaults;
  ENGINE_TRACE(info, Cat(" subsribe with profile,userId:", userId, " streamId:", streamId,
                         " profile:", config->profileType, ", bForce:", force));
  if (config->profileType == 5) config->profileType = kProfileHD1080P;
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video) return kEngineNotInMeeting;
  const orvortc::VideoRenderOption option{config->renderMode, config->mirror};
  const StreamKey key{userId, streamId};
  orvortc::IRenderBinding* binding = video->getRenderBinding();

  if (userId == m_localUserId) {
    if (targetIsSink) return 0;
    const int result = binding ? binding->bind(userId, streamId, target, &option) : kEngineUnavailable;
    m_mapStreamRenders[key].insert(target);
    return result;
  }
  if (targetIsSink) return video->subscribe(userId, streamId, target, config->profileType);

  const int profile = config->profileType;
  // What a failed bind has to put back: the stream's profile and the windows listed under each.
  bool firstWindow = false;
  std::optional<int> previousProfile;
  std::optional<std::map<int, std::set<void*>>> previousWindows;
  if (auto p = m_mapUserID2Profiletype.find(userId); p != m_mapUserID2Profiletype.end()) previousProfile = p->second;
  if (auto w = m_mapUserID2ProfiletypeLst.find(userId); w != m_mapUserID2ProfiletypeLst.end())
    previousWindows = w->second;

  if (!m_mapStreamRenders.count(key)) {
    const int result = video->subscribe(userId, streamId, virtualSink(userId), profile);
    LOGI << " subscribe userId:" << userId << " streamId:" << streamId << " profile:" << profile
         << " QResult:" << result;
    if (result != 0) {
      LOGE << "subscribe stream failed:" << userId << "," << streamId << "," << result;
      return result;
    }
    firstWindow = true;
    m_mapUserID2Profiletype[userId] = profile;
    m_mapUserID2ProfiletypeLst[userId][profile].insert(target);
    LOGI << "m_mapUserID2Profiletype and m_mapUserID2ProfiletypeLst userId:" << userId << ", set profile: " << profile
         << ", line:" << __LINE__;
    logProfileDump(userId, "m_mapUserID2ProfiletypeLst userId: ", __LINE__);
  } else {
    int& stored = m_mapUserID2Profiletype[userId];  // an absent user counts as 0
    const int old = stored;
    if (old < profile || (force && old == profile)) {
      const int result = video->subscribe(userId, streamId, virtualSink(userId), profile);
      LOGI << " oldType < config.profileType" << " userId:" << userId << " streamId:" << streamId
           << " profile:" << profile << "QResult:" << result;
      if (result != 0) {
        LOGE << "subscribe stream failed:" << userId << "," << streamId << "," << result;
        return result;
      }
      stored = profile;
      LOGI << "m_mapUserID2Profiletype userId:" << userId << ", set profile: " << profile << ", line:" << __LINE__;
      auto& windows = m_mapUserID2ProfiletypeLst[userId];
      LOGI << "m_mapUserID2ProfiletypeLst userId:" << userId << ", size: " << windows.size() << ", oldType:" << old
           << ", config.profileType:" << profile << ", line:" << __LINE__;
      logProfileDump(userId, "m_mapUserID2ProfiletypeLst before modify mapType2Lst, userId: ", 0);
      if (auto o = windows.find(old); o != windows.end()) {
        o->second.erase(target);
        if (o->second.empty()) windows.erase(o);
      }
      windows[profile].insert(target);
      logProfileDump(userId, "m_mapUserID2ProfiletypeLst after modify mapType2Lst, userId: ", 0);
    } else if (old == profile) {
      LOGE << " do nothing";
      m_mapUserID2ProfiletypeLst[userId][profile].insert(target);
      logProfileDump(userId, "m_mapUserID2ProfiletypeLst userId: ", __LINE__);
    } else {
      // The stream stays at the higher layer; the window is recorded under its own profile so
      // that the stream comes down to it when the higher windows leave.
      LOGI << "need to decrease profile:" << old << "," << profile;
      m_mapUserID2ProfiletypeLst[userId][profile].insert(target);
    }
  }

  std::set<void*>& windows = m_mapStreamRenders[key];
  if (windows.count(target)) return kEngineAlreadyBound;
  const int result = binding ? binding->bind(userId, streamId, target, &option) : kEngineUnavailable;
  LOGI << " bindRender userId:" << userId << " streamId:" << streamId << " QResult:" << result;
  if (result == 0) {
    windows.insert(target);
    return result;
  }
  // A window that cannot be bound is listed nowhere, and takes back what it changed: the first
  // window its subscription, otherwise the stream would stay subscribed with no window to
  // unsubscribe it; a later one the higher profile it raised the stream to.
  const int raisedTo = m_mapUserID2Profiletype.count(userId) ? m_mapUserID2Profiletype[userId] : 0;
  if (previousProfile) m_mapUserID2Profiletype[userId] = *previousProfile;
  else m_mapUserID2Profiletype.erase(userId);
  if (previousWindows) m_mapUserID2ProfiletypeLst[userId] = *previousWindows;
  else m_mapUserID2ProfiletypeLst.erase(userId);
  if (firstWindow) {
    m_mapStreamRenders.erase(key);
    const int undo = video->unsubscribe(userId, streamId);
    if (undo != 0 && undo != kNotFound) LOGE << "unsubscribe failed:" << userId << "," << streamId << "," << undo;
  } else if (previousProfile && *previousProfile != raisedTo) {
    const int undo = video->subscribe(userId, streamId, virtualSink(userId), *previousProfile);
    if (undo != 0) {
      // The stream stays where it went: keep that profile, for the next window to compare with.
      m_mapUserID2Profiletype[userId] = raisedTo;
      LOGE << "subscribe stream failed:" << userId << "," << streamId << "," << undo;
    }
  }
  return result;
}

int OrvoMeetEngine::unsubscribeVideoStream(uint64_t userId, int streamId, void* target, int profileType,
                                           bool targetIsSink) {
  LOGI << "unsubscribeVideoStream userId:" << userId << ", streamId:" << streamId << ", type:" << profileType;
  int result = 0;
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video) return result;
  const StreamKey key{userId, streamId};
  orvortc::IRenderBinding* binding = video->getRenderBinding();

  if (userId != m_localUserId) {
    auto it = m_mapStreamRenders.find(key);
    if (it == m_mapStreamRenders.end() || !it->second.count(target)) {
      result = kEngineFailed;
      LOGE << "not found stream: " << userId << "," << streamId;
    } else {
      auto& profiles = m_mapUserID2ProfiletypeLst[userId];
      LOGI << "m_mapUserID2ProfiletypeLst mapType2lst userId: " << userId << ", mapType2lst.size():" << profiles.size();
      // The window was listed under the profile it subscribed with, 5 being listed as 4; a window
      // listed elsewhere still leaves every list.
      const int listed = profileType == 5 ? kProfileHD1080P : profileType;
      auto found = profiles.find(listed);
      if (found == profiles.end() || !found->second.count(target))
        for (auto p = profiles.begin(); p != profiles.end(); ++p)
          if (p->second.count(target)) found = p;
      if (found != profiles.end()) {
        found->second.erase(target);
        if (found->second.empty()) profiles.erase(found);
      }
      if (profiles.empty()) {
        m_mapUserID2ProfiletypeLst.erase(userId);
        m_mapUserID2Profiletype.erase(userId);
        LOGI << "m_mapUserID2ProfiletypeLst and m_mapUserID2Profiletype erase: " << userId;
      } else {
        const int highest = profiles.rbegin()->first;
        const int r = video->subscribe(userId, streamId, virtualSink(userId), highest);
        LOGI << " subsribe with new profile,userId:" << userId << " streamId:" << streamId << " profile:" << highest
             << " ret:" << r;
        // A failed re-subscription leaves the stream where it was: keep its stored profile.
        if (r == 0) {
          m_mapUserID2Profiletype[userId] = highest;
          LOGI << "m_mapUserID2Profiletype userId:" << userId << ", set profile: " << highest << ", line:" << __LINE__;
        }
        logProfileDump(userId, "m_mapUserID2ProfiletypeLst userId: ", __LINE__);
      }
      result = binding ? binding->unbind(userId, streamId, target) : kEngineUnavailable;
      if (result != 0 && result != kNotFound)
        LOGE << "bind stream failed:" << userId << "," << streamId << "," << result;
      it->second.erase(target);
      if (it->second.empty()) {
        result = video->unsubscribe(userId, streamId);
        if (result != 0 && result != kNotFound)
          LOGE << "unsubscribe failed:" << userId << "," << streamId << "," << result;
        m_mapStreamRenders.erase(it);
      }
    }
  } else if (!targetIsSink) {
    result = binding ? binding->unbind(userId, streamId, target) : kEngineUnavailable;
    if (auto it = m_mapStreamRenders.find(key); it != m_mapStreamRenders.end()) {
      it->second.erase(target);
      if (it->second.empty()) m_mapStreamRenders.erase(it);
    }
  }
  ENGINE_TRACE(info, Cat(" type:", 5, ", data:{ m_number:", MeetingId(), ", m_avtype:1", ", m_operationType:0",
                         ", m_userId:", userId, ", m_videoStreamId:", streamId, ", m_result:", result, " }"));
  return result;
}

void OrvoMeetEngine::adjustMapUserID2ProfiletypeLst(uint64_t userId, void* target) {
  LOGI << "adjustMapUserID2ProfiletypeLst userId:" << userId;
  auto it = m_mapUserID2ProfiletypeLst.find(userId);
  if (it == m_mapUserID2ProfiletypeLst.end() || it->second.count(kProfileLow)) return;
  it->second = {{kProfileLow, {target}}};
  LOGI << "adjustMapUserID2ProfiletypeLst userId:" << userId << ", m_mapUserID2ProfiletypeLst[userId].size():"
       << it->second.size() << ", init profile as VideoProfileType::Low";
}

int OrvoMeetEngine::GetVideoStreamId(uint64_t userId) {
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video) return -1;
  int id = -1;
  const int count = video->getStreamIds(userId, &id, 1);
  if (count > 0) return id;
  LOGE << "not found stream id:" << count;
  return -1;
}

int OrvoMeetEngine::UpdateOrvoMaxSimulcastLayerNum() {
  const int n = CommonInfo::GetInstance()->GetMaxSimulcastLayerNum();
  if (!m_meeting) return kEngineFailed;
  const int result = setOption(kOptionMaxSimulcastLayers, n);
  if (result != 0)
    LOGE << "setOption failed, ret:" << result << ", MaxSimulcastLayerNum:" << n;
  else
    LOGI << "setOption success, MaxSimulcastLayerNum:" << n;
  return result;
}

void OrvoMeetEngine::_ClearCache() {
  {
    std::lock_guard lock(m_statsMutex);
    m_mediaStats = orvortc::MeetingMediaStats{};
    m_networkQuality.clear();
    m_statsLocalVideo.clear();
    m_statsRemoteAudio.clear();
    m_statsRemoteVideo.clear();
    m_statsRemoteShare.clear();
    m_statsFourth.clear();
    m_audioLevels.clear();
    m_activeSpeakers.clear();
    m_soundCardSharing = false;
    m_mapStreamRenders.clear();
    m_mapUserID2ProfiletypeLst.clear();
    m_mapUserID2Profiletype.clear();
  }
  LOGI << "clear m_mapUserID2ProfiletypeLst and m_mapUserID2Profiletype";
  m_lastCaptureRegion = ScreenCaptureRegion{};
  m_captureHidden = false;
}
