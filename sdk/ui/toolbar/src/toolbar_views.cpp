#include "qevtoolbar/toolbar_views.h"

#include <qevmain/main_widget.h>
#include <qevtiles/tile_controls.h>

#include <ctime>

#include "qevtoolbar/meeting_toolbar.h"
#include "qevtoolbar/menu_bar.h"

namespace {

class MainWidgetHost : public qevToolbarHost {
 public:
  explicit MainWidgetHost(qevMeetingMainWidget* main) : m_main(main) {}
  IQevMainWindow* GetMainWindow() override { return m_main; }
  HWND GetHwnd() override { return m_main->GetHWND(); }
  void GetClientRect(RECT& rc, bool client) override { m_main->GetClientRect(rc, client); }
  RECT GetSizeBox() override { return m_main->GetSizeBox(); }
  void ShowEndMeetingWidget(bool show) override { m_main->ShowEndMeetingWidget(show); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return m_main->GetMemberListInfo(); }
  HWND GetVideoViewHwnd() override { return m_main->GetVideoViewHwnd(); }
  bool IsHandRaised() override { return m_main->IsHandRaised(); }
  int GetHandState() override { return m_main->GetHandState(); }
  void ClearHandState() override { m_main->ClearHandState(); }
  std::vector<MediaDeviceInfo> EnumAudioDevices() override {
    std::vector<MediaDeviceInfo> l;
    qevMeetingMainWidget::EnumAudioDevices(l);
    return l;
  }
  std::vector<MediaDeviceInfo> EnumLounderDevices() override {
    std::vector<MediaDeviceInfo> l;
    qevMeetingMainWidget::EnumLounderDevices(l);
    return l;
  }
  std::vector<MediaDeviceInfo> EnumVideoDevices() override {
    std::vector<MediaDeviceInfo> l;
    qevMeetingMainWidget::EnumVideoDevices(l);
    return l;
  }
  bool StartSelfVideo() override { return m_main->StartSelfVideo(); }
  void StopSelfVideo() override { m_main->StopSelfVideo(); }
  void ShowAudioFaultFeedback() override { m_main->CreateAudioFaultFeedbackWidget(); }
  void onDoShowParticipateList() override { m_main->onDoShowParticipateList(); }
  void onDoShowChatWnd() override { m_main->onDoShowChatWnd(); }
  void ShowPanelTab(int page) override {
    auto* panel = m_main->GetParticipateList();
    if (!panel || !panel->IsOpen()) return;
    if (page == 1) panel->ShowRaisedHands();
    else if (page == 2) panel->ShowWaitingRoomTab(true, false);
  }
  void ShowInvite(HWND parent, const RECT& rc, const std::wstring& text) override { m_main->ShowInvite(parent, rc, text); }
  bool doExchangeVideoMode(int mode) override { return m_main->doExchangeVideoMode(unsigned(mode)); }

 private:
  qevMeetingMainWidget* m_main;
};

qev::toolbar::ToolbarHooks& Hooks() {
  static qev::toolbar::ToolbarHooks hooks;
  return hooks;
}

}  // namespace

std::shared_ptr<qevToolbarHost> MakeToolbarHost(qevMeetingMainWidget* main) {
  return main ? std::make_shared<MainWidgetHost>(main) : nullptr;
}

namespace qev::toolbar {

void SetToolbarHooks(ToolbarHooks hooks) { Hooks() = std::move(hooks); }
const ToolbarHooks& GetToolbarHooks() { return Hooks(); }
time_t WallNow() { return Hooks().wallClock ? Hooks().wallClock() : std::time(nullptr); }

}  // namespace qev::toolbar

void RegisterToolbarViews() {
  using namespace qev::mainui;
  RegisterTileControls();
  SetChildCreator(ChildKind::kMenuBar, [](const ChildContext& c) -> qevMainChild* {
    return new qevMenuUIToolbar(MakeToolbarHost(c.main));
  });
  SetChildCreator(ChildKind::kMeetingToolbar, [](const ChildContext& c) -> qevMainChild* {
    auto ci = CommonInfo::GetInstance();
    return new qevMeetingUIToolbar(MakeToolbarHost(c.main), c.flag1 != 0, c.main && c.main->IsNewMeeting(),
                                   !ci->IsSelfMicOpen(), !ci->IsSelfSpeakerOpen(), !ci->IsSelfCameraOpen(),
                                   c.main && c.main->IsHandRaised());
  });
}
