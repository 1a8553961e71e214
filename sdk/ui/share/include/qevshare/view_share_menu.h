// The drop-down under a share toolbar. Mode 0, the view menu of a received share: six zoom choices
// (UI message 132253 with 0 fit, 1 half, 2 own size, 3 x1.5, 4 x2, 5 x3) and the annotation entry
// (132143, then the menu hides). Mode 1, the annotation settings: the sharer's panel while the
// local user shares (132160 show names, 132193 allow others, payload 1 selected / 0 not), else the
// viewer's panel. Every report is queued (10 ms); the menu changes nothing else. It hides, without
// being destroyed, on the annotation entry and when it loses the focus.
//
// Threading: UI thread only. The toolbar that opened it destroys it.
#pragma once

#include <qevframe/base_wnd.h>

class qevViewShareMenu : public qevBaseWndImpl {
 public:
  static constexpr const wchar_t* kWindowName = L"qevViewShareMenu";

  // The anchor is the opening button's rectangle in screen pixels (top and bottom those of the
  // toolbar window); the menu opens below it.
  qevViewShareMenu(int left, int top, int right, int bottom, int mode);
  ~qevViewShareMenu() override;

  // Stores the mode and places the menu again under the anchor.
  void Reposition(int left, int top, int right, int bottom, int mode);
  // Lays the menu out for its mode and shows it topmost under the anchor.
  void Place(int left, int top, int right, int bottom);
  // Marks the sharer's two options without raising their notifications; "allow others" is then
  // hidden.
  void SetAnnotationOptions(bool allowOthers, bool showNames);

  int GetMode() const { return m_nMode; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/share_more_menu.xml"; }
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void Hide();

  DuiLib::CControlUI* m_pMenuContainer = nullptr;
  DuiLib::CControlUI* m_pViewShareMore = nullptr;
  DuiLib::COptionUI* m_pBtnAdaptScreen = nullptr;
  DuiLib::COptionUI* m_pBtnActualSize = nullptr;
  DuiLib::COptionUI* m_pBtnHalfSize = nullptr;
  DuiLib::COptionUI* m_pBtnOneHalfSize = nullptr;
  DuiLib::COptionUI* m_pBtnDoubleSize = nullptr;
  DuiLib::COptionUI* m_pBtnTripleSize = nullptr;
  DuiLib::CControlUI* m_pBtnAnnotation = nullptr;
  DuiLib::CControlUI* m_pAnnotationSetting = nullptr;
  DuiLib::CControlUI* m_pAnnotationSettingSharer = nullptr;
  DuiLib::COptionUI* m_pBtnAllowOtherAnnotation = nullptr;
  DuiLib::COptionUI* m_pBtnShowAnnotationName = nullptr;
  DuiLib::CControlUI* m_pLabelShareMenuTips = nullptr;
  DuiLib::CControlUI* m_pLabelAnnotationTips = nullptr;
  RECT m_rcAnchor{0, 0, 0, 0};
  int m_nMode = 0;
  // The zoom option last reported as chosen: an option that its group deselects raises nothing in
  // this kit, so its value is reported for it, before the new choice's.
  DuiLib::COptionUI* m_pLastZoom = nullptr;
};
