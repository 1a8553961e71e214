#include "qevmembers/member_panels.h"

#include <qevmain/main_children.h>
#include <qevmain/main_widget.h>
#include <qevtiles/tile_controls.h>

#include "qevmembers/participate_list.h"
#include "qevmembers/vote_list.h"

namespace {

class MainWidgetMembersHost : public qevMembersHost {
 public:
  explicit MainWidgetMembersHost(qevMeetingMainWidget* main) : m_main(main) {}
  IQevMainWindow* GetMainWindow() override { return m_main; }
  void onDoShowParticipateList() override { m_main->onDoShowParticipateList(); }
  void onDoShowChatWnd() override { m_main->onDoShowChatWnd(); }
  void UpdateMinTrackWidth(bool panelFloating, int panelWidth) override {
    m_main->UpdateMinTrackWidth(panelFloating, panelWidth);
  }
  uint64_t GetSelfUserId() override { return m_main->GetSelfUserId(); }
  void SelectVideo(uint64_t userId) override { m_main->SelectVideo(userId); }

 private:
  qevMeetingMainWidget* m_main;
};

}  // namespace

std::shared_ptr<qevMembersHost> MakeMembersHost(qevMeetingMainWidget* main) {
  return main ? std::make_shared<MainWidgetMembersHost>(main) : nullptr;
}

void RegisterMemberPanels() {
  using namespace qev::mainui;
  RegisterTileControls();
  // flag1: the panel opens on the chat page; the second kind is the pop-out panel, always floating.
  SetChildCreator(ChildKind::kParticipateList, [](const ChildContext& c) -> qevMainChild* {
    return new qevParticipateListWidget(MakeMembersHost(c.main), c.flag1 != 0, false);
  });
  SetChildCreator(ChildKind::kSecondParticipateList, [](const ChildContext& c) -> qevMainChild* {
    return new qevParticipateListWidget(MakeMembersHost(c.main), c.flag1 != 0, true);
  });
  // The vote notices sit over the video region, given in screen coordinates.
  auto region = [](qevMeetingMainWidget* main) {
    return [main]() { return main ? main->GetVideoRegionRect(false) : RECT{0, 0, 0, 0}; };
  };
  SetChildCreator(ChildKind::kLaunchVoteList, [region](const ChildContext& c) -> qevMainChild* {
    return new qevLaunchVoteList(region(c.main));
  });
  SetChildCreator(ChildKind::kPublishVoteList, [region](const ChildContext& c) -> qevMainChild* {
    return new qevPublishVoteList(region(c.main));
  });
}
