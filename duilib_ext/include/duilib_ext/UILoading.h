// Busy indicator: a ring of spokes that turns one position per control timer tick.
#pragma once

#include <UIlib.h>

#include <vector>

namespace DuiLib {

// Threading: the window's thread only. The timer (id 100) arrives as a control event.
class CLoadingUI : public CControlUI {
 public:
  static constexpr UINT kTimerId = 100;

  CLoadingUI() = default;
  ~CLoadingUI() override;

  LPCTSTR GetClass() const override { return _T("Loading"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void Init() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkImage(ICanvasUI& canvas) override;

  // Asks for the timer when the period is positive, the control has a manager and is stopped;
  // marks the control running in every case.
  void Start();
  void Stop();

  bool IsStopped() const { return m_bStop; }
  int GetStyle() const { return m_nStyle; }
  int GetTime() const { return m_nTime; }
  int GetSpoke() const { return m_nSpoke; }
  int GetThickness() const { return m_nThickness; }
  int GetOutRadius() const { return m_nOutRadius; }
  int GetInnerRadius() const { return m_nInnerRadius; }
  int GetHead() const { return m_nHead; }
  DWORD GetColor() const { return m_dwColor; }
  const std::vector<DWORD>& GetColorTable() const { return m_colors; }
  const std::vector<double>& GetAngleTable() const { return m_angles; }

 private:
  void BuildTables();

  int m_nStyle = 0;
  int m_nTime = 100;
  bool m_bStop = true;
  int m_nSpoke = 10;
  int m_nThickness = 3;
  int m_nHead = 0;
  int m_nOutRadius = 18;
  int m_nInnerRadius = 10;
  float m_fCenterX = 0;
  float m_fCenterY = 0;
  DWORD m_dwColor = 0xFF000000;
  std::vector<DWORD> m_colors;   // empty until Init
  std::vector<double> m_angles;  // degrees; empty until Init
};

}  // namespace DuiLib
