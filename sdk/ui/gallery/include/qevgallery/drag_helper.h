// Mouse dragging shared by the floating video windows: a helper mixed into the window that gets
// the mouse, and a target that moves (by default one window by the cursor's travel, with a hook
// to hold it). Also the overlay over one floating video and the picture-in-picture tile.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/view_frame.h>

#include <cstdint>
#include <string>

#include "qevgallery/participate_video_view.h"

class qevVideoShadeItem;

class qevDragVirtualTargetWnd {
 public:
  virtual ~qevDragVirtualTargetWnd() = default;
  virtual void BeginDrag();
  virtual void DragMove();
  virtual void AdjustDragRect(RECT&) {}
  virtual HWND GetDragWindow() = 0;

 protected:
  POINT m_ptLastCursor{0, 0};
};

class qevDragHelper {
 public:
  virtual ~qevDragHelper() = default;
  virtual qevDragVirtualTargetWnd* GetDragTarget() = 0;
  virtual bool CanStartDrag() = 0;
  virtual HWND GetHostWindow() = 0;
  // Fed every message of the window; never handles one.
  void HandleDragMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  bool IsDragging() const { return m_bDragging; }

 private:
  bool m_bDragging = false;
};

class qevFloatVideoShader : public CBaseShader, public qevDragHelper {
 public:
  qevFloatVideoShader(qevDragVirtualTargetWnd* target, IQevMainWindow* main) : CBaseShader(main), m_pDragTarget(target) {}

  void ShowUser(uint64_t userId, int x, int y, int width, int height);
  int GetUserNetworkQuality(uint64_t userId);
  void HideShadeItem();
  void SetShowBorder(bool show);
  void UpdateUserName(uint64_t userId, const std::string& utf8Name);
  void UpdateHostMark(uint64_t newHostId);
  void UpdateUserAudioState(uint64_t userId, bool open);
  void UpdateUserVideoState(uint64_t userId, bool open);
  qevVideoShadeItem* ShadeItem() const { return m_pShadeItem; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

  DuiLib::CControlUI* FindItemUnderCursor(uint64_t userId) override;
  HWND GetHWND() override { return m_hWnd; }
  qevDragVirtualTargetWnd* GetDragTarget() override { return m_pDragTarget; }
  bool CanStartDrag() override;
  HWND GetHostWindow() override { return m_hWnd; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevPipVideoShader"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/pip_video_shader.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  qevVideoShadeItem* m_pShadeItem = nullptr;
  DuiLib::CContainerUI* m_pLayoutMain = nullptr;
  qevDragVirtualTargetWnd* m_pDragTarget = nullptr;
  bool m_bShowBorder = false;
};

// A tile that drags its target (the floating window it sits in) with the left button.
class qevPipVideoView : public qevParticipateVideoView, public qevDragHelper {
 public:
  qevPipVideoView(qevDragVirtualTargetWnd* target, int index) : qevParticipateVideoView(index), m_pDragTarget(target) {}
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  qevDragVirtualTargetWnd* GetDragTarget() override { return m_pDragTarget; }
  bool CanStartDrag() override { return true; }
  HWND GetHostWindow() override { return m_hWnd; }

 private:
  qevDragVirtualTargetWnd* m_pDragTarget = nullptr;
};
