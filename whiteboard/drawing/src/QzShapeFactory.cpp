#include "quira/QzShapeFactory.h"

#include "quira/QzShapeArc.h"
#include "quira/QzShapeArrow.h"
#include "quira/QzShapeImg.h"
#include "quira/QzShapeLine.h"
#include "quira/QzShapeMedia.h"
#include "quira/QzShapePath.h"
#include "quira/QzShapePolyline.h"
#include "quira/QzShapeText.h"

namespace quira {

IQzShapeObj* CQzShapeFactory::create(const shapeId& id, const std::string& page, std::uint64_t owner,
                                     std::uint32_t type) {
  switch (type) {
    case 2: return new CQzShapePath(id, page, owner);
    case 3: return new CQzShapeLine(id, page, owner);
    case 4: return new CQzShapeRect(id, page, owner);
    case 5: return new CQzShapeEllipse(id, page, owner);
    case 6: return new CQzShapeImg(id, page, owner);
    case 7: return new CQzShapeText(id, page, owner);
    case 9: return new CQzShapeEraser(id, page, owner);
    case 10: return new CQzShapeArrow(id, page, owner);
    case 11: return new CQzShapePolyline(id, page, owner);
    case 12: return new CQzShapePolygon(id, page, owner);
    case 13: return new CQzShapeArc(id, page, owner);
    case 14: return new CQzShapeCurve(id, page, owner);
    case 15: return new CQzShapeLaserImg(id, page, owner);
    case 16: return new CQzShapeVideo(id, page, owner);
    case 17: return new CQzShapeAudio(id, page, owner);
    case 18: return new CQzShapeStamp(id, page, owner);
    default: return nullptr;
  }
}

}  // namespace quira
