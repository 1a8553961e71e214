// Controls that the frame's layouts make through their builder callbacks and that rest on the kit
// alone: "FocusButton", "ButtonLayout", "NameLabel" and "MenuLayout". The windows of the libraries
// built on the frame (toolbars, menus, member lists) reuse them.
//
// Threading: UI thread (the owner of the control tree).
#pragma once

#include <UIlib.h>

// A button whose background is a filled rounded rectangle ("border_round", decimal, '#' skipped;
// radius border_round / 2).
class CFocusButton : public DuiLib::CButtonUI {
 public:
  LPCTSTR GetClass() const override { return L"FocusButton"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  int GetFocusBorderRound() const { return m_borderRound; }

 private:
  int m_borderRound = 0;
};

// A button group with a companion "more" button and a hot background colour.
class CButtonLayout : public DuiLib::CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"ButtonLayout"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void SetMoreButton(DuiLib::CControlUI* button) { m_moreButton = button; }
  DWORD GetHotBkColorValue() const { return m_hotBkColor; }
  bool IsHot() const { return m_hot; }

 private:
  DWORD m_hotBkColor = 0;
  DuiLib::CControlUI* m_moreButton = nullptr;
  bool m_hot = false;
};

// A label whose background is a filled disc (the inscribed ellipse of its rectangle less one
// pixel), drawn only when it has a background colour.
class CNameLabel : public DuiLib::CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"NameLabel"; }
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
};

// The body of pop-up menus and small pop-ups: a rim of "bordersize" rings fading from "bkcolor2"
// towards "bkcolor3", then the body in "bkcolor"; no border line.
class CMenuLayout : public DuiLib::CVerticalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"MenuLayout"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void PaintBorder(DuiLib::ICanvasUI&) override {}
  int GetShadowRings() const { return m_shadowRings; }

 private:
  DWORD m_bkColor3 = 0;
  int m_shadowRings = 0;
};
