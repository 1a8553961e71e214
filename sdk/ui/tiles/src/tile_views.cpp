#include "qevtiles/tile_views.h"

#include <qevmain/main_widget.h>
#include <qevtiles/tile_controls.h>

#include "qevtiles/min_video_frame.h"
#include "qevtiles/speaker_man_list.h"
#include "qevtiles/speaker_tips.h"
#include "qevtiles/tab_video_frame.h"

namespace {

class MainWidgetHost : public qevTilesHost {
 public:
  explicit MainWidgetHost(qevMeetingMainWidget* main) : m_main(main) {}
  IQevMainWindow* GetMainWindow() override { return m_main; }
  HWND GetMainHwnd() override { return m_main->GetHWND(); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return m_main->GetMemberListInfo(); }
  RECT GetVideoRegionRect() override { return m_main->GetVideoRegionRect(false); }
  RECT GetVideoFrameClientRect() override { return m_main->GetVideoViewRect(); }
  HWND GetVideoViewHwnd() override { return m_main->GetVideoViewHwnd(); }
  bool IsMaximized() override { return m_main->IsMaximized(); }
  void onDoShowhandupList() override { m_main->onDoShowhandupList(); }

 private:
  qevMeetingMainWidget* m_main;
};

}  // namespace

std::shared_ptr<qevTilesHost> MakeTilesHost(qevMeetingMainWidget* main) {
  return main ? std::make_shared<MainWidgetHost>(main) : nullptr;
}

void RegisterTileViews() {
  using namespace qev::mainui;
  RegisterTileControls();
  SetChildCreator(ChildKind::kMinVideoFrame,
                  [](const ChildContext& c) -> qevMainChild* { return new qevMinVideoFrame(MakeTilesHost(c.main)); });
  // Both tabbed instances; the main window sets the picture-in-picture flag itself.
  SetChildCreator(ChildKind::kTabVideoFrame,
                  [](const ChildContext& c) -> qevMainChild* { return new qevTabVideoFrame(MakeTilesHost(c.main)); });
  SetChildCreator(ChildKind::kSpeakerTips,
                  [](const ChildContext& c) -> qevMainChild* { return new qevSpeakerTips(MakeTilesHost(c.main)); });
  SetChildCreator(ChildKind::kSpeakerManList,
                  [](const ChildContext& c) -> qevMainChild* { return new qevSpeakerManList(MakeTilesHost(c.main)); });
}
