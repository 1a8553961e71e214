// The frame round a region the local user shares: a frameless window whose one control paints
// four corner brackets (eight bars) in the layout's "bkcolor", as thick as its "bordersize", and
// leaves everything between them unpainted. The sharer's toolbar creates the window, places it
// round the captured region (grown by GetBorderWidth on every side), shows, hides and destroys it.
//
// Threading: UI thread only. The toolbar that created the window destroys it.
#pragma once

#include <qevframe/base_wnd.h>

#include <vector>

// Paints the brackets: arms of min(width / 4, 150) across and min(height / 4, 150) down.
class CShareHighlightBorder : public DuiLib::CControlUI {
 public:
  static constexpr int kMaxArm = 150;

  LPCTSTR GetClass() const override { return L"ShareHighlightBorder"; }
  // The background stays unpainted: the shared content shows through.
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void PaintBorder(DuiLib::ICanvasUI& canvas) override;
};

class qevShareHighlightShader : public qevBaseWndImpl {
 public:
  static constexpr const wchar_t* kWindowName = L"Share Highlight Border";

  qevShareHighlightShader() = default;
  ~qevShareHighlightShader() override;

  // Creates the hidden window as the sharer's toolbar does for a share of `sourceKind` (0 screen,
  // 1 application, 2 window): a topmost child of the desktop, except for a window share, which
  // gets no parent and no topmost style (it is kept just above the shared window instead). The
  // window has no taskbar button. Null when the window could not be made.
  HWND CreateForShare(int sourceKind);
  // The left border size of "bk_layout" (the bracket thickness), 0 without that control.
  int GetBorderWidth() const;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/share_highlight_border.xml"; }
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // A double click on the caption does nothing.
  LRESULT OnNcLButtonDbClick(UINT, WPARAM, LPARAM, BOOL& bHandled) override {
    bHandled = TRUE;
    return 0;
  }

 private:
  DuiLib::CControlUI* m_pBkLayout = nullptr;
  // The bracket controls the layout made (owned by the control tree).
  std::vector<CShareHighlightBorder*> m_borders;
};
