// Controls of the toolbars, menus and member list: the network-quality button, the member button
// with its number badge and the tab-like option with an underline ("NetWorkStatusButton",
// "MemberButton", "MemberOption"). Button groups and menu bodies are the frame's CButtonLayout and
// CMenuLayout.
//
// Threading: UI thread (the owner of the control tree).
#pragma once

#include <UIlib.h>

#include <map>

// Shows one capacity icon per network quality; an unknown quality shows the background image.
class CNetWorkStatusButton : public DuiLib::CButtonUI {
 public:
  CNetWorkStatusButton();
  LPCTSTR GetClass() const override { return L"NetWorkStatusButton"; }
  void SetNetworkQuality(int quality);
  int GetNetworkQuality() const { return m_nQuality; }
  void PaintBkImage(DuiLib::ICanvasUI& canvas) override;

 private:
  int m_nQuality = 0;
  std::map<int, DuiLib::TDrawInfo> m_mapQualityImages;
};

// A toolbar button with a number badge drawn after its own text ("numtext" in "numrect", which is
// relative to the button's horizontal centre).
class CMemberButton : public DuiLib::CButtonUI {
 public:
  LPCTSTR GetClass() const override { return L"MemberButton"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(DuiLib::ICanvasUI& canvas) override;
  // The badge's rectangle for the current position.
  RECT GetBadgeRect() const;
  DWORD GetNumTextColor() const { return m_dwNumTextColor; }
  int GetNumTextFont() const { return m_nNumTextFont; }
  const DuiLib::CDuiString& GetNumText() const { return m_strNumText; }

 private:
  DWORD m_dwNumTextColor = 0;
  int m_nNumTextFont = 0;
  RECT m_rcNumText{0, 0, 0, 0};
  DuiLib::CDuiString m_strNumText;
};

// A tab: an underline, thicker and in "bkcolor2" when selected; no status images.
class CMemberOption : public DuiLib::COptionUI {
 public:
  LPCTSTR GetClass() const override { return L"MemberOption"; }
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void PaintStatusImage(DuiLib::ICanvasUI&) override {}
};
