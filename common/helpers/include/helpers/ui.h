// Helpers over the DuiLib kit's controls used by the SDK's windows: fit labels and text controls
// to their text, the drag-area test under the cursor, the width of a list item's text, and the
// window's taskbar button.
//
// Sizes are in the kit's device pixels; nothing here applies display scaling.
// Threading: UI thread (the owner of the windows and controls).
#pragma once

#include <UIlib.h>

#include <windows.h>

#include <cstddef>

// True for a null control or one that is none of "Button", "CheckBox", "Edit", "RichEdit",
// "Slider": a place where a press may drag the window.
bool IsPassiveControl(DuiLib::CControlUI* control);
// False when either is null; else IsPassiveControl of the control under the cursor (in the
// window's client coordinates), true when no control is there.
bool IsCursorOverControl(HWND hwnd, DuiLib::CPaintManagerUI* manager);

// On: the window's small icon becomes the executable's icon (resource 108), the window gets
// WS_EX_APPWINDOW and a taskbar button. Off: the style and the button go. False only when the
// shell's taskbar list cannot be created (COM must be initialised on the calling thread).
bool SetTaskbarButtonVisible(HWND hwnd, bool visible);

// Fixed width = single-line text width (markup left out when the label shows HTML) + left and
// right text padding, kept between the label's minimum and maximum width. Nothing for null or
// without a paint manager.
void CalcLabelTextWidth(DuiLib::CLabelUI* label);
// Labels, buttons and check boxes alike.
void AdjustLabelWidthToText(DuiLib::CLabelUI* label);
// Word-wraps the text within maxWidth less the left and right text padding; fixed width and height
// = the text's size plus the padding, each kept within the label's minimum and maximum. Nothing for
// null or without a paint manager.
void FitLabelToText(DuiLib::CLabelUI* label, int maxWidth);
// Text controls (labels, rich edits): the wrap width is maxWidth less the left and right text
// padding, kept within the minimum and maximum width; the text wrapped to it plus the padding,
// kept within the minimum and maximum width and height, becomes the fixed size. height (kept within
// the minimum and maximum height) is the measuring box's height; wrapped text may need more, which
// only the maximum height limits. Nothing for null or without a paint manager.
void FitControlToText(DuiLib::CControlUI* control, int maxWidth, int height);
// Width of the element's text in its list's item font and style, at most 400; 0 for null or
// without a paint manager or owner list.
int GetListItemTextWidth(DuiLib::CListLabelElementUI* element);

// The application's names of the same helpers.
bool IsCursorOverPassiveControl(HWND hwnd, DuiLib::CPaintManagerUI* manager);
// The available height does not limit the measurement (the text wraps within the width).
void FitLabelSizeToText(DuiLib::CLabelUI* label, int width, int height);
void FitTextSizeToContent(DuiLib::CControlUI* control, int width, int height);
// Normal, hot and pushed image: the 60x60 resource drawn into a 30x30 box centred in the button's
// fixed width taken back to 96 DPI (the kit's default scale, rounded up), 10 pixels from the top.
void SetButtonIconImages(DuiLib::CButtonUI* button, const wchar_t* imageName);
