// The view controller gmock's constructor, destructor and vtable, and its nice form, compiled once
// for every test program that makes one.
#include "qevtestbed/mock_view.h"

namespace enginetest {

MockView::MockView() {
  using ::testing::_;
  using ::testing::Invoke;
  ON_CALL(*this, onMeetingStateChanged(_, _)).WillByDefault(Invoke([this](int s, int r) { add("state", s, r); }));
  ON_CALL(*this, onActiveSpeakerListChanged(_, _)).WillByDefault(Invoke([this](const uint64_t* ids, int n) {
    std::string e = "speakers " + std::to_string(n) + (ids ? "" : " null");
    for (int i = 0; ids && i < n; ++i) e += " " + std::to_string(ids[i]);
    push(e);
  }));
  ON_CALL(*this, onAuthFailure(_)).WillByDefault(Invoke([this](int c) { add("auth", c); }));
  ON_CALL(*this, onUserVideoStreamStart(_, _, _)).WillByDefault(Invoke([this](uint64_t u, int s, int v) {
    push("vstart " + std::to_string(u) + " " + std::to_string(s) + " " + std::to_string(v));
  }));
  ON_CALL(*this, onUserVideoStreamStop(_, _)).WillByDefault(Invoke([this](uint64_t u, int s) {
    push("vstop " + std::to_string(u) + " " + std::to_string(s));
  }));
  ON_CALL(*this, onVideoCaptureStateChanged(_, _, _)).WillByDefault(Invoke([this](int s, const std::string& d, int st) {
    push("capture " + std::to_string(s) + " [" + d + "] " + std::to_string(st));
  }));
  ON_CALL(*this, onVideoStartResult(_, _)).WillByDefault(Invoke([this](int s, int r) { add("vresult", s, r); }));
  ON_CALL(*this, onSharingStartResult(_)).WillByDefault(Invoke([this](bool ok) { add("sharestart", ok); }));
  ON_CALL(*this, onUserSharingStateChanged(_, _, _)).WillByDefault(Invoke([this](uint64_t u, int s, int v) {
    push("usershare " + std::to_string(u) + " " + std::to_string(s) + " " + std::to_string(v));
  }));
  ON_CALL(*this, onMeetingCloseResult(_)).WillByDefault(Invoke([this](int r) { add("close", r); }));
  ON_CALL(*this, onAudioDeviceStateChanged(_, _, _)).WillByDefault(Invoke([this](const std::string& d, int t, int s) {
    push("adev [" + d + "] " + std::to_string(t) + " " + std::to_string(s));
  }));
  ON_CALL(*this, onAudioDefaultDeviceChanged(_, _)).WillByDefault(Invoke([this](const std::string& d, int t) {
    push("adefault [" + d + "] " + std::to_string(t));
  }));
  ON_CALL(*this, onVideoDeviceStateChanged(_, _, _)).WillByDefault(Invoke([this](const std::string& d, int t, int s) {
    push("vdev [" + d + "] " + std::to_string(t) + " " + std::to_string(s));
  }));
  ON_CALL(*this, onUserMessage(_, _, _)).WillByDefault(Invoke([this](uint64_t u, const uint8_t* p, int n) {
    push("usermsg " + std::to_string(u) + " [" + std::string(reinterpret_cast<const char*>(p), n) + "]");
  }));
  ON_CALL(*this, onNetworkQuality(_, _)).WillByDefault(Invoke([this](const orvortc::NetworkQualityEntry* e, int n) {
    std::string s = "quality " + std::to_string(n) + (e ? "" : " null");
    for (int i = 0; e && i < n; ++i) s += " " + std::to_string(e[i].userId) + ":" + std::to_string(e[i].quality);
    push(s);
  }));
  ON_CALL(*this, onMediaStats(_)).WillByDefault(Invoke([this](const orvortc::MeetingMediaStats* st) {
    lastStats = *st;
    push("stats");
  }));
  ON_CALL(*this, onAudioLevels(_, _)).WillByDefault(Invoke([this](const orvortc::AudioLevelEntry* e, int n) {
    std::string s = "levels " + std::to_string(n) + (e ? "" : " null");
    for (int i = 0; e && i < n; ++i) s += " " + std::to_string(e[i].userId) + ":" + std::to_string(e[i].level);
    push(s);
  }));
  ON_CALL(*this, onTopicMessage(_, _, _)).WillByDefault(Invoke([this](const std::string& t, uint64_t u, const std::string& b) {
    push("topic " + t + " " + std::to_string(u) + " [" + b + "]");
  }));
  ON_CALL(*this, onScreenCaptureRegionChanged(_)).WillByDefault(Invoke([this](ScreenCaptureRegion r) {
    push("region " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height));
  }));
  ON_CALL(*this, onEngineError(_)).WillByDefault(Invoke([this](int c) { add("error", c); }));
  ON_CALL(*this, onSharingCaptureEnded(_)).WillByDefault(Invoke([this](int r) { add("captureended", r); }));
}

MockView::~MockView() = default;

}  // namespace enginetest

template class testing::NiceMock<enginetest::MockView>;
