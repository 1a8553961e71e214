#include "quira/SelectedObject.h"

#include "quira/SelectedObjectManager.h"

namespace quira {

SelectedObject::SelectedObject(SelectedObjectManager* manager)
    : m_startPoints(std::make_shared<std::vector<QzPoint>>()),
      m_workingPoints(std::make_shared<std::vector<QzPoint>>()),
      m_manager(manager) {}

SelectedObject::SelectedObject(HWND window, IQzShapeObjPtr shape, SelectedObjectManager* manager)
    : m_window(window), m_shape(std::move(shape)), m_manager(manager) {
  m_startPoints = controlPointsOfShape();
  m_workingPoints = std::make_shared<std::vector<QzPoint>>(*m_startPoints);
}

ExternalControllerPtr SelectedObject::controller() const {
  return m_manager != nullptr ? m_manager->getController() : nullptr;
}

PointList SelectedObject::controlPointsOfShape() const {
  auto points = std::make_shared<std::vector<QzPoint>>();
  if (m_shape) m_shape->getControlPoints(*points);
  return points;
}

bool SelectedObject::isShapeResizable() { return m_shape && m_shape->isResizable(); }

void SelectedObject::setGrabbedPoint(int x, int y) {
  if (m_grabbedPoint < 0 || !m_workingPoints || static_cast<std::size_t>(m_grabbedPoint) >= m_workingPoints->size())
    return;
  (*m_workingPoints)[static_cast<std::size_t>(m_grabbedPoint)] = QzPoint{static_cast<float>(x), static_cast<float>(y)};
}

void transformControlPoints(const std::vector<QzPoint>& start, std::vector<QzPoint>& working, QzPoint a, QzPoint b,
                            QzPoint a2, QzPoint b2) {
  if (start.empty() || start.size() != working.size()) return;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float dx2 = b2.x - a2.x, dy2 = b2.y - a2.y;
  const float n = dx * dx + dy * dy;
  if (n < 1e-10f) {
    for (QzPoint& p : working) p = a2;
    return;
  }
  const float c = (dx2 * dx + dy2 * dy) / n;
  const float s = (dy2 * dx - dx2 * dy) / n;
  const float e = a2.x - c * a.x + s * a.y;
  const float f = a2.y - s * a.x - c * a.y;
  for (std::size_t i = 0; i < start.size(); ++i) {
    const QzPoint& p = start[i];
    working[i] = QzPoint{c * p.x - s * p.y + e, s * p.x + c * p.y + f};
  }
}

}  // namespace quira
