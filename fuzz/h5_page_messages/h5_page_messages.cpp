// Addresses a courseware page reports: the page message handler decodes whatever follows the
// marker into page events for a callback that checks nothing but receives everything.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Orvo/JavaScriptMessageHandler.h"

namespace {

class Sink final : public Orvo::IPPTWebPageCallback {
public:
  void onLoadEnd(const Orvo::PPTPageInfo& info) override { sum += info.totalPages + info.width + info.height; }
  void onPageChanged(const Orvo::PPTProgressInfo& p) override { sum += p.page + p.step + p.actionType; }
  void onMediaState(const Orvo::PPTMediaState& s) override { sum += s.selector.size(); }
  void onTrigger(std::int32_t id) override { sum += id; }
  void onSnapshot(const std::string& path) override { sum += path.size(); }
  void onCustomMessage(const std::string& m) override { sum += m.size(); }
  std::int64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sink sink;
  Orvo::JavaScriptMessageHandler handler(&sink);
  // The input may carry several addresses, one a line, so page state builds up across them.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    handler.urlChangeCallback(text.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
