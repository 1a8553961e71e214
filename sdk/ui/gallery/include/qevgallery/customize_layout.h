// The customised layout that the host imposes: its seven texts, the rectangles read from them, the
// tables the customised view keeps, and the geometry from fractions to pixels. The texts come from
// the server, so every value is checked before anything reaches the tables.
//
// Threading: UI thread only.
#pragma once

#include <win32/user.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct CustomizeViewConfig {
  std::string layoutKey;
  std::string text1;
  std::string itemsJson;
  std::string text3;
  std::string modesJson;
  std::string policyJson;
  std::string layoutKind;
};

enum CustomizeItemMode : int32_t { Fixed = 1, Poll = 2, Voice = 4, Content = 8, Auto = 16 };

struct CustomizeItemLayout {
  float left = 0, top = 0, width = 0, height = 0;
};

class CVirtualRect {
 public:
  virtual CustomizeItemLayout GetLayout() = 0;
  virtual RECT GetRect() = 0;
  virtual void SetRect(RECT rc) = 0;

 protected:
  ~CVirtualRect() = default;
};

class qevCustomizeViewItem final : public CVirtualRect {
 public:
  qevCustomizeViewItem() = default;
  qevCustomizeViewItem(const qevCustomizeViewItem&) = default;
  qevCustomizeViewItem& operator=(const qevCustomizeViewItem&) = default;

  CustomizeItemLayout GetLayout() override { return m_layout; }
  RECT GetRect() override { return m_rect; }
  void SetRect(RECT rc) override { m_rect = rc; }

  int32_t GetLayoutId() const { return m_layoutId; }
  void SetLayoutId(int32_t id) { m_layoutId = id; }
  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }
  uint64_t GetUserId() const { return m_userId; }
  void SetUserId(uint64_t userId) { m_userId = userId; }
  void SetLayout(const CustomizeItemLayout& layout) { m_layout = layout; }
  bool IsFloat() const { return m_bFloat; }
  void SetFloat(bool f) { m_bFloat = f; }
  int32_t GetProfile() const { return m_profile; }
  // "1080p" 4, "720p" 3, "360p" 2, "180p" 1; other texts change nothing.
  void SetProfileByName(const std::string& name);

 private:
  int32_t m_layoutId = 0;
  int32_t m_mode = Fixed;
  uint64_t m_userId = 0;
  CustomizeItemLayout m_layout;
  RECT m_rect{0, 0, 0, 0};
  bool m_bFloat = false;
  int32_t m_profile = 0;
};

struct CustomizePollPolicy {
  std::vector<int32_t> m_layoutIds;
  std::vector<uint64_t> m_userIds;
  uint32_t m_cursor = 0;
};

// The layout tables of the customised view and the lookups over them.
class qevCustomizeViewLayout {
 public:
  // Grids finer than this are refused (a few large denominators would make an unusable grid).
  static constexpr int64_t kMaxGridCells = 10000;
  static constexpr int32_t kMaxPollSeconds = 3600;

  virtual ~qevCustomizeViewLayout() = default;

  void SetConfig(const CustomizeViewConfig& config);
  const CustomizeViewConfig& GetConfig() const { return m_config; }
  void Reset();
  // Reads the three JSON texts of the configuration into the tables; false (tables untouched)
  // when a text is not JSON of the expected shapes, a fraction is not a number in int range, a
  // denominator is negative or the grid is too fine.
  bool ParseCustomizeViewConfig(bool* pHasVoice);

  qevCustomizeViewItem* FindItemByLayoutId(int32_t layoutId) const;
  qevCustomizeViewItem* FindItemByUser(uint64_t userId, int32_t mode) const;
  qevCustomizeViewItem* GetVoiceItem() const;
  qevCustomizeViewItem* GetContentItem() const;
  bool HasPollItems() const;
  // The rotation period, held to 1..3,600 s (0 would spin the timer, a negative value wrap).
  int32_t GetPollIntervalMs() const;

  const std::map<int32_t, std::unique_ptr<qevCustomizeViewItem>>& Items() const { return m_items; }
  qevCustomizeViewItem* FloatItem() const { return m_pFloatItem.get(); }
  const std::vector<qevCustomizeViewItem*>& ItemsOfMode(int32_t mode) const;
  const std::set<uint64_t>& PinnedUsers() const { return m_pinnedUsers; }
  std::list<CustomizePollPolicy>& PollPolicies() { return m_pollPolicies; }
  int32_t GetPollInterval() const { return m_pollInterval; }
  int32_t GridColumns() const { return m_gridColumns; }
  int32_t GridRows() const { return m_gridRows; }
  // The view's client rectangle fitted to the grid's aspect (as it is when a count is 0).
  RECT LayoutArea(const RECT& client) const;

 protected:
  CustomizeViewConfig m_config;
  std::map<int32_t, std::unique_ptr<qevCustomizeViewItem>> m_items;
  std::unique_ptr<qevCustomizeViewItem> m_pFloatItem;
  std::map<int32_t, std::vector<qevCustomizeViewItem*>> m_itemsByMode;
  std::set<uint64_t> m_pinnedUsers;
  std::list<CustomizePollPolicy> m_pollPolicies;
  int32_t m_pollInterval = 0;
  int32_t m_gridColumns = 0;
  int32_t m_gridRows = 0;
};

// The largest rectangle of aspect num:den centred in rc; unchanged when num or den is not positive.
void FitRectToAspect(RECT& rc, int32_t num, int32_t den);
void PlaceCustomizeItems(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::vector<CVirtualRect*>& items);
// In 64 bits: a few large denominators overflow 32.
int64_t LeastCommonMultiple(int64_t a, int64_t b);
int64_t LeastCommonMultipleOfSet(const std::set<int32_t>& values);

namespace qev::gallery {
// A fraction text ("1/2", "1", "/3", "1/0"): false when a piece is not a decimal number in int
// range or the denominator is negative. `denominator` is 0 unless the text divides.
bool ParseLayoutFraction(const std::string& text, float& value, int32_t& denominator);
}  // namespace qev::gallery
