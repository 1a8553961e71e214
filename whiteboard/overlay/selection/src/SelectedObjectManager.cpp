#include "quira/SelectedObjectManager.h"

#include <algorithm>

#include "quira/OverlayImages.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbMessages.h"
#include "quira/SelectedTextObject.h"

using quira::QuiraCursorLabel;

namespace {

quira::QzPoint pointOf(int x, int y) { return quira::QzPoint{static_cast<float>(x), static_cast<float>(y)}; }

void build(ToolCursor& cursor, const quira::images::PngImage& png, int mode) {
  cursor.buildFromImage(png.bytes, png.length, mode);
}

}  // namespace

SelectedObjectManager::SelectedObjectManager() {
  m_richEditLibrary = LoadLibraryW(L"RICHED20.dll");
  m_msftEditLibrary = LoadLibraryW(L"Msftedit.dll");
}

SelectedObjectManager::~SelectedObjectManager() {
  if (m_richEditLibrary != nullptr) FreeLibrary(m_richEditLibrary);
  if (m_msftEditLibrary != nullptr) FreeLibrary(m_msftEditLibrary);
  {
    std::lock_guard lock(m_labelLock);
    m_labels.clear();
  }
  {
    std::lock_guard lock(m_controllerLock);
    m_controller.reset();
  }
  m_editingObject.reset();
  m_selection.clear();  // without release: the window is gone
}

bool SelectedObjectManager::attachWindow(HWND window, std::uint8_t annotationMode) {
  m_windowThreadId = GetWindowThreadProcessId(window, nullptr);
  m_window = window;
  build(m_laserCursor, quira::images::laserDot(), ToolCursor::HotspotCentre);
  build(m_arrowCursor, quira::images::arrowCursor(), ToolCursor::HotspotTopLeft);
  build(m_penCursor, quira::images::penCursor(), ToolCursor::HotspotBottomLeft);
  build(m_shapeCursor, quira::images::shapeCursor(), ToolCursor::HotspotCentre);
  build(m_eraserToolCursor, quira::images::eraserCursor(), ToolCursor::HotspotBottomLeft);
  build(m_textCursor, quira::images::textCursor(), ToolCursor::HotspotTopLeft);
  m_annotationMode = annotationMode;
  return true;
}

void SelectedObjectManager::detachWindow() {
  if (GetCurrentThreadId() == m_windowThreadId) {
    dropSelection();
  } else if (!m_selection.empty()) {
    m_pendingDrop = true;  // the window thread drops them at its next tool press
  }
  m_windowThreadId = 0;
  m_window = nullptr;
  std::lock_guard lock(m_controllerLock);
  if (m_controller) {
    m_controller->setCallback(nullptr);
    m_controller.reset();
  }
}

void SelectedObjectManager::setController(quira::ExternalControllerPtr controller) {
  std::lock_guard lock(m_controllerLock);
  m_controller = std::move(controller);
  if (m_controller) m_controller->setCallback(this);
}

void SelectedObjectManager::setUserRole(std::int32_t role) { m_userRole = role; }

void SelectedObjectManager::setExternalController(
    const std::shared_ptr<quira::IQuiraWbExternalController>& controller) {
  setController(std::dynamic_pointer_cast<quira::CQuiraWbExternalControllerImpl>(controller));
}

quira::ExternalControllerPtr SelectedObjectManager::getController() {
  std::lock_guard lock(m_controllerLock);
  return m_controller;
}

bool SelectedObjectManager::getLabel(std::uint64_t id, QuiraCursorLabel& out) {
  std::lock_guard lock(m_labelLock);
  bool found = false;
  for (const QuiraCursorLabel& l : m_labels)
    if (l.userId == id) {
      out = l;  // the last match wins
      found = true;
    }
  return found;
}

std::vector<QuiraCursorLabel> SelectedObjectManager::labels() {
  std::lock_guard lock(m_labelLock);
  return {m_labels.begin(), m_labels.end()};
}

const ToolCursor& SelectedObjectManager::toolCursor(ToolCursorKind kind) const {
  switch (kind) {
    case ToolCursorKind::Laser: return m_laserCursor;
    case ToolCursorKind::Pen: return m_penCursor;
    case ToolCursorKind::Shape: return m_shapeCursor;
    case ToolCursorKind::Eraser: return m_eraserToolCursor;
    case ToolCursorKind::Text: return m_textCursor;
    default: return m_arrowCursor;
  }
}

// ---- Window thread ----

void SelectedObjectManager::onPaint(HWND window, HDC dc) {
  for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) o->onPaint(window, dc);
}

void SelectedObjectManager::onEraseBackground(HWND window, HDC dc) {
  for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) o->onEraseBackground(window, dc);
}

void SelectedObjectManager::onLButtonDown(HWND window, int x, int y) {
  if (m_userRole == 2) return;
  if (m_selection.empty()) {
    onToolPress(window, x, y);
    return;
  }
  for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) {
    if (o->hitTest(x, y)) {
      o->onLButtonDown(window, x, y);
      return;
    }
  }
  clearSelection();  // the next press starts the tool
}

void SelectedObjectManager::onLButtonDblClk(HWND window, int x, int y) {
  if (m_userRole == 2) return;
  for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) {
    if (o->hitTest(x, y)) {
      o->onLButtonDblClk(window, x, y);
      return;
    }
  }
}

void SelectedObjectManager::onLButtonUp(HWND window, int x, int y) {
  if (m_editingObject && m_userRole != 2) m_editingObject->onLButtonUp(window, x, y);
}

void SelectedObjectManager::onMouseMove(HWND window, int x, int y) {
  quira::ExternalControllerPtr ctl = getController();
  if (!ctl) return;
  if (ctl->getDrawType() == 15) {
    ctl->moveLaserPointer(pointOf(x, y), false);
    return;
  }
  if (m_editingObject && m_userRole != 2) m_editingObject->onMouseMove(window, x, y);
}

void SelectedObjectManager::onSetCursor(HWND window, UINT area, UINT message, bool& handled) {
  quira::ExternalControllerPtr ctl = getController();
  if (!ctl) return;
  const auto t = static_cast<int>(ctl->getDrawType());
  if (t == 15) {
    POINT p{0, 0};
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    ctl->moveLaserPointer(pointOf(p.x, p.y), false);
    m_laserCursor.show(true);
    handled = true;
    return;
  }
  const ToolCursorKind kind = toolCursorForDrawType(t);
  if (kind != ToolCursorKind::None) {
    toolCursor(kind).show(true);
    handled = true;
  }
  for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) {
    o->onSetCursor(window, area, message, handled);
    if (handled) break;
  }
}

void SelectedObjectManager::onToolPress(HWND window, int x, int y) {
  if (m_pendingDrop) {
    m_pendingDrop = false;
    dropSelection();
  }
  quira::ExternalControllerPtr ctl = getController();
  if (!ctl) return;
  m_drawType = static_cast<std::int32_t>(ctl->getDrawType());
  const POINT press{x, y};
  auto keep = [&](const ObjectPtr& o, bool select) {
    if (!o->beginCreate(m_drawType, window, x, y)) return;
    m_editingObject = o;
    if (select) m_selection.push_back(o);
  };
  switch (m_drawType) {
    case 1: {
      if (quira::IQzShapeObjPtr hit = ctl->getShapeAtPoint(pointOf(x, y))) {
        // One press selects the shape and starts dragging it.
        if (ObjectPtr o = selectShape(hit)) o->onLButtonDown(window, x, y);
        return;
      }
      CRectTracker band;
      band.m_rect = RECT{x, y, x, y};
      band.m_style = CRectTracker::DottedOutline;
      band.TrackNewRect(window, press, TRUE);
      RECT r = band.m_rect;
      CRectTracker::NormalizeRect(&r);
      const auto shapes = ctl->getShapesInRect(quira::QzRect{static_cast<float>(r.left), static_cast<float>(r.top),
                                                      static_cast<float>(r.right), static_cast<float>(r.bottom)});
      if (shapes.empty()) {
        clearSelection();
        return;
      }
      for (const quira::IQzShapeObjPtr& s : shapes) selectShape(s);
      return;
    }
    case 3: case 10: case 13: case 14:
      keep(std::make_shared<quira::SelectedLineObject>(this), true);
      return;
    case 4: case 5: case 11: case 12:
      keep(std::make_shared<quira::SelectedRectObject>(this, press), true);
      return;
    case 7:
      keep(std::make_shared<quira::SelectedTextObject>(this, press), true);
      return;
    case 18:
      keep(std::make_shared<quira::SelectedRectObject>(this, press), false);  // no frame for a stamp
      return;
    case 9:
      m_eraserCursor.setEraserSize(static_cast<int>(ctl->getLineWidth()));
      m_eraserCursor.show(true);
      [[fallthrough]];
    case 2: {
      auto stroke = std::make_shared<quira::SelectedRectObject>(this, press);
      stroke->beginCreate(m_drawType, window, x, y);  // the stroke draws (or erases); nothing stays
      return;
    }
    case 8: {
      const bool sync = m_cursorPosSync;
      ctl->beginAction(5);
      POINT last = press;
      quira::TrackMouseCursor(
          window,
          [&](int px, int py) {
            if (quira::IQzShapeObjPtr s = ctl->getShapeAtPoint(pointOf(px, py))) ctl->removeShape(s);
            if (sync) ctl->sendCursorPosition(pointOf(px, py));
          },
          &last);
      ctl->endAction(6);
      return;
    }
    default:
      return;
  }
}

SelectedObjectManager::ObjectPtr SelectedObjectManager::selectShape(const quira::IQzShapeObjPtr& shape) {
  if (!shape) return nullptr;
  const auto type = static_cast<int>(shape->getType());
  ObjectPtr o;
  switch (type) {
    case 3: case 10: case 13: case 14:
      o = std::make_shared<quira::SelectedLineObject>(m_window.load(), shape, this);
      break;
    case 7:
      o = std::make_shared<quira::SelectedTextObject>(m_window.load(), shape, this);
      break;
    case 8: case 9: case 15:
      return nullptr;
    default:
      if (type < 2 || type > 18) return nullptr;
      o = std::make_shared<quira::SelectedRectObject>(m_window.load(), shape, this);
  }
  m_selection.push_back(o);
  return o;
}

void SelectedObjectManager::onSelectManagerMessage(HWND, WPARAM code, LPARAM value) {
  switch (code) {
    case CodeDrawType:
      clearSelection();
      m_drawType = static_cast<std::int32_t>(value);
      break;
    case CodeTextStyle:
      for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) o->onTextStyleChanged();
      break;
    case CodeFontStyle:
      for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) o->onFontStyleChanged();
      break;
    case CodeFontSize:
      for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) o->onFontSizeChanged();
      break;
    case CodeTextColor:
      for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection)) o->onTextColorChanged();
      break;
    case CodeClear:
      clearSelection();
      break;
    case CodeShapesSelected: {
      std::vector<std::vector<quira::IQzShapeObjPtr>> batches;
      {
        std::lock_guard lock(m_pendingLock);
        batches.swap(m_pendingSelections);
      }
      for (const auto& batch : batches)
        for (const quira::IQzShapeObjPtr& s : batch) selectShape(s);
      break;
    }
    case CodeUserRole: {
      std::vector<std::int32_t> roles;
      {
        std::lock_guard lock(m_pendingLock);
        roles.swap(m_pendingRoles);
      }
      for (std::int32_t role : roles) {
        m_userRole = role;
        if (quira::ExternalControllerPtr ctl = getController())
          m_drawType = static_cast<std::int32_t>(ctl->getDrawType());
      }
      break;
    }
    default:
      break;
  }
}

void SelectedObjectManager::clearSelection() {
  m_editingObject.reset();
  std::vector<ObjectPtr> taken;
  taken.swap(m_selection);
  for (const ObjectPtr& o : taken) o->release();  // a text commits here
}

void SelectedObjectManager::dropSelection() {
  m_editingObject.reset();
  m_selection.clear();
}

void SelectedObjectManager::removeSelected(quira::SelectedObject* object) {
  if (m_editingObject.get() == object) m_editingObject.reset();
  ObjectPtr keep;
  for (auto it = m_selection.begin(); it != m_selection.end();) {
    if (it->get() == object) {
      keep = *it;
      it = m_selection.erase(it);
    } else {
      ++it;
    }
  }
  if (keep) keep->release();
}

void SelectedObjectManager::moveOthers(quira::SelectedObject* except, int dx, int dy, bool commit) {
  for (const ObjectPtr& o : std::vector<ObjectPtr>(m_selection))
    if (o.get() != except) o->moveBy(dx, dy, commit);
}

void SelectedObjectManager::syncCursorPosition(int x, int y) {
  if (!m_cursorPosSync) return;
  if (quira::ExternalControllerPtr ctl = getController()) ctl->sendCursorPosition(pointOf(x, y));
}

// ---- Controller callbacks ----

void SelectedObjectManager::post(UINT message, WPARAM wp, LPARAM lp) {
  HWND w = m_window;
  if (w != nullptr && IsWindow(w)) PostMessageW(w, message, wp, lp);
}

void SelectedObjectManager::postLabel(UINT message, std::uint64_t id) {
  post(message, static_cast<WPARAM>(id >> 32), static_cast<LPARAM>(id & 0xFFFFFFFFu));
}

void SelectedObjectManager::onShapeDrawTypeChanged(std::int32_t type) {
  QUIRA_LOG(3, "SelectedObjectManager::onShapeDrawTypeChanged, type=" << type
                   << ", annotationMode=" << static_cast<int>(m_annotationMode));
  post(quira::QUIRA_WB_MSG_SELECT_MANAGER, CodeDrawType, static_cast<LPARAM>(type));
}
void SelectedObjectManager::onTextStyleChanged() { post(quira::QUIRA_WB_MSG_SELECT_MANAGER, CodeTextStyle, 0); }
void SelectedObjectManager::onFontStyleChanged(std::int32_t) {
  post(quira::QUIRA_WB_MSG_SELECT_MANAGER, CodeFontStyle, 0);
}
void SelectedObjectManager::onFontSizeChanged(std::int32_t) {
  post(quira::QUIRA_WB_MSG_SELECT_MANAGER, CodeFontSize, 0);
}
void SelectedObjectManager::onTextColorChanged(const quira::QuiraColor&) {
  post(quira::QUIRA_WB_MSG_SELECT_MANAGER, CodeTextColor, 0);
}

// The selection belongs to the window thread: the shapes wait there for the posted message.
void SelectedObjectManager::onShapesSelected(std::vector<quira::IQzShapeObjPtr> shapes) {
  HWND w = m_window;
  if (w == nullptr || !IsWindow(w)) return;
  {
    std::lock_guard lock(m_pendingLock);
    m_pendingSelections.push_back(std::move(shapes));
  }
  PostMessageW(w, quira::QUIRA_WB_MSG_SELECT_MANAGER, CodeShapesSelected, 0);
}

void SelectedObjectManager::onSelectionCleared() { post(quira::QUIRA_WB_MSG_SELECT_MANAGER, CodeClear, 0); }

void SelectedObjectManager::onPolygonClosed(quira::IQzShapeObjPtr, bool closed) {
  post(quira::QUIRA_WB_MSG_POLYGON_CLOSED, closed ? 1 : 0, 0);
}

void SelectedObjectManager::onCancelTracking() { post(quira::QUIRA_WB_MSG_CANCEL_TRACKING, 0, 0); }

void SelectedObjectManager::onUserRoleChanged(std::int32_t role) {
  HWND w = m_window;
  if (w == nullptr || !IsWindow(w) || GetCurrentThreadId() == m_windowThreadId) {
    // No window thread to race with (or already on it).
    m_userRole = role;
    if (quira::ExternalControllerPtr ctl = getController()) m_drawType = static_cast<std::int32_t>(ctl->getDrawType());
    return;
  }
  {
    std::lock_guard lock(m_pendingLock);
    m_pendingRoles.push_back(role);
  }
  PostMessageW(w, quira::QUIRA_WB_MSG_SELECT_MANAGER, CodeUserRole, 0);
}

void SelectedObjectManager::onLabelAdded(QuiraCursorLabel label) {
  const std::uint64_t id = label.userId;
  bool found = false;
  {
    std::lock_guard lock(m_labelLock);
    found = std::any_of(m_labels.begin(), m_labels.end(), [&](const QuiraCursorLabel& l) { return l.userId == id; });
  }
  if (!found) {
    std::lock_guard lock(m_labelLock);
    m_labels.push_back(std::move(label));
  }
  postLabel(quira::QUIRA_WB_MSG_LABEL_SHOW, id);
}

void SelectedObjectManager::onLabelUpdated(QuiraCursorLabel label) {
  const std::uint64_t id = label.userId;
  {
    std::lock_guard lock(m_labelLock);
    auto it = std::find_if(m_labels.begin(), m_labels.end(), [&](const QuiraCursorLabel& l) { return l.userId == id; });
    if (it != m_labels.end()) {
      it->x = label.x;  // id and name stay
      it->y = label.y;
      it->type = label.type;
      it->color = label.color;
    } else {
      m_labels.push_back(std::move(label));
    }
  }
  postLabel(quira::QUIRA_WB_MSG_LABEL_UPDATE, id);
}

void SelectedObjectManager::onLabelRemoved(std::uint64_t id) {
  {
    std::lock_guard lock(m_labelLock);
    auto it = std::find_if(m_labels.begin(), m_labels.end(), [&](const QuiraCursorLabel& l) { return l.userId == id; });
    if (it != m_labels.end()) m_labels.erase(it);
  }
  postLabel(quira::QUIRA_WB_MSG_LABEL_CLOSE, id);
}
