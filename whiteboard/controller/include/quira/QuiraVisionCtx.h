// The controller's view state: how the active document maps into the view, the zoom and pan
// limits, and the fitted home view. Owned by one controller and used on its thread; no lock.
#pragma once

#include <cstdint>

#include "quira/QzGeometry.h"

namespace quira {

// A rectangle in document units; the "vision" message's "minx", "miny", "width", "height".
struct QuiraVisionRect {
  float minx = 0.f;
  float miny = 0.f;
  float width = 0.f;
  float height = 0.f;
};

class QuiraVisionCtx {
public:
  QzSize viewSize{1.f, 1.f};
  QzPoint offset{};
  QzSize docSize{};
  float scale = 1.f;
  bool hFlip = false;
  bool atHome = true;
  float minScale = 0.1f;
  float maxScale = 5.f;
  float homeScale = 1.f;
  QzPoint homeOffset{};
  float contentHeight = 0.f;
  bool vCenter = true;
  bool clampEnabled = false;
  bool pdfScroll = false;
  std::uint32_t bgFitMode = 0;
  // Kept by the controller beside the geometry: the view shows whiteboard units scaled to the
  // window, and a pending re-fit after a scaling-mode change.
  bool scaledView = false;
  bool refit = false;

  float clampScaleValue(float s) const;
  QzPoint clampOffset(const QzPoint& p) const;
  QuiraVisionRect getVisionRect() const;
  void docToScreen(QzPoint& p) const;
  void screenToDoc(QzPoint& p) const;
  QzRect centerHalfRect() const;

  void setView(float s, const QzPoint& o);
  void setViewClamped(float s, const QzPoint& o);
  void applyView(float s, const QzPoint& o);
  void setOffset(const QzPoint& o);
  void setScale(float s);
  void clampScale();
  void clampCurrentOffset();
  void clampView();
  void setHome(float s, const QzPoint& o);
  void resetToHome(bool keepOffset);
  void panBy(int dx, int dy);
  void keepCenter(const QzSize& previous);
  void zoomBy(float factor, const QzPoint& at);
  void toggleZoomAt(const QzPoint& at);
  // Scale and offset that show the rectangle whole; false (outputs untouched) for a rectangle of no
  // positive, finite size.
  bool fromVision(const QuiraVisionRect& rect, float& outScale, QzPoint& outOffset) const;
  // Scale and offset at which an image of iw x ih fills the view by bgFitMode; false when nothing
  // was written.
  bool computeImageFit(float iw, float ih, bool useHome, float& outScale, QzPoint& outOffset);
  QzRect computeImageRect(std::uint32_t iw, std::uint32_t ih, bool inView, const QzPoint& q, float qs,
                          bool fitToDoc) const;
};

}  // namespace quira
