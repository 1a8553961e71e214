// A container that folds away and unfolds along one axis over the frames of the kit's animator.
#pragma once

#include <UIlib.h>

namespace DuiLib {

// Threading: the window's thread only; frames are control timer events (animation id 2).
class CAnimationPaneUI : public CContainerUI, public CUIAnimation {
 public:
  static constexpr int kAnimationId = 2;
  enum Direction { kNone = 0, kVertical = 1, kHorizontal = 2 };

  CAnimationPaneUI();
  ~CAnimationPaneUI() override;

  LPCTSTR GetClass() const override { return _T("AnimationPane"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  int GetFixedWidth() const override;
  int GetFixedHeight() const override;
  void DoInit() override {}
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;

  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;
  void OnAnimationStart(int nAnimationID, BOOL bFirstLoop) override;
  void OnAnimationStop(int nAnimationID) override;

  // Shows or hides the pane; with animate, over the frames (a hide saves the full rectangle).
  void SetPaneVisible(bool bVisible, bool bAnimate = true);
  bool IsPaneVisible() const { return m_bPaneVisible; }
  int GetDirection() const { return m_nDirection; }
  int GetFrameCount() const { return m_nFrameCount; }
  int GetFrameDelay() const { return m_nFrameDelay; }
  RECT GetFullRect() const { return m_rcFull; }

 private:
  int AnimatedSize() const;

  int m_nDirection = kNone;
  bool m_bPaneVisible = true;
  RECT m_rcFull{0, 0, 0, 0};
  int m_nFrameCount = 24;
  int m_nFrameDelay = 5;
};

}  // namespace DuiLib
