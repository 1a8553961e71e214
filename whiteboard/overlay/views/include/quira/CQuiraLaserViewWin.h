// The laser pointer of one laser shape: a layered pop-up owned by the overlay's render window,
// showing the laser dot with per-pixel alpha, centred on the shape's point. Used on the overlay
// thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "quira/QuiraNeighbours.h"

namespace quira {

class CQuiraLaserViewWin {
 public:
  static constexpr wchar_t kClassName[] = L"quira_laser_window_class";

  CQuiraLaserViewWin(std::string objectId, IQzShapeObjPtr object, HWND parent);
  ~CQuiraLaserViewWin();
  CQuiraLaserViewWin(const CQuiraLaserViewWin&) = delete;
  CQuiraLaserViewWin& operator=(const CQuiraLaserViewWin&) = delete;

  // False when the window exists already or anything fails.
  bool initLaserWindow();
  void drawLaser();
  // Centres the window on the shape's point, kept inside the parent's client area, and shows it.
  void updateLaserFrame();
  void destroyWindow();
  // The laser dot as a premultiplied 32-bit top-down DIB section made on `dc`; null on failure.
  static HBITMAP createAlphaBitmapFromPNG(HDC dc);

  HWND window() const { return hwnd_; }
  const std::string& objectId() const { return objectId_; }
  const IQzShapeObjPtr& object() const { return object_; }
  // Laser windows alive (the class stays registered while this is above 0).
  static int classCount();

 private:
  std::string objectId_;
  IQzShapeObjPtr object_;
  HWND hwnd_ = nullptr;
  HWND parentHwnd_ = nullptr;
  bool counted_ = false;
};

}  // namespace quira
