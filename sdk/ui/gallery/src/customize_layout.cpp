#include "qevgallery/customize_layout.h"

#include <helpers/log.h>
#include <helpers/text.h>
#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>

namespace {

constexpr const char* kParseHead = "[qevCustomizeView::ParseCustomizeViewConfig]line:";

bool ParseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
  } catch (const Json::Exception&) {  // nested too deep
    return false;
  }
}

// Keys read as text or integer must hold something of that kind (null reads as "" or 0).
bool IsText(const Json::Value& v) { return v.isNull() || v.isString() || v.isIntegral(); }
bool IsInteger(const Json::Value& v) { return v.isNull() || v.isConvertibleTo(Json::intValue); }
std::string Text(const Json::Value& v) { return v.isNull() ? std::string() : v.asString(); }
int32_t Integer(const Json::Value& v) { return v.isNull() ? 0 : v.asInt(); }

struct ParsedItems {
  std::map<int32_t, std::unique_ptr<qevCustomizeViewItem>> items;
  std::unique_ptr<qevCustomizeViewItem> floatItem;
  std::set<int32_t> columns, rows;
};

bool ReadItems(const Json::Value& root, ParsedItems& out) {
  if (!root.isArray()) return false;
  for (const Json::Value& entry : root) {
    if (!entry.isObject()) return false;
    const Json::Value& layout = entry["layout"];
    if (!IsText(entry["id"]) || !IsText(entry["profile"]) || !IsText(entry["advice_profile"]) ||
        !(layout.isNull() || layout.isObject()))
      return false;
    auto item = std::make_unique<qevCustomizeViewItem>();
    item->SetMode(Auto);
    item->SetLayoutId(StringToInt(Text(entry["id"])));
    item->SetProfileByName(Text(entry["profile"]));
    item->SetProfileByName(Text(entry["advice_profile"]));
    CustomizeItemLayout fractions;
    struct Piece {
      const char* key;
      float* value;
      std::set<int32_t>* collect;
    } pieces[] = {{"left", &fractions.left, nullptr},
                  {"top", &fractions.top, nullptr},
                  {"width", &fractions.width, &out.columns},
                  {"height", &fractions.height, &out.rows}};
    for (auto& p : pieces) {
      const Json::Value& v = layout.isNull() ? Json::Value::nullSingleton() : layout[p.key];
      int32_t denominator = 0;
      if (!IsText(v) || !qev::gallery::ParseLayoutFraction(Text(v), *p.value, denominator)) return false;
      if (denominator > 0 && p.collect) p.collect->insert(denominator);
    }
    item->SetLayout(fractions);
    const Json::Value& z = layout.isNull() ? Json::Value::nullSingleton() : layout["zIndex"];
    if (!IsInteger(z)) return false;
    item->SetFloat(Integer(z) >= 1);
    if (item->IsFloat()) {
      out.floatItem = std::move(item);  // the last floating entry is kept
    } else {
      const int32_t id = item->GetLayoutId();
      out.items[id] = std::move(item);  // a later entry with the same id replaces the earlier
    }
  }
  return true;
}

bool CheckModes(const Json::Value& root) {
  if (!root.isArray()) return false;
  for (const Json::Value& entry : root)
    if (!entry.isObject() || !IsInteger(entry["layoutId"]) || !IsText(entry["mode"]) || !IsText(entry["nid"]))
      return false;
  return true;
}

bool IsTextArray(const Json::Value& v) {
  if (v.isNull()) return true;
  if (!v.isArray()) return false;
  for (const Json::Value& e : v)
    if (!IsText(e)) return false;
  return true;
}

bool CheckPolicy(const Json::Value& root) {
  if (!root.isObject() || !IsInteger(root["interval"])) return false;
  const Json::Value& policies = root["policy"];
  if (policies.isNull()) return true;
  if (!policies.isArray()) return false;
  for (const Json::Value& p : policies)
    if (!p.isObject() || !IsTextArray(p["layoutIds"]) || !IsTextArray(p["nids"])) return false;
  return true;
}

const std::vector<qevCustomizeViewItem*> kNoItems;

}  // namespace

namespace qev::gallery {

bool ParseLayoutFraction(const std::string& text, float& value, int32_t& denominator) {
  denominator = 0;
  std::vector<int> pieces;
  try {
    pieces = SplitStringToInts(text, '/');
  } catch (const std::exception&) {
    return false;
  }
  if (pieces.size() >= 2 && pieces[1] < 0) return false;
  if (pieces.empty()) {
    value = 0;
  } else if (pieces.size() == 1) {
    value = float(pieces[0]);
  } else if (pieces[1] != 0) {
    value = float(pieces[0]) * 1.0f / float(pieces[1]);
    denominator = pieces[1];
  } else {
    value = 0;
  }
  return true;
}

}  // namespace qev::gallery

void qevCustomizeViewItem::SetProfileByName(const std::string& name) {
  if (name == "1080p") m_profile = 4;
  else if (name == "720p") m_profile = 3;
  else if (name == "360p") m_profile = 2;
  else if (name == "180p") m_profile = 1;
}

void qevCustomizeViewLayout::SetConfig(const CustomizeViewConfig& config) {
  Reset();
  m_config = config;
}

void qevCustomizeViewLayout::Reset() {
  m_itemsByMode.clear();
  m_items.clear();
  m_pFloatItem.reset();
  m_pollInterval = 0;
  m_pollPolicies.clear();
}

bool qevCustomizeViewLayout::ParseCustomizeViewConfig(bool* pHasVoice) {
  Json::Value items, modes, policy;
  if (!ParseJson(m_config.itemsJson, items)) {
    LOGE << kParseHead << 974 << " parse json err";
    return false;
  }
  if (!ParseJson(m_config.modesJson, modes)) {
    LOGE << kParseHead << 979 << " parse json err";
    return false;
  }
  if (!ParseJson(m_config.policyJson, policy)) {
    LOGE << kParseHead << 984 << " parse json err";
    return false;
  }
  // Everything is read and checked before the tables change.
  ParsedItems parsed;
  const int64_t columns = ReadItems(items, parsed) ? LeastCommonMultipleOfSet(parsed.columns) : -1;
  const int64_t rows = columns >= 0 ? LeastCommonMultipleOfSet(parsed.rows) : -1;
  if (columns < 0 || rows < 0 || columns > kMaxGridCells || rows > kMaxGridCells) {
    LOGE << kParseHead << 974 << " parse json err";
    return false;
  }
  if (!CheckModes(modes)) {
    LOGE << kParseHead << 979 << " parse json err";
    return false;
  }
  if (!CheckPolicy(policy)) {
    LOGE << kParseHead << 984 << " parse json err";
    return false;
  }

  m_items = std::move(parsed.items);
  m_pFloatItem = std::move(parsed.floatItem);
  m_gridColumns = int32_t(columns);
  m_gridRows = int32_t(rows);
  for (const Json::Value& entry : modes) {
    if (entry["layoutId"].isNull()) continue;
    qevCustomizeViewItem* item = FindItemByLayoutId(Integer(entry["layoutId"]));
    if (!item) continue;
    const std::string mode = Text(entry["mode"]);
    if (mode == "content") {
      item->SetMode(Content);
      item->SetUserId(0);
    } else if (mode == "voice") {
      item->SetMode(Voice);
      item->SetUserId(0);
      if (pHasVoice) *pHasVoice = true;
    } else if (mode == "poll") {
      item->SetMode(Poll);
    } else if (mode == "fixed") {
      item->SetMode(Fixed);
      const std::string nid = Text(entry["nid"]);
      if (!nid.empty()) item->SetUserId(StringToUInt64(nid));
    }
  }
  m_pollInterval = Integer(policy["interval"]);
  for (const Json::Value& p : policy["policy"]) {
    CustomizePollPolicy rotation;
    for (const Json::Value& id : p["layoutIds"]) {
      rotation.m_layoutIds.push_back(StringToInt(Text(id)));
      if (auto* item = FindItemByLayoutId(rotation.m_layoutIds.back())) item->SetMode(Poll);
    }
    for (const Json::Value& nid : p["nids"]) {
      rotation.m_userIds.push_back(StringToUInt64(Text(nid)));
      m_pinnedUsers.insert(rotation.m_userIds.back());
    }
    if (!rotation.m_layoutIds.empty() && !rotation.m_userIds.empty()) m_pollPolicies.push_back(std::move(rotation));
  }
  for (auto& [id, item] : m_items) {
    m_itemsByMode[item->GetMode()].push_back(item.get());
    if (item->GetMode() == Fixed) m_pinnedUsers.insert(item->GetUserId());
  }
  return true;
}

qevCustomizeViewItem* qevCustomizeViewLayout::FindItemByLayoutId(int32_t layoutId) const {
  if (m_pFloatItem && m_pFloatItem->GetLayoutId() == layoutId) return m_pFloatItem.get();
  auto it = m_items.find(layoutId);
  return it == m_items.end() ? nullptr : it->second.get();
}

qevCustomizeViewItem* qevCustomizeViewLayout::FindItemByUser(uint64_t userId, int32_t mode) const {
  if (m_pFloatItem && m_pFloatItem->GetUserId() == userId && m_pFloatItem->GetMode() == mode) return m_pFloatItem.get();
  for (auto& [id, item] : m_items)
    if (item->GetUserId() == userId && item->GetMode() == mode) return item.get();
  return nullptr;
}

const std::vector<qevCustomizeViewItem*>& qevCustomizeViewLayout::ItemsOfMode(int32_t mode) const {
  auto it = m_itemsByMode.find(mode);
  return it == m_itemsByMode.end() ? kNoItems : it->second;
}

qevCustomizeViewItem* qevCustomizeViewLayout::GetVoiceItem() const {
  if (m_pFloatItem && m_pFloatItem->GetMode() == Voice) return m_pFloatItem.get();
  const auto& v = ItemsOfMode(Voice);
  return v.empty() ? nullptr : v.front();
}

qevCustomizeViewItem* qevCustomizeViewLayout::GetContentItem() const {
  if (m_pFloatItem && m_pFloatItem->GetMode() == Content) return m_pFloatItem.get();
  const auto& v = ItemsOfMode(Content);
  return v.empty() ? nullptr : v.front();
}

bool qevCustomizeViewLayout::HasPollItems() const {
  return !ItemsOfMode(Poll).empty() || (m_pFloatItem && m_pFloatItem->GetMode() == Poll);
}

int32_t qevCustomizeViewLayout::GetPollIntervalMs() const {
  return std::clamp(m_pollInterval, 1, kMaxPollSeconds) * 1000;
}

RECT qevCustomizeViewLayout::LayoutArea(const RECT& client) const {
  RECT rc = client;
  FitRectToAspect(rc, m_gridColumns * 16, m_gridRows * 9);
  return rc;
}

void FitRectToAspect(RECT& rc, int32_t num, int32_t den) {
  if (num <= 0 || den <= 0) return;
  const float r = float(num) * 1.0f / float(den);
  const int32_t W = rc.right - rc.left, H = rc.bottom - rc.top;
  int32_t w = W, h = H;
  if (int32_t(float(W) * 1.0f / r) > H) {
    w = int32_t(float(H) * r);
    h = H;
  } else {
    h = int32_t(float(W) / r);
  }
  rc.left += (W - w) / 2;
  rc.top += (H - h) / 2;
  rc.right = rc.left + w;
  rc.bottom = rc.top + h;
}

namespace {
// A server's fraction can be far outside 0..1: the pixel saturates instead of overflowing.
int32_t ToPixel(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;  // largest float below 2^31
  if (v <= -2147483520.0f) return INT32_MIN + 1;  // room for the edge's minus one
  return int32_t(v);
}
}  // namespace

void PlaceCustomizeItems(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::vector<CVirtualRect*>& items) {
  const int32_t W = right - left, H = bottom - top;
  for (CVirtualRect* item : items) {
    if (!item) continue;
    const CustomizeItemLayout l = item->GetLayout();
    const int32_t px = ToPixel(float(left) + float(W) * l.left);
    const int32_t py = ToPixel(float(top) + float(H) * l.top);
    const int32_t pr = ToPixel(float(px) + float(W) * l.width) - 1;
    const int32_t pb = ToPixel(float(py) + float(H) * l.height) - 1;
    item->SetRect({px, py, pr, pb});
  }
}

int64_t LeastCommonMultiple(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return 0;
  return a / std::gcd(a, b) * b;
}

int64_t LeastCommonMultipleOfSet(const std::set<int32_t>& values) {
  if (values.empty()) return 0;
  int64_t lcm = *values.begin();
  for (int32_t v : values) {
    lcm = LeastCommonMultiple(lcm, v);
    if (lcm > qevCustomizeViewLayout::kMaxGridCells) return lcm;  // refused by the caller; no overflow
  }
  return lcm;
}
