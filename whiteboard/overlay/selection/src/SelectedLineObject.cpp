#include <cmath>
#include <cstdlib>

#include "quira/SelectedObject.h"
#include "quira/SelectedObjectManager.h"

namespace quira {

namespace {
QzPoint pointOf(int x, int y) { return QzPoint{static_cast<float>(x), static_cast<float>(y)}; }
int distance(float x, float y, int px, int py) {
  return static_cast<int>(std::hypot(static_cast<float>(px) - x, static_cast<float>(py) - y));
}
}  // namespace

SelectedLineObject::SelectedLineObject(SelectedObjectManager* manager) : SelectedObject(manager) {}

SelectedLineObject::SelectedLineObject(HWND window, IQzShapeObjPtr shape, SelectedObjectManager* manager)
    : SelectedObject(window, std::move(shape), manager) {
  const Ends e = endsOfShape();
  m_endpoints[0] = static_cast<int>(e.x1);
  m_endpoints[1] = static_cast<int>(e.y1);
  m_endpoints[2] = static_cast<int>(e.x2);
  m_endpoints[3] = static_cast<int>(e.y2);
  drawHandles(e);
}

SelectedLineObject::Ends SelectedLineObject::endsOfShape() const {
  QzRect r;
  if (m_shape) m_shape->getRegion(r);  // a line's first and last defining points, in drawing order
  return Ends{r.left, r.top, r.right, r.bottom};
}

int SelectedLineObject::hitCode(int x, int y) {
  m_grabbedPoint = -1;
  const Ends e = endsOfShape();
  if (distance(e.x1, e.y1, x, y) <= 3) return 1;
  // A line this short has only its first handle.
  if (std::fabs(e.x2 - e.x1) <= static_cast<float>(m_handleSize) &&
      std::fabs(e.y2 - e.y1) <= static_cast<float>(m_handleSize))
    return -1;
  if (distance(e.x2, e.y2, x, y) <= 3) return 2;
  if (m_workingPoints) {
    for (std::size_t i = 0; i < m_workingPoints->size(); ++i) {
      m_grabbedPoint = static_cast<int>(i);
      const QzPoint& p = (*m_workingPoints)[i];
      if (distance(p.x, p.y, x, y) < 4) return 3;
    }
  }
  m_grabbedPoint = -1;
  return m_shape && m_shape->hitTest(pointOf(x, y)) ? 0 : -1;
}

bool SelectedLineObject::hitTest(int x, int y) { return hitCode(x, y) != -1; }

bool SelectedLineObject::beginCreate(int drawType, HWND window, int x, int y) {
  m_drawType = drawType;
  ExternalControllerPtr ctl = controller();
  if (!ctl) return false;
  IQzShapeObjPtr shape = ctl->beginShape(static_cast<std::uint32_t>(drawType), pointOf(x, y));
  if (!shape) return false;
  m_shape = shape;
  m_window = window;
  m_state = Drawing;
  POINT last{x, y};
  TrackMouseCursor(
      window, [&](int px, int py) { ctl->continueShape(pointOf(px, py), false); }, &last);
  ctl->endShape(pointOf(last.x, last.y));
  m_startPoints = controlPointsOfShape();
  m_workingPoints = std::make_shared<std::vector<QzPoint>>(*m_startPoints);
  return true;
}

void SelectedLineObject::transformPoints(const Ends& from, const Ends& to) {
  if (!m_startPoints || !m_workingPoints) return;
  transformControlPoints(*m_startPoints, *m_workingPoints, QzPoint{from.x1, from.y1}, QzPoint{from.x2, from.y2},
                         QzPoint{to.x1, to.y1}, QzPoint{to.x2, to.y2});
}

void SelectedLineObject::onLButtonDown(HWND window, int x, int y) {
  if (window != m_window || !m_shape) return;
  const Ends start = endsOfShape();
  m_startPoints = controlPointsOfShape();
  m_workingPoints = std::make_shared<std::vector<QzPoint>>(*m_startPoints);
  const int code = hitCode(x, y);
  if (code == -1) return;
  m_state = code == 0 ? Moving : Resizing;
  if (m_state == Moving) m_pressPoint = POINT{x, y};
  ExternalControllerPtr ctl = controller();
  if (ctl) ctl->beginAction(3);
  Ends current = start;
  POINT last{x, y};
  auto update = [&] {
    if (ctl)
      ctl->updateShapeGeometry(QzRect{current.x1, current.y1, current.x2, current.y2}, m_shape, m_workingPoints);
  };
  TrackMouseCursor(
      window,
      [&](int px, int py) {
        if (m_state == Moving) {
          const int dx = px - m_pressPoint.x, dy = py - m_pressPoint.y;
          current = Ends{static_cast<float>(static_cast<int>(start.x1) + dx),
                         static_cast<float>(static_cast<int>(start.y1) + dy),
                         static_cast<float>(static_cast<int>(start.x2) + dx),
                         static_cast<float>(static_cast<int>(start.y2) + dy)};
          transformPoints(start, current);
          update();
          if (m_manager != nullptr) m_manager->moveOthers(this, dx, dy, false);
        } else if (code == 1 || code == 2) {
          current = code == 1 ? Ends{static_cast<float>(px), static_cast<float>(py), start.x2, start.y2}
                              : Ends{start.x1, start.y1, static_cast<float>(px), static_cast<float>(py)};
          transformPoints(start, current);
          update();
        } else {
          setGrabbedPoint(px, py);
          update();
        }
        if (m_manager != nullptr) m_manager->syncCursorPosition(px, py);
      },
      &last);
  if (ctl) ctl->endAction(4);
  m_endpoints[0] = static_cast<int>(current.x1);
  m_endpoints[1] = static_cast<int>(current.y1);
  m_endpoints[2] = static_cast<int>(current.x2);
  m_endpoints[3] = static_cast<int>(current.y2);
  if (m_state == Moving && m_manager != nullptr)
    m_manager->moveOthers(this, last.x - m_pressPoint.x, last.y - m_pressPoint.y, true);
  m_startPoints = std::make_shared<std::vector<QzPoint>>(*m_workingPoints);
  InvalidateRect(m_window, nullptr, FALSE);
}

void SelectedLineObject::moveBy(int dx, int dy, bool commit) {
  const Ends from{static_cast<float>(m_endpoints[0]), static_cast<float>(m_endpoints[1]),
                  static_cast<float>(m_endpoints[2]), static_cast<float>(m_endpoints[3])};
  const Ends to{from.x1 + static_cast<float>(dx), from.y1 + static_cast<float>(dy), from.x2 + static_cast<float>(dx),
                from.y2 + static_cast<float>(dy)};
  transformPoints(from, to);
  if (!commit) return;  // drawn again only when the drag ends
  if (ExternalControllerPtr ctl = controller())
    ctl->updateShapeGeometry(QzRect{to.x1, to.y1, to.x2, to.y2}, m_shape, m_workingPoints);
  m_endpoints[0] = static_cast<int>(to.x1);
  m_endpoints[1] = static_cast<int>(to.y1);
  m_endpoints[2] = static_cast<int>(to.x2);
  m_endpoints[3] = static_cast<int>(to.y2);
  drawHandles(to);
}

void SelectedLineObject::drawHandles(const Ends& e) { drawHandles(e, m_workingPoints); }

void SelectedLineObject::drawHandles(const Ends& e, const PointList& points) {
  HDC dc = GetDC(m_window);
  const int state = SaveDC(dc);
  SetMapMode(dc, MM_TEXT);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  const int oldRop = SetROP2(dc, R2_COPYPEN);
  const int s = m_handleSize, h = s / 2;
  const int x1 = static_cast<int>(e.x1), y1 = static_cast<int>(e.y1);
  const int x2 = static_cast<int>(e.x2), y2 = static_cast<int>(e.y2);
  Rectangle(dc, x1 - h, y1 - h, x1 - h + s, y1 - h + s);
  if (std::abs(x2 - x1) > s || std::abs(y2 - y1) > s) Rectangle(dc, x2 - h, y2 - h, x2 - h + s, y2 - h + s);
  if (points) {
    for (const QzPoint& p : *points) {
      const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
      Rectangle(dc, x - h, y - h, x + h, y + h);
    }
  }
  if (oldPen != nullptr) SelectObject(dc, oldPen);
  if (oldBrush != nullptr) SelectObject(dc, oldBrush);
  if (oldRop != 0) SetROP2(dc, oldRop);
  if (state != 0) RestoreDC(dc, -1);
  ReleaseDC(m_window, dc);
}

void SelectedLineObject::onPaint(HWND window, HDC) {
  if (window != m_window) return;
  drawHandles(endsOfShape(), controlPointsOfShape());
}

void SelectedLineObject::onEraseBackground(HWND window, HDC dc) { onPaint(window, dc); }

void SelectedLineObject::onSetCursor(HWND window, UINT area, UINT, bool& handled) {
  handled = false;
  if (window != m_window || area != HTCLIENT) return;
  POINT p{0, 0};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  const int code = hitCode(p.x, p.y);
  if (code == -1) return;
  handled = true;
  SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(code == 0 ? 32646 : 32645)));  // IDC_SIZEALL, IDC_SIZENS
}

void SelectedLineObject::release() {
  if (ExternalControllerPtr ctl = controller()) ctl->clearShapeSelection();
  if (m_shape) {
    QzRect r;
    m_shape->getRegion(r);
    RECT area{static_cast<LONG>(r.left), static_cast<LONG>(r.top), static_cast<LONG>(r.right),
              static_cast<LONG>(r.bottom)};
    CRectTracker::NormalizeRect(&area);
    InflateRect(&area, m_handleSize / 2, m_handleSize / 2);
    InvalidateRect(m_window, &area, FALSE);
  }
  m_shape.reset();
}

}  // namespace quira
