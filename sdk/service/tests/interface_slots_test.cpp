// The video controller's and meeting service's interfaces keep their operations' slots: callers
// are built against this order.
#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "qevsdk/qev_meeting_service.h"
#include "qevsdk/qev_video_controller.h"

namespace {

#if defined(__GXX_ABI_VERSION) && defined(__x86_64__)
// Itanium ABI: a pointer to a virtual member holds 1 + the slot's byte offset in the vtable; a
// virtual destructor takes two slots but is one position.
template <typename F>
std::ptrdiff_t SlotOf(F member, bool virtualDestructor = false) {
  std::ptrdiff_t raw[2];
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(raw, &member, sizeof(raw));
  return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)) - (virtualDestructor ? 1 : 0);
}

TEST(ServiceInterfaces, OperationsKeepTheirPositions) {
  using V = Halvora::IQevVideoController;
  using VC = V::CallBack;
  using M = Halvora::IQevMeetingService;
  using MC = M::CallBack;
  const struct {
    std::ptrdiff_t slot;
    std::ptrdiff_t position;
    const char* name;
  } cases[] = {
      {SlotOf(&V::SetCallBack, true), 1, "video SetCallBack"},
      {SlotOf(&V::SetFocusLayout, true), 2, "video SetFocusLayout"},
      {SlotOf(&V::Reset, true), 8, "video Reset"},
      {SlotOf(&V::uploadCameraStatus, true), 9, "video uploadCameraStatus"},
      {SlotOf(&V::IsCameraAvailable, true), 10, "video IsCameraAvailable"},
      {SlotOf(&VC::OnMuteCamera), 0, "video CallBack OnMuteCamera"},
      {SlotOf(&VC::OnRequestOpenCamera), 1, "video CallBack OnRequestOpenCamera"},
      {SlotOf(&M::SetCallBack), 0, "service SetCallBack"},
      {SlotOf(&M::UploadSettings), 4, "service UploadSettings"},
      {SlotOf(&M::SetChatPermission), 14, "service SetChatPermission"},
      {SlotOf(&M::GetVideoQuality), 26, "service GetVideoQuality"},
      {SlotOf(&M::SetAllowJoinPermission), 33, "service SetAllowJoinPermission"},
      {SlotOf(&M::OpenWaitingRoom), 37, "service OpenWaitingRoom"},
      {SlotOf(&M::EndMeetingExt), 39, "service EndMeetingExt"},
      {SlotOf(&MC::OnMeetingServiceNotify), 0, "service CallBack OnMeetingServiceNotify"},
      {SlotOf(&MC::OnConnectedStateChanged), 10, "service CallBack OnConnectedStateChanged"},
      {SlotOf(&MC::OnChatPermissionChanged), 11, "service CallBack OnChatPermissionChanged"},
      {SlotOf(&MC::OnMeetingExtendResult), 25, "service CallBack OnMeetingExtendResult"},
      {SlotOf(&MC::OnMeetingTimeExtend), 27, "service CallBack OnMeetingTimeExtend"},
      {SlotOf(&MC::OnMeetingModeChanged), 40, "service CallBack OnMeetingModeChanged"},
      {SlotOf(&MC::OnCloudRecordEvent), 45, "service CallBack OnCloudRecordEvent"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.position) << c.name;
}
#endif

}  // namespace
