// Where each composed stream goes on the output canvas: a layout (canvas, colour, mode, scale and
// cells), the managers that compute the cells for a number of streams, the parser of layout
// descriptions (JSON) and getTile, the per-stream placement the compositor asks for.
//
// Threading: no locks; a manager and its layout are used from one thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace OrvoUtil {

struct LayoutCell {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t index = 0;
  int32_t zOrder = 0;
  uint64_t userId = 0;
  bool hasUserId = false;
  bool hasSequence = false;
  int32_t sequence = 0;
  int32_t streamId = 0;
  int32_t streamType = 0;
  std::string whiteboardId;
};

struct LayoutColour {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
};

struct Layout {
  std::map<int32_t, LayoutCell> cells;
  std::map<uint64_t, std::list<LayoutCell>> userCells;
  std::map<int32_t, LayoutCell> sequenceCells;
  std::map<std::string, LayoutCell> whiteboardCells;
  int32_t mode = 0;   // 0 gallery, 1 float, 2 in-parallel, 3 custom
  int32_t scale = 0;  // 0 fit, 1 fill, 2 stretch
  uint32_t canvasWidth = 0;
  uint32_t canvasHeight = 0;
  LayoutColour color;
  int32_t position = 0;  // custom: 0 fractions of the canvas, 1 pixels
  int32_t align = 0;     // in-parallel strip: 0 right, 1 left, 2 top, 3 bottom
};

struct LayoutTile {
  bool needScale = false;
  int32_t scaledWidth = 0;
  int32_t scaledHeight = 0;
  bool needCrop = false;
  int32_t cropWidth = 0;
  int32_t cropHeight = 0;
  LayoutCell cell;
};

class LayoutManager {
 public:
  static constexpr int32_t maxStreams = 17;

  virtual ~LayoutManager() = default;
  virtual void setStreamCount(int32_t count) { (void)count; }
  virtual std::list<LayoutCell> getCustomCells() { return {}; }
  virtual bool isCustom() { return false; }
  virtual bool isMulti() { return false; }
  virtual std::shared_ptr<LayoutManager> getSubLayoutManager(int32_t count) {
    (void)count;
    return nullptr;
  }
  virtual std::shared_ptr<Layout> getLayout(int32_t kind) {
    (void)kind;
    return layout_;
  }

  // Where stream `index` goes and how a sw x sh picture is scaled there; false (tile untouched)
  // when the layout has no such cell or the picture has a zero side.
  bool getTile(int32_t index, int32_t sw, int32_t sh, LayoutTile& tile);

 protected:
  LayoutManager() = default;
  explicit LayoutManager(std::shared_ptr<Layout> layout) : layout_(std::move(layout)) {}
  std::shared_ptr<Layout> layout_;
};

class GalleryLayoutManager : public LayoutManager {
 public:
  explicit GalleryLayoutManager(std::shared_ptr<Layout> layout) : LayoutManager(std::move(layout)) {}
  void setStreamCount(int32_t count) override;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t tileWidth = 0;
  uint32_t tileHeight = 0;
};

class FloatLayoutManager : public LayoutManager {
 public:
  explicit FloatLayoutManager(std::shared_ptr<Layout> layout) : LayoutManager(std::move(layout)) {}
  void setStreamCount(int32_t count) override;
};

class InparallelLayoutManager : public LayoutManager {
 public:
  explicit InparallelLayoutManager(std::shared_ptr<Layout> layout) : LayoutManager(std::move(layout)) {}
  void setStreamCount(int32_t count) override;
};

class CustomLayoutManager : public LayoutManager {
 public:
  explicit CustomLayoutManager(std::shared_ptr<Layout> layout) : LayoutManager(std::move(layout)) {}
  std::list<LayoutCell> getCustomCells() override { return zOrderedCells; }
  bool isCustom() override { return true; }
  std::list<LayoutCell> zOrderedCells;
};

class MultiLayoutManager : public LayoutManager {
 public:
  bool isMulti() override { return true; }
  std::shared_ptr<LayoutManager> getSubLayoutManager(int32_t count) override;
  std::shared_ptr<Layout> getLayout(int32_t kind) override;
  std::map<uint32_t, std::shared_ptr<LayoutManager>> subLayouts;
};

// Gallery over a 1280 x 720 black canvas without cells.
std::shared_ptr<LayoutManager> createDefaultLayoutManager();
// 0 with `manager` replaced by the new one; otherwise an error code 300001-300029 and `manager`
// left as it was.
int32_t createLayoutManager(const std::string& text, std::shared_ptr<LayoutManager>& manager);

}  // namespace OrvoUtil
