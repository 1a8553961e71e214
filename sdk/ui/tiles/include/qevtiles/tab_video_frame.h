// The tabbed video frame: a narrow strip of 16:9 tiles under a tab bar (min: bars only, mid: one
// tile, list: a page of up to five members) and a label naming the speaker. Two instances: the
// picture-in-picture list over the main window's video region, and the sharing list on the desktop
// while the local user shares. Its overlay carries one item per tile; its dock stands in for it
// while the user has collapsed it. It is a view frame.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/view_frame.h>
#include <qevmain/main_children.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "qevtiles/tiles_host.h"

class qevParticipateVideoView;
class qevVideoShadeItem;
class qevCustomizeTooltip;
class qevTurnPageButtonWnd;
class qevTabVideoFrame;

// The collapse square that stands in for a collapsed frame; its button restores the frame.
class qevTabVideoFrameDock : public qevBaseWndImpl, public qevUICallBack {
 public:
  explicit qevTabVideoFrameDock(qevTabVideoFrame* frame) : m_pTabFrame(frame) {}
  ~qevTabVideoFrameDock() override;
  void SetPipMode(bool pip) { m_bPipMode = pip; }
  void UpdatePosition();
  void OnMsg(int, void*, intptr_t) override {}
  qevCustomizeTooltip* GetTooltip() const { return m_pTooltip; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/min_video_dock.xml"; }

 private:
  DuiLib::CButtonUI* m_pBtnCollapse = nullptr;
  qevTabVideoFrame* m_pTabFrame = nullptr;
  bool m_bPipMode = false;
  qevCustomizeTooltip* m_pTooltip = nullptr;
};

// The overlay over the tabbed frame: five items in tile order and the member menu; forwards left
// presses, moves and releases as 132329, 132336 and 132337.
class qevTabVideoShader : public CBaseShader {
 public:
  static constexpr int kItems = 5;
  explicit qevTabVideoShader(IQevMainWindow* main) : CBaseShader(main) {}
  ~qevTabVideoShader() override;

  void ClearItems();
  void ShowVideoItem(int index, uint64_t userId, int x, int y, int width, int height);
  void SetFirstItemShareKind(bool share);
  void UpdateSpeakingBorders(uint64_t speakerId);
  void UpdateHostMarks();
  void UpdateUserAudioState(uint64_t userId, bool open);
  void UpdateUserVideoState(uint64_t userId, bool open);
  void UpdateUserName(uint64_t userId, const std::string& utf8Name);
  qevVideoShadeItem* FindItem(uint64_t userId);
  int GetUserNetworkQuality(uint64_t userId);

  DuiLib::CControlUI* FindItemUnderCursor(uint64_t userId) override;
  HWND GetHWND() override { return m_hWnd; }
  const std::vector<qevVideoShadeItem*>& Items() const { return m_vecItems; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevMinVideoShader"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/min_video_shader.xml"; }

 private:
  std::vector<qevVideoShadeItem*> m_vecItems;
  std::map<uint64_t, qevVideoShadeItem*> m_mapUserItems;
  DuiLib::CContainerUI* m_pLayoutMain = nullptr;
};

class qevTabVideoFrame : public qevBaseViewFrame, public qev::mainui::qevTabVideoFrameApi {
 public:
  static constexpr int kMaxViews = 5;
  explicit qevTabVideoFrame(std::shared_ptr<qevTilesHost> main);
  ~qevTabVideoFrame() override;

  // qevTabVideoFrameApi
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }
  void SetPipMode(bool pip) override { m_bPipMode = pip; }
  void SetStyle(int mode, bool resetPage) override;
  int GetStyle() override { return m_nStyle; }
  void UpdatePosition() override;
  bool IsTabFrameShown() override;
  void ShowTabFrame(bool hide) override;

  void RefreshStyle() { SetStyle(m_nStyle, false); }
  void SetDockMode(bool collapse);
  void UpdateLayout();
  void PlaceWindow(RECT rc);
  void PlacePageButtons();
  void UpdateListTabState();

  // Content.
  void _SubscribeCurrentPageVideo();
  void SubscribePageVideo(int first, int last);
  uint64_t GetMidVideoUserId();
  void RefreshSpeakerLabel();
  void RebuildUserList();
  void PageUp();
  void PageDown();
  void UpdatePageButtons();
  int IndexOfUser(uint64_t userId) const;

  // View-frame notifications.
  void UpdateActiveSpeakers(std::vector<uint64_t> speakers) override;
  void OnUserJoined(const MemberInfo& member) override;
  void UserLeave(uint64_t userId) override;
  void onUpdateMeetingHostFlag(uint64_t previousHost, uint64_t newHost) override;
  void UpdateUserVideoStates(uint64_t userId, bool open) override;
  void UpdateUserAudioStates(uint64_t userId, bool open) override;
  void UpdateUserName(uint64_t userId, const std::string& utf8Name) override;
  void OnMsg(int id, void* payload, intptr_t value) override;

  // Owners and tests.
  int GetTileWidth() const { return m_nTileWidth; }
  int GetTileHeight() const { return m_nTileHeight; }
  int GetMaxLstVideoCnt() const { return m_nMaxLstVideoCnt; }
  int GetFirstIndex() const { return m_nFirstIndex; }
  int GetLastIndex() const { return m_nLastIndex; }
  uint64_t GetSpeakerUserId() const { return m_nSpeakerUserId; }
  bool IsDockMode() const { return m_bDockMode; }
  const std::vector<uint64_t>& UserIds() const { return m_vecUserIds; }
  const std::vector<qevParticipateVideoView*>& Views() const { return m_vecVideoViews; }
  qevTabVideoShader* GetShader() const { return m_pShader; }
  qevTabVideoFrameDock* GetDock() const { return m_pDock; }
  qevTurnPageButtonWnd* GetTopPageButton() const { return m_pTopPageBtn; }
  qevTurnPageButtonWnd* GetBottomPageButton() const { return m_pBottomPageBtn; }
  qevCustomizeTooltip* GetTooltip() const { return m_pTooltip; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
  int BarHeight() const;
  qevTilesHost* Host() const { return m_pMainWnd.get(); }
  bool IsPipMode() const { return m_bPipMode; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevTabVideoFrame"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/tab_video_frame.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  qevParticipateVideoView* CreateVideoView(int i);
  void SubscribeViewVideo(qevParticipateVideoView* view, uint64_t userId, int profile, bool force);
  void _SubscribeSharingContent(qevParticipateVideoView* view);
  void _UnSubscribeVideo(qevParticipateVideoView* view);
  bool ShowsShare(uint64_t listUser, bool midMode) const;
  void ShowCustomTooltip(DuiLib::CControlUI* sender);
  void OnMainWindowSized();
  bool IsSelected(DuiLib::COptionUI* tab) const;
  RECT TileRect(int i) const;
  bool AddUserId(uint64_t userId);
  void RemoveUserId(uint64_t userId);

  std::shared_ptr<qevTilesHost> m_pMainWnd;
  int32_t m_nTileWidth = 0;
  int32_t m_nTileHeight = 0;
  int32_t m_nStyle = 1;
  uint64_t m_nSpeakerUserId = 0;
  int32_t m_nMaxLstVideoCnt = kMaxViews;
  DuiLib::CControlUI* m_pTabButtons = nullptr;
  DuiLib::COptionUI* m_pBtnTabMin = nullptr;
  DuiLib::COptionUI* m_pBtnTabMid = nullptr;
  DuiLib::COptionUI* m_pBtnTabLst = nullptr;
  DuiLib::CButtonUI* m_pBtnTabExpand = nullptr;
  DuiLib::CLabelUI* m_pLblTabSpeaker = nullptr;
  std::vector<qevParticipateVideoView*> m_vecVideoViews;
  qevParticipateVideoView* m_pFirstView = nullptr;
  int32_t m_nFirstIndex = -1;
  int32_t m_nLastIndex = -1;
  std::vector<uint64_t> m_vecUserIds;
  qevTabVideoShader* m_pShader = nullptr;
  qevTabVideoFrameDock* m_pDock = nullptr;
  bool m_bDockMode = false;
  qevTurnPageButtonWnd* m_pTopPageBtn = nullptr;
  qevTurnPageButtonWnd* m_pBottomPageBtn = nullptr;
  qevCustomizeTooltip* m_pTooltip = nullptr;
  bool m_bPipMode = false;
  DuiLib::CControlUI* m_pTooltipControl = nullptr;
};
