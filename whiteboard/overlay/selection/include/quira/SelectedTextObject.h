// The selected-object kind of text shapes: an edit box (a child of the render window hosting a
// RichEdit control) in which the user types a new text or edits an existing one in place. The
// text becomes a text shape when the object is released.
#pragma once

#include "quira/SelectedObject.h"

namespace quira {

class SelectedTextObject : public SelectedRectObject {
 public:
  static constexpr int kMargin = 4;
  static constexpr int kEditControlId = 8008;

  // New text: the empty rectangle at the press point.
  SelectedTextObject(SelectedObjectManager* manager, POINT press);
  // Existing text shape: its rectangle inflated by the margin.
  SelectedTextObject(HWND window, IQzShapeObjPtr shape, SelectedObjectManager* manager);
  ~SelectedTextObject() override;

  bool beginCreate(int drawType, HWND window, int x, int y) override;
  void moveBy(int dx, int dy, bool commit) override;
  void onLButtonDown(HWND window, int x, int y) override;
  void onLButtonDblClk(HWND window, int x, int y) override;
  void onPaint(HWND window, HDC dc) override;
  void onSetCursor(HWND window, UINT area, UINT message, bool& handled) override;
  void onTextStyleChanged() override;
  void onFontStyleChanged() override;
  void onFontSizeChanged() override;
  void onTextColorChanged() override;
  void release() override;
  RECT getShapeRect() override;

  bool createControl(HWND window, const RECT& r);
  static bool RegisterQuiraClass(HINSTANCE instance);
  void applyCharFormat();

  HWND hostWindow() const { return m_hostWindow; }
  HWND editControl() const { return m_editControl; }
  const QuiraTextStyle& textStyle() const { return m_textStyle; }

 private:
  static LRESULT CALLBACK hostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT onRequestResize(const RECT& asked);
  RECT editRect() const;

  HWND m_hostWindow = nullptr;
  HWND m_editControl = nullptr;
  QuiraTextStyle m_textStyle;
};

}  // namespace quira
