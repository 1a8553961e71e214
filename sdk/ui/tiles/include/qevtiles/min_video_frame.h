// The compact meeting window shown while the main window is minimised: one video tile (or a label
// naming the speaker when the video is hidden), a bar of five buttons, and the transparent overlay
// carrying the tile's overlay item. It is a view frame: the main window's collection tells it about
// members and media. It can be dragged by its label or, through the overlay's 132329/132336/132337,
// by its video.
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

// The overlay over the compact window: one overlay item and its member menu; forwards left
// presses, moves and releases as 132329, 132336 and 132337 so the frame can be dragged by its video.
class qevMinVideoShader : public CBaseShader {
 public:
  explicit qevMinVideoShader(IQevMainWindow* main) : CBaseShader(main) {}
  ~qevMinVideoShader() override;

  void HideAllItems();
  void ShowVideoItem(int index, uint64_t userId, int x, int y, int width, int height);
  void UpdateSpeakingBorder(uint64_t speakerId);
  void SetItemAudioOpen(uint64_t userId, bool open);
  void SetItemVideoOpen(uint64_t userId, bool open);
  void SetItemName(uint64_t userId, const std::string& utf8Name);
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
  DuiLib::CContainerUI* m_pMainLayout = nullptr;
};

// A bar whose top (border_top) or bottom corners are round.
class CMinVideoRoundHLayout : public DuiLib::CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"MinVideoRoundHLayout"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  bool IsBorderTop() const { return m_bBorderTop; }
  SIZE GetRound() const { return m_szBorderRound; }

 private:
  bool m_bBorderTop = false;
  SIZE m_szBorderRound{0, 0};
};

class qevMinVideoFrame : public qevBaseViewFrame, public qev::mainui::qevMinVideoFrameApi {
 public:
  explicit qevMinVideoFrame(std::shared_ptr<qevTilesHost> main);
  ~qevMinVideoFrame() override;

  // qevMinVideoFrameApi
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }
  void SetStyle(int style) override;
  void PlaceTopRight() override;

  void HideWindow(bool hide);
  void PlaceInWorkArea(RECT rc);
  void UpdateLayout();
  void _SubscribeCurrentPageVideo();
  void UnSubscribeAllTiles();
  uint64_t PickShownUser();
  void UpdateSpeakerLabel();

  // View-frame notifications.
  void UpdateActiveSpeakers(std::vector<uint64_t> speakers) override;
  void UserLeave(uint64_t userId) override;
  void UpdateUserVideoStates(uint64_t userId, bool open) override;
  void UpdateUserAudioStates(uint64_t userId, bool open) override;
  void UpdateUserName(uint64_t userId, const std::string& utf8Name) override;
  void OnMsg(int id, void* payload, intptr_t value) override;

  // Owners and tests. The frame's style, which on purpose hides the window's own style here:
  // callers of the frame mean this one.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
  int GetStyle() const { return m_nStyle; }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  int GetUserStyle() const { return m_nUserStyle; }
  uint64_t GetSpeakerUserId() const { return m_nSpeakerUserId; }
  int GetTileWidth() const { return m_nTileWidth; }
  int GetTileHeight() const { return m_nTileHeight; }
  qevParticipateVideoView* GetTile() const { return m_pTile; }
  qevMinVideoShader* GetShader() const { return m_pShader; }
  qevCustomizeTooltip* GetTooltip() const { return m_pTooltip; }
  bool IsDragging() const { return m_bDragging; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevMinVideoFrame"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/min_video_frame.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  qevParticipateVideoView* CreateTile(int n);
  void SubscribeTile(qevParticipateVideoView* tile, uint64_t userId, int profile);
  void _UnSubscribeVideo(qevParticipateVideoView* tile);
  void RefreshDeviceButton(int id);
  void ShowCustomTooltip(DuiLib::CControlUI* sender);
  void DragStep();
  void MoveOverlayToFrame();
  int Inset() const;

  std::shared_ptr<qevTilesHost> m_pMainWnd;
  int32_t m_nTileWidth = 0;
  int32_t m_nTileHeight = 0;
  int32_t m_nStyle = 1;
  uint64_t m_nSpeakerUserId = 0;
  DuiLib::CControlUI* m_pStyleLayout = nullptr;
  DuiLib::CLabelUI* m_pSpeakerLabel = nullptr;
  DuiLib::CControlUI* m_pButtonsLayout = nullptr;
  DuiLib::COptionUI* m_pShowVideoOption = nullptr;
  DuiLib::CButtonUI* m_pAudioBtn = nullptr;
  DuiLib::CButtonUI* m_pVideoBtn = nullptr;
  DuiLib::CButtonUI* m_pSoundBtn = nullptr;
  DuiLib::CButtonUI* m_pRestoreBtn = nullptr;
  std::vector<qevParticipateVideoView*> m_vecTiles;
  qevParticipateVideoView* m_pTile = nullptr;
  qevMinVideoShader* m_pShader = nullptr;
  bool m_bDragging = false;
  POINT m_ptLastCursor{0, 0};
  qevCustomizeTooltip* m_pTooltip = nullptr;
  DuiLib::CControlUI* m_pTooltipControl = nullptr;
  int32_t m_nUserStyle = 0;
};
