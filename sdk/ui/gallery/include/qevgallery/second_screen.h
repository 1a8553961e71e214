// The second-screen window of dual display: caption-less, maximised on the first non-primary
// monitor, showing the shared whiteboard (kind 0), a received screen share (kind 1) or the local
// camera (kind 2) under an overlay with one item (a name bar, or an item over the whole video).
// Also the whiteboard client seam through which the gallery reaches the whiteboard view.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevframe/view_frame.h>
#include <qevsdk/ui_msg_center.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class qevMeetingShareViewWidget;
class qevParticipateVideoView;
class qevVideoShadeItem;
namespace qev::mainui {
class qevShareViewerToolBarApi;
}

// The whiteboard view (its own subsystem) as the video windows see it.
class qevWhiteBoardClientApi {
 public:
  virtual ~qevWhiteBoardClientApi() = default;
  virtual HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, const RECT& rc) = 0;
  virtual HWND GetHWND() const = 0;
  virtual void MoveToRect(const RECT& rc) = 0;
  virtual void CloseWhiteboard() = 0;
  // Hides the annotation tool bar and stops annotating (the engine role stays).
  virtual void StopAnnotationTools() = 0;
  virtual void RepositionZoomTool() = 0;
  // The tool bar follows its host window.
  virtual void UpdateToolWindowPos() {}
  // The window that owns the engine's render window (the overlay over the view).
  virtual void SetToolOwner(HWND) {}
  virtual void UpdateSharerAudio(uint64_t, bool) {}
  virtual void UpdateSharerName(uint64_t, const std::string&) {}
};
// Registered by the whiteboard subsystem at start; without one, whiteboard steps log and skip.
void SetWhiteBoardClientCreator(std::function<qevWhiteBoardClientApi*(int arg)> creator);
qevWhiteBoardClientApi* CreateWhiteBoardClient(int arg);

class qevSecondSharedViewShader : public CBaseShader {
 public:
  qevSecondSharedViewShader() : CBaseShader(nullptr) {}

  void ShowItem(size_t index, uint64_t userId, int x, int y, int width, int height, bool fullInfo);
  void UpdateUserAudioState(uint64_t userId, bool open);
  void UpdateUserVideoState(uint64_t userId, bool open);
  DuiLib::CControlUI* FindItemUnderCursor(uint64_t userId) override;
  HWND GetHWND() override { return m_hWnd; }
  HWND GetShaderHwnd() const { return m_hWnd; }
  qevVideoShadeItem* Item(size_t index) const { return index < m_vecItems.size() ? m_vecItems[index] : nullptr; }
  int GetUserNetworkQuality(uint64_t userId);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevSecondSharedViewShader"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/min_video_shader.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  std::vector<qevVideoShadeItem*> m_vecItems;
  std::map<uint64_t, qevVideoShadeItem*> m_mapUserItems;
  DuiLib::CContainerUI* m_pLayoutMain = nullptr;
};

class qevSecondScreenWnd : public qevBaseWndImpl, public qevUICallBack {
 public:
  qevSecondScreenWnd();
  ~qevSecondScreenWnd() override;

  void SetContent(int kind, uint64_t userId) {
    m_nContentKind = kind;
    m_nUserId = userId;
  }
  void CloseWindow();
  bool IsWindowAlive() const { return m_hWnd && ::IsWindow(m_hWnd); }
  void UpdateUserVideoStates(uint64_t userId, bool open);
  void UpdateUserAudioStates(uint64_t userId, bool open);
  void PauseShare();
  void ResumeShare();
  void SetViewScale(int scale);
  void LayoutWindow(int left, int top, int right, int bottom);
  void ShowMaximized();
  void OnMsg(int, void*, intptr_t) override {}

  int GetContentKind() const { return m_nContentKind; }
  uint64_t GetUserId() const { return m_nUserId; }
  qevMeetingShareViewWidget* GetShareView() const { return m_pShareView; }
  qevParticipateVideoView* GetVideoView() const { return m_pVideoView; }
  qevWhiteBoardClientApi* GetWhiteboard() const { return m_pWhiteboardWnd; }
  qev::mainui::qevShareViewerToolBarApi* GetViewerToolBar() const { return m_pViewerToolBar; }
  qevSecondSharedViewShader* GetShader() const { return m_pShader; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/second_screen.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  int CaptionHeight() const;
  void PlaceContent(const RECT& window, bool decidePause);
  void SetMaxButtonImage(bool maximised);

  qevMeetingShareViewWidget* m_pShareView = nullptr;
  qevWhiteBoardClientApi* m_pWhiteboardWnd = nullptr;
  qev::mainui::qevShareViewerToolBarApi* m_pViewerToolBar = nullptr;
  qevSecondSharedViewShader* m_pShader = nullptr;
  qevParticipateVideoView* m_pVideoView = nullptr;
  int m_nContentKind = 0;
  DuiLib::CControlUI* m_pBtnMin = nullptr;
  DuiLib::CControlUI* m_pBtnMax = nullptr;
  DuiLib::CControlUI* m_pBtnClose = nullptr;
  uint64_t m_nUserId = 0;
  bool m_bDragging = false;
  POINT m_ptLastCursor{0, 0};
  bool m_bInLayout = false;  // the size messages of its own moves do not lay it out again
};
