// The view of a share another member sends: a child render window the engine paints into, sized
// to fit the view or at one of five fixed sizes centred in it, panned by dragging with clamps that
// keep the view covered (or the share inside it), and a pause placard naming the sharer.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

#include "qevgallery/drag_helper.h"

class qevMeetingShareViewWidget;

class qevShareRenderWnd : public qevBaseWndImpl, public qevDragHelper {
 public:
  explicit qevShareRenderWnd(qevMeetingShareViewWidget* owner) : m_pOwner(owner) {}
  qevDragVirtualTargetWnd* GetDragTarget() override;
  bool CanStartDrag() override { return true; }
  HWND GetHostWindow() override { return m_hWnd; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/share_view_frame.xml"; }
  void InitWindow() override {}
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  qevMeetingShareViewWidget* m_pOwner = nullptr;
};

class qevMeetingShareViewWidget : public qevBaseWnd, public qevDragHelper, public qevDragVirtualTargetWnd {
 public:
  qevMeetingShareViewWidget(qevDragVirtualTargetWnd* dragTarget, bool useRenderWnd)
      : m_pDragTarget(dragTarget), m_bUseRenderWnd(useRenderWnd) {}
  ~qevMeetingShareViewWidget() override;

  void ReconstructRenderWnd();
  HWND GetRenderWnd() const;
  void MoveToRect(int left, int top, int right, int bottom);
  bool HasClientArea() const;
  void PauseShare();
  void ResumeShare();
  void SetAllowPan(bool allow) { m_bAllowPan = allow; }
  void SetViewScale(int scale) { m_nViewScale = scale; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

  // Drag helper (the widget's own) and drag target (for the render window's helper).
  qevDragVirtualTargetWnd* GetDragTarget() override { return m_pDragTarget; }
  bool CanStartDrag() override { return m_pDragTarget != nullptr; }
  HWND GetHostWindow() override { return m_hWnd; }
  void DragMove() override;
  void AdjustDragRect(RECT& rc) override;
  HWND GetDragWindow() override { return m_hWnd; }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI&) override {}

 private:
  void InitWindow();
  static SIZE ScaleSize(int scale);

  int m_nViewScale = 0;
  qevDragVirtualTargetWnd* m_pDragTarget = nullptr;
  qevShareRenderWnd* m_pRenderWnd = nullptr;
  DuiLib::CControlUI* m_pNormalView = nullptr;
  DuiLib::CControlUI* m_pPauseView = nullptr;
  DuiLib::CControlUI* m_pMiddleContainer = nullptr;
  DuiLib::CControlUI* m_pMiddleContainerMid = nullptr;
  DuiLib::CControlUI* m_pMiddleContainerMin = nullptr;
  DuiLib::CControlUI* m_pTipLabel = nullptr;
  DuiLib::CControlUI* m_pTipLabelMid = nullptr;
  DuiLib::CControlUI* m_pTipLabelMin = nullptr;
  bool m_bUseRenderWnd = true;
  bool m_bAllowPan = true;
};
