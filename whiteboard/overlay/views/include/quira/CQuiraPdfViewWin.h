// The pages of one PDF document in a child window of the overlay's target, beneath the transparent
// overlay. The document object renders the pages; the view hosts, sizes and paints it, keeping the
// content's aspect ratio by letterboxing inside the target's client area, and saves snapshots.
//
// Threading: every operation runs on the overlay thread, which owns the window.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "quira/QuiraNeighbours.h"

namespace quira {

class CQuiraPdfViewWin {
 public:
  static constexpr wchar_t kClassName[] = L"quira_pdf_window_class";

  // A content size of 0 in either direction keeps no aspect.
  CQuiraPdfViewWin(std::shared_ptr<QuiraPdfFile> pdfFile, HWND parent, int contentWidth, int contentHeight);
  ~CQuiraPdfViewWin();
  CQuiraPdfViewWin(const CQuiraPdfViewWin&) = delete;
  CQuiraPdfViewWin& operator=(const CQuiraPdfViewWin&) = delete;

  bool initPdfWindow();
  void updateFrame();
  // Paints into the visible window when the document has a pending redraw.
  void refresh();
  bool hasPendingRedraw();
  bool isVisible() const;
  void setVisible(bool show);
  // Flag not 0: the document's current page; 0: the window's picture on white. The path is reported
  // to the document only when the file was written.
  void snapshot(int documentImage, const std::string& path);
  void savePageImage(int page, const std::string& path);
  void close();
  LRESULT HookWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  RECT computeViewRect() const;
  // True when the whole file was written.
  static bool saveBitmapToBmpFile(HBITMAP bitmap, const std::string& path);

  HWND window() const { return hwnd_; }
  static int classCount();

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  std::shared_ptr<QuiraPdfFile> pdfFile_;
  LONG_PTR savedUserData_ = 0;
  HWND hwnd_ = nullptr;
  HWND parentHwnd_;
  int contentWidth_;
  int contentHeight_;
  bool counted_ = false;
  bool closedDocument_ = false;
};

}  // namespace quira
