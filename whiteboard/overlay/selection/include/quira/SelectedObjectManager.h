// Turns the mouse input of a whiteboard render window into drawing, selecting, moving, resizing,
// erasing and text editing through the external drawing controller, and keeps the selected shapes
// with their on-screen handles. It is the controller's callback: notices from the controller's
// thread reach the window thread as posted window messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <windows.h>

#include "quira/CQuiraWbGLRenderWin.h"
#include "quira/SelectedObject.h"
#include "quira/ToolCursor.h"

namespace quira {
// The record of a remote user's cursor (id, name, position, draw kind, colour).
using QuiraCursorLabel = RemoteCursor;
}  // namespace quira

class SelectedObjectManager : public quira::IQuiraWbExternalControllerCallback,
                              public quira::IQuiraSelectedObjectManager {
 public:
  using ObjectPtr = std::shared_ptr<quira::SelectedObject>;

  SelectedObjectManager();
  ~SelectedObjectManager() override;
  SelectedObjectManager(const SelectedObjectManager&) = delete;
  SelectedObjectManager& operator=(const SelectedObjectManager&) = delete;

  // Set-up by the render window.
  bool attachWindow(HWND window, std::uint8_t annotationMode);
  void detachWindow() override;
  void setController(quira::ExternalControllerPtr controller);
  void setUserRole(std::int32_t role);
  void setCursorPosSync(bool on) { m_cursorPosSync = on; }
  quira::ExternalControllerPtr getController();
  // Copies the last label with the id; false (record untouched) when there is none.
  bool getLabel(std::uint64_t id, quira::QuiraCursorLabel& out);

  // Window thread.
  void onPaint(HWND window, HDC dc);
  void onEraseBackground(HWND window, HDC dc);
  void onLButtonDown(HWND window, int x, int y);
  void onLButtonUp(HWND window, int x, int y);
  void onLButtonDblClk(HWND window, int x, int y);
  void onMouseMove(HWND window, int x, int y);
  void onSetCursor(HWND window, UINT area, UINT message, bool& handled);
  void onSelectManagerMessage(HWND window, WPARAM code, LPARAM value) override;
  void clearSelection() override;
  void dropSelection();

  // The window renders' view of the manager (the attached window is the one meant).
  void attachWindow(HWND window, int mode) override { attachWindow(window, static_cast<std::uint8_t>(mode)); }
  void onWindowDestroyed() override { dropSelection(); }
  // An external controller that is not the local drawing controller is taken as none.
  void setExternalController(const std::shared_ptr<quira::IQuiraWbExternalController>& controller) override;
  void setUserRole(std::uint32_t role) override { setUserRole(static_cast<std::int32_t>(role)); }
  void onMouseMove(int x, int y) override { onMouseMove(m_window.load(), x, y); }
  void onLButtonDown(int x, int y) override { onLButtonDown(m_window.load(), x, y); }
  void onLButtonUp(int x, int y) override { onLButtonUp(m_window.load(), x, y); }
  void onLButtonDblClk(int x, int y) override { onLButtonDblClk(m_window.load(), x, y); }
  void onPaint(HDC dc) override { onPaint(m_window.load(), dc); }
  void onEraseBackground(HDC dc) override { onEraseBackground(m_window.load(), dc); }
  void onSetCursor(HWND window, int area, int message, bool& handled) override {
    onSetCursor(window, static_cast<UINT>(area), static_cast<UINT>(message), handled);
  }

  // For the selected objects.
  void moveOthers(quira::SelectedObject* except, int dx, int dy, bool commit);
  void syncCursorPosition(int x, int y);
  void removeSelected(quira::SelectedObject* object);
  // Builds the object for an existing shape on the attached window and appends it; none for
  // shapes that have no handles.
  ObjectPtr selectShape(const quira::IQzShapeObjPtr& shape);

  // Controller callbacks (controller thread).
  void onShapeDrawTypeChanged(std::int32_t type) override;
  void onTextStyleChanged() override;
  void onFontStyleChanged(std::int32_t style) override;
  void onFontSizeChanged(std::int32_t size) override;
  void onTextColorChanged(const quira::QuiraColor& color) override;
  void onShapesSelected(std::vector<quira::IQzShapeObjPtr> shapes) override;
  void onSelectionCleared() override;
  void onPolygonClosed(quira::IQzShapeObjPtr shape, bool closed) override;
  void onCancelTracking() override;
  void onUserRoleChanged(std::int32_t role) override;
  void onLabelAdded(quira::QuiraCursorLabel label) override;
  void onLabelUpdated(quira::QuiraCursorLabel label) override;
  void onLabelRemoved(std::uint64_t id) override;

  // State for the render window and tests.
  HWND window() const { return m_window.load(); }
  std::int32_t drawType() const { return m_drawType; }
  std::int32_t userRole() const { return m_userRole; }
  const std::vector<ObjectPtr>& selection() const { return m_selection; }
  const ObjectPtr& editingObject() const { return m_editingObject; }
  bool pendingDrop() const { return m_pendingDrop; }
  std::vector<quira::QuiraCursorLabel> labels();
  const EraserCursor& eraserCursor() const { return m_eraserCursor; }
  const ToolCursor& toolCursor(ToolCursorKind kind) const;

  // The private messages' select-manager codes.
  enum Code {
    CodeDrawType = 2,
    CodeTextStyle = 3,
    CodeFontStyle = 4,
    CodeFontSize = 5,
    CodeTextColor = 6,
    CodeClear = 7,
    // Posted for the two notices that change window-thread state (see onShapesSelected).
    CodeShapesSelected = 100,
    CodeUserRole = 101,
  };

 private:
  void onToolPress(HWND window, int x, int y);
  void post(UINT message, WPARAM wp, LPARAM lp);
  void postLabel(UINT message, std::uint64_t id);

  HMODULE m_richEditLibrary = nullptr;
  HMODULE m_msftEditLibrary = nullptr;
  // Read by the controller's thread when it posts.
  std::atomic<DWORD> m_windowThreadId{0};
  std::atomic<HWND> m_window{nullptr};
  std::uint8_t m_annotationMode = 0;
  bool m_pendingDrop = false;
  std::int32_t m_drawType = 1;
  std::int32_t m_userRole = 1;
  ObjectPtr m_editingObject;
  std::vector<ObjectPtr> m_selection;
  std::mutex m_controllerLock;
  quira::ExternalControllerPtr m_controller;
  ToolCursor m_laserCursor, m_arrowCursor, m_penCursor, m_shapeCursor, m_eraserToolCursor, m_textCursor;
  EraserCursor m_eraserCursor;
  bool m_cursorPosSync = false;
  std::mutex m_labelLock;
  std::list<quira::QuiraCursorLabel> m_labels;
  // Notices from the controller's thread waiting for the window thread.
  std::mutex m_pendingLock;
  std::vector<std::vector<quira::IQzShapeObjPtr>> m_pendingSelections;
  std::vector<std::int32_t> m_pendingRoles;
};
