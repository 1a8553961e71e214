// Whether injected values fit an entry's layout.
#include <cstring>

#include "sk_internal.h"

namespace sessionkit::detail {

bool valuesFit(int entry, const std::vector<sim::Value>& values) {
  const char* layout = entryLayout(entry);
  if (!layout || std::strlen(layout) != values.size()) return false;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const sim::Value& v = values[k];
    switch (layout[k]) {
      case 'i': if (!std::holds_alternative<int>(v)) return false; break;
      case 'L': if (!std::holds_alternative<int64_t>(v)) return false; break;
      case 'U': if (!std::holds_alternative<uint64_t>(v)) return false; break;
      case 't':
        if (!std::holds_alternative<std::string>(v) && !std::holds_alternative<std::nullptr_t>(v)) return false;
        break;
      default: return false;
    }
  }
  return true;
}

}  // namespace sessionkit::detail
