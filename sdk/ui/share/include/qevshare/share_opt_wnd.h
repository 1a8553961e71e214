// The picture-quality pop-up under the share chooser's quality button: keep high definition or
// keep fluency. A choice goes out as UI message 132275 (1 keep HD, 0 keep fluency) and hides the
// pop-up; losing the focus hides it and sends 132339.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

class qevSelectShareOptWnd : public qevBaseWndImpl {
 public:
  qevSelectShareOptWnd() = default;
  ~qevSelectShareOptWnd() override = default;

  // Marks the two options without raising their selection events.
  void SetKeepHD(bool keepHD);
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/share_opt_more.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override { _Notify(msg); }
  void OnFinalMessage(HWND) override {}
  void _Notify(DuiLib::TNotifyUI& msg);

 private:
  void Hide();
  DuiLib::CListContainerElementUI* m_pBtnKeepHD = nullptr;
  DuiLib::CListContainerElementUI* m_pBtnKeepFluency = nullptr;
};
