// gmock handler of the SDK event interface, shared by the delivery, hub and service tests.
// Its constructor, destructor and vtable, and those of its nice and strict forms, are compiled once
// in the test bed's library (sdk/ui/testbed/src/engine_event_mock.cpp): a unit that makes one then
// compiles the gmock machinery of the methods it sets expectations on, not of all of them.
#pragma once

#include <gmock/gmock.h>

#include "qevsdk/qev_meeting_engine_event.h"

// The gmock function objects of its methods' signatures: compiled in the test bed's library too
// (sdk/ui/testbed/src/mock_functions.cpp), so that a unit does not compile the call path of each.
extern template class testing::internal::FunctionMocker<void(int64_t)>;
extern template class testing::internal::FunctionMocker<void(Halvora::QevMemberMap)>;
extern template class testing::internal::FunctionMocker<void(int64_t, bool, bool)>;
extern template class testing::internal::FunctionMocker<void()>;
extern template class testing::internal::FunctionMocker<void(std::string)>;
extern template class testing::internal::FunctionMocker<void(int)>;
extern template class testing::internal::FunctionMocker<void(std::string, int, int, const std::string&, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(std::string, int)>;
extern template class testing::internal::FunctionMocker<void(std::string, std::string, int, int)>;
extern template class testing::internal::FunctionMocker<void(std::string, bool, bool)>;
extern template class testing::internal::FunctionMocker<void(std::string, bool)>;
extern template class testing::internal::FunctionMocker<void(int, std::string)>;
extern template class testing::internal::FunctionMocker<void(bool, int64_t, int64_t, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(bool, bool)>;
extern template class testing::internal::FunctionMocker<void(bool, int64_t, std::string)>;
extern template class testing::internal::FunctionMocker<void(const std::string&)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, int64_t)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, const std::string&, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, int)>;
extern template class testing::internal::FunctionMocker<void(int64_t, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, int)>;
extern template class testing::internal::FunctionMocker<void(int, int64_t, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(int64_t, int64_t, int, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(int, const std::string&, int64_t, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(bool, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, int, const std::string&, int64_t, int64_t, const std::string&, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(int, int64_t, int64_t, const std::string&, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, int64_t, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, const std::string&)>;
extern template class testing::internal::FunctionMocker<void(bool)>;
extern template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, const std::string&)>;

class MockMeetingEngineEvent : public Halvora::IQevMeetingEngineEvent {
 public:
  MockMeetingEngineEvent();
  ~MockMeetingEngineEvent() override;

  MOCK_METHOD(void, OnHostChanged, (int64_t), (override));
  MOCK_METHOD(void, OnMemberMapChanged, (Halvora::QevMemberMap), (override));
  MOCK_METHOD(void, OnUserHandup, (int64_t, bool, bool), (override));
  MOCK_METHOD(void, OnMemberSignal, (), (override));
  MOCK_METHOD(void, onRequestMuteAudioByHost, (), (override));
  MOCK_METHOD(void, onRequestUnmuteAudioByHost, (), (override));
  MOCK_METHOD(void, OnRequestMuteVideoByHost, (), (override));
  MOCK_METHOD(void, OnRequestUnMuteVideoByHost, (), (override));
  MOCK_METHOD(void, OnMeetingTitleChanged, (std::string), (override));
  MOCK_METHOD(void, OnMeetingConfigUpdate, (std::string), (override));
  MOCK_METHOD(void, OnChatPermissionChanged, (int), (override));
  MOCK_METHOD(void, OnSharePermissionChanged, (int), (override));
  MOCK_METHOD(void, OnInvitePermissionChanged, (int), (override));
  MOCK_METHOD(void, OnVideoQualityChanged, (int), (override));
  MOCK_METHOD(void, OnContentShareChanged, (std::string, int, int, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnWhiteboardShareChanged, (std::string, int), (override));
  MOCK_METHOD(void, OnDocumentShareChanged, (std::string, std::string, int, int), (override));
  MOCK_METHOD(void, OnSpeakerLayoutChanged, (std::string, bool, bool), (override));
  MOCK_METHOD(void, OnFocusLayoutChanged, (std::string, bool), (override));
  MOCK_METHOD(void, OnConnectedStateChanged, (int, std::string), (override));
  MOCK_METHOD(void, OnStartShareAnnotation, (bool, int64_t, int64_t, const std::string&), (override));
  MOCK_METHOD(void, OnAnnotationConfigUpdate, (bool, bool), (override));
  MOCK_METHOD(void, OnAddMemberToContactsResult, (bool, int64_t, std::string), (override));
  MOCK_METHOD(void, OnBroadcastMessage, (std::string, std::string), (override));
  MOCK_METHOD(void, OnVoteStart, (const std::string&), (override));
  MOCK_METHOD(void, OnVoteAmountChanged, (const std::string&, int64_t), (override));
  MOCK_METHOD(void, OnVoteDelete, (const std::string&), (override));
  MOCK_METHOD(void, OnVoteEnd, (const std::string&), (override));
  MOCK_METHOD(void, OnMemberListReceived, (const std::string&), (override));
  MOCK_METHOD(void, OnDocumentListReady, (const std::string&), (override));
  MOCK_METHOD(void, OnDocumentAdded, (const std::string&), (override));
  MOCK_METHOD(void, OnDocumentDeleted, (const std::string&), (override));
  MOCK_METHOD(void, OnCloudRecordEvent, (const std::string&), (override));
  MOCK_METHOD(void, OnDeleteDocumentCommandResult, (const std::string&), (override));
  MOCK_METHOD(void, OnMemberChanged, (const std::string&, const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnMemberMediaStateChanged, (const std::string&, const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnMemberNameChanged, (const std::string&, const std::string&, int), (override));
  MOCK_METHOD(void, OnVotePublish, (const std::string&), (override));
  MOCK_METHOD(void, OnVoteCancel, (const std::string&), (override));
  MOCK_METHOD(void, OnVoteCancelPublish, (const std::string&), (override));
  MOCK_METHOD(void, OnStartShareWhiteboardFailed, (int64_t, const std::string&), (override));
  MOCK_METHOD(void, OnStartShareContentFailed, (int64_t, const std::string&), (override));
  MOCK_METHOD(void, OnRecordStatusChanged, (const std::string&, int), (override));
  MOCK_METHOD(void, OnMeetingExtendResult, (int, int64_t, const std::string&), (override));
  MOCK_METHOD(void, OnMeetingTimeExtend, (int64_t, int64_t, int, const std::string&), (override));
  MOCK_METHOD(void, OnSetRecordResult, (int, const std::string&, int64_t, const std::string&), (override));
  MOCK_METHOD(void, OnBannerStatusChanged, (bool, const std::string&), (override));
  MOCK_METHOD(void, OnUnifiedLayoutChanged, (const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnCancelUnifiedLayout, (const std::string&), (override));
  MOCK_METHOD(void, OnCloseSpeaker, (), (override));
  MOCK_METHOD(void, OnRequestOpenSpeaker, (), (override));
  MOCK_METHOD(void, OnRequestFailed, (int64_t, const std::string&), (override));
  MOCK_METHOD(void, OnMeetingDetailResult, (const std::string&), (override));
  MOCK_METHOD(void, OnCountDownNotify, (const std::string&, const std::string&, int, const std::string&, int64_t, int64_t, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnCleanCountDown, (int, int64_t, int64_t, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnMeetingControlSendFailed, (const std::string&, int64_t, const std::string&), (override));
  MOCK_METHOD(void, OnWaitingMemberChanged, (const std::string&, const std::string&, const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnWaitingRoomChanged, (const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnWaitingRoomOpened, (const std::string&), (override));
  MOCK_METHOD(void, OnWaitingRoomClosed, (const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnWaitingRoomSearchResult, (const std::string&), (override));
  MOCK_METHOD(void, OnMeetingModeChanged, (bool), (override));
  MOCK_METHOD(void, OnMeetingServiceNotify, (const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, OnCheckSensitiveWordsResult, (int64_t, const std::string&), (override));
  MOCK_METHOD(void, OnWaitingRoomJoinMeetingFailed, (const std::string&), (override));
};

extern template class testing::NiceMock<MockMeetingEngineEvent>;
extern template class testing::StrictMock<MockMeetingEngineEvent>;
