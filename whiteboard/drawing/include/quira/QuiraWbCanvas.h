// The page canvas: one page's shapes in draw order with its erasers, media and background, the
// page's view record, and its drawing onto the GL surface (frames and snapshots).
//
// Threading: a recursive lock guards the shape map, the three lists and the background; a plain
// mutex guards the callback. draw, drawOsr and releaseGLResources run on the render thread with
// its context current. The view setters and a frame of the same canvas must not overlap.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quira/QuiraNeighbours.h"
#include "quira/QzGLDraw.h"
#include "quira/QzViewInfo.h"

namespace quira {

// Makes shapes by wire type number; null for a type it does not know. The caller owns the result.
class IQzShapeFactory {
public:
  virtual IQzShapeObj* create(const shapeId& id, const std::string& pageId, std::uint64_t owner,
                              std::uint32_t type) = 0;
  virtual ~IQzShapeFactory() = default;
};

struct ShapeEntry {
  shapeId id;
  std::uint64_t owner = 0;
  IQzShapeObjPtr shape;
  // The shape's order, read once at the start of every sort.
  std::uint32_t orderKind = 0;
  std::string orderTime{};
  // A shape of ours, whose order changes the canvas can tell (CQzShapeBase's order epoch).
  bool counted = false;
};

// True when both have the same order kind and a comes first: kind 1 the later time first, any
// other kind the earlier. Different kinds are never ordered against each other.
bool drawOrderLess(IQzShapeObj& a, IQzShapeObj& b);
// Stable top-down merge sort over the list in place, moving an entry only past ones it is less than.
void sortDrawOrder(std::list<ShapeEntry>& entries);

class CQuiraWbCanvasImpl : public IQuiraWbCanvas {
public:
  CQuiraWbCanvasImpl(std::string pageId, std::string fileId, IQzShapeFactory* factory, QuiraStampTable* stamps);
  ~CQuiraWbCanvasImpl() override;

  int initialize(int mode, const QuiraWbCanvasInitInfo* info, CanvasCb* cb) override;
  std::string getPageId() const override { return pageId_; }
  std::string getFileId() const override { return fileId_; }
  void setUserId(std::uint64_t userId) override { userId_ = userId; }
  void setUserRole(std::uint32_t role) override { role_ = role; }
  void updateCanvasInfo(const QuiraWbCanvasInitInfo* info) override;
  void setMode(int mode, bool reattach) override;
  IQzShapeObjPtr createShapeObj(const shapeId& key, std::uint32_t type, const QzPoint& start) override;
  int getShapeObjsInRect(const QzRect& rect, std::vector<IQzShapeObjPtr>& out) override;
  int getShapeObjAtPoint(const QzPoint& point, bool boundsOnly, IQzShapeObjPtr& out) override;
  IQzShapeObjPtr createBgShapeObj(const shapeId& key, std::uint64_t owner, std::uint32_t type) override;
  IQzShapeObjPtr getBgShapeObj() override;
  int claimBgShapeObj() override;
  IQzShapeObjPtr getShapeObj(const shapeId& key) override;
  int getMediaShapeObjs(std::vector<IQzShapeObjPtr>& out) override;
  int drawShapeObj(const shapeId& key, std::uint64_t owner, const QzShapeInfo& info) override;
  int reorderShapeObj(const shapeId& key, int order) override;
  int clearAllShapeObj(int flags) override;
  int clearShapeObjByOwner(std::uint64_t owner, int flags) override;
  int clearShapeObj(const shapeId& key) override;
  int getShapeObjIds(std::uint64_t owner, int flags, std::vector<shapeId>& out) override;
  int setBgColor(const float color[4]) override;
  int setWhiteboardSeenArea(const QzPoint& pos, float scale) override;
  int setWhiteboardViewSize(const QzSize& size) override;
  int setWhiteboardAspectSize(const QzSize& size) override;
  int setWhiteboardInitPos(const QzPoint& pos, float scale) override;
  int setHFlip(bool flip) override;
  int getWhiteboardSeenArea(QzPoint& pos, float& scale) override;
  int getWhiteboardViewSize(QzSize& size) override;
  int getWhiteboardInitPos(QzPoint& pos, float& scale) override;
  bool isViewSizeChanged(const QzSize& size) override;
  void setRenderLocal(bool on) override { renderLocal_ = on; }
  void setShowDraws(bool on) override { showDraws_ = on; }
  void enableShowAll(bool on) override;
  void draw(QzGLShader* shader, bool drawShapes) override;
  void drawOsr(QzGLShader* shader, int whole, const std::string& path) override;
  void releaseGLResources() override;
  void enumShapeObj(bool all, const ShapeVisitor& visit, void* ctx) override;
  void getStatistics(std::int32_t& localCount, std::uint32_t& total, std::int32_t& drawn) override;

  // Read access for the render and the tests.
  QzViewInfo& viewInfo() { return view_; }
  QzGLDraw& surface() { return surface_; }
  bool isDirty() const { return dirty_; }
  int mode() const { return mode_; }
  std::uint32_t role() const { return role_; }
  bool showAll() const { return showAll_; }
  QzRect contentBounds() const { return contentBounds_; }
  std::vector<shapeId> drawOrder();

protected:
  void renderPass(QzGLShader* shader, bool drawShapes);
  void rebuildContentBounds();
  QzRect snapshotArea();
  // The snapshot drawing from a content rectangle (view pixels) or the view; shared by the PDF canvas.
  void takeSnapshot(QzGLShader* shader, bool whole, const QzRect* area, const std::string& path);
  bool selectable(const ShapeEntry& e) const { return role_ == 0 || e.owner == userId_; }
  void insertShape(const shapeId& key, std::uint64_t owner, const IQzShapeObjPtr& shape, std::uint32_t type);
  // Sorts the draw list whole and notes whether it came out with no entry less than one before it.
  void sortDrawList();
  // Puts the shape appended last where the whole sort would, when that is known without it: no
  // order changed since the list was sorted but the shape's own, and the shape is less than no entry
  // before it (it stays last) or every entry is of its order kind (it goes after the last entry it is
  // not less than, as a stable sort puts it). False when the whole sort must run.
  bool placeAppended();

  // Of the draw list after its last sort: whether no entry is less than one before it, and per order
  // kind the time an entry appended must not be less than (kind 1: not greater than).
  bool drawListInOrder_ = true;
  std::map<std::uint32_t, std::string> lastTimeOfKind_;
  std::uint64_t orderEpochSeen_ = 0;

  std::string pageId_;
  std::string fileId_;
  std::uint64_t userId_ = 0;
  std::uint32_t role_ = 1;
  int mode_ = 0;
  bool modeFlag_ = false;
  IQzShapeFactory* factory_;
  QuiraStampTable* stamps_;
  std::map<shapeId, IQzShapeObjPtr> shapes_;
  std::list<ShapeEntry> drawList_;
  std::list<ShapeEntry> eraserList_;
  std::list<ShapeEntry> mediaList_;
  IQzShapeObjPtr background_;
  std::uint64_t backgroundOwner_ = 0;
  float bgColor_[4] = {1.f, 1.f, 1.f, 0.f};
  std::recursive_mutex lock_;
  QzRect contentBounds_{};
  QzRect contentRect_{};
  float report_[6] = {};
  float lastReported_[6] = {};
  QzPoint initPos_{};
  float initScale_ = 1.f;
  QzViewInfo view_;
  QzGLDraw surface_;
  bool dirty_ = true;
  bool renderLocal_ = true;
  bool showDraws_ = true;
  bool showAll_ = false;
  std::mutex callbackLock_;
  CanvasCb* callback_ = nullptr;
  std::int32_t localShapeCount_ = 0;
  std::int32_t drawnCount_ = 0;
  std::uint32_t lastSnapshotWhole_ = 0;
  std::string snapshotFile_;
};

class CQuiraWbCanvasPdfImpl : public CQuiraWbCanvasImpl {
public:
  using CQuiraWbCanvasImpl::CQuiraWbCanvasImpl;
  ~CQuiraWbCanvasPdfImpl() override;

  int initialize(int mode, const QuiraWbCanvasInitInfo* info, CanvasCb* cb) override;
  int setBgColor(const float color[4]) override;
  int setWhiteboardAspectSize(const QzSize& size) override;
  int setPageParam(int value, float param) override;
  int setPdfFile(const std::shared_ptr<QuiraPdfFile>& pdf) override;
  void drawOsr(QzGLShader* shader, int whole, const std::string& path) override;

  // The page a snapshot name asks for: whiteboard_<id>_<n>. gives n unless <id> is "snapshot"; a
  // number that does not fit an int32 gives 0 (the current page).
  static std::int32_t pageFromSnapshotName(const std::string& name);
  std::int32_t pageValue() const { return pageValue_; }
  float pageParam() const { return pageParam_; }

private:
  QuiraPdfFilePtr pdf_;
  std::int32_t pageValue_ = 0;
  float pageParam_ = 0.f;
};

}  // namespace quira
