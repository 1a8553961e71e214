// The host application's notification texts as the notification window reads them: the first
// byte chooses the command (invitation, meeting update, transcript or minutes, recording), the
// rest is its JSON text; every card made is then clicked through and removed.
#include <UIlib.h>
#include <win32/user_test.h>

#include <cstdint>
#include <string>

#include "qevframe/notification.h"

namespace {
struct NoMeeting : IQevNotificationApi {
  int GetMeetingStatus() override { return 4; }
};

qevNotificationWindow* Window() {
  static NoMeeting api;
  static qevNotificationWindow* w = [] {
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
    auto* win = new qevNotificationWindow(&api);
    win->Create(nullptr, L"notificationwnd", WS_POPUP, 0);
    return win;
  }();
  return w;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  qevNotificationWindow* w = Window();
  const std::string json(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: w->AddInviteNotification(json, "5550001111"); break;
    case 1: w->AddMeetingUpdateNotification(json, ""); break;
    case 2: w->AddMeetingTransferReminderNotification(json); break;
    default: w->AddRecordCompleteNotification(json); break;
  }
  // Dismiss every card with its reject or accept button, as a user would.
  for (int guard = 0; w->GetItemCount() > 0 && guard < 64; ++guard) {
    qevNotificationBaseItem* card = w->GetItem(0);
    DuiLib::CControlUI* b = card->Find(L"btn_reject");
    if (!b || !b->IsVisible()) b = card->Find(L"btn_accept");
    if (!b) break;
    w->m_pm.SendNotify(b, L"click");
    qev::win32::desktop::pumpPending();
  }
  w->m_pm.SendNotify(w->m_pm.FindControl(L"btn_closeButton"), L"click");
  qev::win32::desktop::pumpPending();
  return 0;
}
