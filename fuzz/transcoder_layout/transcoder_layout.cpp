// Layout descriptions as the layout parser reads them; an accepted layout is laid out for every
// stream count and each tile asked for.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transc/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<OrvoUtil::LayoutManager> manager;
  if (OrvoUtil::createLayoutManager(std::string(reinterpret_cast<const char*>(data), size), manager) != 0) return 0;
  for (int32_t count = 0; count <= 18; ++count) {
    std::shared_ptr<OrvoUtil::LayoutManager> inUse = manager;
    if (manager->isMulti()) inUse = manager->getSubLayoutManager(count);
    if (!inUse) continue;
    inUse->setStreamCount(count);
    OrvoUtil::LayoutTile tile;
    for (int32_t index = 0; index <= count; ++index) inUse->getTile(index, 640, 360, tile);
    inUse->getTile(0, 0, 0, tile);
  }
  for (int32_t kind = 0; kind < 4; ++kind) manager->getLayout(kind);
  return 0;
}
