// A unified layout from the server as the customised view reads it: the input holds the
// rectangles, modes and policy texts separated by NUL bytes; a parsed layout is then placed in a
// client area and looked up by id, member and mode.
#include <cstdint>
#include <string>
#include <vector>

#include "qevgallery/customize_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  size_t start = 0;
  while (texts.size() < 2) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) break;
    texts.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  texts.push_back(input.substr(std::min(start, input.size())));
  while (texts.size() < 3) texts.push_back("{}");
  CustomizeViewConfig config;
  config.itemsJson = texts[0];
  config.modesJson = texts[1];
  config.policyJson = texts[2];
  qevCustomizeViewLayout layout;
  layout.SetConfig(config);
  bool hasVoice = false;
  if (!layout.ParseCustomizeViewConfig(&hasVoice)) return 0;
  const RECT area = layout.LayoutArea(RECT{0, 0, 1920, 1080});
  std::vector<CVirtualRect*> items;
  for (auto& [id, item] : layout.Items()) items.push_back(item.get());
  if (layout.FloatItem()) items.push_back(layout.FloatItem());
  PlaceCustomizeItems(area.left, area.top, area.right, area.bottom, items);
  for (auto& [id, item] : layout.Items()) layout.FindItemByUser(item->GetUserId(), item->GetMode());
  layout.GetVoiceItem();
  layout.GetContentItem();
  layout.HasPollItems();
  layout.GetPollIntervalMs();
  return 0;
}
