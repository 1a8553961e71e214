// The whiteboard tool windows' colour swatch ("qevColorButton") and pen-width slider
// ("WidthSlider"), and the conversions to the whiteboard's float colour.
//
// Threading: UI thread for the controls; the conversions are pure.
#pragma once

#include <UIlib.h>

#include <cstdint>

struct WhiteboardColor {
  float red = 0, green = 0, blue = 0, alpha = 0;
};

// Components clamped to 0..255, then scaled to 0..1.
WhiteboardColor ColorComponentsToFloat(int red, int green, int blue, int alpha);
WhiteboardColor ArgbToWhiteboardColor(uint32_t argb);

// A swatch of "bkcolor", inset by "bkcolor3" pixels, with a "bkcolor2" ring when selected or hot.
class qevColorButton : public DuiLib::COptionUI {
 public:
  LPCTSTR GetClass() const override { return L"qevColorButton"; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void PaintStatusImage(DuiLib::ICanvasUI&) override {}
  // A swatch without an inset value takes its colour as the value.
  void DefaultBkColor3();
  DWORD GetBkColor3() const { return m_dwBackColor3; }

 private:
  DWORD m_dwBackColor3 = 0;
};

// A two-coloured track ("bkcolor" before the thumb, "bkcolor2" after) and a soft ring on the thumb.
class CWidthSlider : public DuiLib::CSliderUI {
 public:
  LPCTSTR GetClass() const override { return L"WidthSlider"; }
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void PaintStatusImage(DuiLib::ICanvasUI&) override {}
};
