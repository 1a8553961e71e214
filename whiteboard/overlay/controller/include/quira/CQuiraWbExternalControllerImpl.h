// The local drawing controller: what a local user draws, writes, inserts, moves, restyles, deletes,
// turns or points at becomes a change of a shape on the current page and a whiteboard message
// through the whiteboard controller; every edit goes into the current page's undo history.
//
// Threading: any thread may call. Operations that change the board hop to the engine's work loop
// when called from another thread (they answer 0 at once and do their work there); the finding
// operations and the getters run on the caller. `drawingLock` (recursive) guards the shape list
// and is always taken before `callbackLock`, under which every callback notice is raised. The lock
// is recursive: a callback may replace or remove itself (setCallback) inside a notice, and is
// called no more once that returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "quira/CQuiraWbLocalCommandManager.h"
#include "quira/IQuiraWbController.h"
#include "quira/IQuiraWbExternalController.h"

namespace voz {
class EventLoop;
}

namespace quira {

using QuiraColor = QzColor;
using QuiraShapeId = shapeId;

struct QuiraTextStyle {
  std::int32_t fontStyle = 0;
  QuiraColor color{0.f, 0.f, 0.f, 1.f};
  std::uint32_t fontSize = 16;
  bool operator==(const QuiraTextStyle&) const = default;
};

struct QuiraMediaState {
  bool playing = false;
  float position = 0.f;
  bool repeat = false;
};

// View-pixel area given by its origin and size (text boxes).
struct QuiraViewRect {
  float x = 0.f;
  float y = 0.f;
  float width = 0.f;
  float height = 0.f;
};

// What the local drawing controller tells the selection side; every notice has an empty default.
class IQuiraWbExternalControllerCallback {
public:
  virtual void onShapeDrawTypeChanged(std::int32_t /*type*/) {}
  virtual void onTextStyleChanged() {}
  virtual void onFontStyleChanged(std::int32_t /*style*/) {}
  virtual void onFontSizeChanged(std::int32_t /*size*/) {}
  virtual void onTextColorChanged(const QuiraColor& /*color*/) {}
  virtual void onShapesSelected(std::vector<IQzShapeObjPtr> /*shapes*/) {}
  virtual void onSelectionCleared() {}
  virtual void onPolygonClosed(IQzShapeObjPtr /*shape*/, bool /*closed*/) {}
  virtual void onCancelTracking() {}
  virtual void onReservedA() {}
  virtual void onUserRoleChanged(std::int32_t /*role*/) {}
  virtual void onLabelAdded(RemoteCursor /*label*/) {}
  virtual void onLabelUpdated(RemoteCursor /*label*/) {}
  virtual void onLabelRemoved(std::uint64_t /*userId*/) {}
  virtual void onReservedB() {}
  virtual ~IQuiraWbExternalControllerCallback() = default;
};

class CQuiraWbExternalControllerImpl : public IQuiraWbExternalController, public IQuiraWbController::cmdObserver {
public:
  using Callback = IQuiraWbExternalControllerCallback;
  using ShapeList = std::vector<IQzShapeObjPtr>;

  CQuiraWbExternalControllerImpl();
  ~CQuiraWbExternalControllerImpl() override;

  // Engine side.
  int initialize(voz::EventLoop* loop, const std::shared_ptr<IQuiraWbController>& controller) override;
  void release() override { detachWorkLoop(); }
  void onTick() override { checkCursorIdle(); }
  void setCursorPosSync(bool on) override { cursorPosSync_ = on; }
  std::uint32_t getModifyCount() override { return modifyCount_.load(); }
  void getUndoRedoState(bool& canUndo, bool& canRedo) override;

  // Drawing input.
  IQzShapeObjPtr beginShape(std::uint32_t type, QzPoint p);
  int continueShape(QzPoint p, bool newVertex);
  int endShape(QzPoint p);
  int cancelShape();
  int addTextShapeAt(const QuiraTextStyle& style, const char* text, std::size_t length, QzPoint p);
  int addTextShape(const QuiraTextStyle& style, const char* text, std::size_t length, const QuiraViewRect& r);
  int addImageShape(std::int32_t order, std::string url, std::string path, std::uint32_t pageNum);
  int moveLaserPointer(QzPoint p, bool stop);
  int addMediaShape(std::string url, std::string path, std::uint32_t type);
  int setMediaState(IQzShapeObjPtr shape, QuiraMediaState state);

  // Selection and editing.
  IQzShapeObjPtr hitTestShape(QzPoint p);
  ShapeList getShapesInRect(const QzRect& bounds);
  IQzShapeObjPtr getShapeAtPoint(QzPoint p);
  int clearShapeSelection();
  int beginAction(std::uint32_t code);
  int updateShapeGeometry(const QzRect& bounds, IQzShapeObjPtr shape,
                          std::shared_ptr<std::vector<QzPoint>> points);
  int removeShape(IQzShapeObjPtr shape);
  int setShapeOrder(std::int32_t order, IQzShapeObjPtr shape);
  int updateTextShape(const QuiraTextStyle& style, const char* text, std::size_t length, const QuiraViewRect& r,
                      IQzShapeObjPtr shape);
  int endAction(std::uint32_t code);
  int cancelAction();

  int sendCursorPosition(QzPoint p);
  int checkCursorIdle();

  // Styles of new shapes, applied to the selected ones too.
  int setLineColor(QuiraColor c);
  int setLineWidth(std::uint32_t width);
  int setFillColor(QuiraColor c);
  int setFillType(std::int32_t type);
  int setFontStyle(std::int32_t style);
  int setFontSize(std::uint32_t size);
  int setTextColor(QuiraColor c);
  int setBackgroundColor(QuiraColor c);
  int setDrawType(std::uint32_t type);
  int setAutoSelectInserted(bool on);

  // Pages, steps, stamps.
  int addStamp(std::string id, std::string source, bool flag);
  int setCurrentStamp(std::string id);
  int addPage(std::int32_t pageNum, bool switchTo);
  int deletePage(std::int32_t pageNum, bool switchTo);
  int selectPage(std::int32_t pageNum);
  int nextPage();
  int prevPage();
  int nextStep();
  int prevStep();

  int undo();
  int redo();
  int clearHistory();
  int jumpTo(std::uint32_t number, std::string target);

  int setCallback(Callback* cb);
  int detachWorkLoop();
  std::uint32_t getDrawType() const { return userRole_.load() == 2 ? 1u : drawType_.load(); }
  QuiraTextStyle getTextStyle();
  QuiraColor getBackgroundColor();
  std::uint32_t getLineWidth();

  // Notices of the whiteboard controller.
  void onPageSwitched(const std::string& pageId) override;
  void onPageAction(int, int, int, const std::string&, const std::string&) override {}
  void onShapeChanged(const IQzShapeObjPtr& shape, const QzShapeInfo& info) override;
  void onMediaShapeSet(const IQzShapeObjPtr& shape, const QzShapeInfo& info) override;
  void onPagesCleared(const std::vector<std::string>& pageIds) override;
  void onShowDrawsChanged() override;
  void onUserRoleChanged(std::uint32_t role) override;
  void onRenderLocalChanged(int flag) override { renderLocal_ = flag != 0; }
  void onCursorAdded(const RemoteCursor& cursor) override;
  void onCursorUpdated(const RemoteCursor& cursor) override;
  void onCursorRemoved(std::uint64_t userId) override;

  // Internal steps, also run by the page and editing operations.
  void finishDrawing();
  void commitDrawing();
  void releaseShapes();

  // For tests and the statistics: the listed shapes and the current page's history.
  ShapeList listedShapes();
  std::shared_ptr<CQuiraWbLocalCommandManager> currentHistory();

private:
  struct Alive;
  // Posts `task` to the work loop when one is bound and the caller is not on it; true when posted.
  bool hop(std::function<void()> task);
  bool checkInit() const { return initialized_.load(); }
  bool roleRefused() const { return userRole_.load() == 2; }
  void sendShape(const IQzShapeObjPtr& shape, std::uint16_t mask, QzShapeInfo* out = nullptr);
  // False for a shape no longer on its canvas (another member's clear removed it): an edit of it
  // is dropped, since any draw of it would make it again on every board.
  bool onCanvas(const IQzShapeObjPtr& shape) const { return controller_ && controller_->holdsShapeObj(shape); }
  QzShapeInfo readInfo(const IQzShapeObjPtr& shape, std::uint16_t mask);
  void sendPageCommand(std::uint32_t command, std::uint32_t pageNum, const std::string& pageId);
  void switchPdfPage(std::uint32_t pageNum);
  int turnPage(std::uint32_t kind);
  bool turnAllowed();
  void onLoadedShape(const IQzShapeObjPtr& shape, bool image, const QzShapeInfo& given);
  std::uint32_t toPage(std::uint32_t viewLength);
  std::uint32_t toView(std::uint32_t pageLength);
  // A style change of every listed shape: before/after pairs into the open group.
  template <class Edit>
  bool restyleListed(std::uint16_t mask, Edit edit);

  std::atomic<bool> initialized_{false};
  Callback* callback_ = nullptr;
  std::recursive_mutex callbackLock_;
  voz::EventLoop* workLoop_ = nullptr;
  mutable std::mutex workLoopLock_;
  std::shared_ptr<Alive> alive_;
  std::map<std::string, std::shared_ptr<CQuiraWbLocalCommandManager>> pageHistories_;
  std::shared_ptr<CQuiraWbLocalCommandManager> history_;
  bool recordPageCommands_ = false;
  std::uint16_t editFlags_ = 0;
  std::recursive_mutex drawingLock_;
  ShapeList shapes_;
  std::set<IQzShapeObjPtr> editedShapes_;
  std::map<const IQzShapeObj*, std::int64_t> lastSent_;
  std::atomic<std::int64_t> laserSentAt_;
  std::atomic<std::int64_t> cursorSentAt_;
  std::atomic<std::int64_t> pageTurnAt_;
  std::shared_ptr<IQuiraWbController> controller_;
  std::atomic<std::uint32_t> drawType_{1};
  QuiraColor lineColor_{0.f, 0.f, 0.f, 1.f};
  std::uint32_t lineWidth_ = 1;
  QuiraColor fillColor_{0.f, 0.f, 0.f, 1.f};
  std::int32_t fillType_ = 1;
  QuiraTextStyle textStyle_;
  std::atomic<std::int32_t> drawKind_{1};
  std::atomic<std::uint32_t> modifyCount_{0};
  bool drawing_ = false;
  std::atomic<std::int32_t> userRole_{1};
  std::atomic<bool> renderLocal_{true};
  std::atomic<bool> autoSelectInserted_{true};
  std::atomic<bool> cursorPosSync_{false};
};

// The engine's factory entry: a new controller owned by the caller.
IQuiraWbExternalController* createQuiraWbExternalController();

// "YYYY-MM-DDThh:mm:ss.mmmZ": the order time of inserted shapes.
std::string quiraOrderTimeNow();

}  // namespace quira
