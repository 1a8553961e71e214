#include "quira/SelectedObject.h"
#include "quira/SelectedObjectManager.h"

namespace quira {

namespace {

RECT rectOf(const QzRect& r) {
  return RECT{static_cast<LONG>(r.left), static_cast<LONG>(r.top), static_cast<LONG>(r.right),
              static_cast<LONG>(r.bottom)};
}
QzRect floatsOf(const RECT& r) {
  return QzRect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                static_cast<float>(r.bottom)};
}
QzPoint pointOf(int x, int y) { return QzPoint{static_cast<float>(x), static_cast<float>(y)}; }

}  // namespace

SelectedRectObject::SelectedRectObject(SelectedObjectManager* manager, POINT press) : SelectedObject(manager) {
  m_rect = RECT{press.x, press.y, press.x, press.y};
  m_style = DottedOutline | HandlesInside;
}

SelectedRectObject::SelectedRectObject(HWND window, IQzShapeObjPtr shape, SelectedObjectManager* manager, int margin)
    : SelectedObject(window, std::move(shape), manager) {
  m_style = DottedOutline;
  if (m_shape && m_shape->isResizable()) m_style |= HandlesInside;
  QzRect view;
  if (m_shape) m_shape->getRegion(view);
  m_rect = rectOf(view);
  InflateRect(&m_rect, margin, margin);
  paintOnWindow();
}

void SelectedRectObject::paintOnWindow() {
  HDC dc = GetDC(m_window);
  PaintFrame(dc);
  ReleaseDC(m_window, dc);
}

bool SelectedRectObject::beginCreate(int drawType, HWND window, int x, int y) {
  m_drawType = drawType;
  ExternalControllerPtr ctl = controller();
  if (!ctl) return false;
  IQzShapeObjPtr shape = ctl->beginShape(static_cast<std::uint32_t>(drawType), pointOf(x, y));
  if (!shape) return false;
  m_shape = shape;
  m_window = window;
  m_state = Drawing;
  POINT last{x, y};
  auto finish = [&] {
    ctl->endShape(pointOf(last.x, last.y));
  };
  switch (drawType) {
    case 2:
    case 9:
      m_style = 0;
      TrackMouseCursor(
          window, [&](int px, int py) { ctl->continueShape(pointOf(px, py), false); }, &last);
      finish();
      return true;
    case 11:
    case 12: {
      if (drawType == 11) TrackPolyline(window, ctl, &last);
      else TrackPolygon(window, ctl, &last);
      finish();
      QzRect view;
      m_shape->getRegion(view);
      m_rect = rectOf(view);
      return true;
    }
    default:
      TrackNewRect(window, POINT{x, y}, TRUE);  // RectChanged feeds continueShape
      ctl->endShape(pointOf(m_rect.right, m_rect.bottom));
      return true;
  }
}

bool SelectedRectObject::hitTest(int x, int y) { return HitTestPoint(POINT{x, y}) != HitNothing; }

void SelectedRectObject::onLButtonDown(HWND window, int x, int y) {
  if (window != m_window) return;
  const int hit = HitTestPoint(POINT{x, y});
  if (hit == HitNothing) return;
  m_state = hit == HitBody ? Moving : Resizing;
  if (m_state == Moving) m_moveStart = POINT{m_rect.left, m_rect.top};
  ExternalControllerPtr ctl = controller();
  if (ctl) ctl->beginAction(3);
  TrackFromPoint(window, POINT{x, y}, TRUE, window);
  NormalizeRect(&m_rect);
  // Also after a cancel: the restored rectangle goes out.
  if (ctl) ctl->updateShapeGeometry(floatsOf(getShapeRect()), m_shape, nullptr);
  if (m_state == Moving && m_manager != nullptr)
    m_manager->moveOthers(this, m_rect.left - m_moveStart.x, m_rect.top - m_moveStart.y, true);
  if (ctl) ctl->endAction(4);
  if (m_manager != nullptr) {
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    m_manager->syncCursorPosition(cursor.x, cursor.y);
  }
  InvalidateRect(window, nullptr, FALSE);
}

void SelectedRectObject::moveBy(int dx, int dy, bool commit) {
  RECT r = m_rect;
  NormalizeRect(&r);
  OffsetRect(&r, dx, dy);
  HDC dc = GetDC(m_window);
  if (dx != 0 || dy != 0) DrawDragFrame(&r, nullptr, dc, m_window);
  if (commit) {
    m_rect = r;
    if (ExternalControllerPtr ctl = controller()) ctl->updateShapeGeometry(floatsOf(getShapeRect()), m_shape, nullptr);
    PaintFrame(dc);
  }
  ReleaseDC(m_window, dc);
}

void SelectedRectObject::RectChanged(const RECT*) {
  switch (m_state) {
    case Drawing:
      if (ExternalControllerPtr ctl = controller()) ctl->continueShape(pointOf(m_rect.right, m_rect.bottom), false);
      break;
    case Moving:
      if (m_manager != nullptr)
        m_manager->moveOthers(this, m_rect.left - m_moveStart.x, m_rect.top - m_moveStart.y, false);
      break;
    default:
      break;
  }
}

void SelectedRectObject::onPaint(HWND window, HDC) {
  if (window != m_window) return;
  if (m_shape) {
    QzRect view;
    m_shape->getRegion(view);
    m_rect = rectOf(view);
  }
  paintOnWindow();
}

void SelectedRectObject::onEraseBackground(HWND window, HDC) {
  if (window != m_window) return;
  paintOnWindow();
}

void SelectedRectObject::onSetCursor(HWND window, UINT area, UINT, bool& handled) {
  handled = false;
  if (window == m_window) handled = ApplyCursor(window, area) != FALSE;
}

void SelectedRectObject::release() {
  if (ExternalControllerPtr ctl = controller()) ctl->clearShapeSelection();
  m_shape.reset();
  InvalidateRect(m_window, &m_rect, FALSE);
}

}  // namespace quira
