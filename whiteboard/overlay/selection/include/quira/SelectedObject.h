// The on-screen editing handles of selected shapes on a render window, and the modal mouse loops
// that drawing and dragging run in. Objects send every change through the external drawing
// controller that their manager holds; they only draw frames and handles over the window's own
// painting. Everything here runs on the render window's thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <windows.h>

#include "quira/CQuiraWbExternalControllerImpl.h"
#include "quira/CRectTracker.h"

class SelectedObjectManager;

namespace quira {

using PointList = std::shared_ptr<std::vector<QzPoint>>;
using ExternalControllerPtr = std::shared_ptr<CQuiraWbExternalControllerImpl>;

class SelectedObject : public std::enable_shared_from_this<SelectedObject> {
 public:
  enum State { Drawing = 0, Moving = 1, Resizing = 2 };

  // A new object: no window and no shape until beginCreate made one.
  explicit SelectedObject(SelectedObjectManager* manager);
  // The editing handle of an existing shape.
  SelectedObject(HWND window, IQzShapeObjPtr shape, SelectedObjectManager* manager);
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  virtual ~SelectedObject() = default;

  virtual bool beginCreate(int drawType, HWND window, int x, int y) = 0;
  virtual bool hitTest(int x, int y) = 0;
  virtual void moveBy(int dx, int dy, bool commit) = 0;
  virtual void onLButtonDown(HWND window, int x, int y) = 0;
  virtual void onMouseMove(HWND, int, int) {}
  virtual void onLButtonUp(HWND, int, int) {}
  virtual void onLButtonDblClk(HWND, int, int) {}
  virtual void onPaint(HWND window, HDC dc) = 0;
  virtual void onEraseBackground(HWND window, HDC dc) = 0;
  virtual void onSetCursor(HWND window, UINT area, UINT message, bool& handled) = 0;
  virtual void onTextStyleChanged() {}
  virtual void onFontStyleChanged() {}
  virtual void onFontSizeChanged() {}
  virtual void onTextColorChanged() {}
  // Deselects: commits and lets go of the shape.
  virtual void release() = 0;
  virtual bool isShapeResizable();
  virtual void setGrabbedPoint(int x, int y);
  virtual RECT getShapeRect() { return RECT{0, 0, 0, 0}; }

  HWND window() const { return m_window; }
  int state() const { return m_state; }
  int drawType() const { return m_drawType; }
  const IQzShapeObjPtr& shape() const { return m_shape; }
  const PointList& workingPoints() const { return m_workingPoints; }

 protected:
  ExternalControllerPtr controller() const;
  // The shape's control points (arcs and curves have some, other shapes none).
  PointList controlPointsOfShape() const;

  HWND m_window = nullptr;
  int m_state = Drawing;
  int m_drawType = 1;
  IQzShapeObjPtr m_shape;
  PointList m_startPoints;
  PointList m_workingPoints;
  int m_grabbedPoint = -1;
  SelectedObjectManager* m_manager = nullptr;
};

// Shapes framed by a rectangle: pen strokes, rectangles, ellipses, images, polylines, polygons,
// media and stamps.
class SelectedRectObject : public SelectedObject, public CRectTracker {
 public:
  // New shape: a tracker on the empty rectangle at the press point (style 10).
  SelectedRectObject(SelectedObjectManager* manager, POINT press);
  // Existing shape: its view rectangle inflated by margin, framed at once.
  SelectedRectObject(HWND window, IQzShapeObjPtr shape, SelectedObjectManager* manager, int margin = 0);

  bool beginCreate(int drawType, HWND window, int x, int y) override;
  bool hitTest(int x, int y) override;
  void moveBy(int dx, int dy, bool commit) override;
  void onLButtonDown(HWND window, int x, int y) override;
  void onPaint(HWND window, HDC dc) override;
  void onEraseBackground(HWND window, HDC dc) override;
  void onSetCursor(HWND window, UINT area, UINT message, bool& handled) override;
  void release() override;
  RECT getShapeRect() override { return m_rect; }
  void RectChanged(const RECT* previous) override;

 protected:
  void paintOnWindow();
  POINT m_moveStart{0, 0};
};

// Lines, arrows, arcs and curves: handles at both ends and on the control points.
class SelectedLineObject : public SelectedObject {
 public:
  explicit SelectedLineObject(SelectedObjectManager* manager);
  SelectedLineObject(HWND window, IQzShapeObjPtr shape, SelectedObjectManager* manager);

  bool beginCreate(int drawType, HWND window, int x, int y) override;
  bool hitTest(int x, int y) override;
  void moveBy(int dx, int dy, bool commit) override;
  void onLButtonDown(HWND window, int x, int y) override;
  void onPaint(HWND window, HDC dc) override;
  void onEraseBackground(HWND window, HDC dc) override;
  void onSetCursor(HWND window, UINT area, UINT message, bool& handled) override;
  void release() override;

  // Part codes at a point: -1 nothing, 0 the line, 1 and 2 its ends, 3 a control point (whose
  // index goes to grabbedPoint).
  int hitCode(int x, int y);
  int grabbedPoint() const { return m_grabbedPoint; }
  const int* endpoints() const { return m_endpoints; }

 private:
  struct Ends {
    float x1, y1, x2, y2;
  };
  Ends endsOfShape() const;
  void drawHandles(const Ends& ends);
  void drawHandles(const Ends& ends, const PointList& points);
  void transformPoints(const Ends& from, const Ends& to);

  int m_handleSize = 5;
  POINT m_pressPoint{0, 0};
  int m_endpoints[4]{0, 0, 0, 0};
};

// The working points mapped by the similarity that takes (a, b) to (a2, b2): rotation, uniform
// scale and translation in 32-bit floats. Nothing changes when the lists differ in length or
// `start` is empty.
void transformControlPoints(const std::vector<QzPoint>& start, std::vector<QzPoint>& working, QzPoint a, QzPoint b,
                            QzPoint a2, QzPoint b2);

// The logged capture loop: the action gets every pointer position (and the release) until the
// button goes up, Escape, the right button, QUIRA_WB_MSG_CANCEL_TRACKING, WM_CANCELMODE or the loss
// of the capture; `last` keeps the last position. False when it could not take the capture.
bool TrackMouseCursor(HWND window, const std::function<void(int x, int y)>& action, POINT* last);

// The polyline and polygon loops: a new vertex at each press, the last segment following the
// pointer while the button is down. The polygon loop also ends once it was told its path closed
// and the button is up.
bool TrackPolyline(HWND window, const ExternalControllerPtr& controller, POINT* last);
bool TrackPolygon(HWND window, const ExternalControllerPtr& controller, POINT* last);

}  // namespace quira
