// What every shape drawer shares: a path of move/line/Bezier/close commands, its flattening with
// per-point directions and joins, the expansion into anti-aliased fill and stroke triangles, the
// vertex lists and their GL objects, and the style. The recursive mutex keeps geometry updates and
// drawing apart; GL calls run only with the page's context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "quira/QzGeometry.h"
#include "quira/QzShapeInfo.h"
#include "quira/QzViewInfo.h"

namespace quira {

class QzGLShader;
class IQuiraImage;

// How a drawer reports to its shape.
class CQzShapeDrawNotifier {
public:
  virtual ~CQzShapeDrawNotifier() = default;
  virtual void onDrawnRect(const QzRect& rect) = 0;
};

struct QzPathCommand {
  enum Kind : std::int32_t { kMove = 0, kLine = 1, kQuad = 2, kCubic = 3, kClose = 4 };
  std::int32_t kind = kMove;
  QzPoint p[3]{};  // end, control 1, control 2
};

struct QzFlatPoint {
  enum Flags : std::uint8_t { kCorner = 1, kLeft = 2, kBevel = 4, kInnerBevel = 8 };
  float x = 0, y = 0;
  float dx = 0, dy = 0;
  float dmx = 0, dmy = 0;
  float len = 0;
  std::uint8_t flags = 0;
};

class CQzShapeDrawBase {
public:
  CQzShapeDrawBase() = default;
  CQzShapeDrawBase(const CQzShapeDrawBase&) = delete;
  CQzShapeDrawBase& operator=(const CQzShapeDrawBase&) = delete;
  virtual ~CQzShapeDrawBase();

  virtual void draw(QzGLShader* shader);
  virtual void releaseGL();
  virtual void setStyle(const QzShapeStyle& style);
  virtual void getStyle(QzShapeStyle& style);
  virtual void setViewInfo(QzViewInfo* view);
  virtual void setPoints(const std::vector<QzPoint>* points) { (void)points; }
  virtual void setCorners(QzPoint a, QzPoint b) { (void)a, (void)b; }
  virtual void addPoint(QzPoint p) { (void)p; }
  virtual void setRotation(std::uint32_t degrees, bool flag1, bool flag2);
  virtual void setImgData(std::shared_ptr<IQuiraImage> image) { image.reset(); }
  virtual void setText(const char* text, std::size_t length) { (void)text, (void)length; }
  virtual void setTextStyle(const QzTextInfo& style) { (void)style; }
  virtual void getTextStyle(QzTextInfo& style) { (void)style; }
  virtual void setTextInfo(const QzTextInfo& info) { (void)info; }
  virtual void getTextInfo(QzTextInfo& info) { (void)info; }
  virtual void setNotifier(CQzShapeDrawNotifier* notifier) { notifier_ = notifier; }
  virtual bool isClosed();

  // Path commands; callers hold the lock when other threads may reach the drawer.
  void moveTo(QzPoint p);
  void lineTo(QzPoint p);
  void quadTo(QzPoint end, QzPoint control);
  void bezierTo(QzPoint end, QzPoint c1, QzPoint c2);
  void closePath();

  void runCommand(const QzPathCommand& c);
  void flattenPath();
  void flattenCommand(const QzPathCommand& c);
  // Joins of the points from `from` on and of point 0 (all of them from 0).
  void computeJoins(float miterLimit, std::size_t from = 0);
  bool buildGeometry();
  void expandFill(float fringe);
  void expandStroke(float fringe);
  void extendStroke(float fringe);
  void buildMiterStrip();
  void buildOutlineLoop();
  void addVertex(float x, float y, float u, float v);
  void addPosition(float x, float y);
  void createGLObjects();
  void uploadVertices();  // caller holds the lock and has made the GL objects

  // Read access for the shapes and tests.
  std::recursive_mutex& mutex() { return mutex_; }
  const std::vector<QzFlatPoint>& flatPoints() const { return flatPoints_; }
  const std::vector<float>& positions() const { return positions_; }
  const std::vector<float>& texCoords() const { return texCoords_; }
  std::size_t vertexCount() const { return positions_.size() / 3; }
  std::size_t fanVertexCount() const { return fanVertexCount_; }
  std::int32_t lineJoin() const { return lineJoin_; }
  std::uint32_t lineWidth() const { return lineWidth_; }
  std::uint32_t fillType() const { return fillType_; }
  float fringe() const { return fringe_; }
  const std::vector<QzPathCommand>& commands() const { return commands_; }
  // Joins computed since the drawer was made: the work of flattening.
  std::size_t joinsComputed() const { return joinsComputed_; }
  // Curve pieces looked at while flattening, for tests of the work a stroke costs.
  std::size_t curvePiecesComputed() const { return curvePiecesComputed_; }

protected:
  // Steps 2-5 of every drawer's draw, for drawers whose geometry is buildGeometry's (or what
  // buildVertices makes); `cls` names the drawer in its log lines. Caller holds the lock and has
  // run the base draw.
  void drawStrokeAndFill(const char* cls);
  // Builds the vertex lists for an upload; false draws nothing.
  virtual bool buildVertices() { return buildGeometry(); }
  // Uploads when needed; false when there is nothing to draw.
  bool prepareDraw(const char* cls);
  void setColorUniforms(const float* color, float strokeMult);
  float sameTolerance() const;
  // The view's renderScale; 2, as on every page, without a view.
  float renderScale() const;

  void addFlatPoint(float x, float y, std::uint8_t flags);
  void quadStep(QzPoint s, QzPoint c1, QzPoint e, int depth, std::uint8_t flag);
  void cubicStep(QzPoint s, QzPoint c1, QzPoint c2, QzPoint e, int depth, std::uint8_t flag);
  void computeDirection(std::size_t i);
  void computeJoin(std::size_t i, float miterLimit);
  void emitJoin(const QzFlatPoint& p, const QzFlatPoint& p0, float lw, float rw, float lu, float ru);
  void startCap(const QzFlatPoint& p, float hw, float f, float u0, float u1);
  void endCap(const QzFlatPoint& p, const QzFlatPoint& prev, float hw, float f, float u0, float u1);
  void miterCorner(const QzFlatPoint& p, const QzFlatPoint& p0, const QzFlatPoint& p1, float hw);

  CQzShapeDrawNotifier* notifier_ = nullptr;
  QzViewInfo* view_ = nullptr;
  float lineColor_[4] = {0, 0, 0, 0};
  std::uint32_t lineWidth_ = 0;
  float fillColor_[4] = {0, 0, 0, 0};
  std::uint32_t fillType_ = 0;
  bool closed_ = false;
  std::int32_t lineJoin_ = 3;
  std::vector<QzPathCommand> commands_;
  std::vector<QzFlatPoint> flatPoints_;
  std::vector<float> positions_;
  std::vector<float> texCoords_;
  std::size_t strokedCount_ = 0;
  std::size_t joinsComputed_ = 0;
  std::size_t curvePiecesComputed_ = 0;
  float rotationRadians_ = 0.f;
  bool rotationFlag1_ = false;
  bool rotationFlag2_ = false;
  std::recursive_mutex mutex_;
  float lineColorUniform_[4] = {0, 0, 0, 0};
  float fillColorUniform_[4] = {0, 0, 0, 0};
  QzGLShader* shader_ = nullptr;
  std::uint32_t program_ = 0;
  std::uint32_t vao_ = 0;
  std::uint32_t buffers_[2] = {0, 0};
  float rotMat_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool uploaded_ = false;
  std::size_t partVertexCount_ = 0;
  std::size_t fanVertexCount_ = 0;
  float fringe_ = 0.f;
};

}  // namespace quira
