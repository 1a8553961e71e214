// The thin bar across the top of the meeting window: meeting id with its information pop-up, the
// elapsed-time clock, security and network buttons, the layout button with its menu, the
// cloud-recording indicator (with pause, resume and stop for the host) and a banner strip. It keeps
// no meeting state of its own: it shows what CommonInfo, the member model and the recording status
// say and turns clicks into service calls or UI messages.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevframe/tips.h>
#include <qevmain/main_children.h>
#include <qevsdk/ui_msg_center.h>

#include <memory>
#include <string>
#include <vector>

#include "qevtoolbar/toolbar_host.h"

class CNetWorkStatusButton;
class qevLayoutMenu;
class qevMeetingInfoPopUpWidget;
class qevNetworkInfoPopUpWidget;

class qevMenuUIToolbar : public qevBaseWndImpl, public qevUICallBack, public qev::mainui::qevMenuUIToolbarApi {
 public:
  static constexpr UINT_PTR kClockTimer = 10000;
  static constexpr UINT_PTR kBannerTimer = 10001;
  static constexpr int kBannerStepMs = 30;
  // The UI messages the bar receives, in registration order.
  static const std::vector<int>& UIMessageIds();

  // A null owner is a bar without a main window: no menu, no pop-ups.
  explicit qevMenuUIToolbar(std::shared_ptr<qevToolbarHost> owner);
  ~qevMenuUIToolbar() override;

  // qevMainChild
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }

  void SetPosition(int left, int top, int right, int bottom);
  void SetNetworkQuality(int level);
  void UpdateLayoutButtonEnabled(int memberCount) override;
  void OnShareShown();
  void OnShareHidden() override;
  void ShowBanner(const std::wstring& text) override;
  void StopBanner() override;
  void SetLayoutMode(int mode, bool apply);
  void ShowLayoutMenu();
  void ShowMeetingInfoPopup(bool fromMenu);
  void ShowNetworkInfoPopup();
  // True when the local user may not pause, resume or stop the recording; shows the refusal prompt
  // when it is a known member without the right.
  bool IsRecordControlDenied();
  void ShowRecordLayouts(bool recording, bool paused, bool partRecording, bool partPaused);

  // qevMenuUIToolbarApi
  void SetPosition(const RECT& rc) override { SetPosition(rc.left, rc.top, rc.right, rc.bottom); }
  void UpdateMeetingTitle(const std::string& utf8Topic) override;
  void RefreshMeetingInfo() override;
  void OnWatchShareStarted() override { OnShareShown(); }
  void SetNetworkLevel(int level) override { SetNetworkQuality(level); }
  void SetConnectionLook(bool connected) override;
  void UpdateLocalStats(const orvortc::MeetingMediaStats& stats) override;
  void UpdateRemoteStats(const orvortc::MeetingMediaStats& stats) override;
  void UpdateSystemStats(const orvortc::MeetingMediaStats& stats) override;

  void OnMsg(int id, void* payload, intptr_t value) override;

  // State for the windows around it and for tests.
  int GetLayoutMode() const { return m_nLayoutMode; }
  bool IsShareViewing() const { return m_bShareViewing; }
  bool IsBannerScrolling() const { return m_bBannerScrolling; }
  qevLayoutMenu* GetLayoutMenu() const { return m_pLayoutMenu; }
  qevMeetingInfoPopUpWidget* GetMeetingInfoPopup() const { return m_pMeetingInfoPopup; }
  qevNetworkInfoPopUpWidget* GetNetworkInfoPopup() const { return m_pNetworkInfoPopup; }
  DuiLib::CWindowWnd* GetRecordPrompt() const { return m_pRecordPrompt; }
  qevCustomizeTooltip* GetTooltip(const wchar_t* controlName) const;
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevMenuBarUI"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_menu_frame.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override {}
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void OnShowWindow();
  void UpdateMeetingTime();
  void StartBannerScroll();
  void OnBannerTick();
  void OnHostChanged(bool becameHost);
  void OnReconnected();
  bool SelfListedMember();
  void ShowDivider(bool show);
  void ShowButtonTooltip(qevCustomizeTooltip*& tip, DuiLib::CControlUI* control, int textId, RECT padding, int dx,
                         int dy);
  void HideTooltips();
  void SendAtOnce(int id, void* payload = nullptr, intptr_t value = 0);

  std::shared_ptr<qevToolbarHost> m_owner;
  CNetWorkStatusButton* m_pBtnNetwork = nullptr;
  DuiLib::CButtonUI* m_pBtnSecurity = nullptr;
  DuiLib::CButtonUI* m_pLblMeetId = nullptr;
  DuiLib::CButtonUI* m_pBtnTime = nullptr;
  DuiLib::CButtonUI* m_pBtnLayout = nullptr;
  DuiLib::CLabelUI* m_pLblPartRecording = nullptr;
  DuiLib::CLabelUI* m_pLblPartRecordPause = nullptr;
  DuiLib::CLabelUI* m_pLblRecording = nullptr;
  DuiLib::CLabelUI* m_pLblRecordPause = nullptr;
  UINT_PTR m_nClockTimer = UINT_PTR(-1);
  qevLayoutMenu* m_pLayoutMenu = nullptr;
  int m_nLayoutMode = 0;
  qevMeetingInfoPopUpWidget* m_pMeetingInfoPopup = nullptr;
  qevNetworkInfoPopUpWidget* m_pNetworkInfoPopup = nullptr;
  bool m_bShareViewing = false;
  qevCustomizeTooltip* m_pTipTime = nullptr;
  qevCustomizeTooltip* m_pTipSecurity = nullptr;
  qevCustomizeTooltip* m_pTipPause = nullptr;
  qevCustomizeTooltip* m_pTipStop = nullptr;
  qevCustomizeTooltip* m_pTipResume = nullptr;
  CustomizeTooltipInfo m_tipInfo;
  DuiLib::CControlUI* m_pRecordLayout = nullptr;
  DuiLib::CControlUI* m_pPauseRecordLayout = nullptr;
  DuiLib::CButtonUI* m_pBtnPauseRecord = nullptr;
  DuiLib::CButtonUI* m_pBtnRecordStop = nullptr;
  DuiLib::CButtonUI* m_pBtnResumeRecord = nullptr;
  DuiLib::CButtonUI* m_pBtnPauseRecordStop = nullptr;
  DuiLib::CControlUI* m_pPartRecordLayout = nullptr;
  DuiLib::CControlUI* m_pPartPauseRecordLayout = nullptr;
  DuiLib::CControlUI* m_pDivider = nullptr;
  DuiLib::CWindowWnd* m_pRecordPrompt = nullptr;
  DuiLib::CControlUI* m_pBannerLayout = nullptr;
  DuiLib::CLabelUI* m_pLblBanner = nullptr;
  bool m_bBannerScrolling = false;
  int m_nBannerTicks = 0;
};
