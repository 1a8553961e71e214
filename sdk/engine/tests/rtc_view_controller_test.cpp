// RtcViewController's operations sit at fixed slots after the destructor; 37 and 38 answer true.
#include "qevsdk/rtc_view_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Slot of a virtual operation, counting the destructor as slot 0. Itanium C++ ABI (this build's
// only one): a pointer to a virtual member holds 1 + its byte offset in the vtable, and the
// destructor takes two vtable entries.
template <class F>
int Slot(F f) {
  static_assert(sizeof(F) == 2 * sizeof(void*));
  uintptr_t raw;
  std::memcpy(&raw, &f, sizeof raw);
  EXPECT_EQ(raw % 2, 1u) << "not a virtual operation";
  return static_cast<int>((raw - 1) / sizeof(void*)) - 1;
}

TEST(RtcViewControllerTest, OperationsSitAtTheirSlots) {
  using C = RtcViewController;
  EXPECT_EQ(Slot(&C::onMeetingStateChanged), 1);
  EXPECT_EQ(Slot(&C::onActiveSpeakerListChanged), 2);
  EXPECT_EQ(Slot(&C::onAuthFailure), 3);
  EXPECT_EQ(Slot(&C::onUserVideoStreamStart), 11);
  EXPECT_EQ(Slot(&C::onUserVideoStreamStop), 12);
  EXPECT_EQ(Slot(&C::onVideoCaptureStateChanged), 13);
  EXPECT_EQ(Slot(&C::onVideoStartResult), 14);
  EXPECT_EQ(Slot(&C::onSharingStartResult), 15);
  EXPECT_EQ(Slot(&C::onUserSharingStateChanged), 16);
  EXPECT_EQ(Slot(&C::onMeetingCloseResult), 19);
  EXPECT_EQ(Slot(&C::onAudioDeviceStateChanged), 24);
  EXPECT_EQ(Slot(&C::onAudioDefaultDeviceChanged), 25);
  EXPECT_EQ(Slot(&C::onVideoDeviceStateChanged), 26);
  EXPECT_EQ(Slot(&C::onUserMessage), 35);
  EXPECT_EQ(Slot(&C::onNetworkTestComplete), 36);
  EXPECT_EQ(Slot(&C::onViewEvent37), 37);
  EXPECT_EQ(Slot(&C::onViewEvent38), 38);
  EXPECT_EQ(Slot(&C::onNetworkQuality), 39);
  EXPECT_EQ(Slot(&C::onMediaStats), 40);
  EXPECT_EQ(Slot(&C::onAudioLevels), 41);
  EXPECT_EQ(Slot(&C::onTopicMessage), 42);
  EXPECT_EQ(Slot(&C::onScreenCaptureRegionChanged), 43);
  EXPECT_EQ(Slot(&C::onEngineError), 44);  // the last of the 45
}

TEST(RtcViewControllerTest, SlotsThirtySevenAndThirtyEightAnswerTrue) {
  RtcViewController c;
  EXPECT_TRUE(c.onViewEvent37());
  EXPECT_TRUE(c.onViewEvent38());
}

}  // namespace
