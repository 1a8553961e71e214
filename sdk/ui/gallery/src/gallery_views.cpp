#include <qevmain/main_widget.h>

#include "qevgallery/video_shade_frame.h"
#include "qevgallery/video_view_frame.h"

namespace {

class MainWidgetGalleryHost : public qevGalleryHost {
 public:
  explicit MainWidgetGalleryHost(qevMeetingMainWidget* main) : m_main(main) {}
  HWND GetMainHwnd() override { return m_main->GetHWND(); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override {
    return m_main->IsMemberListReady() ? m_main->GetMemberListInfo() : nullptr;
  }
  RECT GetVideoRegionRect() override { return m_main->GetVideoRegionRect(true); }
  void AdjustShareMainWindow() override { m_main->AdjustShareMainWindow(); }
  void SubscribeUserShare(uint64_t userId, bool whiteboard) override {
    m_main->SubscribeUserShare({userId, whiteboard, 0, true});
  }
  void RefreshPipLstStyle() override { m_main->RefreshPipLstVideo(); }
  void ResendActiveSpeakers() override { m_main->RefreshActiveSpeakers(); }
  std::string FormatUserIdAndName(uint64_t userId) override { return m_main->FormatUserIdAndName(userId); }

 private:
  qevMeetingMainWidget* m_main;
};

// The overlay as the main window's child.
class qevGalleryShadeFrame : public qevVideoShadeFrame, public qev::mainui::qevVideoShadeFrameApi {
 public:
  explicit qevGalleryShadeFrame(IQevMainWindow* main) : qevVideoShadeFrame(main) {}
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override {
    return Create(parent, name, style, exStyle);
  }
  HWND GetHWND() const override { return m_hWnd; }
  HWND GetHWND() override { return m_hWnd; }
  void AdjustPosition(const RECT& rc) override { qevVideoShadeFrame::AdjustPosition(rc.left, rc.top, rc.right, rc.bottom); }
};

}  // namespace

std::shared_ptr<qevGalleryHost> MakeGalleryHost(qevMeetingMainWidget* main) {
  return main ? std::make_shared<MainWidgetGalleryHost>(main) : nullptr;
}

void RegisterGalleryViews() {
  using namespace qev::mainui;
  SetChildCreator(ChildKind::kVideoViewFrame,
                  [](const ChildContext& c) -> qevMainChild* { return new qevVideoViewFrame(MakeGalleryHost(c.main)); });
  SetChildCreator(ChildKind::kVideoShadeFrame,
                  [](const ChildContext& c) -> qevMainChild* { return new qevGalleryShadeFrame(c.main); });
}
