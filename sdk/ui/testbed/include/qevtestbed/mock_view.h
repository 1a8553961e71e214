// The engine wrapper's view controller as a gmock that also records each call as text, with the
// thread it came on. Its constructor (the recording default actions), destructor and vtable, and
// those of its nice form, are compiled once in the test bed's library
// (sdk/ui/testbed/src/view_mock.cpp), not in every unit that makes one.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/rtc_types.h"
#include "qevsdk/rtc_view_controller.h"

// The gmock function objects of its methods' signatures: compiled in the test bed's library too
// (sdk/ui/testbed/src/mock_functions.cpp), so that a unit does not compile the call path of each.
extern template class testing::internal::FunctionMocker<void(int, int)>;
extern template class testing::internal::FunctionMocker<void(const uint64_t*, int)>;
extern template class testing::internal::FunctionMocker<void(int)>;
extern template class testing::internal::FunctionMocker<void(uint64_t, int, int)>;
extern template class testing::internal::FunctionMocker<void(uint64_t, int)>;
extern template class testing::internal::FunctionMocker<void(int, const std::string&, int)>;
extern template class testing::internal::FunctionMocker<void(bool)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, int, int)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, int)>;
extern template class testing::internal::FunctionMocker<void(uint64_t, const uint8_t*, int)>;
extern template class testing::internal::FunctionMocker<void(const orvortc::NetworkQualityEntry*, int)>;
extern template class testing::internal::FunctionMocker<void(const orvortc::MeetingMediaStats*)>;
extern template class testing::internal::FunctionMocker<void(const orvortc::AudioLevelEntry*, int)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, uint64_t, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(ScreenCaptureRegion)>;

namespace enginetest {

class MockView : public RtcViewController {
 public:
  MockView();
  ~MockView() override;

  MOCK_METHOD(void, onMeetingStateChanged, (int, int), (override));
  MOCK_METHOD(void, onActiveSpeakerListChanged, (const uint64_t*, int), (override));
  MOCK_METHOD(void, onAuthFailure, (int), (override));
  MOCK_METHOD(void, onUserVideoStreamStart, (uint64_t, int, int), (override));
  MOCK_METHOD(void, onUserVideoStreamStop, (uint64_t, int), (override));
  MOCK_METHOD(void, onVideoCaptureStateChanged, (int, const std::string&, int), (override));
  MOCK_METHOD(void, onVideoStartResult, (int, int), (override));
  MOCK_METHOD(void, onSharingStartResult, (bool), (override));
  MOCK_METHOD(void, onUserSharingStateChanged, (uint64_t, int, int), (override));
  MOCK_METHOD(void, onMeetingCloseResult, (int), (override));
  MOCK_METHOD(void, onAudioDeviceStateChanged, (const std::string&, int, int), (override));
  MOCK_METHOD(void, onAudioDefaultDeviceChanged, (const std::string&, int), (override));
  MOCK_METHOD(void, onVideoDeviceStateChanged, (const std::string&, int, int), (override));
  MOCK_METHOD(void, onUserMessage, (uint64_t, const uint8_t*, int), (override));
  MOCK_METHOD(void, onNetworkQuality, (const orvortc::NetworkQualityEntry*, int), (override));
  MOCK_METHOD(void, onMediaStats, (const orvortc::MeetingMediaStats*), (override));
  MOCK_METHOD(void, onAudioLevels, (const orvortc::AudioLevelEntry*, int), (override));
  MOCK_METHOD(void, onTopicMessage, (const std::string&, uint64_t, const std::string&), (override));
  MOCK_METHOD(void, onScreenCaptureRegionChanged, (ScreenCaptureRegion), (override));
  MOCK_METHOD(void, onEngineError, (int), (override));
  MOCK_METHOD(void, onSharingCaptureEnded, (int), (override));

  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
    threads_.clear();
  }
  bool has(const std::string& e) {
    std::lock_guard lock(mu_);
    return std::find(events_.begin(), events_.end(), e) != events_.end();
  }
  size_t count(const std::string& e) {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), e));
  }
  orvortc::MeetingMediaStats lastStats{};

 private:
  template <class... T>
  void add(const char* name, T... v) {
    std::string e = name;
    ((e += " " + std::to_string(v)), ...);
    push(e);
  }
  void push(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mu_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
};

}  // namespace enginetest

extern template class testing::NiceMock<enginetest::MockView>;
