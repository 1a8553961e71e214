// The shape factory: every type number of the protocol and the class it makes.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "quira/QzShapeArc.h"
#include "quira/QzShapeArrow.h"
#include "quira/QzShapeFactory.h"
#include "quira/QzShapeImg.h"
#include "quira/QzShapeLine.h"
#include "quira/QzShapeMedia.h"
#include "quira/QzShapePath.h"
#include "quira/QzShapePolyline.h"
#include "quira/QzShapeText.h"

namespace quira {
namespace {

TEST(ShapeFactory, TypeTable) {
  struct Row {
    std::uint32_t type;
    const std::type_info* cls;  // null: no shape
  };
  const Row rows[] = {
      {0, nullptr},
      {1, nullptr},
      {2, &typeid(CQzShapePath)},
      {3, &typeid(CQzShapeLine)},
      {4, &typeid(CQzShapeRect)},
      {5, &typeid(CQzShapeEllipse)},
      {6, &typeid(CQzShapeImg)},
      {7, &typeid(CQzShapeText)},
      {8, nullptr},
      {9, &typeid(CQzShapeEraser)},
      {10, &typeid(CQzShapeArrow)},
      {11, &typeid(CQzShapePolyline)},
      {12, &typeid(CQzShapePolygon)},
      {13, &typeid(CQzShapeArc)},
      {14, &typeid(CQzShapeCurve)},
      {15, &typeid(CQzShapeLaserImg)},
      {16, &typeid(CQzShapeVideo)},
      {17, &typeid(CQzShapeAudio)},
      {18, &typeid(CQzShapeStamp)},
      {19, nullptr},
      {0xFFFFFFFFu, nullptr},
  };
  CQzShapeFactory factory;
  for (const Row& r : rows) {
    std::unique_ptr<IQzShapeObj> shape(factory.create({0x1122334455667788ULL, 9}, "page-7", 42, r.type));
    if (!r.cls) {
      EXPECT_EQ(shape, nullptr) << r.type;
      continue;
    }
    ASSERT_NE(shape, nullptr) << r.type;
    const IQzShapeObj& obj = *shape;
    EXPECT_EQ(typeid(obj), *r.cls) << r.type;
    EXPECT_EQ(shape->getType(), r.type);
    EXPECT_EQ(shape->getShapeId(), (shapeId{0x1122334455667788ULL, 9})) << r.type;
    EXPECT_EQ(shape->getPageId(), "page-7") << r.type;
    EXPECT_EQ(shape->getOwner(), 42u) << r.type;
  }
}

}  // namespace
}  // namespace quira
