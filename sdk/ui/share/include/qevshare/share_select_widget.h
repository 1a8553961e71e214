// The share-source chooser: the screens (with snapshots), the whiteboard and the application
// windows (with live thumbnails), the meeting's documents on a second tab, the quality choice,
// the computer-sound option and the start button. The start asks the meeting service first and
// starts the engine when the main window reports the grant (132208).
//
// Threading: UI thread only. The engine's source enumerations call back during the call.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevmain/main_children.h>
#include <qevsdk/common_info.h>
#include <qevsdk/sys_info.h>
#include <qevsdk/ui_msg_center.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class qevCustomizeTooltip;
class qevDocumentContainer;
class qevSelectShareOptWnd;
struct qevDocumentInfo;

class qevShareSelectWidget : public qevBaseWndImpl, public qev::mainui::qevShareSelectWidgetApi, public qevUICallBack {
 public:
  static constexpr UINT_PTR kTooltipTimer = 10000;
  static constexpr UINT_PTR kRefreshTimer = 10001;
  static constexpr UINT_PTR kToastTimer = 10002;

  qevShareSelectWidget();
  ~qevShareSelectWidget() override;

  // Keep high definition (true) or keep fluency: process-wide, outlives the chooser.
  static bool s_bKeepHD;

  // qevShareSelectWidgetApi.
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }
  void SetStandaloneMode(int mode) override { m_nStandalone = mode == 1 ? 1 : 0; }
  void SetProjectionMode(int mode) override { SetStandaloneMode(mode); }
  void ShowWindows(int) override { ShowWindows(); }
  void ShowToast(const std::string& utf8Text, int ms) override;
  void ShareDocumentSource(const std::shared_ptr<qevDocumentInfo>& document, DWORD processId, HWND window) override;

  void ShowWindows();
  void ShowToast(const std::wstring& text, int ms);
  void AddDocument(const std::shared_ptr<qevDocumentInfo>& document);
  void OnDocumentDeleted(const std::string& documentId);
  void UpdateStartButton();
  void OnMsg(int id, void* payload, intptr_t value) override;

  // The start path.
  void DoStartShareClicked(bool fromDocument);
  bool CheckSharePermission(bool& hasRight);
  bool IsShareSourceValid(const ShareSourceInfo& source);
  bool DoStartMeetingShare(ShareSourceInfo source);
  // False when the local share could not be stopped (it then stays as it was).
  bool StopCurrentShare();
  void CheckPresentationSource(ShareSourceInfo& source);

  // Test view.
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
  const ShareSourceInfo& CurrentSource() const { return m_curShareSource; }
  DuiLib::CListContainerElementUI* SelectedItem() const { return m_pSelectedItem; }
  const std::vector<ShareSourceInfo>& ScreenSources() const { return m_vecShareSources; }
  const std::map<HWND, DuiLib::CListContainerElementUI*>& ThumbnailHosts() const { return m_mapThumbnailHosts; }
  const std::set<HTHUMBNAIL>& ThumbnailIds() const { return m_setThumbnailIds; }
  int RefreshCount() const { return m_nRefreshCount; }
  qevSelectShareOptWnd* OptWnd() const { return m_pOptWnd; }
  qevCustomizeTooltip* AudioTooltip() const { return m_pAudioTooltip; }
  qevDocumentContainer* DocContainer() const { return m_pDocContainer; }
  bool IsPresentationApp() const { return m_bPresentationApp; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/share_select_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override { _Notify(msg); }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void OnFinalMessage(HWND) override {}
  void _Notify(DuiLib::TNotifyUI& msg);

 private:
  void EnumDesktopItem();
  void AddToDesktopList(const std::wstring& name, intptr_t monitor, int index);
  void AddWhiteBoardItem();
  void EnumApplicationItem();
  void AddToApplicationList(const std::wstring& title, int index, HWND window);
  void RefreshApplicationThumbnails();
  void SelectShareItem(DuiLib::CListContainerElementUI* item);
  void UnmarkSelected();
  void ReleaseThumbnails();
  void ShowOptWnd();
  void ShowDocPage(bool docs);
  bool OnAudioTipsEvent(void* param);
  void InitShadow();
  DuiLib::CListContainerElementUI* MakeTile(const wchar_t* text, int tag);
  void OnGranted();
  static void Log(int severity, const char* fn, int line, const std::string& text);

  std::vector<ShareSourceInfo> m_vecShareSources;
  DuiLib::CContainerUI* m_pDeskList = nullptr;
  DuiLib::CTileLayoutUI* m_pAppList = nullptr;
  DuiLib::CListContainerElementUI* m_pSelectedItem = nullptr;
  DuiLib::CButtonUI* m_pBtnStartShare = nullptr;
  ShareSourceInfo m_curShareSource{0, 0, false, L"", 0};
  DuiLib::CLabelUI* m_pLblPictureQuality = nullptr;
  DuiLib::COptionUI* m_pBtnShareAudio = nullptr;
  DuiLib::CButtonUI* m_pBtnDefinition = nullptr;
  DuiLib::CButtonUI* m_pBtnClose = nullptr;
  DuiLib::CLabelUI* m_pLblAudioTips = nullptr;
  DuiLib::CControlUI* m_pAppsRightSpace = nullptr;
  DuiLib::CLabelUI* m_pSelectAppTitle = nullptr;
  DuiLib::CLabelUI* m_pLblShareWarning = nullptr;
  DuiLib::CLabelUI* m_pSelectAppTitle2 = nullptr;
  qevCustomizeTooltip* m_pAudioTooltip = nullptr;
  std::map<HWND, DuiLib::CListContainerElementUI*> m_mapThumbnailHosts;
  std::set<HTHUMBNAIL> m_setThumbnailIds;
  // Each host's last picture: a refresh hands the kit only the ones that changed.
  std::map<HWND, CSysInfo::WindowBitmap> m_mapThumbnailPictures;
  int m_nRefreshCount = 0;
  bool m_bPresentationApp = false;
  int m_nStandalone = 0;
  qevSelectShareOptWnd* m_pOptWnd = nullptr;
  qevDocumentContainer* m_pDocContainer = nullptr;
  bool m_bDocContainerPlaced = false;
  DuiLib::CContainerUI* m_pShareDocContainer = nullptr;
  DuiLib::CContainerUI* m_pShareAppContainer = nullptr;
  DuiLib::CButtonUI* m_pBtnShareDoc = nullptr;
  DuiLib::CButtonUI* m_pBtnShareApp = nullptr;
  DuiLib::CButtonUI* m_pBtnCloseWarning = nullptr;
  DuiLib::CContainerUI* m_pShareWarningContainer = nullptr;
  std::shared_ptr<qevDocumentInfo> m_spShareDoc;
  DuiLib::CLabelUI* m_pToast = nullptr;
};
