// The SDK event interface: an implementation is deleted through it, and its operations keep their
// slots (later callers are built against this order).
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "qevtestbed/mock_engine_event.h"

namespace {

using Halvora::IQevMeetingEngineEvent;

TEST(EngineEventInterface, ImplementationIsDeletedThroughTheInterface) {
  bool destroyed = false;
  struct Handler : MockMeetingEngineEvent {
    explicit Handler(bool* flag) : flag_(flag) {}
    ~Handler() override { *flag_ = true; }
    bool* flag_;
  };
  std::unique_ptr<IQevMeetingEngineEvent> handler = std::make_unique<Handler>(&destroyed);
  handler.reset();
  EXPECT_TRUE(destroyed);
}

TEST(EngineEventInterface, MockRecordsOperationsAndArguments) {
  testing::StrictMock<MockMeetingEngineEvent> handler;
  testing::InSequence order;
  EXPECT_CALL(handler, OnUserHandup(123, true, false));
  EXPECT_CALL(handler, OnConnectedStateChanged(-1, std::string("lost")));
  EXPECT_CALL(handler, OnMemberMapChanged(testing::SizeIs(1)));
  IQevMeetingEngineEvent& events = handler;
  events.OnUserHandup(123, true, false);
  events.OnConnectedStateChanged(-1, "lost");
  events.OnMemberMapChanged({{7, {"seven"}}});
}

#if defined(__GXX_ABI_VERSION) && defined(__x86_64__)
// Itanium ABI: a pointer to a virtual member holds 1 + the slot's byte offset in the vtable, and the
// virtual destructor takes the first two slots.
template <typename F>
std::ptrdiff_t SlotOf(F member) {
  std::ptrdiff_t raw[2];
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(raw, &member, sizeof(raw));
  return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)) - 1;
}

TEST(EngineEventInterface, OperationsKeepTheirPositions) {
  using I = IQevMeetingEngineEvent;
  const struct {
    std::ptrdiff_t slot;
    std::ptrdiff_t position;
    const char* name;
  } cases[] = {
      {SlotOf(&I::OnHostChanged), 1, "OnHostChanged"},
      {SlotOf(&I::onRequestMuteAudioByHost), 5, "onRequestMuteAudioByHost"},
      {SlotOf(&I::OnMeetingConfigUpdate), 10, "OnMeetingConfigUpdate"},
      {SlotOf(&I::OnConnectedStateChanged), 20, "OnConnectedStateChanged"},
      {SlotOf(&I::OnBroadcastMessage), 24, "OnBroadcastMessage"},
      {SlotOf(&I::OnCloudRecordEvent), 33, "OnCloudRecordEvent"},
      {SlotOf(&I::OnMemberChanged), 35, "OnMemberChanged"},
      {SlotOf(&I::OnRecordStatusChanged), 43, "OnRecordStatusChanged"},
      {SlotOf(&I::OnMeetingTimeExtend), 45, "OnMeetingTimeExtend"},
      {SlotOf(&I::OnCloseSpeaker), 50, "OnCloseSpeaker"},
      {SlotOf(&I::OnMeetingControlSendFailed), 56, "OnMeetingControlSendFailed"},
      {SlotOf(&I::OnMeetingModeChanged), 62, "OnMeetingModeChanged"},
      {SlotOf(&I::OnCheckSensitiveWordsResult), 64, "OnCheckSensitiveWordsResult"},
      {SlotOf(&I::OnWaitingRoomJoinMeetingFailed), 65, "OnWaitingRoomJoinMeetingFailed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.position) << c.name;
}
#endif

}  // namespace
