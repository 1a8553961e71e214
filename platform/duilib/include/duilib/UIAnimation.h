// Frame animator bound to a control: frames are control timer ticks.
#pragma once

#include "duilib/UIControl.h"

#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

class IUIAnimation {
 public:
  virtual ~IUIAnimation() = default;
  virtual BOOL StartAnimation(int nElapse, int nTotalFrame, int nAnimationID = 0, BOOL bLoop = FALSE) = 0;
  virtual void StopAnimation(int nAnimationID = 0) = 0;
  virtual BOOL IsAnimationRunning(int nAnimationID) = 0;
  virtual int GetCurrentFrame(int nAnimationID = 0) = 0;
  virtual BOOL SetCurrentFrame(int nFrame, int nAnimationID = 0) = 0;
  virtual void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) = 0;
  virtual void OnAnimationStart(int nAnimationID, BOOL bFirstLoop) = 0;
  virtual void OnAnimationStop(int nAnimationID) = 0;
  virtual void OnAnimationElapse(int nAnimationID) = 0;
};

// Each tick of timer `id` reports OnAnimationStep with frames 0..total, then OnAnimationStop.
class CUIAnimation : public IUIAnimation {
 public:
  explicit CUIAnimation(CControlUI* pOwner) : m_pControl(pOwner) {}
  // False (nothing started) for a period or frame count of 0 or less, or without a manager.
  BOOL StartAnimation(int nElapse, int nTotalFrame, int nAnimationID = 0, BOOL bLoop = FALSE) override;
  void StopAnimation(int nAnimationID = 0) override;
  BOOL IsAnimationRunning(int nAnimationID) override;
  int GetCurrentFrame(int nAnimationID = 0) override;
  BOOL SetCurrentFrame(int nFrame, int nAnimationID = 0) override;
  void OnAnimationStep(int, int, int) override {}
  void OnAnimationStart(int, BOOL) override {}
  void OnAnimationStop(int) override {}
  void OnAnimationElapse(int nAnimationID) override;

 protected:
  struct Data {
    int nElapse, nTotalFrame, nID, nCurFrame;
    bool bLoop, bFirstLoop;
  };
  Data* Find(int id);
  void Remove(int id);
  CControlUI* m_pControl;
  std::vector<Data> m_anim;
};

}  // namespace DuiLib

#pragma GCC visibility pop
