// The whiteboard windows: the surface that hosts the engine's whiteboard (owner mode for the local
// user's own whiteboard share, viewer mode for watching and annotating another member's share)
// with its zoom overlay and tool bar, and the single pop-up frame of the local user's share.
//
// Threading: UI thread, except the engine's events, which arrive on engine threads: they copy
// their arguments into tasks posted to the UI thread, each with a liveness token of the client,
// so that none runs after the client is gone. The engine never keeps a callback to a destroyed
// client: closing and destruction take it back whenever the client registered it.
#pragma once

#include <orvortc/rtc_whiteboard.h>
#include <qevframe/base_wnd.h>
#include <qevgallery/second_screen.h>
#include <qevsdk/ui_msg_center.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class qevWhiteBoardToolsWnd;
class qevWhiteBoardScaleToolWnd;

class qevWhiteBoardClientWnd : public qevBaseWndImpl,
                               public orvortc::RtcWhiteboard::Callback,
                               public qevUICallBack,
                               public qevWhiteBoardClientApi {
 public:
  static constexpr int kAnnotatorLimit = 10;

  explicit qevWhiteBoardClientWnd(bool selfShare);
  ~qevWhiteBoardClientWnd() override;

  // qevWhiteBoardClientApi
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, const RECT& rc) override;
  HWND GetHWND() const override { return m_hWnd; }
  void MoveToRect(const RECT& rc) override;
  void CloseWhiteboard() override;
  void StopAnnotationTools() override;
  void RepositionZoomTool() override;
  void UpdateToolWindowPos() override;
  void SetToolOwner(HWND owner) override { m_toolOwner = owner; }
  void UpdateSharerAudio(uint64_t userId, bool audioOpen) override;
  void UpdateSharerName(uint64_t userId, const std::string& utf8Name) override;

  void StartOrStopAnnotation();
  void RequestAnnotation(bool start);
  void OnMsg(int id, void* payload, intptr_t value) override;

  // orvortc::RtcWhiteboard::Callback (engine threads)
  void onPageNumberChanged(int current, int count) override;
  void onZoomScaleChanged(float scale) override;
  void onRoleTypeChanged(int newRole) override;
  void onSnapshotComplete(int result, const char* path) override;
  void onUserJoined(uint64_t userId, const char* utf8Name) override;
  void onRenderWindowCreated(int32_t windowId) override;
  void onRenderWindowDestroyed(int32_t windowId) override;

  qevWhiteBoardToolsWnd* GetToolsWnd() const { return m_tools; }
  qevWhiteBoardScaleToolWnd* GetScaleToolWnd() const { return m_scaleTool; }
  HWND GetRenderWindow() const { return reinterpret_cast<HWND>(m_renderWnd.load()); }
  bool IsSelfShare() const { return m_selfShare; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevWhiteBoardClientWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/whiteboard_client.xml"; }
  void OnFinalMessage(HWND) override {}
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void _OpenWhiteboard();
  void CreateToolWindows(int32_t windowId);
  void SaveSnapshot(int result, const std::string& path);
  // Runs `task` on the UI thread unless the client is gone by then.
  template <typename F>
  void PostAlive(F task);

  qevWhiteBoardToolsWnd* m_tools = nullptr;
  qevWhiteBoardScaleToolWnd* m_scaleTool = nullptr;
  std::atomic<intptr_t> m_renderWnd{0};
  orvortc::RtcWhiteboard* m_whitebardController = nullptr;
  unsigned m_colorIndex = 0;
  bool m_selfShare;
  int32_t m_annotatorLimit = kAnnotatorLimit;
  HWND m_toolOwner = nullptr;
  bool m_callbackSet = false;
  std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

class qevWhiteBoardWnd : public qevBaseWndImpl, public qevUICallBack {
 public:
  // force: the existing window is destroyed and a new one made. Otherwise the existing window, or
  // a new one when there is none. A new window is created hidden.
  static qevWhiteBoardWnd* GetInstance(bool force);
  // The window alive now, without creating one.
  static qevWhiteBoardWnd* Current();

  qevWhiteBoardWnd();
  ~qevWhiteBoardWnd() override;

  HWND GetHWND() const { return m_hWnd; }
  qevWhiteBoardClientWnd* GetClient() const { return m_client; }
  void CloseWhiteboardWindow();
  void OnMsg(int id, void* payload, intptr_t value) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevWhiteBoardWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/whiteboard.xml"; }
  void OnFinalMessage(HWND) override {}
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  RECT ClientRect();
  void Relayout();

  qevWhiteBoardClientWnd* m_client = nullptr;
  DuiLib::CControlUI* m_min = nullptr;
  DuiLib::COptionUI* m_max = nullptr;
  DuiLib::CControlUI* m_close = nullptr;
  DuiLib::CControlUI* m_title = nullptr;
};

// Installs the creators: viewer-mode clients for the video views, the pop-up for the main window
// (the whiteboard window answering 132269).
void RegisterWhiteboardViews();
