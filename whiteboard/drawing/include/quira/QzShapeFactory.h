// The one place where the protocol's shape type numbers meet the shape classes. Keeps no state:
// one instance serves every canvas and thread.
#pragma once

#include "quira/QuiraWbCanvas.h"

namespace quira {

class CQzShapeFactory : public IQzShapeFactory {
public:
  // A new shape carrying id, page and owner, or null for a type without a shape class.
  IQzShapeObj* create(const shapeId& id, const std::string& pageId, std::uint64_t owner,
                      std::uint32_t type) override;
};

}  // namespace quira
