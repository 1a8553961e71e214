// The floating rectangle of a customised layout: a pop-up kept inside the customised view's area
// that shows a member's camera, a received share, or a placard for an empty, content or voice
// rectangle, with an overlay (name, marks, member menu) inside a 2-pixel border. It never moves by
// dragging.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

#include <memory>
#include <string>

#include <qevframe/view_frame.h>

#include "qevgallery/customize_layout.h"
#include "qevgallery/drag_helper.h"

class qevMeetingShareViewWidget;

// The floating window's overlay: reports the mouse over the video area (132100) first.
class qevCustomizeFloatViewShader : public qevFloatVideoShader {
 public:
  using qevFloatVideoShader::qevFloatVideoShader;

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
};

class qevCustomizeFloatView : public qevBaseWndImpl, public qevDragVirtualTargetWnd {
 public:
  explicit qevCustomizeFloatView(HWND boundsWnd);
  ~qevCustomizeFloatView() override;

  // In the bounds window's client coordinates.
  void MoveToRect(int left, int top, int right, int bottom);
  void SetItem(const qevCustomizeViewItem& item);
  void SubscribeVideo(uint64_t userId, int profile);
  void UnsubscribeVideo();
  void SubscribeShare(uint64_t userId);
  void UnsubscribeShare(uint64_t userId);
  void Reset();
  void SetShareViewScale(int scale);
  void UpdateMeetingHost(uint64_t oldHostId, uint64_t newHostId);
  HWND GetTopWindow() const;

  virtual void UpdateUserVideoStates(uint64_t userId, bool open);
  virtual void UpdateUserName(uint64_t userId, std::string name);
  virtual void UpdateUserAudioLevels(const qevAudioLevelRecord*, int) {}
  virtual void UpdateUserAudioStates(uint64_t userId, bool open);
  virtual void UpdateUserNetWorkQuality(const qevNetworkQualityRecord*, int) {}

  // Drag target: both the video and the overlay name this window; it stays where it is.
  void DragMove() override {}
  HWND GetDragWindow() override { return m_hWnd; }

  const qevCustomizeViewItem& GetItem() const { return *m_pItem; }
  qevPipVideoView* GetVideoView() const { return m_pVideoView; }
  qevMeetingShareViewWidget* GetShareView() const { return m_pShareView; }
  qevCustomizeFloatViewShader* GetShader() const { return m_pShader; }
  uint64_t GetShareUserId() const { return m_nShareUserId; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/advance_meeting_floatview.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND m_hBoundsWnd = nullptr;
  DuiLib::CControlUI* m_pLayoutMain = nullptr;
  qevPipVideoView* m_pVideoView = nullptr;
  qevMeetingShareViewWidget* m_pShareView = nullptr;
  uint64_t m_nShareUserId = 0;
  std::unique_ptr<qevCustomizeViewItem> m_pItem;
  qevCustomizeFloatViewShader* m_pShader = nullptr;
  DuiLib::CControlUI* m_pLabelEmpty = nullptr;
  DuiLib::CControlUI* m_pLabelShare = nullptr;
  DuiLib::CControlUI* m_pLabelAudio = nullptr;
};
