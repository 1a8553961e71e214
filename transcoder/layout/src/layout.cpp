// The layout description parser, the managers' cell rules and getTile.
#include "transc/layout.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

namespace OrvoUtil {

namespace {

using Json = nlohmann::json;

constexpr uint32_t kCapWidth = 1920;
constexpr uint32_t kCapHeight = 1080;

// A JSON number as an integer with its fraction dropped; values beyond 64 bits saturate so that
// range checks refuse them instead of wrapping into range.
int64_t toInt(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const uint64_t u = value.get<uint64_t>();
      return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                             : static_cast<int64_t>(u);
    }
    return value.get<int64_t>();
  }
  const double d = value.get<double>();
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

double toDouble(const Json& value) { return value.get<double>(); }

const Json* numberAt(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return nullptr;
  return &*it;
}

const Json* memberAt(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

int32_t truncToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t parseColour(const Json& canvas, LayoutColour& colour) {
  const Json* text = memberAt(canvas, "color");
  if (!text || !text->is_string()) return 300004;
  const std::string& s = text->get_ref<const std::string&>();
  if (s.size() != 7) return 300005;
  const char* begin = s.c_str() + 1;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(begin, &end, 16);
  if (end == begin || errno == ERANGE) return 300005;
  colour.r = static_cast<uint16_t>((value >> 16) & 0xff);
  colour.g = static_cast<uint16_t>((value >> 8) & 0xff);
  colour.b = static_cast<uint16_t>(value & 0xff);
  return 0;
}

int32_t parseCell(const Json& element, int32_t index, Layout& layout) {
  if (!element.is_object()) return 300017;
  LayoutCell cell;
  cell.index = index;
  if (const Json* sequence = numberAt(element, "sequence")) {
    const int64_t v = toInt(*sequence);
    if (v == 0) return 300010;
    cell.hasSequence = true;
    cell.sequence = static_cast<int32_t>(v);
  }
  if (const Json* user = memberAt(element, "userId"); user && user->is_string()) {
    const std::string& s = user->get_ref<const std::string&>();
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (end == s.c_str() || errno == ERANGE) return 300011;
    cell.hasUserId = true;
    cell.userId = v;
  }
  if (const Json* wb = memberAt(element, "whiteboardId"); wb && wb->is_string()) {
    cell.whiteboardId = wb->get<std::string>();
  }
  if (const Json* stream = numberAt(element, "streamId")) cell.streamId = static_cast<int32_t>(toInt(*stream));
  const Json* x = numberAt(element, "x");
  if (!x) return 300012;
  const Json* y = numberAt(element, "y");
  if (!y) return 300013;
  const Json* w = numberAt(element, "width");
  if (!w) return 300014;
  const Json* h = numberAt(element, "height");
  if (!h) return 300015;
  if (layout.position == 0) {
    cell.x = truncToInt32(toDouble(*x) * layout.canvasWidth);
    cell.y = truncToInt32(toDouble(*y) * layout.canvasHeight);
    cell.width = truncToInt32(toDouble(*w) * layout.canvasWidth);
    cell.height = truncToInt32(toDouble(*h) * layout.canvasHeight);
  } else {
    cell.x = truncToInt32(toDouble(*x));
    cell.y = truncToInt32(toDouble(*y));
    cell.width = truncToInt32(toDouble(*w));
    cell.height = truncToInt32(toDouble(*h));
  }
  if (const Json* z = numberAt(element, "zOrder")) cell.zOrder = static_cast<int32_t>(toInt(*z));
  if (const Json* type = numberAt(element, "streamType")) {
    const int64_t v = toInt(*type);
    if (v < 0 || v > 3) return 300024;
    cell.streamType = static_cast<int32_t>(v);
  }
  if (!cell.whiteboardId.empty()) {
    layout.whiteboardCells[cell.whiteboardId] = cell;
  } else if (cell.hasUserId) {
    layout.userCells[cell.userId].push_back(cell);
  } else if (cell.hasSequence) {
    layout.sequenceCells[cell.sequence] = cell;
  } else {
    return 300018;
  }
  layout.cells[index] = cell;
  return 0;
}

bool customCellsFit(const Layout& layout) {
  if (layout.cells.empty()) return false;
  int32_t expected = 0;
  for (const auto& [key, cell] : layout.cells) {
    if (key != expected++) return false;
    if (cell.width == 0 || cell.height == 0) return false;
    if (static_cast<uint32_t>(cell.x) + static_cast<uint32_t>(cell.width) > layout.canvasWidth) return false;
    if (static_cast<uint32_t>(cell.y) + static_cast<uint32_t>(cell.height) > layout.canvasHeight) return false;
  }
  return true;
}

// Steps 2-6: one layout and its manager.
int32_t parseSingle(const Json& root, std::shared_ptr<LayoutManager>& out) {
  auto layout = std::make_shared<Layout>();
  const Json* mode = numberAt(root, "mode");
  if (!mode) return 300008;
  const int64_t modeValue = toInt(*mode);
  if (modeValue < 0 || modeValue > 3) return 300009;
  layout->mode = static_cast<int32_t>(modeValue);
  const Json* scale = numberAt(root, "scale");
  if (!scale) return 300006;
  const int64_t scaleValue = toInt(*scale);
  if (scaleValue < 0 || scaleValue > 2) return 300007;
  layout->scale = static_cast<int32_t>(scaleValue);

  const Json* canvas = memberAt(root, "canvas");
  if (!canvas || !canvas->is_object()) return 300001;
  const Json* width = numberAt(*canvas, "width");
  if (!width) return 300002;
  const Json* height = numberAt(*canvas, "height");
  if (!height) return 300003;
  // The area is taken without wrapping: 65536 x 65536 is a canvas too large, not one of none. A
  // side below 0 or past 32 bits is as large.
  const int64_t w = toInt(*width), h = toInt(*height);
  const bool sides = w >= 0 && h >= 0 && w <= UINT32_MAX && h <= UINT32_MAX;
  if (sides && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= uint64_t{kCapWidth} * kCapHeight) {
    layout->canvasWidth = static_cast<uint32_t>(w);
    layout->canvasHeight = static_cast<uint32_t>(h);
  } else {
    layout->canvasWidth = kCapWidth;
    layout->canvasHeight = kCapHeight;
  }
  if (int32_t err = parseColour(*canvas, layout->color)) return err;

  if (layout->mode == 2) {
    if (const Json* align = memberAt(root, "align")) {
      if (!align->is_number()) return 300022;
      layout->align = static_cast<int32_t>(toInt(*align));
    }
  }
  if (layout->mode == 3) {
    if (const Json* position = numberAt(root, "position")) {
      const int64_t v = toInt(*position);
      if (v != 0 && v != 1) return 300020;
      layout->position = static_cast<int32_t>(v);
    }
    const Json* cells = memberAt(root, "customModeCells");
    if (!cells || !cells->is_array() || cells->empty()) return 300016;
    int32_t index = 0;
    for (const Json& element : *cells) {
      if (int32_t err = parseCell(element, index++, *layout)) return err;
    }
  }

  switch (layout->mode) {
    case 0: out = std::make_shared<GalleryLayoutManager>(layout); break;
    case 1: out = std::make_shared<FloatLayoutManager>(layout); break;
    case 2: out = std::make_shared<InparallelLayoutManager>(layout); break;
    default: {
      if (!customCellsFit(*layout)) return 300025;
      auto custom = std::make_shared<CustomLayoutManager>(layout);
      for (const auto& [key, cell] : layout->cells) custom->zOrderedCells.push_back(cell);
      custom->zOrderedCells.sort([](const LayoutCell& a, const LayoutCell& b) { return a.zOrder < b.zOrder; });
      out = custom;
      break;
    }
  }
  return 0;
}

int32_t parseMulti(const Json& root, std::shared_ptr<LayoutManager>& out) {
  const Json* list = memberAt(root, "layoutsByStream");
  if (!list || !list->is_array() || list->empty()) return 300027;
  auto multi = std::make_shared<MultiLayoutManager>();
  for (const Json& element : *list) {
    const Json* number = numberAt(element, "streamNumber");
    if (!number) continue;
    std::shared_ptr<LayoutManager> sub;
    if (int32_t err = parseSingle(element, sub)) return err;
    multi->subLayouts.emplace(static_cast<uint32_t>(toInt(*number)), sub);
  }
  if (multi->subLayouts.empty()) return 300029;
  out = multi;
  return 0;
}

LayoutCell computedCell(int32_t index, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  LayoutCell cell;
  cell.x = static_cast<int32_t>(x);
  cell.y = static_cast<int32_t>(y);
  cell.width = static_cast<int32_t>(w);
  cell.height = static_cast<int32_t>(h);
  cell.index = index;
  return cell;
}

uint32_t truncScale(uint32_t side, double factor) { return static_cast<uint32_t>(static_cast<double>(side) * factor); }

int32_t clampCount(int32_t count) { return count > LayoutManager::maxStreams ? LayoutManager::maxStreams : count; }

}  // namespace

std::shared_ptr<LayoutManager> createDefaultLayoutManager() {
  auto layout = std::make_shared<Layout>();
  layout->canvasWidth = 1280;
  layout->canvasHeight = 720;
  return std::make_shared<GalleryLayoutManager>(layout);
}

int32_t createLayoutManager(const std::string& text, std::shared_ptr<LayoutManager>& manager) {
  try {
    const Json root = Json::parse(text, nullptr, true, false);
    int64_t type = 0;
    if (const Json* t = numberAt(root, "type")) type = toInt(*t);
    if (type != 0 && type != 1) return 300026;
    std::shared_ptr<LayoutManager> made;
    const int32_t err = type == 1 ? parseMulti(root, made) : parseSingle(root, made);
    if (err) return err;
    manager = std::move(made);
    return 0;
  } catch (...) {
    return 300021;
  }
}

bool LayoutManager::getTile(int32_t index, int32_t sw, int32_t sh, LayoutTile& tile) {
  if (!layout_ || index < 0 || static_cast<size_t>(index) >= layout_->cells.size()) return false;
  auto it = layout_->cells.find(index);
  if (it == layout_->cells.end()) return false;
  // A picture without area cannot be placed (its aspect would divide by zero).
  if (sw <= 0 || sh <= 0) return false;
  const LayoutCell& cell = it->second;
  const uint32_t cw = static_cast<uint32_t>(cell.width);
  const uint32_t ch = static_cast<uint32_t>(cell.height);
  const uint32_t w = static_cast<uint32_t>(sw);
  const uint32_t h = static_cast<uint32_t>(sh);
  const uint32_t left = ch * w;
  const uint32_t right = cw * h;
  uint32_t scaledW = cw;
  uint32_t scaledH = ch;
  if (layout_->scale == 0 && left != right) {
    if (left < right) {
      scaledH = ch;
      scaledW = ch * w / h;
    } else {
      scaledW = cw;
      scaledH = cw * h / w;
    }
  } else if (layout_->scale == 1 && left != right) {
    if (left < right) {
      scaledW = cw;
      scaledH = cw * h / w;
    } else {
      scaledH = ch;
      scaledW = ch * w / h;
    }
  }
  tile.cell = cell;
  tile.scaledWidth = static_cast<int32_t>(scaledW);
  tile.scaledHeight = static_cast<int32_t>(scaledH);
  tile.needScale = scaledW != w || scaledH != h;
  tile.cropWidth = tile.scaledWidth;
  tile.cropHeight = tile.scaledHeight;
  tile.needCrop = false;
  if (layout_->scale == 1 && (scaledW != cw || scaledH != ch)) {
    tile.needCrop = true;
    tile.cropWidth = cell.width;
    tile.cropHeight = cell.height;
  }
  if (layout_->scale == 0) {
    LayoutCell centred;
    centred.x = cell.x + (cell.width - tile.scaledWidth) / 2;
    centred.y = cell.y + (cell.height - tile.scaledHeight) / 2;
    centred.width = tile.scaledWidth;
    centred.height = tile.scaledHeight;
    tile.cell = centred;
  }
  return true;
}

void GalleryLayoutManager::setStreamCount(int32_t count) {
  layout_->cells.clear();
  const int32_t n = clampCount(count);
  if (n <= 0) return;
  const uint32_t W = layout_->canvasWidth;
  const uint32_t H = layout_->canvasHeight;
  if (n == 1) {
    layout_->cells[0] = computedCell(0, 0, 0, W, H);
    return;
  }
  if (n == 2) {
    columns = W < H ? 1 : 2;
    rows = W < H ? 2 : 1;
  } else if (n <= 4) {
    columns = rows = 2;
  } else if (n <= 9) {
    columns = rows = 3;
  } else {
    columns = rows = W >= H ? 4 : 3;
  }
  tileWidth = W / columns;
  tileHeight = H / rows;
  int32_t k = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c, ++k) {
      uint32_t w = tileWidth;
      uint32_t h = tileHeight;
      if (r == rows - 1) h += H % rows;
      if (c == columns - 1) w += W % columns;
      layout_->cells[k] = computedCell(k, c * tileWidth, r * tileHeight, w, h);
    }
  }
}

void FloatLayoutManager::setStreamCount(int32_t count) {
  layout_->cells.clear();
  const int32_t n = clampCount(count);
  if (n <= 0) return;
  const uint32_t W = layout_->canvasWidth;
  const uint32_t H = layout_->canvasHeight;
  layout_->cells[0] = computedCell(0, 0, 0, W, H);
  if (W < H) {
    if (n == 2) {
      const double w = W * 0.667;
      const double h = H * 0.667;
      layout_->cells[1] = computedCell(1, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                       static_cast<uint32_t>(W - w), static_cast<uint32_t>(H - h));
    } else if (n == 3 || n == 4) {
      const uint32_t w = truncScale(W, 0.284);
      const uint32_t h = truncScale(H, 0.284);
      const uint32_t margin = truncScale(W, 0.037);
      const uint32_t step = truncScale(H, 0.037) + h;
      for (uint32_t i = 0; i < 3; ++i) {
        layout_->cells[1 + i] = computedCell(1 + i, W - margin - w, H - (3 - i) * step, w, h);
      }
    } else {
      const uint32_t w = truncScale(W, 0.25);
      const uint32_t h = truncScale(H, 0.25);
      for (uint32_t i = 0; i < 8; ++i) {
        layout_->cells[1 + i] = computedCell(1 + i, (i % 4) * w, i < 4 ? 0 : H - h, w, h);
      }
    }
    return;
  }
  if (n == 1) return;
  const uint32_t F = n <= 5 ? 4 : n <= 9 ? 8 : n <= 13 ? 12 : 16;
  const uint32_t R = F / 4;
  const uint32_t w = truncScale(W, 0.235);
  const uint32_t h = truncScale(H, 0.235);
  const uint32_t stepX = w + truncScale(W, 0.012);
  const uint32_t stepY = h + truncScale(H, 0.012);
  int32_t k = 1;
  for (uint32_t o = 0; o < R; ++o) {
    for (uint32_t i = 0; i < 4; ++i, ++k) {
      layout_->cells[k] = computedCell(k, W - (4 - i) * stepX, H - (R - o) * stepY, w, h);
    }
  }
}

void InparallelLayoutManager::setStreamCount(int32_t count) {
  layout_->cells.clear();
  const int32_t n = clampCount(count);
  if (n <= 0) return;
  const uint32_t W = layout_->canvasWidth;
  const uint32_t H = layout_->canvasHeight;
  const int32_t align = layout_->align;
  if (n == 1) {
    layout_->cells[0] = computedCell(0, 0, 0, W, H);
    return;
  }
  const uint32_t c = static_cast<uint32_t>(n - 1);
  uint32_t tw = 0, th = 0, d = 0, f = 0;
  if (align == 2 || align == 3) {
    tw = W / 7;
    th = H / 8;
  } else if (align == 0 || align == 1) {
    d = c <= 4 ? 4 : c <= 6 ? 6 : 8;
    f = c >= 9 ? 2 : 1;
    tw = W / (d + f);
    th = H / d;
  }
  switch (align) {
    case 0: layout_->cells[0] = computedCell(0, 0, 0, W - tw * f, H); break;
    case 1: layout_->cells[0] = computedCell(0, tw * f, 0, W - tw * f, H); break;
    case 2: layout_->cells[0] = computedCell(0, 0, th, W, H - th); break;
    case 3: layout_->cells[0] = computedCell(0, 0, 0, W, H - th); break;
    default: layout_->cells[0] = computedCell(0, 0, 0, 0, 0); return;
  }
  if (align == 2 || align == 3) {
    const uint32_t k = c < 7 ? c : 7;
    uint32_t x0 = 0, extra = 0;
    if (c < 7) {
      x0 = (W - c * tw) / 2;
    } else {
      extra = W - 7 * tw;
    }
    for (uint32_t i = 0; i < k; ++i) {
      const uint32_t width = tw + (i == k - 1 ? extra : 0);
      layout_->cells[static_cast<int32_t>(1 + i)] =
          computedCell(static_cast<int32_t>(1 + i), x0 + i * tw, align == 2 ? 0 : H - th, width, th);
    }
    return;
  }
  const uint32_t x1 = align == 0 ? W - tw * f : 0;
  for (uint32_t i = 0; i < c; ++i) {
    const uint32_t q = i / d;
    const uint32_t r = i % d;
    layout_->cells[static_cast<int32_t>(1 + i)] = computedCell(static_cast<int32_t>(1 + i), x1 + q * tw, r * th, tw, th);
  }
}

std::shared_ptr<LayoutManager> MultiLayoutManager::getSubLayoutManager(int32_t count) {
  if (subLayouts.empty()) return nullptr;
  auto it = subLayouts.lower_bound(static_cast<uint32_t>(count));
  if (it == subLayouts.end()) return subLayouts.rbegin()->second;
  return it->second;
}

std::shared_ptr<Layout> MultiLayoutManager::getLayout(int32_t kind) {
  if (subLayouts.empty()) return nullptr;
  switch (kind) {
    case 0: return subLayouts.begin()->second->getLayout(0);
    case 1: return subLayouts.rbegin()->second->getLayout(0);
    case 2: {
      std::shared_ptr<Layout> best;
      uint64_t bestArea = 0;
      for (const auto& [number, sub] : subLayouts) {
        auto layout = sub->getLayout(0);
        if (!layout) continue;
        const uint64_t area = static_cast<uint64_t>(layout->canvasWidth) * layout->canvasHeight;
        if (!best || area > bestArea) {
          best = layout;
          bestArea = area;
        }
      }
      return best;
    }
    default: return nullptr;
  }
}

}  // namespace OrvoUtil
