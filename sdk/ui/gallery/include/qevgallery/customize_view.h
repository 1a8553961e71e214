// The customised layout's view: the child window the video frame shows in view mode 3. One tile per
// rectangle of the layout, a share window at the content rectangle, the floating companion, the
// rectangles' background and placards, and the choice of the member each rectangle shows (fixed,
// poll, voice, content, auto) with its subscriptions.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevframe/view_frame.h>
#include <qevsdk/ui_msg_center.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qevgallery/customize_layout.h"

class qevParticipateVideoView;
class qevMeetingShareViewWidget;
class qevCustomizeFloatView;
class qevVideoShadeFrame;

// Fills each layout rectangle with "rectcolor" under the view's windows.
class CViewFrameBkLayout : public DuiLib::CVerticalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"ViewFrameBKLayout"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void ClearRects() { m_rects.clear(); }
  void AddRects(const std::list<RECT>& rects) { m_rects.insert(m_rects.end(), rects.begin(), rects.end()); }
  DWORD GetRectColor() const { return m_dwRectColor; }
  const std::list<RECT>& Rects() const { return m_rects; }

 private:
  DWORD m_dwRectColor = 0;
  std::list<RECT> m_rects;
};

struct CustomizeCandidate {
  uint64_t userId = 0;
  uint64_t joinTime = 0;
  // Same user: equivalent; else by join time, then by user id.
  bool operator<(const CustomizeCandidate& o) const {
    if (userId == o.userId) return false;
    if (joinTime != o.joinTime) return joinTime < o.joinTime;
    return userId < o.userId;
  }
};

class qevCustomizeView : public qevBaseWndImpl, public qevUICallBack, public qevCustomizeViewLayout {
 public:
  static constexpr int kPollTimerId = 10001;

  explicit qevCustomizeView(HWND frame);
  ~qevCustomizeView() override;

  void SetShadeFrame(qevVideoShadeFrame* shade);
  void StartMode();
  void StopMode();
  void LayoutCurrentPage();
  void Relayout(bool bPlaceFloat);
  void UpdateBackground();
  void MoveFloatView();
  HWND GetFloatVideoHWND() const;
  void SetShareViewScale(int scale);
  void CreateTileWindows();
  void CreateNoUserLabel();

  // Member notifications (view mode 3).
  void OnUserJoined(uint64_t userId, uint64_t joinTime);
  void UserLeave(uint64_t userId);
  void UpdateActiveSpeakers(std::list<uint64_t> speakers);
  void UpdateMeetingHost(uint64_t oldHost, uint64_t newHost);
  void UpdateUserVideoStates(uint64_t userId, bool bOpen);
  void UpdateUserAudioStates(uint64_t userId, bool bOpen);
  void UpdateUserAudioLevels(const qevAudioLevelRecord* records, int count);
  void UpdateUserNetWorkQuality(const qevNetworkQualityRecord* records, int count);
  void UpdateUserName(uint64_t userId, std::string name);
  void SubscribeUserShare(uint64_t userId, bool isWhiteboard);
  void UnsubscribeUserShare(uint64_t userId, bool isWhiteboard);

  void CollectCandidates();
  void SubscribeByMode(int32_t mode);
  void PollTick(bool bRelayout);
  uint64_t GetCurrentSpeaker();

  bool IsStarted() const { return m_bStarted; }
  const std::map<int32_t, qevParticipateVideoView*>& Tiles() const { return m_tiles; }
  const std::list<qevParticipateVideoView*>& TilePool() const { return m_tilePool; }
  qevMeetingShareViewWidget* GetShareView() const { return m_pShareView; }
  qevCustomizeFloatView* GetFloatView() const { return m_pFloatView; }
  const std::set<CustomizeCandidate>& WaitingUsers() const { return m_waitingUsers; }
  const std::vector<DuiLib::CControlUI*>& NoUserLabels() const { return m_noUserLabels; }
  uint64_t GetShareUserId() const { return m_shareUserId; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

  void OnMsg(int id, void* payload, intptr_t value) override;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_advance_view_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  qevParticipateVideoView* TileOf(qevCustomizeViewItem* item) const;
  void _SubscribeVideo(qevCustomizeViewItem* item);
  void _UnSubScribeVideo(qevCustomizeViewItem* item);
  void ReSubscribeItem(qevCustomizeViewItem* item);
  void _SubscribeShare();
  void UnsubscribeShare(uint64_t userId);
  RECT Area() const;
  void PlaceLabel(DuiLib::CControlUI* label, const RECT& rc);

  std::list<qevParticipateVideoView*> m_tilePool;
  std::map<int32_t, qevParticipateVideoView*> m_tiles;
  qevMeetingShareViewWidget* m_pShareView = nullptr;
  std::set<CustomizeCandidate> m_waitingUsers;
  qevCustomizeFloatView* m_pFloatView = nullptr;
  uint64_t m_currentSpeaker = 0;
  std::list<uint64_t> m_activeSpeakers;
  uint64_t m_shareUserId = 0;
  qevVideoShadeFrame* m_pShadeFrame = nullptr;
  bool m_bStarted = false;
  CViewFrameBkLayout* m_pBkLayout = nullptr;
  DuiLib::CControlUI* m_pShareLabel = nullptr;
  DuiLib::CControlUI* m_pAudioLabel = nullptr;
  int32_t m_nPollTimerId = kPollTimerId;
  std::vector<DuiLib::CControlUI*> m_noUserLabels;
};
