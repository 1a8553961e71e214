// Interfaces of the controller's neighbours, declared with what the controller and its tests use:
// the page canvas and its shapes (drawing), the image store, web pages and courseware, PDF files.
// Implementations live with their own subsystems; every interface is destroyed through its virtual
// destructor. Threading is each implementation's; the controller calls them from its own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quira/QzGeometry.h"
#include "quira/QzShapeInfo.h"

namespace quira {

class QzGLShader;
class QzGLShaderManager;
struct QzViewInfo;
class QzFtFontFactory;
class QuiraImageMgr;

// Description of a decoded image: format 4 is RGBA.
struct QuiraImageInfo {
  std::int32_t format = 4;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
};

class IQuiraImage {
public:
  virtual ~IQuiraImage() = default;
  virtual QuiraImageInfo* getImageInfo() = 0;
  virtual std::string& getFilePath() = 0;
  virtual std::uint8_t** lockData(const void* holder) = 0;
  virtual void unlockData(const void* holder) = 0;
  virtual int saveToCache() = 0;
};
using IQuiraImagePtr = std::shared_ptr<IQuiraImage>;

// The image and resource cache (`QuiraImageMgr`) is the engine's own class: quira/QuiraImageMgr.h.

// Stamp entry by url: picture address, sent or received once (shared), may be resized.
struct QuiraStampEntry {
  std::string url;
  bool shared = false;
  bool resizable = true;
};
using QuiraStampTable = std::map<std::string, QuiraStampEntry>;

// The stamp picture that new stamp shapes take.
struct QuiraStampInfo {
  std::string url;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string host;
  std::string backHost;
};

// Shapes ask the controller for a redraw through it.
class IQzShapeObjSink {
public:
  virtual ~IQzShapeObjSink() = default;
  virtual void requestRedraw() {}
  // A shape's changed region (x, y, width, height in page units); the rectangle is not needed to
  // redraw a whole page.
  virtual void requestRedraw(const float* rect) {
    (void)rect;
    requestRedraw();
  }
};

// A shape on a page. The operations before `releaseGLResources`'s group are the drawing side's, in
// slot order; the empty defaults are the base behaviour that concrete shapes override. View
// coordinates are pixels of the page's view, page coordinates the units of the shape records.
class IQzShapeObj {
public:
  virtual ~IQzShapeObj() = default;
  virtual void setShapeId(const shapeId& /*id*/) {}
  virtual shapeId getShapeId() const = 0;
  virtual std::string getPageId() const = 0;
  virtual void setOwner(std::uint64_t /*owner*/) {}
  virtual std::uint64_t getOwner() const = 0;
  virtual void setVisible(bool visible) = 0;
  virtual bool isVisible() const = 0;
  virtual void setFinished(bool /*finished*/) {}
  virtual bool isFinished() const { return true; }
  virtual void setResizable(bool resizable) = 0;
  virtual bool isResizable() const = 0;
  virtual void beginDraw(const QzPoint& /*view*/) {}
  virtual void dragTo(const QzPoint& /*view*/) {}
  virtual void addPoint(const QzPoint& /*view*/) {}
  virtual void getControlPoints(std::vector<QzPoint>& /*view*/) {}
  virtual void setControlPoints(const std::vector<QzPoint>& /*view*/) {}
  // The point list, page coordinates x0, y0, x1, y1, ...
  virtual void setPoints(const std::vector<float>& /*points*/) {}
  virtual void getPoints(std::vector<float>& points) { points.clear(); }
  virtual std::uint32_t getPointValueCount(std::uint32_t& count) { return count = 0; }
  virtual void setRegion(const QzRect& /*rect*/) {}
  // View rectangle, left <= right.
  virtual void getRegion(QzRect& rect) { rect = {}; }
  virtual void setRotation(std::uint32_t /*degrees*/) {}
  virtual void getRotation(std::uint32_t& degrees) { degrees = 0; }
  virtual void setRotationFlag1(bool /*flag*/) {}
  virtual void getRotationFlag1(bool& flag) { flag = false; }
  virtual void setRotationFlag2(bool /*flag*/) {}
  virtual void getRotationFlag2(bool& flag) { flag = false; }
  // Takes the parts of the record that its mask marks.
  virtual void setShapeInfo(const QzShapeInfo& info) = 0;
  // Fills the parts that info.mask asks for (narrowed by the shape's kind).
  virtual void getShapeInfo(QzShapeInfo& info) = 0;
  virtual void setStyle(const QzShapeStyle& /*style*/) {}
  virtual void getStyle(QzShapeStyle& /*style*/) {}
  virtual void setOrder(std::uint32_t /*order*/, const std::string& /*time*/) {}
  virtual void getOrder(std::uint32_t& order, std::string& time) {
    order = 0;
    time.clear();
  }
  virtual void getType(std::int32_t& type) { type = static_cast<std::int32_t>(getType()); }
  virtual void setViewInfo(QzViewInfo* /*view*/) {}
  virtual void setImageInfo(const QzImageInfo& /*image*/) {}
  virtual void getImageInfo(QzImageInfo& /*image*/) {}
  virtual void setText(const char* /*utf8*/, std::size_t /*length*/) {}
  virtual void setTextStyle(const QzTextInfo& /*style*/) {}
  virtual void getTextStyle(QzTextInfo& /*style*/) {}
  virtual void setTextInfo(const QzTextInfo& /*info*/) {}
  virtual void getTextInfo(QzTextInfo& /*info*/) {}
  virtual void setMediaUrl(const std::string& /*url*/, const std::string& /*localPath*/) {}
  virtual void getMediaUrl(std::string& /*url*/, std::string& /*localPath*/) {}
  virtual void setMediaState(bool /*playing*/, float /*time*/, bool /*repeat*/) {}
  virtual void getMediaState(bool& /*playing*/, float& /*time*/, bool& /*repeat*/) {}
  virtual bool hitTest(const QzPoint& /*view*/) { return false; }
  virtual bool isInRect(const QzRect& /*view*/) { return false; }
  virtual bool hitTestRegion(const QzPoint& /*view*/) { return false; }
  // With the page's GL context current.
  virtual void draw(QzGLShader* /*shader*/) {}
  virtual void releaseGL() {}
  virtual bool isClosed() { return false; }

  // What the controller reads and sets beside the drawing operations.
  virtual std::uint32_t getType() const = 0;
  virtual void setStampInfo(const QuiraStampInfo& stamp) = 0;
  virtual void setMediaSource(const std::string& url, const std::string& localPath) = 0;
  // Where the shape is drawn; all four not-a-number until it was placed.
  virtual QzRect getRect() const {
    const float n = std::numeric_limits<float>::quiet_NaN();
    return {n, n, n, n};
  }
  virtual void setRect(const QzRect& /*rect*/, bool /*keepAspect*/) {}
  // Size of the shape's picture in pixels; 0 x 0 without one.
  virtual void getPictureSize(std::int32_t& w, std::int32_t& h) const { w = h = 0; }
  virtual void setState(std::int32_t /*state*/, const std::string& /*time*/) {}
  // The picture by name in the image manager, and its size.
  virtual void setImageDesc(const std::string& /*name*/, std::int32_t /*w*/, std::int32_t /*h*/) {}
  virtual void releaseGLResources() { releaseGL(); }
  // Marked while the local user draws or edits the shape; any thread may set or read it.
  virtual void setEditing(bool editing) { editing_.store(editing); }
  virtual bool isEditing() const { return editing_.load(); }

private:
  std::atomic<bool> editing_{false};
};
using IQzShapeObjPtr = std::shared_ptr<IQzShapeObj>;

class IQuiraWbCanvas;
class QuiraPdfFile;

// What a new canvas is given; the pointers are borrowed from the controller.
struct QuiraWbCanvasInitInfo {
  std::uint64_t userId = 0;
  std::uint32_t userRole = 1;
  float bgColor[4] = {1.f, 1.f, 1.f, 0.f};
  IQzShapeObjSink* sink = nullptr;
  QzFtFontFactory* fontFactory = nullptr;
  QuiraImageMgr* imageMgr = nullptr;
  bool showDraws = true;
  bool showAll = false;
};

// One page's shapes in draw order, its view settings and its drawing. Operations in slot order;
// the ones with bodies are those a model canvas may leave as they are.
class IQuiraWbCanvas {
public:
  // Events of a page canvas, implemented by the controller; empty defaults.
  class CanvasCb {
  public:
    virtual ~CanvasCb() = default;
    // A snapshot by drawOsr: 0 written, -2 writing failed, -3 no memory or too large.
    virtual void onBgSnapshotDone(int /*result*/, const std::string& /*path*/) {}
    // Scroll state after a frame: scaled offset (x, y), view size (w, h), extent (w, h).
    virtual void onCanvasViewChanged(float, float, float, float, float, float) {}
    virtual void onSeenAreaChanged(const QzPoint& /*pos*/, float /*scale*/) {}
  };
  using ShapeVisitor = std::function<void(void* ctx, const shapeId& key, const IQzShapeObjPtr& shape)>;

  virtual ~IQuiraWbCanvas() = default;
  virtual int initialize(int mode, const QuiraWbCanvasInitInfo* info, CanvasCb* cb) = 0;
  virtual std::string getPageId() const = 0;
  virtual std::string getFileId() const = 0;
  virtual void setUserId(std::uint64_t userId) = 0;
  virtual void setUserRole(std::uint32_t role) = 0;
  virtual void updateCanvasInfo(const QuiraWbCanvasInitInfo* info) = 0;
  virtual void setMode(int mode, bool reattach) = 0;
  virtual IQzShapeObjPtr createShapeObj(const shapeId& key, std::uint32_t type, const QzPoint& start) = 0;
  virtual int getShapeObjsInRect(const QzRect& rect, std::vector<IQzShapeObjPtr>& out) = 0;
  virtual int getShapeObjAtPoint(const QzPoint& point, bool boundsOnly, IQzShapeObjPtr& out) = 0;
  virtual IQzShapeObjPtr createBgShapeObj(const shapeId& key, std::uint64_t owner, std::uint32_t type) = 0;
  virtual IQzShapeObjPtr getBgShapeObj() = 0;
  virtual int claimBgShapeObj() = 0;
  virtual IQzShapeObjPtr getShapeObj(const shapeId& key) = 0;
  virtual int getMediaShapeObjs(std::vector<IQzShapeObjPtr>& out) = 0;
  virtual int drawShapeObj(const shapeId& key, std::uint64_t owner, const QzShapeInfo& info) = 0;
  virtual int reorderShapeObj(const shapeId& key, int order) = 0;
  virtual int clearAllShapeObj(int flags) = 0;
  virtual int clearShapeObjByOwner(std::uint64_t owner, int flags) = 0;
  virtual int clearShapeObj(const shapeId& key) = 0;
  virtual int getShapeObjIds(std::uint64_t owner, int flags, std::vector<shapeId>& out) = 0;
  virtual int setBgColor(const float color[4]) = 0;
  virtual int setWhiteboardSeenArea(const QzPoint& pos, float scale) = 0;
  virtual int setWhiteboardViewSize(const QzSize& size) = 0;
  virtual int setWhiteboardAspectSize(const QzSize& size) = 0;
  virtual int setWhiteboardInitPos(const QzPoint& pos, float scale) = 0;
  virtual int setHFlip(bool flip) = 0;
  virtual int setPageParam(int /*value*/, float /*param*/) { return 0; }
  virtual int getWhiteboardSeenArea(QzPoint& pos, float& scale) = 0;
  virtual int getWhiteboardViewSize(QzSize& size) = 0;
  virtual int getWhiteboardInitPos(QzPoint& pos, float& scale) {
    pos = {};
    scale = 1.f;
    return 0;
  }
  virtual bool isViewSizeChanged(const QzSize& size) = 0;
  // The PDF file object a PDF page canvas shows; plain canvases ignore it.
  virtual int setPdfFile(const std::shared_ptr<QuiraPdfFile>& /*pdf*/) { return 0; }
  virtual void setRenderLocal(bool on) = 0;
  virtual void setShowDraws(bool on) = 0;
  virtual void enableShowAll(bool /*on*/) {}
  // One frame into the framebuffer bound on the calling thread, whose GL context is current.
  virtual void draw(QzGLShader* shader, bool drawShapes) = 0;
  // Draws the page off screen into a PNG file (1: the whole content at page scale, 0: the current
  // view) and reports (result, path) through CanvasCb::onBgSnapshotDone.
  virtual void drawOsr(QzGLShader* shader, int whole, const std::string& path) = 0;
  virtual void releaseGLResources() = 0;
  // Visits the background, then the local user's shapes (every shape when `all`), under the lock.
  virtual void enumShapeObj(bool all, const ShapeVisitor& visit, void* ctx) = 0;
  virtual void getStatistics(std::int32_t& localCount, std::uint32_t& total, std::int32_t& visible) = 0;
};
using IQuiraWbCanvasPtr = std::shared_ptr<IQuiraWbCanvas>;

// A page of an H5 document shown by the outside web-render program.
class IQuiraWebPage {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    virtual void onH5Inited(const std::string& fileId, int totalPages, int width, int height, bool initialized,
                            bool isExternalH5) = 0;
    virtual void onH5Progress(const std::string& fileId, int page, int step, bool stepValid, int actionType) = 0;
    virtual void onH5MediaState(const std::string& fileId, const std::string& selector, bool isPlaying,
                                double position) = 0;
    virtual void onH5Trigger(const std::string& fileId, int trigger) = 0;
    virtual void onH5Snapshot(const std::string& fileId, const std::string& path) = 0;
    virtual void onH5CustomMessage(const std::string& fileId, const std::string& message) = 0;
    virtual void onH5PageRects(const std::string& /*fileId*/, const std::vector<QzRect>& /*rects*/,
                               std::int64_t, int, int) {}
    virtual void onH5AudioStreamStarted(const std::string& /*fileId*/) {}
    virtual void onH5AudioStreamData(const std::string& /*fileId*/, std::int64_t, std::int32_t, std::int64_t) {}
    virtual void onH5AudioStreamStopped(const std::string& /*fileId*/) {}
  };

  virtual ~IQuiraWebPage() = default;
  virtual void setCallback(Callback* cb) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void close() = 0;
  virtual void resize(int width, int height) = 0;
  virtual void scale(float scale, float x, float y) = 0;
  virtual void snapshot(const std::string& path, bool viewArea, int contentW, int contentH) = 0;
  virtual void refresh() = 0;
  virtual void setContentSize(int width, int height) = 0;
  virtual void setUIResponse(bool on) = 0;
  virtual void setExternal(bool on) = 0;
  virtual void centerSlide(bool a, bool b) = 0;
  virtual void jumpTo(int page, int step) = 0;
  virtual void setMediaState(const std::string& selector, bool isPlaying, double position) = 0;
  virtual void pauseAllMedias() = 0;
  virtual void runTrigger(int trigger) = 0;
  virtual void nextStep() = 0;
  virtual void prevStep() = 0;
  virtual void sendCustomMessage(const std::string& message) = 0;
  virtual void urlCallback(const std::string& url) = 0;
  virtual void snapshotCallback(const std::string& path) = 0;
};
using IQuiraWebPagePtr = std::shared_ptr<IQuiraWebPage>;

class IQuiraCourseWare {
public:
  virtual ~IQuiraCourseWare() = default;
  // `container` is the native window that hosts the page; the page id is the text after the last '-'.
  virtual IQuiraWebPagePtr openWebPage(const std::string& id, const std::string& url, void* container) = 0;
  virtual void closeWebPage(const std::string& id) = 0;
};

// A PDF document rendered page by page.
class QuiraPdfFile {
public:
  class Callback {
  public:
    virtual void onPdfLoaded() {}
    virtual void onPdfPageChanged(std::uint32_t /*page*/, float /*y*/) {}
    virtual void onPdfSnapshot(const std::string& /*path*/) {}
    virtual ~Callback() = default;
  };

  virtual void open() = 0;
  virtual void close() = 0;
  virtual void setFilePath(const std::string& path) = 0;
  virtual void notifyPosition() = 0;
  virtual void gotoPage(std::uint32_t page) = 0;
  virtual void setPage(std::uint32_t page, float y) = 0;
  virtual void setScaleAndPosition(float scale, const QzPoint& pos) = 0;
  virtual void getPosition(QzPoint& pos) = 0;
  virtual QzRect getPageRect(std::uint32_t page) = 0;
  virtual void setViewSize(float width, float height) = 0;
  virtual void setLimitSize(int width, int height) = 0;
  virtual bool needsRedraw() = 0;
  virtual void draw(void* window, void* dc) = 0;
  virtual void update() = 0;
  // True when the page image was written to the path.
  virtual bool snapshotPage(const std::string& path, std::uint32_t page) = 0;
  virtual void notifySnapshot(const std::string& path) = 0;
  virtual bool isOpen() = 0;
  virtual std::uint32_t getPageCount() = 0;
  virtual QzSize getFirstPageSize() = 0;
  virtual float getTotalHeight() = 0;
  virtual ~QuiraPdfFile() = default;
};
using QuiraPdfFilePtr = std::shared_ptr<QuiraPdfFile>;

// The window that shows a document's PDF pages, as the controller moves it.
class IQuiraPdfView {
public:
  virtual ~IQuiraPdfView() = default;
  virtual bool isVisible() = 0;
  virtual void move(float scale, float x, float y) = 0;
  virtual void setOffset(float x, float y) = 0;
};
using IQuiraPdfViewPtr = std::shared_ptr<IQuiraPdfView>;

// The concrete objects the controller makes (canvases, PDF files) come through this seam, so the
// controller does not depend on the drawing and PDF subsystems.
class IQuiraWbObjectFactory {
public:
  virtual ~IQuiraWbObjectFactory() = default;
  virtual IQuiraWbCanvasPtr createCanvas(const std::string& pageId, const std::string& fileId, bool pdf,
                                         QuiraStampTable* stamps) = 0;
  virtual QuiraPdfFilePtr createPdfFile(const std::string& key, const std::string& path, int width, int height,
                                        QuiraPdfFile::Callback* cb) = 0;
  // A shape outside the pages (type 15 is the laser image); null when the type has no shape.
  virtual IQzShapeObjPtr createShape(const shapeId& /*key*/, const std::string& /*pageId*/,
                                     std::uint64_t /*owner*/, std::uint32_t /*type*/) {
    return nullptr;
  }
  // The glyph source a controller hands to its canvases for text shapes; null where the build
  // draws no text. Made and destroyed on the side that knows the type.
  virtual std::shared_ptr<QzFtFontFactory> createFontFactory() { return nullptr; }
  // The PDF view of a document; null where the build has none.
  virtual IQuiraPdfViewPtr createPdfView(const std::string& /*docId*/, const QuiraPdfFilePtr& /*pdf*/) {
    return nullptr;
  }
};

// Installs the factory the controllers use (borrowed; must outlive them). Null means none: canvases
// cannot be made.
void setQuiraWbObjectFactory(IQuiraWbObjectFactory* factory);
IQuiraWbObjectFactory* getQuiraWbObjectFactory();

}  // namespace quira
