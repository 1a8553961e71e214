#include "GoldenScenes.h"

#include <GL/glew.h>
#include <cairo.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "quira/QzShapeFactory.h"
#include "GlTestContext.h"
#include "quira/QuiraWbCanvas.h"
#include "quira/QzGLShader.h"
#include "quira/QzShapeArrow.h"
#include "quira/QzShapeImg.h"
#include "quira/QuiraImageMgr.h"
#include "qev/testsupport/temp_folder.h"

namespace quira::test {

namespace {

QzShapeInfo rec(std::int32_t type, std::vector<float> pts, QzColor line, std::uint32_t width, std::int32_t fill,
                QzColor fillColor, int seq) {
  QzShapeInfo info;
  info.type = type;
  info.points = std::move(pts);
  info.lineColor = line;
  info.lineWidth = width;
  info.fillType = fill;
  info.fillColor = fillColor;
  info.order = 2;
  char t[32];
  std::snprintf(t, sizeof t, "2026-01-01T00:00:%02d.000Z", seq);
  info.orderTime = t;
  info.visible = true;
  info.mask = kMaskPoints | kMaskStyle | kMaskOrder | kMaskVisible;
  return info;
}

const QzColor kRed{0.9f, 0.1f, 0.1f, 1}, kBlue{0.1f, 0.2f, 0.9f, 1}, kGreen{0.1f, 0.6f, 0.2f, 1},
    kBlack{0, 0, 0, 1}, kYellow{1, 0.8f, 0.1f, 1};

std::vector<float> star(float cx, float cy, float r) {
  std::vector<float> pts;
  for (int i = 0; i < 5; ++i) {
    const double a = -1.5707963 + i * 2.5132741;
    pts.push_back(static_cast<float>(cx + r * std::cos(a)));
    pts.push_back(static_cast<float>(cy + r * std::sin(a)));
  }
  pts.push_back(pts[0]);
  pts.push_back(pts[1]);
  return pts;
}

QzShapeInfo picture(std::int32_t type, std::vector<float> pts, const std::string& url, int seq) {
  QzShapeInfo info = rec(type, std::move(pts), kBlack, 1, 1, kBlack, seq);
  info.image.url = url;
  info.mask = kMaskPoints | kMaskOrder | kMaskVisible | kMaskImage;
  return info;
}

// One image manager per scene with pictures, over a folder of its own, for the process.
QuiraImageMgr* sceneImages(const GoldenScene& scene) {
  if (scene.pictures.empty()) return nullptr;
  static qev::testsupport::TempFolder folder("qev-wb-golden-");
  static std::map<std::string, std::unique_ptr<QuiraImageMgr>> managers;
  auto& mgr = managers[scene.name];
  if (mgr) return mgr.get();
  mgr = std::make_unique<QuiraImageMgr>();
  const auto cache = folder.path() / scene.name;
  std::filesystem::create_directories(cache);
  mgr->setLocalTempPath(cache.c_str());
  for (const GoldenPicture& p : scene.pictures) {
    const std::string path = (cache / (p.url + ".png")).string();
    writePng(path, quadrantPixels(p.width, p.height), p.width, p.height);
    mgr->addImageFromFile(p.url, path);
  }
  return mgr.get();
}

std::vector<float> wave(float y, float amp) {
  std::vector<float> pts;
  for (int i = 0; i <= 12; ++i) {
    pts.push_back(20.f + i * 18.f);
    pts.push_back(y + ((i % 2) ? amp : -amp));
  }
  return pts;
}

}  // namespace

std::vector<std::uint8_t> quadrantPixels(int w, int h) {
  static const std::uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int q = (y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1);
      std::memcpy(&px[(static_cast<std::size_t>(y) * w + x) * 4], colours[q], 4);
    }
  }
  return px;
}

std::vector<GoldenScene> goldenScenes() {
  std::vector<GoldenScene> s;
  auto one = [&](const char* name, QzShapeInfo r) {
    GoldenScene g;
    g.name = name;
    g.records.push_back({{1, 1}, std::move(r)});
    s.push_back(std::move(g));
  };
  one("pen", rec(2, wave(128, 40), kRed, 6, 1, kRed, 1));
  one("line", rec(3, {20, 30, 230, 220}, kBlue, 8, 1, kBlue, 1));
  one("rect_outline", rec(4, {40, 50, 210, 200}, kGreen, 10, 1, kGreen, 1));
  one("rect_filled", rec(4, {40, 50, 210, 200}, kBlack, 4, 2, kYellow, 1));
  one("rect_filled_outlined", rec(4, {40, 50, 210, 200}, kBlue, 6, 3, kYellow, 1));
  one("ellipse_outline", rec(5, {30, 60, 226, 196}, kRed, 5, 1, kRed, 1));
  one("ellipse_filled_outlined", rec(5, {30, 60, 226, 196}, kBlack, 3, 3, kGreen, 1));
  one("arrow", rec(10, {30, 200, 220, 60}, kRed, 6, 1, kRed, 1));
  one("polyline", rec(11, {20, 220, 80, 40, 140, 220, 236, 40}, kBlue, 6, 1, kBlue, 1));
  one("polygon_star", rec(12, star(128, 132, 110), kBlack, 2, 2, kBlue, 1));
  one("arc", rec(13, {20, 200, 128, 40, 236, 200}, kGreen, 6, 1, kGreen, 1));
  one("curve", rec(14, {20, 128, 90, 30, 170, 220, 236, 128}, kRed, 6, 1, kRed, 1));
  GoldenScene scene;
  scene.name = "scene";
  scene.records.push_back({{1, 1}, rec(2, wave(60, 25), kRed, 8, 1, kRed, 1)});
  scene.records.push_back({{1, 2}, rec(4, {30, 110, 150, 230}, kBlack, 4, 3, kYellow, 2)});
  scene.records.push_back({{1, 3}, rec(9, {128, 10, 128, 250}, kGreen, 30, 1, kGreen, 3)});
  scene.records.push_back({{1, 4}, rec(12, star(190, 170, 60), kBlack, 2, 2, kBlue, 4)});
  scene.records.push_back({{1, 5}, rec(10, {20, 245, 240, 150}, kGreen, 6, 1, kGreen, 5)});
  s.push_back(std::move(scene));

  // Pictures: upright from either drag direction; stamps at the picture's size around their
  // second point; laser images at the picture's pixel size, first row at the bottom.
  GoldenScene image;
  image.name = "image";
  image.pictures = {{"four", 4, 2}, {"eight", 8, 8}};
  image.records.push_back({{1, 1}, picture(6, {20, 20, 100, 60}, "four", 1)});
  image.records.push_back({{1, 2}, picture(6, {236, 140, 140, 76}, "four", 2)});
  image.records.push_back({{1, 3}, picture(6, {30, 150, 110, 230}, "eight", 3)});
  s.push_back(std::move(image));
  GoldenScene stamp;
  stamp.name = "stamp";
  stamp.pictures = {{"stamp", 31, 20}, {"tall", 12, 40}};
  stamp.records.push_back({{1, 1}, picture(18, {100, 100, 100, 100}, "stamp", 1)});
  stamp.records.push_back({{1, 2}, picture(18, {0, 0, 200, 60}, "tall", 2)});
  s.push_back(std::move(stamp));
  GoldenScene laser;
  laser.name = "laser";
  laser.pictures = {{"laser", 40, 20}};
  laser.records.push_back({{1, 1}, picture(15, {128, 128}, "laser", 1)});
  laser.records.push_back({{1, 2}, picture(15, {60, 200}, "laser", 2)});
  s.push_back(std::move(laser));
  return s;
}

const GoldenScene* findGoldenScene(const std::string& name) {
  static const std::vector<GoldenScene> all = goldenScenes();
  for (const auto& g : all)
    if (g.name == name) return &g;
  return nullptr;
}

std::vector<std::uint8_t> renderWithCanvas(const GoldenScene& scene, GlTestContext& gl) {
  CQzShapeFactory factory;
  CQuiraWbCanvasImpl canvas("golden", "golden", &factory, nullptr);
  QuiraWbCanvasInitInfo info;
  info.imageMgr = sceneImages(scene);
  canvas.initialize(0, &info, nullptr);
  canvas.setWhiteboardViewSize({static_cast<float>(scene.width), static_cast<float>(scene.height)});
  for (const auto& [id, r] : scene.records) canvas.drawShapeObj(id, 1, r);
  std::unique_ptr<QzGLShader> shader(QzGLShaderManager::getInstance()->createShader());
  glEnable(GL_BLEND);
  canvas.draw(shader.get(), true);
  auto px = gl.readTopDown();
  canvas.releaseGLResources();
  return px;
}

namespace {

void tracePath(cairo_t* cr, const CQzShapeDrawBase& d) {
  QzPoint cur{};
  for (const QzPathCommand& c : d.commands()) {
    switch (c.kind) {
      case QzPathCommand::kMove: cairo_move_to(cr, c.p[0].x, c.p[0].y); cur = c.p[0]; break;
      case QzPathCommand::kLine: cairo_line_to(cr, c.p[0].x, c.p[0].y); cur = c.p[0]; break;
      case QzPathCommand::kQuad: {
        const QzPoint e = c.p[0], q = c.p[1];
        cairo_curve_to(cr, cur.x + 2.0 / 3 * (q.x - cur.x), cur.y + 2.0 / 3 * (q.y - cur.y),
                       e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y), e.x, e.y);
        cur = e;
        break;
      }
      case QzPathCommand::kCubic:
        cairo_curve_to(cr, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y, c.p[0].x, c.p[0].y);
        cur = c.p[0];
        break;
      case QzPathCommand::kClose: cairo_close_path(cr); break;
      default: break;
    }
  }
}

void setColor(cairo_t* cr, const QzColor& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void strokePath(cairo_t* cr, const CQzShapeDrawBase& d, const QzShapeInfo& r, cairo_line_join_t join) {
  tracePath(cr, d);
  setColor(cr, r.lineColor);
  cairo_set_line_width(cr, r.lineWidth == 0 ? 1 : r.lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, join);
  cairo_set_miter_limit(cr, 10);
  cairo_stroke(cr);
}

void fillPath(cairo_t* cr, const CQzShapeDrawBase& d, const QzShapeInfo& r, bool evenOdd) {
  tracePath(cr, d);
  setColor(cr, r.fillColor);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

// The picture stretched over q (bilinear, edges clamped like the GL texture), upside down for a
// laser image.
void paintPicture(cairo_t* cr, const GoldenPicture& pic, const QzRect& q, bool flip) {
  const std::vector<std::uint8_t> px = quadrantPixels(pic.width, pic.height);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pic.width, pic.height);
  cairo_surface_flush(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * pic.width + x) * 4];
      const std::uint32_t v = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      std::memcpy(data + y * stride + x * 4, &v, 4);
    }
  }
  cairo_surface_mark_dirty(img);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(img);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  // User space to picture space.
  cairo_matrix_t m;
  const double sx = pic.width / static_cast<double>(q.right - q.left);
  const double sy = pic.height / static_cast<double>(q.bottom - q.top);
  if (flip) cairo_matrix_init(&m, sx, 0, 0, -sy, -q.left * sx, q.bottom * sy);
  else cairo_matrix_init(&m, sx, 0, 0, sy, -q.left * sx, -q.top * sy);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_save(cr);
  cairo_rectangle(cr, q.left, q.top, q.right - q.left, q.bottom - q.top);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(img);
}

}  // namespace

std::vector<std::uint8_t> renderWithCairo(const GoldenScene& scene) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scene.width, scene.height);
  cairo_t* cr = cairo_create(surface);
  CQzShapeFactory factory;
  QzViewInfo view;
  view.imageMgr = sceneImages(scene);
  for (const auto& [id, r] : scene.records) {
    std::unique_ptr<IQzShapeObj> obj(factory.create(id, "golden", 1, static_cast<std::uint32_t>(r.type)));
    auto* shape = static_cast<CQzShapeBase*>(obj.get());
    shape->setViewInfo(&view);
    shape->setShapeInfo(r);
    const CQzShapeDrawBase& d = *shape->drawer();
    switch (r.type) {
      case 9: {  // clears everything drawn before it
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        tracePath(cr, d);
        cairo_set_line_width(cr, r.lineWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        cairo_stroke(cr);
        cairo_restore(cr);
        break;
      }
      case 4:
      case 5: {
        if (r.fillType == 2 || r.fillType == 3) fillPath(cr, d, r, false);
        if (r.fillType == 1 || r.fillType == 3)
          strokePath(cr, d, r, r.type == 4 ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_BEVEL);
        break;
      }
      case 12: {
        if (shape->isClosed() && r.fillType != 1) fillPath(cr, d, r, true);
        if (r.fillType == 1 || r.fillType == 3 || !shape->isClosed()) strokePath(cr, d, r, CAIRO_LINE_JOIN_MITER);
        break;
      }
      case 10: {
        auto& arrow = const_cast<CQzShapeDrawArrow&>(static_cast<const CQzShapeDrawArrow&>(d));
        strokePath(cr, d, r, CAIRO_LINE_JOIN_BEVEL);
        arrow.buildArrow();
        const auto& p = arrow.positions();
        cairo_move_to(cr, p[0], -p[1]);
        cairo_line_to(cr, p[3], -p[4]);
        cairo_line_to(cr, p[6], -p[7]);
        cairo_close_path(cr);
        setColor(cr, r.lineColor);
        cairo_fill(cr);
        break;
      }
      case 11: strokePath(cr, d, r, CAIRO_LINE_JOIN_MITER); break;
      case 6:
      case 15:
      case 18: {
        const GoldenPicture* pic = nullptr;
        for (const GoldenPicture& p : scene.pictures)
          if (p.url == r.image.url) pic = &p;
        if (!pic) break;
        QzRect q = static_cast<const CQzShapeDrawImg&>(d).quad();
        bool flip = false;
        if (r.type == 15) {
          const QzPoint c = shape->points()[0];
          q = {c.x - pic->width * 0.5f, c.y - pic->height * 0.5f, c.x + pic->width * 0.5f, c.y + pic->height * 0.5f};
          flip = true;
        }
        paintPicture(cr, *pic, q, flip);
        break;
      }
      default: strokePath(cr, d, r, CAIRO_LINE_JOIN_BEVEL); break;
    }
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(scene.width) * scene.height * 4);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, data + y * stride + x * 4, 4);
      const int a = static_cast<int>(v >> 24);
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * scene.width + x) * 4];
      // Unpremultiplied and laid on white, as the canvas blends onto its clear colour.
      const float af = a / 255.f;
      const float ch[3] = {static_cast<float>((v >> 16) & 255), static_cast<float>((v >> 8) & 255),
                           static_cast<float>(v & 255)};
      for (int i = 0; i < 3; ++i) o[i] = static_cast<std::uint8_t>(std::lround(ch[i] + 255.f * (1 - af)));
      o[3] = static_cast<std::uint8_t>(std::lround(255.f * af * af));
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

ImageDiff compareImages(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  ImageDiff d;
  const std::size_t n = std::min(a.size(), b.size()) / 4;
  d.pixels = n;
  for (std::size_t i = 0; i < n; ++i) {
    int m = 0;
    for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])));
    d.maxDiff = std::max(d.maxDiff, m);
    d.over8 += m > 8;
    d.over64 += m > 64;
  }
  if (a.size() != b.size()) d.over64 = d.over8 = d.pixels = std::max(a.size(), b.size()) / 4, d.maxDiff = 255;
  return d;
}

std::pair<ImageDiff, ImageDiff> compareOffEdges(const std::vector<std::uint8_t>& ref,
                                                const std::vector<std::uint8_t>& other, int w, int h) {
  ImageDiff edges, flat;
  auto px = [&](int x, int y) { return &ref[(static_cast<std::size_t>(y) * w + x) * 4]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool edge = false;
      for (int dy = -2; dy <= 2 && !edge; ++dy) {
        for (int dx = -2; dx <= 2 && !edge; ++dx) {
          const int nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
          for (int c = 0; c < 4; ++c) edge |= std::abs(int(px(x, y)[c]) - int(px(nx, ny)[c])) > 8;
        }
      }
      const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
      int m = 0;
      for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(ref[i + c]) - int(other[i + c])));
      ImageDiff& d = edge ? edges : flat;
      ++d.pixels;
      d.maxDiff = std::max(d.maxDiff, m);
      d.over8 += m > 8;
      d.over64 += m > 64;
    }
  }
  return {edges, flat};
}

bool withinGoldenTolerance(const ImageDiff& d) {
  return d.over64 == 0 && static_cast<double>(d.over8) <= 0.005 * static_cast<double>(d.pixels);
}

bool readPng(const std::string& path, std::vector<std::uint8_t>& rgba, int& width, int& height) {
  int n = 0;
  stbi_uc* data = stbi_load(path.c_str(), &width, &height, &n, 4);
  if (!data) return false;
  rgba.assign(data, data + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(data);
  return true;
}

bool writePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height) {
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace quira::test
