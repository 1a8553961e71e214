// Another participant's cursor: a layered pop-up owned by the overlay's render window showing the
// participant's tool image with the label text in a rounded box of the participant's colour above
// it. Used on the overlay thread only.
#pragma once

#include <windows.h>

#include <string>

#include "quira/IQuiraWbController.h"

namespace quira {

// The record of a remote user's cursor (id, name, position, draw kind, colour).
using QuiraCursorLabel = RemoteCursor;

class CQuiraLabelViewWin {
 public:
  static constexpr wchar_t kClassName[] = L"quira_label_window_class";
  static constexpr int kHeight = 48;  // text box rows above the 16-pixel cursor image
  static constexpr int kFallbackWidth = 1920;  // widest label when the screens' width is unknown

  CQuiraLabelViewWin(HWND parent, QuiraCursorLabel label);
  ~CQuiraLabelViewWin();
  CQuiraLabelViewWin(const CQuiraLabelViewWin&) = delete;
  CQuiraLabelViewWin& operator=(const CQuiraLabelViewWin&) = delete;

  bool initLabelWindow();
  void drawLabel();
  // Puts the cursor image's hot spot on (x, y) of the parent's client area, clamped inside it.
  void setLabelPosition(float x, float y);
  // Redraws when id, kind, colour or text changed, then places the window at the new point.
  void updateLabel(QuiraCursorLabel label);
  void destroyWindow();
  // The cursor image of `kind` as a premultiplied 32-bit bitmap; null for a kind outside 0 to 4.
  static HBITMAP createAlphaBitmapFromPNG(HDC dc, int kind);

  HWND window() const { return hwnd_; }
  const QuiraCursorLabel& label() const { return label_; }
  // The text the last draw showed: the name, or its start and an ellipsis when it is wider than
  // the screens.
  const std::wstring& shownText() const { return shown_; }
  int draws() const { return draws_; }
  static int classCount();

 private:
  HWND hwnd_ = nullptr;
  HWND parentHwnd_ = nullptr;
  static std::wstring fitName(HDC dc, std::wstring name, SIZE& ext);

  QuiraCursorLabel label_;
  std::wstring shown_;
  bool counted_ = false;
  int draws_ = 0;
};

}  // namespace quira
