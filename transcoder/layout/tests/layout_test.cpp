#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "transc/layout.h"

using namespace OrvoUtil;

namespace {

std::string single(const std::string& members) {
  return "{\"type\": 0, " + members + "}";
}
const std::string kCanvas = "\"canvas\": {\"width\": 1280, \"height\": 720, \"color\": \"#000000\"}";

std::shared_ptr<Layout> parsed(const std::string& text, int32_t* code = nullptr) {
  std::shared_ptr<LayoutManager> manager;
  const int32_t err = createLayoutManager(text, manager);
  if (code) *code = err;
  return err == 0 ? manager->getLayout(0) : nullptr;
}

std::string customCells(const std::string& cells, const std::string& extra = "") {
  return "{\"mode\": 3, \"scale\": 0, " + kCanvas + extra + ", \"customModeCells\": [" + cells + "]}";
}

}  // namespace

TEST(LayoutParser, ErrorCodesInStepOrder) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"{\"mode\": 0, \"scale\": 0}", 300001},
      {"{\"mode\": 0, \"scale\": 0, \"canvas\": 5}", 300001},
      {"{\"mode\": 0, \"scale\": 0, \"canvas\": {\"height\": 1, \"color\": \"#000000\"}}", 300002},
      {"{\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": \"1\", \"height\": 1, \"color\": \"#000000\"}}", 300002},
      {"{\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 1, \"color\": \"#000000\"}}", 300003},
      {"{\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 1, \"height\": 1}}", 300004},
      {"{\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 1, \"height\": 1, \"color\": 0}}", 300004},
      {"{\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 1, \"height\": 1, \"color\": \"#fff\"}}", 300005},
      {"{\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 1, \"height\": 1, \"color\": \"#zzzzzz\"}}", 300005},
      {"{\"mode\": 0, " + kCanvas + "}", 300006},
      {"{\"mode\": 0, \"scale\": 3, " + kCanvas + "}", 300007},
      {"{\"scale\": 0, " + kCanvas + "}", 300008},
      {"{\"mode\": \"0\", \"scale\": 0, " + kCanvas + "}", 300008},
      {"{\"mode\": 4, \"scale\": 0, " + kCanvas + "}", 300009},
      {"{\"mode\": -1, \"scale\": 0, " + kCanvas + "}", 300009},
      {"{\"mode\": 4}", 300009},  // mode is read before scale and canvas
      {customCells("{\"sequence\": 0, \"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}"), 300010},
      {customCells("{\"userId\": \"abc\", \"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}"), 300011},
      {customCells("{\"userId\": \"99999999999999999999999\", \"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}"), 300011},
      {customCells("{\"sequence\": 1, \"y\": 0, \"width\": 1, \"height\": 1}"), 300012},
      {customCells("{\"sequence\": 1, \"x\": 0, \"width\": 1, \"height\": 1}"), 300013},
      {customCells("{\"sequence\": 1, \"x\": 0, \"y\": 0, \"height\": 1}"), 300014},
      {customCells("{\"sequence\": 1, \"x\": 0, \"y\": 0, \"width\": 1}"), 300015},
      {"{\"mode\": 3, \"scale\": 0, " + kCanvas + "}", 300016},
      {customCells(""), 300016},
      {customCells("5"), 300017},
      {customCells("{\"zOrder\": 1, \"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}"), 300018},
      {customCells("{\"userId\": 42, \"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}"), 300018},
      {customCells("{\"sequence\": 1, \"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1}", ", \"position\": 2"), 300020},
      {"{\"mode\": 0, ", 300021},
      {"{\"mode\": 0 /* no comments */, \"scale\": 0, " + kCanvas + "}", 300021},
      {"{\"mode\": 2, \"scale\": 0, \"align\": \"0\", " + kCanvas + "}", 300022},
      {customCells("{\"sequence\": 1, \"x\": 0, \"y\": 0, \"width\": 1, \"height\": 1, \"streamType\": 4}"), 300024},
      {customCells("{\"sequence\": 1, \"x\": 0.5, \"y\": 0, \"width\": 0.5, \"height\": 1}", ", \"position\": 1"), 300025},
      {customCells("{\"sequence\": 1, \"x\": 0.5, \"y\": 0, \"width\": 0.6, \"height\": 1}"), 300025},
      {"{\"type\": 2}", 300026},
      {"{\"type\": 1}", 300027},
      {"{\"type\": 1, \"layoutsByStream\": []}", 300027},
      {"{\"type\": 1, \"layoutsByStream\": [{\"mode\": 0}]}", 300029},
      {"{\"type\": 1, \"layoutsByStream\": [{\"streamNumber\": 1, \"mode\": 0}]}", 300006},
  };
  for (const auto& [text, code] : cases) {
    std::shared_ptr<LayoutManager> manager = createDefaultLayoutManager();
    const auto before = manager;
    EXPECT_EQ(createLayoutManager(text, manager), code) << text;
    EXPECT_EQ(manager, before) << "a failed parse keeps the caller's manager: " << text;
  }
}

TEST(LayoutParser, FieldsOfAcceptedTexts) {
  struct Row {
    std::string text;
    uint32_t width, height;
    uint16_t r, g, b;
    int32_t mode, align;
  };
  const std::vector<Row> rows = {
      // The transcoder's own text.
      {"{\"type\": 0, \"mode\": 2, \"scale\": 0, \"canvas\": {\"width\": 1280, \"height\": 720, \"color\": \"#000000\"}}",
       1280, 720, 0, 0, 0, 2, 0},
      {single("\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 2560, \"height\": 1440, \"color\": \"#FF8000\"}"),
       1920, 1080, 255, 128, 0, 0, 0},
      {single("\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 1920, \"height\": 1080, \"color\": \"x00ff00\"}"),
       1920, 1080, 0, 255, 0, 0, 0},
      {single("\"mode\": 1, \"scale\": 1, \"canvas\": {\"width\": 4000, \"height\": 500, \"color\": \"#0000ff\"}"),
       4000, 500, 0, 0, 255, 1, 0},
      // Areas that wrap 32 bits, and sides past them, are too large as well.
      {single("\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 65536, \"height\": 65536, \"color\": \"#000000\"}"),
       1920, 1080, 0, 0, 0, 0, 0},
      {single("\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 65537, \"height\": 65536, \"color\": \"#000000\"}"),
       1920, 1080, 0, 0, 0, 0, 0},
      {single("\"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": 4294967297, \"height\": 1, \"color\": \"#000000\"}"),
       1920, 1080, 0, 0, 0, 0, 0},
      // Type as text counts as absent; fractions are dropped.
      {"{\"type\": \"1\", \"mode\": 2.7, \"scale\": 0, \"align\": 3.2, " + kCanvas + "}", 1280, 720, 0, 0, 0, 2, 3},
  };
  for (const Row& row : rows) {
    int32_t code = -1;
    auto layout = parsed(row.text, &code);
    ASSERT_TRUE(layout) << row.text << " code " << code;
    EXPECT_EQ(layout->canvasWidth, row.width) << row.text;
    EXPECT_EQ(layout->canvasHeight, row.height) << row.text;
    EXPECT_EQ(layout->color.r, row.r) << row.text;
    EXPECT_EQ(layout->color.g, row.g) << row.text;
    EXPECT_EQ(layout->color.b, row.b) << row.text;
    EXPECT_EQ(layout->mode, row.mode) << row.text;
    EXPECT_EQ(layout->align, row.align) << row.text;
    EXPECT_TRUE(layout->cells.empty()) << row.text;
  }
}

TEST(LayoutParser, CustomCellsAreFiledAndOrderedByZ) {
  std::shared_ptr<LayoutManager> manager;
  const std::string text = customCells(
      "{\"sequence\": 1, \"x\": 0.5, \"y\": 0, \"width\": 0.5, \"height\": 1, \"zOrder\": 3},"
      "{\"userId\": \"18446744073709551615\", \"x\": 0, \"y\": 0, \"width\": 0.5, \"height\": 0.5, \"zOrder\": 1},"
      "{\"whiteboardId\": \"b\", \"userId\": \"7\", \"x\": 0, \"y\": 0.5, \"width\": 0.25, \"height\": 0.5, \"zOrder\": 2},"
      "{\"whiteboardId\": \"b\", \"x\": 0, \"y\": 0, \"width\": 0.1, \"height\": 0.1, \"streamType\": 3}");
  ASSERT_EQ(createLayoutManager(text, manager), 0);
  ASSERT_TRUE(manager->isCustom());
  auto layout = manager->getLayout(0);
  ASSERT_EQ(layout->cells.size(), 4u);
  const LayoutCell& first = layout->cells.at(0);
  EXPECT_EQ(std::make_tuple(first.x, first.y, first.width, first.height), std::make_tuple(640, 0, 640, 720));
  EXPECT_EQ(layout->sequenceCells.count(1), 1u);
  EXPECT_EQ(layout->userCells.at(18446744073709551615ull).size(), 1u);
  ASSERT_EQ(layout->whiteboardCells.count("b"), 1u);
  EXPECT_EQ(layout->whiteboardCells.at("b").index, 3);  // the later cell replaces the earlier
  std::vector<int32_t> zOrder;
  for (const LayoutCell& cell : manager->getCustomCells()) zOrder.push_back(cell.zOrder);
  EXPECT_EQ(zOrder, (std::vector<int32_t>{0, 1, 2, 3}));
  manager->setStreamCount(9);  // custom cells come from the description only
  EXPECT_EQ(manager->getLayout(0)->cells.size(), 4u);
}

TEST(LayoutParser, LayoutsByStreamPickTheNextLargerNumber) {
  auto entry = [](int number, int width) {
    return "{\"streamNumber\": " + std::to_string(number) + ", \"mode\": 0, \"scale\": 0, \"canvas\": {\"width\": " +
           std::to_string(width) + ", \"height\": 100, \"color\": \"#000000\"}}";
  };
  std::shared_ptr<LayoutManager> manager;
  const std::string text = "{\"type\": 1, \"layoutsByStream\": [" + entry(4, 400) + ", {\"mode\": 9}, " + entry(2, 200) +
                           ", " + entry(2, 999) + ", " + entry(3, 300) + "]}";
  ASSERT_EQ(createLayoutManager(text, manager), 0);
  ASSERT_TRUE(manager->isMulti());
  LayoutTile tile;
  EXPECT_FALSE(manager->getTile(0, 10, 10, tile));
  const std::vector<std::pair<int32_t, uint32_t>> picks = {{1, 200}, {2, 200}, {3, 300}, {4, 400}, {9, 400}};
  for (const auto& [count, width] : picks) {
    EXPECT_EQ(manager->getSubLayoutManager(count)->getLayout(0)->canvasWidth, width) << count;
  }
  EXPECT_EQ(manager->getLayout(0)->canvasWidth, 200u);
  EXPECT_EQ(manager->getLayout(1)->canvasWidth, 400u);
  EXPECT_EQ(manager->getLayout(2)->canvasWidth, 400u);
  EXPECT_EQ(manager->getLayout(3), nullptr);
}

TEST(LayoutTileTest, FitFillStretchAndRefusals) {
  struct Row {
    int scale;
    int32_t sw, sh;
    bool ok;
    int32_t scaledW, scaledH;
    bool needScale, needCrop;
    int32_t cropW, cropH;
    int32_t x, y, w, h;
  };
  const std::vector<Row> rows = {
      {0, 1280, 1024, true, 450, 360, true, false, 450, 360, 95, 0, 450, 360},
      {0, 640, 360, true, 640, 360, false, false, 640, 360, 0, 0, 640, 360},
      {0, 1280, 360, true, 640, 180, true, false, 640, 180, 0, 90, 640, 180},
      {1, 1280, 1024, true, 640, 512, true, true, 640, 360, 0, 0, 640, 360},
      {2, 1280, 1024, true, 640, 360, true, false, 640, 360, 0, 0, 640, 360},
      {0, 0, 360, false, 0, 0, false, false, 0, 0, 0, 0, 0, 0},
      {1, 640, 0, false, 0, 0, false, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    std::shared_ptr<LayoutManager> manager;
    ASSERT_EQ(createLayoutManager("{\"mode\": 0, \"scale\": " + std::to_string(row.scale) +
                                      ", \"canvas\": {\"width\": 640, \"height\": 360, \"color\": \"#000000\"}}",
                                  manager),
              0);
    manager->setStreamCount(1);
    LayoutTile tile;
    tile.scaledWidth = -7;
    ASSERT_EQ(manager->getTile(0, row.sw, row.sh, tile), row.ok) << row.scale << " " << row.sw << "x" << row.sh;
    if (!row.ok) {
      EXPECT_EQ(tile.scaledWidth, -7);
      continue;
    }
    EXPECT_EQ(tile.scaledWidth, row.scaledW);
    EXPECT_EQ(tile.scaledHeight, row.scaledH);
    EXPECT_EQ(tile.needScale, row.needScale);
    EXPECT_EQ(tile.needCrop, row.needCrop);
    EXPECT_EQ(tile.cropWidth, row.cropW);
    EXPECT_EQ(tile.cropHeight, row.cropH);
    EXPECT_EQ(std::make_tuple(tile.cell.x, tile.cell.y, tile.cell.width, tile.cell.height),
              std::make_tuple(row.x, row.y, row.w, row.h));
    LayoutTile beyond;
    EXPECT_FALSE(manager->getTile(1, row.sw, row.sh, beyond));
  }
}

namespace {

using Box = std::tuple<int32_t, int32_t, int32_t, int32_t>;

std::vector<Box> cellsOf(int mode, uint32_t w, uint32_t h, int32_t count, int align = 0) {
  std::shared_ptr<LayoutManager> manager;
  const std::string text = "{\"mode\": " + std::to_string(mode) + ", \"scale\": 0, \"align\": " + std::to_string(align) +
                           ", \"canvas\": {\"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) +
                           ", \"color\": \"#000000\"}}";
  EXPECT_EQ(createLayoutManager(text, manager), 0);
  manager->setStreamCount(count);
  manager->setStreamCount(count);  // the same count twice gives the same cells
  std::vector<Box> out;
  int32_t key = 0;
  for (const auto& [index, cell] : manager->getLayout(0)->cells) {
    EXPECT_EQ(index, key++);
    EXPECT_EQ(cell.index, index);
    out.emplace_back(cell.x, cell.y, cell.width, cell.height);
  }
  return out;
}

}  // namespace

TEST(LayoutManagers, GalleryCells) {
  EXPECT_EQ(cellsOf(0, 1280, 720, 2), (std::vector<Box>{{0, 0, 640, 720}, {640, 0, 640, 720}}));
  EXPECT_EQ(cellsOf(0, 720, 1280, 2), (std::vector<Box>{{0, 0, 720, 640}, {0, 640, 720, 640}}));
  EXPECT_EQ(cellsOf(0, 1280, 720, 3),
            (std::vector<Box>{{0, 0, 640, 360}, {640, 0, 640, 360}, {0, 360, 640, 360}, {640, 360, 640, 360}}));
  const auto five = cellsOf(0, 1000, 600, 5);
  ASSERT_EQ(five.size(), 9u);
  EXPECT_EQ(five[0], Box(0, 0, 333, 200));
  EXPECT_EQ(five[2], Box(666, 0, 334, 200));
  EXPECT_EQ(five[8], Box(666, 400, 334, 200));
  EXPECT_EQ(cellsOf(0, 720, 1280, 12).size(), 9u);
  const auto twenty = cellsOf(0, 1280, 720, 20);
  ASSERT_EQ(twenty.size(), 16u);
  EXPECT_EQ(twenty[15], Box(960, 540, 320, 180));
  EXPECT_EQ(cellsOf(0, 1280, 720, 1), (std::vector<Box>{{0, 0, 1280, 720}}));
  EXPECT_TRUE(cellsOf(0, 1280, 720, 0).empty());
}

TEST(LayoutManagers, FloatCells) {
  const auto landscape = cellsOf(1, 1280, 720, 3);
  ASSERT_EQ(landscape.size(), 5u);
  EXPECT_EQ(landscape[0], Box(0, 0, 1280, 720));
  EXPECT_EQ((std::vector<Box>(landscape.begin() + 1, landscape.end())),
            (std::vector<Box>{{20, 543, 300, 169}, {335, 543, 300, 169}, {650, 543, 300, 169}, {965, 543, 300, 169}}));
  EXPECT_EQ(cellsOf(1, 1280, 720, 1).size(), 1u);
  EXPECT_EQ(cellsOf(1, 1280, 720, 6).size(), 9u);
  EXPECT_EQ(cellsOf(1, 1280, 720, 17).size(), 17u);
  EXPECT_EQ(cellsOf(1, 720, 1280, 2), (std::vector<Box>{{0, 0, 720, 1280}, {480, 853, 239, 426}}));
  const auto portrait3 = cellsOf(1, 720, 1280, 3);
  EXPECT_EQ((std::vector<Box>(portrait3.begin() + 1, portrait3.end())),
            (std::vector<Box>{{490, 50, 204, 363}, {490, 460, 204, 363}, {490, 870, 204, 363}}));
  const auto portrait1 = cellsOf(1, 720, 1280, 1);
  ASSERT_EQ(portrait1.size(), 9u);
  EXPECT_EQ(portrait1[8], Box(540, 960, 180, 320));
}

TEST(LayoutManagers, InparallelCells) {
  EXPECT_EQ(cellsOf(2, 1280, 720, 3, 0),
            (std::vector<Box>{{0, 0, 1024, 720}, {1024, 0, 256, 180}, {1024, 180, 256, 180}}));
  EXPECT_EQ(cellsOf(2, 1280, 720, 4, 3),
            (std::vector<Box>{{0, 0, 1280, 630}, {367, 630, 182, 90}, {549, 630, 182, 90}, {731, 630, 182, 90}}));
  const auto top = cellsOf(2, 1280, 720, 10, 2);
  ASSERT_EQ(top.size(), 8u);
  EXPECT_EQ(top[0], Box(0, 90, 1280, 630));
  EXPECT_EQ(top[7], Box(1092, 0, 188, 90));
  EXPECT_EQ(cellsOf(2, 1280, 720, 3, 5), (std::vector<Box>{{0, 0, 0, 0}}));
  EXPECT_EQ(cellsOf(2, 1280, 720, 1, 5), (std::vector<Box>{{0, 0, 1280, 720}}));
  const auto left = cellsOf(2, 1280, 720, 11, 1);  // ten small cells: two strip columns of eight rows
  ASSERT_EQ(left.size(), 11u);
  EXPECT_EQ(left[0], Box(256, 0, 1024, 720));
  EXPECT_EQ(left[9], Box(128, 0, 128, 90));
}
