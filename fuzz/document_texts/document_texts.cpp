// Texts the meeting documents read: the service's document lists and the values of the database
// "document" (records, id lists, window titles). A stored record written back must read the same.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../../sdk/ui/documents/src/document_texts.h"

namespace {
bool Same(const qevDocumentInfo& a, const qevDocumentInfo& b) {
  return a.id == b.id && a.name == b.name && a.sig == b.sig && a.url == b.url && a.size == b.size &&
         a.time == b.time && a.type == b.type && a.extname == b.extname && a.dlurl == b.dlurl &&
         a.path == b.path && a.state == b.state && a.mid == b.mid;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<qevDocumentInfoPtr> list;
  qevdoc::ReadServiceDocumentList(text, "1", list);
  for (const auto& r : list) {
    auto back = qevdoc::ReadStoredRecord(qevdoc::WriteRecord(*r));
    if (!back || !Same(*r, *back)) std::abort();
  }
  if (auto r = qevdoc::ReadStoredRecord(text)) {
    auto back = qevdoc::ReadStoredRecord(qevdoc::WriteRecord(*r));
    if (!back || !Same(*r, *back)) std::abort();
  }
  const auto ids = qevdoc::ReadIdList(text);
  if (qevdoc::ReadIdList(qevdoc::WriteIdList(ids)) != ids) std::abort();
  std::map<std::string, std::string> names;
  if (qevdoc::ReadWndNames(text, names)) {
    std::map<std::string, std::string> again;
    if (!qevdoc::ReadWndNames(qevdoc::WriteWndNames(names), again) || again != names) std::abort();
  }
  return 0;
}
