// Drawing surface of the headless kit. Controls paint into an ICanvasUI; the recording canvas
// keeps every operation so tests can assert geometry, and rasters them into a picture of a window
// (text in its glyphs, platform/textraster).
#pragma once

#include "duilib/UIDefine.h"

#include <memory>
#include <string>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

struct PointF {
  float X = 0;
  float Y = 0;
};
struct RectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

// A pen or brush colour: solid, or a vertical linear gradient with a blend over [0,1].
struct BrushUI {
  DWORD color = 0;
  bool gradient = false;
  RectF gradientRect;
  DWORD color1 = 0, color2 = 0;
  std::vector<float> blendFactors;
  std::vector<float> blendPositions;
  static BrushUI Solid(DWORD c) {
    BrushUI b;
    b.color = c;
    return b;
  }
};

// A closed figure of straight lines and elliptic arcs (angles in degrees, clockwise from the x
// axis, as GDI+ takes them); consecutive pieces are joined by straight lines.
class PathUI {
 public:
  void AddLine(PointF from, PointF to);
  void AddArc(RectF box, float startAngle, float sweepAngle);
  // The figure as a polygon (arcs in short steps).
  std::vector<PointF> Flatten() const;
  int ArcCount() const;
  struct Piece {
    bool arc = false;
    RectF box;
    float start = 0, sweep = 0;
    PointF from, to;
  };
  const std::vector<Piece>& Pieces() const { return m_pieces; }

 private:
  std::vector<Piece> m_pieces;
};

// One image paint: `source` (in the image's pixels) drawn into `dest`, scaled with filtering
// (bilinear up, area-averaged down) and blended by its alpha. With `corner` (left, top, right,
// bottom widths in source pixels) it stretches as a nine-patch: the corners keep their size, the
// edges stretch along themselves, the centre both ways (`hole` leaves the centre out); `tiledX` and
// `tiledY` repeat the middle at its own size instead. Source pixels of `mask`'s colour (RGB; 0 is
// none) are left out; `fade` scales the alpha; nothing is drawn outside `clip` (empty: dest).
struct ImagePaintUI {
  CDuiString name;                          // the image's cache name
  std::shared_ptr<const TImageInfo> image;  // its pixels; null draws nothing
  RECT dest{0, 0, 0, 0};
  RECT source{0, 0, 0, 0};
  RECT corner{0, 0, 0, 0};
  RECT clip{0, 0, 0, 0};
  BYTE fade = 255;
  DWORD mask = 0;
  bool hole = false;
  bool tiledX = false;
  bool tiledY = false;
};

class ICanvasUI {
 public:
  virtual ~ICanvasUI() = default;
  virtual void FillRect(const RECT& rc, DWORD color) = 0;
  // Outlines inside rc with a pen of `size` pixels, as GDI's inside-frame pen: square, or with
  // corners of the ellipse rx wide and ry high (GDI's RoundRect).
  virtual void DrawRect(const RECT& rc, int size, DWORD color) = 0;
  virtual void DrawRoundRect(const RECT& rc, int size, int rx, int ry, DWORD color) = 0;
  // Filled shapes (anti-aliased where the surface can): a rounded rectangle with corner radii
  // rx, ry, and the ellipse inscribed in rc.
  virtual void FillRoundRect(const RECT& rc, int rx, int ry, DWORD color) = 0;
  virtual void FillEllipse(const RECT& rc, DWORD color) = 0;
  // Outline of the ellipse inscribed in rc with a pen of `size` pixels.
  virtual void DrawEllipse(const RECT& rc, int size, DWORD color) = 0;
  // Fills a path with the alternate (even-odd) rule, anti-aliased where the surface can.
  virtual void FillPath(const PathUI& path, DWORD color) = 0;
  virtual void DrawLine(PointF from, PointF to, float width, const BrushUI& pen, bool roundCaps) = 0;
  virtual void DrawArc(RectF rc, float startAngle, float sweepAngle, float width, const BrushUI& pen) = 0;
  // Text in the font `font` names among the fonts of the manager set by SetFontSource, laid out
  // in rc by the DT_ style flags and clipped to it.
  virtual void DrawText(const RECT& rc, LPCTSTR text, DWORD color, int font, UINT style) = 0;
  // The paint manager whose font ids DrawText names (set by the manager before it paints and by
  // CRenderEngine::DrawText).
  virtual void SetFontSource(CPaintManagerUI* pManager) { (void)pManager; }
  // Draws an image (see ImagePaintUI).
  virtual void DrawImage(const ImagePaintUI& paint) = 0;
  // Rotation in degrees about (cx, cy) for the following operations, until ResetTransform.
  virtual void RotateAt(float degrees, PointF centre) = 0;
  virtual void ResetTransform() = 0;
  // An off-screen layer of the given rectangle; operations inside use coordinates relative to its
  // top-left corner until EndLayer, which composes it at that corner.
  virtual void BeginLayer(const RECT& rc) = 0;
  virtual void EndLayer() = 0;
  // Nothing is drawn outside rc (and the clips pushed before it) until the matching PopClip.
  virtual void PushClip(const RECT& rc) = 0;
  virtual void PopClip() = 0;
};

enum class PaintOpKind { FillRect, DrawRect, RoundRect, FillRoundRect, FillEllipse, FillPath, Line, Arc, Text, Image, Rotate, ResetTransform, BeginLayer, EndLayer, Ellipse, PushClip, PopClip };

struct PaintOp {
  PaintOpKind kind = PaintOpKind::FillRect;
  RECT rc{0, 0, 0, 0};  // rectangle (or destination)
  RECT source{0, 0, 0, 0};
  RectF rcf;
  PointF p1, p2;
  float start = 0, sweep = 0, width = 0;
  DWORD color = 0;
  BrushUI brush;
  bool roundCaps = false;
  int size = 0, rx = 0, ry = 0;
  CDuiString text;  // text, or image name
  int font = -1;
  TFontInfo textFont;  // the font `font` named when the text was drawn
  UINT style = 0;
  BYTE fade = 255;
  std::shared_ptr<const ImagePaintUI> image;  // Image: the whole paint (rc, source, text and fade repeat it)
  int layer = 0;  // nesting depth of off-screen layers
  PathUI path;    // FillPath
};

class CRecordingCanvas : public ICanvasUI {
 public:
  void FillRect(const RECT& rc, DWORD color) override;
  void DrawRect(const RECT& rc, int size, DWORD color) override;
  void DrawRoundRect(const RECT& rc, int size, int rx, int ry, DWORD color) override;
  void FillRoundRect(const RECT& rc, int rx, int ry, DWORD color) override;
  void FillEllipse(const RECT& rc, DWORD color) override;
  void DrawEllipse(const RECT& rc, int size, DWORD color) override;
  void FillPath(const PathUI& path, DWORD color) override;
  void DrawLine(PointF from, PointF to, float width, const BrushUI& pen, bool roundCaps) override;
  void DrawArc(RectF rc, float startAngle, float sweepAngle, float width, const BrushUI& pen) override;
  void DrawText(const RECT& rc, LPCTSTR text, DWORD color, int font, UINT style) override;
  void DrawImage(const ImagePaintUI& paint) override;
  void RotateAt(float degrees, PointF centre) override;
  void ResetTransform() override;
  void BeginLayer(const RECT& rc) override;
  void EndLayer() override;
  void PushClip(const RECT& rc) override;
  void PopClip() override;
  void SetFontSource(CPaintManagerUI* pManager) override { m_fonts = pManager; }

  const std::vector<PaintOp>& Ops() const { return m_ops; }
  std::vector<PaintOp> OpsOf(PaintOpKind kind) const;
  void Clear() { m_ops.clear(); m_layer = 0; }
  // Raster of the recorded operations (shapes, lines, images, text in its glyphs) as a PNG file.
  bool WritePng(const std::string& path, int width, int height) const;
  // Rasters the operations over `pixels` (width x height, ARGB), with the canvas origin at
  // `origin` and nothing drawn outside `clip` (both in pixel coordinates).
  void Rasterize(std::vector<std::uint32_t>& pixels, int width, int height, POINT origin, const RECT& clip) const;

 private:
  std::vector<PaintOp> m_ops;
  int m_layer = 0;
  CPaintManagerUI* m_fonts = nullptr;
};

// Writes ARGB pixels (width x height) as a PNG file.
bool WriteArgbPng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& pixels);

// Text is measured with the faces it is drawn with (platform/textraster): a string is as wide as
// its glyphs' advances, a line as high as the face's ascent and descent; word wrap breaks at
// blanks and between Chinese characters. A face file that is missing is logged and given to the
// fatal handler (once a file); text then measures by the fixed metric and is not drawn.
class CRenderEngine {
 public:
  static SIZE GetTextSize(CPaintManagerUI* pManager, LPCTSTR text, int font, UINT style);
  // Measures text laid out within rc.right-rc.left (DT_WORDBREAK wraps), answers the rectangle used.
  static RECT CalcText(CPaintManagerUI* pManager, const RECT& rc, LPCTSTR text, int font, UINT style);
  // Test seam for tests of a layout rule rather than of the font: the fixed metric (a character is
  // half the font size wide, a line is the font size high) for every measure of the process until
  // it is set back; the text is still drawn in its glyphs. Answers the setting before.
  static bool SetFixedTextMetric(bool fixed);
  static bool IsFixedTextMetric();
  // The pixels a recorded text operation's glyphs cover as drawn, unclipped, in the canvas's
  // coordinates; empty when it draws none.
  static RECT GetTextInk(const PaintOp& op);
  static void DrawColor(ICanvasUI& canvas, const RECT& rc, DWORD color);
  static void DrawRect(ICanvasUI& canvas, const RECT& rc, int size, DWORD color);
  static void DrawRoundRect(ICanvasUI& canvas, const RECT& rc, int size, int rx, int ry, DWORD color);
  static void DrawText(ICanvasUI& canvas, CPaintManagerUI* pManager, const RECT& rc, LPCTSTR text,
                       DWORD color, int font, UINT style);
  // Draws an image description ("file='a.png' dest='l,t,r,b' source=... corner=... fade=... mask=...",
  // dest relative to rcItem, or to its right edge with destalignright='true'), clipped to rcPaint
  // (rcItem when rcPaint is empty); false when its image cannot be loaded.
  static bool DrawImageString(ICanvasUI& canvas, CPaintManagerUI* pManager, const RECT& rcItem,
                              const RECT& rcPaint, LPCTSTR image, LPCTSTR modify = nullptr);
  static bool DrawImageInfo(ICanvasUI& canvas, CPaintManagerUI* pManager, const RECT& rcItem,
                            const RECT& rcPaint, const TDrawInfo& info);
  // Loads an image file (PNG, JPEG, BMP) with stb_image; nullptr when it cannot be read.
  static std::unique_ptr<TImageInfo> LoadImage(const std::string& path);
};

}  // namespace DuiLib

#pragma GCC visibility pop
