#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quira/QuiraWireNames.h"
#include "quira/QzBase64.h"

namespace quira {
namespace {

TEST(WireNames, ShapeTypes) {
  struct Row {
    std::int32_t type;
    const char* word;
  };
  for (const Row& r : {Row{2, "pen"}, Row{3, "line"}, Row{4, "rect"}, Row{5, "ellipse"}, Row{6, "image"},
                       Row{7, "text"}, Row{9, "eraser"}, Row{10, "arrow"}, Row{11, "polyline"}, Row{12, "polygon"},
                       Row{13, "arc"}, Row{14, "curve"}, Row{16, "video"}, Row{17, "audio"}, Row{18, "stamp"}}) {
    EXPECT_EQ(shapeTypeToString(r.type), r.word);
    EXPECT_EQ(stringToShapeType(r.word), r.type);
  }
  for (std::int32_t t : {0, 1, 8, 15, 19, -1}) EXPECT_EQ(shapeTypeToString(t), "unknown") << t;
  for (const char* w : {"unknown", "Pen", "", "pen "}) EXPECT_EQ(stringToShapeType(w), 1) << w;
}

TEST(WireNames, SmallTablesAndFallbacks) {
  EXPECT_EQ(stringToOrderType("bg"), 0);
  EXPECT_EQ(stringToOrderType("top"), 2);
  EXPECT_EQ(orderTypeToString(3), "front");
  EXPECT_EQ(orderTypeToString(4), "");
  EXPECT_EQ(stringToFillType("color_border"), 3);
  EXPECT_EQ(stringToFillType("Color"), 1);
  EXPECT_EQ(stringToFillType("colour"), 1);
  EXPECT_EQ(fillTypeToString(0), "");
  EXPECT_EQ(stringToFontStyle("bold_italic"), 0x3000);
  EXPECT_EQ(stringToFontStyle("heavy"), 0);
  EXPECT_EQ(fontStyleToString(0x4000), "");
  EXPECT_EQ(fontStyleToString(0x1001), "");
  EXPECT_EQ(stringToDrawType("Draw"), 1);
  EXPECT_EQ(stringToDrawType("draw "), 1);
  EXPECT_EQ(stringToDrawType(""), 1);
  EXPECT_EQ(stringToDrawType("erase"), 2);
  EXPECT_EQ(drawTypeToString(5), "");
  EXPECT_EQ(stringToNotifyEvent("revoketoken"), 2);
  EXPECT_EQ(stringToNotifyEvent("other"), 0);
}

TEST(WireNames, PageActionsSixAndSevenWriteSelpage) {
  EXPECT_EQ(ctrlActionToString(6), "selpage");
  EXPECT_EQ(ctrlActionToString(7), "selpage");
  EXPECT_EQ(stringToCtrlAction("selpage"), 5);
  EXPECT_EQ(ctrlActionToString(0), "");
  EXPECT_EQ(stringToCtrlAction(""), 0);
  EXPECT_EQ(ctrlActionToString(0x30003), "addpage");  // only the low 16 bits name the action
}

TEST(WireNames, ColourVectorsAndClamping) {
  const QzColor c = uint32ToColor(0xFF000080u);
  EXPECT_FLOAT_EQ(c.r, 1.f);
  EXPECT_FLOAT_EQ(c.g, 0.f);
  EXPECT_FLOAT_EQ(c.a, 128.f / 255.f);
  EXPECT_EQ(colorToUint32(c), 0xFF000080u);
  EXPECT_EQ(colorToUint32({1.f, 0.5f, 0.f, 1.f}), 0xFF7F00FFu);
  EXPECT_EQ(colorToUint32({1.f, 0.f, 0.f, 1.f}), 4278190335u);
  EXPECT_EQ(colorToUint32({0.5f, 0.5f, 0.5f, 1.f}), 2139062271u);
  // Out of range: each channel is held to its own byte.
  EXPECT_EQ(colorToUint32({1.5f, 0.f, -0.5f, 1.f}), 0xFF0000FFu);
  EXPECT_EQ(colorToUint32({0.f, 2.f, 0.f, 0.f}), 0x00FF0000u);
  EXPECT_EQ(colorToUint32({std::numeric_limits<float>::quiet_NaN(), 0.f, 0.f, 1.f}), 0x000000FFu);
  for (std::uint32_t v : {0u, 0xFFFFFFFFu, 0x01020304u, 0x80808080u}) EXPECT_EQ(colorToUint32(uint32ToColor(v)), v);
}

TEST(WireNames, CursorKindOfTool) {
  EXPECT_EQ(shapeTypeToDrawType(2), 0);
  EXPECT_EQ(shapeTypeToDrawType(18), 4);
  EXPECT_EQ(shapeTypeToDrawType(7), 3);
  EXPECT_EQ(shapeTypeToDrawType(9), 2);
  EXPECT_EQ(shapeTypeToDrawType(6), 1);
}

TEST(WireNames, ShareAnnotationId) {
  std::uint64_t id = 99;
  EXPECT_TRUE(parseShareAnnotationId("orvo-annotation-share-42", id));
  EXPECT_EQ(id, 42u);
  EXPECT_TRUE(parseShareAnnotationId("orvo-annotation-share-12ab", id));
  EXPECT_EQ(id, 12u);
  id = 7;
  EXPECT_FALSE(parseShareAnnotationId("orvo-annotation-share-", id));
  EXPECT_FALSE(parseShareAnnotationId("orvo-annotation-share-x1", id));
  EXPECT_FALSE(parseShareAnnotationId("orvo-annotation-share-99999999999999999999", id));
  EXPECT_FALSE(parseShareAnnotationId("orvo-Annotation-share-1", id));
  EXPECT_FALSE(parseShareAnnotationId("orvo-annotation-1", id));
  EXPECT_EQ(id, 7u);
}

TEST(Base64, EncodeDecodeTable) {
  struct Row {
    const char* plain;
    const char* coded;
  };
  for (const Row& r : {Row{"", ""}, Row{"f", "Zg=="}, Row{"fo", "Zm8="}, Row{"foo", "Zm9v"}, Row{"foob", "Zm9vYg=="},
                       Row{"fooba", "Zm9vYmE="}, Row{"foobar", "Zm9vYmFy"}}) {
    std::string text;
    const std::string plain = r.plain;
    EXPECT_EQ(Base64Encode(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), text),
              std::string(r.coded).size());
    EXPECT_EQ(text, r.coded);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(Base64Decode(text, text.size(), bytes), plain.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain);
  }
}

TEST(Base64, LenientDecoding) {
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(Base64Decode("Zm8", 3, bytes), 2u);  // padding missing
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "fo");
  EXPECT_EQ(Base64Decode("====", 4, bytes), 0u);
  EXPECT_EQ(Base64Decode("Zm9vY", 5, bytes), 3u);  // a single trailing character is ignored
  EXPECT_EQ(Base64Decode("Zm\n9v", 5, bytes), 3u);  // a line break counts as a character
  EXPECT_EQ(Base64Decode("Zm9v", 100, bytes), 3u);  // never reads past the text
}

}  // namespace
}  // namespace quira
