// The sharer's floating toolbar: an always-on-top bar at the top of the shared screen while the
// local user shares. Microphone, speaker and camera with their drop-downs, members, chat, the
// cloud-recording controls, pause and resume, a new share, annotation (whiteboard shares), the
// more menu and stop, beside a state row with the elapsed time, the share-state text and the
// network signal. It collapses to the state row after five idle seconds and owns the highlight
// border round the shared region, which it moves with the capture region and uses to pause a
// share whose window went away.
//
// The main toolbar makes it (132107) through the creator that RegisterShareViews installs and
// deletes it (132108), possibly while a call of this toolbar is still on the stack: nothing of the
// toolbar is touched after that send.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevframe/tips.h>
#include <qevsdk/common_info.h>
#include <qevsdk/ui_msg_center.h>
#include <qevtoolbar/meeting_toolbar.h>
#include <qevtoolbar/toolbar_host.h>

#include "qevshare/share_record_notice.h"

#include <cstdint>
#include <string>

class CButtonLayout;
class qevMeetingMessageWidget;
class qevMoreMenuWidget;
class qevShareHighlightShader;
class qevToolbarHost;
class qevViewShareMenu;

class qevShareUIToolbar : public qevBaseWndImpl, public qevShareUIToolbarApi, public qevUICallBack {
 public:
  // Window timers.
  static constexpr UINT_PTR kTickTimer = 10000;          // 1 s: collapse check and elapsed time
  static constexpr UINT_PTR kExpandTimer = 11001;        // 1 s after a hover: expand
  static constexpr UINT_PTR kSourceBackTimer = 11002;    // 1 s: waits for a paused source to return
  static constexpr UINT_PTR kPresentationTimer = 11003;  // 300 ms: delayed pause of a presentation
  static constexpr UINT_PTR kTopmostTimer = 11004;       // 5 s after WM_ACTIVATEAPP
  static constexpr uint64_t kCollapseAfterMs = 5000;
  static constexpr int kFullWidth = 826, kCompactWidth = 406, kHeight = 104;

  // `owner` is the main toolbar's host, handed to the drop-down menus; may be null.
  qevShareUIToolbar(ShareSourceInfo source, int memberCount, qevToolbarHost* owner = nullptr);
  ~qevShareUIToolbar() override;

  // qevShareUIToolbarApi.
  HWND GetHWND() const override { return m_hWnd; }
  void UpdateMicLevel(int level) override;
  void OnHostChanged() override;
  void UpdateParticipantCount(int count) override;
  void DoStopShareDeskTop(bool closeToolbar, bool flag2, bool flag3) override;
  void StopSelfShare() override;
  void ShowCompactLayout() override;
  void ShowFullLayout() override;

  void OnMsg(int id, void* payload, intptr_t value) override;

  void UpdateButtonState(ToolButtonType type, bool off);
  void SetButtonIcon(DuiLib::CButtonUI* button, const std::wstring& image);
  void UpdateShareStateText(bool paused);
  void UpdateElapsedTime();
  void FitStateLayoutWidth();
  void ShowToolbarButtons(bool show);

  // Recording controls and region tracking (share_toolbar_record.cpp, share_toolbar_region.cpp).
  void InitRecordState();
  // True when `id` is a recording message (132214, 132232 ... 132268, 132344) and was handled.
  bool OnRecordMsg(int id, void* payload, intptr_t value);
  // True when the click of control `name` was a recording click.
  bool OnRecordClick(const std::wstring& name);
  // "customizetooltips": sender under the cursor, null when it left every control.
  void OnRecordTooltip(DuiLib::CControlUI* sender);
  // 132141: the capture region (screen pixels), may be null.
  void OnShareRegion(const RECT* region);
  // True when `id` (11002, 11003) was handled and the message must not go further.
  bool OnRegionTimer(UINT_PTR id);
  bool IsPresentationWindowShared();
  void SetRecordLayoutState(bool record, bool pauseRecord, bool partRecord, bool partPauseRecord);
  void UpdateRecordButtonVisibility();
  bool IsRecordHintUnseen();
  void ShowRecordMenu(int status);
  void ShowRecordTooltip(qevCustomizeTooltip*& tip, DuiLib::CControlUI* anchor, const std::wstring& text, int padLeft,
                         int padTop, int padRight, int padBottom, int xOffset, int yOffset);

  // Test view.
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
  const ShareSourceInfo& GetShareSource() const { return m_shareSource; }
  qevShareHighlightShader* GetHighlightBorder() const { return m_pHighlightBorder; }
  qevViewShareMenu* GetViewShareMenu() const { return m_pViewShareMenu; }
  qevMoreMenuWidget* GetMenu() const { return m_pMenu; }
  // The restriction notice shown last (the library keeps it; it may outlive this toolbar).
  qevMeetingMessageWidget* GetRecordLimitWnd() const { return qev::share::GetRecordLimitNotice(); }
  bool IsShowAnnotationName() const { return m_bShowAnnotationName; }
  bool IsAllowAnnotation() const { return m_bAllowAnnotation; }
  bool IsExpandPending() const { return m_bExpandPending; }
  bool IsDragging() const { return m_bDragging; }
  int GetMoveSkip() const { return m_nMoveSkip; }
  uint64_t GetLastActiveTick() const { return m_nLastActiveTick; }
  const std::wstring& GetShareStateText() const { return m_strShareState; }
  // The running width sum of the last InitWindow (design pixels of the layout as loaded).
  int GetInitWidth() const { return m_nInitWidth; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevShareUIToolbar"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/share_toolbar_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override { _Notify(msg); }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void OnFinalMessage(HWND) override {}
  void _Notify(DuiLib::TNotifyUI& msg);

 private:
  using qevBaseWndImpl::OnClick;  // the kit's click routing, beside the button handler below
  void OnClick(DuiLib::CControlUI* sender);
  void OnPauseChanged(bool paused);
  void ShowAudioMenu();
  void ShowSoundMenu();
  void ShowCameraMenu();
  void ShowMenu(int kind, DuiLib::CControlUI* anchor, const wchar_t* name, bool topmost);
  void ShowAnnotationMenu();
  void OnAnnotationSettings();
  void OnNetworkQuality(int quality);
  void ResizeCentred(int width, int height);
  // The full layout's width now: the design width less the record group when it shows.
  int FullWidth() const;
  void PlaceInitially(int width);
  void CreateHighlightBorder();
  void OnMouseMoveDrag();
  void Touch();
  static void Log(int severity, const char* fn, int line, const std::string& text);

  CButtonLayout* m_pAudioLayout = nullptr;
  DuiLib::CButtonUI* m_pBtnAudio = nullptr;
  DuiLib::CButtonUI* m_pBtnAudioMore = nullptr;
  CButtonLayout* m_pSoundLayout = nullptr;
  DuiLib::CButtonUI* m_pBtnSound = nullptr;
  DuiLib::CButtonUI* m_pBtnSoundMore = nullptr;
  CButtonLayout* m_pVideoLayout = nullptr;
  DuiLib::CButtonUI* m_pBtnVideo = nullptr;
  DuiLib::CButtonUI* m_pBtnVideoMore = nullptr;
  DuiLib::CButtonUI* m_pBtnParticipant = nullptr;
  DuiLib::CContainerUI* m_pContainerMore = nullptr;
  DuiLib::CButtonUI* m_pBtnMoreMenu = nullptr;
  DuiLib::COptionUI* m_pBtnPauseShare = nullptr;
  DuiLib::CContainerUI* m_pContainerRecord = nullptr;
  DuiLib::CButtonUI* m_pBtnRecord = nullptr;
  DuiLib::CContainerUI* m_pContainerChat = nullptr;
  DuiLib::CButtonUI* m_pBtnChat = nullptr;
  CButtonLayout* m_pShareLayout = nullptr;
  DuiLib::CButtonUI* m_pBtnNewShare = nullptr;
  DuiLib::CButtonUI* m_pBtnNewShareMore = nullptr;
  CButtonLayout* m_pAnnotationLayout = nullptr;
  DuiLib::CButtonUI* m_pBtnAnnotation = nullptr;
  DuiLib::CButtonUI* m_pBtnAnnotationMore = nullptr;
  DuiLib::CButtonUI* m_pBtnStop = nullptr;
  DuiLib::CContainerUI* m_pStopLayout = nullptr;
  DuiLib::CContainerUI* m_pToolbarLayout = nullptr;
  DuiLib::CContainerUI* m_pMainLayout = nullptr;
  DuiLib::CControlUI* m_pMidSpace = nullptr;
  DuiLib::CContainerUI* m_pMinStateLayout = nullptr;
  DuiLib::CContainerUI* m_pMinStateLayout2 = nullptr;
  DuiLib::CControlUI* m_pNetInfo = nullptr;
  DuiLib::CLabelUI* m_pLblShareState = nullptr;
  DuiLib::CLabelUI* m_pLblPartRecord1 = nullptr;
  DuiLib::CLabelUI* m_pLblPartRecord2 = nullptr;
  DuiLib::CLabelUI* m_pLblPartRecord3 = nullptr;
  DuiLib::CLabelUI* m_pLblPartPause = nullptr;
  uint64_t m_nLastActiveTick = 0;
  bool m_bExpandPending = false;
  int m_nMoveSkip = 0;
  qevShareHighlightShader* m_pHighlightBorder = nullptr;
  bool m_bDragging = false;
  POINT m_ptDragAnchor{0, 0};
  ShareSourceInfo m_shareSource;
  qevViewShareMenu* m_pViewShareMenu = nullptr;
  qevMoreMenuWidget* m_pMenu = nullptr;
  bool m_bShowAnnotationName = true;
  bool m_bAllowAnnotation = true;
  DWORD m_dwToolbarBkColor = 0;
  std::wstring m_strShareState;
  DWORD m_dwPausedColor = 0xFFFA8F00;
  DWORD m_dwSharingColor = 0xFF0AC300;
  qevCustomizeTooltip* m_pTipPauseRecord = nullptr;
  qevCustomizeTooltip* m_pTipStopRecord = nullptr;
  qevCustomizeTooltip* m_pTipResumeRecord = nullptr;
  CustomizeTooltipInfo m_tooltipInfo;
  DuiLib::CContainerUI* m_pRecordLayout = nullptr;
  DuiLib::CContainerUI* m_pPauseRecordLayout = nullptr;
  DuiLib::CButtonUI* m_pBtnPauseRecord = nullptr;
  DuiLib::CButtonUI* m_pBtnRecordStop = nullptr;
  DuiLib::CButtonUI* m_pBtnResumeRecord = nullptr;
  DuiLib::CButtonUI* m_pBtnPauseRecordStop = nullptr;
  DuiLib::CContainerUI* m_pPartRecordLayout = nullptr;
  DuiLib::CContainerUI* m_pPartPauseRecordLayout = nullptr;
  int m_nMemberCount = 0;
  // The restriction notice; it may outlive the toolbar (see share_toolbar_record.cpp).
  qevMeetingMessageWidget* m_pRecordLimitWnd = nullptr;
  DuiLib::CControlUI* m_pSeparator = nullptr;
  DuiLib::CLabelUI* m_pLblRecordHint = nullptr;

  qevToolbarHost* m_pOwner = nullptr;
  int m_nInitWidth = 0;
};

// Makes the sharer's toolbar for a started share, creates its window and shows it (the main
// toolbar's creator hook).
qevShareUIToolbar* CreateShareUIToolbar(qevToolbarHost* owner, const ShareSourceInfo* source, int memberCount);
