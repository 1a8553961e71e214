#include "duilib/UIRender.h"

#include "duilib/UIManager.h"
#include "UIImageRaster.h"

#include "UIRenderText.h"

#include <stb/stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace DuiLib {

namespace {
PaintOp MakeOp(PaintOpKind kind, int layer) {
  PaintOp op;
  op.kind = kind;
  op.layer = layer;
  return op;
}
}  // namespace

void CRecordingCanvas::FillRect(const RECT& rc, DWORD color) {
  PaintOp op = MakeOp(PaintOpKind::FillRect, m_layer);
  op.rc = rc;
  op.color = color;
  m_ops.push_back(op);
}

void CRecordingCanvas::DrawRect(const RECT& rc, int size, DWORD color) {
  PaintOp op = MakeOp(PaintOpKind::DrawRect, m_layer);
  op.rc = rc;
  op.size = size;
  op.color = color;
  m_ops.push_back(op);
}

void CRecordingCanvas::DrawRoundRect(const RECT& rc, int size, int rx, int ry, DWORD color) {
  PaintOp op = MakeOp(PaintOpKind::RoundRect, m_layer);
  op.rc = rc;
  op.size = size;
  op.rx = rx;
  op.ry = ry;
  op.color = color;
  m_ops.push_back(op);
}

void CRecordingCanvas::FillRoundRect(const RECT& rc, int rx, int ry, DWORD color) {
  PaintOp op = MakeOp(PaintOpKind::FillRoundRect, m_layer);
  op.rc = rc;
  op.rx = rx;
  op.ry = ry;
  op.color = color;
  m_ops.push_back(op);
}

void PathUI::AddLine(PointF from, PointF to) {
  Piece p;
  p.from = from;
  p.to = to;
  m_pieces.push_back(p);
}

void PathUI::AddArc(RectF box, float startAngle, float sweepAngle) {
  Piece p;
  p.arc = true;
  p.box = box;
  p.start = startAngle;
  p.sweep = sweepAngle;
  m_pieces.push_back(p);
}

int PathUI::ArcCount() const {
  int n = 0;
  for (auto& p : m_pieces) n += p.arc;
  return n;
}

std::vector<PointF> PathUI::Flatten() const {
  std::vector<PointF> out;
  for (auto& p : m_pieces) {
    if (!p.arc) {
      out.push_back(p.from);
      out.push_back(p.to);
      continue;
    }
    const float cx = p.box.X + p.box.Width / 2, cy = p.box.Y + p.box.Height / 2;
    const int steps = 16;
    for (int i = 0; i <= steps; ++i) {
      double a = (p.start + p.sweep * float(i) / steps) * 3.14159265358979 / 180.0;
      out.push_back({float(cx + p.box.Width / 2 * std::cos(a)), float(cy + p.box.Height / 2 * std::sin(a))});
    }
  }
  return out;
}

void CRecordingCanvas::FillPath(const PathUI& path, DWORD color) {
  PaintOp op = MakeOp(PaintOpKind::FillPath, m_layer);
  op.path = path;
  op.color = color;
  auto pts = path.Flatten();
  if (!pts.empty()) {
    float l = pts[0].X, t = pts[0].Y, r = l, b = t;
    for (auto& q : pts) {
      l = std::min(l, q.X);
      t = std::min(t, q.Y);
      r = std::max(r, q.X);
      b = std::max(b, q.Y);
    }
    op.rc = {LONG(std::floor(l)), LONG(std::floor(t)), LONG(std::ceil(r)), LONG(std::ceil(b))};
  }
  m_ops.push_back(op);
}

void CRecordingCanvas::FillEllipse(const RECT& rc, DWORD color) {
  PaintOp op = MakeOp(PaintOpKind::FillEllipse, m_layer);
  op.rc = rc;
  op.color = color;
  m_ops.push_back(op);
}

void CRecordingCanvas::DrawEllipse(const RECT& rc, int size, DWORD color) {
  PaintOp op = MakeOp(PaintOpKind::Ellipse, m_layer);
  op.rc = rc;
  op.size = size;
  op.color = color;
  m_ops.push_back(op);
}

void CRecordingCanvas::DrawLine(PointF from, PointF to, float width, const BrushUI& pen, bool roundCaps) {
  PaintOp op = MakeOp(PaintOpKind::Line, m_layer);
  op.p1 = from;
  op.p2 = to;
  op.width = width;
  op.brush = pen;
  op.color = pen.color;
  op.roundCaps = roundCaps;
  m_ops.push_back(op);
}

void CRecordingCanvas::DrawArc(RectF rc, float startAngle, float sweepAngle, float width, const BrushUI& pen) {
  PaintOp op = MakeOp(PaintOpKind::Arc, m_layer);
  op.rcf = rc;
  op.start = startAngle;
  op.sweep = sweepAngle;
  op.width = width;
  op.brush = pen;
  op.color = pen.color;
  m_ops.push_back(op);
}

void CRecordingCanvas::DrawText(const RECT& rc, LPCTSTR text, DWORD color, int font, UINT style) {
  PaintOp op = MakeOp(PaintOpKind::Text, m_layer);
  op.rc = rc;
  op.text = text;
  op.color = color;
  op.font = font;
  if (m_fonts)
    if (const TFontInfo* f = m_fonts->GetFontInfo(font)) op.textFont = *f;
  op.style = style;
  m_ops.push_back(op);
}

void CRecordingCanvas::DrawImage(const ImagePaintUI& paint) {
  PaintOp op = MakeOp(PaintOpKind::Image, m_layer);
  op.rc = paint.dest;
  op.source = paint.source;
  op.text = paint.name;
  op.fade = paint.fade;
  op.image = std::make_shared<const ImagePaintUI>(paint);
  m_ops.push_back(op);
}

void CRecordingCanvas::RotateAt(float degrees, PointF centre) {
  PaintOp op = MakeOp(PaintOpKind::Rotate, m_layer);
  op.start = degrees;
  op.p1 = centre;
  m_ops.push_back(op);
}

void CRecordingCanvas::ResetTransform() { m_ops.push_back(MakeOp(PaintOpKind::ResetTransform, m_layer)); }

void CRecordingCanvas::BeginLayer(const RECT& rc) {
  PaintOp op = MakeOp(PaintOpKind::BeginLayer, m_layer);
  op.rc = rc;
  m_ops.push_back(op);
  ++m_layer;
}

void CRecordingCanvas::EndLayer() {
  if (m_layer > 0) --m_layer;
  m_ops.push_back(MakeOp(PaintOpKind::EndLayer, m_layer));
}

void CRecordingCanvas::PushClip(const RECT& rc) {
  PaintOp op = MakeOp(PaintOpKind::PushClip, m_layer);
  op.rc = rc;
  m_ops.push_back(op);
}

void CRecordingCanvas::PopClip() { m_ops.push_back(MakeOp(PaintOpKind::PopClip, m_layer)); }

std::vector<PaintOp> CRecordingCanvas::OpsOf(PaintOpKind kind) const {
  std::vector<PaintOp> out;
  for (const auto& op : m_ops)
    if (op.kind == kind) out.push_back(op);
  return out;
}

namespace {
struct Raster {
  int w, h;
  std::vector<std::uint32_t>& px;  // ARGB
  RECT clip;                       // nothing is drawn outside
  void Blend(int x, int y, DWORD argb) {
    if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom) return;
    unsigned a = argb >> 24;
    if (a == 0) return;
    std::uint32_t& d = px[size_t(y) * size_t(w) + size_t(x)];
    auto mix = [&](int shift) {
      unsigned s = (argb >> shift) & 0xFF, o = (d >> shift) & 0xFF;
      return std::uint32_t((s * a + o * (255 - a)) / 255) << shift;
    };
    d = 0xFF000000u | mix(16) | mix(8) | mix(0);
  }
  // As Blend on every pixel of rc, a row at a time; an opaque colour is stored as it is.
  void Fill(RECT rc, DWORD c) {
    const int left = std::max<int>(clip.left, rc.left), right = std::min<int>(clip.right, rc.right);
    if (left >= right || (c >> 24) == 0) return;
    for (int y = std::max<int>(clip.top, rc.top); y < std::min<int>(clip.bottom, rc.bottom); ++y) {
      std::uint32_t* row = px.data() + size_t(y) * size_t(w);
      if ((c >> 24) == 0xFF) {
        std::fill(row + left, row + right, std::uint32_t(c));
      } else {
        for (int x = left; x < right; ++x) Blend(x, y, c);
      }
    }
  }
  // Is the pixel centre inside the rounded rectangle (corner ellipses of radii rx, ry)?
  static bool InRound(RECT rc, float hx, float hy, int x, int y) {
    float px = float(x) + 0.5f, py = float(y) + 0.5f;
    if (px < rc.left || px > rc.right || py < rc.top || py > rc.bottom) return false;
    float cx = px < rc.left + hx ? rc.left + hx : (px > rc.right - hx ? rc.right - hx : px);
    float cy = py < rc.top + hy ? rc.top + hy : (py > rc.bottom - hy ? rc.bottom - hy : py);
    float dx = hx > 0 ? (px - cx) / hx : 0, dy = hy > 0 ? (py - cy) / hy : 0;
    return dx * dx + dy * dy <= 1.f;
  }
  void FillRound(RECT rc, int rx, int ry, DWORD c) {
    float hx = std::min<float>(float(rx), float(rc.right - rc.left) / 2.f);
    float hy = std::min<float>(float(ry), float(rc.bottom - rc.top) / 2.f);
    for (int y = std::max<int>(clip.top, rc.top); y < std::min<int>(clip.bottom, rc.bottom); ++y)
      for (int x = std::max<int>(clip.left, rc.left); x < std::min<int>(clip.right, rc.right); ++x)
        if (InRound(rc, hx, hy, x, y)) Blend(x, y, c);
  }
  // The ring between the rounded rectangle rc (corner radii hx, hy; 0: square) and the one `size`
  // pixels inside it, each pixel once.
  void RoundRing(RECT rc, int size, float hx, float hy, DWORD c) {
    size = std::max(1, size);
    hx = std::min(hx, float(rc.right - rc.left) / 2.f);
    hy = std::min(hy, float(rc.bottom - rc.top) / 2.f);
    const RECT in{rc.left + size, rc.top + size, rc.right - size, rc.bottom - size};
    const float ix = std::max(0.f, hx - float(size)), iy = std::max(0.f, hy - float(size));
    const bool hollow = in.right > in.left && in.bottom > in.top;
    for (int y = std::max<int>(clip.top, rc.top); y < std::min<int>(clip.bottom, rc.bottom); ++y)
      for (int x = std::max<int>(clip.left, rc.left); x < std::min<int>(clip.right, rc.right); ++x) {
        if (hollow && x >= in.left && x < in.right && y >= in.top && y < in.bottom && InRound(in, ix, iy, x, y))
          continue;
        if (InRound(rc, hx, hy, x, y)) Blend(x, y, c);
      }
  }
  // The ring between the ellipse inscribed in rc and the one `size` pixels inside it.
  void EllipseRing(RECT rc, int size, DWORD c) {
    size = std::max(1, size);
    RECT in{rc.left + size, rc.top + size, rc.right - size, rc.bottom - size};
    float hx = float(rc.right - rc.left) / 2.f, hy = float(rc.bottom - rc.top) / 2.f;
    float ix = float(in.right - in.left) / 2.f, iy = float(in.bottom - in.top) / 2.f;
    for (int y = std::max<int>(clip.top, rc.top); y < std::min<int>(clip.bottom, rc.bottom); ++y)
      for (int x = std::max<int>(clip.left, rc.left); x < std::min<int>(clip.right, rc.right); ++x)
        if (InRound(rc, hx, hy, x, y) && (ix <= 0 || iy <= 0 || !InRound(in, ix, iy, x, y))) Blend(x, y, c);
  }
  // Pixels whose centre lies inside the polygon by the even-odd rule.
  void FillPolygon(const std::vector<PointF>& pts, float ox, float oy, DWORD c) {
    if (pts.size() < 3) return;
    for (int y = std::max<int>(0, clip.top); y < std::min<int>(h, clip.bottom); ++y) {
      float py = float(y) + 0.5f;
      std::vector<float> xs;
      for (size_t i = 0; i < pts.size(); ++i) {
        PointF a = pts[i], b = pts[(i + 1) % pts.size()];
        float ay = a.Y + oy, by = b.Y + oy;
        if ((ay <= py && by > py) || (by <= py && ay > py)) xs.push_back(a.X + ox + (py - ay) / (by - ay) * (b.X - a.X));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int x = std::max(0, int(std::ceil(xs[i] - 0.5f))); x < w && float(x) + 0.5f < xs[i + 1]; ++x) Blend(x, y, c);
    }
  }
  void Line(float x1, float y1, float x2, float y2, DWORD c) {
    int n = int(std::max(std::fabs(x2 - x1), std::fabs(y2 - y1))) + 1;
    for (int i = 0; i <= n; ++i) Blend(int(x1 + (x2 - x1) * i / n), int(y1 + (y2 - y1) * i / n), c);
  }
};

RECT Moved(RECT rc, POINT off) { return {rc.left + off.x, rc.top + off.y, rc.right + off.x, rc.bottom + off.y}; }
}  // namespace

void CRecordingCanvas::Rasterize(std::vector<std::uint32_t>& pixels, int width, int height, POINT origin,
                                 const RECT& clip) const {
  if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height)) return;
  Raster r{width, height, pixels,
           {std::max<LONG>(0, clip.left), std::max<LONG>(0, clip.top), std::min<LONG>(width, clip.right),
            std::min<LONG>(height, clip.bottom)}};
  std::vector<POINT> layers;
  std::vector<RECT> clips;  // the clip before each PushClip still in force
  POINT off = origin;
  float degrees = 0;  // RotateAt's, for images
  PointF centre;
  for (const auto& op : m_ops) {
    switch (op.kind) {
      case PaintOpKind::Rotate: degrees = op.start; centre = op.p1; break;
      case PaintOpKind::ResetTransform: degrees = 0; break;
      case PaintOpKind::BeginLayer: layers.push_back(off); off = {off.x + op.rc.left, off.y + op.rc.top}; break;
      case PaintOpKind::EndLayer: if (!layers.empty()) { off = layers.back(); layers.pop_back(); } break;
      case PaintOpKind::PushClip: clips.push_back(r.clip); r.clip = detail::Intersect(r.clip, Moved(op.rc, off)); break;
      case PaintOpKind::PopClip: if (!clips.empty()) { r.clip = clips.back(); clips.pop_back(); } break;
      case PaintOpKind::FillRect: r.Fill(Moved(op.rc, off), op.color); break;
      case PaintOpKind::DrawRect: r.RoundRing(Moved(op.rc, off), op.size, 0, 0, op.color); break;
      case PaintOpKind::RoundRect:
        r.RoundRing(Moved(op.rc, off), op.size, float(op.rx) / 2.f, float(op.ry) / 2.f, op.color);
        break;
      case PaintOpKind::FillRoundRect:
      case PaintOpKind::FillEllipse: {
        RECT rc = Moved(op.rc, off);
        if (op.kind == PaintOpKind::FillEllipse) r.FillRound(rc, (rc.right - rc.left + 1) / 2, (rc.bottom - rc.top + 1) / 2, op.color);
        else r.FillRound(rc, op.rx, op.ry, op.color);
        break;
      }
      case PaintOpKind::Ellipse: r.EllipseRing(Moved(op.rc, off), op.size, op.color); break;
      case PaintOpKind::FillPath: r.FillPolygon(op.path.Flatten(), float(off.x), float(off.y), op.color); break;
      case PaintOpKind::Line: r.Line(op.p1.X + off.x, op.p1.Y + off.y, op.p2.X + off.x, op.p2.Y + off.y, op.color ? op.color : op.brush.color1); break;
      case PaintOpKind::Arc: {
        float cx = op.rcf.X + op.rcf.Width / 2 + off.x, cy = op.rcf.Y + op.rcf.Height / 2 + off.y;
        DWORD c = op.brush.gradient ? op.brush.color2 : op.color;
        int steps = int(std::fabs(op.sweep)) + 1;
        for (int i = 0; i < steps; ++i) {
          float a = float((op.start + op.sweep * float(i) / float(steps)) * 3.14159265 / 180.0);
          r.Blend(int(cx + op.rcf.Width / 2 * std::cos(a)), int(cy + op.rcf.Height / 2 * std::sin(a)), c);
        }
        break;
      }
      case PaintOpKind::Text: RasterizeTextUI(op, pixels, width, height, r.clip, off); break;
      case PaintOpKind::Image:
        if (op.image) detail::RasterImage(*op.image, {pixels, width, height, off, r.clip, degrees, centre});
        break;
      default: break;
    }
  }
}

namespace {
void PutBigEndian(unsigned char* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

bool PutChunk(std::FILE* f, const char* type, const unsigned char* data, size_t size) {
  unsigned char head[8], tail[4];
  PutBigEndian(head, std::uint32_t(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (size) crc = crc32(crc, data, uInt(size));
  PutBigEndian(tail, std::uint32_t(crc));
  return std::fwrite(head, 1, 8, f) == 8 && (size == 0 || std::fwrite(data, 1, size, f) == size) &&
         std::fwrite(tail, 1, 4, f) == 4;
}
}  // namespace

// The rows go unfiltered through zlib's fastest level, in IDAT chunks as the output fills: the
// pictures are areas of few colours, which that packs about as well as the slower settings, in a
// fraction of their time and without a copy of the whole picture.
bool WriteArgbPng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height)) return false;
  const size_t rowBytes = 1 + size_t(width) * 4;
  if (rowBytes > 0x7FFFFFFF) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) {
    std::fclose(f);
    return false;
  }
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char header[13] = {};
  PutBigEndian(header, std::uint32_t(width));
  PutBigEndian(header + 4, std::uint32_t(height));
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  bool ok = std::fwrite(kSignature, 1, 8, f) == 8 && PutChunk(f, "IHDR", header, sizeof header);
  std::vector<unsigned char> row(rowBytes), out(size_t(1) << 16);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  for (int y = 0; ok && y <= height; ++y) {
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    if (y < height) {
      const std::uint32_t* src = pixels.data() + size_t(y) * size_t(width);
      unsigned char* d = row.data() + 1;  // row[0] = 0: no filter
      for (int x = 0; x < width; ++x, d += 4) {
        d[0] = std::uint8_t(src[x] >> 16);
        d[1] = std::uint8_t(src[x] >> 8);
        d[2] = std::uint8_t(src[x]);
        d[3] = std::uint8_t(src[x] >> 24);
      }
      z.next_in = row.data();
      z.avail_in = uInt(rowBytes);
    }
    // Until the row is taken in (or the stream ends), writing out each output buffer that fills.
    for (bool more = true; ok && more;) {
      const int r = deflate(&z, flush);
      const bool full = z.avail_out == 0, end = r == Z_STREAM_END;
      if (r != Z_OK && r != Z_BUF_ERROR && !end) ok = false;
      if (ok && (full || end)) {
        ok = PutChunk(f, "IDAT", out.data(), out.size() - z.avail_out);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
      }
      more = flush == Z_FINISH ? !end : full;
      // A finish that neither filled the output nor ended cannot go on.
      if (more && !full) ok = false;
    }
  }
  deflateEnd(&z);
  ok = ok && PutChunk(f, "IEND", nullptr, 0);
  return std::fclose(f) == 0 && ok;
}

bool CRecordingCanvas::WritePng(const std::string& path, int width, int height) const {
  if (width <= 0 || height <= 0) return false;
  std::vector<std::uint32_t> pixels(size_t(width) * size_t(height), 0xFFFFFFFF);
  Rasterize(pixels, width, height, {0, 0}, {0, 0, width, height});
  return WriteArgbPng(path, width, height, pixels);
}

void CRenderEngine::DrawColor(ICanvasUI& canvas, const RECT& rc, DWORD color) {
  if (color > 0x00FFFFFF) canvas.FillRect(rc, color);
}

void CRenderEngine::DrawRect(ICanvasUI& canvas, const RECT& rc, int size, DWORD color) {
  canvas.DrawRect(rc, size, color);
}

void CRenderEngine::DrawRoundRect(ICanvasUI& canvas, const RECT& rc, int size, int rx, int ry, DWORD color) {
  canvas.DrawRoundRect(rc, size, rx, ry, color);
}

void CRenderEngine::DrawText(ICanvasUI& canvas, CPaintManagerUI* pManager, const RECT& rc, LPCTSTR text, DWORD color,
                             int font, UINT style) {
  if (!text) return;
  if (pManager) canvas.SetFontSource(pManager);
  canvas.DrawText(rc, text, color, font, style);
}

bool CRenderEngine::DrawImageString(ICanvasUI& canvas, CPaintManagerUI* pManager, const RECT& rcItem,
                                    const RECT& rcPaint, LPCTSTR image, LPCTSTR modify) {
  TDrawInfo info;
  info.Parse(image);
  if (modify && *modify) {
    // What the modifier names replaces the description's own.
    TDrawInfo m;
    m.Parse((CDuiString(_T("file='x' ")) + modify).GetData());
    if (!(m.rcDest == RECT{0, 0, 0, 0})) info.rcDest = m.rcDest;
    if (!(m.rcSource == RECT{0, 0, 0, 0})) info.rcSource = m.rcSource;
    if (!(m.rcCorner == RECT{0, 0, 0, 0})) info.rcCorner = m.rcCorner;
    if (m.uFade != 255) info.uFade = m.uFade;
    if (m.dwMask != 0) info.dwMask = m.dwMask;
  }
  return DrawImageInfo(canvas, pManager, rcItem, rcPaint, info);
}

bool CRenderEngine::DrawImageInfo(ICanvasUI& canvas, CPaintManagerUI* pManager, const RECT& rcItem,
                                  const RECT& rcPaint, const TDrawInfo& info) {
  if (info.sImageName.IsEmpty() || !pManager) return false;
  std::shared_ptr<const TImageInfo> img = pManager->GetImageShared(info.sImageName, nullptr, info.dwMask);
  if (!img) return false;
  RECT dest = rcItem;
  if (!(info.rcDest == RECT{0, 0, 0, 0})) {
    if (info.bDestAlignRight) {
      dest = {rcItem.right - info.rcDest.left, rcItem.top + info.rcDest.top, rcItem.right - info.rcDest.right,
              rcItem.top + info.rcDest.bottom};
    } else {
      dest = {rcItem.left + info.rcDest.left, rcItem.top + info.rcDest.top, rcItem.left + info.rcDest.right,
              rcItem.top + info.rcDest.bottom};
    }
    dest.right = std::min(dest.right, rcItem.right);
    dest.bottom = std::min(dest.bottom, rcItem.bottom);
  }
  ImagePaintUI paint;
  paint.name = info.sImageName;
  paint.image = img;
  paint.dest = dest;
  paint.source = info.rcSource == RECT{0, 0, 0, 0} ? RECT{0, 0, img->nX, img->nY} : info.rcSource;
  paint.corner = info.rcCorner;
  paint.clip = rcPaint.right > rcPaint.left && rcPaint.bottom > rcPaint.top ? rcPaint : rcItem;
  paint.fade = info.uFade;
  paint.mask = info.dwMask;
  paint.hole = info.bHole;
  paint.tiledX = info.bTiledX;
  paint.tiledY = info.bTiledY;
  canvas.DrawImage(paint);
  return true;
}

std::unique_ptr<TImageInfo> CRenderEngine::LoadImage(const std::string& path) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) return nullptr;
  auto info = std::make_unique<TImageInfo>();
  info->nX = w;
  info->nY = h;
  info->pixels.resize(size_t(w) * size_t(h));
  bool alpha = false;
  for (size_t i = 0; i < info->pixels.size(); ++i) {
    const unsigned char* p = data + i * 4;
    info->pixels[i] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    if (p[3] != 255) alpha = true;
  }
  info->bAlpha = alpha;
  stbi_image_free(data);
  return info;
}

}  // namespace DuiLib
