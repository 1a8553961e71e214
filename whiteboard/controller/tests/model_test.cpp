#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quira/QuiraVisionCtx.h"
#include "quira/QuiraWbFile.h"

namespace quira {
namespace {

QuiraWbFilePtr threePages(QuiraWbFileManager& m) {
  auto f = m.addDocFile("d", "n", "k", 1);
  f->setPages({"a", "b", "c"}, "a");
  return f;
}

TEST(QuiraWbFileModel, NewAndRepeatedDocument) {
  QuiraWbFileManager m;
  auto f = m.addDocFile("d", "first", "key", 9);
  EXPECT_EQ(f->pageIds, std::vector<std::string>{""});
  EXPECT_EQ(f->curPageId, "");
  EXPECT_EQ(f->curPageNo, 1u);
  EXPECT_EQ(f->pageCount, 1u);
  EXPECT_EQ(f->ver, 0u);
  auto again = m.addDocFile("d", "second", "other", 3);
  EXPECT_EQ(again, f);
  EXPECT_EQ(again->name, "first");
  EXPECT_EQ(again->creator, 9u);
  EXPECT_EQ(m.count(), 1u);
  EXPECT_EQ(m.clearDocFile("nope"), -4);
  EXPECT_EQ(m.getDocFileId(0), "d");
  EXPECT_EQ(m.getDocFileId(1), "");
  EXPECT_EQ(m.clearDocFile("d"), 0);
  EXPECT_EQ(m.count(), 0u);
}

TEST(QuiraWbFileModel, DeleteByPosition) {
  struct Row {
    const char* del;
    bool preferNext;
    const char* cur;
    std::uint32_t no;
    std::uint32_t verRise;
  };
  for (const Row& r : {Row{"a", false, "b", 1, 1}, Row{"b", false, "a", 1, 1}, Row{"b", true, "c", 2, 2},
                       Row{"c", false, "b", 2, 1}, Row{"c", true, "b", 2, 1}}) {
    QuiraWbFileManager m;
    auto f = threePages(m);
    const auto ver = f->ver;
    ASSERT_EQ(f->delPage(r.del, r.preferNext), 0) << r.del;
    EXPECT_EQ(f->curPageId, r.cur) << r.del << r.preferNext;
    EXPECT_EQ(f->curPageNo, r.no) << r.del << r.preferNext;
    EXPECT_EQ(f->pageCount, 2u);
    EXPECT_EQ(f->ver - ver, r.verRise) << r.del << r.preferNext;
  }
  QuiraWbFileManager m;
  auto f = threePages(m);
  EXPECT_EQ(f->delPage("zz", false), -2);
  EXPECT_EQ(f->pageCount, 3u);
  auto one = m.addDocFile("one", "", "", 0);
  one->setPages({"x"}, "x");
  ASSERT_EQ(one->delPage("x", false), 0);
  EXPECT_TRUE(one->pageIds.empty());
  EXPECT_EQ(one->curPageId, "");
  EXPECT_EQ(one->curPageNo, 1u);
  EXPECT_EQ(one->pageCount, 0u);
}

TEST(QuiraWbFileModel, PagesListAndNumbers) {
  QuiraWbFileManager m;
  auto f = threePages(m);
  EXPECT_EQ(f->pageNoOf("b"), 2u);
  EXPECT_EQ(f->pageNoOf("zz"), 4u);
  f->setPages({"q"}, "nothere");  // a shorter list replaces the whole list
  EXPECT_EQ(f->pageIds, std::vector<std::string>{"q"});
  EXPECT_EQ(f->pageCount, 1u);
  EXPECT_EQ(f->curPageId, "a");  // no id matched: current page kept
  f->setPages({}, "");
  EXPECT_EQ(f->pageNoOf("x"), 1u);
  f->setPages({"a", "b"}, "b");
  EXPECT_EQ(f->curPageNo, 2u);
  f->insertPage(0, "z", true);
  EXPECT_EQ(f->pageIds, (std::vector<std::string>{"z", "a", "b"}));
  EXPECT_EQ(f->curPageNo, 1u);
  EXPECT_EQ(f->selectPage("b"), 0);
  EXPECT_EQ(f->curPageNo, 3u);
  EXPECT_EQ(f->selectPage("nope"), -2);
}

TEST(QuiraWbFileModel, PageListText) {
  EXPECT_TRUE(QuiraWbFileManager::parsePageList("").empty());
  const auto ids = QuiraWbFileManager::parsePageList("12 3 45 6");
  EXPECT_EQ(ids, (std::vector<std::string>{"12 3", "45 6"}));
  QuiraWbFile f;
  f.pageIds = ids;
  EXPECT_EQ(f.joinPageIds(), "12 3 45 6 ");
  EXPECT_EQ(QuiraWbFileManager::parsePageList(f.joinPageIds()), ids);
  EXPECT_EQ(QuiraWbFileManager::parsePageList("007 00065536 x 1"), std::vector<std::string>{"7 65536"});
}

TEST(QuiraWbFileModel, UpdateViewInfoTable) {
  struct Row {
    std::int32_t mode, kind;
    bool zoom;
    float scale, ox, oy, maxScale;
  };
  for (const Row& r : {Row{0, 0, true, 0.625f, 0.f, -120.f, 5.f}, Row{2, 0, true, 600.f / 720.f, 160.f, 0.f, 5.f},
                       Row{0, 5, true, 0.625f, 0.f, -120.f, 0.625f}, Row{0, 0, false, 0.625f, 0.f, -120.f, 0.625f}}) {
    QuiraWbFile f;
    f.kind = r.kind;
    f.initViewInfo({1280.f, 720.f}, true, false);
    f.updateViewInfo({800.f, 600.f}, r.mode, r.zoom);
    EXPECT_FLOAT_EQ(f.scale, r.scale) << r.mode << "/" << r.kind;
    EXPECT_FLOAT_EQ(f.offset.x, r.ox);
    EXPECT_FLOAT_EQ(f.offset.y, r.oy);
    EXPECT_FLOAT_EQ(f.minScale, r.scale);
    EXPECT_FLOAT_EQ(f.maxScale, r.maxScale);
  }
  QuiraWbFile video;
  video.kind = 2;
  video.initViewInfo({1280.f, 720.f}, true, false);
  video.updateViewInfo({800.f, 600.f}, 0, true);
  EXPECT_FLOAT_EQ(video.scale, 1.f);
  QuiraWbFile pdf;
  pdf.kind = 3;
  pdf.initViewInfo({1280.f, 720.f}, true, true);
  pdf.updateViewInfo({800.f, 600.f}, 0, true);  // page size still 0
  EXPECT_FLOAT_EQ(pdf.scale, 1.f);
}

TEST(QuiraVisionCtxGeometry, ConversionsAndFlip) {
  QuiraVisionCtx v;
  QzPoint p{100.f, 50.f};
  v.screenToDoc(p);
  EXPECT_EQ(p, (QzPoint{100.f, 50.f}));
  v.hFlip = true;
  v.docSize = {1000.f, 500.f};
  v.screenToDoc(p);
  EXPECT_EQ(p, (QzPoint{900.f, 50.f}));
  v.docToScreen(p);
  EXPECT_EQ(p, (QzPoint{100.f, 50.f}));
}

TEST(QuiraVisionCtxGeometry, FromVisionTable) {
  QuiraVisionCtx v;
  v.viewSize = {800.f, 400.f};
  float s = -1.f;
  QzPoint o{-1.f, -1.f};
  ASSERT_TRUE(v.fromVision({100.f, 50.f, 400.f, 300.f}, s, o));
  EXPECT_FLOAT_EQ(s, 4.f / 3.f);
  EXPECT_FLOAT_EQ(o.x, 0.f);
  EXPECT_FLOAT_EQ(o.y, 50.f);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (QuiraVisionRect bad : {QuiraVisionRect{0, 0, 0, 10}, QuiraVisionRect{0, 0, 10, -1},
                              QuiraVisionRect{0, 0, inf, 10}, QuiraVisionRect{0, 0, 10, nan},
                              QuiraVisionRect{0, 0, static_cast<float>(1e300), 10}}) {
    s = -1.f;
    o = {-1.f, -1.f};
    EXPECT_FALSE(v.fromVision(bad, s, o));
    EXPECT_EQ(s, -1.f);
    EXPECT_EQ(o, (QzPoint{-1.f, -1.f}));
  }
}

TEST(QuiraVisionCtxGeometry, ClampZoomAndToggle) {
  QuiraVisionCtx v;
  v.clampEnabled = true;
  v.docSize = {1280.f, 720.f};
  v.viewSize = {800.f, 600.f};
  v.scale = 0.625f;
  EXPECT_EQ(v.clampOffset({300.f, 300.f}), (QzPoint{0.f, -120.f}));
  v.vCenter = false;
  EXPECT_EQ(v.clampOffset({300.f, 300.f}), (QzPoint{0.f, 0.f}));

  QuiraVisionCtx z;
  z.zoomBy(2.f, {0.f, 0.f});
  EXPECT_FLOAT_EQ(z.scale, 2.f);
  EXPECT_EQ(z.offset, (QzPoint{0.f, 0.f}));
  z.zoomBy(10.f, {0.f, 0.f});
  EXPECT_FLOAT_EQ(z.scale, 5.f);

  QuiraVisionCtx t;
  t.homeScale = t.scale = 0.4f;
  t.minScale = 0.1f;
  t.toggleZoomAt({0.f, 0.f});
  EXPECT_FLOAT_EQ(t.scale, 1.f);  // not 0.8
  t.toggleZoomAt({0.f, 0.f});
  EXPECT_FLOAT_EQ(t.scale, 0.4f);
  EXPECT_EQ(t.offset, t.homeOffset);

  QuiraVisionCtx p;
  p.scale = 2.f;
  p.panBy(10, 0);
  EXPECT_FLOAT_EQ(p.offset.x, 5.f);
}

TEST(QuiraVisionCtxGeometry, ImageFitAndRect) {
  struct Row {
    float iw, ih, scale, minScale;
  };
  for (const Row& r : {Row{4000, 3000, 0.2f, 0.1f}, Row{16000, 12000, 0.05f, 0.05f}, Row{100, 100, 5.f, 0.1f}}) {
    QuiraVisionCtx v;
    v.viewSize = {800.f, 600.f};
    float s = 0.f;
    QzPoint o;
    ASSERT_TRUE(v.computeImageFit(r.iw, r.ih, false, s, o));
    EXPECT_FLOAT_EQ(s, r.scale) << r.iw;
    EXPECT_FLOAT_EQ(v.minScale, r.minScale) << r.iw;
  }
  QuiraVisionCtx v;
  v.viewSize = {800.f, 600.f};
  float s = 9.f;
  QzPoint o;
  EXPECT_FALSE(v.computeImageFit(0.f, 0.f, false, s, o));
  EXPECT_EQ(s, 9.f);
  v.bgFitMode = 7;
  EXPECT_FALSE(v.computeImageFit(10.f, 10.f, false, s, o));
  EXPECT_EQ(v.computeImageRect(400, 300, true, {}, 1.f, false), (QzRect{200.f, 150.f, 600.f, 450.f}));
}

}  // namespace
}  // namespace quira
