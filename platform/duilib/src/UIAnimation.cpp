#include "duilib/UIAnimation.h"

#include "duilib/UIManager.h"

#include <algorithm>

namespace DuiLib {

CUIAnimation::Data* CUIAnimation::Find(int id) {
  for (Data& d : m_anim)
    if (d.nID == id) return &d;
  return nullptr;
}

void CUIAnimation::Remove(int id) {
  m_anim.erase(std::remove_if(m_anim.begin(), m_anim.end(), [&](const Data& d) { return d.nID == id; }), m_anim.end());
}

BOOL CUIAnimation::StartAnimation(int nElapse, int nTotalFrame, int nAnimationID, BOOL bLoop) {
  if (nElapse <= 0 || nTotalFrame <= 0 || !m_pControl || !m_pControl->GetManager()) return FALSE;
  if (Find(nAnimationID)) return FALSE;
  if (!m_pControl->GetManager()->SetTimer(m_pControl, UINT(nAnimationID), UINT(nElapse))) return FALSE;
  m_anim.push_back({nElapse, nTotalFrame, nAnimationID, 0, bLoop != FALSE, true});
  return TRUE;
}

void CUIAnimation::StopAnimation(int nAnimationID) {
  if (!m_pControl) return;
  if (nAnimationID != 0) {
    if (!Find(nAnimationID)) return;
    if (m_pControl->GetManager()) m_pControl->GetManager()->KillTimer(m_pControl, UINT(nAnimationID));
    Remove(nAnimationID);
    return;
  }
  for (const Data& d : m_anim)
    if (m_pControl->GetManager()) m_pControl->GetManager()->KillTimer(m_pControl, UINT(d.nID));
  m_anim.clear();
}

BOOL CUIAnimation::IsAnimationRunning(int nAnimationID) { return Find(nAnimationID) != nullptr; }

int CUIAnimation::GetCurrentFrame(int nAnimationID) {
  Data* d = Find(nAnimationID);
  return d ? d->nCurFrame : -1;
}

BOOL CUIAnimation::SetCurrentFrame(int nFrame, int nAnimationID) {
  Data* d = Find(nAnimationID);
  if (!d || nFrame < 0 || nFrame > d->nTotalFrame) return FALSE;
  d->nCurFrame = nFrame;
  return TRUE;
}

void CUIAnimation::OnAnimationElapse(int nAnimationID) {
  Data* d = Find(nAnimationID);
  if (!d) return;
  int cur = d->nCurFrame;
  if (cur == 0) {
    OnAnimationStart(nAnimationID, d->bFirstLoop);
    d = Find(nAnimationID);
    if (!d) return;
    d->bFirstLoop = false;
  }
  OnAnimationStep(d->nTotalFrame, cur, nAnimationID);
  d = Find(nAnimationID);
  if (!d) return;
  if (cur >= d->nTotalFrame) {
    bool loop = d->bLoop;
    if (loop) {
      OnAnimationStop(nAnimationID);
      if (Data* again = Find(nAnimationID)) again->nCurFrame = 0;
      return;
    }
    // Ended before OnAnimationStop so that the pane sees the animation as finished.
    if (m_pControl->GetManager()) m_pControl->GetManager()->KillTimer(m_pControl, UINT(nAnimationID));
    Remove(nAnimationID);
    OnAnimationStop(nAnimationID);
    return;
  }
  ++d->nCurFrame;
}

}  // namespace DuiLib
