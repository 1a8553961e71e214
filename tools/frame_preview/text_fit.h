// Labels whose glyphs their own rectangle or their window's edge cuts, in the pictures
// frame_preview writes: for every text a window paints, the pixels its glyphs ink (as the kit
// draws them) against the rectangle it is drawn in, which clips it, and the window's client area.
#pragma once

#include <UIlib.h>

#include <ostream>
#include <string>
#include <vector>

struct CutText {
  std::string window;
  std::string control;  // the innermost visible control that holds the text's rectangle
  std::string text;     // UTF-8
  RECT rc{0, 0, 0, 0};  // where it is drawn (clipped), in the window's client area
  // The control's size and what its text needs: its advance on one line, its lines' height as
  // they wrap, each with the control's padding.
  int neededWidth = 0, givenWidth = 0;
  int neededHeight = 0, givenHeight = 0;
};

// The texts of one painted window (its canvas and control tree) whose ink passes the rectangle
// they are drawn in or the window's client area (texts wholly outside it are not shown).
std::vector<CutText> FindCutTexts(const std::string& window, const DuiLib::CRecordingCanvas& canvas,
                                  DuiLib::CControlUI* root, const RECT& client);

// One line a cut: window, control, text, needed and given sizes.
void WriteCutTexts(std::ostream& os, const std::vector<CutText>& cuts);
