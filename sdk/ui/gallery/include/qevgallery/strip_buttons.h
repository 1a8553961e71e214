// The small pop-up button windows of the video areas: the speaker strip's fold (kind 7) and unfold
// (kind 8) buttons, reported as 132259 / 132260, and the six page-turn arrows (kinds 1-6),
// reported as 132140 with the kind in the payload slot.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

// Hide button: rounded top corners; unfold button: rounded bottom corners. Grey, lighter when hot.
class CHideSpeakerBtn : public DuiLib::CButtonUI {
 public:
  LPCTSTR GetClass() const override { return L"HideSpeakerButton"; }
  void DoEvent(DuiLib::TEventUI& event) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  bool IsHot() const { return m_bHot; }

 protected:
  virtual bool TopRounded() const { return true; }
  bool m_bHot = false;
};

class CUnfoldSpeakerBtn : public CHideSpeakerBtn {
 public:
  LPCTSTR GetClass() const override { return L"UnfoldSpeakerButton"; }

 protected:
  bool TopRounded() const override { return false; }
};

class qevHideSpeakerBtnWnd : public qevBaseWndImpl {
 public:
  explicit qevHideSpeakerBtnWnd(int kind) : m_nKind(kind) {}
  void ShowButton(bool show);
  int GetKind() const { return m_nKind; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/speaker_hide_btn.xml"; }
  LRESULT OnNcLButtonDbClick(UINT, WPARAM, LPARAM, BOOL& bHandled) override;
  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  DuiLib::CControlUI* KindButton() const { return m_nKind == 7 ? m_pHideBtn : m_nKind == 8 ? m_pUnfoldBtn : nullptr; }

  int m_nKind = 0;
  DuiLib::CContainerUI* m_pBkLayout = nullptr;
  DuiLib::CControlUI* m_pHideBtn = nullptr;
  DuiLib::CControlUI* m_pUnfoldBtn = nullptr;
};

// Page arrows of the tabbed frames: a rectangle rounded on its top (left arrow) or bottom side.
class CMinVideoTurnButton : public DuiLib::CButtonUI {
 public:
  LPCTSTR GetClass() const override { return L"MinVideoTurnButton"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;

 protected:
  bool m_bLeftButton = false;
  int m_nBorderRound = 0;
};

// Page arrows of the gallery: rounded on its left (left arrow) or right side, "hot_bkcolor" when hot.
class CSplitTurnButton : public DuiLib::CButtonUI {
 public:
  LPCTSTR GetClass() const override { return L"SplitTurnButton"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  DWORD GetHotBkColorValue() const { return m_dwHotBkColor; }

 protected:
  bool m_bLeftButton = false;
  int m_nBorderRound = 0;
  DWORD m_dwHotBkColor = 0;
};

class qevTurnPageButtonWnd : public qevBaseWndImpl {
 public:
  explicit qevTurnPageButtonWnd(int kind) : m_nKind(kind) {}
  void SetVisible(bool show);
  int GetKind() const { return m_nKind; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/turn_page.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnNcLButtonDbClick(UINT, WPARAM, LPARAM, BOOL& bHandled) override;
  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  DuiLib::CControlUI* KindButton() const;

  int m_nKind = 0;
  DuiLib::CContainerUI* m_pBkLayout = nullptr;
  DuiLib::CControlUI* m_pSpeakerLeft = nullptr;
  DuiLib::CControlUI* m_pSpeakerRight = nullptr;
  DuiLib::CControlUI* m_pSplitLeft = nullptr;
  DuiLib::CControlUI* m_pSplitRight = nullptr;
  DuiLib::CControlUI* m_pMinVideoLeft = nullptr;
  DuiLib::CControlUI* m_pMinVideoRight = nullptr;
};
