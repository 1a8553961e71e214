// The kit's progress bar with a circular look: a track ring, a progress arc from the top (solid or
// vertical gradient) and an optional indicator image carried to the end of the arc.
#pragma once

#include <UIlib.h>

#include <cstdint>
#include <vector>

namespace DuiLib {

// Threading: the window's thread only.
class CCircleProgressUI : public CProgressUI {
 public:
  CCircleProgressUI() = default;
  ~CCircleProgressUI() override = default;

  LPCTSTR GetClass() const override { return _T("CircleProgress"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(ICanvasUI& canvas) override;

  // Loads the indicator through the paint manager and keeps its own copy of the pixels, turned by
  // 90 degrees clockwise (clockwise control) or 270 degrees.
  void SetIndicator(LPCTSTR pstrPath);
  bool HasIndicator() const { return m_nIndicatorW > 0; }
  SIZE GetIndicatorSize() const { return {m_nIndicatorW, m_nIndicatorH}; }
  // How far the indicator's pixels are turned from the file's orientation, in degrees (0-270).
  int GetIndicatorRotation() const { return m_nIndicatorRotation; }
  const std::vector<std::uint32_t>& GetIndicatorPixels() const { return m_indicator; }
  LPCTSTR GetIndicatorPath() const { return m_sIndicatorPath; }

  bool IsCircular() const { return m_bCircular; }
  bool IsClockwise() const { return m_bClockwise; }
  int GetCircleWidth() const { return m_nCircleWidth; }
  DWORD GetBgColor() const { return m_dwBgColor; }
  DWORD GetFgColor() const { return m_dwFgColor; }
  bool IsCircleEffect() const { return m_bCircleEffect; }

 private:
  void RotateIndicator(int degrees);

  bool m_bCircular = false;
  bool m_bClockwise = true;
  int m_nCircleWidth = 10;
  DWORD m_dwBgColor = 0;
  DWORD m_dwFgColor = 0;
  bool m_bCircleEffect = false;
  DWORD m_dwGradient1 = 0;
  DWORD m_dwGradient2 = 0;
  std::vector<std::uint32_t> m_indicator;  // 0xAARRGGBB, row by row
  int m_nIndicatorW = 0;
  int m_nIndicatorH = 0;
  int m_nIndicatorRotation = 0;
  CDuiString m_sIndicatorPath;
};

}  // namespace DuiLib
