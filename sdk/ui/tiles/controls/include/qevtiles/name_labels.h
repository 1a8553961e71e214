// Small kit controls for names, avatars, chat bubbles and share marks, made by the windows'
// builder callbacks for their XML tags ("MemberNameLabel", "NameHeadIconLabel", "ChatContentLabel",
// "UserShareStateImg", "ShareStateImg"); "NameLabel" is the frame's CNameLabel. The control tree
// owns them.
//
// Threading: UI thread (the owner of the control tree).
#pragma once

#include <UIlib.h>

#include <string>

// A member's name; the local user's name gets the "(me)" suffix and is cut with "..." before the
// suffix to fit the label, the full text then becoming the tooltip.
class CMemberNameLabel : public DuiLib::CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"MemberNameLabel"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetIsSelf(bool self);
  bool IsSelf() const { return m_bSelf; }
  void SetText(LPCTSTR pstrText) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  const std::wstring& GetMemberName() const { return m_strName; }

 private:
  void FitSelfName();
  bool Fits(const std::wstring& text);

  std::wstring m_strName;
  bool m_bSelf = false;
};

// Initials on a filled disc (the same rule as CNameLabel).
class CNameHeadIconLabel : public DuiLib::CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"NameHeadIconLabel"; }
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
};

// A chat bubble: rounded fill of "bkcolor" with radius "border_round" / 2.
class CChatContentLabel : public DuiLib::CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"ChatContentLabel"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  int GetBorderRoundValue() const { return m_nBorderRound; }

 private:
  int m_nBorderRound = 0;
};

// A member's share mark: visible for states 0, 1 (paused: "pauseshareimage") and 2
// ("shareimage"); hidden for 4 (not sharing).
class CUserShareStateImg : public DuiLib::CControlUI {
 public:
  LPCTSTR GetClass() const override { return L"UserShareStateImg"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetShareState(int state);
  int GetShareState() const { return m_nShareState; }
  void PaintBkImage(DuiLib::ICanvasUI& canvas) override;

 private:
  int m_nShareState = 4;
  DuiLib::TDrawInfo m_diShareImage;
  DuiLib::TDrawInfo m_diPauseShareImage;
};

// The sharer's dot: a disc of "bkcolor2" centred in the control.
class CShareStateImg : public DuiLib::CControlUI {
 public:
  LPCTSTR GetClass() const override { return L"ShareStateImg"; }
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
};

// Creates the controls above (and the frame's "NameLabel") by XML tag; null for any other tag.
DuiLib::CControlUI* CreateTileLabelControl(LPCTSTR pstrClass);
